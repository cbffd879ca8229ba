// The sectioned-text parser on any text, section name and content: reading
// a section never fails, and a section just written reads back.
#include "winsvc/secciones.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "base/texto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  FuzzedDataProvider f(datos, largo);
  const std::string nombre = f.ConsumeRandomLengthString(16);
  const std::string contenido = f.ConsumeRandomLengthString(256);
  const std::string texto = f.ConsumeRemainingBytesAsString();
  (void)trelvo::LeerSeccionDeTexto(texto, nombre);
  (void)trelvo::LeerSeccionDeTexto(texto, "*");
  const std::string nuevo = trelvo::TextoConSeccion(texto, nombre, contenido);
  // A plain name and content (no markers, line breaks or blanks at the
  // ends, nothing that folds) must read back exactly.
  auto simple = [](const std::string& s) {
    if (s.empty() || s.front() == ' ' || s.back() == ' ') return false;
    for (unsigned char c : s)
      if (c < 0x20 || c >= 0x7F || c == '[' || c == ']' || c == '/' || c == '*' || (c >= 'a' && c <= 'z')) return false;
    return true;
  };
  if (simple(nombre) && simple(contenido) && texto.find(nombre) == std::string::npos && trelvo::EsAscii(texto) &&
      trelvo::LeerSeccionDeTexto(nuevo, nombre) != contenido)
    std::abort();
  return 0;
}
