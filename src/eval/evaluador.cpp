/*
 * Evaluates the text of a small formula language. Each level trims the text, evaluates bracket
 * groups innermost first and splices them back, and may replace parameter names from the host's
 * table with their values. What is left is read as a literal between "#" marks, a number, a date,
 * an arithmetic chain or a function call. Evaluar resets the work budget and depth only at the
 * outermost call; Pasos, CalcularOperacion, EvaluarFuncion and EvaluarCondicion recurse through
 * Anidada, which shares one flag and the host's state object. LimiteExcedido climbs through every
 * nested level to be shown once at the top, while an ordinary Error reaching Evaluar is shown
 * there and that level yields an empty text.
 */
#include "eval/evaluador.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include "base/error.h"
#include "base/texto.h"

namespace trelvo {

namespace {

// Title given to every message that Mostrar shows.
constexpr std::string_view kTitulo = "Mendral";
constexpr std::size_t npos = std::string::npos;

// No text of an evaluation grows past this many bytes.
constexpr std::size_t kLargoMaximo = std::size_t{64} << 20;
// Work allowed to one outside evaluation: bytes scanned or built, at least
// the minimum and otherwise in proportion to the text handed in and, once
// parameter values are drawn in, to those values.
constexpr std::uint64_t kTrabajoMinimo = 1'000'000;
// Example: a 100-byte text is allowed max(1,000,000, 200,000) = 1,000,000 units; a 2,000-byte text
// is allowed 4,000,000.
constexpr std::uint64_t kTrabajoPorByte = 2'000;
// What a call costs beyond the bytes it scans.
constexpr std::size_t kCostoLlamada = 32;

// A limit of the evaluator itself. It ends the whole evaluation, not only
// the innermost part, so a runaway expression shows one message.
class LimiteExcedido : public Error {
 public:
  using Error::Error;
};

// Detail text shared by every nesting error, naming the depth limit.
std::string DetalleProfundidad() { return "el máximo es " + std::to_string(kProfundidadMaxima); }

// A single "#" also counts as a literal, since its first and last characters are the same one.
bool EsLiteral(std::string_view t) { return !t.empty() && t.front() == '#' && t.back() == '#'; }

// Drops the first and last byte: "#abc#" gives "abc", and a text shorter than two bytes gives an
// empty one.
std::string Contenido(std::string_view t) {
  return t.size() >= 2 ? std::string(t.substr(1, t.size() - 2)) : std::string();
}

// Removes every "#", not only the outer pair, so "#1/2/2000#" gives "1/2/2000".
std::string SinAlmohadillas(std::string_view t) {
  std::string r;
  r.reserve(t.size());
  for (char c : t)
    if (c != '#') r.push_back(c);
  return r;
}

// Trims only spaces, not tabs. The tail is cut first so the leading offset is searched in the
// shorter text; an all-space text becomes empty.
void RecortarEnSitio(std::string& t) {
  const std::size_t fin = t.find_last_not_of(' ');
  if (fin == npos) {
    t.clear();
    return;
  }
  t.erase(fin + 1);
  const std::size_t inicio = t.find_first_not_of(' ');
  if (inicio > 0) t.erase(0, inicio);
}

// Matches "PAR(" in any ASCII letter case, only at the very start, so callers trim the text first.
bool EmpiezaPar(std::string_view t) {
  auto mayus = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return t.size() >= 4 && mayus(t[0]) == 'P' && mayus(t[1]) == 'A' && mayus(t[2]) == 'R' && t[3] == '(';
}

// Only ASCII capitals, which is enough because it is only asked of upper-cased texts.
bool EsLetra(unsigned char c) { return c >= 'A' && c <= 'Z'; }

// Same trimming as RecortarEnSitio, but it returns a view into t instead of changing a string; an
// all-space text gives an empty view.
std::string_view RecortarVista(std::string_view t) {
  const std::size_t inicio = t.find_first_not_of(' ');
  if (inicio == std::string_view::npos) return {};
  return t.substr(inicio, t.find_last_not_of(' ') - inicio + 1);
}

// Parentheses or brackets nested past the limit, wherever they stand (a
// closing mark in excess counts for nothing).
void ComprobarAnidamiento(std::string_view t) {
  // Each kind has its own counter, and neither goes below zero. The limit is checked only after a
  // bracket character, because every other character continues past the check.
  long parentesis = 0, corchetes = 0;
  for (const char c : t) {
    switch (c) {
      case '(': ++parentesis; break;
      case ')': parentesis -= parentesis > 0; break;
      case '[': ++corchetes; break;
      case ']': corchetes -= corchetes > 0; break;
      default: continue;
    }
    if (parentesis > kProfundidadMaxima || corchetes > kProfundidadMaxima)
      throw LimiteExcedido(errores::kExpresionMuyAnidada, DetalleProfundidad());
  }
}

// Held in single precision, as the platform's Single: overflow is an error.
double Simple(double v) {
  // Rejects NaN, infinity and anything beyond float's largest finite value before narrowing, so
  // the cast never yields infinity. A value in range only loses precision, e.g. 0.1 becomes
  // 0.100000001490116...
  if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) throw Error(errores::kDesbordamiento);
  return static_cast<double>(static_cast<float>(v));
}

// Guards each arithmetic result: infinity or NaN becomes an overflow error instead of a value.
double Finito(double v) {
  if (!std::isfinite(v)) throw Error(errores::kDesbordamiento);
  return v;
}

// A date of the platform's range moved by a number of units.
FechaHora AgregarAFecha(std::string_view unidad, double cantidad, const FechaHora& f) {
  // Units match in any letter case.
  const std::string u = Minusculas(unidad);
  // With |cantidad| at most 1e9, the largest product, a week count of n*7*86400 seconds (about
  // 6e14), stays well inside int64.
  if (!std::isfinite(cantidad) || std::fabs(cantidad) > 1e9) throw Error(errores::kLlamadaNoValida);
  // Truncates toward zero; AgregoFecha rounds the count before it gets here.
  const auto n = static_cast<std::int64_t>(cantidad);
  // Counts months from year 0. For 31/01/2000 plus 1 month, total = 2000*12 + 0 + 1 = 24001,
  // giving year 2000 and month 2, and day 31 is clipped to the last day of that month.
  auto meses = [&](std::int64_t m) {
    std::int64_t total = static_cast<std::int64_t>(f.anio) * 12 + (f.mes - 1) + m;
    FechaHora g = f;
    // Floor division, because C++ division truncates toward zero and a negative total must borrow
    // a whole year.
    g.anio = static_cast<int>(total >= 0 ? total / 12 : -((-total + 11) / 12));
    g.mes = static_cast<int>(total - static_cast<std::int64_t>(g.anio) * 12) + 1;
    // Range is checked before DiasDelMes sees the year.
    if (g.anio < 100 || g.anio > 9999) throw Error(errores::kLlamadaNoValida);
    g.dia = std::min(g.dia, DiasDelMes(g.anio, g.mes));
    return g;
  };
  // Turns the date into a day serial and adds the time of day and s in seconds. It then splits the
  // total back into a day and a second of the day by floor division, so a negative result borrows
  // a day.
  auto segundos = [&](std::int64_t s) {
    const FechaHora dia{f.anio, f.mes, f.dia, 0, 0, 0};
    const auto dias = static_cast<std::int64_t>(SerialDeFecha(dia));
    std::int64_t total = dias * 86400 + f.hora * 3600 + f.minuto * 60 + f.segundo + s;
    std::int64_t d = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
    // resto is always 0 to 86399, even for negative totals.
    std::int64_t resto = total - d * 86400;
    // 01/01/100 to 31/12/9999, as the platform's dates.
    if (d < -657434 || d > 2958465) throw Error(errores::kLlamadaNoValida);
    // Time fields come from resto, e.g. 3725 seconds gives 1 h, 2 min, 5 s.
    FechaHora g = FechaDeSerial(static_cast<double>(d));
    g.hora = static_cast<int>(resto / 3600);
    g.minuto = static_cast<int>(resto / 60 % 60);
    g.segundo = static_cast<int>(resto % 60);
    return g;
  };
  if (u == "yyyy") return meses(n * 12);
  if (u == "q") return meses(n * 3);
  if (u == "m") return meses(n);
  // "y", "d" and "w" all add whole days.
  if (u == "y" || u == "d" || u == "w") return segundos(n * 86400);
  if (u == "ww") return segundos(n * 7 * 86400);
  if (u == "h") return segundos(n * 3600);
  if (u == "n") return segundos(n * 60);
  if (u == "s") return segundos(n);
  // Any other unit is an invalid call.
  throw Error(errores::kLlamadaNoValida);
}

// ---------------------------------------------------------------------------
// The pattern test of parameter substitution: "?" one character, "*" any
// run, "#" one digit, "[list]" and "[!list]" one character of a set.

struct ElementoPatron {
  // One compiled pattern element. Estrella never accepts a character itself; CoincidePatron
  // handles it.
  enum Tipo { Caracter, Cualquiera, Digito, Clase, Estrella } tipo;
  explicit ElementoPatron(Tipo t) : tipo(t) {}
  char32_t c = 0;
  bool negada = false;
  // Inclusive ranges; a single character is stored as the pair (c, c).
  std::vector<std::pair<char32_t, char32_t>> rangos;

