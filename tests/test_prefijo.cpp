// The prefix layout and the one mapping from Windows paths to host paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/error.h"
#include "support/prefijo_temporal.h"
#include "winsvc/prefijo.h"

namespace fs = std::filesystem;
using trelvo::Error;
using trelvo::Prefijo;
using trelvo::pruebas::PrefijoTemporal;

namespace {

// Restores an environment variable when the test ends.
class VariableTemporal {
 public:
  VariableTemporal(const char* nombre, const char* valor) : nombre_(nombre) {
    const char* v = std::getenv(nombre);
    habia_ = v != nullptr;
    if (v) anterior_ = v;
    if (valor)
      ::setenv(nombre, valor, 1);
    else
      ::unsetenv(nombre);
  }
  ~VariableTemporal() {
    if (habia_)
      ::setenv(nombre_, anterior_.c_str(), 1);
    else
      ::unsetenv(nombre_);
  }

 private:
  const char* nombre_;
  std::string anterior_;
  bool habia_ = false;
};

int NumeroDeError(const Prefijo& p, const std::string& ruta) {
  try {
    p.AHost(ruta);
  } catch (const Error& e) {
    return e.Numero();
  }
  return 0;
}

}  // namespace

TEST(Prefijo, CreaLaDisposicionAlPrimerUsoYLaReabre) {
  PrefijoTemporal t;
  const fs::path r = t.Raiz();
  ASSERT_TRUE(fs::is_symlink(r / "dosdevices" / "c:"));
  EXPECT_EQ(fs::read_symlink(r / "dosdevices" / "c:"), fs::path("../drive_c"));
  EXPECT_TRUE(fs::is_directory(r / "drive_c" / "windows" / "system32"));
  EXPECT_EQ(t.prefijo().RutaRegistro(), r / "registry.db");

  // Opening again keeps a drive the user pointed elsewhere.
  fs::remove(r / "dosdevices" / "c:");
  fs::create_directory(r / "otra");
  fs::create_directory_symlink("../otra", r / "dosdevices" / "c:");
  Prefijo otra(r);
  EXPECT_EQ(otra.AHost("C:\\x"), r / "otra" / "x");
}

TEST(Prefijo, UnPrefijoQueNoSePuedeCrearDaUnErrorClaro) {
  PrefijoTemporal t;
  // A file stands where a folder of the prefix must go.
  PrefijoTemporal::Escribir(t.Raiz() / "archivo", "x");
  const fs::path imposible = t.Raiz() / "archivo" / "prefijo";
  try {
    Prefijo p(imposible);
    FAIL() << "a prefix under a file was accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(imposible.string()), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No se puede crear"), std::string::npos) << e.what();
  }
}

TEST(Prefijo, UnPrefijoSinPermisoDeEscrituraDaUnErrorClaro) {
  PrefijoTemporal t;
  t.PermitirATodos();
  const fs::path cerrada = t.Raiz() / "cerrada";
  fs::create_directory(cerrada);
  ::chmod(cerrada.c_str(), 0555);
  // As root permissions do not bite: the child gives root up first.
  int codigo = trelvo::pruebas::EnProcesoHijo(
      [&] {
        try {
          Prefijo p(cerrada);
          return 1;
        } catch (const Error& e) {
          std::string m = e.what();
          return m.find(cerrada.string()) != std::string::npos && e.Numero() == 70 ? 0 : 2;
        }
      },
      true);
  EXPECT_EQ(codigo, 0);
}

