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
// expression) and the command chosen by the expression line.
TEST_F(Demo, ValoresDeLasLineasPar) {
  ASSERT_EQ(codigo_, 0) << salida_;
  EXPECT_EQ(Seccion("Version"), "1.2");
  EXPECT_EQ(Seccion("Total"), "7");
  EXPECT_EQ(Seccion("Calculo"), "Mas de cinco");
}

}  // namespace
