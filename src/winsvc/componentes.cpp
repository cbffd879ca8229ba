#include "winsvc/componentes.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/error.h"
#include "base/lanzador.h"

namespace trelvo {

namespace {

// Marks the worker writes as it gets through its steps.
constexpr char kCargado = 'C';
constexpr char kEncontrado = 'E';
constexpr char kTerminado = 'F';

[[noreturn]] void Trabajador(int tubo, pid_t padre, const std::string& ruta, const char* entrada) {
  // Dies with the program, and never writes into its standard output.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != padre) ::_exit(0);
  int nulo = ::open("/dev/null", O_RDONLY);
  if (nulo >= 0) {
    ::dup2(nulo, STDIN_FILENO);
    ::close(nulo);
  }
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  auto marcar = [tubo](char c) { [[maybe_unused]] auto n = ::write(tubo, &c, 1); };
  void* lib = ::dlopen(ruta.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) ::_exit(0);
  marcar(kCargado);
  void* simbolo = ::dlsym(lib, entrada);
  if (!simbolo) ::_exit(0);
  marcar(kEncontrado);
  // The entry point's own result is not judged: returning in time is done.
  reinterpret_cast<long (*)()>(simbolo)();
  marcar(kTerminado);
  ::_exit(0);
}

}  // namespace

std::int32_t LlamarPuntoDeEntrada(const std::string& ruta, const char* entrada, std::int32_t exito,
                                  std::int32_t agotado, std::chrono::milliseconds limite) {
  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) return codigos_dll::kSinTrabajador;
  // What is buffered now must not be written twice, by us and the child.
  std::fflush(nullptr);
  const pid_t padre = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(tubo[0]);
    ::close(tubo[1]);
    return codigos_dll::kSinTrabajador;
  }
  if (pid == 0) {
    ::close(tubo[0]);
    ::setpgid(0, 0);
    Trabajador(tubo[1], padre, ruta, entrada);
  }
  ::setpgid(pid, pid);  // also here, so the group exists before any kill
  ::close(tubo[1]);
  ::fcntl(tubo[0], F_SETFL, O_NONBLOCK);

  bool cargado = false, encontrado = false, terminado = false, salio = false;
  auto leer = [&] {
    char buf[16];
    ssize_t n;
    while ((n = ::read(tubo[0], buf, sizeof buf)) > 0)
      for (ssize_t i = 0; i < n; ++i) {
        cargado |= buf[i] == kCargado;
        encontrado |= buf[i] == kEncontrado;
        terminado |= buf[i] == kTerminado;
      }
  };
  const auto fin = std::chrono::steady_clock::now() + limite;
  int estado = 0;
  for (;;) {
    const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
    pollfd p{tubo[0], POLLIN, 0};
    // Short polls: a child of the component may hold the pipe open.
    ::poll(&p, 1, static_cast<int>(std::clamp<long long>(falta.count(), 0, 20)));
    leer();
    const pid_t r = ::waitpid(pid, &estado, WNOHANG);
    if (r == pid) {
      salio = true;
      leer();
      break;
    }
    if (std::chrono::steady_clock::now() >= fin) break;
  }
  ::close(tubo[0]);
  if (!salio) {
    // Out of time: the worker and whatever it started in its group go.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
    }
    // The entry point may have returned in time while the exit lagged.
    return terminado ? exito : agotado;
  }
  if (terminado) return exito;
  if (encontrado) return errores::kComponenteInterrumpido;
  if (cargado) return codigos_dll::kSinPuntoDeEntrada;
  return codigos_dll::kNoCargado;
}

std::int32_t RegistrarDllHost(const std::string& ruta) {
  return LlamarPuntoDeEntrada(ruta, "DllRegisterServer", codigos_dll::kRegistrado, codigos_dll::kRegistroAgotado,
                              std::chrono::milliseconds(kLimiteRegistroMs));
}

std::int32_t DesRegistrarDllHost(const std::string& ruta) {
  return LlamarPuntoDeEntrada(ruta, "DllUnregisterServer", codigos_dll::kDesRegistrado,
                              codigos_dll::kDesRegistroAgotado, std::chrono::milliseconds(kLimiteRegistroMs));
}

}  // namespace trelvo
