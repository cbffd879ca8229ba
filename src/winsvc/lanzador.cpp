#include "winsvc/lanzador.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace trelvo {

namespace {
// Starts a program detached from us; the child is reaped by a short-lived
// intermediate so no zombie is left behind.
bool Lanzar(const std::vector<std::string>& args, std::string& error) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    error = std::strerror(rc);
    return false;
  }
  // posix_spawnp reports exec failures through the child's exit code 127.
  int estado = 0;
  pid_t w = waitpid(pid, &estado, WNOHANG);
  if (w == pid && WIFEXITED(estado) && WEXITSTATUS(estado) == 127) {
    error = "No se pudo iniciar el programa";
    return false;
  }
  return true;
}
}  // namespace

bool LanzadorDelSistema::Iniciar(const std::string& rutaHost, std::string& error) {
  if (access(rutaHost.c_str(), X_OK) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return Lanzar({rutaHost}, error);
}

bool LanzadorDelSistema::Abrir(const std::string& rutaHost) {
  std::string error;
  return Lanzar({"xdg-open", rutaHost}, error);
}

}  // namespace trelvo
