// The conversions every part of the program leans on, one table each, under
// the Spanish settings, the C locale and at least one other region.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/ajustes.h"
#include "base/conversiones.h"
#include "base/error.h"

namespace trelvo {
// Google Test finds this overload through the namespace of FechaHora, so failed date comparisons
// print the six fields as year-month-day hour:minute:second, without zero padding.
void PrintTo(const FechaHora& f, std::ostream* os) {
  *os << f.anio << "-" << f.mes << "-" << f.dia << " " << f.hora << ":" << f.minuto << ":" << f.segundo;
}
}  // namespace trelvo

namespace {

using trelvo::FechaHora;
using trelvo::Regional;

// Regional settings by a short name used in the tables.
Regional Region(const std::string& nombre) {
  // "es" takes the built-in Spanish settings; the other short names are turned into full locale
  // names for DeLocale.
  if (nombre == "es") return Regional::Espanol();
  if (nombre == "C") return Regional::DeLocale("C");
  if (nombre == "en_US") return Regional::DeLocale("en_US.UTF-8");
  if (nombre == "de_DE") return Regional::DeLocale("de_DE.UTF-8");
  if (nombre == "fr_FR") return Regional::DeLocale("fr_FR.UTF-8");
  // An unknown short name fails the test without stopping it, and returns the Spanish settings so
  // the current table row can still run.
  ADD_FAILURE() << "unknown region " << nombre;
  return Regional::Espanol();
}

// Saves and restores the locale variables a test changes.
class Entorno {
 public:
  // Records only the variables set when the object is built, so the map later tells a variable
  // that was unset apart from one that held a value.
  Entorno() {
    for (const char* n : kNombres) {
      const char* v = std::getenv(n);
      if (v) guardado_[n] = v;
    }
  }
  // Puts each variable back as it was: unset again if it had no value, otherwise rewritten with
  // the saved text. This keeps the changes made through Poner from reaching later cases and tests.
  ~Entorno() {
    for (const char* n : kNombres) {
      auto it = guardado_.find(n);
      if (it == guardado_.end()) {
        unsetenv(n);
      } else {
        setenv(n, it->second.c_str(), 1);
      }
    }
  }
  // A null value removes the variable, which is how the nullptr entries in the tables stand for an
  // unset variable.
  void Poner(const char* n, const char* v) {
    if (v)
      setenv(n, v, 1);
    else
      unsetenv(n);
  }

