/*
 * Builds a compile-time table of script keywords and the lookups into it. Each row holds a
 * keyword's code, its minimum word count, how its fields load, its status-line builder, its
 * action, its value command, its preparation step and its change kind. The helpers above the table
 * format status lines from a record's DatoA..DatoD fields, and carry out the registry,
 * sectioned-file and line-deletion actions. Two constexpr checks run when compiling: that codes
 * match positions and named codes, and that each row's columns agree. BuscarComando, ComandoDe and
 * PalabrasComando all read the same table.
 */
#include "script/comandos.h"

#include <array>
#include <cmath>
#include <optional>

#include "base/conversiones.h"
#include "base/error.h"
#include "script/corrida.h"
#include "winsvc/secciones.h"

namespace trelvo {

namespace {

using namespace acciones_archivo;

// The root is read leniently and truncated to a whole number, and any value that matches none of
// the four named roots is labelled HKLM.
std::string EtiquetaRaiz(const std::string& a) {
  switch (static_cast<long long>(LeerNumeroLeniente(a))) {
    case raices::HKCR: return "HKCR->";
    case raices::HKCU: return "HKCU->";
    case raices::HKPD: return "HKPD->";
    case raices::HKU: return "HKU->";
    default: return "HKLM->";
  }
}

// Unlike EtiquetaRaiz, this read is strict under the regional settings, so text that is not a
// number fails with a type mismatch. The range check comes after rounding, so "2147483648"
// overflows, as does a value that only rounds past the limit.
std::int32_t ComoEntero32(const std::string& s, const Regional& r) {
  auto n = LeerNumeroEstricto(s, r);
  if (!n) throw Error(errores::kTipoNoCoincide);
  double v = RedondearPar(*n);
  if (v < INT32_MIN || v > INT32_MAX) throw Error(errores::kDesbordamiento);
  return static_cast<std::int32_t>(v);
}

std::string LineaCopiarArch(Corrida&, const DatosAcciones& r) {
  return "Copiando Archivo " + r.DatoA + " a: " + r.DatoB;
}
std::string LineaBorrarArch(Corrida&, const DatosAcciones& r) { return "Borrando Archivo: " + r.DatoA; }
std::string LineaCopiarCarp(Corrida&, const DatosAcciones& r) {
  return "Copiando Carpeta " + r.DatoA + " a: " + r.DatoB;
}
std::string LineaBorrarCarp(Corrida&, const DatosAcciones& r) { return "Borrando Carpeta: " + r.DatoA; }
std::string LineaEjecutar(Corrida&, const DatosAcciones& r) { return "Ejecutando: " + r.DatoA; }
// The root in DatoA appears as its label, then key, value name and data; the data in DatoD is
// shown as written.
std::string LineaCrearReg(Corrida&, const DatosAcciones& r) {
  return "Creando clave de registro en :" + EtiquetaRaiz(r.DatoA) + r.DatoB + "->" + r.DatoC + " de Valor " + r.DatoD;
}
// An empty value name is shown as "*", because BorrarReg then deletes the whole key.
std::string LineaBorrarReg(Corrida&, const DatosAcciones& r) {
  return "Borrando Clave Registro: " + r.DatoB + "->" + (r.DatoC.empty() ? "*" : r.DatoC);
}
std::string LineaConsulta(Corrida&, const DatosAcciones& r) {
  return "Ejecutando Consulta en Base  " + r.DatoA + std::string(CRLF) + "Comando-> " + r.DatoB;
}
std::string LineaPausar(Corrida&, const DatosAcciones& r) { return "Pausa de " + r.DatoA + " Seg."; }
std::string LineaRegDll(Corrida&, const DatosAcciones& r) { return "Resistrando Dll " + r.DatoA; }
std::string LineaUnRegDll(Corrida&, const DatosAcciones& r) { return "Des-Resistrando Dll " + r.DatoA; }
std::string LineaGuardarArch(Corrida&, const DatosAcciones& r) {
  std::string l = "Guardando en archivo: " + r.DatoA;
  if (!r.DatoC.empty()) l += " En Seccion " + r.DatoC;
  // Only a DatoD of exactly one mode letter, in either case, gets a tag; any other DatoD gets
  // none.
  if (IgualesSinCaso(r.DatoD, "T"))
    l += " [Todo]";
  else if (IgualesSinCaso(r.DatoD, "U"))
    l += " [Al Final]";
  else if (IgualesSinCaso(r.DatoD, "P"))
    l += " [Principio]";
  return l;
}
// A line number is meant when DatoB reads as 0 and DatoC rounds to a nonzero number, e.g. DatoB
// "0", DatoC "3".
bool PorNumeroDeLinea(const DatosAcciones& r) {
  return LeerNumeroLeniente(r.DatoB) == 0 && std::nearbyint(LeerNumeroLeniente(r.DatoC)) != 0;
}
std::string LineaBorrarLinea(Corrida&, const DatosAcciones& r) {
  return std::string("Borrando Linea: ") + (PorNumeroDeLinea(r) ? "Numero:" : "Con Texto:") + " ->" + r.DatoB;
}

// Always writes a REG_SZ value. A non-numeric root throws while converting, before the registry is
// touched.
void CrearReg(Corrida& m, DatosAcciones& r) {
  m.ctx().registro.EscribirValorRegistro(ComoEntero32(r.DatoA, m.ctx().regional), r.DatoB, REG_SZ, r.DatoC, r.DatoD);
}

void BorrarReg(Corrida& m, DatosAcciones& r) {
  const std::int32_t raiz = ComoEntero32(r.DatoA, m.ctx().regional);
  // An empty or "*" value name removes the key DatoB with everything in it; any other name removes
  // only that value.
  if (r.DatoC.empty() || r.DatoC == "*")
    m.ctx().registro.BorrarClaveRegistro(raiz, r.DatoB);
  else
    m.ctx().registro.BorrarValorRegistro(raiz, r.DatoB, r.DatoC);
}

void GuardarArch(Corrida& m, DatosAcciones& r) {
  // A blank or all-space section name means "*"; any other name is used untrimmed.
  const std::string seccion = Recortar(r.DatoC).empty() ? "*" : r.DatoC;
  // Only the first letter of the trimmed mode counts, uppercased, so "principio" acts as "P". Any
  // other mode, empty included, replaces the section with DatoB alone.
  const std::string modo = Mayusculas(Recortar(r.DatoD).substr(0, 1));
  std::string contenido = r.DatoB;
  // What the section holds is kept: a read that fails fails the step
  // rather than writing the section without its old lines.
  auto actual = [&] { return LeerSeccionDeTexto(m.ctx().archivos.LeerTexto(r.DatoA, true), seccion); };
  // "P" puts the new text before the section's old lines and "U" after them, CR LF between. The
  // file is read only in these two modes.
  if (modo == "P")
    contenido = r.DatoB + std::string(CRLF) + actual();
  else if (modo == "U")
    contenido = actual() + std::string(CRLF) + r.DatoB;
  GuardarSeccion(m.ctx().archivos, r.DatoA, seccion, contenido);
}

// DatoA is the text to edit. The result replaces DatoA and is stored in the parameter named by
// DatoD.
void BorrarLinea(Corrida& m, DatosAcciones& r) {
  const double numero = LeerNumeroLeniente(r.DatoC);
  // A positive DatoC with DatoB reading as 0 deletes by line number; otherwise lines are matched
  // by the text in DatoB.
  const bool porNumero = LeerNumeroLeniente(r.DatoB) == 0 && numero > 0;
  const std::string texto = QuitarLineas(r.DatoA, porNumero ? std::optional<double>(numero) : std::nullopt, r.DatoB);
  r.DatoA = texto;
  // The parameter must already exist. DatoA has been overwritten before this check, so a missing
  // parameter still leaves the record changed.
  if (!m.Parametros().Existe(r.DatoD)) throw Error(errores::kLlamadaNoValida);
  m.Parametros().Valor(r.DatoD, texto);
}

// Short aliases so each table row fits on one line.
constexpr auto G = Forma::General;
constexpr auto Nin = Cambio::Ninguno, Arc = Cambio::Archivos, Reg = Cambio::Registro, Sec = Cambio::Seccion,
               Irr = Cambio::Irreversible;
using namespace valores;
using namespace acciones_programa;

// clang-format off
constexpr auto kTabla = std::to_array<Comando>({
//   code word                min form                  status line       action            value                 prepare               change
    {1,  "[COPIARARCH]",       0, G,                    LineaCopiarArch,  CopiarArchivo,    nullptr,              PrepararCopiaArchivo, Arc},
    {2,  "[BORRARARCH]",       0, Forma::TextoEntero,   LineaBorrarArch,  BorrarArchivo,    nullptr,              nullptr,              Arc},
    {3,  "[COPIARCARP]",       0, G,                    LineaCopiarCarp,  CopiarCarpeta,    nullptr,              PrepararCopiaCarpeta, Arc},
    {4,  "[BORRARCARP]",       0, Forma::TextoEntero,   LineaBorrarCarp,  BorrarCarpeta,    nullptr,              nullptr,              Arc},
    {5,  "[EJECUTAR]",         0, Forma::Programa,      LineaEjecutar,    Ejecutar,         nullptr,              nullptr,              Irr},
    {6,  "[LEERREG]",          4, G,                    nullptr,          nullptr,          LeerReg,              nullptr,              Nin},
    {7,  "[CREARREG]",         0, Forma::RegistroValor, LineaCrearReg,    CrearReg,         nullptr,              nullptr,              Reg},
    {8,  "[BORRARREG]",        0, Forma::Registro,      LineaBorrarReg,   BorrarReg,        nullptr,              nullptr,              Reg},
    {9,  "[PAR]",              0, Forma::Parametro,     nullptr,          nullptr,          nullptr,              nullptr,              Nin},
    {10, "[EJECUTARCONSULTA]", 0, G,                    LineaConsulta,    EjecutarConsulta, nullptr,              nullptr,              Irr},
    {11, "[PAUSAR]",           0, Forma::Numero,        LineaPausar,      Pausar,           nullptr,              nullptr,              Nin},
    {12, "[REGDLL]",           0, Forma::Componente,    LineaRegDll,      RegistrarDll,     nullptr,              nullptr,              Irr},
    {13, "[UNREGDLL]",         0, Forma::Componente,    LineaUnRegDll,    DesRegistrarDll,  nullptr,              nullptr,              Irr},
    {14, "[LEERBASE]",         3, G,                    nullptr,          nullptr,          LeerBase,             nullptr,              Irr},
    {15, "[LEERARCH]",         2, G,                    nullptr,          nullptr,          LeerArch,             nullptr,              Arc},
    {16, "[GUARDARARCH]",      0, G,                    LineaGuardarArch, GuardarArch,      nullptr,              nullptr,              Sec},
    {17, "[BUSCAPATH]",        2, G,                    nullptr,          nullptr,          BuscaPath,            nullptr,              Nin},
    {18, "[EXISTEARCHIVO]",    2, G,                    nullptr,          nullptr,          ExisteArchivo,        nullptr,              Nin},
    {19, "[REMPLAZATEXTO]",    3, G,                    nullptr,          nullptr,          RemplazaTexto,        nullptr,              Nin},
    {20, "[EXISTETABLA]",      3, G,                    nullptr,          nullptr,          ExisteTabla,          nullptr,              Nin},
    {21, "[EXISTECAMPO]",      4, G,                    nullptr,          nullptr,          ExisteCampo,          nullptr,              Nin},
    {22, "[LEERWEB]",          1, G,                    nullptr,          nullptr,          LeerWeb,              nullptr,              Irr},
    {23, "[DESENCRIPTAR]",     1, G,                    nullptr,          nullptr,          Desencriptar,         nullptr,              Nin},
    {24, "[INGPARAMETRO]",     2, G,                    nullptr,          nullptr,          IngParametro,         nullptr,              Nin},
    {25, "[BORRARLINEA]",      2, G,                    LineaBorrarLinea, BorrarLinea,      valores::BorrarLinea, nullptr,              Nin},
    {26, "[ACTUALIZOVISTA]",   0, G,                    nullptr,          nullptr,          nullptr,              nullptr,              Nin},
});
// clang-format on

}  // namespace

// Each keyword's code is its position, and the named codes point at their rows.
constexpr bool TablaEnOrden() {
  // Codes start at 1, so row i must carry code i + 1.
  for (std::size_t i = 0; i < kTabla.size(); ++i)
    if (kTabla[i].codigo != static_cast<int>(i + 1)) return false;
  // Indexing by a code outside the table is not a constant expression, so such a code stops the
  // build rather than returning false.
  auto es = [](int codigo, std::string_view palabra) { return kTabla[codigo - 1].palabra == palabra; };
  return es(codigos::kCopiarArch, "[COPIARARCH]") && es(codigos::kBorrarArch, "[BORRARARCH]") &&
         es(codigos::kCopiarCarp, "[COPIARCARP]") && es(codigos::kBorrarCarp, "[BORRARCARP]") &&
         es(codigos::kEjecutar, "[EJECUTAR]") && es(codigos::kLeerReg, "[LEERREG]") &&
         es(codigos::kCrearReg, "[CREARREG]") && es(codigos::kBorrarReg, "[BORRARREG]") && es(codigos::kPar, "[PAR]") &&
         es(codigos::kEjecutarConsulta, "[EJECUTARCONSULTA]") && es(codigos::kPausar, "[PAUSAR]") &&
         es(codigos::kRegDll, "[REGDLL]") && es(codigos::kUnRegDll, "[UNREGDLL]") &&
         es(codigos::kLeerBase, "[LEERBASE]") && es(codigos::kLeerArch, "[LEERARCH]") &&
         es(codigos::kGuardarArch, "[GUARDARARCH]") && es(codigos::kBuscaPath, "[BUSCAPATH]") &&
         es(codigos::kExisteArchivo, "[EXISTEARCHIVO]") && es(codigos::kRemplazaTexto, "[REMPLAZATEXTO]") &&
         es(codigos::kExisteTabla, "[EXISTETABLA]") && es(codigos::kExisteCampo, "[EXISTECAMPO]") &&
         es(codigos::kLeerWeb, "[LEERWEB]") && es(codigos::kDesencriptar, "[DESENCRIPTAR]") &&
         es(codigos::kIngParametro, "[INGPARAMETRO]") && es(codigos::kBorrarLinea, "[BORRARLINEA]") &&
         es(codigos::kActualizoVista, "[ACTUALIZOVISTA]");
}
static_assert(TablaEnOrden(), "the keyword table is out of order");

// Each row is whole: an action has its status line, a value command says how
// many words it needs, only an action is prepared, and the [PAR] line is the
// one row of its form.
constexpr bool FilasCompletas() {
  for (const Comando& c : kTabla) {
    // A status line and an action come together, so the executor never shows a line for nothing or
    // runs an action silently.
    if (c.linea.hay != c.accion.hay) return false;
    // A value command must need at least one word, e.g. [LEERREG] needs 4; a row without one needs
    // 0.
    if (c.valor.hay != (c.minimas > 0)) return false;
    if (c.preparar.hay && !c.accion.hay) return false;
    // Form Parametro marks [PAR] alone, so the loader can tell it from every other line by form.
    if ((c.forma == Forma::Parametro) != (c.codigo == codigos::kPar)) return false;
    // Every row says how its change is journaled; only an action changes
    // files or the registry, except the value commands that read a file
    // (creating it) or a database (whose statement may be any).
    if (c.cambio == Cambio::SinDecir) return false;
    // Archivos and Irreversible are still allowed on value-only rows such as [LEERARCH] and
    // [LEERBASE].
    if ((c.cambio == Cambio::Registro || c.cambio == Cambio::Seccion) && !c.accion.hay) return false;
  }
  return true;
}
static_assert(FilasCompletas(), "a row of the keyword table is incomplete");

// The span views the static table and stays valid for the program's life.
std::span<const Comando> TablaComandos() { return kTabla; }

const ListaOpcional& PalabrasComando() {
  // Built once, on the first call, in table order, so word number n is the keyword of code n.
  static const ListaOpcional palabras = [] {
    Lista l;
    for (const auto& c : kTabla) l.emplace_back(c.palabra);
    return ListaOpcional(std::move(l));
  }();
  return palabras;
}

// Codes 0, negatives and anything above the table's size give nullptr.
const Comando* BuscarComando(int codigo) {
  return codigo >= 1 && static_cast<std::size_t>(codigo) <= kTabla.size()
             ? &kTabla[static_cast<std::size_t>(codigo - 1)]
             : nullptr;
}

// Unlike BuscarComando this throws std::out_of_range: code 0 becomes a huge index, and at()
// rejects it.
const Comando& ComandoDe(int codigo) { return kTabla.at(static_cast<std::size_t>(codigo - 1)); }

}  // namespace trelvo
