// Load step of the main window: command line, package choice, destination.
#include <cmath>

#include "app/mendral.h"
#include "base/ajustes.h"
#include "base/conversiones.h"
#include "base/error.h"
#include "values/cadenas.h"

namespace trelvo {

namespace {

constexpr std::string_view kAyuda[] = {
    "Parametros ",
    "",
    "ORI=[Archivo De Origen] o unico Parametro",
    "DST=[Path Destino] o segundo parametro",
    "ACT=[SI-NO, 1-0] Si Ejecuta la actualizacion al iniciar",
    "NP=[SI-No,1-0] No preguntar Confirmación",
    "VE=[SI-No,1-0] Ver Estado",
    "MF=[SI-No,1-0] Mensaje Final",
    "CT=[SI-No,1-0] Cerrar al Terminar",
    "GL=[SI-No,1-0] Guarlar Log",
    "SE=[SI-No,1-0] Sin Error",
};

// The thirteen parameters of the load step, in table order.
constexpr std::pair<std::string_view, std::string_view> kIniciales[] = {
    {"ORI", ""}, {"DST", ""},   {"ACT", "1"}, {"NP", "1"},     {"MF", "0"}, {"VE", "1"}, {"CT", "0"},
    {"GL", "1"}, {"CINI", "0"}, {"CONT", ""}, {"INGCONT", ""}, {"SE", "0"}, {"NB", "0"},
};

std::string SinComillas(std::string_view s) { return Reemplazar(Recortar(s), "\"", ""); }

// Text before the last separator; a host path's "/" counts as one too.
std::size_t UltimoSeparador(std::string_view ruta) { return ruta.find_last_of("\\/"); }

}  // namespace

std::string TextoAyuda() {
  std::string t;
  for (auto linea : kAyuda) {
    t.append(linea);
    t.append(CRLF);
  }
  return t;
}

Mendral::Mendral(Contexto& c)
    : ctx_(c), corrida_(c), permitirAnterior_(AjusteEntero("TRELVO_PERMITIR_ANTERIOR", 0, 0, 1) == 1) {}

void Mendral::AgregoParametros(std::string_view aux) {
  ColParametros& parametros = corrida_.Parametros();
  for (auto [clave, valor] : kIniciales) parametros.Agregar(valor, clave, "");
  if (!aux.empty()) {
    const Lista piezas = DividirRespetando(aux, ",", "(", ")");
    for (std::size_t i = 0; i < piezas.size(); ++i) {
      const std::string& pieza = piezas[i];
      corrida_.Registrando(kOrigenParametros, pieza, [&] {
        const Lista partes = DividirRespetando(pieza, "=", "[", "]");
        if (partes.size() == 1 && i == 0)
          parametros.Valor("ORI", SinComillas(pieza));
        else if (partes.size() == 1 && i == 1)
          parametros.Valor("DST", SinComillas(pieza));
        else if (partes.size() == 2)
          parametros.Agregar(Recortar(partes[1]), Recortar(partes[0]), "");
      });
    }
  }
  if (parametros.Numero("ACT") == 1) inicioPendiente_ = true;
}

Curso Mendral::Cargar(std::string_view lineaDeComandos, bool argumentoUnico) {
  corrida_.Reiniciar();
  resultado_ = ResultadoCorrida{};
  inicioPendiente_ = pideContrasena_ = extraccionTerminada_ = false;
  ultimoArchivo_.clear();

  if (lineaDeComandos == "?") {
    ctx_.persona.Ayuda(TextoAyuda());
    return Curso::Termina(kSalidaExito);
  }
  // One argument that names an existing file is the package, whole: what
  // the file association passes, commas and all.
  ColParametros& parametros = corrida_.Parametros();
  if (argumentoUnico && ctx_.archivos.FileExists(lineaDeComandos)) {
    AgregoParametros("");
    parametros.Valor("ORI", std::string(lineaDeComandos));
  } else {
    AgregoParametros(lineaDeComandos);
  }

  auto existe = [&] { return ctx_.archivos.FileExists(parametros.Valor("ORI")); };
  if (!parametros.Existe("ACC")) {
    const std::string pedido = parametros.Valor("ORI");
    if (parametros.Valor("ORI").empty() || !existe())
      parametros.Valor("ORI", ctx_.persona.AbrirArchivo("Abrir Archivo de Actualización",
                                                        "Actualizacion (*.upd)|*.upd|Todos (*.*)|*.*", ""));
    if (parametros.Valor("ORI").empty() || !existe()) {
      const std::string elegido = parametros.Valor("ORI").empty() ? pedido : parametros.Valor("ORI");
      resultado_.motivo = elegido.empty() ? "no se eligió ningún paquete" : "no existe el paquete " + elegido;
      return Curso::Termina(kSalidaTemprana);
    }
  }

  const std::string ori = parametros.Valor("ORI");
  corrida_.AgregarEstado("Actualizar desde " + ori);
  if (corrida_.Cancelado()) {
    resultado_.motivo = "cancelado";
    return corrida_.Fin();
  }

  if (existe() && !Recortar(ori).empty() && Mayusculas(SistemaArchivos::GetExtensionName(ori)) == "EXE") {
    // A self-extracting installer: hand it over and end. With trusted keys
    // it too must be signed by one.
    if (Curso c = ComprobarPaquete(false); c.Termino()) return c;
    std::string error;
    if (!ctx_.lanzador.Iniciar(ctx_.archivos.AHost(ori).string(), error)) {
      ctx_.persona.Mensaje("No se pudo iniciar " + ori + std::string(CRLF) + error, std::string(kTitulo),
                           Icono::Exclamacion, Botones::Aceptar);
      resultado_.motivo = "no se pudo iniciar el paquete autoextraíble " + ori;
    } else {
      resultado_.motivo = "paquete autoextraíble entregado al sistema: " + ori;
    }
    corrida_.AtenderEventos();
    return Curso::Termina(kSalidaTemprana);
  }

  if (parametros.Numero("VE") == 0) ctx_.persona.VentanaCompacta();

  if (Recortar(parametros.Valor("DST")).empty()) {
    std::size_t p = UltimoSeparador(ori);
    // The text before the last "\": empty for a package whose only "\" comes first.
    parametros.Valor("DST", p == std::string::npos ? ctx_.directorioActual : ori.substr(0, p));
  }
  return Curso::Sigue();
}

}  // namespace trelvo
