// Top-level windows of the display ($DISPLAY, X11), found by the process
// that owns them. Without a display there are no windows.
#pragma once

#include <sys/types.h>

#include <cstdint>

struct xcb_connection_t;

namespace trelvo {

class Ventanas {
 public:
  // Connects to $DISPLAY when it is set; a failed connection is no display.
  Ventanas();
  ~Ventanas();
  Ventanas(const Ventanas&) = delete;
  Ventanas& operator=(const Ventanas&) = delete;

  bool HayPantalla() const { return conexion_ != nullptr; }
  // The first window of the process, top of the stacking order first, that
  // is mapped and has no parent but the root (a window manager's frame
  // counts as the root); 0 when there is none.
  std::uint32_t BuscarVentanaDeProceso(pid_t pid);
  bool ExisteVentana(std::uint32_t ventana);

 private:
  std::uint32_t PidDe(std::uint32_t ventana);
  xcb_connection_t* conexion_ = nullptr;
  std::uint32_t atomoPid_ = 0;
};

// One search on a connection of its own.
std::uint32_t BuscarVentanaDeProceso(pid_t pid);

}  // namespace trelvo
