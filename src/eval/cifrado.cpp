#include "eval/cifrado.h"

#include <exception>

#include "base/ajustes.h"
#include "base/texto.h"

namespace trelvo {

namespace {

constexpr std::size_t kLargoMaximo = 10480;

// Lower 8 bits as the cipher sees them: the code-page byte, or the low
// byte of the code point for characters the code page lacks.
unsigned Bajo(char32_t c) {
  int b = CodigoAnsi(c);
  return b >= 0 ? static_cast<unsigned>(b) : static_cast<unsigned>(c & 0xFF);
}

// The bits above those 8, kept where the transform keeps them.
char32_t Alto(char32_t c) { return CodigoAnsi(c) >= 0 ? 0 : (c & ~char32_t{0xFF}); }

char32_t Componer(char32_t alto, unsigned bajo) {
  if (alto == 0) return DesdeCodigoAnsi(static_cast<unsigned char>(bajo));
  return alto | bajo;
}

}  // namespace

std::string EncDesEncTexto(std::string_view texto, std::string_view clave, int16_t modo) {
  try {
    std::string porDefecto;
    if (clave.empty()) {
      porDefecto = ClaveTextoPorDefecto();
      clave = porDefecto;
    }
    if (texto.empty()) return "";
    std::u32string t = ACodigos(texto);
    std::u32string k = ACodigos(clave);
    const std::size_t n = t.size();

    if (modo == -1) {
      // A key setting made empty leaves nothing to XOR with.
      if (k.empty()) return std::string(texto);
      std::u32string r(n, 0);
      for (std::size_t i = 0; i < n; ++i)
        r[i] = DesdeCodigoAnsi(static_cast<unsigned char>(Bajo(k[i % k.size()]) ^ Bajo(t[i])));
      return DesdeCodigos(r);
    }

    if (n > kLargoMaximo) return std::string(texto);
    std::u32string r = t;
    const int m = modo;
    for (std::size_t i = n; i-- > 0;) {
      int v = static_cast<int>(Bajo(t[i])) + (i % 2 == 0 ? m : -m);
      if (v < 0 || v > 255) return "";
      std::size_t destino = n - 1 - i;
      r[destino] = Componer(Alto(t[destino]), static_cast<unsigned>(v));
    }
    return DesdeCodigos(r);
  } catch (const std::exception&) {
    // Whatever goes wrong (memory, in practice) the caller only sees "".
    return "";
  }
}

}  // namespace trelvo
