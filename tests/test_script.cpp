// Loading lines into command records, the command list, the executor's
// rules and the file and folder actions, on a temporary prefix.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "base/registro.h"
#include "eval/cifrado.h"
#include "script/comandos.h"
#include "support/entorno_corrida.h"
#include "support/variable.h"
#include "values/referencias.h"

using namespace trelvo;
using namespace trelvo::pruebas;
namespace fs = std::filesystem;

namespace {

DatosAcciones Reg(std::string clave, int accion, std::string a = "", std::string b = "") {
  DatosAcciones r;
  r.Key = std::move(clave);
  r.Accion = accion;
  r.DatoA = std::move(a);
  r.DatoB = std::move(b);
  return r;
}

std::vector<DatosAcciones> Registros(Corrida& m) { return {m.Acciones().begin(), m.Acciones().end()}; }

TEST(ReemplazarParametros, Tabla) {
  struct Caso {
    std::vector<std::pair<std::string, std::string>> tabla;
    std::string texto, esperado;
  };
  const Caso casos[] = {
      {{{"DST", "C:\\Destino"}}, "[COPIARARCH] a.txt [dst]\\b.txt", "[COPIARARCH] a.txt [C:\\Destino]\\b.txt"},
      {{{"[X]", "1"}}, "a [x] b", "a [1] b"},
      {{{"A", "[B]"}, {"B", "5"}}, "[A]", "[[5]]"},
      {{{"B", "5"}, {"A", "[B]"}}, "[A]", "[[B]]"},
      {{{"A", "1"}}, "[Y] [a] [A]", "[Y] [1] [1]"},
      {{}, "[nada]", "[nada]"},
      // A value is searched by the entries after its own only.
      {{{"A", "[A]"}}, "[A]", "[[A]]"},
      {{{"A", "B"}, {"B", "5"}}, "[A]", "[5]"},
      {{{"B", "5"}, {"A", "B"}}, "[A]", "[B]"},
      {{{"A", "1"}, {"B", "[a]"}}, "[B] [A]", "[[a]] [1]"},
      {{{"A", "[A]"}, {"[A]", "2"}}, "[a]", "[[2]]"},
      {{{"A", "[B][B]"}, {"B", "[C]"}, {"C", "7"}}, "[A]", "[[[7]][[7]]]"},
      {{{"A", "x]y[B"}, {"B", "5"}}, "[A]", "[x]y[5]"},
      {{{"A", "x]"}, {"X", "y"}}, "[A]", "[y]]"},
      {{{"A", ""}, {"[", "z"}}, "[A]", "[z]"},
      // Names with a bracket at one end, accents, brackets that do not pair.
      {{{"Q]", "9"}, {"[R", "8"}}, "[q][r]", "[9][8]"},
      {{{"AÑO", "2024"}}, "[año] [AÑO] [ano]", "[2024] [2024] [ano]"},
      {{{"A", "1"}}, "[[A] [A [A]] ]A[", "[[1] [A [1]] ]A["},
      // A name with a bracket inside is searched as written, in its turn.
      {{{"A", "1"}, {"A]B", "x"}}, "[A]B]", "[1]B]"},
      {{{"A]B", "x"}, {"A", "1"}}, "[a]b] [A]", "[x] [1]"},
      {{{"A", "b"}, {"B]C", "w"}}, "[A]c]", "[w]"},
      {{{"A", "b]"}, {"B]C", "w"}}, "[A]c]", "[b]]c]"},
  };
  for (const auto& c : casos) {
    EntornoCorrida e;
    for (auto& [k, v] : c.tabla) e.corrida.Parametros().Agregar(v, k);
    EXPECT_EQ(e.corrida.ReemplazarParametros(c.texto), c.esperado) << c.texto;
  }
  EntornoCorrida e;
  e.corrida.Parametros().Agregar("C:\\Program Files\\App", "RUTA");
  EXPECT_EQ(DividirRespetando(e.corrida.ReemplazarParametros("[COPIARARCH] [RUTA]\\a.txt C:\\b"), " ", "[", "]").size(),
            3u);
}

// A value naming the next entry, 100,000 times over: each level is read
// on in turn, without a level of calls for each.
TEST(ReemplazarParametros, CadenaLargaDeReferencias) {
  constexpr int kLargo = 100000;
  ColParametros tabla;
  for (int i = 0; i < kLargo; ++i)
    tabla.Agregar(i + 1 < kLargo ? "x[P" + std::to_string(i + 1) + "]" : "fin", "P" + std::to_string(i));
  const std::string r = trelvo::ReemplazarParametros(tabla, "[p0]");
  const std::string medio = "[fin]";
  ASSERT_EQ(r.size(), 2u * (kLargo - 1) + medio.size() + (kLargo - 1));
  std::string esperado;
  for (int i = 0; i + 1 < kLargo; ++i) esperado += "[x";
  esperado += medio + std::string(kLargo - 1, ']');
  EXPECT_TRUE(r == esperado);
}

// A result past TRELVO_VALOR_MAXIMO is refused before it is built, on both
// ways of replacing (a name with a bracket inside takes the slower one),
// and by [REMPLAZATEXTO]'s replace; one just under it is built.
TEST(ReemplazarParametros, ValorMasLargoQueElMaximo) {
  VariableTemporal maximo("TRELVO_VALOR_MAXIMO", "1");
  for (const char* raro : {"", "a]b"}) {
    ColParametros tabla;
    if (*raro) tabla.Agregar("x", raro);
    tabla.Agregar(std::string(300000, 'v'), "V");
    EXPECT_EQ(trelvo::ReemplazarParametros(tabla, "[V][V][V]").size(), 3u * 300002) << raro;
    EXPECT_THROW(trelvo::ReemplazarParametros(tabla, "[V][V][V][V]"), ValorDemasiadoLargo) << raro;
  }
  EXPECT_EQ(ReemplazarAcotado(std::string(500000, 'x'), "X", "yy").size(), 1000000u);
  EXPECT_THROW(ReemplazarAcotado(std::string(600000, 'x'), "X", "yy"), ValorDemasiadoLargo);
}

// Any table and text give what replacing entry by entry, in table order,
// gives: names and values drawn from brackets, letters of both cases and
// an accented one.
TEST(ReemplazarParametros, ComoEntradaPorEntrada) {
  std::mt19937 azar(25);
  const std::vector<std::string> piezas = {"[", "]", "a", "B", "b", "ñ", "Ñ", " "};
  auto armar = [&](std::size_t maximo) {
    std::string s;
    for (std::size_t n = azar() % (maximo + 1); n > 0; --n) s += piezas[azar() % piezas.size()];
    return s;
  };
  for (int vuelta = 0; vuelta < 3000; ++vuelta) {
    ColParametros tabla;
    for (std::size_t n = azar() % 7; n > 0; --n) tabla.Agregar(armar(4), armar(3));
    const std::string texto = armar(30);
    std::string esperado = texto;
    for (std::size_t i = 1; i <= tabla.Cantidad(); ++i) {
      const ClaDatSimple& e = tabla.Item(i);
      const std::string buscar =
          std::string(EmpiezaCon(e.Key, "[") ? "" : "[") + e.Key + (TerminaCon(e.Key, "]") ? "" : "]");
      esperado = ReemplazarSinCaso(esperado, buscar, "[" + e.Dato + "]");
    }
    std::string nombres;
    for (std::size_t i = 1; i <= tabla.Cantidad(); ++i) nombres += tabla.Item(i).Key + "=" + tabla.Item(i).Dato + " ";
    ASSERT_EQ(trelvo::ReemplazarParametros(tabla, texto), esperado) << nombres << "| " << texto;
  }
}

struct CasoCarga {
  std::string linea;
  bool produce;
  int accion;
  std::string a, b, c, d;
};

TEST(CargarDatosDesdeTexto, FormasDeLosCampos) {
  const CasoCarga casos[] = {
      {"[copiararch] [C:\\Program Files\\a.txt] [D:\\b.txt]", true, 1, "C:\\Program Files\\a.txt", "D:\\b.txt", "", ""},
      {"[COPIARARCH] ", false, 0, "", "", "", ""},
      {"[COPIARARCH]", true, 1, "", "", "", ""},
      {"[COPIARARCH] solo", true, 1, "", "", "", ""},
      {"[GUARDARARCH] C:\\f.ini {x}y {S} T extra", true, 16, "C:\\f.ini", "[x]y", "[S]", "T"},
      {"[PAUSAR] 3 segundos", true, 11, "3", "", "", ""},
      {"[PAUSAR] nada", true, 11, "0", "", "", ""},
      {"[CREARREG] hklm [SOFTWARE\\X] Version 1", true, 7, "-2147483646", "SOFTWARE\\X", "Version", "1"},
      {"[BORRARREG] 123 [K\\L]", true, 8, "123", "K\\L", "", ""},
      {"[BORRARREG] HKU [K] v extra", true, 8, "-2147483645", "K", "v", ""},
      {"[EJECUTAR] [C:\\Mis Prog\\x.exe] S", true, 5, "C:\\Mis Prog\\x.exe", "S", "", ""},
      {"[REGDLL] [C:\\a b\\c.dll] x", true, 12, "C:\\a b\\c.dll x", "", "", ""},
      {"[BORRARARCH]  C:\\x\\*.tmp  ", true, 2, "C:\\x\\*.tmp", "", "", ""},
      {"[EJECUTARCONSULTA] ||-->C:\\b.mdb<--||||--> SELECT [a b] FROM t <--||||--> c <--||", true, 10, "C:\\b.mdb",
       "SELECT [a b] FROM t", "c", ""},
      {"[PAR] X=1", false, 0, "", "", "", ""},
      {"no es un comando", false, 0, "", "", "", ""},
  };
  for (const auto& c : casos) {
    EntornoCorrida e;
    e.corrida.CargarDatosDesdeTexto(c.linea);
    auto r = Registros(e.corrida);
    ASSERT_EQ(r.size(), c.produce ? 1u : 0u) << c.linea;
    if (!c.produce) continue;
    EXPECT_EQ(r[0].Accion, c.accion) << c.linea;
    EXPECT_EQ(r[0].DatoA, c.a) << c.linea;
    EXPECT_EQ(r[0].DatoB, c.b) << c.linea;
    EXPECT_EQ(r[0].DatoC, c.c) << c.linea;
    EXPECT_EQ(r[0].DatoD, c.d) << c.linea;
    EXPECT_EQ(r[0].Key.rfind(std::string(ComandoDe(c.accion).palabra) + "_", 0), 0u) << r[0].Key;
  }
}

TEST(CargarDatosDesdeTexto, ErroresDeRegistroYChoqueDeClaves) {
  EntornoCorrida e;
  e.corrida.CargarDatosDesdeTexto("[CREARREG] NOES [K] v 1");
  e.corrida.CargarDatosDesdeTexto("[CREARREG] HKLM");
  auto r = Registros(e.corrida);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].DatoA, "-1");
  EXPECT_EQ(r[1].DatoB, "");
  EXPECT_NE(e.corrida.TextoErrores().find("\r\nCargar Desde Texto->[CREARREG] NOES [K] v 1\r\n*****"),
            std::string::npos);
  EXPECT_NE(e.corrida.TextoErrores().find("Cargar Desde Texto->[CREARREG] HKLM\r\n*****"), std::string::npos);

  // The same random key twice: the key is drawn again, no command is lost,
  // and the key keeps its form.
  EntornoCorrida f;
  f.azar.valores = {0.5, 0.25, 0.5, 0.75};
  f.corrida.CargarDatosDesdeTexto("[BORRARARCH] uno");
  f.corrida.CargarDatosDesdeTexto("[BORRARARCH] dos");
  f.corrida.CargarDatosDesdeTexto("[BORRARARCH] tres");
  auto g = Registros(f.corrida);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].DatoA, "uno");
  EXPECT_EQ(g[0].Key, "[BORRARARCH]_500000");
  EXPECT_EQ(g[1].Key, "[BORRARARCH]_250000");
  EXPECT_EQ(g[2].DatoA, "tres");
  EXPECT_EQ(g[2].Key, "[BORRARARCH]_750000");
  EXPECT_EQ(f.corrida.TextoErrores(), "");
}

