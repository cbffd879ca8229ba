/*
 * Converts text between UTF-8 and Windows-1252, counts characters, folds the case of ASCII and
 * Latin-1 letters, and builds case-insensitive comparison, search and replace on that folding.
 * LargoUtf8 is the one validity test: every decoder asks it first, and where it answers 0 the byte
 * is taken as one Windows-1252 character through DesdeCodigoAnsi. The case-insensitive functions
 * compare or search upper-cased copies made by Mayusculas. Folding keeps the byte length, so a
 * position found in a folded copy indexes the original unchanged.
 */
#include "base/texto.h"

#include <algorithm>

namespace trelvo {

namespace {

// Unicode code points of Windows-1252 bytes 0x80..0x9F (0 where undefined:
// those bytes pass through as the C1 control of the same number).
constexpr char16_t kAlto1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Length of the valid UTF-8 sequence at i, or 0.
std::size_t LargoUtf8(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  // A lead byte whose sequence would run past the end makes the position invalid, so nothing past
  // the end is read.
  if (i + n > s.size()) return 0;
  // 0x7F >> n keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. For C3 A9 this gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  char32_t cp = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), code points past U+10FFFF and
  // UTF-16 surrogate halves.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Decodes a sequence LargoUtf8 has already accepted with length n; it checks nothing itself, so
// callers pass only a nonzero n from LargoUtf8.
char32_t DecodificarValido(std::string_view s, std::size_t i, std::size_t n) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  if (n == 1) return b(i);
  char32_t cp = b(i) & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
  return cp;
}

// Folds one byte position in place. Latin-1 letters are two bytes in
// UTF-8 (C3 xx) in both cases, so the byte length never changes.
template <bool aMayusculas>
std::string Plegar(std::string_view s) {
  std::string r(s);
  for (std::size_t i = 0; i < r.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(r[i]);
    if (c < 0x80) {
      if (aMayusculas && c >= 'a' && c <= 'z') r[i] = static_cast<char>(c - 32);
      if (!aMayusculas && c >= 'A' && c <= 'Z') r[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < r.size() && LargoUtf8(r, i) == 2) {
      unsigned char d = static_cast<unsigned char>(r[i + 1]);
      // U+00C0..U+00DE upper, U+00E0..U+00FE lower; U+00D7 and U+00F7 are signs.
      if (aMayusculas && d >= 0xA0 && d <= 0xBE && d != 0xB7) r[i + 1] = static_cast<char>(d - 0x20);
      // Lowering adds 0x20 to the second byte, so C3 89 becomes C3 A9.
      if (!aMayusculas && d >= 0x80 && d <= 0x9E && d != 0x97) r[i + 1] = static_cast<char>(d + 0x20);
      // Skips the second byte so it is never examined as a lead byte.
      ++i;
    } else {
      std::size_t n = LargoUtf8(r, i);
      // Other multibyte characters are skipped whole; an invalid byte (n of 0) advances by one
      // like any other byte.
      if (n > 1) i += n - 1;
    }
  }
  return r;
}

}  // namespace

char32_t DesdeCodigoAnsi(unsigned char b) {
  // Undefined slots hold 0 and fall through, so those bytes decode to the code point with their
  // own number.
  if (b >= 0x80 && b <= 0x9F && kAlto1252[b - 0x80] != 0) return kAlto1252[b - 0x80];
  return b;
}

int CodigoAnsi(char32_t c) {
  // Below 0x80 and from 0xA0 to 0xFF, the byte and the code point share a number.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int k = 0; k < 32; ++k) {
    if (kAlto1252[k] == c) return 0x80 + k;
    // An undefined slot accepts the C1 control of its own number, so CodigoAnsi and
    // DesdeCodigoAnsi round-trip every byte.
    if (kAlto1252[k] == 0 && c == static_cast<char32_t>(0x80 + k)) return 0x80 + k;
  }
  return -1;
}

// Encodes c as one to four UTF-8 bytes chosen by range; U+00E9 is below 0x800 and gives 0xC0 |
// 0x03 and 0x80 | 0x29, that is C3 A9.
void AgregarCaracter(std::string& s, char32_t c) {
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (c >> 18)));
    s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

char32_t SiguienteCaracter(std::string_view s, std::size_t& i) {
  std::size_t n = LargoUtf8(s, i);
  // An invalid position consumes exactly one byte, so a loop over the string always advances.
  if (n == 0) return DesdeCodigoAnsi(static_cast<unsigned char>(s[i++]));
  char32_t c = DecodificarValido(s, i, n);
  i += n;
  return c;
}

std::string DesdeAnsi(std::string_view bytes) {
  std::string r;
  // Each byte at or above 0x80 grows to two or three UTF-8 bytes; the extra eighth is only a
  // starting capacity.
  r.reserve(bytes.size() + bytes.size() / 8);
  for (unsigned char b : bytes) AgregarCaracter(r, DesdeCodigoAnsi(b));
  return r;
}

std::string AAnsi(std::string_view utf8) {
  std::string r;
  r.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t n = LargoUtf8(utf8, i);
    if (n == 0) {  // already a single byte
      r.push_back(utf8[i++]);
      continue;
    }
    int b = CodigoAnsi(DecodificarValido(utf8, i, n));
    // Characters the code page lacks become '?', one byte each.
    r.push_back(b < 0 ? '?' : static_cast<char>(b));
    i += n;
  }
  return r;
}

