/*
 * Tests the keyed parameter collection and how the window fills it. ColParametros is checked
 * directly: lookup ignores case, items are numbered from 1, and a new key can go in before an
 * existing one. AgregoParametros is checked for turning the comma-separated text into defaults,
 * positional ORI and DST, and named values. Cargar is checked for how a run ends or continues:
 * help, the file dialog, a DST taken from the package's folder, and handing an executable to the
 * launcher. Each case builds its own Entorno, so no defaults carry over between cases.
 */
#include <gtest/gtest.h>

#include "base/error.h"
#include "base/parametros.h"
#include "support/entorno.h"

using namespace trelvo;
using namespace trelvo::pruebas;

namespace {

// Item takes positions 1 to Cantidad inclusive, so the loop starts at 1.
std::vector<std::string> Claves(const ColParametros& p) {
  std::vector<std::string> r;
  for (std::size_t i = 1; i <= p.Cantidad(); ++i) r.push_back(p.Item(i).Key);
  return r;
}

// Agregar's third argument names the key to insert before, matched ignoring case. An unknown one
// adds nothing, and an existing key only has its value replaced, keeping its place. The
// one-argument Valor returns "" for a missing key, and the two-argument Valor never creates one.
// Item throws Error for a missing key or a position past Cantidad (4 when there are 3 items).
TEST(ColParametros, AgregarReemplazaInsertaYTraga) {
  ColParametros p;
  p.Agregar("1", "ORI");
  p.Agregar("2", "DST");
  p.Agregar("x", "nuevo", "ori");
  EXPECT_EQ(Claves(p), (std::vector<std::string>{"ORI", "nuevo", "DST"}));
  p.Agregar("y", "otro", "NOEXISTE");  // no insertion point: nothing added
  EXPECT_FALSE(p.Existe("otro"));
  p.Agregar("5", "dst", "ORI");  // existing: only the value changes, no move
  EXPECT_EQ(Claves(p), (std::vector<std::string>{"ORI", "nuevo", "DST"}));
  EXPECT_EQ(p.Valor("DsT"), "5");
  EXPECT_EQ(p.Valor("falta"), "");
  p.Valor("falta", "z");
  EXPECT_FALSE(p.Existe("falta"));
  EXPECT_FALSE(p.Existe(""));
  EXPECT_THROW(p.Item("falta"), Error);
  EXPECT_THROW(p.Item(4), Error);
  p.Borrar("NUEVO");
  EXPECT_EQ(Claves(p), (std::vector<std::string>{"ORI", "DST"}));
  EXPECT_EQ(p.Item("dst").Dato, "5");
  p.BorrarTodo();
  EXPECT_EQ(p.Cantidad(), 0u);
  EXPECT_FALSE(p.Existe("ORI"));
}

// Numero reads a leading number and stops at the first character that cannot continue it: " 1"
// gives 1, "2,5" gives 2, "-1x" gives -1, and "SI" or "" give 0. Re-adding "F" replaces its value,
// so only one F exists.
TEST(ColParametros, NumeroDeInterruptor) {
  ColParametros p;
  const std::pair<const char*, double> casos[] = {{"1", 1},  {" 1", 1}, {"1.0", 1}, {"SI", 0},
                                                  {"NO", 0}, {"", 0},   {"2,5", 2}, {"-1x", -1}};
  for (auto [v, n] : casos) {
    p.Agregar(v, "F");
    EXPECT_EQ(p.Numero("F"), n) << v;
  }
}

// Only the listed keys are checked; any others the line produces are ignored.
struct CasoLinea {
  std::string linea;
  std::vector<std::pair<std::string, std::string>> valores;
};

// Unnamed pieces take ORI and DST by their position among all pieces, so in "NP=0,C:\\Paquete.upd"
// the path lands in DST, and pieces past the second ("c", "d") are dropped. Commas split even
// inside a path unless it is in parentheses. Values are trimmed, and a piece with two '=' reads as
// empty.
TEST(AgregoParametros, Tabla) {
  const CasoLinea casos[] = {
      {"", {{"ORI", ""}, {"ACT", "1"}, {"NP", "1"}, {"VE", "1"}, {"GL", "1"}, {"NB", "0"}}},
      {"\"C:\\Mis Cosas\\a.upd\"", {{"ORI", "C:\\Mis Cosas\\a.upd"}}},
      {"C:\\a.upd,D:\\Programa", {{"ORI", "C:\\a.upd"}, {"DST", "D:\\Programa"}}},
      {"ORI=C:\\a.upd,DST=D:\\Programa", {{"ORI", "C:\\a.upd"}, {"DST", "D:\\Programa"}}},
      {"C:\\a,b.upd", {{"ORI", "C:\\a"}, {"DST", "b.upd"}}},
      {"ori=C:\\a.upd", {{"ORI", "C:\\a.upd"}}},
      {"ORI=[C:\\a.upd]", {{"ORI", "[C:\\a.upd]"}}},
      {"NP=0,C:\\Paquete.upd", {{"ORI", ""}, {"DST", "C:\\Paquete.upd"}, {"NP", "0"}}},
      {"X=1=2,MIPAR= 7 ", {{"MIPAR", "7"}, {"X", ""}}},
      {"A=(1,2),B=3", {{"A", "(1,2)"}, {"B", "3"}}},
      {"a,b,c,d", {{"ORI", "a"}, {"DST", "b"}}},
  };
  for (const auto& c : casos) {
    Entorno e;
    e.ventana.AgregoParametros(c.linea);
    for (auto& [k, v] : c.valores) EXPECT_EQ(e.corrida().Parametros().Valor(k), v) << c.linea << " " << k;
  }
}

// The standard keys keep their fixed order. nb=5 updates NB in place at position 13, while the
// unknown MIPAR is appended last.
TEST(AgregoParametros, OrdenYNuevosAlFinal) {
  Entorno e;
  e.ventana.AgregoParametros("MIPAR=7,nb=5");
  EXPECT_EQ(Claves(e.corrida().Parametros()),
            (std::vector<std::string>{"ORI", "DST", "ACT", "NP", "MF", "VE", "CT", "GL", "CINI", "CONT", "INGCONT",
                                      "SE", "NB", "MIPAR"}));
  EXPECT_EQ(e.corrida().Parametros().Item(13).Dato, "5");
  EXPECT_TRUE(e.ventana.InicioPendiente());
}

TEST(AgregoParametros, EntradaHostilNoRompe) {
  std::string grande;
  // 1 MiB of pairs ending in a NUL, high bytes and unclosed parentheses must parse without
  // failing, with the first pair still read and over 1000 entries kept.
  for (int i = 0; grande.size() < (1 << 20); ++i) grande += "P" + std::to_string(i) + "=[v" + std::to_string(i) + "],";
  grande += std::string("Z=\0\xff\xfe", 5) + ",((((";
  Entorno e;
  e.ventana.AgregoParametros(grande);
  EXPECT_EQ(e.corrida().Parametros().Valor("P0"), "[v0]");
  EXPECT_GT(e.corrida().Parametros().Cantidad(), 1000u);
  // An opening parenthesis never closed joins everything after it.
  Entorno f;
  f.ventana.AgregoParametros("A=1,B=(2,C=3");
  EXPECT_EQ(f.corrida().Parametros().Valor("B"), "");
  EXPECT_EQ(f.corrida().Parametros().Valor("A"), "1");
}

// The help text is compared over its first 15 characters: "Parametros " (11) plus two CRLF pairs
// (4).
TEST(Cargar, AyudaYFinDelPrograma) {
  Entorno e;
  const Curso c = e.ventana.Cargar("?");
  EXPECT_TRUE(c.Termino()) << "the help ends the program";
  EXPECT_EQ(c.Codigo(), 0);
  EXPECT_EQ(e.persona.ayuda.substr(0, 15), "Parametros \r\n\r\n");
  EXPECT_NE(e.persona.ayuda.find("GL=[SI-No,1-0] Guarlar Log\r\nSE=[SI-No,1-0] Sin Error\r\n"), std::string::npos);
}

// The single queued empty answer is what the file dialog returns. The dialog entry carries its
// title and filter pairs separated by '|', and no status line is written.
TEST(Cargar, SinPaqueteAbreDialogoYTermina) {
  Entorno e;
  e.persona.respuestas.push_back("");
  EXPECT_EQ(e.ventana.Cargar("").Codigo(), kSalidaTemprana);
  ASSERT_EQ(e.persona.mostrado.size(), 1u);
  EXPECT_EQ(e.persona.mostrado[0],
            "abrir: Abrir Archivo de Actualización|Actualizacion (*.upd)|*.upd|Todos (*.*)|*.*|");
  EXPECT_TRUE(e.persona.lineas.empty());
}

// DST is the text before the package path's last backslash: "C:\\Paq\\a.upd" gives "C:\\Paq", and
// "C:\\a.upd" gives "C:".
TEST(Cargar, DestinoCompactaYEjecutable) {
  {
    Entorno e;
    PrefijoTemporal::Escribir(e.pfx.EnC("Paq/a.upd"), "x");
    EXPECT_FALSE(e.ventana.Cargar("C:\\Paq\\a.upd,VE=SI,ACT=2").Termino());
    EXPECT_EQ(e.corrida().Parametros().Valor("DST"), "C:\\Paq");
    EXPECT_TRUE(e.persona.compacta);
    EXPECT_FALSE(e.ventana.InicioPendiente());
    EXPECT_EQ(e.persona.lineas, std::vector<std::string>{"Actualizar desde C:\\Paq\\a.upd"});
  }
  {
    Entorno e;
    PrefijoTemporal::Escribir(e.pfx.EnC("a.upd"), "x");
    EXPECT_FALSE(e.ventana.Cargar("C:\\a.upd").Termino());
    EXPECT_EQ(e.corrida().Parametros().Valor("DST"), "C:");  // a package in a drive's root
  }
  {
    // A package whose only "\\" comes first: the text before it is empty, so
    // DST stays empty (no move), never "\\" nor the program's folder.
    Entorno e;
    PrefijoTemporal::Escribir(e.pfx.EnC("a.upd"), "x");
    EXPECT_FALSE(e.ventana.Cargar("\\a.upd").Termino());
    EXPECT_EQ(e.corrida().Parametros().Valor("DST"), "");
  }
  {
    // With no ORI at all, DST falls back to the context's current folder, and the status line ends
    // with an empty origin.
    Entorno e;
    EXPECT_FALSE(e.ventana.Cargar("ACC=").Termino());
    EXPECT_EQ(e.corrida().Parametros().Valor("DST"), e.ctx.directorioActual);
    EXPECT_EQ(e.persona.lineas, std::vector<std::string>{"Actualizar desde "});
  }
  {
    // An executable, whatever the case of its extension, is handed to the launcher instead of
    // being extracted; the run ends early after one status line.
    Entorno e;
    PrefijoTemporal::Escribir(e.pfx.EnC("Setup.ExE"), "x");
    EXPECT_EQ(e.ventana.Cargar("C:\\Setup.ExE").Codigo(), kSalidaTemprana);
    ASSERT_EQ(e.lanzador.iniciados.size(), 1u);
    EXPECT_EQ(e.persona.lineas.size(), 1u);
  }
}

}  // namespace
