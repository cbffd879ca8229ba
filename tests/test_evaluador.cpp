// The expression evaluator. The language cases live in tests/expresiones/
// *.expr, one case a line, run by the driver below:
//
//   expression  =>  expected                 the value, and no message box
//   expression  =>  !description             "" and one box with that text
//   expression  =>  expected  |  NAME = v    afterwards parameter NAME holds v
//                             |  bandera = -1    the caller's flag came back -1
//                             |  texto = t       the text came back as t
//                             |  mensaje = d     a box with the text d was shown
//   @param NAME = value     a parameter every following case starts with
//   @limpiar                no parameters from here on
//   @bandera N              substitution flag of the following cases (default 0)
//   @regional NAME          regional settings: "es" or a locale name
//   // comment              (blank lines are skipped too)
//
// The separators are "  =>  " and "  |  ", two blanks on each side. A side
// written in double quotes is taken as written, with \r \n \t \0 \xHH \\ \"
// escapes; otherwise blanks around it are dropped. Every case starts from a
// fresh host: the declared parameters, a clock at 05/04/2016 14:07:37.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "eval/evaluador.h"
#include "support/persona_falsa.h"
#include "values/cadenas.h"

namespace trelvo {
void PrintTo(const FechaHora& f, std::ostream* os) {
  *os << f.anio << "-" << f.mes << "-" << f.dia << " " << f.hora << ":" << f.minuto << ":" << f.segundo;
}
}  // namespace trelvo

namespace {

using namespace trelvo;
namespace fs = std::filesystem;

// The person in front of the window: records every box with its buttons.
class PersonaDeEvaluacion : public pruebas::PersonaFalsa {
 public:
  std::vector<std::string> cajas;  // "title|text"
  std::vector<Botones> botones;
  Respuesta Mensaje(const std::string& texto, const std::string& titulo, Icono icono, Botones b) override {
    cajas.push_back(titulo + "|" + texto);
    botones.push_back(b);
    return PersonaFalsa::Mensaje(texto, titulo, icono, b);
  }
};

// The evaluator's host in tests: everything it asks for, faked or real.
class Anfitrion : public AnfitrionEvaluador {
 public:
  ColParametros parametros;
  PersonaDeEvaluacion persona;
  pruebas::RelojFijo reloj;
  pruebas::AzarGuionado azar;
  Regional regional = Regional::Espanol();
  EstadoEvaluador estado;

  ColParametros& ParametrosEval() override { return parametros; }
  Persona& PersonaEval() override { return persona; }
  Reloj& RelojEval() override { return reloj; }
  Azar& AzarEval() override { return azar; }
  const Regional& RegionalEval() override { return regional; }
  EstadoEvaluador& EstadoEval() override { return estado; }
};

Regional RegionalDe(const std::string& nombre) {
  return nombre == "es" ? Regional::Espanol() : Regional::DeLocale(nombre);
}

// ---------------------------------------------------------------------------
// The .expr driver

std::string Desescapar(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      r.push_back(s[i]);
      continue;
    }
    const char c = s[++i];
    if (c == 'r')
      r.push_back('\r');
    else if (c == 'n')
      r.push_back('\n');
    else if (c == 't')
      r.push_back('\t');
    else if (c == '0')
      r.push_back('\0');
    else if (c == 'x' && i + 2 < s.size()) {
      r.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else
      r.push_back(c);
  }
  return r;
}

// A side of a line: quoted as written, otherwise trimmed.
std::string Lado(std::string_view s) {
  const std::string t = Recortar(s);
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
    return Desescapar(std::string_view(t).substr(1, t.size() - 2));
  return t;
}

std::vector<std::string> Partir(std::string_view s, std::string_view sep) {
  std::vector<std::string> r;
  std::size_t i = 0;
  for (std::size_t p; (p = s.find(sep, i)) != std::string_view::npos; i = p + sep.size())
    r.emplace_back(s.substr(i, p - i));
  r.emplace_back(s.substr(i));
  return r;
}

struct Caso {
  int linea = 0;
  std::string expresion, esperado;
  std::vector<std::pair<std::string, std::string>> parametros;  // the table it starts with
  std::vector<std::pair<std::string, std::string>> comprobaciones;
  std::int16_t bandera = 0;
  std::string regional = "es";
};

