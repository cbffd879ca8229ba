#include "base/ajustes.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace trelvo {

std::string Ajuste(const char* nombre, const char* porDefecto) {
  const char* v = std::getenv(nombre);
  return v ? std::string(v) : std::string(porDefecto);
}

long AjusteEntero(const char* nombre, long porDefecto, long minimo, long maximo) {
  const char* v = std::getenv(nombre);
  if (v == nullptr) return porDefecto;
  const char* fin = v + std::strlen(v);
  long n = 0;
  const auto [p, ec] = std::from_chars(v, fin, n);
  return ec == std::errc() && p == fin && p != v && n >= minimo && n <= maximo ? n : porDefecto;
}

std::string ClaveTextoPorDefecto() { return Ajuste("TRELVO_CLAVE_TEXTO", "Gh4tRw9pLq2mZx7vBn"); }

}  // namespace trelvo
