/*
 * Numbers and dates are read from text and written back in regional formats. Regional settings
 * come from the POSIX locale that LC_ALL, LC_NUMERIC or LC_TIME, or LANG names: newlocale and
 * nl_langinfo_l supply them, a small table stands in when the locale is not installed, and results
 * are cached per name. Numbers are read strictly (whole text, regional decimal and grouping) or
 * leniently (longest prefix, blanks skipped, &H and &O); either way they become a plain C-locale
 * text converted by strtod_l, so the process locale never changes a result. Numbers are written
 * with 15 significant digits and rounded half to even. Dates are tokenised, parsed, validated,
 * formatted and converted to and from serial day numbers.
 */
#include "base/conversiones.h"

#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "base/error.h"
#include "base/texto.h"

namespace trelvo {

namespace {

bool EsDigito(char c) { return c >= '0' && c <= '9'; }

// ---------------------------------------------------------------------------
// Regional settings

// Language and territory of a locale name: "es_ES.UTF-8@euro" -> es, ES.
void PartirNombre(std::string_view nombre, std::string& idioma, std::string& territorio) {
  // Everything after the first '.' or '@' (codeset, modifier) is ignored; a name without '_' gives
  // an empty territory.
  std::size_t fin = nombre.find_first_of(".@");
  std::string_view base = nombre.substr(0, fin);
  std::size_t g = base.find('_');
  idioma = Minusculas(base.substr(0, g));
  territorio = g == std::string_view::npos ? "" : Mayusculas(base.substr(g + 1));
}

// Used when the locale is not installed, so behaviour does not depend on
// what the machine happens to have.
Regional DeTabla(std::string_view nombre) {
  std::string idioma, territorio;
  PartirNombre(nombre, idioma, territorio);
  // Languages other than en, de and fr keep the Spanish defaults; among English names only
  // territory US gets month/day/year.
  Regional r = Regional::Espanol();
  if (idioma == "en") {
    r.decimal = ".";
    r.grupo = ",";
    r.orden = territorio == "US" ? Regional::Orden::MesDiaAnio : Regional::Orden::DiaMesAnio;
    r.separadorFecha = "/";
  } else if (idioma == "de") {
    r.decimal = ",";
    r.grupo = ".";
    r.orden = Regional::Orden::DiaMesAnio;
    r.separadorFecha = ".";
  } else if (idioma == "fr") {
    r.decimal = ",";
    r.grupo = " ";
    r.orden = Regional::Orden::DiaMesAnio;
    r.separadorFecha = "/";
  }
  return r;
}

// Order and separator from a strftime date format such as "%d/%m/%y".
bool OrdenDeFormato(std::string fmt, Regional& r) {
  // Expand the shorthand conversions first.
  for (std::size_t p; (p = fmt.find("%D")) != std::string::npos;) fmt.replace(p, 2, "%m/%d/%y");
  // The shorthand conversions are expanded so their fields count toward the order: "%D" gives MDY
  // with "/", "%F" gives YMD with "-".
  for (std::size_t p; (p = fmt.find("%F")) != std::string::npos;) fmt.replace(p, 2, "%Y-%m-%d");
  std::string orden;
  std::string separador;
  // Each conversion, after its E/O modifiers and flag characters, maps to D, M or Y; only the
  // first occurrence of a field counts, so "%d/%m/%Y %d" still gives DMY.
  for (std::size_t i = 0; i + 1 < fmt.size(); ++i) {
    if (fmt[i] != '%') continue;
    std::size_t j = i + 1;
    while (j < fmt.size() && (fmt[j] == 'E' || fmt[j] == 'O' || fmt[j] == '-' || fmt[j] == '_' || fmt[j] == '0' ||
                              fmt[j] == '^' || fmt[j] == '#'))
      ++j;
    if (j >= fmt.size()) break;
    char c = fmt[j];
    char campo = 0;
    if (c == 'd' || c == 'e')
      campo = 'D';
    else if (c == 'm' || c == 'b' || c == 'B' || c == 'h')
      campo = 'M';
    else if (c == 'y' || c == 'Y' || c == 'C' || c == 'G' || c == 'g')
      campo = 'Y';
    if (campo && orden.find(campo) == std::string::npos) {
      orden.push_back(campo);
      // The separator is read only after the first field found, up to the next '%': "%d.%m.%Y"
      // gives ".".
      if (orden.size() == 1) {
        // The separator is whatever stands between the first two fields.
        std::size_t k = j + 1;
        while (k < fmt.size() && fmt[k] != '%') separador.push_back(fmt[k++]);
      }
    }
    i = j;
  }
  // Any other order (a format lacking one of the three fields) returns before the separator is
  // touched, leaving r's order and separator as they were.
  if (orden == "DMY")
    r.orden = Regional::Orden::DiaMesAnio;
  else if (orden == "MDY")
    r.orden = Regional::Orden::MesDiaAnio;
  else if (orden == "YMD")
    r.orden = Regional::Orden::AnioMesDia;
  else
    return false;
  // A separator containing '/', '-' or '.' is reduced to that one character ("%d. %m. %Y" gives
  // "."); any other non-empty run is kept whole; an empty one leaves the previous separator.
  if (!separador.empty() && separador.find_first_of("/-.") != std::string::npos)
    r.separadorFecha = std::string(1, separador[separador.find_first_of("/-.")]);
  else if (!separador.empty())
    r.separadorFecha = separador;
  return true;
}

bool EsLocaleC(std::string_view nombre) {
  // An empty name, such as an unset variable, counts as the C locale, so an unset environment
  // yields the Spanish defaults.
  return nombre.empty() || nombre == "C" || nombre == "POSIX" || nombre.substr(0, 2) == "C.";
}

Regional CalcularDeLocale(const std::string& nombre) {
  if (EsLocaleC(nombre)) return Regional::Espanol();
  Regional r = DeTabla(nombre);
  // Only the numeric and time categories are loaded; when the locale cannot be loaded, the table
  // values stand.
  locale_t loc = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, nombre.c_str(), static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return r;
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  const char* miles = nl_langinfo_l(THOUSEP, loc);
  const char* dfmt = nl_langinfo_l(D_FMT, loc);
  if (radix && *radix) r.decimal = radix;
  if (miles) r.grupo = miles;
  // A group equal to the decimal would make every decimal point read as grouping, so grouping is
  // dropped then.
  if (r.grupo == r.decimal) r.grupo.clear();
  if (dfmt) OrdenDeFormato(dfmt, r);
  // The three strings were already copied into r or into OrdenDeFormato's own string, because
  // nl_langinfo_l's results belong to the locale being freed.
  freelocale(loc);
  return r;
}

std::string Variable(const char* nombre) {
  const char* v = std::getenv(nombre);
  return v ? std::string(v) : std::string();
}

// ---------------------------------------------------------------------------
// Number reading

// A C locale for strtod, whatever the program's own locale is.
locale_t LocaleC() {
  // Created once, on the first call, and kept for the rest of the process.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

// Reads a plain decimal text built by the readers ("-123.45e6"). Empty on
// overflow; underflow gives the tiny value or 0, as the platform does.
std::optional<double> ConvertirDecimal(const std::string& s) {
  // errno is cleared first because strtod_l only sets it on a range error.
  errno = 0;
  char* fin = nullptr;
  double v = strtod_l(s.c_str(), &fin, LocaleC());
  // Only an infinite ERANGE result is overflow; a finite one (underflow) is returned as strtod_l
  // gave it.
  if (errno == ERANGE && std::isinf(v)) return std::nullopt;
  return v;
}

// Blanks around a strict number.
bool EsBlanco(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool CoincideEn(std::string_view t, std::size_t i, std::string_view s) {
  // An empty s never matches, so an empty decimal or group setting is simply never recognised.
  return !s.empty() && t.substr(i, s.size()) == s;
}

// A grouping character that is a kind of space also accepts the other kinds,
// since users type a plain space where the settings hold a no-break one.
std::size_t LargoGrupo(std::string_view t, std::size_t i, std::string_view grupo) {
  // Returns the number of bytes to skip, 0 when no grouping character stands at i; a space-like
  // group setting also accepts the other two entries of kEspacios.
  if (CoincideEn(t, i, grupo)) return grupo.size();
  static constexpr std::string_view kEspacios[] = {" ", "\xC2\xA0", "\xE2\x80\xAF"};
  bool grupoEsEspacio = false;
  for (auto e : kEspacios)
    if (grupo == e) grupoEsEspacio = true;
  if (!grupoEsEspacio) return 0;
  for (auto e : kEspacios)
    if (CoincideEn(t, i, e)) return e.size();
  return 0;
}

// Val strips these wherever they stand.
bool EsBlancoVal(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// "&H" / "&O" numbers of the lenient reader: up to 16 bits they are an
// Integer (so &HFFFF is -1), up to 32 bits a Long; a trailing "&" forces Long.
double LeerBaseLeniente(std::string_view t, std::size_t i, int base) {
  std::uint64_t v = 0;
  bool alguno = false;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (EsBlancoVal(c)) continue;
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      break;
    // The digits 8 and 9 end an octal number, as any other non-digit does.
    if (d >= base) break;
    v = v * base + d;
    alguno = true;
    // Checked after each digit, so a number beyond 32 bits such as "&H100000000" throws at once.
    if (v > 0xFFFFFFFFull) throw Error(errores::kDesbordamiento);
  }
  // "&H" with no digits reads as 0.
  if (!alguno) return 0;
  while (i < t.size() && EsBlancoVal(t[i])) ++i;
  bool largo = i < t.size() && t[i] == '&';
  // "&HFFFF" is 65535 without '&', so it becomes int16 -1; "&HFFFF&" stays 65535 as a 32-bit
  // value; "&H10000" is over 16 bits and reads 65536.
  if (v <= 0xFFFF && !largo) return static_cast<double>(static_cast<std::int16_t>(v));
  return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
}

// ---------------------------------------------------------------------------
// Dates

std::int64_t DiasDesdeCivil(std::int64_t y, unsigned m, unsigned d) {
  // Shifts the year to start in March so the leap day falls last; the result counts days from the
  // Unix epoch, which gives 0.
  y -= m <= 2;
  // Floor division, so years before 0 still fall into the right 400-year era of 146097 days.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of DiasDesdeCivil: days become era, year of era and March-based day of year, then a
// January-based month; January and February belong to the next civil year.
void CivilDesdeDias(std::int64_t z, int& anio, int& mes, int& dia) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  dia = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  mes = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  anio = static_cast<int>(y + (mes <= 2));
}

// The day of serial 0; every serial is a DiasDesdeCivil count minus this.
const std::int64_t kDiaCero = DiasDesdeCivil(1899, 12, 30);

// Used only by FormatearFecha for the mmm/mmmm and ddd/dddd fields.
constexpr const char* kMesesLargos[] = {"enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
                                        "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
constexpr const char* kMesesCortos[] = {"ene", "feb", "mar", "abr", "may", "jun",
                                        "jul", "ago", "sep", "oct", "nov", "dic"};
constexpr const char* kDiasLargos[] = {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"};
constexpr const char* kDiasCortos[] = {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"};

// Month number of a month name, Spanish or English, full or short; 0 if none.
int MesDeNombre(const std::string& w) {
  // Keys are lower case and Lexico lower-cases words before they get here; "mar" and "may" are
  // shared by both languages.
  static const std::map<std::string, int> kNombres = {
      {"enero", 1},    {"ene", 1},       {"january", 1},    {"jan", 1},       {"febrero", 2},   {"feb", 2},
      {"february", 2}, {"marzo", 3},     {"mar", 3},        {"march", 3},     {"abril", 4},     {"abr", 4},
      {"april", 4},    {"apr", 4},       {"mayo", 5},       {"may", 5},       {"junio", 6},     {"jun", 6},
      {"june", 6},     {"julio", 7},     {"jul", 7},        {"july", 7},      {"agosto", 8},    {"ago", 8},
      {"august", 8},   {"aug", 8},       {"septiembre", 9}, {"setiembre", 9}, {"sep", 9},       {"sept", 9},
      {"set", 9},      {"september", 9}, {"octubre", 10},   {"oct", 10},      {"october", 10},  {"noviembre", 11},
      {"nov", 11},     {"november", 11}, {"diciembre", 12}, {"dic", 12},      {"december", 12}, {"dec", 12}};
  auto it = kNombres.find(w);
  return it == kNombres.end() ? 0 : it->second;
}

bool EsNombreDeDia(const std::string& w) {
  static constexpr const char* kNombres[] = {"lunes",    "martes", "miércoles", "miercoles", "jueves",  "viernes",
                                             "sábado",   "sabado", "domingo",   "monday",    "tuesday", "wednesday",
                                             "thursday", "friday", "saturday",  "sunday"};
  for (const char* n : kNombres)
    if (w == n) return true;
  return false;
}

// Words that only join the parts of a written date: "29 de marzo de 2016".
bool EsPalabraDeEnlace(const std::string& w) { return w == "de" || w == "del" || w == "of"; }

// valor is set only for Numero tokens.
struct Token {
  enum Tipo { Numero, Palabra, Separador, DosPuntos, Espacio } tipo;
  std::string texto;  // digits, lower-cased word or the separator
  long valor = 0;
};

// Splits into runs: digits, letters (any byte from 0x80 counts as a letter, so multi-byte accented
// words stay whole), blanks collapsed to one Espacio, and one token per separator or colon; any
// other character rejects the whole text.
bool Lexico(std::string_view t, std::vector<Token>& out) {
  for (std::size_t i = 0; i < t.size();) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (EsDigito(t[i])) {
      std::size_t j = i;
      while (j < t.size() && EsDigito(t[j])) ++j;
      // More than 9 digits are refused, so every valor fits in an int when it is cast later.
      if (j - i > 9) return false;
      Token k{Token::Numero, std::string(t.substr(i, j - i))};
      k.valor = std::strtol(k.texto.c_str(), nullptr, 10);
      out.push_back(k);
      i = j;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80) {
      std::size_t j = i;
      while (j < t.size()) {
        unsigned char d = static_cast<unsigned char>(t[j]);
        if (!((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z') || d >= 0x80)) break;
        ++j;
      }
      out.push_back({Token::Palabra, Minusculas(t.substr(i, j - i))});
      i = j;
    } else if (c == ' ' || c == '\t') {
      while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
      out.push_back({Token::Espacio, " "});
    } else if (c == '/' || c == '-' || c == '.' || c == ',') {
      out.push_back({Token::Separador, std::string(1, t[i])});
      ++i;
    } else if (c == ':') {
      out.push_back({Token::DosPuntos, ":"});
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

// One optional space may precede the suffix; "a.m" and "a.m." both count. On true, fin is the
// index just after the suffix.
bool EsSufijoHorario(const std::vector<Token>& tk, std::size_t i, std::size_t& fin, bool& pm) {
  // "am", "pm", "a.m.", "p.m." after the time.
  if (i < tk.size() && tk[i].tipo == Token::Espacio) ++i;
  if (i >= tk.size() || tk[i].tipo != Token::Palabra) return false;
  const std::string& w = tk[i].texto;
  if (w == "am" || w == "pm") {
    pm = w == "pm";
    fin = i + 1;
    return true;
  }
  if ((w == "a" || w == "p") && i + 2 < tk.size() && tk[i + 1].texto == "." && tk[i + 2].texto == "m") {
    pm = w == "p";
    fin = i + 3;
    if (fin < tk.size() && tk[fin].texto == ".") ++fin;
    return true;
  }
  return false;
}

// Takes the time of day out of the tokens. False when a time is malformed.
bool ExtraerHora(std::vector<Token>& tk, FechaHora& f, bool& hayHora) {
  hayHora = false;
  for (std::size_t i = 0; i < tk.size(); ++i) {
    if (tk[i].tipo != Token::DosPuntos) continue;
    // Only one time per text: a second colon group after one was taken fails.
    if (hayHora) return false;
    if (i == 0 || tk[i - 1].tipo != Token::Numero) return false;
    std::size_t ini = i - 1;
    // The hour must start the text or follow a space, so "5/3/21:10" is rejected.
    if (ini > 0 && tk[ini - 1].tipo != Token::Espacio) return false;
    std::vector<long> partes{tk[ini].valor};
    std::size_t j = i;
    // Collects at most hour, minute and second; minutes and seconds of more than two digits fail.
    while (j + 1 < tk.size() && tk[j].tipo == Token::DosPuntos && tk[j + 1].tipo == Token::Numero &&
           partes.size() < 3) {
      if (tk[j + 1].texto.size() > 2) return false;
      partes.push_back(tk[j + 1].valor);
      j += 2;
    }
    // "10:" alone has one part and fails; an hour of more than two digits fails too.
    if (partes.size() < 2 || tk[ini].texto.size() > 2) return false;
    bool pm = false;
    std::size_t fin = j;
    bool sufijo = EsSufijoHorario(tk, j, fin, pm);
    if (!sufijo) fin = j;
    // Anything but a space right after the time, such as "10:30x", rejects the text.
    if (fin < tk.size() && tk[fin].tipo != Token::Espacio) return false;
    long h = partes[0], m = partes[1], s = partes.size() > 2 ? partes[2] : 0;
    if (sufijo) {
      if (h < 1 || h > 12) return false;
      // With a suffix the hour must be 1 to 12: "12 am" gives 0, "12 pm" gives 12, "1 pm" gives
      // 13.
      h = (h % 12) + (pm ? 12 : 0);
    }
    if (h > 23 || m > 59 || s > 59) return false;
    f.hora = static_cast<int>(h);
    f.minuto = static_cast<int>(m);
    f.segundo = static_cast<int>(s);
    hayHora = true;
    // The time's tokens are removed so the date parsers see only the date; the scan continues past
    // the removed range.
    tk.erase(tk.begin() + static_cast<std::ptrdiff_t>(ini), tk.begin() + static_cast<std::ptrdiff_t>(fin));
    i = ini;
  }
  return true;
}

int AnioCompleto(const Token& t) {
  // Two-digit years: 00-29 are 20xx, 30-99 are 19xx.
  if (t.texto.size() <= 2) return static_cast<int>(t.valor < 30 ? 2000 + t.valor : 1900 + t.valor);
  return static_cast<int>(t.valor);
}

// Works on a copy so f keeps its time and earlier fields when the day does not exist in that
// month, such as 31 in a 30-day month.
bool AsignarFecha(const Token& d, int mes, const Token& a, FechaHora& f) {
  int anio = AnioCompleto(a);
  if (d.valor < 1 || d.valor > 31) return false;
  FechaHora g = f;
  g.anio = anio;
  g.mes = mes;
  g.dia = static_cast<int>(d.valor);
  if (!FechaValida(g)) return false;
  f = g;
  return true;
}

bool FechaNumerica(const std::vector<Token>& p, const Regional& r, FechaHora& f) {
  // Three numbers joined by one kind of separator.
  if (p.size() != 5 || p[0].tipo != Token::Numero || p[2].tipo != Token::Numero || p[4].tipo != Token::Numero)
    return false;
  // Both separators must be the same and not a comma: "1/2-2021" and "1,2,2021" fail.
  if (p[1].tipo != Token::Separador || p[3].tipo != Token::Separador || p[1].texto != p[3].texto || p[1].texto == ",")
    return false;
  using O = Regional::Orden;
  std::vector<O> ordenes;
  // A first number of three or more digits can only be a year, so only year/month/day is tried.
  if (p[0].texto.size() >= 3) {
    ordenes = {O::AnioMesDia};
  } else {
    // The regional order first; a date that is impossible in it is tried
    // in the other orders, as the platform does (12/31/2016 under day/month).
    ordenes = {r.orden, O::DiaMesAnio, O::MesDiaAnio, O::AnioMesDia};
  }
  for (O o : ordenes) {
    const Token *d, *m, *a;
    if (o == O::DiaMesAnio)
      d = &p[0], m = &p[2], a = &p[4];
    else if (o == O::MesDiaAnio)
      m = &p[0], d = &p[2], a = &p[4];
    else
      a = &p[0], m = &p[2], d = &p[4];
    // A day or month of more than two digits is rejected in every order.
    if (d->texto.size() > 2 || m->texto.size() > 2) continue;
    if (m->valor < 1 || m->valor > 12) continue;
    if (AsignarFecha(*d, static_cast<int>(m->valor), *a, f)) return true;
  }
  return false;
}

// Accepts exactly one month name and two numbers, each after a space or separator; any other word
// fails, as weekdays and joining words were already removed.
bool FechaConNombre(const std::vector<Token>& p, const Regional& r, FechaHora& f) {
  std::vector<const Token*> numeros;
  int mes = 0;
  std::size_t posNombre = 0;
  bool previoSeparador = true;
  for (const Token& t : p) {
    if (t.tipo == Token::Espacio || t.tipo == Token::Separador) {
      previoSeparador = true;
      continue;
    }
    if (!previoSeparador) return false;
    previoSeparador = false;
    if (t.tipo == Token::Numero) {
      numeros.push_back(&t);
    } else if (t.tipo == Token::Palabra) {
      int m = MesDeNombre(t.texto);
      if (m == 0 || mes != 0) return false;
      mes = m;
      posNombre = numeros.size();
    } else {
      return false;
    }
  }
  if (mes == 0 || numeros.size() != 2) return false;
  const Token* dia = numeros[0];
  const Token* anio = numeros[1];
  // A number of three or more digits, or above 31, can only be a year.
  auto pareceAnio = [](const Token* t) { return t->texto.size() >= 3 || t->valor > 31; };
  // When the first number looks like a year and the second does not, they swap ("2016 marzo 29");
  // in a year/month/day region a name after both numbers also makes the first one the year.
  if (pareceAnio(numeros[0]) && !pareceAnio(numeros[1]))
    std::swap(dia, anio);
  else if (!pareceAnio(numeros[1]) && posNombre == 2 && r.orden == Regional::Orden::AnioMesDia)
    std::swap(dia, anio);
  // Two year-like numbers leave a long day here and fail.
  if (dia->texto.size() > 2) return false;
  return AsignarFecha(*dia, mes, *anio, f);
}

std::string DosCifras(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

std::string CuatroCifras(int v) {
  std::string s = std::to_string(v);
  while (s.size() < 4) s = "0" + s;
  return s;
}

int DiaDeSemana(const FechaHora& f) {
  // 0 = Sunday; 30/12/1899 was a Saturday.
  std::int64_t d = DiasDesdeCivil(f.anio, static_cast<unsigned>(f.mes), static_cast<unsigned>(f.dia)) - kDiaCero;
  // Adding 6 makes serial 0 give 6, a Saturday when 0 is Sunday; the double modulo keeps negative
  // serials in 0 to 6.
  return static_cast<int>(((d + 6) % 7 + 7) % 7);
}

}  // namespace

// ---------------------------------------------------------------------------

Regional Regional::Espanol() { return Regional{}; }

Regional Regional::DeLocale(const std::string& nombre) {
  // newlocale is not free; the evaluator asks often.
  static std::mutex mutex;
  static std::map<std::string, Regional> cache;
  // The lock is held through CalcularDeLocale, so concurrent first lookups of different names run
  // one after another.
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(nombre);
  if (it != cache.end()) return it->second;
  Regional r = CalcularDeLocale(nombre);
  // At most 64 names are kept; past that a new name is computed on each call and never stored.
  if (cache.size() < 64) cache.emplace(nombre, r);
  return r;
}

Regional Regional::DelEntorno() {
  std::string todo = Variable("LC_ALL");
  std::string lang = Variable("LANG");
  // The POSIX precedence: LC_ALL, then the category's own variable, then LANG.
  std::string numerico = !todo.empty() ? todo : !Variable("LC_NUMERIC").empty() ? Variable("LC_NUMERIC") : lang;
  std::string tiempo = !todo.empty() ? todo : !Variable("LC_TIME").empty() ? Variable("LC_TIME") : lang;
  Regional n = DeLocale(numerico);
  Regional t = DeLocale(tiempo);
  // Numbers and dates may follow different locales: decimal and group come from the numeric one,
  // order and separator from the time one.
  Regional r;
  r.decimal = n.decimal;
  r.grupo = n.grupo;
  r.orden = t.orden;
  r.separadorFecha = t.separadorFecha;
  return r;
}

// The whole text must be one number, blanks allowed around it; grouping characters are dropped
// wherever they fall among the digits. With decimal "," and group ".", "1.234,5" reads 1234.5,
// while "1,2,3" fails on its second decimal.
std::optional<double> LeerNumeroEstricto(std::string_view t, const Regional& r) {
  std::size_t i = 0;
  const std::size_t n = t.size();
  while (i < n && EsBlanco(t[i])) ++i;
  std::string s;
  s.reserve(n < 64 ? n + 4 : 64);
  if (i < n && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-') s.push_back('-');
    ++i;
  }
  bool decimal = false;
  bool digitos = false;
  while (i < n) {
    if (EsDigito(t[i])) {
      s.push_back(t[i++]);
      digitos = true;
    } else if (CoincideEn(t, i, r.decimal)) {
      if (decimal) return std::nullopt;
      decimal = true;
      s.push_back('.');
      i += r.decimal.size();
    } else if (std::size_t g = LargoGrupo(t, i, r.grupo)) {
      i += g;
    } else {
      break;
    }
  }
  if (!digitos) return std::nullopt;
  // D works as an exponent letter like E; an exponent letter without digits rejects the text.
  if (i < n && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    s.push_back('e');
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) s.push_back(t[i++]);
    bool exp = false;
    while (i < n && EsDigito(t[i])) {
      s.push_back(t[i++]);
      exp = true;
    }
    if (!exp) return std::nullopt;
  }
  while (i < n && EsBlanco(t[i])) ++i;
  // Anything left after the trailing blanks rejects the text: "12abc" gives no value.
  if (i != n) return std::nullopt;
  auto v = ConvertirDecimal(s);
  if (v && *v == 0) return 0.0;  // no negative zero
  return v;
}

// decimal: a second decimal point besides "." ("" for none).
static double Leniente(std::string_view t, std::string_view decimal) {
  std::size_t i = 0;
  const std::size_t n = t.size();
  auto saltar = [&] {
    while (i < n && EsBlancoVal(t[i])) ++i;
  };
  saltar();
  if (i < n && t[i] == '&') {
    ++i;
    saltar();
    if (i < n && (t[i] == 'H' || t[i] == 'h')) return LeerBaseLeniente(t, i + 1, 16);
    if (i < n && (t[i] == 'O' || t[i] == 'o')) return LeerBaseLeniente(t, i + 1, 8);
    // '&' followed by anything but H or O reads as 0.
    return 0;
  }
  std::string s;
  if (i < n && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-') s.push_back('-');
    ++i;
  }
  bool punto = false;
  bool digitos = false;
  for (; i < n; ++i) {
    char c = t[i];
    if (EsBlancoVal(c)) continue;
    if (EsDigito(c)) {
      s.push_back(c);
      digitos = true;
    } else if (!punto && (c == '.' || (!decimal.empty() && t.substr(i, decimal.size()) == decimal))) {
      s.push_back('.');
      punto = true;
      // For a multi-byte decimal, i moves to its last byte, and the loop's ++i steps past it.
      if (c != '.') i += decimal.size() - 1;
    } else {
      break;
    }
  }
  if (!digitos) return 0;
  if (i < n && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    std::size_t j = i + 1;
    while (j < n && EsBlancoVal(t[j])) ++j;
    std::string exp;
    if (j < n && (t[j] == '+' || t[j] == '-')) exp.push_back(t[j++]);
    bool alguno = false;
    for (; j < n; ++j) {
      if (EsBlancoVal(t[j])) continue;
      if (!EsDigito(t[j])) break;
      exp.push_back(t[j]);
      alguno = true;
    }
    // An exponent letter without digits is ignored, so "12e" reads 12, where the strict reader
    // gives no value.
    if (alguno) s += "e" + exp;
  }
  auto v = ConvertirDecimal(s);
  // Overflow throws here, where the strict reader returns an empty value.
  if (!v) throw Error(errores::kDesbordamiento);
  return *v == 0 ? 0.0 : *v;
}

double LeerNumeroLeniente(std::string_view t) { return Leniente(t, ""); }

double LeerNumeroLeniente(std::string_view t, const Regional& r) { return Leniente(t, r.decimal); }

// A value's decimal digits and exponent, from its scientific text with the
// given precision (-1: the shortest text that reads back as the value).
struct Cifras {
  bool negativo;
  std::string digitos;
  int exponente;
};
// to_chars writes "d.ddde±x"; the digits before the 'e' lose their point, so 1234.5 at precision
// -1 gives digits "12345" and exponent 3.
static Cifras Descomponer(double valor, int precision) {
  char buf[64];
  auto res = precision < 0 ? std::to_chars(buf, buf + sizeof buf, valor, std::chars_format::scientific)
                           : std::to_chars(buf, buf + sizeof buf, valor, std::chars_format::scientific, precision);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  Cifras c{sci.front() == '-', {}, 0};
  if (c.negativo) sci.remove_prefix(1);
  const std::size_t e = sci.find('e');
  for (char ch : sci.substr(0, e))
    if (EsDigito(ch)) c.digitos.push_back(ch);
  c.exponente = std::atoi(std::string(sci.substr(e + 1)).c_str());
  return c;
}

std::string EscribirNumero(double valor, const Regional& r) {
  // NaN and the infinities get fixed texts built around the regional decimal: with decimal ",",
  // infinity is "1,#INF".
  if (std::isnan(valor)) return "-1" + r.decimal + "#IND";
  if (std::isinf(valor)) return (valor < 0 ? "-1" : "1") + r.decimal + "#INF";
  // Zero of either sign is written "0", so "-0" never appears.
  if (valor == 0) return "0";
  // 15 significant digits, rounded the way the runtime rounds them.
  auto [negativo, digitos, exponente] = Descomponer(valor, 14);
  while (digitos.size() > 1 && digitos.back() == '0') digitos.pop_back();

  std::string out = negativo ? "-" : "";
  // Exponents of -5 and below or 15 and above use E notation with at least two exponent digits:
  // 1e20 gives "1E+20" and 0.00001 gives "1E-05", while 0.0001 stays "0,0001" with decimal ",".
  if (exponente >= 15 || exponente < -4) {
    out += digitos[0];
    if (digitos.size() > 1) out += r.decimal + digitos.substr(1);
    std::string ex = std::to_string(exponente < 0 ? -exponente : exponente);
    if (ex.size() < 2) ex = "0" + ex;
    out += std::string("E") + (exponente < 0 ? "-" : "+") + ex;
  } else if (exponente >= 0) {
    std::size_t enteros = static_cast<std::size_t>(exponente) + 1;
    // 1200 has digits "12" and exponent 3, so it fills four integer places with zeros as "1200";
    // 12.5 has digits "125" and exponent 1, so it is written "12" + decimal + "5".
    if (digitos.size() <= enteros) {
      out += digitos + std::string(enteros - digitos.size(), '0');
    } else {
      out += digitos.substr(0, enteros) + r.decimal + digitos.substr(enteros);
    }
  } else {
    out += "0" + r.decimal + std::string(static_cast<std::size_t>(-exponente - 1), '0') + digitos;
  }
  return out;
}

double RedondearPar(double valor, int decimales) {
  if (!std::isfinite(valor) || valor == 0) return valor;
  if (decimales > 400) return valor;  // beyond the digits a double has
  if (decimales < -400) return 0.0;
  // Work on the shortest decimal text of the value, so 33.335 rounds as it
  // reads and not as its binary neighbour 33.33499999... would.
  auto [negativo, digitos, exponente] = Descomponer(valor, -1);
  // Digits whose place is 10^-decimales or larger are kept.
  long guardar = static_cast<long>(exponente) + 1 + decimales;
  // 33.335 to 2 places: digits "33335" and exponent 1 give guardar 4, the next digit is '5' with
  // nothing after, and the last kept 3 is odd, so it rounds to "3334e-2", 33.34. When every digit
  // is kept, the value comes back unchanged.
  if (guardar >= static_cast<long>(digitos.size())) return valor;
  // guardar below 0 means the value is under a tenth of the last kept place, so it always rounds
  // to 0.
  if (guardar < 0) return 0.0;
  std::string kept = digitos.substr(0, static_cast<std::size_t>(guardar));
  char primero = digitos[static_cast<std::size_t>(guardar)];
  bool resto = digitos.find_first_not_of('0', static_cast<std::size_t>(guardar) + 1) != std::string::npos;
  bool ultimoImpar = !kept.empty() && ((kept.back() - '0') % 2 == 1);
  bool subir = primero > '5' || (primero == '5' && (resto || ultimoImpar));
  // With guardar 0 no digit is kept; "0" stands in, so 0.6 to 0 places becomes "1", while 0.5 has
  // an even (empty) kept part and stays 0.
  if (kept.empty()) kept = "0";
  if (subir) {
    std::size_t k = kept.size();
    while (k > 0) {
      --k;
      // The carry runs left through the 9s: "999" becomes "1000" with the 1 put in front.
      if (kept[k] == '9') {
        kept[k] = '0';
        if (k == 0) kept.insert(kept.begin(), '1');
      } else {
        ++kept[k];
        break;
      }
    }
  }
  // The last kept digit sits at place 10^-decimales, so the kept digits are scaled by that power.
  std::string texto = (negativo ? "-" : "") + kept + "e" + std::to_string(-decimales);
  auto v = ConvertirDecimal(texto);
  // A rebuilt text out of range leaves the value as it was.
  if (!v) return valor;
  return *v == 0 ? 0.0 : *v;
}

int DiasDelMes(int anio, int mes) {
  static constexpr int kDias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mes < 1 || mes > 12) return 0;
  // The Gregorian rule: divisible by 4, except centuries not divisible by 400.
  bool bisiesto = (anio % 4 == 0 && anio % 100 != 0) || anio % 400 == 0;
  return mes == 2 && bisiesto ? 29 : kDias[mes - 1];
}

bool FechaValida(const FechaHora& f) {
  // Only years 100 to 9999, the platform's date range; the time fields are checked too.
  return f.anio >= 100 && f.anio <= 9999 && f.mes >= 1 && f.mes <= 12 && f.dia >= 1 &&
         f.dia <= DiasDelMes(f.anio, f.mes) && f.hora >= 0 && f.hora <= 23 && f.minuto >= 0 && f.minuto <= 59 &&
         f.segundo >= 0 && f.segundo <= 59;
}

std::optional<FechaHora> LeerFecha(std::string_view texto, const Regional& r) {
  // No date is written with hundreds of characters.
  if (texto.size() > 200) return std::nullopt;
  std::vector<Token> tk;
  if (!Lexico(texto, tk)) return std::nullopt;
  FechaHora f;  // 30/12/1899: a time alone is a time of that day
  bool hayHora = false;
  if (!ExtraerHora(tk, f, hayHora)) return std::nullopt;
  // Leading weekday ("lunes, 29 de marzo de 2016") and joining words go.
  std::vector<Token> p;
  for (const Token& t : tk) {
    // Weekday names and joining words are dropped wherever they stand, not only at the start.
    if (t.tipo == Token::Palabra && (EsPalabraDeEnlace(t.texto) || EsNombreDeDia(t.texto))) continue;
    p.push_back(t);
  }
  while (!p.empty() && (p.front().tipo == Token::Espacio || p.front().texto == ",")) p.erase(p.begin());
  while (!p.empty() && p.back().tipo == Token::Espacio) p.pop_back();
  if (p.empty()) {
    // A time alone is a date too (day 0), but not a time among other words.
    for (const Token& t : tk)
      if (t.tipo != Token::Espacio) return std::nullopt;
    if (hayHora) return f;
    return std::nullopt;
  }
  // The numeric form is tried first, then a form with a month name; f already holds any time that
  // was taken out.
  if (FechaNumerica(p, r, f) || FechaConNombre(p, r, f)) return f;
  return std::nullopt;
}

std::string EscribirFecha(const FechaHora& f, const Regional& r) {
  std::string hora = DosCifras(f.hora) + ":" + DosCifras(f.minuto) + ":" + DosCifras(f.segundo);
  const std::string& s = r.separadorFecha;
  std::string d = DosCifras(f.dia), m = DosCifras(f.mes), a = CuatroCifras(f.anio);
  std::string fecha;
  switch (r.orden) {
    case Regional::Orden::DiaMesAnio: fecha = d + s + m + s + a; break;
    case Regional::Orden::MesDiaAnio: fecha = m + s + d + s + a; break;
    case Regional::Orden::AnioMesDia: fecha = a + s + m + s + d; break;
  }
  // At midnight the date is written alone; any other time is appended as hh:mm:ss.
  if (f.hora == 0 && f.minuto == 0 && f.segundo == 0) return fecha;
  return fecha + " " + hora;
}

double SerialDeFecha(const FechaHora& f) {
  // Days since serial 0 plus the time as a fraction of 86400 seconds: the day after serial 0 at
  // noon is 1.5.
  std::int64_t dias = DiasDesdeCivil(f.anio, static_cast<unsigned>(f.mes), static_cast<unsigned>(f.dia)) - kDiaCero;
  double hora = (f.hora * 3600.0 + f.minuto * 60.0 + f.segundo) / 86400.0;
  // Before day 0 the fraction still counts forward from midnight: -1.25 is
  // 29/12/1899 at 06:00.
  return dias >= 0 ? static_cast<double>(dias) + hora : static_cast<double>(dias) - hora;
}

FechaHora FechaDeSerial(double serial) {
  // 01/01/100 to 31/12/9999, the range of the platform's dates.
  if (!std::isfinite(serial) || serial <= -657435.0 || serial >= 2958466.0) throw Error(errores::kDesbordamiento);
  double entero = std::trunc(serial);
  std::int64_t dias = static_cast<std::int64_t>(entero);
  // The fraction's size counts forward from midnight on both sides of day 0; rounding to whole
  // seconds can reach 86400.
  long segundos = std::lround(std::fabs(serial - entero) * 86400.0);
  if (segundos >= 86400) {
    segundos -= 86400;
    ++dias;  // the next calendar day, whichever side of day 0
  }
  FechaHora f;
  CivilDesdeDias(dias + kDiaCero, f.anio, f.mes, f.dia);
  // Rounding up on the last allowed day can pass year 9999, which is rejected as overflow.
  if (f.anio > 9999) throw Error(errores::kDesbordamiento);
  f.hora = static_cast<int>(segundos / 3600);
  f.minuto = static_cast<int>(segundos / 60 % 60);
  f.segundo = static_cast<int>(segundos % 60);
  return f;
}

std::string FormatearFecha(const FechaHora& f, std::string_view patron) {
  std::string out;
  bool trasHora = false;  // "m" right after an hour field means minutes
  for (std::size_t i = 0; i < patron.size();) {
    char c = patron[i];
    char l = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    // A backslash copies the next character literally; a lone trailing backslash falls through and
    // is copied as an ordinary character.
    if (c == '\\' && i + 1 < patron.size()) {
      out += patron[i + 1];
      i += 2;
      continue;
    }
    if (c == '"') {
      std::size_t fin = patron.find('"', i + 1);
      // An unclosed quote copies the rest of the pattern.
      if (fin == std::string_view::npos) fin = patron.size();
      out += patron.substr(i + 1, fin - i - 1);
      i = fin + 1;
      continue;
    }
    if (l != 'd' && l != 'm' && l != 'y' && l != 'h' && l != 'n' && l != 's') {
      out += c;
      ++i;
      continue;
    }
    std::size_t n = 0;
    while (i + n < patron.size() && (patron[i + n] == c || patron[i + n] == (l == c ? l - 'a' + 'A' : l))) ++n;
    i += n;
    switch (l) {
      case 'd':
        // One d gives the day without padding, two give it padded, three the short weekday, four
        // or more the long weekday.
        if (n == 1)
          out += std::to_string(f.dia);
        else if (n == 2)
          out += DosCifras(f.dia);
        else
          out += (n == 3 ? kDiasCortos : kDiasLargos)[DiaDeSemana(f)];
        trasHora = false;
        break;
      case 'm':
        // Literal characters leave trasHora as it was, so in "hh:mm" the m run follows the hour
        // and prints minutes; elsewhere m and mm give the month, mmm its short name and longer
        // runs its full name.
        if (trasHora) {
          out += n == 1 ? std::to_string(f.minuto) : DosCifras(f.minuto);
        } else if (n <= 2) {
          out += n == 1 ? std::to_string(f.mes) : DosCifras(f.mes);
        } else if (f.mes >= 1 && f.mes <= 12) {
          out += (n == 3 ? kMesesCortos : kMesesLargos)[f.mes - 1];
        }
        trasHora = false;
        break;
      case 'y':
        // A single y gives the day of the year (1 for the first of January), yy the last two
        // digits, and longer runs the four-digit year.
        if (n == 1) {
          std::int64_t ene1 = DiasDesdeCivil(f.anio, 1, 1);
          out += std::to_string(DiasDesdeCivil(f.anio, static_cast<unsigned>(f.mes), static_cast<unsigned>(f.dia)) -
                                ene1 + 1);
        } else if (n == 2) {
          // The added 100 and the second modulo keep the two digits from going negative.
          out += DosCifras(((f.anio % 100) + 100) % 100);
        } else {
          out += CuatroCifras(f.anio);
        }
        trasHora = false;
        break;
      case 'h':
        out += n == 1 ? std::to_string(f.hora) : DosCifras(f.hora);
        trasHora = true;
        break;
      case 'n':
        out += n == 1 ? std::to_string(f.minuto) : DosCifras(f.minuto);
        trasHora = false;
        break;
      case 's':
        out += n == 1 ? std::to_string(f.segundo) : DosCifras(f.segundo);
        trasHora = false;
        break;
    }
  }
  return out;
}

}  // namespace trelvo
