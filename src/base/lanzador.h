// Starting programs, waiting for them, pausing and registering components:
// a platform service, swapped by tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace trelvo {

// Runs at every round of a wait and lets pending window events run. It
// answers false when the person asked the program to end: the wait stops
// there so the program can unwind.
using AtenderEspera = std::function<bool()>;

// Result codes of RegistrarDll and DesRegistrarDll. Any other value is the
// number of the error that stopped the operation.
namespace codigos_dll {
inline constexpr std::int32_t kSinTrabajador = 0;      // the worker cannot be created
inline constexpr std::int32_t kNoCargado = 1;          // not loadable as a library
inline constexpr std::int32_t kSinPuntoDeEntrada = 2;  // no entry point of that name
inline constexpr std::int32_t kRegistroAgotado = 3;    // registration ran out of time
inline constexpr std::int32_t kRegistrado = 4;
inline constexpr std::int32_t kDesRegistrado = 5;
inline constexpr std::int32_t kDesRegistroAgotado = 6;  // unregistration ran out of time
inline constexpr std::int32_t kNombreVacio = 7;
}  // namespace codigos_dll

// Time a component's entry point may take, and the longest pause.
inline constexpr int kLimiteRegistroMs = 10000;
inline constexpr float kPausaMaximaSegundos = 10.0f;

class Lanzador {
 public:
  virtual ~Lanzador() = default;
  // Starts an executable without waiting; false when it cannot be started.
  virtual bool Iniciar(const std::string& rutaHost, std::string& error) = 0;
  // Opens a file with the user's viewer (xdg-open), started in the file's
  // folder.
  virtual bool Abrir(const std::string& rutaHost) = 0;

  // Command lines are written the Windows way: the program, quoted or not,
  // then the arguments split by the Windows rules; the program's path goes
  // through the prefix. error receives the Spanish description.

  // Starts the command line without waiting.
  virtual bool IniciarLinea(const std::string& lineaDeComandos, std::string& error) = 0;
  // The shell's "Open": a document or address (a Windows path is mapped)
  // with the desktop's handler, without waiting.
  virtual bool AbrirConShell(const std::string& documento) = 0;
  // Starts the command line and waits while the started process runs and,
  // when it shows a top-level window, no longer than that window exists.
  // An empty line returns true at once.
  virtual bool EjecutarYEsperar(const std::string& lineaDeComandos, const AtenderEspera& atender,
                                std::string& error) = 0;
  // Pauses until the seconds have passed, or more than 10 seconds.
  virtual void EsperarSegundos(float segundos, const AtenderEspera& atender) = 0;
  // A component's own registration entry point, called apart from the
  // program, at most kLimiteRegistroMs; a codigos_dll result.
  virtual std::int32_t RegistrarDll(const std::string& archivo) = 0;
  virtual std::int32_t DesRegistrarDll(const std::string& archivo) = 0;
  // A helper tool of the desktop (args[0] a path, or a name looked up in
  // PATH), run silently and waited for at most limite, killed then. Its exit
  // code; -1 when it could not start, ran out of time or died.
  virtual int EjecutarHerramienta(const std::vector<std::string>& args, std::chrono::milliseconds limite) = 0;
};

}  // namespace trelvo
