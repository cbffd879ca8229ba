// The program's own files outside the prefix (logs): only in folders of the
// person running the program (or of root) that no other account may write,
// never through a link, and a new log never takes another's place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "base/error.h"
#include "support/prefijo_temporal.h"
#include "support/variable.h"
#include "winsvc/propios.h"

namespace fs = std::filesystem;
using namespace trelvo;
using trelvo::pruebas::EnProcesoHijo;
using trelvo::pruebas::EsRoot;
using trelvo::pruebas::PrefijoTemporal;

namespace {

// Another account on this machine: a uid with no entry of its own.
constexpr uid_t kOtraCuenta = 64101;

using Variable = trelvo::pruebas::VariableTemporal;

SistemaArchivos::Piezas Texto(const std::string& t) {
  return [t](const std::function<void(std::string_view)>& poner) { poner(t); };
}

int NumeroDelError(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.Numero();
  }
  return 0;
}

TEST(ArchivosPropios, NombresNumerados) {
  struct Caso {
    const char* nombre;
    int n;
    const char* numerado;
  } casos[] = {
      {"Update_05-04-2016 04-37.log", 1, "Update_05-04-2016 04-37.log"},
      {"Update_05-04-2016 04-37.log", 2, "Update_05-04-2016 04-37 (2).log"},
      {"a.Err.Log", 3, "a.Err (3).Log"},
      {"sin_extension", 2, "sin_extension (2)"},
      {".oculto", 2, ".oculto (2)"},
  };
  for (const Caso& c : casos) EXPECT_EQ(NombreNumerado(c.nombre, c.n), c.numerado);
}