 private:
  // LOCPATH is saved with the four locale variables because one test points locale lookup at a
  // temporary directory.
  static constexpr const char* kNombres[] = {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LANG", "LOCPATH"};
  std::map<std::string, std::string> guardado_;
};

// --- Regional settings ------------------------------------------------------

TEST(Regional, CLocaleAndUnknownNamesGiveTheSpanishSettings) {
  // Names that are empty, plain C or POSIX, unknown, or Spanish all give the Spanish values:
  // decimal comma, group dot, day-month-year order and a slash between the parts of a date.
  for (const char* nombre : {"", "C", "POSIX", "C.UTF-8", "C.utf8", "xx_YY.UTF-8", "es_ES.UTF-8"}) {
    SCOPED_TRACE(nombre);
    Regional r = Regional::DeLocale(nombre);
    EXPECT_EQ(r.decimal, ",");
    EXPECT_EQ(r.grupo, ".");
    EXPECT_EQ(r.orden, Regional::Orden::DiaMesAnio);
    EXPECT_EQ(r.separadorFecha, "/");
  }
}

// The expected values must hold whether or not the machine has these locales, so each name also
// needs an answer when it is not installed.
TEST(Regional, OtherRegionsInstalledOrNot) {
  struct Caso {
    const char* nombre;
    const char* decimal;
    const char* grupo;  // nullptr: not checked (varies between sources)
    Regional::Orden orden;
    const char* separador;
  };
  const Caso casos[] = {
      {"en_US.UTF-8", ".", ",", Regional::Orden::MesDiaAnio, "/"},
      {"en_GB.UTF-8", ".", ",", Regional::Orden::DiaMesAnio, "/"},
      {"de_DE.UTF-8", ",", ".", Regional::Orden::DiaMesAnio, "."},
      {"fr_FR.UTF-8", ",", nullptr, Regional::Orden::DiaMesAnio, "/"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Regional r = Regional::DeLocale(c.nombre);
    EXPECT_EQ(r.decimal, c.decimal);
    // The group separator is compared only where the table gives one; for fr_FR it is left
    // unchecked.
    if (c.grupo) {
      EXPECT_EQ(r.grupo, c.grupo);
    }
    // Even when it is not checked, the group separator must differ from the decimal one, or a text
    // such as "1.234,5" could not be split into its parts.
    EXPECT_NE(r.grupo, r.decimal);
    EXPECT_EQ(r.orden, c.orden);
    EXPECT_EQ(r.separadorFecha, c.separador);
  }
}

// LC_ALL wins when it is set and not empty. An empty LC_ALL is ignored. LC_NUMERIC picks the
// decimal separator and LC_TIME the date order, and LANG stands in for whichever of them is unset.
// With nothing set, or with C or POSIX, the Spanish values apply.
TEST(Regional, EnvironmentOrderOfVariables) {
  struct Caso {
    const char *lcAll, *lcNumeric, *lcTime, *lang;
    const char* decimal;
    Regional::Orden orden;
    const char* separador;
  };
  using O = Regional::Orden;
  // In the fourth row LC_ALL is empty, so LC_NUMERIC en_US gives ".", and LC_TIME de_DE gives
  // day-month-year with "."; LANG fr_FR is never used.
  const Caso casos[] = {
      {nullptr, nullptr, nullptr, nullptr, ",", O::DiaMesAnio, "/"},
      {"C", "en_US.UTF-8", "en_US.UTF-8", "en_US.UTF-8", ",", O::DiaMesAnio, "/"},
      {"en_US.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", nullptr, ".", O::MesDiaAnio, "/"},
      {"", "en_US.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", ".", O::DiaMesAnio, "."},
      {nullptr, nullptr, nullptr, "en_US.UTF-8", ".", O::MesDiaAnio, "/"},
      {nullptr, nullptr, "en_US.UTF-8", "de_DE.UTF-8", ",", O::MesDiaAnio, "/"},
      {nullptr, nullptr, nullptr, "POSIX", ",", O::DiaMesAnio, "/"},
  };
  for (const Caso& c : casos) {
    // Unset variables show as "-" in the trace, so each failure names the exact combination.
    SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcNumeric ? c.lcNumeric : "-") + " " +
                 (c.lcTime ? c.lcTime : "-") + " " + (c.lang ? c.lang : "-"));
    // Built inside the loop, so every case's variables are restored at the end of its iteration,
    // before the next case sets its own.
    Entorno e;
    e.Poner("LC_ALL", c.lcAll);
    e.Poner("LC_NUMERIC", c.lcNumeric);
    e.Poner("LC_TIME", c.lcTime);
    e.Poner("LANG", c.lang);
    Regional r = Regional::DelEntorno();
    EXPECT_EQ(r.decimal, c.decimal);
    EXPECT_EQ(r.orden, c.orden);
    EXPECT_EQ(r.separadorFecha, c.separador);
  }
}

// A locale that exists on the machine is read from the machine, not from
// the built-in table: a locale with an unknown name built from en_US data.
TEST(Regional, InstalledLocaleIsReadFromTheSystem) {
  // The process id in the directory name keeps test runs going at the same time from sharing one
  // locale directory.
  auto dir = std::filesystem::temp_directory_path() / ("trelvo-loc-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Builds a locale from the en_US source with UTF-8 encoding into a directory whose name no table
  // knows; the shell output is thrown away.
  std::string cmd = "localedef -i en_US -f UTF-8 '" + (dir / "zz_ZZ.UTF-8").string() + "' >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  // Success is judged by the LC_NUMERIC file existing rather than by the return code; without it
  // the test removes the directory and is skipped.
  if (!std::filesystem::exists(dir / "zz_ZZ.UTF-8" / "LC_NUMERIC")) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "localedef could not build a locale here (rc " << rc << ")";
  }
  Entorno e;
  // LOCPATH makes the C library look for locale data in the new directory; Entorno restores it
  // when the test ends.
  e.Poner("LOCPATH", dir.string().c_str());
  Regional r = Regional::DeLocale("zz_ZZ.UTF-8");
  // The settings have already been read, so the directory is removed before the checks run.
  std::filesystem::remove_all(dir);
  // The en_US values can only come from the data built on this machine, since the name zz_ZZ is
  // not in any table.
  EXPECT_EQ(r.decimal, ".");
  EXPECT_EQ(r.grupo, ",");
  EXPECT_EQ(r.orden, Regional::Orden::MesDiaAnio);
  EXPECT_EQ(r.separadorFecha, "/");
}

// --- Strict number reading -------------------------------------------------

TEST(NumeroEstricto, Table) {
  struct Caso {
    const char* region;
    std::string texto;
    std::optional<double> esperado;
  };
  // In es, dots are grouping marks that are dropped wherever they stand ("2.5" gives 25, ".5"
  // gives 5, "1,5.3" gives 1.53). Only one comma is allowed, and surrounding spaces or tabs are
  // ignored. An exponent may carry a sign; "1e-400" reads as 0, but "1e400" is rejected. Hex, inf,
  // nan, dates and an embedded NUL are rejected. C reads like es, en_US swaps the two marks, and
  // fr_FR groups with a space, a narrow no-break space or a no-break space in UTF-8.
  const std::vector<Caso> casos = {
      {"es", "2,5", 2.5},
      {"es", "2.5", 25},
      {"es", "1.234,5", 1234.5},
      {"es", " -3 ", -3},
      {"es", "+7", 7},
      {"es", "\t42\t", 42},
      {"es", "1.2.3", 123},
      {"es", "12.", 12},
      {"es", ".5", 5},
      {"es", ",5", 0.5},
      {"es", "5,", 5},
      {"es", "-0", 0},
      {"es", "007", 7},
      {"es", "1,5.3", 1.53},
      {"es", "1E3", 1000},
      {"es", "1E+15", 1e15},
      {"es", "1,5E-05", 1.5e-5},
      {"es", "2e2", 200},
      {"es", "1e-400", 0},
      {"es", "", std::nullopt},
      {"es", "   ", std::nullopt},
      {"es", "abc", std::nullopt},
      {"es", "1,2,3", std::nullopt},
      {"es", "-", std::nullopt},
      {"es", ",", std::nullopt},
      {"es", ".", std::nullopt},
      {"es", "--3", std::nullopt},
      {"es", "- 3", std::nullopt},
      {"es", "3-", std::nullopt},
      {"es", "3 4", std::nullopt},
      {"es", "12abc", std::nullopt},
      {"es", "1e", std::nullopt},
      {"es", "1e+", std::nullopt},
      {"es", "1e400", std::nullopt},
      {"es", "&H10", std::nullopt},
      {"es", "0x10", std::nullopt},
      {"es", "inf", std::nullopt},
      {"es", "nan", std::nullopt},
      {"es", "SI", std::nullopt},
      {"es", "29/03/2016", std::nullopt},
      {"es", std::string("5\0", 2), std::nullopt},
      {"C", "2,5", 2.5},
      {"C", "2.5", 25},
      {"C", "1.234,5", 1234.5},
      {"C", "1,2,3", std::nullopt},
      {"en_US", "2.5", 2.5},
      {"en_US", "2,5", 25},
      {"en_US", "1,234.5", 1234.5},
      {"en_US", "1,2,3", 123},
      {"en_US", "1.2.3", std::nullopt},
      {"en_US", " -3 ", -3},
      {"en_US", "1.5E-05", 1.5e-5},
      {"de_DE", "1.234,5", 1234.5},
      {"fr_FR", "1 234,5", 1234.5},
      {"fr_FR",
       "1\xE2\x80\xAF"
       "234,5",
       1234.5},
      {"fr_FR",
       "1\xC2\xA0"
       "234,5",
       1234.5},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.region) + " [" + c.texto + "]");
    Regional r = Region(c.region);
    auto v = trelvo::LeerNumeroEstricto(c.texto, r);
    // ASSERT rather than EXPECT, so the value is never read when the two disagree about whether a
    // number was found.
    ASSERT_EQ(v.has_value(), c.esperado.has_value());
    // EsNumero must accept exactly the texts that LeerNumeroEstricto turns into a value.
    EXPECT_EQ(trelvo::EsNumero(c.texto, r), c.esperado.has_value());
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *c.esperado);
      // -0.0 equals 0, so only the sign bit shows a negative zero such as the one "-0" could
      // produce.
      EXPECT_FALSE(std::signbit(*v) && *v == 0) << "negative zero";
    }
  }
}