  // For a class, the result of the range scan is flipped by negada: "[!A-Z]" tested on 'a' finds
  // no range and so accepts it.
  bool Acepta(char32_t x) const {
    switch (tipo) {
      case Caracter: return x == c;
      case Cualquiera: return true;
      case Digito: return x >= U'0' && x <= U'9';
      case Clase: {
        bool dentro = false;
        for (const auto& [a, b] : rangos)
          if (x >= a && x <= b) dentro = true;
        return dentro != negada;
      }
      case Estrella: return false;
    }
    return false;
  }
};

// Throws when the pattern is malformed (a "[" without "]", a reversed range).
std::vector<ElementoPatron> CompilarPatron(std::u32string_view p) {
  // Elements come out in pattern order. The "]" closing a list is the first one after "[", so a
  // list cannot hold "]".
  std::vector<ElementoPatron> r;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char32_t c = p[i];
    if (c == U'*') {
      // Consecutive stars collapse into one, so "a**b" compiles as a, star, b.
      if (r.empty() || r.back().tipo != ElementoPatron::Estrella) r.emplace_back(ElementoPatron::Estrella);
    } else if (c == U'?') {
      r.emplace_back(ElementoPatron::Cualquiera);
    } else if (c == U'#') {
      r.emplace_back(ElementoPatron::Digito);
    } else if (c == U'[') {
      const std::size_t fin = p.find(U']', i + 1);
      if (fin == std::u32string_view::npos) throw Error(errores::kLlamadaNoValida);
      std::u32string_view lista = p.substr(i + 1, fin - i - 1);
      i = fin;
      if (lista.empty()) continue;  // "[]" stands for no character at all
      ElementoPatron e(ElementoPatron::Clase);
      if (lista.front() == U'!') {
        e.negada = true;
        lista.remove_prefix(1);
      }
      for (std::size_t k = 0; k < lista.size();) {
        // A range needs a character on both sides of "-": "[a-c]" is one range, while "[a-]" holds
        // 'a' and '-'. Only a leading "!" negates.
        if (k + 2 < lista.size() && lista[k + 1] == U'-') {
          if (lista[k] > lista[k + 2]) throw Error(errores::kLlamadaNoValida);
          e.rangos.emplace_back(lista[k], lista[k + 2]);
          k += 3;
        } else {
          e.rangos.emplace_back(lista[k], lista[k]);
          ++k;
        }
      }
      r.push_back(std::move(e));
    } else {
      ElementoPatron e(ElementoPatron::Caracter);
      e.c = c;
      r.push_back(std::move(e));
    }
  }
  return r;
}

// Every element but the star takes exactly one character, so the last star
// is the only point to go back to.
bool CoincidePatron(std::u32string_view t, const std::vector<ElementoPatron>& p) {
  // marca is the text position where the last star began. On a mismatch the star absorbs one more
  // character. For "xab" against "*ab", 'a' fails on 'x', then the retry from position 1 matches
  // "ab".
  std::size_t ti = 0, pi = 0, estrella = npos, marca = 0;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi].tipo == ElementoPatron::Estrella) {
      estrella = pi++;
      marca = ti;
    } else if (pi < p.size() && p[pi].Acepta(t[ti])) {
      ++ti;
      ++pi;
    } else if (estrella != npos) {
      pi = estrella + 1;
      ti = ++marca;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi].tipo == ElementoPatron::Estrella) ++pi;
  // Stars left over at the end match nothing, so "ab" matches "ab*".
  return pi == p.size();
}

// A key holding any of these characters is matched as a pattern rather than by the direct byte
// test.
bool TienePatron(std::string_view k) { return k.find_first_of("*?#[") != std::string_view::npos; }

// ---------------------------------------------------------------------------
// Comparison sides.

struct Lado {
  // Kind of a comparison side; valor holds the number, or the day serial of a date.
  enum Tipo { Numero, Fecha, Texto } tipo = Texto;
  double valor = 0;
  FechaHora fecha;
  std::string texto;
};

// The number reading is tried first, so a text that reads as both a number and a date is a number.
// The text is kept for every kind, for ENLIST and for text comparison.
Lado Clasificar(std::string s, const Regional& r) {
  Lado l;
  if (auto n = NumeroRapido(s, r)) {
    l.tipo = Lado::Numero;
    l.valor = *n;
  } else if (auto f = FechaRapida(s, r)) {
    l.tipo = Lado::Fecha;
    l.fecha = *f;
    // A date compares by its serial, so it can be compared with a number.
    l.valor = SerialDeFecha(*f);
  }
  l.texto = std::move(s);
  return l;
}

// Numbers and dates by value, texts by character codes, a number before a text.
int Comparar(const Lado& a, const Lado& b) {
  const bool ta = a.tipo == Lado::Texto, tb = b.tipo == Lado::Texto;
  // Neither side is a text, so a date and a number compare as plain values.
  if (!ta && !tb) return a.valor < b.valor ? -1 : a.valor > b.valor ? 1 : 0;
  if (!ta) return -1;
  if (!tb) return 1;
  // Byte comparison, so "B" comes before "a". Callers upper-case the texts first.
  const int c = a.texto.compare(b.texto);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

// The strict reading, asked only of texts that can be numbers: after blanks
// and a sign comes a digit or the start of a separator.
std::optional<double> NumeroRapido(std::string_view t, const Regional& r) {
  // Leading blanks are the space and the control characters tab to carriage return.
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || (t[i] >= '\t' && t[i] <= '\r'))) ++i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i >= t.size()) return std::nullopt;
  const char c = t[i];
  const std::string& g = r.grupo;
  // After the sign, the first byte must be a digit or the first byte of the decimal or group
  // separator. A space-kind lead byte also qualifies when the group separator is one of those
  // spaces.
  const bool puede = (c >= '0' && c <= '9') || (!r.decimal.empty() && r.decimal[0] == c) || (!g.empty() && g[0] == c) ||
                     // a grouping space takes the other kinds of space too
                     ((c == ' ' || c == '\xC2' || c == '\xE2') && (g == " " || g == "\xC2\xA0" || g == "\xE2\x80\xAF"));
  if (!puede) return std::nullopt;
  // Whole numbers of up to 15 digits, the most frequent kind, are exact
  // without the general reader.
  std::size_t j = i, fin = t.size();
  while (fin > j && (t[fin - 1] == ' ' || (t[fin - 1] >= '\t' && t[fin - 1] <= '\r'))) --fin;
  // Digits only, with trailing blanks cut. Fifteen digits keep the int64 value exact as a double:
  // " -42 " gives v = 42, and the byte before the digits is '-', so the result is -42.
  if (fin > j && fin - j <= 15) {
    std::int64_t v = 0;
    for (; j < fin && t[j] >= '0' && t[j] <= '9'; ++j) v = v * 10 + (t[j] - '0');
    if (j == fin) return static_cast<double>(i > 0 && t[i - 1] == '-' ? -v : v) + 0.0;
  }
  // Decimals, group marks, longer texts and failures are all decided by the general strict reader.
  return LeerNumeroEstricto(t, r);
}

// Number writing; whole numbers below 10^15 are their digits.
std::string EscribirRapido(double v, const Regional& r) {
  // Below 1e15 the int64 cast is exact: 3.0 gives "3", while 2.5 goes to EscribirNumero.
  if (std::fabs(v) < 1e15 && v == std::trunc(v)) return std::to_string(static_cast<std::int64_t>(v));
  return EscribirNumero(v, r);
}