std::vector<Caso> LeerCasos(const fs::path& archivo) {
  std::ifstream f(archivo, std::ios::binary);
  std::vector<Caso> casos;
  Caso base;
  std::string linea;
  int n = 0;
  while (std::getline(f, linea)) {
    ++n;
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    const std::string t = Recortar(linea);
    if (t.empty() || t.rfind("//", 0) == 0) continue;
    if (t.rfind("@param ", 0) == 0) {
      const std::size_t igual = t.find(" = ");
      if (igual == std::string::npos) throw std::runtime_error("@param without \" = \" at line " + std::to_string(n));
      base.parametros.emplace_back(Lado(t.substr(7, igual - 7)), Lado(t.substr(igual + 3)));
    } else if (t == "@limpiar") {
      base.parametros.clear();
    } else if (t.rfind("@bandera ", 0) == 0) {
      base.bandera = static_cast<std::int16_t>(std::stoi(t.substr(9)));
    } else if (t.rfind("@regional ", 0) == 0) {
      base.regional = Recortar(t.substr(10));
    } else {
      const auto lados = Partir(linea, "  =>  ");
      if (lados.size() != 2) throw std::runtime_error("no \"  =>  \" at line " + std::to_string(n));
      Caso c = base;
      c.linea = n;
      c.expresion = Lado(lados[0]);
      auto partes = Partir(lados[1], "  |  ");
      const std::string esperado = Recortar(partes[0]);
      if (!esperado.empty() && esperado.front() == '!') {
        c.esperado = "";
        c.comprobaciones.emplace_back("mensaje", Recortar(esperado.substr(1)));
      } else {
        c.esperado = Lado(partes[0]);
      }
      for (std::size_t k = 1; k < partes.size(); ++k) {
        const std::size_t igual = partes[k].find(" = ");
        if (igual == std::string::npos) throw std::runtime_error("check without \" = \" at line " + std::to_string(n));
        c.comprobaciones.emplace_back(Recortar(partes[k].substr(0, igual)), Lado(partes[k].substr(igual + 3)));
      }
      casos.push_back(std::move(c));
    }
  }
  return casos;
}

std::vector<std::string> ArchivosDeExpresiones() {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(fs::path(TRELVO_TESTS_DIR) / "expresiones"))
    if (e.path().extension() == ".expr") r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

class Expresiones : public ::testing::TestWithParam<std::string> {};

TEST_P(Expresiones, DanSuValor) {
  const fs::path archivo = fs::path(TRELVO_TESTS_DIR) / "expresiones" / GetParam();
  const std::vector<Caso> casos = LeerCasos(archivo);
  ASSERT_FALSE(casos.empty()) << archivo;
  for (const Caso& c : casos) {
    SCOPED_TRACE(GetParam() + ":" + std::to_string(c.linea) + ": " + c.expresion);
    Anfitrion a;
    a.regional = RegionalDe(c.regional);
    for (const auto& [k, v] : c.parametros) a.parametros.Agregar(v, k);
    std::string texto = c.expresion;
    std::int16_t bandera = c.bandera;
    const std::string valor = Evaluar(a, texto, bandera);
    EXPECT_EQ(valor, c.esperado);
    std::vector<std::string> cajasEsperadas;
    for (const auto& [que, v] : c.comprobaciones) {
      if (que == "mensaje")
        cajasEsperadas.push_back("Mendral|" + v);
      else if (que == "bandera")
        EXPECT_EQ(bandera, std::stoi(v));
      else if (que == "texto")
        EXPECT_EQ(texto, v);
      else {
        EXPECT_TRUE(a.parametros.Existe(que)) << "parameter " << que;
        EXPECT_EQ(a.parametros.Valor(que), v) << "parameter " << que;
      }
    }
    EXPECT_EQ(a.persona.cajas, cajasEsperadas);
    for (Botones b : a.persona.botones) EXPECT_EQ(b, Botones::Aceptar);
  }
}

