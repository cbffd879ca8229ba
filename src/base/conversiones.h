// The conversions the whole program leans on: strict and lenient number
// reading, number writing, date recognition and writing, date serials,
// rounding half to even. Written once, used everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/fecha.h"

namespace trelvo {

// Regional settings. The C/POSIX locale gives the Spanish settings the tool
// is made for.
struct Regional {
  enum class Orden { DiaMesAnio, MesDiaAnio, AnioMesDia };
  std::string decimal = ",";
  std::string grupo = ".";
  Orden orden = Orden::DiaMesAnio;
  std::string separadorFecha = "/";

  static Regional Espanol();
  // From LC_ALL, then LC_NUMERIC / LC_TIME, then LANG.
  static Regional DelEntorno();
  // From a locale name such as "es_ES.UTF-8", "en_US.UTF-8", "C".
  static Regional DeLocale(const std::string& nombre);
};

// Strict, locale-aware: blanks around, a leading sign, the grouping
// character skipped wherever it stands, the regional decimal separator.
std::optional<double> LeerNumeroEstricto(std::string_view texto, const Regional& r);
inline bool EsNumero(std::string_view texto, const Regional& r) { return LeerNumeroEstricto(texto, r).has_value(); }

// Lenient prefix reader: blanks skipped, sign, digits with "." as the only
// decimal point, optional exponent, "&H"/"&O" prefixes; 0 without a number.
// Like the runtime's Val, blanks inside the number are skipped too ("1 2"
// reads 12), and "&HFFFF" is the 16-bit -1 ("&HFFFF&" is 65535).
// Throws Error 6 "Desbordamiento" when the number does not fit a double.
double LeerNumeroLeniente(std::string_view texto);
// The same, taking the regional decimal separator as well as "." for the
// decimal point: numbers the program wrote itself ("0,5") keep their fraction.
double LeerNumeroLeniente(std::string_view texto, const Regional& r);

// Regional decimal separator, no grouping, at most 15 significant digits,
// no trailing zeros, exponent form for very large and very small values.
std::string EscribirNumero(double valor, const Regional& r);

// Rounding half to even, to a number of decimals (negative: tens,
// hundreds...). Decides on the value's shortest decimal text, so 33.335
// rounds to 33.34 as its text says, not as its binary neighbour would.
double RedondearPar(double valor, int decimales = 0);

// Date recognition: regional order with "/", "-" or "."; ISO year-month-day;
// month names; an optional time of day.
std::optional<FechaHora> LeerFecha(std::string_view texto, const Regional& r);
inline bool EsFecha(std::string_view texto, const Regional& r) { return LeerFecha(texto, r).has_value(); }
// A date that a time alone gives is 30/12/1899 (day 0). Two-digit years:
// 00-29 are 20xx, 30-99 are 19xx. A date impossible in the regional order is
// tried in the other orders, as the platform does.

// Short date dd/MM/yyyy in the regional order and separator, and " HH:mm:ss"
// only when it is not midnight (day 0 too: "30/12/1899").
std::string EscribirFecha(const FechaHora& f, const Regional& r);

// Days since 30 December 1899, time of day as the fraction. Before day 0
// the fraction still means the time: -1.25 is 29/12/1899 06:00.
double SerialDeFecha(const FechaHora& f);
// Throws Error 6 "Desbordamiento" outside 01/01/100 to 31/12/9999.
FechaHora FechaDeSerial(double serial);

// Calendar checks: years 100 to 9999, as the platform's dates.
int DiasDelMes(int anio, int mes);
bool FechaValida(const FechaHora& f);

// Pattern formatting: d dd M MM yyyy yy h hh H HH n nn s ss, with "mm"
// meaning minutes only right after an hour field, months otherwise.
// Letters ignore case; hours are 24-hour. Also ddd/dddd and MMM/MMMM
// (Spanish names), y (day of the year), \x and "text" as literals.
std::string FormatearFecha(const FechaHora& f, std::string_view patron);

}  // namespace trelvo
