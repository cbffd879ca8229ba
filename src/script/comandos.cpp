#include "script/comandos.h"

#include <cmath>

#include "base/conversiones.h"
#include "base/error.h"
#include "script/corrida.h"
#include "winsvc/secciones.h"

namespace trelvo {

namespace {

using namespace acciones_archivo;

std::string EtiquetaRaiz(const std::string& a) {
  switch (static_cast<long long>(LeerNumeroLeniente(a))) {
    case raices::HKCR: return "HKCR->";
    case raices::HKCU: return "HKCU->";
    case raices::HKPD: return "HKPD->";
    case raices::HKU: return "HKU->";
    default: return "HKLM->";
  }
}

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
std::string LineaCrearReg(Corrida&, const DatosAcciones& r) {
  return "Creando clave de registro en :" + EtiquetaRaiz(r.DatoA) + r.DatoB + "->" + r.DatoC + " de Valor " + r.DatoD;
}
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
  if (IgualesSinCaso(r.DatoD, "T"))
    l += " [Todo]";
  else if (IgualesSinCaso(r.DatoD, "U"))
    l += " [Al Final]";
  else if (IgualesSinCaso(r.DatoD, "P"))
    l += " [Principio]";
  return l;
}
bool PorNumeroDeLinea(const DatosAcciones& r) {
  return LeerNumeroLeniente(r.DatoB) == 0 && std::nearbyint(LeerNumeroLeniente(r.DatoC)) != 0;
}
std::string LineaBorrarLinea(Corrida&, const DatosAcciones& r) {
  return std::string("Borrando Linea: ") + (PorNumeroDeLinea(r) ? "Numero:" : "Con Texto:") + " ->" + r.DatoB;
}

void CrearReg(Corrida& m, DatosAcciones& r) {
  m.ctx().registro.EscribirValorRegistro(ComoEntero32(r.DatoA, m.ctx().regional), r.DatoB, REG_SZ, r.DatoC, r.DatoD);
}

void BorrarReg(Corrida& m, DatosAcciones& r) {
  const std::int32_t raiz = ComoEntero32(r.DatoA, m.ctx().regional);
  if (r.DatoC.empty() || r.DatoC == "*")
    m.ctx().registro.BorrarClaveRegistro(raiz, r.DatoB);
  else
    m.ctx().registro.BorrarValorRegistro(raiz, r.DatoB, r.DatoC);
}

void GuardarArch(Corrida& m, DatosAcciones& r) {
  const std::string seccion = Recortar(r.DatoC).empty() ? "*" : r.DatoC;
  const std::string modo = Mayusculas(Recortar(r.DatoD).substr(0, 1));
  std::string contenido = r.DatoB;
  if (modo == "P")
    contenido = r.DatoB + std::string(CRLF) + LeerSeccion(m.ctx().archivos, r.DatoA, seccion);
  else if (modo == "U")
    contenido = LeerSeccion(m.ctx().archivos, r.DatoA, seccion) + std::string(CRLF) + r.DatoB;
  GuardarSeccion(m.ctx().archivos, r.DatoA, seccion, contenido);
}

void BorrarLinea(Corrida& m, DatosAcciones& r) {
  Lista lineas = DividirRespetando(r.DatoA, CRLF, "", "");
  const double numero = LeerNumeroLeniente(r.DatoC);
  if (LeerNumeroLeniente(r.DatoB) == 0 && numero > 0) {
    const double pos = std::nearbyint(numero - 1);
    // Position -1 (a number up to one half) is the toolkit's "clear".
    if (pos < 0)
      lineas.clear();
    else if (pos < static_cast<double>(lineas.size()))
      lineas.erase(lineas.begin() + static_cast<long>(pos));
  } else {
    std::erase_if(lineas, [&](const std::string& l) { return ContieneSinCaso(l, r.DatoB); });
  }
  std::string texto;
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    if (i) texto.append(CRLF);
    texto.append(lineas[i]);
  }
  r.DatoA = texto;
  if (!m.Parametros().Existe(r.DatoD)) throw Error(errores::kLlamadaNoValida);
  m.Parametros().Valor(r.DatoD, texto);
}

constexpr auto G = Forma::General;

constexpr std::array<Comando, 26> kTabla = {{
    {1, "[COPIARARCH]", G, PrepararCopiaArchivo, LineaCopiarArch, CopiarArchivo},
    {2, "[BORRARARCH]", Forma::TextoEntero, nullptr, LineaBorrarArch, BorrarArchivo},
    {3, "[COPIARCARP]", G, PrepararCopiaCarpeta, LineaCopiarCarp, CopiarCarpeta},
    {4, "[BORRARCARP]", Forma::TextoEntero, nullptr, LineaBorrarCarp, BorrarCarpeta},
    {5, "[EJECUTAR]", Forma::Programa, nullptr, LineaEjecutar, acciones_programa::Ejecutar},
    {6, "[LEERREG]", G, nullptr, nullptr, nullptr},
    {7, "[CREARREG]", Forma::Registro, nullptr, LineaCrearReg, CrearReg},
    {8, "[BORRARREG]", Forma::Registro, nullptr, LineaBorrarReg, BorrarReg},
    {9, "[PAR]", Forma::Parametro, nullptr, nullptr, nullptr},
    {10, "[EJECUTARCONSULTA]", G, nullptr, LineaConsulta, acciones_programa::EjecutarConsulta},
    {11, "[PAUSAR]", Forma::Numero, nullptr, LineaPausar, acciones_programa::Pausar},
    {12, "[REGDLL]", Forma::Componente, nullptr, LineaRegDll, acciones_programa::RegistrarDll},
    {13, "[UNREGDLL]", Forma::Componente, nullptr, LineaUnRegDll, acciones_programa::DesRegistrarDll},
    {14, "[LEERBASE]", G, nullptr, nullptr, nullptr},
    {15, "[LEERARCH]", G, nullptr, nullptr, nullptr},
    {16, "[GUARDARARCH]", G, nullptr, LineaGuardarArch, GuardarArch},
    {17, "[BUSCAPATH]", G, nullptr, nullptr, nullptr},
    {18, "[EXISTEARCHIVO]", G, nullptr, nullptr, nullptr},
    {19, "[REMPLAZATEXTO]", G, nullptr, nullptr, nullptr},
    {20, "[EXISTETABLA]", G, nullptr, nullptr, nullptr},
    {21, "[EXISTECAMPO]", G, nullptr, nullptr, nullptr},
    {22, "[LEERWEB]", G, nullptr, nullptr, nullptr},
    {23, "[DESENCRIPTAR]", G, nullptr, nullptr, nullptr},
    {24, "[INGPARAMETRO]", G, nullptr, nullptr, nullptr},
    {25, "[BORRARLINEA]", G, nullptr, LineaBorrarLinea, BorrarLinea},
    {26, "[ACTUALIZOVISTA]", G, nullptr, nullptr, nullptr},
}};

}  // namespace

// Each keyword's code is its position, and the named codes point at their rows.
constexpr bool TablaEnOrden() {
  for (std::size_t i = 0; i < kTabla.size(); ++i)
    if (kTabla[i].codigo != static_cast<int>(i + 1)) return false;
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

const std::array<Comando, 26>& TablaComandos() { return kTabla; }

const ListaOpcional& PalabrasComando() {
  static const ListaOpcional palabras = [] {
    Lista l;
    for (const auto& c : kTabla) l.emplace_back(c.palabra);
    return ListaOpcional(std::move(l));
  }();
  return palabras;
}

const Comando& ComandoDe(int codigo) { return kTabla.at(static_cast<std::size_t>(codigo - 1)); }

}  // namespace trelvo
