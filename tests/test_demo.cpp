// The newcomer's first run: examples/demo.sh builds the demo package and
// installs it with the terminal program into a throwaway prefix. What the
// actions do is checked here; the values computed by [PAR] lines and the
// expression line have a test of their own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/conversiones.h"
#include "support/prefijo_temporal.h"
#include "winsvc/registro.h"
#include "winsvc/secciones.h"

namespace fs = std::filesystem;
using namespace trelvo;
using trelvo::pruebas::PrefijoTemporal;

namespace {

const fs::path kEjemplos = fs::path(TRELVO_TESTS_DIR).parent_path() / "examples";

class Demo : public ::testing::Test {
 protected:
  void SetUp() override {
    char plantilla[] = "/tmp/trelvo-prueba-demo.XXXXXX";
    ASSERT_NE(::mkdtemp(plantilla), nullptr);
    carpeta_ = plantilla;
    const fs::path salida = carpeta_ / "salida.txt";
    const std::string orden = "TRELVO_CLI='" + std::string(TRELVO_CLI) + "' TRELVO_DEMO_CARPETA='" + carpeta_.string() +
                              "' '" + (kEjemplos / "demo.sh").string() + "' >'" + salida.string() + "' 2>&1";
    const int estado = std::system(orden.c_str());
    ASSERT_TRUE(WIFEXITED(estado));
    codigo_ = WEXITSTATUS(estado);
    salida_ = PrefijoTemporal::Leer(salida);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(carpeta_, ec);
  }
  fs::path Destino() const { return carpeta_ / "prefijo" / "drive_c" / "TrelvoDemo"; }
  std::string Seccion(const std::string& nombre) const {
    return LeerSeccionDeTexto(PrefijoTemporal::Leer(carpeta_ / "prefijo" / "drive_c" / "windows" / "TrelvoDemo.ini"),
                              nombre);
  }

  fs::path carpeta_;
  int codigo_ = -1;
  std::string salida_;
};

TEST_F(Demo, InstalaElPaqueteDeEjemplo) {
  EXPECT_EQ(codigo_, 0) << salida_;
  EXPECT_NE(salida_.find("***  Actualización Terminada Satisfactoriamente ***"), std::string::npos) << salida_;
  EXPECT_EQ(salida_.find("Error->"), std::string::npos) << salida_;
  for (const char* linea : {"Creando clave de registro en :HKCU->Software\\Trelvo Demo->Version de Valor 1.2",
                            "Pausa de 1 Seg.", "Ejecutando: /bin/true"})
    EXPECT_NE(salida_.find(linea), std::string::npos) << linea << "\n" << salida_;

  // The files of the package, in their folders, at the destination.
  for (const char* archivo : {"LEEME.txt", "datos/clientes.csv", "docs/uso.txt"})
    EXPECT_EQ(PrefijoTemporal::Leer(Destino() / archivo), PrefijoTemporal::Leer(kEjemplos / "demo" / archivo))
        << archivo;
  EXPECT_TRUE(fs::is_regular_file(Destino() / "Update.ini"));
  // [CREARREG] in the prefix's registry, [GUARDARARCH] in its sectioned file.
  RegistroSqlite registro(carpeta_ / "prefijo" / "registry.db", Regional::Espanol());
  std::int32_t tipo = REG_SZ;
  EXPECT_EQ(registro.LeerValorRegistro(raices::HKCU, "Software\\Trelvo Demo", tipo, "Version"), "1.2");
  EXPECT_EQ(Seccion("Paquete"), "Demo de Trelvo");
}

// The values of the [PAR] lines (a registry value, an arithmetic
// expression, the host's database) and the command chosen by the
// expression line.
TEST_F(Demo, ValoresDeLasLineasPar) {
  ASSERT_EQ(codigo_, 0) << salida_;
  EXPECT_EQ(Seccion("Version"), "1.2");
  EXPECT_EQ(Seccion("Total"), "7");
  EXPECT_EQ(Seccion("Calculo"), "Mas de cinco");
  EXPECT_EQ(Seccion("Clientes"), "2");
  EXPECT_EQ(Seccion("Empresa"), "Demo SA");
}

// The host's database is an SQLite file the script brings up to date
// through the SQLite3 ODBC driver; the run ends by saying where to look.
TEST_F(Demo, BaseDeDatosYDondeMirar) {
  ASSERT_EQ(codigo_, 0) << salida_;
  for (const char* linea :
       {"Ejecutando Consulta en Base  C:\\Empresa\\Empresa.mdb", "Comando-> UPDATE Empresa SET Version = '1.2'",
        "C:\\Empresa\\Empresa.mdb (SQLite), tabla Clientes:", "  1 | Ana | 10.5", "  2 | Luis | 20.0"})
    EXPECT_NE(salida_.find(linea), std::string::npos) << linea << "\n" << salida_;
  const fs::path base = carpeta_ / "prefijo" / "drive_c" / "Empresa" / "Empresa.mdb";
  EXPECT_EQ(PrefijoTemporal::Leer(base).rfind(std::string("SQLite format 3\0", 16), 0), 0u);
  // Where to look: each path it names exists.
  const std::size_t donde = salida_.find("Donde mirar:\n");
  ASSERT_NE(donde, std::string::npos) << salida_;
  for (const fs::path& ruta :
       {carpeta_, Destino(), base, carpeta_ / "prefijo" / "registry.db", carpeta_ / "Update.log"}) {
    EXPECT_NE(salida_.find(ruta.string() + "\n", donde), std::string::npos) << ruta;
    EXPECT_TRUE(fs::exists(ruta)) << ruta;
  }
  // The run log, named on the command line, beside the rest.
  EXPECT_EQ(PrefijoTemporal::Leer(carpeta_ / "Update.log").rfind("[Actualizacion realizada ", 0), 0u);
}

// The README's first command ends by showing the job: the set-up script's
// last step is the demo, and CI runs exactly the README's two commands.
TEST(PrimerComando, TerminaConLaDemo) {
  const fs::path raiz = fs::path(TRELVO_TESTS_DIR).parent_path();
  const std::string preparar = PrefijoTemporal::Leer(raiz / "scripts" / "preparar.sh");
  std::string ultima;
  for (std::size_t i = 0, fin; i < preparar.size(); i = fin + 1) {
    fin = preparar.find('\n', i);
    if (fin == std::string::npos) fin = preparar.size();
    const std::string linea = preparar.substr(i, fin - i);
    if (!linea.empty() && linea[0] != '#' && linea.rfind("echo", 0) != 0) ultima = linea;
  }
  EXPECT_EQ(ultima, "./examples/demo.sh");
  const std::string leeme = PrefijoTemporal::Leer(raiz / "README.md");
  EXPECT_NE(leeme.find("./scripts/preparar.sh   #"), std::string::npos);
  const std::string ci = PrefijoTemporal::Leer(raiz / ".ci" / "run");
  EXPECT_NE(ci.find("\n./scripts/preparar.sh\n./scripts/probar.sh\n"), std::string::npos) << ci;
}

}  // namespace