// --- Lenient number reading ------------------------------------------------

TEST(NumeroLeniente, Table) {
  struct Caso {
    std::string texto;
    double esperado;
  };
  // Reads the longest leading number and ignores what follows. Without regional settings only "."
  // marks a fraction, so "2,5" gives 2. Spaces between the parts are skipped ("- 5" gives -5), but
  // CR and NUL stop the read, and "+-5" gives 0. D works as an exponent mark, and an unfinished
  // exponent is ignored. &H values are 16-bit signed ("&HFFFF" gives -1, "&H8000" gives -32768)
  // until they need more digits, then 32-bit ("&HFFFFFFFF" gives -1). A trailing & keeps the value
  // positive, and a bad digit gives 0.
  const std::vector<Caso> casos = {
      {"2,5", 2},
      {"12abc", 12},
      {" 1.0", 1},
      {"SI", 0},
      {"NO", 0},
      {"-.5", -0.5},
      {"1e3", 1000},
      {"1E+2x", 100},
      {"1d2", 100},
      {"1e", 1},
      {"1e+", 1},
      {"&h1A", 26},
      {"&h00001A", 26},
      {"&H1a", 26},
      {"&HFFFF", -1},
      {"&HFFFF&", 65535},
      {"&H8000", -32768},
      {"&H10000", 65536},
      {"&HFFFFFFFF", -1},
      {"&O17", 15},
      {"&o777", 511},
      {"&O", 0},
      {"&", 0},
      {"&HG", 0},
      {"&O8", 0},
      {"1 2", 12},
      {"\t\n 7", 7},
      {"- 5", -5},
      {"+5", 5},
      {"+-5", 0},
      {"1.2.3", 1.2},
      {"", 0},
      {".", 0},
      {"abc12", 0},
      {"1e-400", 0},
      {"007", 7},
      {"3.75", 3.75},
      {"-0", 0},
      {"1\r2", 1},
      {std::string("4\0"
                   "2",
                   3),
       4},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE("[" + c.texto + "]");
    double v = trelvo::LeerNumeroLeniente(c.texto);
    EXPECT_DOUBLE_EQ(v, c.esperado);
    // As with the strict reader, a zero result must not carry a negative sign.
    EXPECT_FALSE(std::signbit(v) && v == 0) << "negative zero";
  }
}