// A registry root number that does not fit 32 bits is an overflow: the line
// fails with its error entry and the record reaches no root (nothing is
// written or deleted), never HKCR by wrapping around.
TEST(CargarDatosDesdeTexto, RaizDelRegistroQueDesborda) {
  for (const char* raiz : {"4294967296", "2147483648", "-2147483649", "99999999999999999999"}) {
    SCOPED_TRACE(raiz);
    EntornoCorrida e;
    e.corrida.CargarDatosDesdeTexto(std::string("[CREARREG] ") + raiz + " [SOFTWARE\\X] v 1");
    e.corrida.CargarDatosDesdeTexto(std::string("[BORRARREG] ") + raiz + " [SOFTWARE\\Y]");
    e.pfx.registro().EscribirValorRegistro(raices::HKCR, "SOFTWARE\\Y", 1, "w", "queda");
    auto r = Registros(e.corrida);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].DatoA, "-1");
    EXPECT_NE(e.corrida.TextoErrores().find("*****Desbordamiento"), std::string::npos);
    EXPECT_FALSE(e.corrida.EjecutarAccionesDeINI().Termino());
    std::int32_t tipo = 0;
    EXPECT_EQ(e.pfx.registro().LeerValorRegistro(raices::HKCR, "SOFTWARE\\X", tipo, "v"), "");
    EXPECT_EQ(e.pfx.registro().LeerValorRegistro(raices::HKCR, "SOFTWARE\\Y", tipo, "w"), "queda");
  }
}

