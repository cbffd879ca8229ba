// Components registered in a child process: the result codes, a component
// that hangs or crashes, and no child left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>

#include "base/error.h"
#include "base/lanzador.h"
#include "support/prefijo_temporal.h"
#include "winsvc/componentes.h"
#include "winsvc/lanzador.h"

namespace fs = std::filesystem;
using namespace trelvo;
using trelvo::pruebas::PrefijoTemporal;

namespace {

class ComponentesTest : public ::testing::Test {
 protected:
  PrefijoTemporal t;
  LanzadorDelSistema lanzador{t.prefijo()};
  // Members initialise in declaration order, so t must come before lanzador and marca, which both
  // use it.
  fs::path marca = t.Raiz() / "marca.txt";

  // The overwrite flag of 1 replaces any value left by an earlier test. Every line that Marcas
  // later reads comes from processes that see this path.
  void SetUp() override { ::setenv("TRELVO_PRUEBA_MARCA", marca.c_str(), 1); }
  void TearDown() override {
    ::unsetenv("TRELVO_PRUEBA_MARCA");
    // Not one child of ours may be left, running or unreaped.
    errno = 0;
    // With WNOHANG, waitpid returns 0 for a running child and a pid for an unreaped one. Only -1
    // with ECHILD means no children exist at all. errno is cleared first so that a stale ECHILD
    // cannot pass the second check.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
  std::string Marcas() { return PrefijoTemporal::Leer(marca); }
  // Copies a test library into drive C: under the name given.
  std::string EnC(const char* origen, const std::string& nombre) {
    // copy_file with default options throws if the target already exists, so each name can be
    // copied only once per test.
    fs::create_directories(t.EnC("Componentes"));
    fs::copy_file(origen, t.EnC("Componentes/" + nombre));
    // The Windows-style path is what the launcher is given; the file itself sits under the
    // temporary prefix's drive C.
    return "C:\\Componentes\\" + nombre;
  }
};

TEST_F(ComponentesTest, RegistraYDesRegistraEnOtroProceso) {
  const std::string c = EnC(TRELVO_COMPONENTE_REGISTRA, "Kelmo.ocx");
  EXPECT_EQ(lanzador.RegistrarDll(c), codigos_dll::kRegistrado);
  EXPECT_EQ(lanzador.DesRegistrarDll(c), codigos_dll::kDesRegistrado);
  // Windows names ignore case.
  EXPECT_EQ(lanzador.RegistrarDll("c:\\COMPONENTES\\kelmo.OCX"), codigos_dll::kRegistrado);
  // Marks are read as "word pid" pairs in the order they were written.
  std::istringstream in(Marcas());
  std::string que;
  long pid = 0;
  int n = 0;
  for (const char* esperado : {"registrado", "desregistrado", "registrado"}) {
    ASSERT_TRUE(in >> que >> pid);
    EXPECT_EQ(que, esperado);
    // A pid different from ours shows that each registration ran in a separate process.
    EXPECT_NE(pid, static_cast<long>(::getpid()));  // never in our own process
    ++n;
  }
  EXPECT_EQ(n, 3);
}

TEST_F(ComponentesTest, CodigosDeFallo) {
  // A text file with a library's name must give kNoCargado, the same as a missing file.
  PrefijoTemporal::Escribir(t.EnC("texto.dll"), "esto no es una biblioteca\r\n");
  const std::string sinEntrada = EnC(TRELVO_COMPONENTE_SIN_ENTRADA, "otra.dll");
  struct Caso {
    std::string archivo;
    std::int32_t registrar, desregistrar;
  } casos[] = {
      {"", codigos_dll::kNombreVacio, codigos_dll::kNombreVacio},
      {"C:\\texto.dll", codigos_dll::kNoCargado, codigos_dll::kNoCargado},
      {"C:\\no\\existe.dll", codigos_dll::kNoCargado, codigos_dll::kNoCargado},
      {"Z:\\sin\\unidad.dll", codigos_dll::kNoCargado, codigos_dll::kNoCargado},
      {sinEntrada, codigos_dll::kSinPuntoDeEntrada, codigos_dll::kSinPuntoDeEntrada},
  };
  for (const auto& c : casos) {
    // SCOPED_TRACE labels any failure with the file name, including the empty one.
    SCOPED_TRACE(c.archivo);
    EXPECT_EQ(lanzador.RegistrarDll(c.archivo), c.registrar);
    EXPECT_EQ(lanzador.DesRegistrarDll(c.archivo), c.desregistrar);
  }
  // An empty marks file shows that no failing case ever reached a component's code.
  EXPECT_EQ(Marcas(), "");
}

TEST_F(ComponentesTest, NombreSinCarpetaSeBuscaEnSystem32) {
  // The copy is "Comp.dll" but the lookup uses "comp.dll", so the system32 search must ignore
  // case.
  fs::copy_file(TRELVO_COMPONENTE_REGISTRA, t.EnC("windows/system32/Comp.dll"));
  EXPECT_EQ(lanzador.RegistrarDll("comp.dll"), codigos_dll::kRegistrado);
  // The host's own library search is never used for a bare name.
  EXPECT_EQ(lanzador.RegistrarDll("libc.so.6"), codigos_dll::kNoCargado);
}

TEST_F(ComponentesTest, UnComponenteQueSeRompeNoSeLlevaElPrograma) {
  const std::string c = EnC(TRELVO_COMPONENTE_ROTO, "roto.dll");
  EXPECT_EQ(lanzador.RegistrarDll(c), errores::kComponenteInterrumpido);
  // A second call after the crash still does not report success.
  EXPECT_NE(lanzador.RegistrarDll(c), codigos_dll::kRegistrado);
  // The "registrando" mark shows the component started before it died.
  EXPECT_NE(Marcas().find("registrando"), std::string::npos);
}

TEST_F(ComponentesTest, LaSalidaDelComponenteNoLlegaANuestraSalidaEstandar) {
  const fs::path salida = t.Raiz() / "salida.txt";
  const std::string ruta = TRELVO_COMPONENTE_REGISTRA;
  const int codigo = pruebas::EnProcesoHijo([&] {
    int fd = ::open(salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    return RegistrarDllHost(ruta) == codigos_dll::kRegistrado ? 0 : 1;
  });
  EXPECT_EQ(codigo, 0);
  EXPECT_EQ(PrefijoTemporal::Leer(salida), "");
}

// Two components that take 15 seconds: both end at the limit, killed.
TEST_F(ComponentesTest, ElQueNoTerminaATiempoSeMata) {
  const std::string c = EnC(TRELVO_COMPONENTE_LENTO, "lento.dll");
  const auto inicio = std::chrono::steady_clock::now();
  // Both calls run at once. The total time stays under one component's 15 seconds only if each
  // call is killed at the limit.
  auto registro = std::async(std::launch::async, [&] { return lanzador.RegistrarDll(c); });
  auto desregistro = std::async(std::launch::async, [&] { return lanzador.DesRegistrarDll(c); });
  EXPECT_EQ(registro.get(), codigos_dll::kRegistroAgotado);
  EXPECT_EQ(desregistro.get(), codigos_dll::kDesRegistroAgotado);
  const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  EXPECT_GE(segundos, kLimiteRegistroMs / 1000.0);
  EXPECT_LT(segundos, 15.0);

  // Both workers started, neither finished, and both are gone.
  std::istringstream in(Marcas());
  std::string que;
  long pid = 0;
  int empezados = 0;
  while (in >> que >> pid) {
    EXPECT_TRUE(que == "registrando" || que == "desregistrando") << que;
    errno = 0;
    // Signal 0 only checks that the pid exists. A zombie would still succeed, so ESRCH proves the
    // worker was both killed and reaped.
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), -1);
    EXPECT_EQ(errno, ESRCH);
    ++empezados;
  }
  // Exactly one mark is expected from each worker.
  EXPECT_EQ(empezados, 2);
}

}  // namespace