INSTANTIATE_TEST_SUITE_P(Archivos, Expresiones, ::testing::ValuesIn(ArchivosDeExpresiones()), [](const auto& info) {
  std::string n = info.param.substr(0, info.param.find('.'));
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// ---------------------------------------------------------------------------
// Nesting and runaway evaluations

std::string Repetir(std::string_view s, std::size_t n) {
  std::string r;
  r.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) r.append(s);
  return r;
}

// An expression nested n deep, of each kind the language nests.
std::string Anidar(const std::string& tipo, std::size_t n) {
  if (tipo == "corchetes") return Repetir("[", n) + "1+1" + Repetir("]", n);
  if (tipo == "parentesis") return Repetir("(", n) + "5" + Repetir(")", n);
  if (tipo == "si") return Repetir("SI(1;", n) + "7" + Repetir(";0)", n);
  if (tipo == "eval") return Repetir("EVAL(", n) + "1=1" + Repetir(")", n);
  if (tipo == "entero") return Repetir("ENTERO(", n) + "7,5" + Repetir(")", n);
  return {};
}

TEST(Anidamiento, DiezNivelesSeEvaluan) {
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"corchetes", "2"}, {"parentesis", "5"}, {"si", "7"}, {"eval", "1"}, {"entero", "7"}};
  for (const auto& [tipo, esperado] : casos) {
    SCOPED_TRACE(tipo);
    Anfitrion a;
    EXPECT_EQ(EvaluarTexto(a, Anidar(tipo, 10), 0), esperado);
    EXPECT_TRUE(a.persona.cajas.empty());
  }
}

TEST(Anidamiento, MasAllaDelLimiteFallaConUnMensaje) {
  const std::string mensaje = "Mendral|La expresión tiene demasiados niveles anidados: el máximo es 100";
  for (std::size_t n : {std::size_t{101}, std::size_t{1000}, std::size_t{1000000}}) {
    for (const std::string tipo : {"corchetes", "parentesis", "si", "eval", "entero"}) {
      SCOPED_TRACE(tipo + " " + std::to_string(n));
      Anfitrion a;
      EXPECT_EQ(EvaluarTexto(a, Anidar(tipo, n), 0), "");
      EXPECT_EQ(a.persona.cajas, std::vector<std::string>{mensaje});
    }
  }
  // At the limit itself it still evaluates.
  Anfitrion a;
  EXPECT_EQ(EvaluarTexto(a, Anidar("corchetes", 100), 0), "2");
  EXPECT_EQ(EvaluarTexto(a, Anidar("parentesis", 100), 0), "5");
  EXPECT_TRUE(a.persona.cajas.empty());
}

TEST(Anidamiento, RecursionesSinFinTerminanConUnMensaje) {
  const std::string anidada = "Mendral|La expresión tiene demasiados niveles anidados: el máximo es 100";
  const std::string compleja = "Mendral|La expresión es demasiado larga o compleja para evaluarla";
  struct Caso {
    std::vector<std::pair<std::string, std::string>> parametros;
    std::string expresion;
    std::int16_t bandera;
    std::string mensaje;
  };
  const std::vector<Caso> casos = {
      // A parameter whose value names itself.
      {{{"P", "[P]"}}, "[P]", -1, anidada},
      {{{"P", "[P]+1"}}, "P", -1, anidada},
      {{{"X", "V(X)"}}, "V(X)", 0, anidada},
      // Two parameters naming each other.
      {{{"A", "[B]"}, {"B", "[A]"}}, "[A]", -1, anidada},
      // Each round puts the name back and the text grows.
      {{{"P", "[0]P"}}, "[0] P+1 [9]", -1, compleja},
      // Each name doubles the text.
      {{{"P", "[P][P]"}}, "[P]", -1, anidada},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.expresion);
    Anfitrion a;
    for (const auto& [k, v] : c.parametros) a.parametros.Agregar(v, k);
    EXPECT_EQ(EvaluarTexto(a, c.expresion, c.bandera), "");
    EXPECT_EQ(a.persona.cajas, std::vector<std::string>{c.mensaje});
  }
}

// Forty parameters, each naming the next twice in two spellings: without a
// limit on the work, the evaluations would double with every level (2^39).
TEST(Anidamiento, ExpansionExponencialSeCorta) {
  Anfitrion a;
  auto nombre = [](int i) { return std::string(i < 10 ? "P0" : "P") + std::to_string(i); };
  for (int i = 40; i >= 1; --i) {
    const std::string sig = nombre(i + 1);
    a.parametros.Agregar(i == 40 ? "1" : "[" + sig + "]+[ " + sig + "]", nombre(i));
  }
  EXPECT_EQ(EvaluarTexto(a, "[P01]", -1), "");
  EXPECT_EQ(a.persona.cajas,
            std::vector<std::string>{"Mendral|La expresión es demasiado larga o compleja para evaluarla"});
  // A short chain of the same kind is computed.
  Anfitrion b;
  for (int i = 5; i >= 1; --i) {
    const std::string sig = "P" + std::to_string(i + 1);
    b.parametros.Agregar(i == 5 ? "1" : "[" + sig + "]+[ " + sig + "]", "P" + std::to_string(i));
  }
  EXPECT_EQ(EvaluarTexto(b, "[P1]", -1), "16");
  EXPECT_TRUE(b.persona.cajas.empty());
}