// A line holding NUL is refused whole: no record, one error entry that
// shows the NUL visibly.
TEST(CargarDatosDesdeTexto, LineaConNuloSeRechaza) {
  EntornoCorrida e;
  const char linea[] = "[BORRARARCH] C:\\a.txt\0..\\..\\b";
  e.corrida.CargarDatosDesdeTexto(std::string(linea, sizeof linea - 1));
  EXPECT_EQ(e.corrida.Acciones().Cantidad(), 0u);
  EXPECT_NE(e.corrida.TextoErrores().find("Cargar Desde Texto->[BORRARARCH] C:\\a.txt\u2400"), std::string::npos);
  EXPECT_EQ(e.corrida.TextoErrores().find('\0'), std::string::npos);
}

TEST(ColAcciones, InsertarYQuitarPorClave) {
  ColAcciones l;
  EXPECT_TRUE(l.Agregar(Reg("a", 1)));
  EXPECT_TRUE(l.Agregar(Reg("c", 1)));
  EXPECT_FALSE(l.Agregar(Reg("A", 2)));
  EXPECT_TRUE(l.InsertarDespues("A", Reg("b", 1)));
  EXPECT_TRUE(l.InsertarAntes("a", Reg("z", 1)));
  EXPECT_FALSE(l.InsertarDespues("nada", Reg("q", 1)));
  std::string orden;
  for (auto& r : l) orden += r.Key;
  EXPECT_EQ(orden, "zabc");
  EXPECT_TRUE(l.Quitar("B"));
  EXPECT_EQ(l.Item(3)->Key, "c");
  EXPECT_EQ(l.Cantidad(), 3u);
}

// Writes Update.ini into the working folder and runs the loader.
void Guion(EntornoCorrida& e, const std::string& texto) {
  PrefijoTemporal::Escribir(e.pfx.EnC("QevTmp/Update.ini"), texto);
  EXPECT_FALSE(e.corrida.LeerComandos().Termino());
}