// With the regional settings: their decimal separator marks the fraction
// as "." does, once; the grouping character still stops the number.
TEST(NumeroLeniente, SeparadorRegional) {
  struct Caso {
    std::string texto;
    double espanol, ingles;
  };
  // Worked example: "1 2,5" in es skips the space and takes the comma as the fraction mark, giving
  // 12.5. In en_US the comma is the group mark and stops the read at 12. "1.2,3" gives 1.2 in
  // both, because a second fraction mark stops the number.
  const std::vector<Caso> casos = {
      {"2,5", 2.5, 2},     {"0,5", 0.5, 0},     {"1.5", 1.5, 1.5},   {"-0,25", -0.25, 0},
      {",5", 0.5, 0},      {"2,5,7", 2.5, 2},   {"1.2,3", 1.2, 1.2}, {"1,2.3", 1.2, 1},
      {"12abc", 12, 12},   {"3,5E2", 350, 3},   {"SI", 0, 0},        {"&H1A", 26, 26},
      {"1 2,5", 12.5, 12}, {"1e3", 1000, 1000}, {"", 0, 0},          {",", 0, 0},
  };
  const trelvo::Regional es = trelvo::Regional::Espanol();
  const trelvo::Regional en = trelvo::Regional::DeLocale("en_US.UTF-8");
  // If en_US fell back to the Spanish settings, every value in the English column would be wrong,
  // so the test stops here.
  ASSERT_EQ(en.decimal, ".");
  for (const Caso& c : casos) {
    SCOPED_TRACE("[" + c.texto + "]");
    EXPECT_DOUBLE_EQ(trelvo::LeerNumeroLeniente(c.texto, es), c.espanol);
    EXPECT_DOUBLE_EQ(trelvo::LeerNumeroLeniente(c.texto, en), c.ingles);
  }
  // The regional path raises the same error on overflow as the plain one.
  EXPECT_THROW(trelvo::LeerNumeroLeniente("1,5e400", es), trelvo::Error);
}

// Too large a value raises an error instead of giving infinity: exponent overflow, 400 nines, and
// a hex value needing more than 32 bits.
TEST(NumeroLeniente, OverflowIsAnErrorNotACrash) {
  for (std::string t :
       {std::string("1e400"), std::string("-9e999"), std::string(400, '9'), std::string("&H100000000")}) {
    SCOPED_TRACE(t.substr(0, 20));
    try {
      trelvo::LeerNumeroLeniente(t);
      // Reached only when the call returned normally.
      ADD_FAILURE() << "no error";
    } catch (const trelvo::Error& e) {
      EXPECT_EQ(e.Numero(), trelvo::errores::kDesbordamiento);
      EXPECT_EQ(e.Descripcion(), "Desbordamiento");
    }
  }
}

// --- Number writing ---------------------------------------------------------

TEST(EscribirNumero, Table) {
  struct Caso {
    const char* region;
    double valor;
    const char* esperado;
  };
  // At most 15 significant digits are written, so 0.1 + 0.2 prints "0,3", and there is never a
  // group separator. From 1e15 up the form is scientific, as it is for 999999999999999.9, which
  // rounds to 16 digits. Below 1e-4 it is scientific too, with at least two exponent digits
  // ("1E-05"), while 0.0001 stays in plain form. Negative zero prints "0", and C writes like es.
  const Caso casos[] = {
      {"es", 3.5, "3,5"},
      {"es", 2, "2"},
      {"es", 0.1 + 0.2, "0,3"},
      {"es", 1.0 / 3, "0,333333333333333"},
      {"es", 2.0 / 3, "0,666666666666667"},
      {"es", -2.5, "-2,5"},
      {"es", 100, "100"},
      {"es", 12345.678, "12345,678"},
      {"es", 1234567.5, "1234567,5"},
      {"es", 123456789012345, "123456789012345"},
      {"es", 1e14, "100000000000000"},
      {"es", 1e15, "1E+15"},
      {"es", 999999999999999.9, "1E+15"},
      {"es", 1.5e15, "1,5E+15"},
      {"es", -1e15, "-1E+15"},
      {"es", 1e100, "1E+100"},
      {"es", 1e300, "1E+300"},
      {"es", 0.0001, "0,0001"},
      {"es", 0.00012345, "0,00012345"},
      {"es", 1e-5, "1E-05"},
      {"es", 1.5e-5, "1,5E-05"},
      {"es", -1.5e-5, "-1,5E-05"},
      {"es", 1e-300, "1E-300"},
      {"es", -0.0, "0"},
      {"es", 0, "0"},
      {"C", 3.5, "3,5"},
      {"C", 1.5e-5, "1,5E-05"},
      {"en_US", 3.5, "3.5"},
      {"en_US", 1234567.5, "1234567.5"},
      {"en_US", 1.5e-5, "1.5E-05"},
      {"en_US", 1.0 / 3, "0.333333333333333"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.region) + " " + std::to_string(c.valor));
    EXPECT_EQ(trelvo::EscribirNumero(c.valor, Region(c.region)), c.esperado);
  }
}

// Each written text must be accepted by the strict reader under the same settings, which ties the
// two formats together across regions.
TEST(EscribirNumero, WrittenNumbersReadBackStrictly) {
  const double valores[] = {3.5, -2.25, 1.0 / 3, 1e15, 1.5e-5, 123456789.125, 6.02214076e23, -7e-200};
  for (const char* region : {"es", "en_US", "de_DE"}) {
    Regional r = Region(region);
    for (double v : valores) {
      SCOPED_TRACE(std::string(region) + " " + std::to_string(v));
      std::string texto = trelvo::EscribirNumero(v, r);
      auto leido = trelvo::LeerNumeroEstricto(texto, r);
      ASSERT_TRUE(leido.has_value()) << texto;
      // The allowed error of a relative 1e-14 matches the 15 significant digits written; 1/3 is
      // off by about 3e-16.
      EXPECT_NEAR(*leido, v, std::fabs(v) * 1e-14) << texto;
    }
  }
}

// --- Rounding half to even --------------------------------------------------

