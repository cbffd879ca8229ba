// Starting programs and opening documents: a platform service, swapped by tests.
#pragma once

#include <string>

namespace trelvo {

class Lanzador {
 public:
  virtual ~Lanzador() = default;
  // Starts an executable without waiting; false when it cannot be started.
  virtual bool Iniciar(const std::string& rutaHost, std::string& error) = 0;
  // Opens a file with the user's viewer (xdg-open).
  virtual bool Abrir(const std::string& rutaHost) = 0;
};

}  // namespace trelvo
