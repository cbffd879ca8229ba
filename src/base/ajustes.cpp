#include "base/ajustes.h"

#include <cstdlib>

namespace trelvo {

std::string Ajuste(const char* nombre, const char* porDefecto) {
  const char* v = std::getenv(nombre);
  return v ? std::string(v) : std::string(porDefecto);
}

std::string ClaveTextoPorDefecto() { return Ajuste("TRELVO_CLAVE_TEXTO", "Gh4tRw9pLq2mZx7vBn"); }

}  // namespace trelvo
