/*
 * Starts host programs three ways: a child that is waited for, with its output on our standard
 * error; a detached grandchild in its own session; and a silent helper killed at a time limit.
 * Each resolves args[0] with RutaEjecutable and builds argv and the environment as pointer arrays
 * into args and environ, which must stay unchanged until the spawn or exec. Failed starts become
 * Error through LanzarErrorDeInicio. FijarZonaHoraria sets the flag that EntornoDeHijos reads to
 * hide the TZ it added.
 */
#include "winsvc/procesos.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/error.h"

extern char** environ;

namespace trelvo {

namespace {

bool zonaPuesta = false;  // TZ was set here, not by the caller
constexpr const char* kNuestraZona = "TZ=:/etc/localtime";

// The environment a started program gets: ours without the TZ we set.
std::vector<char*> EntornoDeHijos() {
  std::vector<char*> r;
  for (char** e = environ; *e != nullptr; ++e)
    if (!zonaPuesta || std::strcmp(*e, kNuestraZona) != 0) r.push_back(*e);
  r.push_back(nullptr);
  return r;
}

}  // namespace

void FijarZonaHoraria() {
  if (std::getenv("TZ") != nullptr) return;
  // kNuestraZona + 3 skips "TZ=", so the value set is ":/etc/localtime"; zonaPuesta stays false
  // when setenv fails, and children then get every entry unchanged.
  zonaPuesta = ::setenv("TZ", kNuestraZona + 3, 1) == 0;
}

void LanzarErrorDeInicio(int e, const std::string& como) {
  // ENOENT and ENOTDIR become file and path not found, EACCES and EPERM permission denied, a file
  // the kernel will not run (bad format, bad library, a folder) not executable, anything else a
  // general start failure.
  switch (e) {
    case ENOENT: throw Error(errores::kArchivoNoEncontrado, como);
    case ENOTDIR: throw Error(errores::kRutaNoEncontrada, como);
    case EACCES:
    case EPERM: throw Error(errores::kPermisoDenegado, como);
    case ENOEXEC:
    case ELIBBAD:
    case EISDIR: throw Error(errores::kProgramaNoEjecutable, como);
    default: throw Error(errores::kProgramaNoIniciado, como);
  }
}

std::string RutaEjecutable(const std::string& nombre, const std::string& como) {
  if (nombre.empty()) throw Error(errores::kArchivoNoEncontrado, como);
  if (nombre.find('/') != std::string::npos) return nombre;
  const char* path = std::getenv("PATH");
  const std::string lista = path ? path : "/usr/local/bin:/usr/bin:/bin";
  bool sinPermiso = false;
  std::size_t desde = 0;
  // "<=" lets a trailing ":" give one last empty entry: for "/bin:" the candidates are "/bin/name"
  // then "./name", after which desde is size + 1 and the loop ends.
  while (desde <= lista.size()) {
    std::size_t hasta = lista.find(':', desde);
    if (hasta == std::string::npos) hasta = lista.size();
    // An empty entry is the current folder.
    const std::string candidato =
        (hasta > desde ? lista.substr(desde, hasta - desde) : std::string(".")) + "/" + nombre;
    struct stat st {};
    // stat follows links, so a link to a regular file counts; folders and other types are passed
    // over.
    if (::stat(candidato.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(candidato.c_str(), X_OK) == 0) return candidato;
      // A name found only as non-executable files is then reported as permission denied rather
      // than not found.
      sinPermiso = true;
    }
    desde = hasta + 1;
  }
  throw Error(sinPermiso ? errores::kPermisoDenegado : errores::kArchivoNoEncontrado, como);
}

namespace {

std::vector<char*> Argv(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// All three standard streams on /dev/null: a program left running must not
// hold our standard error open, or a caller that reads it to its end waits
// for that program too.
void Redirigir() {
  int nulo = ::open("/dev/null", O_RDWR);
  if (nulo >= 0) {
    ::dup2(nulo, STDIN_FILENO);
    ::dup2(nulo, STDOUT_FILENO);
    ::dup2(nulo, STDERR_FILENO);
    // When open reused 0, 1 or 2 because a standard stream was closed, that descriptor is now a
    // standard stream and must stay open.
    if (nulo > STDERR_FILENO) ::close(nulo);
  }
}

}  // namespace

pid_t IniciarProceso(const std::vector<std::string>& args, const std::string& como) {
  if (args.empty()) throw Error(errores::kArchivoNoEncontrado, como);
  const std::string ruta = RutaEjecutable(args[0], como);
  std::vector<char*> argv = Argv(args);
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // adddup2(2, 1): the child's standard output becomes our standard error.
  posix_spawn_file_actions_adddup2(&acciones, STDERR_FILENO, STDOUT_FILENO);
  std::vector<char*> entorno = EntornoDeHijos();
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, ruta.c_str(), &acciones, nullptr, argv.data(), entorno.data());
  posix_spawn_file_actions_destroy(&acciones);
  if (rc != 0) LanzarErrorDeInicio(rc, como);
  return pid;
}

void IniciarDesligado(const std::vector<std::string>& args, const std::string& como, const std::string& carpeta) {
  if (args.empty()) throw Error(errores::kArchivoNoEncontrado, como);
  const std::string ruta = RutaEjecutable(args[0], como);
  std::vector<char*> argv = Argv(args);
  std::vector<char*> entorno = EntornoDeHijos();
  // The grandchild reports a failed exec through the pipe; a successful
  // exec closes it.
  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) LanzarErrorDeInicio(errno, como);
  // Double fork: the intermediate child exits at once and is reaped below, so no process of ours
  // is left to wait for the grandchild.
  const pid_t intermedio = ::fork();
  if (intermedio < 0) {
    const int e = errno;
    ::close(tubo[0]);
    ::close(tubo[1]);
    LanzarErrorDeInicio(e, como);
  }
  if (intermedio == 0) {
    ::close(tubo[0]);
    const pid_t nieto = ::fork();
    if (nieto == 0) {
      ::setsid();
      Redirigir();
      // A folder that cannot be entered leaves ours.
      if (!carpeta.empty() && ::chdir(carpeta.c_str()) != 0) errno = 0;
      ::execve(ruta.c_str(), argv.data(), entorno.data());
      const int e = errno;
      // Reached only when execve failed: its errno goes up the pipe and 127 ends the grandchild.
      [[maybe_unused]] auto n = ::write(tubo[1], &e, sizeof e);
      ::_exit(127);
    }
    if (nieto < 0) {
      const int e = errno;
      [[maybe_unused]] auto n = ::write(tubo[1], &e, sizeof e);
    }
    ::_exit(0);
  }
  ::close(tubo[1]);
  int estado = 0;
  while (::waitpid(intermedio, &estado, 0) < 0 && errno == EINTR) {
  }
  int e = 0;
  ssize_t n;
  // Returns only when every write end is closed: ours above, the intermediate's at its exit, the
  // grandchild's by a successful exec (O_CLOEXEC) or its exit. Zero bytes read means the program
  // started.
  while ((n = ::read(tubo[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  ::close(tubo[0]);
  if (n == static_cast<ssize_t>(sizeof e)) LanzarErrorDeInicio(e, como);
}

int EjecutarCallado(const std::vector<std::string>& args, std::chrono::milliseconds limite) {
  std::string ruta;
  try {
    // args.at(0) throws std::out_of_range for empty args, which is caught here as well and gives
    // -1.
    ruta = RutaEjecutable(args.at(0), "");
  } catch (const std::exception&) {
    return -1;
  }
  std::vector<char*> argv = Argv(args);
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> entorno = EntornoDeHijos();
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, ruta.c_str(), &acciones, nullptr, argv.data(), entorno.data());
  posix_spawn_file_actions_destroy(&acciones);
  if (rc != 0) return -1;
  const auto fin = std::chrono::steady_clock::now() + limite;
  int estado = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &estado, WNOHANG);
    if (r == pid) break;
    // r == 0 means still running; an interrupted waitpid is retried on the next pass, 10 ms later.
    if (r < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= fin) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    ::usleep(10000);
  }
  // A child ended by a signal gives -1, the same as a failed start or a timeout.
  return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

bool Terminado(pid_t pid) {
  int estado = 0;
  pid_t r;
  // r == 0, still running, is the only result that gives false.
  while ((r = ::waitpid(pid, &estado, WNOHANG)) < 0 && errno == EINTR) {
  }
  // ECHILD: someone else reaped it; it is gone either way.
  return r == pid || r < 0;
}

void Huerfanos::Recoger() {
  // Each ended child is reaped by Terminado and dropped; running ones stay for the next call or
  // the destructor.
  std::erase_if(pids_, [](pid_t p) { return Terminado(p); });
}

}  // namespace trelvo
