// Starting host processes. Started programs read nothing from our standard
// input, so a terminal run's answers stay ours; a program waited for writes
// to our standard error (the status list on standard output stays ours), one
// left running gets /dev/null for all three streams.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace trelvo {

// The Error for an errno of a failed start, with the program as the caller
// wrote it as detail.
[[noreturn]] void LanzarErrorDeInicio(int numeroErrno, const std::string& comoSeEscribio);

// args[0] is a path (it holds "/") or a name looked up in PATH. Throws Error
// when the program cannot be started.

// The local time zone read once for the whole run. With TZ unset the C
// library looks at /etc/localtime again on every local-time conversion, and
// the package reader converts the time of every entry it lists: TZ is set to
// that file here, before any thread starts. Started programs get the
// environment as it was.
void FijarZonaHoraria();

// A child of ours, to be waited for with Terminado or Recoger.
pid_t IniciarProceso(const std::vector<std::string>& args, const std::string& comoSeEscribio);
// A process of its own, in its own session, its standard streams on
// /dev/null: nothing of it stays with us. carpeta, when given, is its
// working folder (where it cannot be entered, the process starts in ours).
void IniciarDesligado(const std::vector<std::string>& args, const std::string& comoSeEscribio,
                      const std::string& carpeta = "");

// Runs a helper tool silently (all three standard streams on /dev/null) and
// waits for it at most limite, killing it then. Its exit code; -1 when it
// could not start, ran out of time or died.
int EjecutarCallado(const std::vector<std::string>& args, std::chrono::milliseconds limite);

// True once the child has ended (it is then reaped).
bool Terminado(pid_t pid);

// Children that were left running: reaped when they end, never waited for.
class Huerfanos {
 public:
  ~Huerfanos() { Recoger(); }
  void Agregar(pid_t pid) { pids_.push_back(pid); }
  void Recoger();

 private:
  std::vector<pid_t> pids_;
};

// Full path of an executable: args[0] as is when it holds "/", else the
// first match in PATH. Throws Error (53 when not found, 70 when not
// executable).
std::string RutaEjecutable(const std::string& nombre, const std::string& comoSeEscribio);

}  // namespace trelvo
