// Programs started from command lines written the Windows way, waited for
// while they run (and while their window exists), pauses, and the actions
// that use them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "base/error.h"
#include "support/persona_falsa.h"
#include "support/prefijo_temporal.h"
#include "support/variable.h"
#include "winsvc/lanzador.h"
#include "winsvc/linea_comandos.h"
#include "winsvc/procesos.h"
#include "winsvc/programas.h"
#include "winsvc/ventanas.h"

namespace fs = std::filesystem;
using namespace trelvo;
using trelvo::pruebas::LanzadorFalso;
using trelvo::pruebas::PersonaFalsa;
using trelvo::pruebas::PrefijoTemporal;
using Cronometro = std::chrono::steady_clock;

namespace {

// Seconds elapsed on the steady clock, so a change to the wall clock during a test cannot skew the
// timing checks.
double Desde(Cronometro::time_point inicio) {
  return std::chrono::duration<double>(Cronometro::now() - inicio).count();
}

// Waits up to 10 s for a condition.
template <typename F>
bool Esperar(F&& cond) {
  // The condition is checked before the deadline, so one that already holds returns true at once
  // without sleeping.
  const auto fin = Cronometro::now() + std::chrono::seconds(10);
  while (!cond()) {
    if (Cronometro::now() > fin) return false;
    // Polling every 20 ms gives at most about 500 checks before the 10 s limit makes Esperar
    // return false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

using Variable = trelvo::pruebas::VariableTemporal;

// The time zone fixed for the run reaches no started program: each sees TZ
// as it was before (unset, or the caller's own value), whichever way it starts.
TEST(Procesos, LaZonaHorariaFijadaNoLlegaALosProgramas) {
  // The process id in the folder name keeps concurrent runs of the suite from sharing output
  // files.
  const std::filesystem::path carpeta = std::filesystem::temp_directory_path() / ("tz-" + std::to_string(::getpid()));
  std::filesystem::create_directories(carpeta);
  // Two rounds: TZ unset, and TZ already set by the caller to "UTC".
  for (const char* antes : {static_cast<const char*>(nullptr), "UTC"}) {
    SCOPED_TRACE(antes ? antes : "(unset)");
    Variable tz("TZ", antes);
    // After this call TZ is always set in our own environment, and a value that was already there
    // is kept as it was.
    FijarZonaHoraria();
    ASSERT_NE(std::getenv("TZ"), nullptr);
    if (antes) {
      EXPECT_STREQ(std::getenv("TZ"), antes);
    }
    // The shell's ${TZ-ninguna} substitutes "ninguna" only when TZ is unset, so the file tells an
    // unset variable apart from any value.
    const std::string esperado = std::string(antes ? antes : "ninguna") + "\n";
    const std::filesystem::path uno = carpeta / "uno", dos = carpeta / "dos";
    // Old outputs from the previous round are removed, so this round cannot pass on them.
    std::filesystem::remove(uno);
    std::filesystem::remove(dos);
    // IniciarProceso hands back a pid that this test must reap itself.
    const pid_t pid = IniciarProceso({"/bin/sh", "-c", "echo ${TZ-ninguna} > " + uno.string()}, "sh");
    int estado = 0;
    ASSERT_EQ(::waitpid(pid, &estado, 0), pid);
    // A detached start cannot be waited for. The script writes to a ".t" file and then renames it,
    // so once dos exists its content is complete.
    IniciarDesligado(
        {"/bin/sh", "-c", "echo ${TZ-ninguna} > " + dos.string() + ".t && mv " + dos.string() + ".t " + dos.string()},
        "sh", "");
    // Polls for at most 500 × 10 ms, about 5 s.
    for (int i = 0; i < 500 && !std::filesystem::exists(dos); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(PrefijoTemporal::Leer(uno), esperado);
    EXPECT_EQ(PrefijoTemporal::Leer(dos), esperado);
  }
  std::filesystem::remove_all(carpeta);
}

// Backslashes are literal unless they run into a quote. Before a quote, each pair becomes one
// backslash, and an odd one left over escapes the quote. So a\\\"b gives a\"b, while a\\\\"b c"
// gives a\\b c with the quote opening a quoted part.
TEST(LineaDeComandos, ReglasDeWindows) {
  struct Caso {
    const char* linea;
    std::vector<std::string> args;
  } casos[] = {
      {R"(prog a b)", {"prog", "a", "b"}},
      {R"(  prog   a	 b  )", {"prog", "a", "b"}},
      {R"("C:\Archivos de programa\p.exe" /s)", {R"(C:\Archivos de programa\p.exe)", "/s"}},
      {R"(p "abc" d e)", {"p", "abc", "d", "e"}},
      {R"(p a\\\b d"e f"g h)", {"p", R"(a\\\b)", "de fg", "h"}},
      {R"(p a\\\"b c d)", {"p", R"(a\"b)", "c", "d"}},
      {R"(p a\\\\"b c" d e)", {"p", R"(a\\b c)", "d", "e"}},
      {R"(p "C:\Destino\\" x)", {"p", R"(C:\Destino\)", "x"}},
      {R"(p "" x)", {"p", "", "x"}},
      // A doubled quote inside quotes is a literal quote and ends the quotes.
      {R"(p "a""b" c)", {"p", R"(a"b c)"}},
      {R"(p "a""b c)", {"p", R"(a"b)", "c"}},
      // The program's own quotes end it, whatever follows; backslashes in it
      // are plain.
      {R"("C:\a\"b c)", {R"(C:\a\)", "b", "c"}},
      {R"(C:\dir\p.exe)", {R"(C:\dir\p.exe)"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.linea);
    EXPECT_EQ(DividirLineaDeComandos(c.linea), c.args);
  }
}

// Members are built in declaration order. t must come before lanzador, which is built from
// t.prefijo(), and before marca, which lies under t.Raiz().
class ProgramasTest : public ::testing::Test {
 protected:
  PrefijoTemporal t;
  LanzadorDelSistema lanzador{t.prefijo()};
  PersonaFalsa persona;
  // DISPLAY is unset for every test and restored afterwards, so only the window test, which starts
  // its own display, can find windows.
  Variable sinPantalla{"DISPLAY", nullptr};
  fs::path marca = t.Raiz() / "marca.txt";

  // An executable shell script under drive C:.
  void Guion(const std::string& relativa, const std::string& cuerpo) {
    const fs::path p = t.EnC(relativa);
    // The shebang lets the kernel run the file through /bin/sh once chmod makes it executable.
    PrefijoTemporal::Escribir(p, "#!/bin/sh\n" + cuerpo + "\n");
    ::chmod(p.c_str(), 0755);
  }
  // The tests compare this with "" for a mark that the script has not written yet.
  std::string Marca() { return PrefijoTemporal::Leer(marca); }
};

TEST_F(ProgramasTest, ArgumentosYRutasLleganAlPrograma) {
  const std::string cuerpo = "for a in \"$@\"; do printf '%s|' \"$a\"; done > '" + marca.string() + "'";
  Guion("Prog/args.sh", cuerpo);
  Guion("Archivos de programa/Mi Prog/args.sh", cuerpo);
  struct Caso {
    std::string linea, recibido;
  } casos[] = {
      {R"(C:\Prog\args.sh uno "dos tres" a\"b "c d\\" e)", R"(uno|dos tres|a"b|c d\|e|)"},
      {R"(c:\PROG\Args.SH x)", "x|"},
      {R"(C:\Archivos de programa\Mi Prog\args.sh x y)", "x|y|"},
      {R"("C:\Archivos de programa\Mi Prog\args.sh" "x y")", "x y|"},
      {t.EnC("Prog/args.sh").string() + " host", "host|"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.linea);
    // The mark is removed first, so a run that writes nothing cannot pass on the previous case's
    // output.
    fs::remove(marca);
    std::string error;
    // A null callback waits without serving anything in between.
    ASSERT_TRUE(lanzador.EjecutarYEsperar(c.linea, nullptr, error)) << error;
    EXPECT_EQ(Marca(), c.recibido);
  }
}

TEST_F(ProgramasTest, EsperaMientrasElProgramaCorre) {
  Guion("Prog/tarde.sh", "sleep 1; echo hecho > '" + marca.string() + "'");
  int rondas = 0;
  std::string error;
  // The callback returns true, meaning keep waiting. Being called more than once during the
  // script's one-second sleep shows it runs repeatedly.
  ASSERT_TRUE(lanzador.EjecutarYEsperar(R"(C:\Prog\tarde.sh)", [&] { return ++rondas > 0; }, error));
  EXPECT_EQ(Marca(), "hecho\n");
  EXPECT_GT(rondas, 1);  // the window was served while it waited
  EXPECT_EQ(error, "");
}

TEST_F(ProgramasTest, ElFinDelProgramaPedidoCortaLaEspera) {
  Guion("Prog/tarde.sh", "sleep 3; echo hecho > '" + marca.string() + "'");
  std::string error;
  const auto inicio = Cronometro::now();
  // A callback returning false ends the wait at once, well before the script's 3 s sleep finishes.
  // The call still reports success.
  ASSERT_TRUE(lanzador.EjecutarYEsperar(R"(C:\Prog\tarde.sh)", [] { return false; }, error));
  EXPECT_LT(Desde(inicio), 3.0);
  EXPECT_EQ(Marca(), "");  // still running: it is left to finish
  EXPECT_TRUE(Esperar([&] { return Marca() == "hecho\n"; }));
  // Reaps every remaining child so no zombie carries over into later tests. The loop ends when
  // waitpid returns -1 because no children are left.
  while (::waitpid(-1, nullptr, 0) > 0) {
  }
}

// Each failing line must show exactly one message. rfind(..., 0) == 0 is a starts-with check, so
// text after the expected notice is allowed.
TEST_F(ProgramasTest, ProgramaQueNoArrancaMuestraElAviso) {
  PrefijoTemporal::Escribir(t.EnC("Docs/leeme.txt"), "hola");
  // The file is executable but is not a program this host can run, which gives the "not a program"
  // notice. leeme.txt is not executable, so it gives "Permiso denegado".
  PrefijoTemporal::Escribir(t.EnC("Prog/setup.exe"), "MZ\x90\x00 no es de aqui");
  ::chmod(t.EnC("Prog/setup.exe").c_str(), 0755);
  struct Caso {
    std::string linea, aviso;
  } casos[] = {
      {R"(C:\NoExiste\setup.exe /s)", R"(No se encontró el archivo: C:\NoExiste\setup.exe)"},
      {"programa_que_no_hay_en_path", "No se encontró el archivo: programa_que_no_hay_en_path"},
      {R"(C:\Docs\leeme.txt)", R"(Permiso denegado: C:\Docs\leeme.txt)"},
      {R"(C:\Prog\setup.exe)", R"(El archivo no es un programa que se pueda ejecutar: C:\Prog\setup.exe)"},
      {R"(Q:\setup.exe)", "Dispositivo no disponible"},
      {"   ", "Argumento o llamada a procedimiento no válida"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.linea);
    persona.mostrado.clear();
    // An empty fifth argument chooses the waiting form of the action.
    AccionEjecutar(lanzador, persona, "Mendral", c.linea, "");
    ASSERT_EQ(persona.mostrado.size(), 1u);
    EXPECT_EQ(persona.mostrado[0].rfind("mensaje: Mendral|" + c.aviso, 0), 0u) << persona.mostrado[0];
  }
  // An empty line does nothing at all.
  persona.mostrado.clear();
  // An empty line shows nothing, while a line of blanks above does give a message.
  AccionEjecutar(lanzador, persona, "Mendral", "", "");
  EXPECT_TRUE(persona.mostrado.empty());
}

TEST_F(ProgramasTest, SinEsperaYAbrirConElEscritorio) {
  Guion("Prog/tarde.sh", "sleep 3; echo hecho >> '" + marca.string() + "'");
  // A stand-in for the desktop's handler, first in PATH.
  const fs::path bin = t.Raiz() / "bin";
  fs::create_directories(bin);
  PrefijoTemporal::Escribir(bin / "xdg-open", "#!/bin/sh\nprintf 'abierto:%s\\n' \"$@\" >> '" + marca.string() + "'\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  Variable path("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str());
  PrefijoTemporal::Escribir(t.EnC("Docs/Léeme.txt"), "hola");

  const auto inicio = Cronometro::now();
  // "s" starts the program without waiting, so the call returns before the 3 s script writes
  // anything.
  AccionEjecutar(lanzador, persona, "Mendral", R"(C:\Prog\tarde.sh)", "s");
  EXPECT_LT(Desde(inicio), 3.0);
  EXPECT_EQ(Marca(), "");
  EXPECT_TRUE(Esperar([&] { return Marca() == "hecho\n"; }));

  // Not a program: opened with the shell instead, the path mapped.
  AccionEjecutar(lanzador, persona, "Mendral", R"(c:\docs\léeme.TXT)", "S");
  EXPECT_TRUE(Esperar([&] { return Marca().find("abierto:") != std::string::npos; }));
  // Both scripts append with >>, so the mark shows the program's line first and then the handler's
  // line.
  EXPECT_EQ(Marca(), "hecho\nabierto:" + t.EnC("Docs/Léeme.txt").string() + "\n");
  EXPECT_TRUE(persona.mostrado.empty());  // failures of this form are not reported
  // Started apart: nothing of them stays with us.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// The hand-over of a self-extracting package: started apart, no zombie
// left, and a failure described in Spanish.
TEST_F(ProgramasTest, IniciarUnEjecutableDelAnfitrion) {
  // The shell script is named .exe on purpose, so Iniciar runs it as a host executable.
  Guion("Paq/instalar.exe", "echo iniciado > '" + marca.string() + "'");
  std::string error;
  EXPECT_TRUE(lanzador.Iniciar(t.EnC("Paq/instalar.exe").string(), error)) << error;
  EXPECT_TRUE(Esperar([&] { return Marca() == "iniciado\n"; }));
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // Iniciar's error text carries no path, unlike the notices that AccionEjecutar shows.
  EXPECT_FALSE(lanzador.Iniciar(t.EnC("Paq/otro.exe").string(), error));
  EXPECT_EQ(error, "No se encontró el archivo");
  // A file that exists but lacks execute permission is refused with "Permiso denegado".
  PrefijoTemporal::Escribir(t.EnC("Paq/datos.exe"), "MZ");
  EXPECT_FALSE(lanzador.Iniciar(t.EnC("Paq/datos.exe").string(), error));
  EXPECT_EQ(error, "Permiso denegado");
}

TEST_F(ProgramasTest, LaSalidaDelProgramaNoEnsuciaLaNuestra) {
  Guion("Prog/habla.sh", "echo por-salida; echo por-error >&2; read x; echo \"leido:$x\" >&2");
  const fs::path salida = t.Raiz() / "salida.txt", errores = t.Raiz() / "errores.txt";
  // Runs in a child process, so redirecting its standard streams leaves the test runner's own
  // streams untouched. Its return value becomes the exit code checked below.
  const int codigo = pruebas::EnProcesoHijo([&] {
    int o = ::open(salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(errores.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int tubo[2];
    // A pipe holding one line becomes our standard input. The program reading empty ("leido:")
    // shows that it does not get our input.
    if (::pipe(tubo) != 0) return 3;
    // Our own standard input has a line the program must not take.
    [[maybe_unused]] auto n = ::write(tubo[1], "respuesta\n", 10);
    ::dup2(tubo[0], STDIN_FILENO);
    ::dup2(o, STDOUT_FILENO);
    ::dup2(e, STDERR_FILENO);
    std::string error;
    return lanzador.EjecutarYEsperar(R"(C:\Prog\habla.sh)", nullptr, error) ? 0 : 1;
  });
  EXPECT_EQ(codigo, 0);
  EXPECT_EQ(PrefijoTemporal::Leer(salida), "");
  // The program's standard output lands with its errors in our stderr file, while our stdout file
  // stays empty.
  EXPECT_EQ(PrefijoTemporal::Leer(errores), "por-salida\npor-error\nleido:\n");
}

TEST_F(ProgramasTest, PausasYSusLimites) {
  int rondas = 0;
  auto contar = [&] { return ++rondas > 0; };
  // Zero and negative pauses still run the callback exactly once before returning.
  for (float s : {0.0f, -5.0f}) {
    rondas = 0;
    lanzador.EsperarSegundos(s, contar);
    EXPECT_EQ(rondas, 1) << s;  // returns after the first pass
  }
  rondas = 0;
  auto inicio = Cronometro::now();
  lanzador.EsperarSegundos(3, contar);
  double d = Desde(inicio);
  EXPECT_GE(d, 3.0);
  EXPECT_LT(d, 10.0);
  EXPECT_GT(rondas, 2);
  inicio = Cronometro::now();
  // A 30-second pause lasts between 10 s and 20 s, so the launcher shortens long pauses.
  lanzador.EsperarSegundos(30, contar);
  d = Desde(inicio);
  EXPECT_GT(d, 10.0);
  EXPECT_LT(d, 20.0);
  // The person ending the program ends the pause.
  rondas = 0;
  inicio = Cronometro::now();
  // The callback returns false on its first call (1 < 1), which ends the pause after one round.
  lanzador.EsperarSegundos(5, [&] { return ++rondas < 1; });
  EXPECT_EQ(rondas, 1);
  EXPECT_LT(Desde(inicio), 5.0);
}

TEST(AccionesDeProgramas, PausarLeeElNumeroComoLoEscribioElCargador) {
  LanzadorFalso l;
  PersonaFalsa p;
  const Regional es = Regional::Espanol();
  // With the Spanish settings, "2,5" reads as 2.5 and "abc" as 0. "7 segundos" keeps its leading
  // number, and "-3" stays negative. The overflowing "1e999" is recorded as 20.
  for (const char* a : {"2,5", "60", "0", "-3", "abc", "7 segundos", "1e999"}) AccionPausar(l, p, a, es);
  EXPECT_EQ(l.pausas, (std::vector<float>{2.5f, 60.0f, 0.0f, -3.0f, 0.0f, 7.0f, 20.0f}));
}

// Only "S" or "s" exactly gives a start without waiting, recorded in lineas. " S" with a leading
// blank and "" both wait. When that start fails (lineasFallan), the line is handed to the shell
// handler and nothing is shown.
TEST(AccionesDeProgramas, EjecutarEligeLaFormaPorB) {
  LanzadorFalso l;
  PersonaFalsa p;
  AccionEjecutar(l, p, "Mendral", "C:\\a.exe", "S");
  AccionEjecutar(l, p, "Mendral", "C:\\b.exe", "s");
  AccionEjecutar(l, p, "Mendral", "C:\\c.exe", " S");
  AccionEjecutar(l, p, "Mendral", "C:\\d.exe", "");
  EXPECT_EQ(l.lineas, (std::vector<std::string>{"C:\\a.exe", "C:\\b.exe"}));
  EXPECT_EQ(l.esperados, (std::vector<std::string>{"C:\\c.exe", "C:\\d.exe"}));
  EXPECT_TRUE(l.shell.empty());
  l.lineasFallan = true;
  AccionEjecutar(l, p, "Mendral", "C:\\Docs\\x.txt", "S");
  EXPECT_EQ(l.shell, (std::vector<std::string>{"C:\\Docs\\x.txt"}));
  EXPECT_TRUE(p.mostrado.empty());
}

TEST(AccionesDeProgramas, RegistrarConRecuperacion) {
  LanzadorFalso l;
  // The recovery callback is asked only when registering fails. Returning false ends the action
  // quietly, and returning true after changing a retries with the new name.
  int preguntas = 0;
  std::string a = "C:\\x.dll";
  // Registered at once: recovery is never asked.
  AccionRegistrarDll(l, true, a, [&] { return ++preguntas, false; });
  EXPECT_EQ(preguntas, 0);
  // A failure without a replacement ends without a report.
  l.codigoDll = codigos_dll::kNoCargado;
  EXPECT_NO_THROW(AccionRegistrarDll(l, true, a, [&] { return ++preguntas, false; }));
  EXPECT_EQ(preguntas, 1);
  // A replacement that fails too is the action's failure, named after it.
  l.componentes.clear();
  try {
    AccionRegistrarDll(l, true, a, [&] {
      a = "C:\\otro.dll";
      return true;
    });
    ADD_FAILURE() << "no failure";
  } catch (const FalloDeAccion& e) {
    EXPECT_STREQ(e.what(), "Error Registrando C:\\otro.dll");
  }
  // "+" entries record registration attempts: the original DLL first, then the replacement named
  // by the callback.
  EXPECT_EQ(l.componentes, (std::vector<std::string>{"+C:\\x.dll", "+C:\\otro.dll"}));
  try {
    AccionRegistrarDll(l, false, a, [] { return true; });
    ADD_FAILURE() << "no failure";
  } catch (const FalloDeAccion& e) {
    EXPECT_STREQ(e.what(), "Error Des-Registrando C:\\otro.dll");
  }
  // The replacement that works ends the action.
  l.codigoDll = codigos_dll::kRegistrado;
  EXPECT_NO_THROW(AccionRegistrarDll(l, false, a, [] { return true; }));
}

// A virtual display of its own, for the window tests.
class PantallaVirtual {
 public:
  // Xvfb with -displayfd picks a free display and writes its number, then a newline, to the given
  // descriptor. The parent reads that number through the pipe.
  PantallaVirtual() {
    int tubo[2];
    if (::pipe(tubo) != 0) return;
    pid_ = ::fork();
    // In the child, the server's output goes to /dev/null. If exec fails, _exit closes the write
    // end, and the parent then sees a hangup and keeps an empty name.
    if (pid_ == 0) {
      ::close(tubo[0]);
      int nulo = ::open("/dev/null", O_RDWR);
      ::dup2(nulo, STDIN_FILENO);
      ::dup2(nulo, STDOUT_FILENO);
      ::dup2(nulo, STDERR_FILENO);
      const std::string fd = std::to_string(tubo[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(tubo[1]);
    std::string numero;
    pollfd p{tubo[0], POLLIN, 0};
    // Waits at most 15 s. The 100 ms poll timeout lets the loop notice the deadline, and the
    // number is read one byte at a time.
    const auto fin = Cronometro::now() + std::chrono::seconds(15);
    while (Cronometro::now() < fin && ::poll(&p, 1, 100) >= 0) {
      char c;
      if (p.revents & POLLIN) {
        if (::read(tubo[0], &c, 1) != 1) break;
        if (c == '\n') break;
        numero += c;
      } else if (p.revents & (POLLHUP | POLLERR)) {
        break;
      }
    }
    ::close(tubo[0]);
    // An empty name is what the window test checks to skip when Xvfb cannot run.
    if (!numero.empty()) pantalla_ = ":" + numero;
  }
  // SIGTERM stops the server and waitpid reaps it. When the pipe or fork failed, pid_ stays at or
  // below zero and nothing is signalled.
  ~PantallaVirtual() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Nombre() const { return pantalla_; }

 private:
  pid_t pid_ = -1;
  std::string pantalla_;
};

TEST_F(ProgramasTest, LaVentanaDelProgramaMarcaElFinDeLaEspera) {
  // Holding the display in an optional lets the test take it away partway through with reset().
  std::optional<PantallaVirtual> x;
  x.emplace();
  if (x->Nombre().empty()) GTEST_SKIP() << "Xvfb is not available";
  Variable pantalla("DISPLAY", x->Nombre().c_str());

  // The search finds the window of a process while it is shown, also on a
  // connection opened before any program had marked a window with its pid.
  Ventanas v;
  ASSERT_TRUE(v.HayPantalla());
  const pid_t pid = IniciarProceso({TRELVO_VENTANA_X, "1500", "0", marca.string()}, "ventana_x");
  std::uint32_t w = 0;
  // The wait also ends once the helper has written to the mark, so a helper that finishes without
  // a window does not cost the full 10 s.
  EXPECT_TRUE(Esperar([&] { return (w = v.BuscarVentanaDeProceso(pid)) != 0 || Marca() != ""; }));
  EXPECT_NE(w, 0u);
  EXPECT_TRUE(v.ExisteVentana(w));
  // The free function agrees with the connection's result. The test process itself owns no window
  // and gets 0.
  EXPECT_EQ(BuscarVentanaDeProceso(pid), w);
  EXPECT_EQ(BuscarVentanaDeProceso(::getpid()), 0u);
  EXPECT_TRUE(Esperar([&] { return Marca().find("fin") != std::string::npos; }));
  ::waitpid(pid, nullptr, 0);
  // Once the helper has written "fin" and been reaped, both lookups report its window gone.
  EXPECT_EQ(BuscarVentanaDeProceso(pid), 0u);
  EXPECT_FALSE(v.ExisteVentana(w));

  // The wait ends with the window, though the process lives on.
  fs::remove(marca);
  std::string error;
  const std::string linea = std::string(TRELVO_VENTANA_X) + " 1500 60000 " + marca.string();
  ASSERT_TRUE(lanzador.EjecutarYEsperar(linea, nullptr, error)) << error;
  // Only "cerrando" is there: EjecutarYEsperar returned when the window went, before the helper
  // wrote "fin".
  EXPECT_EQ(Marca(), "cerrando\n");
  // Without the display the program ends too.
  x.reset();
  EXPECT_TRUE(Esperar([&] { return Marca().find("fin") != std::string::npos; }));
  // Reaps the helper and any other child left, so none outlives the test.
  while (::waitpid(-1, nullptr, 0) > 0) {
  }
}

}  // namespace
