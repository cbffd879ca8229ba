// Load step of the main window: command line, package choice, destination.
#include <cmath>

#include "app/mendral.h"
#include "base/error.h"
#include "base/conversiones.h"
#include "values/cadenas.h"
#include "winsvc/archivos.h"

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
    {"ORI", ""},  {"DST", ""}, {"ACT", "1"},  {"NP", "1"},   {"MF", "0"},
    {"VE", "1"},  {"CT", "0"}, {"GL", "1"},   {"CINI", "0"}, {"CONT", ""},
    {"INGCONT", ""}, {"SE", "0"}, {"NB", "0"},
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

Mendral::Mendral(Contexto& c) : ctx(c) {}

void Mendral::AgregoParametros(std::string_view aux) {
  for (auto [clave, valor] : kIniciales) Parametros.Agregar(valor, clave, "");
  if (!aux.empty()) {
    Lista piezas = DividirRespetando(aux, ",", "(", ")");
    for (std::size_t i = 0; i < piezas.size(); ++i) {
      const std::string& pieza = piezas[i];
      try {
        Lista partes = DividirRespetando(pieza, "=", "[", "]");
        if (partes.size() == 1 && i == 0)
          Parametros.Valor("ORI", SinComillas(pieza));
        else if (partes.size() == 1 && i == 1)
          Parametros.Valor("DST", SinComillas(pieza));
        else if (partes.size() == 2)
          Parametros.Agregar(Recortar(partes[1]), Recortar(partes[0]), "");
      } catch (const Error& e) {
        AgregarError("Cargar Prametros->", pieza, e.Descripcion());
      }
    }
  }
  if (Parametros.Numero("ACT") == 1) inicioPendiente_ = true;
}

bool Mendral::Cargar(std::string_view lineaDeComandos) {
  ProgresoActual = 0;
  TextoEstado.clear();
  TextoErrores.clear();
  PideContrasena = PassValidado = Cancelado = false;
  inicioPendiente_ = false;
  Parametros.BorrarTodo();

  if (lineaDeComandos == "?") {
    ctx.persona.Ayuda(TextoAyuda());
    throw FinDelPrograma{kSalidaExito};
  }
  AgregoParametros(lineaDeComandos);

  auto existe = [&] { return ctx.archivos.FileExists(Parametros.Valor("ORI")); };
  if (!Parametros.Existe("ACC")) {
    if (Parametros.Valor("ORI").empty() || !existe())
      Parametros.Valor("ORI", ctx.persona.AbrirArchivo(
                                  "Abrir Archivo de Actualización",
                                  "Actualizacion (*.upd)|*.upd|Todos (*.*)|*.*", ""));
    if (Parametros.Valor("ORI").empty() || !existe()) throw FinDelPrograma{kSalidaTemprana};
  }

  const std::string ori = Parametros.Valor("ORI");
  AgregarEstado("Actualizar desde " + ori);

  if (existe() && !Recortar(ori).empty() &&
      Mayusculas(SistemaArchivos::GetExtensionName(ori)) == "EXE") {
    // A self-extracting installer: hand it over and end.
    std::string error;
    if (!ctx.lanzador.Iniciar(ctx.archivos.AHost(ori).string(), error))
      ctx.persona.Mensaje("No se pudo iniciar " + ori + CRLF.data() + error, std::string(kTitulo),
                          Icono::Exclamacion, Botones::Aceptar);
    ctx.persona.AtenderEventos();
    throw FinDelPrograma{kSalidaTemprana};
  }

  if (Parametros.Numero("VE") == 0) ctx.persona.VentanaCompacta();

  if (Recortar(Parametros.Valor("DST")).empty()) {
    std::size_t p = UltimoSeparador(ori);
    Parametros.Valor("DST", p == std::string::npos ? ctx.directorioActual
                                                   : (p == 0 ? ori.substr(0, 1) : ori.substr(0, p)));
  }
  return true;
}

void Mendral::AgregarEstado(std::string_view texto) {
  if (!TextoEstado.empty()) TextoEstado.append(CRLF);
  TextoEstado.append(texto);
  std::size_t i = 0;
  for (;;) {
    std::size_t p = texto.find(CRLF, i);
    ctx.persona.LineaEstado(std::string(texto.substr(i, p == std::string_view::npos ? p : p - i)));
    if (p == std::string_view::npos) break;
    i = p + CRLF.size();
  }
  ctx.persona.AtenderEventos();
  ctx.persona.AtenderEventos();
}

void Mendral::MostrarProgreso(double p) {
  if (!(p <= 100)) return;
  ProgresoActual = p;
  ctx.persona.AtenderEventos();
  std::string leyenda =
      "Actualizando " + EscribirNumero(RedondearPar(p, 2), ctx.regional) + " %";
  ctx.persona.Progreso(p, leyenda);
  ctx.persona.AtenderEventos();
}

void Mendral::AgregarError(std::string_view origen, std::string_view item,
                           std::string_view descripcion) {
  TextoErrores.append(CRLF);
  TextoErrores.append(origen);
  TextoErrores.append(item);
  TextoErrores.append(CRLF);
  TextoErrores.append("*****");
  TextoErrores.append(descripcion);
}

bool Mendral::HuboErrores() const { return !Recortar(TextoErrores).empty(); }

}  // namespace trelvo
