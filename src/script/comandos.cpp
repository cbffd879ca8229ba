#include "script/comandos.h"

#include <cmath>

#include "app/mendral.h"
#include "base/error.h"
#include "base/conversiones.h"
#include "winsvc/registro.h"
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

std::string LineaCopiarArch(Mendral&, const DatosAcciones& r) {
  return "Copiando Archivo " + r.DatoA + " a: " + r.DatoB;
}
std::string LineaBorrarArch(Mendral&, const DatosAcciones& r) { return "Borrando Archivo: " + r.DatoA; }
std::string LineaCopiarCarp(Mendral&, const DatosAcciones& r) {
  return "Copiando Carpeta " + r.DatoA + " a: " + r.DatoB;
}
std::string LineaBorrarCarp(Mendral&, const DatosAcciones& r) { return "Borrando Carpeta: " + r.DatoA; }
std::string LineaEjecutar(Mendral&, const DatosAcciones& r) { return "Ejecutando: " + r.DatoA; }
std::string LineaCrearReg(Mendral&, const DatosAcciones& r) {
  return "Creando clave de registro en :" + EtiquetaRaiz(r.DatoA) + r.DatoB + "->" + r.DatoC +
         " de Valor " + r.DatoD;
}
std::string LineaBorrarReg(Mendral&, const DatosAcciones& r) {
  return "Borrando Clave Registro: " + r.DatoB + "->" + (r.DatoC.empty() ? "*" : r.DatoC);
}
std::string LineaConsulta(Mendral&, const DatosAcciones& r) {
  return "Ejecutando Consulta en Base  " + r.DatoA + std::string(CRLF) + "Comando-> " + r.DatoB;
}
std::string LineaPausar(Mendral&, const DatosAcciones& r) { return "Pausa de " + r.DatoA + " Seg."; }
std::string LineaRegDll(Mendral&, const DatosAcciones& r) { return "Resistrando Dll " + r.DatoA; }
std::string LineaUnRegDll(Mendral&, const DatosAcciones& r) {
  return "Des-Resistrando Dll " + r.DatoA;
}
std::string LineaGuardarArch(Mendral&, const DatosAcciones& r) {
  std::string l = "Guardando en archivo: " + r.DatoA;
  if (!r.DatoC.empty()) l += " En Seccion " + r.DatoC;
  if (IgualesSinCaso(r.DatoD, "T")) l += " [Todo]";
  else if (IgualesSinCaso(r.DatoD, "U")) l += " [Al Final]";
  else if (IgualesSinCaso(r.DatoD, "P")) l += " [Principio]";
  return l;
}
bool PorNumeroDeLinea(const DatosAcciones& r) {
  return LeerNumeroLeniente(r.DatoB) == 0 && std::nearbyint(LeerNumeroLeniente(r.DatoC)) != 0;
}
std::string LineaBorrarLinea(Mendral&, const DatosAcciones& r) {
  return std::string("Borrando Linea: ") + (PorNumeroDeLinea(r) ? "Numero:" : "Con Texto:") +
         " ->" + r.DatoB;
}

void CrearReg(Mendral& m, DatosAcciones& r) {
  m.ctx.registro.EscribirValorRegistro(ComoEntero32(r.DatoA, m.ctx.regional), r.DatoB, REG_SZ,
                                       r.DatoC, r.DatoD);
}

void BorrarReg(Mendral& m, DatosAcciones& r) {
  const std::int32_t raiz = ComoEntero32(r.DatoA, m.ctx.regional);
  if (r.DatoC.empty() || r.DatoC == "*")
    m.ctx.registro.BorrarClaveRegistro(raiz, r.DatoB);
  else
    m.ctx.registro.BorrarValorRegistro(raiz, r.DatoB, r.DatoC);
}

