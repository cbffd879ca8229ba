// DividirRespetando on any text, separator and marks: the pieces joined
// with the separator give the text back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "values/cadenas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  FuzzedDataProvider f(datos, largo);
  const std::string separador = f.ConsumeRandomLengthString(4);
  const std::string abre = f.ConsumeRandomLengthString(3);
  const std::string cierra = f.ConsumeRandomLengthString(3);
  const std::string texto = f.ConsumeRemainingBytesAsString();
  const trelvo::Lista piezas = trelvo::DividirRespetando(texto, separador, abre, cierra);
  // Cutting and joining again loses nothing when the separator is plain
  // ASCII (the cut ignores case, so a folded separator is not the same bytes).
  bool ascii = !separador.empty();
  for (char c : separador)
    ascii = ascii && static_cast<unsigned char>(c) < 0x80 && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z');
  if (ascii && !texto.empty()) {
    std::string junto;
    for (std::size_t i = 0; i < piezas.size(); ++i) junto += (i ? separador : "") + piezas[i];
    if (junto != texto) std::abort();
  }
  return 0;
}