TEST(LeerComandos, Fases) {
  EntornoCorrida e;
  Guion(e,
        "[PRIMERO]\r\n[GUARDARARCH] C:\\f.txt 1 A U\r\n[/primero]\r\n[GUARDARARCH] C:\\f.txt 2 A U\r\n"
        "[Ultimo]\r\n[GUARDARARCH] C:\\f.txt 3 A U\r\n[/Ultimo]");
  // First, then the rest as the middle phase; the last is only loaded.
  EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("f.txt")), "[A]\r\n1\r\n2\r\n[/A]");
  auto r = Registros(e.corrida);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].DatoB, "3");
  // Lines whose parentheses hold a line break are one line.
  EntornoCorrida f;
  Guion(f, "[GUARDARARCH] C:\\g.txt (a\r\nb) A T");
  EXPECT_EQ(PrefijoTemporal::Leer(f.pfx.EnC("g.txt")), "[A]\r\n(a\r\nb)\r\n[/A]");
}

TEST(Ejecutor, CanceladoYPasoConFalloContinua) {
  EntornoCorrida e;
  e.corrida.CargarDatosDesdeTexto("[BORRARARCH] C:\\no1.txt");
  e.corrida.CargarDatosDesdeTexto("[GUARDARARCH] C:\\k.ini si");
  EXPECT_FALSE(e.corrida.EjecutarAccionesDeINI().Termino());
  EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("k.ini")), "si");
  EXPECT_EQ(e.persona.lineas[1].rfind("Error-> Ejecutando comandos->", 0), 0u);

  EntornoCorrida c;
  c.corrida.CargarDatosDesdeTexto("[GUARDARARCH] C:\\k.ini si");
  c.persona.alAtender = [&] {
    if (!c.persona.lineas.empty()) c.persona.cancelar = true;
  };
  EXPECT_TRUE(c.corrida.EjecutarAccionesDeINI().Termino());
  EXPECT_EQ(c.persona.lineas, std::vector<std::string>{"Guardando en archivo: C:\\k.ini"});
  EXPECT_FALSE(c.pfx.archivos().FileExists("C:\\k.ini"));
}

TEST(Ejecutor, ClaveDelGuion) {
  EntornoCorrida e;
  e.corrida.Parametros().Agregar(EncDesEncTexto("Secreta", "", -1), "CONT");
  e.persona.respuestas = {"secreta", "Secreta"};
  EXPECT_FALSE(e.corrida.EjecutarAccionesDeINI().Termino());
  EXPECT_TRUE(e.corrida.PassValidado());
  EXPECT_EQ(e.persona.mostrado.size(), 3u);  // prompt, "incorrecta" box, prompt
  EXPECT_NE(e.persona.mostrado[1].find("La contraseña es incorrecta !!"), std::string::npos);
  EXPECT_FALSE(e.corrida.EjecutarAccionesDeINI().Termino());  // asked once for the program's life
  EXPECT_EQ(e.persona.mostrado.size(), 3u);
}

TEST(Ejecutor, GuardarArchYBorrarLinea) {
  EntornoCorrida e;
  PrefijoTemporal::Escribir(e.pfx.EnC("t.txt"), "uno");
  e.corrida.Parametros().Agregar("a\r\nXb\r\nc", "T");
  e.corrida.Parametros().Agregar("", "R1");
  e.corrida.Parametros().Agregar("", "R2");
  e.corrida.Parametros().Agregar("", "R3");
  e.corrida.Parametros().Agregar("x", "R4");
  e.corrida.Parametros().Agregar("", "R5");
  for (const char* l :
       {"[GUARDARARCH] C:\\t.txt dos * u", "[GUARDARARCH] C:\\t.txt cero * P", "[BORRARLINEA] [T] \"\" 2 R1",
        "[BORRARLINEA] [T] x 0 R2", "[BORRARLINEA] [T] \"\" 0 R3", "[BORRARLINEA] [T] \"\" 1 NOEXISTE",
        "[BORRARLINEA] [T] \"\" 0.3 R4", "[BORRARLINEA] [T] \"\" 0.5 R5"})
    e.corrida.CargarDatosDesdeTexto(l);
  EXPECT_FALSE(e.corrida.EjecutarAccionesDeINI().Termino());
  EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("t.txt")), "cero\r\nuno\r\ndos");
  EXPECT_EQ(e.corrida.Parametros().Valor("R1"), "a\r\nc");
  EXPECT_EQ(e.corrida.Parametros().Valor("R2"), "a\r\nc");
  EXPECT_EQ(e.corrida.Parametros().Valor("R3"), "a\r\nXb\r\nc");  // the quotes are in no line
  // A line number up to one half is position -1: the toolkit's "clear".
  EXPECT_EQ(e.corrida.Parametros().Valor("R4"), "");
  EXPECT_EQ(e.corrida.Parametros().Valor("R5"), "Xb\r\nc");
  EXPECT_NE(e.corrida.TextoErrores().find("Borrando Linea: Numero: ->\"\""), std::string::npos);
}