// Date recognition, asked only of texts that can be dates: every date form
// has a digit, and is written with digits, letters, blanks and "/-.,:" only.
std::optional<FechaHora> FechaRapida(std::string_view t, const Regional& r) {
  if (t.size() > 200) return std::nullopt;  // as the general reader
  bool digito = false;
  for (const char c : t) {
    const auto u = static_cast<unsigned char>(c);
    // Any byte of 0x80 or above is allowed, so letters outside ASCII, as in month names, pass
    // through.
    if (u >= '0' && u <= '9')
      digito = true;
    else if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0x80 || u == ' ' || u == '\t' || u == '/' ||
               u == '-' || u == '.' || u == ',' || u == ':'))
      return std::nullopt;
  }
  if (!digito) return std::nullopt;
  // The final decision is left to LeerFecha.
  return LeerFecha(t, r);
}

// Splits at the separator only where the abre/cierra balance is not positive: "SI(a;b);c" at ";"
// gives "SI(a;b)" and "c". An empty text gives no elements, and an empty separator gives the whole
// text as one.
Lista PartirRespetando(std::string_view texto, std::string_view separador, char abre, char cierra) {
  Lista r;
  if (texto.empty()) return r;
  if (separador.empty()) return {std::string(texto)};
  // Folding only changes letters, and none of a separator made of ASCII
  // symbols can come from one.
  const bool plegar = std::any_of(separador.begin(), separador.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
  });
  std::string plegado, sepPlegado;
  std::string_view buscar = texto, sep = separador;
  // Positions found in the upper-cased copy are used to cut the original text, so the pieces keep
  // their original case.
  if (plegar) {
    plegado = Mayusculas(texto);
    sepPlegado = Mayusculas(separador);
    buscar = plegado;
    sep = sepPlegado;
  }
  r.reserve(4);
  // A joined element holds the separator as given, as the toolkit's does.
  long balance = 0;
  std::string actual;
  for (std::size_t i = 0;;) {
    const std::size_t p = buscar.find(sep, i);
    const std::size_t fin = p == npos ? texto.size() : p;
    for (std::size_t k = i; k < fin; ++k) {
      if (texto[k] == abre)
        ++balance;
      else if (texto[k] == cierra)
        --balance;
    }
    actual.append(texto.substr(i, fin - i));
    if (p == npos) break;
    // With a positive balance the separator lies inside a bracket pair, so it joins the two pieces
    // instead.
    if (balance <= 0) {
      r.push_back(std::move(actual));
      actual.clear();
    } else {
      actual.append(separador);
    }
    // Advances by the given separator's length.
    i = p + separador.size();
  }
  // The last piece is always added, so "a;" gives "a" and an empty element.
  r.push_back(std::move(actual));
  return r;
}

// ---------------------------------------------------------------------------

class Evaluador {
 public:
  // The state and the regional settings belong to the host, so every nested call on this object
  // shares the same counters and flag.
  explicit Evaluador(AnfitrionEvaluador& a) : anfitrion_(a), estado_(a.EstadoEval()), regional_(a.RegionalEval()) {}

  std::string Evaluar(std::string& texto, std::int16_t& bandera);

  // The functions of the language, one table (below the class).
  enum class Forma {
    Todo,        // the whole argument text is one value
    Lista,       // split at ";"
    ListaSiHay,  // split at ";" only when the text holds one
    ListaOComa,  // split at ";" when the text holds one, otherwise at ","
  };
  using Manejador = std::string (Evaluador::*)(std::string& texto, Lista& args);
  // One row of the function table: the name, how the argument text is split, and the count rules
  // ComprobarArgumentos applies.
  struct Funcion {
    std::string_view nombre;
    Forma forma;
    std::size_t minimo;  // fewer arguments: "Falta uno de los parametros"
    bool enPares;        // an odd count: "Falta un termino en la funcion Condicion"
    Manejador aplicar;
  };

  // The handlers are public so the table outside the class can take their addresses.
  std::string Entero(std::string& texto, Lista& args);
  std::string Redondeo(std::string& texto, Lista& args);
  std::string Hoy(std::string& texto, Lista& args);
  std::string AgregoFecha(std::string& texto, Lista& args);
  std::string CFecha(std::string& texto, Lista& args);
  std::string Anio(std::string& texto, Lista& args);
  std::string Mes(std::string& texto, Lista& args);
  std::string EnTexto(std::string& texto, Lista& args);
  std::string Par(std::string& texto, Lista& args);
  std::string Si(std::string& texto, Lista& args);
  std::string Cond(std::string& texto, Lista& args);
  std::string Prom(std::string& texto, Lista& args);
  std::string Entre(std::string& texto, Lista& args);
  std::string Eval(std::string& texto, Lista& args);
  std::string V(std::string& texto, Lista& args);

 private:
  // One level of evaluation; Evaluar wraps it with the depth count and error handling.
  std::string Pasos(std::string& texto, std::int16_t& bandera);
  bool Sustituir(std::string& texto);
  void ReemplazarGrupo(std::string& texto, std::size_t desde, std::string_view grupo, std::string_view valor);
  std::string CalcularOperacion(std::string& texto, std::string& operador);
  std::string EvaluarFuncion(std::string& texto, std::string& nombre);
  std::uint8_t EvaluarCondicion(std::string& texto, std::string& conectivo);
  std::uint8_t EvaluarComparacion(std::string& texto);

  // A nested evaluation with the shared flag, on a copy.
  std::string Anidada(std::string texto) { return Evaluar(texto, estado_.bandera_); }
  std::optional<FechaHora> FechaDeArgumento(std::string& texto);
  // Counts the failure, keeps its number and text in the state and shows it through the host. It
  // does not throw, so the caller goes on.
  void Mostrar(const std::string& descripcion, int numero) {
    ++estado_.fallos_;
    estado_.numeroUltimoFallo_ = numero;
    estado_.ultimoFallo_ = descripcion;
    anfitrion_.PersonaEval().Mensaje(descripcion, std::string(kTitulo), Icono::Ninguno, Botones::Aceptar);
  }
  // Each call costs at least one unit, even for zero. Going over the limit goes to Agotado, which
  // may widen the limit once.
  void Gastar(std::size_t unidades) {
    estado_.trabajo_ += unidades + 1;
    if (estado_.trabajo_ > estado_.limiteTrabajo_) Agotado();
  }
  // Parameter values that took part in the evaluation widen the work
  // allowed, in proportion to their size, once.
  void Agotado() {
    // Example: two entries whose values are 10 and 20 bytes add 2,000 * (11 + 21) = 64,000 units.
    if (estado_.usaParametros_ && !estado_.parametrosContados_) {
      estado_.parametrosContados_ = true;
      const ColParametros& tabla = anfitrion_.ParametrosEval();
      std::uint64_t bytes = 0;
      // The table is indexed from 1.
      for (std::size_t i = 1; i <= tabla.Cantidad(); ++i) bytes += tabla.Item(i).Dato.size() + 1;
      estado_.limiteTrabajo_ += kTrabajoPorByte * bytes;
      // The widened limit may already cover the work done; if not, the evaluation ends.
      if (estado_.trabajo_ <= estado_.limiteTrabajo_) return;
    }
    throw LimiteExcedido(errores::kExpresionMuyCompleja);
  }
  // Checked before a text is worked on, so no step starts from a text past the cap.
  static void ComprobarLargo(std::size_t largo) {
    if (largo > kLargoMaximo) throw LimiteExcedido(errores::kExpresionMuyCompleja);
  }
  // Uses the strict fast reading, so "number" means the same here as in Pasos.
  bool EsNum(std::string_view t) const { return NumeroRapido(t, regional_).has_value(); }

  // Source of the parameter table, clock, random numbers and message display.
  AnfitrionEvaluador& anfitrion_;
  // Depth, work, flag, failures and the key cache, shared by all levels.
  EstadoEvaluador& estado_;
  // Separators used by every number and date reading and writing.
  const Regional& regional_;
};