// ---------------------------------------------------------------------------
// The substitution flag

TEST(Bandera, SeEnciendeConParYComparacionesYSeReiniciaEnLaSiguienteLlamada) {
  Anfitrion a;
  a.parametros.Agregar("5", "CLAVE");
  std::string texto = "[EVAL(A=A)] [CLAVE]";
  std::int16_t bandera = 0;
  // The comparison switches substitution on for the rest of the evaluation.
  EXPECT_EQ(Evaluar(a, texto, bandera), "1 5");
  EXPECT_EQ(bandera, 0);  // the caller's flag is not touched by a comparison
  EXPECT_EQ(a.estado.Bandera(), -1);
  // The next outside call starts from its own flag again.
  EXPECT_EQ(EvaluarTexto(a, "[1] [CLAVE]", 0), "1 CLAVE");
  EXPECT_EQ(a.estado.Bandera(), 0);

  texto = "PAR(X=[CLAVE])";
  bandera = 0;
  EXPECT_EQ(Evaluar(a, texto, bandera), "");
  EXPECT_EQ(bandera, -1);
  EXPECT_EQ(a.parametros.Valor("X"), "5");

  texto = "PARNV(Y=[CLAVE])";
  bandera = 0;
  EXPECT_EQ(Evaluar(a, texto, bandera), "");
  EXPECT_EQ(bandera, 0);
  EXPECT_EQ(a.parametros.Valor("Y"), "CLAVE");  // the name is not replaced
}

TEST(Bandera, CadaAnfitrionTieneLaSuya) {
  Anfitrion uno, otro;
  uno.parametros.Agregar("5", "CLAVE");
  otro.parametros.Agregar("5", "CLAVE");
  EXPECT_EQ(EvaluarTexto(uno, "EVAL(A=A)", 0), "1");
  EXPECT_EQ(uno.estado.Bandera(), -1);
  EXPECT_EQ(otro.estado.Bandera(), 0);
  EXPECT_EQ(EvaluarTexto(otro, "[CLAVE]+1", 0), "1");
}

// The names are read afresh whenever entries came or went, between
// evaluations or inside one.
TEST(Sustitucion, SigueLosCambiosDeLaTabla) {
  Anfitrion a;
  a.parametros.Agregar("1", "A");
  a.parametros.Agregar("2", "B");
  EXPECT_EQ(EvaluarTexto(a, "[A]+[B]", -1), "3");
  a.parametros.BorrarTodo();
  a.parametros.Agregar("5", "C");
  a.parametros.Agregar("7", "D");
  EXPECT_EQ(EvaluarTexto(a, "[C]+[D]+[A]", -1), "12");
  a.parametros.Borrar("C");
  a.parametros.Agregar("9", "E");
  EXPECT_EQ(EvaluarTexto(a, "[C]+[D]+[E]", -1), "16");
  // PAR adds N in the middle of the evaluation; the next round replaces it.
  EXPECT_EQ(EvaluarTexto(a, "[PAR(N=4)][N]+1", -1), "5");
  // A value change keeps the names.
  a.parametros.Agregar("10", "D");
  EXPECT_EQ(EvaluarTexto(a, "[D]+1", -1), "11");
  // Another table behind the same host.
  ColParametros otra;
  otra.Agregar("3", "D");
  std::swap(a.parametros, otra);
  EXPECT_EQ(EvaluarTexto(a, "[D]+1", -1), "4");
  EXPECT_TRUE(a.persona.cajas.empty());
}

// ---------------------------------------------------------------------------
// Errors

