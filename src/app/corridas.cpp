#include "app/corridas.h"

#include "base/constantes.h"
#include "base/error.h"
#include "base/texto.h"
#include "script/corrida.h"
#include "values/cadenas.h"
#include "winsvc/diario.h"

namespace trelvo {

std::string TextoDeCorridas(const std::filesystem::path& carpeta) {
  std::string t;
  for (const DatosCorrida& d : ListarCorridas(carpeta))
    t += d.id + "\t" + d.fecha + "\t" + (d.paquete.empty() ? "-" : d.paquete) + "\t" +
         (d.sha256.empty() ? "-" : d.sha256) + "\t" + d.resultado + "\t" + (d.deshecha ? "deshecha" : "no deshecha") +
         "\n";
  return t;
}

bool SinPreguntar(std::string_view parametros) { return PiezaEnUno(parametros, "NP"); }

bool PiezaEnUno(std::string_view parametros, std::string_view nombre) {
  const std::string prefijo = std::string(nombre) + "=";
  for (const std::string& pieza : DividirRespetando(std::string(parametros), ",", "[", "]")) {
    const std::string p = Recortar(pieza);
    if (p.size() > prefijo.size() && EmpiezaSinCaso(p, prefijo)) return Recortar(p.substr(prefijo.size())) == "1";
  }
  return false;
}

int DeshacerUltimaCorrida(Contexto& ctx, const std::filesystem::path& carpeta, bool preguntar) {
  Persona& persona = ctx.persona;
  const std::optional<DatosCorrida> corrida = CorridaPorDeshacer(carpeta);
  if (!corrida) {
    persona.LineaEstado("No hay corridas para deshacer");
    return kSalidaTemprana;
  }
  const std::string nombre =
      "la corrida " + corrida->id + (corrida->paquete.empty() ? "" : " (" + corrida->paquete + ")");
  std::vector<std::string> irreversibles;
  std::string descripcion;
  if (!Corrida::Intentar([&] { irreversibles = Irreversibles(carpeta, corrida->id); }, descripcion)) {
    persona.LineaEstado("Error-> No se pudo leer el diario de " + nombre + ": " + descripcion);
    return kSalidaErrores;
  }
  // What cannot be undone is said before anything is restored.
  std::string texto = "¿Deshacer " + nombre + "?";
  if (!irreversibles.empty()) {
    texto += std::string(CRLF) + "Estos pasos no se pueden deshacer:";
    for (const std::string& paso : irreversibles) {
      persona.LineaEstado("No se puede deshacer-> " + paso);
      texto += std::string(CRLF) + "  " + paso;
    }
  }
  if (preguntar && persona.Mensaje(texto, std::string(kTitulo), Icono::Pregunta, Botones::SiNo) != Respuesta::Si) {
    persona.LineaEstado("No se deshizo " + nombre + ": confirmación rechazada");
    return kSalidaTemprana;
  }
  persona.LineaEstado("Deshaciendo " + nombre);
  ResultadoDeshacer r;
  if (!Corrida::Intentar([&] { r = Deshacer(carpeta, corrida->id, ctx.registro); }, descripcion)) {
    persona.LineaEstado("Error-> No se pudo deshacer " + nombre + ": " + descripcion);
    return kSalidaErrores;
  }
  for (const std::string& c : r.conservados)
    persona.LineaEstado("Conservado (cambió después de la corrida)-> " + ctx.archivos.AWindows(c));
  persona.LineaEstado("Corrida " + corrida->id + " deshecha");
  return r.conservados.empty() ? kSalidaExito : kSalidaErrores;
}

}  // namespace trelvo