namespace {

using E = Evaluador;
constexpr E::Funcion kFunciones[] = {
    {"ENTERO", E::Forma::Todo, 0, false, &E::Entero},
    {"REDONDEO", E::Forma::ListaSiHay, 0, false, &E::Redondeo},
    {"HOY", E::Forma::Todo, 0, false, &E::Hoy},
    {"AGREGOFECHA", E::Forma::ListaOComa, 3, false, &E::AgregoFecha},
    {"CFECHA", E::Forma::Todo, 0, false, &E::CFecha},
    {"ANIO", E::Forma::Todo, 0, false, &E::Anio},
    {"MES", E::Forma::Todo, 0, false, &E::Mes},
    {"ENTEXTO", E::Forma::ListaSiHay, 0, false, &E::EnTexto},
    {"PAR", E::Forma::ListaSiHay, 0, false, &E::Par},
    {"PARNV", E::Forma::ListaSiHay, 0, false, &E::Par},
    {"SI", E::Forma::Lista, 3, false, &E::Si},
    {"COND", E::Forma::Lista, 0, true, &E::Cond},
    {"PROM", E::Forma::ListaSiHay, 0, false, &E::Prom},
    {"ENTRE", E::Forma::Lista, 3, false, &E::Entre},
    {"EVAL", E::Forma::Todo, 0, false, &E::Eval},
    {"V", E::Forma::Todo, 0, false, &E::V},
};

// Runs at compile time through the static_assert below.
constexpr bool NombresValidos() {
  for (std::size_t i = 0; i < std::size(kFunciones); ++i) {
    for (char c : kFunciones[i].nombre)
      if (c < 'A' || c > 'Z') return false;  // looked up upper-cased
    for (std::size_t j = i + 1; j < std::size(kFunciones); ++j)
      if (kFunciones[i].nombre == kFunciones[j].nombre) return false;
  }
  return true;
}
static_assert(NombresValidos(), "function names are upper case and unique");

// Linear search; the caller trims and upper-cases the name first.
const E::Funcion* BuscarFuncion(std::string_view nombre) {
  for (const E::Funcion& f : kFunciones)
    if (f.nombre == nombre) return &f;
  return nullptr;
}

// Ties the function's argument form to how its text is split; splitting never breaks inside
// parentheses.
Lista Argumentos(const E::Funcion& f, std::string_view texto) {
  switch (f.forma) {
    case E::Forma::Todo: return {};  // the handler takes the text itself
    case E::Forma::Lista: return PartirRespetando(texto, ";", '(', ')');
    case E::Forma::ListaSiHay:
      // Without ";" the whole text is one argument, even when empty.
      if (texto.find(';') == std::string_view::npos) return {std::string(texto)};
      return PartirRespetando(texto, ";", '(', ')');
    case E::Forma::ListaOComa:
      // "d;1;1/2/2000" and "d,1,1/2/2000" both give three arguments; commas split only when no ";"
      // appears anywhere.
      return PartirRespetando(texto, texto.find(';') != std::string_view::npos ? ";" : ",", '(', ')');
  }
  return {};
}

// The one check of argument counts, reported the same way for every function.
void ComprobarArgumentos(const E::Funcion& f, const Lista& args) {
  // COND needs condition and value pairs, so an odd count fails.
  if (args.size() < f.minimo) throw Error(errores::kFaltaUnParametro);
  if (f.enPares && args.size() % 2 != 0) throw Error(errores::kFaltaUnTermino);
}

}  // namespace

// ---------------------------------------------------------------------------
// Evaluar

std::string Evaluador::Evaluar(std::string& texto, std::int16_t& bandera) {
  // afuera marks the outermost call, the only one that resets the per-evaluation state and the one
  // that shows limit errors.
  const bool afuera = estado_.profundidad_ == 0;
  if (afuera) {
    // Nested levels do not reset anything, so work is counted across the whole evaluation.
    estado_.trabajo_ = 0;
    estado_.limiteTrabajo_ = std::max<std::uint64_t>(kTrabajoMinimo, kTrabajoPorByte * texto.size());
    estado_.profundidadCalculo_ = 0;
    estado_.parametrosContados_ = false;
    estado_.usaParametros_ = false;
  }
  ++estado_.profundidad_;
  // Undoes the increment on every way out, including exceptions.
  struct Salida {
    int& p;
    ~Salida() { --p; }
  } salida{estado_.profundidad_};
  try {
    // Checked after the increment, so Salida still undoes it.
    if (estado_.profundidad_ > kProfundidadMaxima)
      throw LimiteExcedido(errores::kExpresionMuyAnidada, DetalleProfundidad());
    return Pasos(texto, bandera);
  } catch (const LimiteExcedido& e) {
    // Inner levels pass limit errors up unchanged, so one message appears at the top.
    if (!afuera) throw;
    Mostrar(e.Descripcion(), e.Numero());
  } catch (const Error& e) {
    // An ordinary error is shown at this level, which then returns an empty text to its caller,
    // and the caller goes on.
    Mostrar(e.Descripcion(), e.Numero());
  } catch (const std::bad_alloc&) {
    // Memory errors also unwind to the outermost level before they are shown.
    if (!afuera) throw;
    Mostrar(std::string(TextoDeError(errores::kMemoriaInsuficiente)), errores::kMemoriaInsuficiente);
  } catch (const std::length_error&) {
    if (!afuera) throw;
    Mostrar(std::string(TextoDeError(errores::kMemoriaInsuficiente)), errores::kMemoriaInsuficiente);
  }
  // Every caught path ends here with an empty result.
  return "";
}

std::string Evaluador::Pasos(std::string& texto, std::int16_t& bandera) {
  // An empty text evaluates as "0".
  if (texto.empty()) texto = "0";
  // Nested levels pass estado_.bandera_ itself, so a change at any depth is seen by all.
  estado_.bandera_ = bandera;
  // Length is checked before the work is charged.
  ComprobarLargo(texto.size());
  Gastar(texto.size() + kCostoLlamada);
  // CR LF pairs are removed outright, so lines join without a blank.
  if (texto.find("\r\n") != npos) texto = Reemplazar(texto, "\r\n", "");
  // Nesting is checked once over the whole text, before any group is evaluated.
  ComprobarAnidamiento(texto);

  // The strict reading of the text, while the text stays as it was read.
  std::optional<double> numero;
  // leido says whether numero holds the reading of the current text; it is cleared whenever the
  // text changes.
  bool leido = false;
  // Each pass trims, tries a number reading, may substitute parameters, and then evaluates one
  // innermost bracket group.
  for (;;) {
    RecortarEnSitio(texto);
    if (!EsLiteral(texto)) {
      numero = NumeroRapido(texto, regional_);
      leido = true;
      if (!numero) {
        // A text starting with "PAR(" sets the flag to -1 for both the caller and the shared
        // state.
        if (EmpiezaPar(texto)) {
          estado_.bandera_ = -1;
          bandera = -1;
        } else if (estado_.bandera_ != 0 && Sustituir(texto)) {
          leido = false;
        }
      }
    }
    // Bracket groups, the first innermost one at a time.
    const std::size_t primero = texto.find('[');
    if (primero == npos) break;
    const std::size_t cierre = texto.find(']', primero);
    if (cierre == npos) throw Error(errores::kFaltaUnParentesis);
    const std::size_t apertura = texto.rfind('[', cierre);
    // Counts the "[" marks from the first one to the chosen one: 2 for "[a[b]c]".
    const auto niveles = std::count(texto.begin() + static_cast<std::ptrdiff_t>(primero),
                                    texto.begin() + static_cast<std::ptrdiff_t>(apertura) + 1, '[');
    if (niveles > kProfundidadMaxima) throw LimiteExcedido(errores::kExpresionMuyAnidada, DetalleProfundidad());
    const std::string grupo = texto.substr(apertura, cierre - apertura + 1);
    // The group's inside, without its brackets, is evaluated as its own level.
    const std::string valor = Anidada(grupo.substr(1, grupo.size() - 2));
    // Identical groups further on are replaced in the same step.
    ReemplazarGrupo(texto, apertura, grupo, valor);
    leido = false;
    // The loop ends once either bracket kind is gone, so a lone "[" left over is not an error.
    if (texto.find('[') == npos || texto.find(']') == npos) break;
  }

  // A literal yields its content without the "#" marks.
  if (EsLiteral(texto)) return Contenido(texto);
  // A date with a four-digit year passes through as written.
  const std::size_t barra = texto.rfind('/');
  // "1/2/2000" has four characters after its last "/" and eight in all. If it also reads as a
  // date, it is returned unchanged instead of being treated as a division.
  if (barra != npos && Longitud(std::string_view(texto).substr(barra + 1)) == 4 && Longitud(texto) >= 8 &&
      FechaRapida(texto, regional_))
    return texto;
  // The reading is redone only when the text changed after it was taken.
  if (!leido) numero = NumeroRapido(texto, regional_);
  if (numero) return EscribirRapido(*numero, regional_);
  // CalcularOperacion works on a copy, so its changes never reach the caller's text.
  std::string copia = texto, operador;
  return CalcularOperacion(copia, operador);
}

