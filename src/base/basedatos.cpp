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
  std::string s(t);
  bool negativo = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negativo = s[0] == '-';
    s.erase(0, 1);
  }
  std::size_t punto = s.find_first_of(".,");
  std::string enteros = s.substr(0, punto);
  std::string fraccion = punto == std::string::npos ? "" : s.substr(punto + 1);
  while (enteros.size() > 1 && enteros[0] == '0') enteros.erase(0, 1);
  if (enteros.empty()) enteros = "0";
  while (!fraccion.empty() && fraccion.back() == '0') fraccion.pop_back();
  std::string out = enteros;
  if (!fraccion.empty()) out += r.decimal + fraccion;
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
      std::snprintf(buf, sizeof buf, "%.7g", v.real);
      return EscribirNumero(std::strtod(buf, nullptr), r);
    }
    case ValorBD::Tipo::Decimal: return DecimalRegional(v.texto, r);
    case ValorBD::Tipo::Logico: return v.logico ? "Verdadero" : "Falso";
    case ValorBD::Tipo::Fecha: return EscribirFecha(v.fecha, r);
  }
  return v.texto;
}

}  // namespace trelvo
