/*
 * Database values are turned into the text the program shows, chosen by the value's type with the
 * decimal separator, date order and date separator taken from Regional. Doubles and singles go
 * through EscribirNumero, and exact decimals through DecimalRegional, which keeps every digit.
 * Dates go through EscribirFecha; text passes through, and a null value throws.
 */
#include "base/basedatos.h"

#include <cstdio>
#include <cstdlib>

#include "base/conversiones.h"
#include "base/error.h"

namespace trelvo {

namespace {

// "-0012.3400" -> "-12,34": every digit kept (no exponent, no 15-digit cut),
// as an exact decimal is written.
std::string DecimalRegional(std::string_view t, const Regional& r) {
  std::string_view s = t;
  bool negativo = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negativo = s[0] == '-';
    s.remove_prefix(1);
  }
  // Either '.' or ',' counts as the driver's point; the digits before it are the integer part and
  // those after it the fraction.
  const std::size_t punto = s.find_first_of(".,");
  std::string_view digitos = s.substr(0, punto);
  std::string fraccion = punto == std::string_view::npos ? "" : std::string(s.substr(punto + 1));
  // Leading zeros go, one digit stays.
  const std::size_t primero = digitos.find_first_not_of('0');
  std::string enteros = primero == std::string_view::npos ? "0" : std::string(digitos.substr(primero));
  while (!fraccion.empty() && fraccion.back() == '0') fraccion.pop_back();
  std::string out = enteros;
  if (!fraccion.empty()) out += r.decimal + fraccion;
  // A value that reduces to "0" gets no sign: "-0.00" leaves enteros "0" and an empty fraction,
  // and is written "0".
  if (negativo && out != "0") out = "-" + out;
  return out;
}

}  // namespace

std::string TextoDeValor(const ValorBD& v, const Regional& r) {
  switch (v.tipo) {
    case ValorBD::Tipo::Nulo: throw Error(errores::kUsoNoValidoDeNull);
    case ValorBD::Tipo::Texto: return v.texto;
    case ValorBD::Tipo::Entero: return std::to_string(v.entero);
    case ValorBD::Tipo::Real: return EscribirNumero(v.real, r);
    case ValorBD::Tipo::Simple: {
      // A single keeps 7 significant digits: 0.1f is written 0,1.
      char buf[32];
      // The double holding a single carries binary noise beyond 7 digits; printing with %.7g and
      // reading back drops it before the 15-digit writer sees the value.
      std::snprintf(buf, sizeof buf, "%.7g", v.real);
      return EscribirNumero(std::strtod(buf, nullptr), r);
    }
    case ValorBD::Tipo::Decimal: return DecimalRegional(v.texto, r);
    case ValorBD::Tipo::Logico: return v.logico ? "Verdadero" : "Falso";
    case ValorBD::Tipo::Fecha: return EscribirFecha(v.fecha, r);
  }
  // Only reached for a tipo outside the listed enumerators.
  return v.texto;
}

}  // namespace trelvo
