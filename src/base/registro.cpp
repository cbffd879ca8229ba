/*
 * Parses the root words and number literals that registry calls accept, and gives the base
 * LeerClave, which refuses to read a key for the journal. ResolverRaiz tries a root name, then an
 * "&h"/"&o" literal, then a signed decimal, with Error 13 for malformed text and Error 6 beyond
 * the range.
 */
#include "base/registro.h"

#include <limits>

#include "base/error.h"
#include "base/texto.h"

namespace trelvo {

namespace {

int ValorHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<int32_t> Registro::LeerLiteralBase(std::string_view t) {
  if (t.size() < 2 || t[0] != '&') return std::nullopt;
  // OR with 0x20 makes an ASCII capital lowercase, so "&H" and "&h" both match.
  char b = static_cast<char>(t[1] | 0x20);
  if (b != 'h' && b != 'o') return std::nullopt;
  const int base = b == 'h' ? 16 : 8;
  std::string_view d = t.substr(2);
  // "&h" alone is a malformed literal, not a text that gives nothing.
  if (d.empty()) throw Error(errores::kTipoNoCoincide);
  uint64_t v = 0;
  for (char c : d) {
    int x = ValorHex(c);
    // ValorHex knows hex digits, so for octal the base check rejects 8, 9 and letters.
    if (x < 0 || x >= base) throw Error(errores::kTipoNoCoincide);
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(x);
    // The check after each digit keeps v far from wrapping: 0xFFFFFFFF * 16 + 15 still fits in 64
    // bits.
    if (v > 0xFFFFFFFFull) throw Error(errores::kDesbordamiento);
  }
  // &hFFFFFFFF is 4294967295, which becomes -1 as a signed 32-bit value.
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

std::optional<int32_t> Registro::HandleDeRaiz(std::string_view nombre) {
  const std::string m = Mayusculas(nombre);
  if (m == "HKCR") return raices::HKCR;
  if (m == "HKCU") return raices::HKCU;
  if (m == "HKLM") return raices::HKLM;
  if (m == "HKPD") return raices::HKPD;
  if (m == "HKU") return raices::HKU;
  return std::nullopt;
}

int32_t Registro::ResolverRaiz(std::string_view palabra) {
  if (auto h = HandleDeRaiz(palabra)) return *h;
  // Only the number forms see the trimmed text; HandleDeRaiz got the word as given.
  std::string t = Recortar(palabra);
  if (auto n = LeerLiteralBase(t)) return *n;
  std::size_t i = 0;
  bool negativo = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negativo = t[i++] == '-';
  if (i >= t.size()) throw Error(errores::kTipoNoCoincide);
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') throw Error(errores::kTipoNoCoincide);
    v = v * 10 + (t[i] - '0');
    // The bound stops runaway digits but keeps room for the sign: "-2147483648" gathers
    // 2147483648, which is negated to INT32_MIN.
    if (v > (int64_t{1} << 32)) throw Error(errores::kDesbordamiento);
  }
  if (negativo) v = -v;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw Error(errores::kDesbordamiento);
  return static_cast<int32_t>(v);
}

std::optional<Registro::ClaveGuardada> Registro::LeerClave(int32_t, std::string_view ruta) {
  // A store that cannot give its keys as stored cannot be journaled.
  throw Error(errores::kDiarioNoEscrito, ruta);
}

}  // namespace trelvo
