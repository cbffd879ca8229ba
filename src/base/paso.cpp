#include "base/paso.h"

#include <new>

#include "base/error.h"

namespace trelvo {

// Handlers are tried in order, so the specific types stay above std::exception; a throw of any
// other type leaves this function.
bool Intentar(const std::function<void()>& paso, std::string& descripcion) {
  try {
    paso();
    return true;
  } catch (const Error& e) {
    descripcion = e.Descripcion();
  } catch (const std::bad_alloc&) {
    descripcion = TextoDeError(errores::kMemoriaInsuficiente);
  } catch (const std::exception&) {
    descripcion = TextoDeError(errores::kFalloDeUnPaso);
  }
  return false;
}

}  // namespace trelvo