TEST(AccionesArchivo, Copias) {
  EntornoCorrida e;
  auto& fs = e.pfx.archivos();
  PrefijoTemporal::Escribir(e.pfx.EnC("src/a.txt"), "A");
  fs::create_directories(e.pfx.EnC("X"));
  PrefijoTemporal::Escribir(e.pfx.EnC("RO/r.txt"), "viejo");
  chmod(e.pfx.EnC("RO/r.txt").c_str(), 0444);
  for (const char* l : {"[COPIARARCH] C:\\src\\a.txt C:\\X\\", "[COPIARARCH] C:\\src\\a.txt C:\\New\\Sub\\f.txt",
                        "[COPIARARCH] C:\\src\\a.txt C:\\Y\\LEEME", "[COPIARARCH] C:\\src\\a.txt C:\\RO\\r.txt",
                        "[COPIARARCH] C:\\src\\falta.txt C:\\X\\a.txt"})
    e.corrida.CargarDatosDesdeTexto(l);
  EXPECT_FALSE(e.corrida.EjecutarAccionesDeINI().Termino());
  EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("X/a.txt")), "A");
  EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("New/Sub/f.txt")), "A");
  EXPECT_TRUE(fs.FolderExists("C:\\Y\\LEEME"));
  EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("RO/r.txt")), "viejo");
  // A failed copy keeps the old destination file.
  EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("X/a.txt")), "A");
  EXPECT_NE(e.corrida.TextoErrores().find("Ejecutar Ini->Copiando Archivo C:\\src\\a.txt a: C:\\Y\\LEEME"),
            std::string::npos);
  EXPECT_NE(e.corrida.TextoErrores().find("Ejecutar Ini->Copiando Archivo C:\\src\\a.txt a: C:\\RO\\r.txt"),
            std::string::npos);
  EXPECT_NE(e.corrida.TextoErrores().find("Ejecutar Ini->Copiando Archivo C:\\src\\falta.txt a: C:\\X\\a.txt"),
            std::string::npos);
}

TEST(AccionesArchivo, CopiaDeCarpetaYBorrados) {
  EntornoCorrida e;
  PrefijoTemporal::Escribir(e.pfx.EnC("T/a/f1.txt"), "1");
  PrefijoTemporal::Escribir(e.pfx.EnC("T/a/b/f2.txt"), "2");
  fs::create_directories(e.pfx.EnC("T/c"));
  fs::create_directories(e.pfx.EnC("Vacia"));
  EXPECT_EQ(acciones_archivo::ListarArchivos(e.pfx.archivos(), "C:\\Vacia", ""), "");
  const std::string lista = acciones_archivo::ListarArchivos(e.pfx.archivos(), "C:\\T", "");
  EXPECT_NE(lista.find("a\\b\\f2.txt"), std::string::npos);
  EXPECT_NE(lista.find("c\\"), std::string::npos);
  EXPECT_LT(lista.find("a\\b\\f2.txt"), lista.find("a\\f1.txt"));  // a subfolder's entries come first

  PrefijoTemporal::Escribir(e.pfx.EnC("Borrar/x.tmp"), "x");
  PrefijoTemporal::Escribir(e.pfx.EnC("Borrar/Y.TMP"), "y");
  PrefijoTemporal::Escribir(e.pfx.EnC("Borrar/z.txt"), "z");
  PrefijoTemporal::Escribir(e.pfx.EnC("Solo/r.txt"), "r");
  chmod(e.pfx.EnC("Solo/r.txt").c_str(), 0444);
  for (const char* l : {"[COPIARCARP] C:\\T C:\\D", "[COPIARCARP] C:\\Vacia C:\\E", "[BORRARARCH] C:\\Borrar\\*.tmp",
                        "[BORRARCARP] C:\\Solo"})
    e.corrida.CargarDatosDesdeTexto(l);
  EXPECT_FALSE(e.corrida.EjecutarAccionesDeINI().Termino());
  EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("D/a/f1.txt")), "1");
  EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("D/a/b/f2.txt")), "2");
  EXPECT_TRUE(fs::is_directory(e.pfx.EnC("D/c")));
  EXPECT_TRUE(fs::is_directory(e.pfx.EnC("E")));
  EXPECT_TRUE(fs::is_empty(e.pfx.EnC("E")));
  EXPECT_EQ(fs::directory_iterator(e.pfx.EnC("Borrar"))->path().filename(), "z.txt");
  EXPECT_FALSE(fs::exists(e.pfx.EnC("Solo")));
  EXPECT_EQ(e.corrida.TextoErrores(), "");
  // The copies ran after the folder copy, last-listed file first.
  std::vector<std::string> copias;
  for (auto& l : e.persona.lineas)
    if (l.rfind("Copiando Archivo", 0) == 0) copias.push_back(l);
  ASSERT_EQ(copias.size(), 2u);
  EXPECT_NE(copias[0].find("f1.txt"), std::string::npos);
}

TEST(SolucionarErrores, Casos) {
  EntornoCorrida e;
  PrefijoTemporal::Escribir(e.pfx.EnC("Dest/f.txt"), "f");
  DatosAcciones otra = Reg("k", 1, "a", "b");
  EXPECT_FALSE(e.corrida.SolucionarErrores(&otra));
  EXPECT_FALSE(e.corrida.SolucionarErrores(nullptr));
  DatosAcciones carp = Reg("k", 3, "C:\\Origen", "C:\\Dest");
  EXPECT_TRUE(e.corrida.SolucionarErrores(&carp));
  EXPECT_EQ(carp.DatoB, "C:\\Dest\\");
  DatosAcciones vacia = Reg("k", 3, "", "C:\\Nada");
  EXPECT_TRUE(e.corrida.SolucionarErrores(&vacia));
  EXPECT_EQ(vacia.DatoB, "C:\\Nada\\");
  EXPECT_TRUE(e.persona.mostrado.empty());
  DatosAcciones dll = Reg("k", 13, "C:\\x\\a.ocx");
  EXPECT_FALSE(e.corrida.SolucionarErrores(&dll));
  ASSERT_EQ(e.persona.mostrado.size(), 1u);
  EXPECT_EQ(e.persona.mostrado[0],
            "abrir: Archivo No Encontrato: Des-Registrar C:\\x\\a.ocx|Librerias |*.ocx;*.dll|Todos|*.*|C:\\x\\a.ocx");
  DatosAcciones existe = Reg("k", 12, "C:\\Dest\\f.txt");
  EXPECT_FALSE(e.corrida.SolucionarErrores(&existe));
  EXPECT_EQ(e.persona.mostrado.size(), 1u);
}