TEST(Prefijo, RaizPorDefectoSegunElEntorno) {
  {
    VariableTemporal a("TRELVO_PREFIX", "/srv/p");
    VariableTemporal b("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(Prefijo::RaizPorDefecto(), fs::path("/srv/p"));
  }
  {
    VariableTemporal a("TRELVO_PREFIX", nullptr);
    VariableTemporal b("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(Prefijo::RaizPorDefecto(), fs::path("/xdg/trelvo"));
  }
  {
    VariableTemporal a("TRELVO_PREFIX", "");
    VariableTemporal b("XDG_DATA_HOME", nullptr);
    VariableTemporal c("HOME", "/home/ana");
    EXPECT_EQ(Prefijo::RaizPorDefecto(), fs::path("/home/ana/.local/share/trelvo"));
  }
}

TEST(Prefijo, TresFormasDeLaMismaRutaLleganAlMismoArchivo) {
  PrefijoTemporal t;
  PrefijoTemporal::Escribir(t.EnC("QEVTMP/update.ini"), "x");
  const fs::path esperado = t.EnC("QEVTMP/update.ini");
  for (const char* ruta : {"C:\\QevTmp\\Update.ini", "c:/qevtmp/UPDATE.INI", "C:\\QEVTMP\\update.ini",
                           "c:\\QevTmp/Update.ini", "C:\\\\QevTmp\\\\.\\Update.ini"}) {
    SCOPED_TRACE(ruta);
    EXPECT_EQ(t.prefijo().AHost(ruta), esperado);
  }
}

TEST(Prefijo, ComponentesNuevosSeConservanComoSeEscribieron) {
  PrefijoTemporal t;
  fs::create_directories(t.EnC("Datos/Viejo"));
  struct Caso {
    const char* ruta;
    const char* esperado;  // relative to drive_c
  } casos[] = {
      {"C:\\datos\\viejo\\Nuevo\\Arch.TXT", "Datos/Viejo/Nuevo/Arch.TXT"},
      {"C:\\DATOS\\Otro", "Datos/Otro"},
      {"C:\\Nueva", "Nueva"},
      {"C:\\datos\\", "Datos"},
      {"C:", ""},
      {"C:\\", ""},
      {"\\Datos\\x", "Datos/x"},       // rooted without a drive: drive C:
      {"C:\\Datos\\x.  ", "Datos/x"},  // Windows drops trailing dots and spaces
      {"C:\\Datos\\*.tmp", "Datos/*.tmp"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ruta);
    fs::path esperado = std::string(c.esperado).empty() ? t.DriveC() : t.EnC(c.esperado);
    EXPECT_EQ(t.prefijo().AHost(c.ruta), esperado);
  }
}

// A name looked for again and again in the same folder (a settings file
// that is not there) is found as soon as it appears, in any letter case,
// however long the folder has stood unchanged; and it goes when it goes.
TEST(Prefijo, UnNombreQueFaltaSeVeEnCuantoAparece) {
  PrefijoTemporal t;
  fs::create_directories(t.EnC("Datos"));
  PrefijoTemporal::Escribir(t.EnC("Datos/Empresa.mdb"), "x");
  const std::string ruta = "C:\\Datos\\ConfBase.cfg";
  auto tipo = [&] { return t.prefijo().Ubicar(ruta).tipo; };
  auto host = [&] { return t.prefijo().Ubicar(ruta).host; };
  // Once right after the folder changed, once when it has stood still for
  // longer than its time stamps can tell apart.
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    SCOPED_TRACE(vuelta);
    if (vuelta == 1) ::sleep(3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(tipo(), 0u);
      EXPECT_EQ(host(), t.EnC("Datos/ConfBase.cfg"));
    }
    PrefijoTemporal::Escribir(t.EnC("Datos/CONFBASE.CFG"), "y");
    EXPECT_EQ(tipo(), static_cast<unsigned>(S_IFREG));
    EXPECT_EQ(host(), t.EnC("Datos/CONFBASE.CFG"));
    fs::rename(t.EnC("Datos/CONFBASE.CFG"), t.EnC("Datos/confbase.cfg"));
    EXPECT_EQ(host(), t.EnC("Datos/confbase.cfg"));
    fs::remove(t.EnC("Datos/confbase.cfg"));
    EXPECT_EQ(tipo(), 0u);
    EXPECT_EQ(host(), t.EnC("Datos/ConfBase.cfg"));
  }
  // A link that leads nowhere under the name as written is what the name
  // stands for, ahead of another name in other letters.
  PrefijoTemporal::Escribir(t.EnC("Datos/CONFBASE.cfg"), "z");
  fs::create_symlink("/nonexistent/trelvo", t.EnC("Datos/ConfBase.cfg"));
  EXPECT_EQ(host(), t.EnC("Datos/ConfBase.cfg"));
}

TEST(Prefijo, ElPuntoPuntoNuncaSaleDeLaUnidad) {
  PrefijoTemporal t;
  fs::create_directories(t.EnC("a/b"));
  struct Caso {
    const char* ruta;
    const char* esperado;
  } casos[] = {
      {"C:\\..", ""},
      {"C:\\..\\..\\..\\etc\\passwd", "etc/passwd"},
      {"C:\\a\\..\\..\\..\\b", "b"},
      {"c:/a/b/../../../dosdevices", "dosdevices"},
      {"C:\\a\\b\\..\\x", "a/x"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ruta);
    fs::path h = t.prefijo().AHost(c.ruta);
    fs::path esperado = std::string(c.esperado).empty() ? t.DriveC() : t.EnC(c.esperado);
    EXPECT_EQ(h, esperado);
    // Whatever the path, the result stays under the drive's folder.
    auto rel = h.lexically_relative(t.DriveC());
    EXPECT_FALSE(rel.empty());
    EXPECT_NE(*rel.begin(), "..");
  }
}

// A relative path is relative to the current directory, as on Windows
// ("trelvo-cli paquete.upd" finds the package where the command runs).
TEST(Prefijo, RutaRelativaParteDelDirectorioActual) {
  PrefijoTemporal t;
  PrefijoTemporal::Escribir(t.Raiz() / "aqui" / "Sub" / "p.upd", "x");
  const fs::path antes = fs::current_path();
  fs::current_path(t.Raiz() / "aqui");
  EXPECT_EQ(t.prefijo().AHost("p.upd"), t.Raiz() / "aqui" / "p.upd");
  EXPECT_EQ(t.prefijo().AHost("Sub\\p.upd"), t.Raiz() / "aqui" / "Sub" / "p.upd");
  EXPECT_EQ(t.prefijo().AHost("./Sub/p.upd"), t.Raiz() / "aqui" / "./Sub/p.upd");
  EXPECT_TRUE(t.archivos().FileExists("sub\\p.upd") || t.archivos().FileExists("Sub\\p.upd"));
  EXPECT_TRUE(t.archivos().FileExists("./Sub/p.upd"));
  fs::current_path(antes);
}

TEST(Prefijo, RutasSinSentidoDanElErrorDeCadaCaso) {
  PrefijoTemporal t;
  struct Caso {
    const char* ruta;
    int numero;
  } casos[] = {
      {"D:\\x", 68},  // no link for D:
      {"z:", 68},    {"\\\\servidor\\recurso\\a.txt", 76}, {"//servidor/recurso", 76}, {"", 76}, {"1:\\x", 76},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ruta);
    EXPECT_EQ(NumeroDeError(t.prefijo(), c.ruta), c.numero);
  }
  try {
    t.prefijo().AHost("D:\\x");
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Dispositivo no disponible: D:\\x");
  }
}

