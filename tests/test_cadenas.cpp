/*
 * Table tests for the text helpers, each test on its own with no shared state. DividirRespetando
 * splits on a separator that ignores case, but not inside an open/close pair. ModificarArreglo
 * edits an optional list in which {"-1"} marks an emptied one. BuscarEnArreglo finds an entry by
 * substring or by equality. LeerSegmentos pulls out the text between "||-->" and "<--||". Case,
 * length and code-page helpers are checked on accented text and stray bytes.
 */
#include <gtest/gtest.h>

#include "base/texto.h"
#include "values/cadenas.h"

using namespace trelvo;

namespace {

// One row of the split table: the input, the separator, the open and close markers, and the pieces
// expected.
struct CasoDividir {
  std::string texto, sep, abre, cierra;
  Lista esperado;
};

TEST(DividirRespetando, Tabla) {
  const CasoDividir casos[] = {
      {"a [b c] d", " ", "[", "]", {"a", "[b c]", "d"}},
      {"x = [a=b]", "=", "[", "]", {"x ", " [a=b]"}},
      {"a [b c d", " ", "[", "]", {"a", "[b c d"}},
      {"a] [b c", " ", "[", "]", {"a]", "[b", "c"}},
      {"a  b", " ", "[", "]", {"a", "", "b"}},
      {"", " ", "[", "]", {}},
      {"abc", "", "[", "]", {"abc"}},
      {",a,", ",", "(", ")", {"", "a", ""}},
      {"f(a,\r\nb)\r\nc", "\r\n", "(", ")", {"f(a,\r\nb)", "c"}},
      {"aXbxc", "x", "", "", {"a", "b", "c"}},                            // separator ignores case
      {"a]] [b [c d] e", " ", "[", "]", {"a]]", "[b", "[c", "d]", "e"}},  // excess close never resets
      {"NP=0,(a,b),c", ",", "(", ")", {"NP=0", "(a,b)", "c"}},
  };
  for (const auto& c : casos) EXPECT_EQ(DividirRespetando(c.texto, c.sep, c.abre, c.cierra), c.esperado) << c.texto;
}

TEST(DividirRespetando, EntradaHostilNoRompe) {
  // A megabyte of unmatched opens puts every later separator inside, so only one piece comes back.
  std::string grande(1 << 20, '[');
  EXPECT_EQ(DividirRespetando(grande + " a b", " ", "[", "]").size(), 1u);
  std::string mucho;
  // The 200000 "a " pairs end with a separator, so the last of the 200001 pieces is empty.
  for (int i = 0; i < 200000; ++i) mucho += "a ";
  EXPECT_EQ(DividirRespetando(mucho, " ", "[", "]").size(), 200001u);
  // The explicit length of 9 keeps the embedded NUL, which a C-string constructor would cut off.
  const std::string raro("a\0b \xff\xfe [c", 9);
  EXPECT_EQ(DividirRespetando(raro, " ", "[", "]"), (Lista{std::string("a\0b", 3), "\xff\xfe", "[c"}));
}

TEST(ModificarArreglo, Tabla) {
  ListaOpcional l = Lista{"x"};
  // Removing the only item leaves the marker list rather than an empty one.
  ModificarArreglo(l, "", 0, false);
  EXPECT_EQ(l, Lista{"-1"});  // the emptied list is the marker
  // Adding to the marker replaces it, even when items follow the marker, as the next case shows.
  ModificarArreglo(l, "n", -1, true);
  EXPECT_EQ(l, Lista{"n"});
  ListaOpcional marca = Lista{"-1", "a", "b"};
  ModificarArreglo(marca, "z", -1, true);
  EXPECT_EQ(marca, Lista{"z"});
  ListaOpcional tres = Lista{"a", "b", "c"};
  // Index 5 is past the end of three items, so nothing changes.
  ModificarArreglo(tres, "", 5, false);
  EXPECT_EQ(tres, (Lista{"a", "b", "c"}));
  ModificarArreglo(tres, "", 1, false);
  EXPECT_EQ(tres, (Lista{"a", "c"}));
  ModificarArreglo(tres, "", -1, false);
  EXPECT_EQ(tres, Lista{"-1"});
  ListaOpcional ninguna;
  ModificarArreglo(ninguna, "v", -1, true);
  EXPECT_EQ(ninguna, Lista{"v"});
  ListaOpcional otra;
  // Removing from no list leaves no list, while adding to none creates one.
  ModificarArreglo(otra, "", 0, false);
  EXPECT_FALSE(otra.has_value());
}

TEST(BuscarEnArreglo, Tabla) {
  const ListaOpcional comandos = Lista{"[COPIARARCH]", "[BORRARARCH]", "[COPIARCARP]"};
  // With a last argument of 1, results count entries from 1: "copiar" hits the first entry and
  // "carp]" the third.
  EXPECT_EQ(BuscarEnArreglo("copiar", comandos, true, 1), 1);
  EXPECT_EQ(BuscarEnArreglo("", comandos, true, 1), 1);
  EXPECT_EQ(BuscarEnArreglo("carp]", comandos, true, 1), 3);
  EXPECT_EQ(BuscarEnArreglo("nada", comandos, true, 1), -1);
  // With false the match is by equality: "2" equals "02" as a number, and names keep their case.
  EXPECT_EQ(BuscarEnArreglo("2", Lista{"x", "02"}, false), 1);
  EXPECT_EQ(BuscarEnArreglo("HKLM", Lista{"hklm"}, false), -1);
  EXPECT_EQ(BuscarEnArreglo("hklm", Lista{"hklm"}, false), 0);
  EXPECT_EQ(BuscarEnArreglo("2", Lista{"x", "2a"}, false), -1);  // a number never equals a text
  EXPECT_EQ(BuscarEnArreglo("a", std::nullopt, true), -1);
}

TEST(LeerSegmentos, Tabla) {
  EXPECT_EQ(LeerSegmentos("||-->a<--||x||--> b <--||"), (Lista{"a", " b "}));
  // An unclosed segment still gives one piece, which the test expects without its final "!".
  EXPECT_EQ(LeerSegmentos("||-->sin cierre!"), (Lista{"sin cierre"}));
  EXPECT_EQ(LeerSegmentos("nada"), Lista{});
}

TEST(Texto, MayusculasYComparacion) {
  // "ÿ" and "ß" are expected to stay as they are.
  EXPECT_EQ(Mayusculas("árbol Ñu ÿ straße"), "ÁRBOL ÑU ÿ STRAßE");
  EXPECT_TRUE(IgualesSinCaso("Canción", "CANCIÓN"));
  EXPECT_FALSE(IgualesSinCaso("a", "á"));
  EXPECT_EQ(ReemplazarSinCaso("Hola HOLA hola", "hola", "x"), "x x x");
  EXPECT_EQ(BuscarSinCaso("xxÁrbol", "árbol"), 2u);
  // "año" is 4 bytes but 3 characters.
  EXPECT_EQ(Longitud("año"), 3u);
  EXPECT_EQ(Longitud("a\xff"), 2u);  // a stray byte counts as one character
}

TEST(Texto, CodigoDePaginaIdaYVuelta) {
  std::string todos;
  // All 256 byte values must come back unchanged from DesdeAnsi and then AAnsi.
  for (int b = 0; b < 256; ++b) todos.push_back(static_cast<char>(b));
  EXPECT_EQ(AAnsi(DesdeAnsi(todos)), todos);
  EXPECT_EQ(DesdeAnsi("\x80"), "€");
  EXPECT_EQ(AAnsi("€ñ"), "\x80\xf1");
  // A character outside the code page becomes "?" on the way back.
  EXPECT_EQ(AAnsi("漢"), "?");
  EXPECT_TRUE(EsUtf8Valido("ñ"));
  EXPECT_FALSE(EsUtf8Valido("\xf1"));
  EXPECT_FALSE(EsUtf8Valido("\xed\xa0\x80"));  // surrogates are not UTF-8
}

}  // namespace