TEST(RedondearPar, Table) {
  struct Caso {
    double valor;
    int decimales;
    double esperado;
  };
  // Ties follow the decimal value as written rather than the binary one: 2.675 gives 2.68 because
  // 7 is odd, 0.125 gives 0.12, and 33.345 gives 33.34. A negative number of decimals rounds to
  // tens or hundreds, so 25 gives 20, 35 gives 40 and 1250 gives 1200.
  const Caso casos[] = {
      {2.5, 0, 2},      {3.5, 0, 4},        {-2.5, 0, -2},        {-3.5, 0, -4},    {0.5, 0, 0},
      {1.5, 0, 2},      {2.4, 0, 2},        {2.6, 0, 3},          {2.51, 0, 3},     {0.125, 2, 0.12},
      {0.135, 2, 0.14}, {33.335, 2, 33.34}, {33.345, 2, 33.34},   {2.345, 2, 2.34}, {2.675, 2, 2.68},
      {1.005, 2, 1},    {9.995, 2, 10},     {33.3333, 2, 33.33},  {25, -1, 20},     {35, -1, 40},
      {1250, -2, 1200}, {0.001, 2, 0},      {-0.001, 2, 0},       {1e20, 2, 1e20},  {7, 3, 7},
      {12.5, 1, 12.5},  {0.0625, 3, 0.062}, {-0.0625, 3, -0.062},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.valor) + " / " + std::to_string(c.decimales));
    EXPECT_DOUBLE_EQ(trelvo::RedondearPar(c.valor, c.decimales), c.esperado);
  }
  // NaN passes through unchanged.
  EXPECT_TRUE(std::isnan(trelvo::RedondearPar(std::nan(""), 2)));
  // An extreme count of decimals gives the value itself, and an extreme negative one gives zero,
  // instead of NaN or infinity.
  EXPECT_EQ(trelvo::RedondearPar(1.25, 1000), 1.25);
  EXPECT_EQ(trelvo::RedondearPar(1.25, -1000), 0);
}

// The progress caption: a single-precision percentage, at most two decimals.
TEST(RedondearPar, ProgressCaptions) {
  struct Caso {
    float porcentaje;
    const char* es;
    const char* en;
  };
  // The float error carries through: 100.0f / 3 is 33.3333320… and gives 33.33, while 0.125f is
  // exact, a tie, and goes to the even 0.12.
  const Caso casos[] = {
      {100.0f / 3, "33,33", "33.33"}, {100.0f, "100", "100"},   {12.5f, "12,5", "12.5"}, {0.0f, "0", "0"},
      {200.0f / 3, "66,67", "66.67"}, {0.125f, "0,12", "0.12"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.es);
    // The float is widened before rounding, so the rounding sees the float's own binary value.
    double p = trelvo::RedondearPar(static_cast<double>(c.porcentaje), 2);
    EXPECT_EQ(trelvo::EscribirNumero(p, Region("es")), c.es);
    EXPECT_EQ(trelvo::EscribirNumero(p, Region("en_US")), c.en);
  }
}

// --- Date reading -----------------------------------------------------------

FechaHora F(int a, int m, int d, int h = 0, int n = 0, int s = 0) { return FechaHora{a, m, d, h, n, s}; }