TEST(Prefijo, LasRutasDelAnfitrionPasanYLasUnidadesSiguenSuEnlace) {
  PrefijoTemporal t;
  EXPECT_EQ(t.prefijo().AHost("/etc/hosts"), fs::path("/etc/hosts"));
  EXPECT_EQ(t.prefijo().AHost("/No/Existe/X"), fs::path("/No/Existe/X"));

  // A new drive D: is just a link in dosdevices, relative or absolute.
  fs::create_directories(t.Raiz() / "discos" / "d" / "Carpeta");
  fs::create_directory_symlink(t.Raiz() / "discos" / "d", t.Raiz() / "dosdevices" / "d:");
  EXPECT_EQ(t.prefijo().AHost("d:\\CARPETA\\f"), t.Raiz() / "discos" / "d" / "Carpeta" / "f");

  // C: pointed at the host's root moves drive C: there.
  fs::remove(t.Raiz() / "dosdevices" / "c:");
  fs::create_directory_symlink("/", t.Raiz() / "dosdevices" / "c:");
  EXPECT_EQ(t.prefijo().AHost("C:\\ETC\\HOSTS"), fs::path("/etc/hosts"));
  EXPECT_EQ(t.prefijo().AHost("C:\\..\\..\\etc"), fs::path("/etc"));
}