// A log is never written into a folder another account owns or may write,
// nor through a link at the folder's place.
TEST(ArchivosPropios, SoloEnCarpetasDeEstaCuenta) {
  if (!EsRoot()) GTEST_SKIP() << "needs root to give folders to another account";
  PrefijoTemporal t;
  struct Caso {
    const char* nombre;
    mode_t modo;
    uid_t dueno;
    gid_t grupo;
    bool usable;
  } casos[] = {
      {"propia", 0755, 0, 0, true},
      {"propia_privada", 0700, 0, 0, true},
      {"de_otra_cuenta", 0755, kOtraCuenta, kOtraCuenta, false},
      {"todos_escriben", 0777, 0, 0, false},
      {"compartida_como_tmp", 01777, 0, 0, false},
      {"grupo_ajeno_escribe", 0775, 0, kOtraCuenta, false},
      {"grupo_propio_escribe", 0775, 0, 0, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const fs::path carpeta = t.Raiz() / c.nombre;
    fs::create_directories(carpeta);
    ASSERT_EQ(::chown(carpeta.c_str(), c.dueno, c.grupo), 0);
    ASSERT_EQ(::chmod(carpeta.c_str(), c.modo), 0);
    EXPECT_EQ(MotivoCarpetaAjena(carpeta).empty(), c.usable);
    const int numero = NumeroDelError([&] { EscribirArchivoPropio(carpeta, "Update_x.log", Texto("registro"), true); });
    EXPECT_EQ(numero, c.usable ? 0 : errores::kCarpetaAjena);
    EXPECT_EQ(fs::exists(carpeta / "Update_x.log"), c.usable);
  }
  // The folder's place taken by a link to a folder of this account.
  fs::create_directories(t.Raiz() / "real");
  fs::create_directory_symlink(t.Raiz() / "real", t.Raiz() / "enlace");
  EXPECT_FALSE(MotivoCarpetaAjena(t.Raiz() / "enlace").empty());
  EXPECT_EQ(NumeroDelError([&] { EscribirArchivoPropio(t.Raiz() / "enlace", "a.log", Texto("x"), true); }),
            errores::kCarpetaAjena);
  EXPECT_TRUE(fs::is_empty(t.Raiz() / "real"));
}

// Links planted under the names a log will take: the new log takes the
// next free name; a replaced file (the connector's log) replaces the link.
// Their targets never change.
TEST(ArchivosPropios, NuncaAtravesDeUnEnlace) {
  PrefijoTemporal t;
  const fs::path carpeta = t.Raiz() / "logs";
  const fs::path victima = t.Raiz() / "victima.txt";
  PrefijoTemporal::Escribir(victima, "de la victima");
  fs::create_directories(carpeta);
  fs::create_symlink(victima, carpeta / "Update_x.log");
  fs::create_symlink(victima, carpeta / "Update_x (2).log");
  fs::create_symlink(t.Raiz() / "no-existe.txt", carpeta / "Update_x (3).log");

  const fs::path nuevo = EscribirArchivoPropio(carpeta, "Update_x.log", Texto("corrida"), true);
  EXPECT_EQ(nuevo, carpeta / "Update_x (4).log");
  EXPECT_EQ(PrefijoTemporal::Leer(nuevo), "corrida");
  EXPECT_FALSE(fs::exists(t.Raiz() / "no-existe.txt"));

  const fs::path conector = EscribirArchivoPropio(carpeta, "Update_x.log", Texto("ultimo fallo"), false);
  EXPECT_EQ(conector, carpeta / "Update_x.log");
  EXPECT_FALSE(fs::is_symlink(conector));
  EXPECT_EQ(PrefijoTemporal::Leer(conector), "ultimo fallo");
  EXPECT_EQ(PrefijoTemporal::Leer(victima), "de la victima");
  // Replacing the same name again keeps one file, no temporaries beside it.
  EscribirArchivoPropio(carpeta, "Update_x.log", Texto("otro fallo"), false);
  EXPECT_EQ(PrefijoTemporal::Leer(conector), "otro fallo");
  int archivos = 0, enlaces = 0;
  for (const auto& e : fs::directory_iterator(carpeta)) ++(e.is_symlink() ? enlaces : archivos);
  EXPECT_EQ(archivos, 2);
  EXPECT_EQ(enlaces, 2);
}

// Two runs a minute apart can draw the same name: neither replaces the other.
TEST(ArchivosPropios, UnLogNuevoNuncaReemplazaOtro) {
  PrefijoTemporal t;
  const fs::path carpeta = t.Raiz() / "nueva" / "sub";
  const fs::path a = EscribirArchivoPropio(carpeta, "Update_x.log", Texto("primera"), true);
  const fs::path b = EscribirArchivoPropio(carpeta, "Update_x.log", Texto("segunda"), true);
  EXPECT_EQ(a, carpeta / "Update_x.log");
  EXPECT_EQ(b, carpeta / "Update_x (2).log");
  EXPECT_EQ(PrefijoTemporal::Leer(a), "primera");
  EXPECT_EQ(PrefijoTemporal::Leer(b), "segunda");
  // Missing folders are made for this account only.
  struct stat st;
  ASSERT_EQ(::stat(carpeta.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  // A name that leaves the folder is refused.
  EXPECT_EQ(NumeroDelError([&] { EscribirArchivoPropio(carpeta, "../fuera.log", Texto("x"), true); }),
            errores::kNombreNoValido);
}

TEST(ArchivosPropios, CarpetasDelSistema) {
  const std::pair<const char*, bool> casos[] = {
      {"/usr/bin", true},       {"/usr/local/bin", true},
      {"/opt/qev/bin", true},   {"/bin", true},
      {"/var/lib/x", true},     {"/", true},
      {"/home/ana/bin", false}, {"/usrlocal/bin", false},
      {"/tmp/programa", false}, {"/work/build/src", false},
  };
  for (const auto& [carpeta, sistema] : casos) EXPECT_EQ(EsCarpetaDelSistema(carpeta), sistema) << carpeta;
}

// Beside the program only in a folder of the person's own, outside the
// system's trees; never in another account's folder.
TEST(ArchivosPropios, LogsJuntoAlProgramaSoloEnCarpetaPropia) {
  PrefijoTemporal t;
  const fs::path propia = t.Raiz() / "programa";
  fs::create_directories(propia);
  EXPECT_TRUE(LogsJuntoAlPrograma(propia));
  EXPECT_FALSE(LogsJuntoAlPrograma("/usr/bin"));
  EXPECT_FALSE(LogsJuntoAlPrograma(t.Raiz() / "no-existe"));
  if (EsRoot()) {
    const fs::path ajena = t.Raiz() / "ajena";
    fs::create_directories(ajena);
    ASSERT_EQ(::chown(ajena.c_str(), kOtraCuenta, kOtraCuenta), 0);
    EXPECT_FALSE(LogsJuntoAlPrograma(ajena));
    ::chmod(propia.c_str(), 0777);
    EXPECT_FALSE(LogsJuntoAlPrograma(propia));
  }
}

// Root's logs go where administrators look; anyone else's to the state
// folder of their own home, never to a folder every account shares.
TEST(ArchivosPropios, CarpetaDeLogs) {
  if (EsRoot()) {
    EXPECT_EQ(CarpetaDeLogs(), fs::path("/var/log/trelvo"));
  }
  // An ordinary account (nobody: its home comes from the password database).
  const int codigo = EnProcesoHijo(
      [] {
        {
          Variable xdg("XDG_STATE_HOME", "/srv/estado");
          if (CarpetaDeLogs() != fs::path("/srv/estado/trelvo")) return 10;
        }
        Variable xdg("XDG_STATE_HOME", "relativa/estado");
        {
          Variable home("HOME", "/home/ana");
          if (CarpetaDeLogs() != fs::path("/home/ana/.local/state/trelvo")) return 20;
        }
        Variable home("HOME", nullptr);
        if (::geteuid() == 65534 && CarpetaDeLogs() != fs::path("/nonexistent/.local/state/trelvo")) return 30;
        if (CarpetaDeLogs().string().rfind("/tmp", 0) == 0) return 40;
        return 0;
      },
      true);
  EXPECT_EQ(codigo, 0);
}

}  // namespace