TEST(LeerFecha, Table) {
  struct Caso {
    const char* region;
    std::string texto;
    std::optional<FechaHora> esperado;
  };
  // In es, a four-digit first field means year first. Two-digit years 0–29 fall in the 2000s and
  // 30–99 in the 1900s, three digits are taken as written, and five are rejected. The two
  // separators must match. Spanish or English month names, abbreviations, "de" and a weekday are
  // accepted. When the regional order cannot give a valid date, as with "12/31/2016", the other
  // day-month order is tried. A time alone falls on 30/12/1899. A trailing newline or NUL is
  // rejected.
  const std::vector<Caso> casos = {
      {"es", "29/03/2016", F(2016, 3, 29)},
      {"es", "01/02/16", F(2016, 2, 1)},
      {"es", "1/2/2016", F(2016, 2, 1)},
      {"es", "31/02/2016", std::nullopt},
      {"es", "29/02/2016", F(2016, 2, 29)},
      {"es", "29/02/2015", std::nullopt},
      {"es", "29/02/1900", std::nullopt},
      {"es", "29/02/2000", F(2000, 2, 29)},
      {"es", "2016-03-29", F(2016, 3, 29)},
      {"es", "2016/03/29", F(2016, 3, 29)},
      {"es", "29-03-2016", F(2016, 3, 29)},
      {"es", "29.03.2016", F(2016, 3, 29)},
      {"es", "  29/03/2016  ", F(2016, 3, 29)},
      {"es", "29 marzo 2016", F(2016, 3, 29)},
      {"es", "29 de marzo de 2016", F(2016, 3, 29)},
      {"es", "martes, 29 de marzo de 2016", F(2016, 3, 29)},
      {"es", "29-mar-2016", F(2016, 3, 29)},
      {"es", "29 MARZO 2016", F(2016, 3, 29)},
      {"es", "1 septiembre 2016", F(2016, 9, 1)},
      {"es", "5 dic. 1999", F(1999, 12, 5)},
      {"es", "March 29, 2016", F(2016, 3, 29)},
      {"es", "29 March 2016", F(2016, 3, 29)},
      {"es", "2016 marzo 29", F(2016, 3, 29)},
      {"es", "29/03/2016 14:05", F(2016, 3, 29, 14, 5)},
      {"es", "29/03/2016 14:05:09", F(2016, 3, 29, 14, 5, 9)},
      {"es", "29/03/2016 2:05 PM", F(2016, 3, 29, 14, 5)},
      {"es", "29/03/2016 12:00 am", F(2016, 3, 29, 0, 0)},
      {"es", "29 marzo 2016 23:59:59", F(2016, 3, 29, 23, 59, 59)},
      {"es", "14:05", F(1899, 12, 30, 14, 5)},
      {"es", "14:05 29/03/2016", F(2016, 3, 29, 14, 5)},
      {"es", "12/31/2016", F(2016, 12, 31)},
      {"es", "01/01/29", F(2029, 1, 1)},
      {"es", "01/01/30", F(1930, 1, 1)},
      {"es", "1/1/99", F(1999, 1, 1)},
      {"es", "1/1/0", F(2000, 1, 1)},
      {"es", "1/1/100", F(100, 1, 1)},
      {"es", "31/12/9999", F(9999, 12, 31)},
      {"es", "1/1/10000", std::nullopt},
      {"es", "1.2.3", F(2003, 2, 1)},
      {"es", "32/01/2016", std::nullopt},
      {"es", "2016/13/01", std::nullopt},
      {"es", "0/1/2016", std::nullopt},
      {"es", "13/13/2016", std::nullopt},
      {"es", "29/03-2016", std::nullopt},
      {"es", "29,03,2016", std::nullopt},
      {"es", "29/03", std::nullopt},
      {"es", "29 marzo", std::nullopt},
      {"es", "2016", std::nullopt},
      {"es", "5", std::nullopt},
      {"es", "2,5", std::nullopt},
      {"es", "", std::nullopt},
      {"es", "abc", std::nullopt},
      {"es", "29 foo 2016", std::nullopt},
      {"es", "29/03/2016 abc", std::nullopt},
      {"es", "29/03/2016 14", std::nullopt},
      {"es", "29/03/2016 25:00", std::nullopt},
      {"es", "29/03/2016 14:60", std::nullopt},
      {"es", "29/03/2016 13:00 PM", std::nullopt},
      {"es", "29/03/2016 14:05 14:06", std::nullopt},
      {"es", "lunes 14:05", std::nullopt},
      {"es", "1+2", std::nullopt},
      {"es", "29/03/2016\n", std::nullopt},
      {"es", std::string("29/03/2016\0", 11), std::nullopt},
      {"C", "29/03/2016", F(2016, 3, 29)},
      {"C", "04/05/2016", F(2016, 5, 4)},
      {"C", "31/02/2016", std::nullopt},
      {"en_US", "04/05/2016", F(2016, 4, 5)},
      {"en_US", "03/29/2016", F(2016, 3, 29)},
      {"en_US", "29/03/2016", F(2016, 3, 29)},
      {"en_US", "2016-03-29 08:30", F(2016, 3, 29, 8, 30)},
      {"en_US", "March 29, 2016", F(2016, 3, 29)},
      {"en_US", "02/31/2016", std::nullopt},
      {"de_DE", "29.03.2016", F(2016, 3, 29)},
      {"de_DE", "04.05.2016", F(2016, 5, 4)},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.region) + " [" + c.texto + "]");
    Regional r = Region(c.region);
    auto f = trelvo::LeerFecha(c.texto, r);
    // The optional comparison checks presence and value together; failures print through the
    // PrintTo above.
    EXPECT_EQ(f, c.esperado);
    EXPECT_EQ(trelvo::EsFecha(c.texto, r), c.esperado.has_value());
  }
}

// --- Date writing -----------------------------------------------------------

TEST(EscribirFecha, Table) {
  // Settings tied to no locale, to show that writing follows the order and separator fields.
  Regional iso;
  iso.orden = Regional::Orden::AnioMesDia;
  iso.separadorFecha = "-";
  struct Caso {
    Regional r;
    FechaHora f;
    const char* esperado;
  };
  // Day and month have two digits and the year four (999 gives "0999"). The time is added as
  // 24-hour HH:MM:SS only when it is not midnight, even on 30/12/1899, and in en_US as well.
  const Caso casos[] = {
      {Region("es"), F(2016, 3, 29), "29/03/2016"},
      {Region("es"), F(2016, 3, 29, 14, 5, 9), "29/03/2016 14:05:09"},
      {Region("es"), F(2016, 3, 29, 0, 0, 1), "29/03/2016 00:00:01"},
      {Region("es"), F(999, 1, 2), "02/01/0999"},
      {Region("es"), F(1899, 12, 30, 14, 5), "30/12/1899 14:05:00"},
      {Region("es"), F(1899, 12, 30), "30/12/1899"},
      {Region("es"), F(1899, 12, 29), "29/12/1899"},
      {Region("C"), F(2016, 3, 29, 8, 0, 0), "29/03/2016 08:00:00"},
      {Region("en_US"), F(2016, 3, 29), "03/29/2016"},
      {Region("en_US"), F(2016, 3, 29, 23, 59, 59), "03/29/2016 23:59:59"},
      {Region("de_DE"), F(2016, 3, 29), "29.03.2016"},
      {iso, F(2016, 3, 29), "2016-03-29"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.esperado);
    EXPECT_EQ(trelvo::EscribirFecha(c.f, c.r), c.esperado);
  }
}