bool EsUtf8Valido(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = LargoUtf8(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool EsAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::u32string ACodigos(std::string_view utf8) {
  std::u32string r;
  // At most one code point per byte, so the byte count bounds the size.
  r.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) r.push_back(SiguienteCaracter(utf8, i));
  return r;
}

std::string DesdeCodigos(std::u32string_view codigos) {
  std::string r;
  r.reserve(codigos.size());
  for (char32_t c : codigos) AgregarCaracter(r, c);
  return r;
}

std::size_t Longitud(std::string_view s) {
  std::size_t n = 0;
  // Counts each invalid byte as one character, as SiguienteCaracter decodes it.
  for (std::size_t i = 0; i < s.size(); ++n) {
    std::size_t k = LargoUtf8(s, i);
    i += k ? k : 1;
  }
  return n;
}

std::string Mayusculas(std::string_view s) { return Plegar<true>(s); }
std::string Minusculas(std::string_view s) { return Plegar<false>(s); }

bool IgualesSinCaso(std::string_view a, std::string_view b) {
  // Equal folded strings have equal byte lengths, so unequal sizes settle the answer before any
  // copy is made.
  return a.size() == b.size() && Mayusculas(a) == Mayusculas(b);
}

std::size_t BuscarSinCaso(std::string_view pajar, std::string_view aguja, std::size_t desde) {
  // A desde past the end finds nothing; an empty needle is found at desde itself, including when
  // desde equals the size.
  if (desde > pajar.size()) return std::string_view::npos;
  if (aguja.empty()) return desde;
  // Both sides are folded in full on every call; the position found in the folded haystack is the
  // position in pajar.
  return Mayusculas(pajar).find(Mayusculas(aguja), desde);
}

bool ContieneSinCaso(std::string_view pajar, std::string_view aguja) {
  return BuscarSinCaso(pajar, aguja) != std::string_view::npos;
}

bool EmpiezaSinCaso(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && IgualesSinCaso(s.substr(0, p.size()), p);
}

bool TerminaSinCaso(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && IgualesSinCaso(s.substr(s.size() - p.size()), p);
}

namespace {
// Searches buscarEn in plegado but copies from s, so it serves both the folded replace and the
// exact one; plegado must have the byte length of s, and buscarEn that of buscar.
std::string ReemplazarEn(std::string_view s, std::string_view buscarEn, std::string_view plegado,
                         std::string_view buscar, std::string_view poner) {
  // An empty pattern would match at every position without advancing, so the text is returned
  // unchanged.
  if (buscar.empty()) return std::string(s);
  std::string r;
  r.reserve(s.size());
  std::size_t i = 0;
  for (;;) {
    std::size_t p = plegado.find(buscarEn, i);
    if (p == std::string_view::npos) break;
    r.append(s.substr(i, p - i));
    r.append(poner);
    // Resumes after the matched text, so inserted text is never searched and matches never
    // overlap. For s "aXa", buscar "x", poner "yy": the match is at 1, r becomes "a" + "yy", i =
    // 2, result "ayya".
    i = p + buscar.size();
  }
  r.append(s.substr(i));
  return r;
}
}  // namespace

std::string ReemplazarSinCaso(std::string_view s, std::string_view buscar, std::string_view poner) {
  std::string ps = Mayusculas(s), pb = Mayusculas(buscar);
  return ReemplazarEn(s, pb, ps, buscar, poner);
}

std::size_t LargoTrasReemplazar(std::string_view s, std::string_view buscar, std::string_view poner, std::size_t tope) {
  std::size_t largo = s.size();
  if (!buscar.empty()) {
    const std::string plegado = Mayusculas(s), plegadoBuscar = Mayusculas(buscar);
    // Stops at the first match that takes largo past tope. For "abab", replacing "b" with "xyz"
    // under tope 6: 4 becomes 6, then 8, and 7 is returned.
    for (std::size_t p = plegado.find(plegadoBuscar); p != std::string::npos && largo <= tope;
         p = plegado.find(plegadoBuscar, p + buscar.size()))
      largo = largo - buscar.size() + poner.size();
  }
  return largo > tope ? tope + 1 : largo;
}

std::string Reemplazar(std::string_view s, std::string_view buscar, std::string_view poner) {
  // s serves as its own folded copy, which makes the search exact and case-sensitive.
  return ReemplazarEn(s, buscar, s, buscar, poner);
}

std::string ControlesVisibles(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Byte 0x09 becomes U+2409 and 0x7F becomes U+2421; bytes from 0x80 up pass through unchanged.
    if (u < 0x20 || u == 0x7F)
      AgregarCaracter(r, u == 0x7F ? char32_t{0x2421} : char32_t{0x2400} + u);
    else
      r.push_back(c);
  }
  return r;
}

std::string RecortarIzq(std::string_view s) {
  std::size_t i = s.find_first_not_of(' ');
  return i == std::string_view::npos ? std::string() : std::string(s.substr(i));
}

std::string RecortarDer(std::string_view s) {
  std::size_t i = s.find_last_not_of(' ');
  return i == std::string_view::npos ? std::string() : std::string(s.substr(0, i + 1));
}

std::string Recortar(std::string_view s) {
  const std::size_t i = s.find_first_not_of(' ');
  if (i == std::string_view::npos) return std::string();
  // Only ' ' is trimmed; tabs stay. For "  ab " the first non-space is at 2 and the last at 3,
  // giving "ab".
  return std::string(s.substr(i, s.find_last_not_of(' ') - i + 1));
}

// substr clamps to the size of s, so a prefix longer than s compares unequal.
bool EmpiezaCon(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool TerminaCon(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

bool MenorSinCaso::operator()(std::string_view a, std::string_view b) const { return Mayusculas(a) < Mayusculas(b); }

// Hashes the folded copy, so strings that IgualSinCaso calls equal hash alike, as unordered
// containers need.
std::size_t HashSinCaso::operator()(std::string_view s) const { return std::hash<std::string>{}(Mayusculas(s)); }

}  // namespace trelvo