// Every occurrence of the group from its first one on (none comes earlier).
void Evaluador::ReemplazarGrupo(std::string& texto, std::size_t desde, std::string_view grupo, std::string_view valor) {
  // Counts the occurrences first, to size the result and check the length before building it.
  std::size_t cuantas = 0;
  // Counts non-overlapping occurrences.
  for (std::size_t p = texto.find(grupo, desde); p != npos; p = texto.find(grupo, p + grupo.size())) ++cuantas;
  const std::size_t largo = texto.size() - cuantas * grupo.size();
  // Equivalent to largo + cuantas * valor.size() > kLargoMaximo, written so the product cannot
  // overflow. With largo 10 and a 1,000-byte value, at most (kLargoMaximo - 10) / 1,000
  // occurrences are allowed.
  if (valor.size() > 0 && cuantas > (kLargoMaximo - std::min(largo, kLargoMaximo)) / valor.size())
    throw LimiteExcedido(errores::kExpresionMuyCompleja);
  Gastar(texto.size() + cuantas * valor.size());
  std::string r;
  r.reserve(largo + cuantas * valor.size());
  // Text before the first occurrence is copied unchanged.
  r.append(texto, 0, desde);
  std::size_t i = desde;
  for (std::size_t p = texto.find(grupo, desde); p != npos; p = texto.find(grupo, i)) {
    r.append(texto, i, p - i);
    r.append(valor);
    i = p + grupo.size();
  }
  r.append(texto, i, npos);
  texto = std::move(r);
}

// ---------------------------------------------------------------------------
// Parameter substitution: names written as whole words or in brackets take
// the entry's value, in table order. A step that fails is skipped.

namespace {

// Every occurrence of buscar (found in the upper-cased copy) replaced.
std::string ReemplazarPlegado(std::string_view texto, std::string_view mayus, std::string_view buscar,
                              std::string_view poner, std::size_t limite) {
  // Occurrences are found in mayus and cut from texto at the same positions, so the text outside
  // them keeps its case. The length check is the one used in ReemplazarGrupo.
  std::size_t cuantas = 0;
  for (std::size_t p = mayus.find(buscar); p != npos; p = mayus.find(buscar, p + buscar.size())) ++cuantas;
  const std::size_t largo = texto.size() - cuantas * buscar.size();
  if (poner.size() > 0 && cuantas > (limite - std::min(largo, limite)) / poner.size())
    throw LimiteExcedido(errores::kExpresionMuyCompleja);
  std::string r;
  r.reserve(largo + cuantas * poner.size());
  std::size_t i = 0;
  for (std::size_t p = mayus.find(buscar); p != npos; p = mayus.find(buscar, i)) {
    r.append(texto.substr(i, p - i));
    r.append(poner);
    i = p + buscar.size();
  }
  r.append(texto.substr(i));
  return r;
}

// The key between two characters that are not letters A-Z somewhere in the
// text. Bytes decide it: a key of valid UTF-8 starts and ends on character
// boundaries, and no byte of a longer character is a letter A-Z.
bool EntreNoLetras(std::string_view mayus, std::string_view clave) {
  // The search starts at 1, so there is always a byte before the key. The first occurrence that
  // reaches the end of the text stops the search, since no later one fits. Example: "A+X1+B" with
  // "X1" is true, "AX1+" is not.
  for (std::size_t p = mayus.find(clave, 1); p != npos; p = mayus.find(clave, p + 1)) {
    const std::size_t fin = p + clave.size();
    if (fin >= mayus.size()) return false;
    if (!EsLetra(static_cast<unsigned char>(mayus[p - 1])) && !EsLetra(static_cast<unsigned char>(mayus[fin])))
      return true;
  }
  return false;
}

// The bytes and the pairs of neighbouring bytes of the upper-cased text
// (pairs hashed into a small set): a key whose first two bytes are not
// among them does not occur.
class Vecinos {
 public:
  // Records every byte and every hashed pair of neighbouring bytes.
  void Indexar(std::string_view m) {
    bytes_.reset();
    pares_.reset();
    for (std::size_t i = 0; i < m.size(); ++i) {
      bytes_.set(static_cast<unsigned char>(m[i]));
      if (i + 1 < m.size()) pares_.set(Par(static_cast<unsigned char>(m[i]), static_cast<unsigned char>(m[i + 1])));
    }
  }
  // The test of an upper-cased key, from its first bytes; 0xFFFF for a key
  // that never occurs (the empty one).
  static std::uint16_t Filtro(std::string_view clave) {
    // No text holds an empty key, so 0xFFFF always fails PuedeEstar.
    if (clave.empty()) return 0xFFFF;
    const auto b0 = static_cast<unsigned char>(clave[0]);
    if (clave.size() == 1) return static_cast<std::uint16_t>(0x8000 | b0);
    return static_cast<std::uint16_t>(Par(b0, static_cast<unsigned char>(clave[1])));
  }
  bool PuedeEstar(std::uint16_t filtro) const {
    // A one-byte key is tested against the byte set; 0xFFFF never passes.
    if (filtro & 0x8000) return filtro != 0xFFFF && bytes_.test(filtro & 0xFF);
    // A key that occurs always passes, because its first two bytes are a neighbouring pair of the
    // text. A hash collision may let through a key that does not occur; later steps reject it.
    return pares_.test(filtro);
  }

 private:
  // Example: 'A' (65) and 'B' (66) give 65 * 131 + 66 = 8581, and 8581 & 1023 = 389.
  static std::size_t Par(unsigned char a, unsigned char b) { return (a * 131u + b) & 1023u; }
  std::bitset<256> bytes_;
  std::bitset<1024> pares_;
};

}  // namespace

// True when the text changed.
bool Evaluador::Sustituir(std::string& texto) {
  // Entries are tried in table order. A replaced value may hold later keys, which are then
  // replaced too, but earlier keys are not revisited.
  ColParametros& tabla = anfitrion_.ParametrosEval();
  const std::size_t cantidad = tabla.Cantidad();
  // With an empty table nothing is marked as using parameters.
  if (cantidad == 0) return false;
  // Lets Agotado widen the work limit by the size of the parameter values.
  estado_.usaParametros_ = true;
  bool cambio = false;
  auto& claves = estado_.claves_;
  // The upper-cased keys and filters are rebuilt only when the table object, its generation or its
  // size changes.
  if (estado_.tablaDeClaves_ != &tabla || estado_.generacionDeClaves_ != tabla.Generacion() ||
      claves.size() != cantidad) {
    claves.resize(cantidad);
    estado_.filtros_.resize(cantidad);
    for (std::size_t i = 0; i < cantidad; ++i) {
      claves[i].mayus = Mayusculas(tabla.Item(i + 1).Key);
      // Only a key without pattern characters and of valid UTF-8 takes the direct byte test.
      claves[i].directa = !TienePatron(claves[i].mayus) && EsUtf8Valido(claves[i].mayus);
      estado_.filtros_[i] = Vecinos::Filtro(claves[i].mayus);
    }
    estado_.tablaDeClaves_ = &tabla;
    estado_.generacionDeClaves_ = tabla.Generacion();
    Gastar(cantidad * kCostoLlamada);
  }
  // mayus and the index are rebuilt after each replacement, so later keys are tested on the
  // changed text.
  std::string mayus = Mayusculas(texto);
  Vecinos vecinos;
  vecinos.Indexar(mayus);
  Gastar(mayus.size() + cantidad);
  const std::uint16_t* filtros = estado_.filtros_.data();
  for (std::size_t i = 1; i <= cantidad; ++i) {
    // Skips keys whose first bytes cannot occur.
    if (!vecinos.PuedeEstar(filtros[i - 1])) continue;
    try {
      const EstadoEvaluador::Clave& c = claves[i - 1];
      const std::string& clave = c.mayus;
      Gastar(mayus.size() + clave.size() + kCostoLlamada);
      if (mayus.find(clave) == npos) continue;
      // A text that is exactly the key counts, with no neighbours needed.
      bool aplica = mayus == clave;
      if (!aplica) {
        if (c.directa) {
          aplica = EntreNoLetras(mayus, clave);
        } else {
          // The key's own wildcards act as a pattern, and it must have a non-letter on each side.
          const std::u32string patron = U"*[!A-Z]" + ACodigos(clave) + U"[!A-Z]*";
          const std::u32string t = ACodigos(mayus);
          // The matcher can take time in proportion to both lengths, so it is charged for their
          // product.
          Gastar(t.size() * patron.size());
          aplica = CoincidePatron(t, CompilarPatron(patron));
        }
      }
      if (!aplica) continue;
      const ClaDatSimple& entrada = tabla.Item(i);
      const std::string conCorchetes = "[" + clave + "]";
      // When the bracketed form occurs, only it is replaced; otherwise the bare key is replaced at
      // each of its places.
      const std::string_view buscar = mayus.find(conCorchetes) != npos ? conCorchetes : std::string_view(clave);
      // The value is inserted as stored, not upper-cased.
      texto = ReemplazarPlegado(texto, mayus, buscar, entrada.Dato, kLargoMaximo);
      cambio = true;
      // Upper-casing and re-indexing the new text are charged here.
      Gastar(3 * texto.size());
      mayus = Mayusculas(texto);
      vecinos.Indexar(mayus);
    } catch (const LimiteExcedido&) {
      throw;
    } catch (const Error&) {
    }
  }
  return cambio;
}

