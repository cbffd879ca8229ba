/*
 * Finds the X11 window a process owns by walking each screen's root children from the top of the
 * stacking order down. It matches the _NET_WM_PID property of viewable windows and, when such a
 * window carries no pid, of the children inside it, as a window manager's frame holds them. Every
 * query shares the connection opened in the constructor. The pid atom is interned on the first
 * search where it already exists, and looked up again on later searches until then.
 */
#include "winsvc/ventanas.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace trelvo {

namespace {

// Errors are taken with their reply, so none piles up in the event queue.
template <typename R>
R* Respuesta(R* r, xcb_generic_error_t* e) {
  std::free(e);
  return r;
}
// Sends the request and waits for its reply, freeing any error, so a failed request yields a null
// reply and nothing queued.
#define RESPUESTA(llamada, c, ...)                             \
  [&] {                                                        \
    xcb_generic_error_t* e = nullptr;                          \
    auto* r = llamada##_reply(c, llamada(c, __VA_ARGS__), &e); \
    return Respuesta(r, e);                                    \
  }()

struct Hijos {
  std::vector<xcb_window_t> ventanas;  // bottom of the stacking order first
};

Hijos HijosDe(xcb_connection_t* c, xcb_window_t w) {
  Hijos h;
  xcb_query_tree_reply_t* r = RESPUESTA(xcb_query_tree, c, w);
  if (!r) return h;
  const xcb_window_t* v = xcb_query_tree_children(r);
  h.ventanas.assign(v, v + xcb_query_tree_children_length(r));
  std::free(r);
  return h;
}

bool Visible(xcb_connection_t* c, xcb_window_t w) {
  xcb_get_window_attributes_reply_t* r = RESPUESTA(xcb_get_window_attributes, c, w);
  if (!r) return false;
  const bool v = r->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(r);
  return v;
}

}  // namespace

Ventanas::Ventanas() {
  const char* d = std::getenv("DISPLAY");
  if (!d || !*d) return;
  xcb_connection_t* c = xcb_connect(d, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return;
  }
  conexion_ = c;
}

Ventanas::~Ventanas() {
  if (conexion_) xcb_disconnect(conexion_);
}

std::uint32_t Ventanas::PidDe(std::uint32_t w) {
  // Asks for one 32-bit CARDINAL item from offset 0; a window without the property, or with it in
  // another format, gives pid 0.
  xcb_get_property_reply_t* r = RESPUESTA(xcb_get_property, conexion_, 0, w, atomoPid_, XCB_ATOM_CARDINAL, 0, 1);
  if (!r) return 0;
  std::uint32_t pid = 0;
  if (r->format == 32 && xcb_get_property_value_length(r) >= 4)
    std::memcpy(&pid, xcb_get_property_value(r), sizeof pid);
  std::free(r);
  return pid;
}

std::uint32_t Ventanas::BuscarVentanaDeProceso(pid_t pid) {
  if (!conexion_ || pid <= 0) return 0;
  if (!atomoPid_) {
    // The atom exists once some program has set the property.
    const char nombre[] = "_NET_WM_PID";
    xcb_intern_atom_reply_t* r = RESPUESTA(xcb_intern_atom, conexion_, 1, std::strlen(nombre), nombre);
    if (r) {
      atomoPid_ = r->atom;
      std::free(r);
    }
    if (!atomoPid_) return 0;
  }
  const auto buscado = static_cast<std::uint32_t>(pid);
  for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conexion_)); it.rem; xcb_screen_next(&it)) {
    const Hijos arriba = HijosDe(conexion_, it.data->root);
    // Children come bottom first, so the reverse walk meets the topmost window first.
    for (auto w = arriba.ventanas.rbegin(); w != arriba.ventanas.rend(); ++w) {
      if (!Visible(conexion_, *w)) continue;
      const std::uint32_t propio = PidDe(*w);
      if (propio == buscado) return *w;
      // A window that names some other pid is skipped whole; only one without a pid is looked into
      // as a frame.
      if (propio != 0) continue;
      // A window manager's frame holds the program's window one level down.
      const Hijos dentro = HijosDe(conexion_, *w);
      for (auto v = dentro.ventanas.rbegin(); v != dentro.ventanas.rend(); ++v)
        if (PidDe(*v) == buscado && Visible(conexion_, *v)) return *v;
    }
  }
  return 0;
}

bool Ventanas::ExisteVentana(std::uint32_t w) {
  if (!conexion_ || w == 0) return false;
  xcb_get_window_attributes_reply_t* r = RESPUESTA(xcb_get_window_attributes, conexion_, w);
  if (!r) return false;
  std::free(r);
  return true;
}

// The Ventanas here connects, searches once and disconnects when it leaves scope; without a
// display the result is 0.
std::uint32_t BuscarVentanaDeProceso(pid_t pid) {
  Ventanas v;
  return v.BuscarVentanaDeProceso(pid);
}

}  // namespace trelvo