TEST(Prefijo, AWindowsMuestraLasRutasDeUnidadEnFormaWindows) {
  PrefijoTemporal t;
  fs::create_directories(t.Raiz() / "d");
  fs::create_directory_symlink("../d", t.Raiz() / "dosdevices" / "d:");
  struct Caso {
    fs::path host;
    std::string esperado;
  } casos[] = {
      {t.EnC("QevTmp/Update.ini"), "C:\\QevTmp\\Update.ini"},
      {t.DriveC(), "C:\\"},
      {t.DriveC() / "", "C:\\"},
      {t.EnC("windows/system32"), "C:\\windows\\system32"},
      {t.Raiz() / "d" / "x.txt", "D:\\x.txt"},
      {t.Raiz() / "drive_c" / "a" / ".." / "b", "C:\\b"},
      {"/usr/share/x", "/usr/share/x"},
      {t.Raiz() / "registry.db", (t.Raiz() / "registry.db").string()},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.host.string());
    EXPECT_EQ(t.prefijo().AWindows(c.host), c.esperado);
  }
  // Round trip through the mapping.
  EXPECT_EQ(t.prefijo().AHost(t.prefijo().AWindows(t.EnC("QevTmp/x"))), t.EnC("QevTmp/x"));
}

TEST(Prefijo, AWindowsEligeLaUnidadMasProfunda) {
  PrefijoTemporal t;
  fs::remove(t.Raiz() / "dosdevices" / "c:");
  fs::create_directory_symlink("/", t.Raiz() / "dosdevices" / "c:");
  fs::create_directory_symlink(t.Raiz(), t.Raiz() / "dosdevices" / "e:");
  EXPECT_EQ(t.prefijo().AWindows(t.Raiz() / "registry.db"), "E:\\registry.db");
  EXPECT_EQ(t.prefijo().AWindows("/etc/hosts"), "C:\\etc\\hosts");
}

TEST(Prefijo, DosProcesosQueLoCreanALaVezNoFallan) {
  PrefijoTemporal t;
  for (int ronda = 0; ronda < 10; ++ronda) {
    const fs::path nueva = t.Raiz() / ("nuevo" + std::to_string(ronda));
    auto abrir = [&] {
      pid_t p = ::fork();
      if (p == 0) {
        int r = 1;
        try {
          Prefijo pr(nueva);
          trelvo::RegistroSqlite reg(pr.RutaRegistro(), t.regional());
          reg.EscribirValorRegistro(trelvo::raices::HKCU, "Software\\Trelvo", 1, std::to_string(::getpid()), "x");
          r = 0;
        } catch (const std::exception& e) {
          std::fprintf(stderr, "child %d: %s\n", static_cast<int>(::getpid()), e.what());
        }
        ::_exit(r);
      }
      return p;
    };
    pid_t a = abrir(), b = abrir();
    int ea = -1, eb = -1;
    ::waitpid(a, &ea, 0);
    ::waitpid(b, &eb, 0);
    EXPECT_TRUE(WIFEXITED(ea) && WEXITSTATUS(ea) == 0) << "round " << ronda;
    EXPECT_TRUE(WIFEXITED(eb) && WEXITSTATUS(eb) == 0) << "round " << ronda;
    EXPECT_TRUE(fs::is_symlink(nueva / "dosdevices" / "c:"));
  }
}