// ---------------------------------------------------------------------------
// Arithmetic

Lista DividirOperandos(std::string_view texto, std::string_view operador, bool& encontrado) {
  // Example with "-": "2*-3-1" splits into "2*", "3" and "1"; "2*" ends in '*', so the result is
  // "2*-3" and "1".
  Lista piezas = PartirRespetando(texto, operador, '(', ')');
  const bool menos = operador == "-";
  Lista salida;
  salida.reserve(piezas.size());
  std::size_t i = 0;
  std::optional<std::string> actual;
  for (;;) {
    if (!actual) {
      if (i >= piezas.size()) break;
      actual = std::move(piezas[i++]);
    }
    // A leading "-" gives an empty first piece: "-5-2" becomes "-5" and "2". With "+", "+5"
    // becomes just "5".
    if (actual->empty()) {
      // Removed; the piece that moves into its place takes the sign.
      actual.reset();
      if (i < piezas.size()) actual = menos ? "-" + piezas[i++] : std::move(piezas[i++]);
      continue;
    }
    const char ultimo = actual->back();
    if (menos && i < piezas.size() && (ultimo == '+' || ultimo == '*' || ultimo == '/')) {
      // 2*-3 stays one operand at this level.
      actual->push_back('-');
      actual->append(piezas[i++]);
      continue;
    }
    salida.push_back(std::move(*actual));
    actual.reset();
  }
  // A single operand means no split, so "-5" alone is not a subtraction.
  encontrado = salida.size() > 1;
  return salida;
}

std::string Evaluador::CalcularOperacion(std::string& texto, std::string& operador) {
  // Calculation depth is counted apart from evaluation depth; the constructor undoes its own
  // increment before throwing.
  struct Nivel {
    int& p;
    explicit Nivel(int& q) : p(q) {
      if (++p > kProfundidadMaxima) {
        --p;
        throw LimiteExcedido(errores::kExpresionMuyAnidada, DetalleProfundidad());
      }
    }
    ~Nivel() { --p; }
  } nivel(estado_.profundidadCalculo_);

  RecortarEnSitio(texto);
  Gastar(texto.size());
  // Which operators the text holds, in one pass.
  bool hay[4] = {false, false, false, false};
  for (const char c : texto) {
    if (c == '-')
      hay[0] = true;
    else if (c == '+')
      hay[1] = true;
    else if (c == '*')
      hay[2] = true;
    else if (c == '/')
      hay[3] = true;
  }
  if (hay[0] || hay[1] || hay[2] || hay[3]) {
    static constexpr std::string_view kOperadores[] = {"-", "+", "*", "/"};
    // Tried in the order "-", "+", "*", "/". Each operand is computed recursively, so "*" and "/"
    // bind tighter than "-" and "+". A chain runs left to right: "5-2-1" gives (5-2)-1 = 2.
    for (int k = 0; k < 4; ++k) {
      if (!hay[k]) continue;
      const std::string_view op = kOperadores[k];
      bool encontrado = false;
      Lista piezas = DividirOperandos(texto, op, encontrado);
      Gastar(texto.size());
      // The operator occurs only inside parentheses or as a sign, so the next kind is tried.
      if (!encontrado) continue;
      operador = std::string(op);

      // An operand that is a number stays a text until it is used; any
      // other is computed and held in single precision.
      struct Operando {
        bool esTexto;
        std::string texto;
        double numero;
      };
      auto leer = [&](std::string& pieza) -> Operando {
        // A number operand is kept as text and read only when used.
        if (EsNum(RecortarVista(pieza))) return {true, std::move(pieza), 0};
        std::string op2;
        const std::string r = CalcularOperacion(pieza, op2);
        // Any other operand is computed at the next level, read leniently and narrowed to single
        // precision.
        return {false, {}, Simple(LeerNumeroLeniente(r, regional_))};
      };
      auto valor = [&](const Operando& x) -> double {
        if (!x.esTexto) return x.numero;
        // "-", "+" and "*" read operands leniently; "/" needs a strict number, or the types do not
        // match.
        if (op[0] != '/') return LeerNumeroLeniente(x.texto, regional_);
        auto n = NumeroRapido(x.texto, regional_);
        if (!n) throw Error(errores::kTipoNoCoincide);
        return *n;
      };
      Operando corriente = leer(piezas[0]);
      for (std::size_t k = 1; k < piezas.size(); ++k) {
        const Operando siguiente = leer(piezas[k]);
        const double a = valor(corriente), b = valor(siguiente);
        double r = 0;
        switch (op[0]) {
          case '-': r = Finito(a - b); break;
          case '+': r = Finito(a + b); break;
          case '*': r = Finito(a * b); break;
          // Division by zero gives 0 rather than an error, and the quotient goes through
          // RedondearPar with 15.
          default: r = b == 0 ? 0.0 : RedondearPar(Finito(a / b), 15); break;
        }
        // Running results are not narrowed; only recursively computed operands are.
        corriente = {false, {}, r};
      }
      return EscribirRapido(valor(corriente), regional_);
    }
  }
  // With no operator to split at, a number is returned as it stands and anything else is tried as
  // a function.
  if (!EsNum(texto)) {
    std::string nombre;
    return EvaluarFuncion(texto, nombre);
  }
  return texto;
}

// ---------------------------------------------------------------------------
// Functions

std::string Evaluador::EvaluarFuncion(std::string& texto, std::string& nombre) {
  // niveles counts nameless parenthesis peels: "((5))" goes to "(5)", then to "5".
  int niveles = 0;
  for (;;) {
    RecortarEnSitio(texto);
    Gastar(texto.size());
    // Once a name is found, the loop stops after one trim.
    if (!nombre.empty()) break;
    const std::size_t p = texto.find('(');
    if (p == npos) break;
    // The arguments end at the first ")" when it comes before the next "(",
    // otherwise at the last ")".
    const std::size_t q = texto.find(')', p + 1);
    const std::size_t r = texto.find('(', p + 1);
    std::size_t fin = q;
    // For "F(G(1),2)", the first ")" at 5 comes after the next "(" at 3, so the last ")" is used:
    // the name is "F" and the arguments are "G(1),2".
    if (q == npos || (r != npos && r < q)) fin = texto.rfind(')');
    if (fin == npos || fin < p) throw Error(errores::kFaltaUnParentesis);
    nombre.assign(texto, 0, p);
    // The end is cut first, so the start offset stays valid.
    texto.erase(fin);
    texto.erase(0, p + 1);
    if (nombre.empty() && ++niveles > kProfundidadMaxima)
      throw LimiteExcedido(errores::kExpresionMuyAnidada, DetalleProfundidad());
  }
  // No name: the text itself, a number or not.
  if (nombre.empty()) return texto;

  // The name is trimmed and upper-cased to match the table.
  const E::Funcion* f = BuscarFuncion(Mayusculas(Recortar(nombre)));
  if (f == nullptr) {
    // An unknown name keeps a number as it is. Otherwise the text is wrapped in "#" and evaluated,
    // so "FOO(abc)" yields "abc" and the name is dropped.
    if (EsNum(texto)) return texto;
    texto.insert(texto.begin(), '#');
    texto.push_back('#');
    return Anidada(std::move(texto));
  }
  // The argument text is split by the row's form and checked before the handler runs.
  Lista args = Argumentos(*f, texto);
  Gastar(texto.size());
  ComprobarArgumentos(*f, args);
  return (this->*(f->aplicar))(texto, args);
}