TEST(AgregarEstado, LineasYTexto) {
  EntornoCorrida e;
  e.corrida.AgregarEstado("uno\r\ndos");
  e.corrida.AgregarEstado("\r\ntres\r\n");
  EXPECT_EQ(e.persona.lineas, (std::vector<std::string>{"uno", "dos", "", "tres", ""}));
  EXPECT_EQ(e.corrida.TextoEstado(), "uno\r\ndos\r\n\r\ntres\r\n");
  e.corrida.MostrarProgreso(150);
  EXPECT_TRUE(e.persona.progresos.empty());
  e.corrida.MostrarProgreso(33.335);
  EXPECT_FLOAT_EQ(e.corrida.ProgresoActual(), 33.335f);
}

// A folder copy of a host folder whose links lead back into it: the links
// are copied as links, as cp -r copies them; nothing loops.
TEST(AccionesArchivo, CopiaDeCarpetaConEnlacesQueVuelven) {
  EntornoCorrida e;
  const fs::path origen = e.pfx.Raiz() / "anfitrion" / "bin";
  PrefijoTemporal::Escribir(origen / "prog", "p");
  PrefijoTemporal::Escribir(origen / "sub" / "dato.txt", "d");
  fs::create_directory_symlink(".", origen / "X11");
  fs::create_directory_symlink("..", origen / "sub" / "arriba");
  fs::create_symlink("prog", origen / "alias");
  e.corrida.CargarDatosDesdeTexto("[COPIARCARP] " + origen.string() + " C:\\Copia");
  EXPECT_FALSE(e.corrida.EjecutarAccionesDeINI().Termino());
  EXPECT_EQ(e.corrida.TextoErrores(), "");
  EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("Copia/prog")), "p");
  EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("Copia/sub/dato.txt")), "d");
  EXPECT_EQ(fs::read_symlink(e.pfx.EnC("Copia/X11")), ".");
  EXPECT_EQ(fs::read_symlink(e.pfx.EnC("Copia/sub/arriba")), "..");
  EXPECT_EQ(fs::read_symlink(e.pfx.EnC("Copia/alias")), "prog");
}

// A name no Windows path can reach (a final dot or blank: "C:\\x\\..." is
// "C:\\x" again) and a subfolder that cannot be read are left out of a folder
// copy, each with its failure; the rest of the tree is still copied.
TEST(AccionesArchivo, CopiaDeCarpetaConNombresInalcanzables) {
  EntornoCorrida e;
  PrefijoTemporal::Escribir(e.pfx.EnC("T/.../z.txt"), "z");
  PrefijoTemporal::Escribir(e.pfx.EnC("T/b /y.txt"), "y");
  PrefijoTemporal::Escribir(e.pfx.EnC("T/punto."), "p");
  PrefijoTemporal::Escribir(e.pfx.EnC("T/bien/a.txt"), "a");
  e.corrida.CargarDatosDesdeTexto("[COPIARCARP] C:\\T C:\\D");
  EXPECT_FALSE(e.corrida.EjecutarAccionesDeINI().Termino());
  EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("D/bien/a.txt")), "a");
  const std::string& errores = e.corrida.TextoErrores();
  EXPECT_NE(errores.find("*****No se pudo copiar: C:\\T\\...\\: Nombre de archivo no válido"), std::string::npos)
      << errores;
  EXPECT_NE(errores.find("No se pudo copiar: C:\\T\\b \\"), std::string::npos);
  EXPECT_NE(errores.find("No se pudo copiar: C:\\T\\punto."), std::string::npos);
}

// Eleven steps of 100/11 summed in single precision pass 100 at the last:
// the bar ends at "Actualizando 90,91 %", and the 100.00001 call is ignored.
TEST(Ejecutor, ProgresoEnPrecisionSimple) {
  EntornoCorrida e;
  for (int i = 0; i < 11; ++i) e.corrida.CargarDatosDesdeTexto("[PAUSAR] 0");
  EXPECT_FALSE(e.corrida.EjecutarAccionesDeINI().Termino());
  ASSERT_FALSE(e.persona.leyendas.empty());
  EXPECT_EQ(e.persona.leyendas.back(), "Actualizando 90,91 %");
  EXPECT_EQ(e.persona.progresos.size(), 11u);  // 0, then ten steps
}

}  // namespace