// Four-digit years keep the read-back clear of the two-digit year window, including the range ends
// 100 and 9999.
TEST(EscribirFecha, WrittenDatesReadBack) {
  const FechaHora fechas[] = {
      F(2016, 3, 29), F(2016, 4, 5, 13, 7, 37), F(1930, 1, 1),          F(2029, 12, 31, 23, 59, 59),
      F(100, 1, 1),   F(9999, 12, 31),          F(2000, 2, 29, 0, 0, 1)};
  for (const char* region : {"es", "C", "en_US", "de_DE"}) {
    Regional r = Region(region);
    for (const FechaHora& f : fechas) {
      std::string texto = trelvo::EscribirFecha(f, r);
      SCOPED_TRACE(std::string(region) + " " + texto);
      EXPECT_EQ(trelvo::LeerFecha(texto, r), f);
    }
  }
}

// --- Date serials -----------------------------------------------------------

TEST(SerialDeFecha, Table) {
  struct Caso {
    FechaHora f;
    double serial;
  };
  // A serial counts days from 30/12/1899, with the time as the fraction, and 1900 is not a leap
  // year (28 Feb is 60, 1 Mar is 61). For negative serials the whole part is the day and the
  // fraction's size is the time: -1.25 is 29/12/1899 at 06:00. The range runs from -657434 to
  // 2958465.
  const Caso casos[] = {
      {F(1899, 12, 30), 0},
      {F(1899, 12, 31), 1},
      {F(1900, 1, 1), 2},
      {F(1900, 2, 28), 60},
      {F(1900, 3, 1), 61},
      {F(2016, 3, 29), 42458},
      {F(2016, 3, 29, 12, 0, 0), 42458.5},
      {F(2016, 3, 29, 6, 0, 0), 42458.25},
      {F(1899, 12, 30, 18, 0, 0), 0.75},
      {F(1899, 12, 29), -1},
      {F(1899, 12, 29, 6, 0, 0), -1.25},
      {F(1899, 12, 28, 18, 0, 0), -2.75},
      {F(1800, 1, 1), -36522},
      {F(100, 1, 1), -657434},
      {F(9999, 12, 31), 2958465},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.serial));
    EXPECT_DOUBLE_EQ(trelvo::SerialDeFecha(c.f), c.serial);
    // Both directions are checked on the same rows, so each serial maps back to its exact date.
    EXPECT_EQ(trelvo::FechaDeSerial(c.serial), c.f);
  }
}

TEST(SerialDeFecha, FractionsRoundToTheSecond) {
  struct Caso {
    double serial;
    FechaHora f;
  };
  // The time rounds to the nearest second and may carry into the next day. 42458.999999999 becomes
  // midnight on 30 March, and -1.999999999 is day -1 plus a whole day, which is 30/12/1899. 3661.4
  // seconds gives 01:01:01.
  const Caso casos[] = {
      {-0.5, F(1899, 12, 30, 12, 0, 0)},
      {42458.999999999, F(2016, 3, 30)},
      {-1.999999999, F(1899, 12, 30)},
      {42458 + 1.0 / 86400, F(2016, 3, 29, 0, 0, 1)},
      {42458 + 3661.4 / 86400, F(2016, 3, 29, 1, 1, 1)},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.serial));
    EXPECT_EQ(trelvo::FechaDeSerial(c.serial), c.f);
  }
}