// Rounds down, so -2.5 gives -3; a value that is not a number fails.
std::string Evaluador::Entero(std::string& texto, Lista&) {
  std::string v = EsNum(texto) ? std::move(texto) : Anidada(std::move(texto));
  auto n = NumeroRapido(v, regional_);
  if (!n) throw Error(errores::kTipoNoCoincide);
  return EscribirRapido(std::floor(*n), regional_);
}

// REDONDEO(3.14159;2): p = 100, 314.159 rounds to 314, and 314 / 100 gives 3.14. A value that is
// still not a number after evaluation gives "0".
std::string Evaluador::Redondeo(std::string&, Lista& args) {
  std::string valor = args[0];
  const std::string decimales = args.size() > 1 ? args[1] : "0";
  if (!EsNum(valor)) {
    valor = Anidada(std::move(valor));
    if (!EsNum(valor)) return "0";
  }
  const double d = LeerNumeroLeniente(decimales, regional_);
  // p is narrowed to single precision: a large decimal count overflows into an error, and a very
  // negative one makes p 0.
  const double p = Simple(Finito(std::pow(10.0, d)));
  if (p == 0) throw Error(errores::kDesbordamiento);
  const double r = RedondearPar(Finito(LeerNumeroLeniente(valor, regional_) * p), 0);
  // The place count of the final rounding is kept between 0 and 1000.
  const double lugares = std::clamp(RedondearPar(d, 0), 0.0, 1000.0);
  return EscribirRapido(RedondearPar(Finito(r / p), static_cast<int>(lugares)), regional_);
}

// Today's date at midnight, written in the regional form.
std::string Evaluador::Hoy(std::string&, Lista&) {
  const FechaHora ahora = anfitrion_.RelojEval().Ahora();
  return EscribirFecha(FechaHora{ahora.anio, ahora.mes, ahora.dia, 0, 0, 0}, regional_);
}

// args[0] is the unit, args[1] the count and args[2] the date. A date that is not one even after
// evaluation gives "0".
std::string Evaluador::AgregoFecha(std::string&, Lista& args) {
  std::string fecha = args[2];
  if (EsLiteral(fecha)) fecha = SinAlmohadillas(fecha);
  std::optional<FechaHora> f = FechaRapida(fecha, regional_);
  if (!f) {
    fecha = Anidada(std::move(fecha));
    if (EsLiteral(fecha)) fecha = SinAlmohadillas(fecha);
    f = FechaRapida(fecha, regional_);
    if (!f) return "0";
  }
  // The count must read strictly and is rounded before AgregarAFecha truncates it.
  auto n = NumeroRapido(args[1], regional_);
  if (!n) throw Error(errores::kTipoNoCoincide);
  return EscribirFecha(AgregarAFecha(args[0], RedondearPar(*n, 0), *f), regional_);
}

// A date argument: a literal loses its "#"; what is no date yet is
// evaluated (and loses its "#" again). texto keeps the last form.
std::optional<FechaHora> Evaluador::FechaDeArgumento(std::string& texto) {
  if (EsLiteral(texto)) texto = SinAlmohadillas(texto);
  if (auto f = FechaRapida(texto, regional_)) return f;
  texto = Anidada(std::move(texto));
  if (EsLiteral(texto)) texto = SinAlmohadillas(texto);
  return FechaRapida(texto, regional_);
}

// Not a date: returns the argument's last form. Otherwise the serial is rounded to a whole day.
std::string Evaluador::CFecha(std::string& texto, Lista&) {
  auto f = FechaDeArgumento(texto);
  if (!f) return texto;
  return EscribirRapido(RedondearPar(SerialDeFecha(*f), 0), regional_);
}

// The year as plain digits, or "0" when the argument is not a date.
std::string Evaluador::Anio(std::string& texto, Lista&) {
  auto f = FechaDeArgumento(texto);
  return f ? std::to_string(f->anio) : "0";
}

// Always two digits: March gives "03".
std::string Evaluador::Mes(std::string& texto, Lista&) {
  auto f = FechaDeArgumento(texto);
  if (!f) return "0";
  return (f->mes < 10 ? "0" : "") + std::to_string(f->mes);
}

// The 1-based character position of the first occurrence of args[1] in args[0], case-sensitive and
// without evaluating either: ENTEXTO(abc;c) gives 3, and an empty args[1] gives 1.
std::string Evaluador::EnTexto(std::string&, Lista& args) {
  if (args.size() < 2) return "0";
  const std::size_t p = args[0].find(args[1]);
  if (p == npos) return "0";
  return std::to_string(Longitud(std::string_view(args[0]).substr(0, p)) + 1);
}

// An argument that is a date, a number or an existing parameter name is skipped. "name=value" adds
// the evaluated value under the trimmed name; any other argument is evaluated and stored under
// itself. The result is always empty.
std::string Evaluador::Par(std::string&, Lista& args) {
  ColParametros& tabla = anfitrion_.ParametrosEval();
  for (std::string& arg : args) {
    if (FechaRapida(arg, regional_) || EsNum(arg) || tabla.Existe(arg)) continue;
    if (arg.find('=') != npos) {
      Lista partes = PartirRespetando(arg, "=", '(', ')');
      if (partes.size() >= 2) {
        const std::string nombre = Recortar(partes[0]);
        // Only the second piece is the value: "a=b=c" stores "b" under "a".
        const std::string valor = Anidada(std::move(partes[1]));
        tabla.Agregar(valor, nombre);
        continue;
      }
    }
    // Without "=": the name is the text as the evaluation left it.
    const std::string valor = Evaluar(arg, estado_.bandera_);
    tabla.Agregar(valor, Recortar(arg));
  }
  return "";
}

// Only a condition giving exactly 1 picks args[1]; any other value picks args[2]. Only the chosen
// branch is evaluated.
std::string Evaluador::Si(std::string&, Lista& args) {
  std::string condicion = std::move(args[0]), conectivo;
  return Anidada(std::move(EvaluarCondicion(condicion, conectivo) == 1 ? args[1] : args[2]));
}

// The first condition giving 1 has its value evaluated and returned; none gives "0". Each
// condition is copied, since EvaluarCondicion upper-cases its text.
std::string Evaluador::Cond(std::string&, Lista& args) {
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    std::string condicion = args[i], conectivo;
    if (EvaluarCondicion(condicion, conectivo) == 1) return Anidada(std::move(args[i + 1]));
  }
  return "0";
}

// args has at least one element here, since ListaSiHay always yields one, so the division never
// divides by zero.
std::string Evaluador::Prom(std::string&, Lista& args) {
  double suma = 0;  // held in single precision
  for (std::string& arg : args) suma = Simple(suma + LeerNumeroLeniente(Anidada(std::move(arg)), regional_));
  return EscribirRapido(suma / static_cast<double>(args.size()), regional_);
}

// Arguments beyond the third are ignored. Non-numbers are evaluated and upper-cased before the
// kind is chosen.
std::string Evaluador::Entre(std::string&, Lista& args) {
  std::array<std::string, 3> v{std::move(args[0]), std::move(args[1]), std::move(args[2])};
  for (std::string& x : v)
    if (!EsNum(x)) x = Mayusculas(Anidada(std::move(x)));
  auto comoFecha = [&](const std::string& x) {
    auto f = FechaRapida(x, regional_);
    if (!f) throw Error(errores::kTipoNoCoincide);
    return SerialDeFecha(*f);
  };
  auto comoNumero = [&](const std::string& x) {
    auto n = NumeroRapido(x, regional_);
    if (!n) throw Error(errores::kTipoNoCoincide);
    return *n;
  };
  // The first value decides the kind (date, number or text), and the bounds must be of the same
  // kind or the types do not match.
  bool dentro;
  if (FechaRapida(v[0], regional_)) {
    const double x = comoFecha(v[0]), bajo = comoFecha(v[1]), alto = comoFecha(v[2]);
    dentro = bajo <= x && alto >= x;
  } else if (EsNum(v[0])) {
    const double x = comoNumero(v[0]), bajo = comoNumero(v[1]), alto = comoNumero(v[2]);
    dentro = bajo <= x && alto >= x;
  } else {
    // Texts compare byte by byte, both bounds inclusive.
    dentro = v[1] <= v[0] && v[2] >= v[0];
  }
  return dentro ? "1" : "0";
}