TEST(Errores, UnErrorTerminaSoloLaEvaluacionMasInterna) {
  Anfitrion a;
  // The failing group yields "" and the outer evaluation goes on with it.
  EXPECT_EQ(EvaluarTexto(a, "[SI(1;A)]+5", 0), "5");
  EXPECT_EQ(a.persona.cajas, std::vector<std::string>{"Mendral|Falta uno de los parametros"});
  EXPECT_EQ(a.persona.botones, std::vector<Botones>{Botones::Aceptar});
}

TEST(Errores, TextosDeLaTabla) {
  EXPECT_EQ(Error(errores::kFaltaUnParentesis).Descripcion(), "Falta un )");
  EXPECT_EQ(Error(errores::kFaltaUnParametro).Descripcion(), "Falta uno de los parametros");
  EXPECT_EQ(Error(errores::kFaltaUnTermino).Descripcion(), "Falta un termino en la funcion Condicion");
}

// ---------------------------------------------------------------------------
// Any input

TEST(Entradas, BytesCualesquieraNoRompenNada) {
  const std::vector<std::string> entradas = {
      std::string("\0", 1),
      std::string("[\0]", 3),
      std::string("SI(\0;1;2)", 9),
      "\xff\xfe[",
      "\xc3",
      "[\xc3\xa1]+\xe2\x82",
      "#\xff#",
      "PAR(\xc3=\xff)",
      "EVAL(\xff ENLIST \xfe)",
      "AGREGOFECHA(\xff;1;2)",
      std::string("PAR(\0)", 6),
      "ENTEXTO(\xc3\xa1\xc3;\xc3)",
      "]][[",
      "))((",
      "#",
      "-",
      "--",
      "*/+-",
      "(((",
      ")))",
      ";;;",
  };
  for (const std::string& e : entradas) {
    for (std::int16_t bandera : {std::int16_t{0}, std::int16_t{-1}}) {
      Anfitrion a;
      a.parametros.Agregar("\xff", "\xc3");
      a.parametros.Agregar("1", "A");
      EvaluarTexto(a, e, bandera);  // what matters: it returns
    }
  }
  Anfitrion a;
  EXPECT_EQ(EvaluarTexto(a, std::string("#a\0b#", 5), 0), std::string("a\0b", 3));
  EXPECT_EQ(EvaluarTexto(a, "#\xff\xfe#", 0), "\xff\xfe");
  EXPECT_EQ(EvaluarTexto(a,
                         "ENTEXTO(\xc3\xa1"
                         "b;b)",
                         0),
            "2");
}

TEST(Entradas, TextosLargosEnTiempoLineal) {
  Anfitrion a;
  // Half a million operands.
  EXPECT_EQ(EvaluarTexto(a, "1" + Repetir("+1", 499999), 0), "500000");
  // A long literal and a long group.
  const std::string largo = Repetir("abc ", 250000);
  EXPECT_EQ(EvaluarTexto(a, "#" + largo + "#", 0), largo);
  EXPECT_EQ(EvaluarTexto(a, "#[" + largo + "x]#", 0), Recortar(largo + "x"));
  // A long parameter value drawn into a short expression.
  a.parametros.Agregar(Repetir("a ", 500000) + "b", "X");
  EXPECT_EQ(EvaluarTexto(a, "SI([X]=[X];1;0)", -1), "1");
  // Long arguments of a function.
  EXPECT_EQ(EvaluarTexto(a, "PROM(" + Repetir("2;", 100000) + "2)", 0), "2");
  EXPECT_TRUE(a.persona.cajas.empty());
}

// ---------------------------------------------------------------------------
// Random texts and arithmetic pieces