namespace {

// The [PAR] line: plain values are expressions, value commands compute,
// references and marks as the language gives them.
TEST(Par, ValoresComoLosDaElLenguaje) {
  struct Caso {
    std::string linea;
    std::string nombre;
    std::string esperado;
  };
  const Caso casos[] = {
      {"[PAR] RUTA = C:\\Temp", "RUTA", "C:\\Temp"},
      {"[PAR] N = [Hola mundo]", "N", "Hola mundo"},
      {"[PAR] N = Hola mundo", "N", "mundo"},
      {"[PAR] X = 2+3", "X", "5"},
      {"[PAR] X = #2+3#", "X", "2+3"},
      {"[PAR] X = a = b", "X", "a"},
      {"[PAR] X = [a = b]", "X", "a = b"},
      {"[PAR] X =", "X", ""},
      {"[PAR] CONT = [A]+1", "CONT", "[uno]+1"},
      {"[PAR] R = [LEERREG] HKLM SOFTWARE\\X", "R", "[LEERREG] HKLM SOFTWARE\\X"},
      {"[PAR] X = lee", "X", "lee"},
      {"[PAR] R = [LEERREG] HKCU [Software\\Mi Empresa] Version", "R", "3,5"},
      {"[PAR] R = ||-->[LEERREG]<--||||-->HKCU<--||||-->Software\\Mi Empresa<--||||-->Version<--||", "R", "3,5"},
      {"[PAR] T = [REMPLAZATEXTO] [C:\\Datos\\a.txt] a.txt b.txt", "T", "C:\\Datos\\b.txt"},
      {"[PAR] T = [REMPLAZATEXTO] [C:\\Datos\\a.txt] .txt", "T", "C:\\Datos\\a"},
      {"[PAR] T = [REMPLAZATEXTO] [a-b] &AparRecx&CparRec y", "T", "a-b"},
      {"[PAR] E = [EXISTEARCHIVO] C:\\hay.txt", "E", "1"},
      {"[PAR] E = [EXISTEARCHIVO] [C:\\windows]", "E", "1"},
      {"[PAR] E = [EXISTEARCHIVO] C:", "E", "1"},
      {"[PAR] E = [EXISTEARCHIVO] C:\\no.txt", "E", "0"},
      // An empty path names nothing (and is not read past its end).
      {"[PAR] E = [EXISTEARCHIVO] []", "E", "0"},
      {"[PAR] E = [EXISTEARCHIVO] [[]]", "E", "0"},
      {"[PAR] E = [EXISTEARCHIVO] C", "E", "1"},
      {"[PAR] L = [LEERARCH] C:\\cfg.ini Sec", "L", "valor"},
      {"[PAR] L = [LEERARCH] C:\\cfg.ini", "L", "[Sec]\r\nvalor\r\n[/Sec]"},
      {"[PAR] B = [BORRARLINEA] [TRES] [dos]", "B", "uno\r\ntres"},
      {"[PAR] B = [BORRARLINEA] [TRES] x 2", "B", "uno\r\ntres"},
      {"[PAR] B = [BORRARLINEA] [TRES] x 0", "B", "uno\r\ndos\r\ntres"},
      {"[PAR] B = [BORRARLINEA] [TRES] x 9", "B", "uno\r\ndos\r\ntres"},
      {"[PAR] B = [BORRARLINEA] [TRES] []", "B", ""},
      {"[PAR] D = [DESENCRIPTAR] [SECRETO]", "D", "clave"},
      {"[PAR] Y = [A]", "Y", "uno"},
      {"[PAR] Z = [SI(1=1;[A];no)]", "Z", "uno"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.linea);
    EntornoCorrida e;
    e.corrida.Parametros().Agregar("uno", "A");
    e.corrida.Parametros().Agregar("uno\r\ndos\r\ntres", "TRES");
    e.corrida.Parametros().Agregar(EncDesEncTexto("clave", "", -1), "SECRETO");
    e.pfx.registro().EscribirValorRegistro(raices::HKCU, "Software\\Mi Empresa", 1, "Version", "3,5");
    PrefijoTemporal::Escribir(e.pfx.EnC("hay.txt"), "x");
    PrefijoTemporal::Escribir(e.pfx.EnC("cfg.ini"), "[Sec]\r\nvalor\r\n[/Sec]");
    e.corrida.CargarDatosDesdeTexto(c.linea);
    EXPECT_EQ(e.corrida.Parametros().Valor(c.nombre), c.esperado);
    EXPECT_EQ(e.corrida.Acciones().Cantidad(), 0u) << "a [PAR] line leaves no record";
    EXPECT_EQ(e.corrida.TextoErrores(), "");
    EXPECT_TRUE(e.persona.mostrado.empty()) << e.persona.mostrado.front();
  }
}

// A one-word value contained in a keyword is read as that keyword: "web"
// is [LEERWEB] without an address, which gives the empty text.
TEST(Par, UnaPalabraDeUnComandoEsEseComando) {
  EntornoCorrida e;
  e.corrida.CargarDatosDesdeTexto("[PAR] X = web");
  EXPECT_TRUE(e.corrida.Parametros().Existe("X"));
  EXPECT_EQ(e.corrida.Parametros().Valor("X"), "");
}

// A new name is appended; an existing one keeps its place; "VE" compacts
// the window through a plain value only; a random text of 7 characters.
TEST(Par, NombresVentanaCompactaYTextoAleatorio) {
  EntornoCorrida e;
  e.corrida.Parametros().Agregar("1", "VE");
  e.corrida.CargarDatosDesdeTexto("[PAR] Nuevo = 1");
  e.corrida.CargarDatosDesdeTexto("[PAR] ve = 0");
  EXPECT_EQ(e.corrida.Parametros().Item(1).Key, "VE");
  EXPECT_EQ(e.corrida.Parametros().Item(2).Key, "Nuevo");
  EXPECT_EQ(e.corrida.Parametros().Valor("VE"), "0");
  EXPECT_TRUE(e.persona.compacta);

  EntornoCorrida f;
  f.pfx.registro().EscribirValorRegistro(raices::HKCU, "Software\\X", 1, "Y", "0");
  f.corrida.CargarDatosDesdeTexto("[PAR] VE = [LEERREG] HKCU Software\\X Y");
  EXPECT_EQ(f.corrida.Parametros().Valor("VE"), "0");
  EXPECT_FALSE(f.persona.compacta);

  f.corrida.CargarDatosDesdeTexto("[PAR] K = [DESENCRIPTAR]");
  const std::string k = f.corrida.Parametros().Valor("K");
  EXPECT_EQ(Longitud(k), 7u);
  EXPECT_EQ(k.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYabcdefghijklmnopqrstuvwxyz"), std::string::npos);
}

// The prompts of [INGPARAMETRO] and [BUSCAPATH]: answered, and cancelled
// (the default, the start folder).
TEST(Par, IngresoDeParametroYBusquedaDeCarpeta) {
  EntornoCorrida e;
  e.persona.respuestas = {std::optional<std::string>("valor escrito"), std::nullopt,
                          std::optional<std::string>("D:\\X"), std::nullopt};
  e.corrida.CargarDatosDesdeTexto("[PAR] S = [INGPARAMETRO] Servidor local");
  e.corrida.CargarDatosDesdeTexto("[PAR] T = [INGPARAMETRO] [Clave secreta] [] *");
  e.corrida.CargarDatosDesdeTexto("[PAR] C = [BUSCAPATH] C:\\Inicio [Elija la carpeta]");
  e.corrida.CargarDatosDesdeTexto("[PAR] D = [BUSCAPATH] C:\\Inicio");
  EXPECT_EQ(e.corrida.Parametros().Valor("S"), "valor escrito");
  EXPECT_EQ(e.corrida.Parametros().Valor("T"), "");
  EXPECT_EQ(e.corrida.Parametros().Valor("C"), "D:\\X");
  EXPECT_EQ(e.corrida.Parametros().Valor("D"), "C:\\Inicio");
  ASSERT_EQ(e.persona.mostrado.size(), 4u);
  EXPECT_EQ(e.persona.mostrado[0], "pedir: Servidor|Valor de Servidor:|local|");
  EXPECT_EQ(e.persona.mostrado[1], "pedir: Clave secreta|Valor de Clave secreta:||*");
  EXPECT_EQ(e.persona.mostrado[2], "carpeta: Elija la carpeta|C:\\Inicio|");
}

// A failing value command: one error entry that names the line, and the
// parameter is still set (to the working value as it stood).
TEST(Par, UnComandoQueFallaDejaUnaEntradaYAsignaIgual) {
  EntornoCorrida e;
  e.corrida.CargarDatosDesdeTexto("[PAR] R = [LEERREG] NORAIZ Software\\X Y");
  e.corrida.CargarDatosDesdeTexto("[PAR] D = [DESENCRIPTAR] [abc] k 99999999");
  EXPECT_TRUE(e.corrida.Parametros().Existe("R"));
  EXPECT_EQ(e.corrida.Parametros().Valor("R"), "");
  EXPECT_EQ(e.corrida.Parametros().Valor("D"), "[DESENCRIPTAR] [abc] k 99999999");
  const std::string& t = e.corrida.TextoErrores();
  EXPECT_EQ(
      t.rfind("\r\nCargar Desde Texto->[PAR] R = [LEERREG] NORAIZ Software\\X Y\r\n*****No coinciden los tipos", 0), 0u)
      << t;
  EXPECT_NE(t.find("Cargar Desde Texto->[PAR] D = [DESENCRIPTAR] [abc] k 99999999\r\n*****Desbordamiento"),
            std::string::npos);
}

// A line that selects no keyword is an expression, evaluated with
// substitution on; a value that is a command line is loaded as one.
TEST(Par, LineaDeExpresionQueDaUnComando) {
  EntornoCorrida e;
  e.corrida.Parametros().Agregar("2", "MODO");
  e.corrida.CargarDatosDesdeTexto("SI(MODO=2;[BORRARARCH] C:\\dos.txt;[BORRARARCH] C:\\otro.txt)");
  e.corrida.CargarDatosDesdeTexto("Nada que hacer aqui");
  ASSERT_EQ(e.corrida.Acciones().Cantidad(), 1u);
  EXPECT_EQ(e.corrida.Acciones().begin()->Accion, codigos::kBorrarArch);
  EXPECT_EQ(e.corrida.Acciones().begin()->DatoA, "C:\\dos.txt");
  EXPECT_EQ(e.corrida.TextoErrores(), "");

  // The whole-text form evaluates the rest's bracket groups and never reads
  // the rest as arithmetic: a pattern with "*" stays a pattern.
  e.corrida.CargarDatosDesdeTexto("[BORRARCARP] C:\\a-b\\[2+3]\\*.tmp");
  EXPECT_EQ(std::next(e.corrida.Acciones().begin())->DatoA, "C:\\a-b\\5\\*.tmp");
}

}  // namespace