// The condition's value written as a decimal, 0 to 255.
std::string Evaluador::Eval(std::string& texto, Lista&) {
  std::string conectivo;
  return std::to_string(EvaluarCondicion(texto, conectivo));
}

// A missing name gives "0". The stored value is trimmed and returned if it is a number, otherwise
// evaluated.
std::string Evaluador::V(std::string& texto, Lista&) {
  ColParametros& tabla = anfitrion_.ParametrosEval();
  if (!tabla.Existe(texto)) return "0";
  estado_.usaParametros_ = true;
  const std::string valor = Recortar(tabla.Valor(texto));
  if (EsNum(valor)) return valor;
  return Anidada(valor);
}

// ---------------------------------------------------------------------------
// Conditions

std::uint8_t Evaluador::EvaluarCondicion(std::string& texto, std::string& conectivo) {
  // Upper-cases the caller's text in place.
  texto = Mayusculas(texto);
  Gastar(texto.size() * 3);
  // OR and AND are found anywhere, inside words and values too.
  const bool hayO = texto.find("OR") != npos, hayY = texto.find("AND") != npos;
  Lista partes{texto};
  // A recursive call for AND arrives with its connective set and splits only on it.
  if (!conectivo.empty()) {
    if (hayO || hayY) partes = PartirRespetando(texto, conectivo, '(', ')');
  } else if (hayO) {
    conectivo = "OR";
    partes = PartirRespetando(texto, "OR", '(', ')');
    for (std::string& parte : partes) {
      if (parte.find("AND") == npos) continue;
      std::string y = "AND";
      parte = std::to_string(EvaluarCondicion(parte, y));
    }
  } else if (hayY) {
    conectivo = "AND";
    partes = PartirRespetando(texto, "AND", '(', ')');
  }
  // Splitting yields nothing only for an empty text, which then counts as one empty part.
  if (partes.empty()) partes.emplace_back();
  // Only the first part is trimmed here; comparisons trim their own sides.
  partes[0] = Recortar(partes[0]);
  std::uint8_t valor = EvaluarComparacion(partes[0]);
  // OR stops at the first part giving 1, and otherwise returns the last value. AND stops at the
  // first part not giving 1 and returns that value.
  for (std::size_t i = 1; i < partes.size(); ++i) {
    if (conectivo == "OR") {
      if (valor == 1) break;
      valor = EvaluarComparacion(partes[i]);
      if (valor == 1) break;
    } else {
      if (valor != 1) break;
      valor = EvaluarComparacion(partes[i]);
      if (valor == 0) break;
    }
  }
  return valor;
}

// Gives 1 or 0 for a comparison; a plain value gives its own number.
std::uint8_t Evaluador::EvaluarComparacion(std::string& texto) {
  // The result when a step fails: 1 when the text reads as 1.
  auto reserva = [&]() -> std::uint8_t {
    try {
      return LeerNumeroLeniente(texto, regional_) == 1 ? 1 : 0;
    } catch (const Error&) {
      return 0;
    }
  };
  try {
    // The first operator present wins. The two-character ones come first, so "<=" is not read as
    // "<". " ENLIST " needs its surrounding blanks.
    static constexpr std::string_view kOperadores[] = {"<=", "<>", ">=", "=", "<", ">", " ENLIST "};
    std::string_view op;
    for (std::string_view o : kOperadores)
      if (texto.find(o) != npos) {
        op = o;
        break;
      }
    Gastar(texto.size() * 4);
    if (op.empty()) {
      // A plain value: its number, 0 to 255.
      const std::string v = Anidada(texto);
      auto n = NumeroRapido(v, regional_);
      if (!n) throw Error(errores::kTipoNoCoincide);
      const double b = RedondearPar(*n, 0);
      if (b < 0 || b > 255) throw Error(errores::kDesbordamiento);
      return static_cast<std::uint8_t>(b);
    }
    // Splits at every occurrence outside parentheses, but only the first two pieces are used.
    const Lista piezas = PartirRespetando(texto, op, '(', ')');
    // A number side stays as it is. Any other side is evaluated with a local flag of -1 and
    // upper-cased.
    auto lado = [&](const std::string& pieza) {
      std::string t = Recortar(pieza);
      if (EsNum(t)) return t;
      std::int16_t encendida = -1;  // names are replaced on both sides
      return Mayusculas(Evaluar(t, encendida));
    };
    const Lado izq = Clasificar(lado(piezas.empty() ? std::string() : piezas[0]), regional_);
    // With no second piece, e.g. "(A=B)", the left side is compared with "1".
    const Lado der = Clasificar(piezas.size() < 2 ? std::string("1") : lado(piezas[1]), regional_);
    bool cierto = false;
    if (op == " ENLIST ") {
      auto comoTexto = [&](const Lado& l) {
        if (l.tipo == Lado::Numero) return EscribirRapido(l.valor, regional_);
        if (l.tipo == Lado::Fecha) return EscribirFecha(l.fecha, regional_);
        return l.texto;
      };
      // The left side must be a whole item of the ";" list on the right, in any letter case: "B"
      // against "A;B;C" is found, because ";A;B;C;" holds ";B;".
      cierto = ContieneSinCaso(";" + comoTexto(der) + ";", ";" + comoTexto(izq) + ";");
    } else {
      // Number, date and text ordering all come from Comparar.
      const int c = Comparar(izq, der);
      if (op == "<=")
        cierto = c <= 0;
      else if (op == "<>")
        cierto = c != 0;
      else if (op == ">=")
        cierto = c >= 0;
      else if (op == "=")
        cierto = c == 0;
      else if (op == "<")
        cierto = c < 0;
      else
        cierto = c > 0;
    }
    return cierto ? 1 : 0;
  } catch (const LimiteExcedido&) {
    throw;
  } catch (const Error&) {
    // A failed step falls back to reading the text itself as 1 or not.
    return reserva();
  }
}

// ---------------------------------------------------------------------------
// Entry points

std::string Evaluar(AnfitrionEvaluador& anfitrion, std::string& texto, std::int16_t& bandera) {
  // Each call builds a new Evaluador; the counters live in the host's state.
  Evaluador e(anfitrion);
  return e.Evaluar(texto, bandera);
}

// Works on copies, so the caller's text and flag are never changed.
std::string EvaluarTexto(AnfitrionEvaluador& anfitrion, std::string_view texto, std::int16_t bandera) {
  std::string t(texto);
  return Evaluar(anfitrion, t, bandera);
}

std::string TextoAleatorio(AnfitrionEvaluador& anfitrion, int cantidad) {
  return TextoAleatorio(anfitrion.AzarEval(), cantidad);
}

// Sembrar runs before the count check, so it runs even for zero. A count of zero or less gives an
// empty text.
std::string TextoAleatorio(Azar& azar, int cantidad) {
  static constexpr std::string_view kSimbolos = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYabcdefghijklmnopqrstuvwxyz";
  static_assert(kSimbolos.size() == 61);
  azar.Sembrar();
  std::string r;
  if (cantidad <= 0) return r;
  r.reserve(static_cast<std::size_t>(cantidad));
  for (int i = 0; i < cantidad; ++i) {
    const double x = azar.Siguiente() * static_cast<double>(kSimbolos.size());
    // Siguiente() scaled by 61 and clamped to 0..60, so no value can index past the end: 0.5 gives
    // 30.5, which becomes index 30.
    const auto k = static_cast<std::size_t>(std::clamp(x, 0.0, static_cast<double>(kSimbolos.size() - 1)));
    r.push_back(kSimbolos[k]);
  }
  return r;
}

}  // namespace trelvo
