// A program with a top-level window: ventana_x MS_CON_VENTANA MS_DESPUES
// MARCA. Shows a window (with _NET_WM_PID) for MS_CON_VENTANA ms, notes
// "cerrando" in MARCA and destroys it, then lives on for MS_DESPUES ms (or until
// the display goes away) and notes "fin".
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace {
void Marcar(const char* ruta, const char* que) { std::ofstream(ruta, std::ios::app) << que << "\n"; }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const int conVentana = std::atoi(argv[1]);
  const int despues = std::atoi(argv[2]);
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 3;
  xcb_screen_t* pantalla = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, pantalla->root, 0, 0, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    pantalla->root_visual, 0, nullptr);
  const char nombre[] = "_NET_WM_PID";
  xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(nombre), nombre), nullptr);
  const uint32_t pid = static_cast<uint32_t>(::getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, a->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
  std::free(a);
  xcb_map_window(c, w);
  xcb_flush(c);
  std::this_thread::sleep_for(std::chrono::milliseconds(conVentana));
  // Noted before the window goes, so whoever sees it gone finds the note.
  Marcar(argv[3], "cerrando");
  xcb_destroy_window(c, w);
  xcb_flush(c);
  const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(despues);
  while (std::chrono::steady_clock::now() < fin && !xcb_connection_has_error(c)) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Marcar(argv[3], "fin");
  xcb_disconnect(c);
  return 0;
}