TEST(SerialDeFecha, OutOfRangeIsAnError) {
  // One day past each end of the range, a huge value, NaN and infinity all raise the overflow
  // error.
  for (double s : {-657435.0, 2958466.0, 1e300, std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(s);
    try {
      trelvo::FechaDeSerial(s);
      ADD_FAILURE() << "no error";
    } catch (const trelvo::Error& e) {
      EXPECT_EQ(e.Numero(), trelvo::errores::kDesbordamiento);
    }
  }
}

// February follows the Gregorian leap rule (1900 has 28 days, 2000 has 29), and month 13 gives 0
// days. A valid date needs a year of at least 100 and an hour below 24.
TEST(FechaValida, Calendar) {
  EXPECT_EQ(trelvo::DiasDelMes(2016, 2), 29);
  EXPECT_EQ(trelvo::DiasDelMes(1900, 2), 28);
  EXPECT_EQ(trelvo::DiasDelMes(2000, 2), 29);
  EXPECT_EQ(trelvo::DiasDelMes(2015, 4), 30);
  EXPECT_EQ(trelvo::DiasDelMes(2015, 13), 0);
  EXPECT_TRUE(trelvo::FechaValida(F(2016, 2, 29, 23, 59, 59)));
  EXPECT_FALSE(trelvo::FechaValida(F(2015, 2, 29)));
  EXPECT_FALSE(trelvo::FechaValida(F(99, 1, 1)));
  EXPECT_FALSE(trelvo::FechaValida(F(2016, 1, 1, 24, 0, 0)));
}

// --- Pattern formatting -----------------------------------------------------

TEST(FormatearFecha, Table) {
  const FechaHora f = F(2016, 4, 5, 13, 7, 37);  // a Tuesday
  struct Caso {
    const char* patron;
    const char* esperado;
  };
  // "mm" is minutes only right after an hour token; elsewhere it is the month, even before "ss".
  // "hh" gives 24-hour time, "nn" is always minutes, and "y" alone is the day of the year (31 + 29
  // + 31 + 5 = 96). Backslash and double quotes make literal text, and other characters are copied
  // unchanged.
  const Caso casos[] = {
      {"dd-MM-yyyy mm-ss", "05-04-2016 04-37"},  // run log name: "mm" here is the month
      {"dd-MM-yyyy hh:mm", "05-04-2016 13:07"},  // run log marker: minutes after the hour
      {"HH:mm:ss", "13:07:37"},
      {"HH:nn:ss", "13:07:37"},
      {"h:m:s", "13:7:37"},
      {"d/M/yy", "5/4/16"},
      {"yyyyMMdd", "20160405"},
      {"yyyymmdd", "20160405"},
      {"dddd d \\de MMMM", "martes 5 de abril"},
      {"ddd dd MMM", "mar 05 abr"},
      {"\"Hoy\" dd", "Hoy 05"},
      {"y", "96"},
      {"hh dd mm", "13 05 04"},
      {"", ""},
      {"[x]", "[x]"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.patron);
    EXPECT_EQ(trelvo::FormatearFecha(f, c.patron), c.esperado);
  }
  // Single-digit hours and minutes are padded by the two-letter tokens.
  EXPECT_EQ(trelvo::FormatearFecha(F(2016, 4, 5, 9, 3, 4), "dd-MM-yyyy hh:mm"), "05-04-2016 09:03");
  // Here "mm" is the month 04 and "ss" the seconds, also 04.
  EXPECT_EQ(trelvo::FormatearFecha(F(2016, 4, 5, 9, 3, 4), "dd-MM-yyyy mm-ss"), "05-04-2016 04-04");
}

// --- Bad input --------------------------------------------------------------

TEST(Conversiones, BadInputGivesNoNumberAndNoDate) {
  const Regional es = Regional::Espanol();
  struct Caso {
    std::string texto;
    double leniente;
  };
  // NUL bytes, invalid UTF-8 and a megabyte of letters, slashes, spaces or colons must be neither
  // a number nor a date; the lenient reader gives 0 or the digits before a NUL.
  const std::vector<Caso> casos = {
      {std::string("\0\0\0", 3), 0},
      {std::string("1\0"
                   "2",
                   3),
       1},  // the reader stops at the NUL
      {"\xFF\xFE\x80", 0},
      {"\xC3\x28\xA0\xA1", 0},
      {std::string(1 << 20, 'a'), 0},
      {std::string(1 << 20, '/'), 0},
      {std::string(1 << 20, ' '), 0},
      {std::string(1 << 20, ':'), 0},
  };
  for (const Caso& c : casos) {
    // The trace shows the size rather than the text, since some texts are a megabyte long or hold
    // NULs.
    SCOPED_TRACE(c.texto.size());
    EXPECT_FALSE(trelvo::EsNumero(c.texto, es));
    EXPECT_FALSE(trelvo::EsFecha(c.texto, es));
    EXPECT_EQ(trelvo::LeerNumeroLeniente(c.texto), c.leniente);
  }
}

// A million digits overflow a double: the strict check fails and the lenient reader throws. A
// million zeros after the comma underflow to exactly 0, which the strict reader still accepts.
TEST(Conversiones, MegabyteOfDigits) {
  const Regional es = Regional::Espanol();
  std::string digitos(1 << 20, '7');
  EXPECT_FALSE(trelvo::EsNumero(digitos, es));  // does not fit a double
  EXPECT_THROW(trelvo::LeerNumeroLeniente(digitos), trelvo::Error);
  std::string pequeno = "0," + std::string(1 << 20, '0') + "1";
  auto v = trelvo::LeerNumeroEstricto(pequeno, es);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, 0);
  EXPECT_FALSE(trelvo::EsFecha(digitos, es));
}

}  // namespace

// Whole-number settings: anything but a whole number in range is the default.
TEST(Ajustes, EnteroConSuDefecto) {
  // The variable must hold a whole number with no spaces or extra characters, from the minimum to
  // the maximum inclusive; otherwise the default 15 is used. "0" is accepted when the minimum is
  // 0, and "2147483648" is one past the maximum.
  const struct {
    const char* valor;  // nullptr: unset
    long minimo, esperado;
  } casos[] = {
      {nullptr, 1, 15},      {"", 1, 15},   {"4", 1, 4},   {"0", 1, 15},  {"0", 0, 0},
      {"-3", 1, 15},         {"7x", 1, 15}, {" 7", 1, 15}, {"no", 1, 15}, {"99999999999999999999999", 1, 15},
      {"2147483648", 1, 15},
  };
  for (const auto& c : casos) {
    if (c.valor)
      setenv("TRELVO_PRUEBA_ENTERO", c.valor, 1);
    else
      unsetenv("TRELVO_PRUEBA_ENTERO");
    // The arguments are the variable name, the default, the minimum and the maximum.
    EXPECT_EQ(trelvo::AjusteEntero("TRELVO_PRUEBA_ENTERO", 15, c.minimo, 2147483647L), c.esperado)
        << (c.valor ? c.valor : "(unset)");
  }
  // Cleared at the end so the last row's value does not reach other tests.
  unsetenv("TRELVO_PRUEBA_ENTERO");
}