TEST(TextoAleatorio, SesentaYUnSimbolosSinZ) {
  Anfitrion a;
  for (int i = 0; i < 61; ++i) a.azar.valores.push_back((i + 0.5) / 61);
  EXPECT_EQ(TextoAleatorio(a, 61), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYabcdefghijklmnopqrstuvwxyz");
  a.azar.valores = {0.0, 0.9999999};
  EXPECT_EQ(TextoAleatorio(a, 2), "0z");
  EXPECT_EQ(TextoAleatorio(a, 7).size(), 7u);
  EXPECT_EQ(TextoAleatorio(a, 0), "");
  pruebas::AzarGuionado azar;  // a long run of the fake's own sequence
  a.azar = azar;
  const std::string t = TextoAleatorio(a, 5000);
  EXPECT_EQ(t.find('Z'), std::string::npos);
  EXPECT_EQ(t.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYabcdefghijklmnopqrstuvwxyz"), std::string::npos);
}

// The evaluator's one-pass split gives what the toolkit's split gives.
TEST(PartirRespetando, IgualQueDividirRespetando) {
  const std::string alfabeto[] = {"(", ")", ";", "-", "O", "R", "o",        "r",
                                  "A", "N", "D", "a", " ", "x", "\xc3\xb3", "\xc3\x93"};
  const std::string separadores[] = {";", "-", "=", "OR", "AND", "or", " ENLIST ", "\xc3\xb3"};
  std::uint32_t semilla = 12345;
  auto azar = [&](std::uint32_t n) {
    semilla = semilla * 1103515245u + 12345u;
    return (semilla >> 8) % n;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string t;
    const std::uint32_t largo = azar(24);
    for (std::uint32_t k = 0; k < largo; ++k) t += alfabeto[azar(std::size(alfabeto))];
    for (const std::string& sep : separadores)
      ASSERT_EQ(PartirRespetando(t, sep, '(', ')'), DividirRespetando(t, sep, "(", ")")) << t << " | " << sep;
  }
}

// The evaluator's quick readers and writer give what the general ones give.
TEST(LecturaRapida, IgualQueLasConversiones) {
  const std::string alfabeto[] = {"0",  "1", "2", "9",     "5", ",", ".", "-", "+",        " ",
                                  "\t", "e", "E", "/",     ":", "a", "m", "x", "\xc2\xa0", "\xe2\x80\xaf",
                                  "'",  "#", "(", "marzo", "pm"};
  const Regional regiones[] = {Regional::Espanol(), Regional::DeLocale("en_US.UTF-8"),
                               Regional::DeLocale("fr_FR.UTF-8"), Regional::DeLocale("de_DE.UTF-8")};
  std::uint32_t semilla = 777;
  auto azar = [&](std::uint32_t n) {
    semilla = semilla * 1103515245u + 12345u;
    return (semilla >> 8) % n;
  };
  for (const Regional& r : regiones) {
    for (int i = 0; i < 40000; ++i) {
      std::string t;
      const std::uint32_t largo = azar(20);
      for (std::uint32_t k = 0; k < largo; ++k) t += alfabeto[azar(std::size(alfabeto))];
      ASSERT_EQ(NumeroRapido(t, r), LeerNumeroEstricto(t, r)) << "[" << t << "]";
      ASSERT_EQ(FechaRapida(t, r), LeerFecha(t, r)) << "[" << t << "]";
    }
    const double valores[] = {0,
                              -0.0,
                              1,
                              -1,
                              7,
                              1e14,
                              999999999999999,
                              1e15,
                              -1e15,
                              1e16,
                              2.5,
                              -2.5,
                              1e-5,
                              123456789012345678.0,
                              0.1 + 0.2,
                              1.0 / 3,
                              4294967296.0,
                              -9007199254740993.0};
    for (double v : valores) ASSERT_EQ(EscribirRapido(v, r), EscribirNumero(v, r)) << v;
    for (int i = 0; i < 40000; ++i) {
      const double v = (static_cast<double>(azar(2000001)) - 1000000) * std::pow(10.0, static_cast<int>(azar(24)) - 8);
      ASSERT_EQ(EscribirRapido(v, r), EscribirNumero(v, r)) << v;
    }
  }
}

TEST(DividirOperandos, SignosYParentesis) {
  struct Caso {
    std::string texto, operador;
    std::vector<std::string> piezas;
  };
  const std::vector<Caso> casos = {
      {"-5-3", "-", {"-5", "3"}},
      {"5--3", "-", {"5", "-3"}},
      {"5---3", "-", {"5", "-", "3"}},
      {"2*-3", "-", {"2*-3"}},
      {"2*-3-1", "-", {"2*-3", "1"}},
      {"(1-2)-3", "-", {"(1-2)", "3"}},
      {"SI(1;A-B)", "-", {"SI(1;A-B)"}},
      {"1++2", "+", {"1", "2"}},
      {"+1", "+", {"1"}},
      {"2*", "-", {"2*"}},
      {"8/2*2", "*", {"8/2", "2"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.texto);
    bool encontrado = false;
    EXPECT_EQ(DividirOperandos(c.texto, c.operador, encontrado), c.piezas);
    EXPECT_EQ(encontrado, c.piezas.size() > 1);
  }
}

}  // namespace