void GuardarArch(Mendral& m, DatosAcciones& r) {
  const std::string seccion = Recortar(r.DatoC).empty() ? "*" : r.DatoC;
  const std::string modo = Mayusculas(Recortar(r.DatoD).substr(0, 1));
  std::string contenido = r.DatoB;
  if (modo == "P")
    contenido = r.DatoB + std::string(CRLF) + LeerSeccion(m.ctx.archivos, r.DatoA, seccion);
  else if (modo == "U")
    contenido = LeerSeccion(m.ctx.archivos, r.DatoA, seccion) + std::string(CRLF) + r.DatoB;
  GuardarSeccion(m.ctx.archivos, r.DatoA, seccion, contenido);
}

void BorrarLinea(Mendral& m, DatosAcciones& r) {
  Lista lineas = DividirRespetando(r.DatoA, CRLF, "", "");
  const double numero = LeerNumeroLeniente(r.DatoC);
  if (LeerNumeroLeniente(r.DatoB) == 0 && numero > 0) {
    const double pos = std::nearbyint(numero - 1);
    if (pos < static_cast<double>(lineas.size())) lineas.erase(lineas.begin() + static_cast<long>(pos));
  } else {
    std::erase_if(lineas, [&](const std::string& l) { return ContieneSinCaso(l, r.DatoB); });
  }
  std::string texto;
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    if (i) texto.append(CRLF);
    texto.append(lineas[i]);
  }
  r.DatoA = texto;
  if (!m.Parametros.Existe(r.DatoD))
    throw Error(errores::kLlamadaNoValida);
  m.Parametros.Valor(r.DatoD, texto);
}

// Actions whose services arrive with their own subsystems: the record
// shows its status line and does nothing yet.
void Pendiente(Mendral&, DatosAcciones&) {}

constexpr auto G = Forma::General;

const std::array<Comando, 26> kTabla = {{
    {"[COPIARARCH]", G, PrepararCopiaArchivo, LineaCopiarArch, CopiarArchivo},
    {"[BORRARARCH]", Forma::TextoEntero, nullptr, LineaBorrarArch, BorrarArchivo},
    {"[COPIARCARP]", G, PrepararCopiaCarpeta, LineaCopiarCarp, CopiarCarpeta},
    {"[BORRARCARP]", Forma::TextoEntero, nullptr, LineaBorrarCarp, BorrarCarpeta},
    {"[EJECUTAR]", Forma::Programa, nullptr, LineaEjecutar, Pendiente},
    {"[LEERREG]", G, nullptr, nullptr, nullptr},
    {"[CREARREG]", Forma::Registro, nullptr, LineaCrearReg, CrearReg},
    {"[BORRARREG]", Forma::Registro, nullptr, LineaBorrarReg, BorrarReg},
    {"[PAR]", Forma::Parametro, nullptr, nullptr, nullptr},
    {"[EJECUTARCONSULTA]", G, nullptr, LineaConsulta, Pendiente},
    {"[PAUSAR]", Forma::Numero, nullptr, LineaPausar, Pendiente},
    {"[REGDLL]", Forma::Componente, nullptr, LineaRegDll, Pendiente},
    {"[UNREGDLL]", Forma::Componente, nullptr, LineaUnRegDll, Pendiente},
    {"[LEERBASE]", G, nullptr, nullptr, nullptr},
    {"[LEERARCH]", G, nullptr, nullptr, nullptr},
    {"[GUARDARARCH]", G, nullptr, LineaGuardarArch, GuardarArch},
    {"[BUSCAPATH]", G, nullptr, nullptr, nullptr},
    {"[EXISTEARCHIVO]", G, nullptr, nullptr, nullptr},
    {"[REMPLAZATEXTO]", G, nullptr, nullptr, nullptr},
    {"[EXISTETABLA]", G, nullptr, nullptr, nullptr},
    {"[EXISTECAMPO]", G, nullptr, nullptr, nullptr},
    {"[LEERWEB]", G, nullptr, nullptr, nullptr},
    {"[DESENCRIPTAR]", G, nullptr, nullptr, nullptr},
    {"[INGPARAMETRO]", G, nullptr, nullptr, nullptr},
    {"[BORRARLINEA]", G, nullptr, LineaBorrarLinea, BorrarLinea},
    {"[ACTUALIZOVISTA]", G, nullptr, nullptr, nullptr},
}};

}  // namespace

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
