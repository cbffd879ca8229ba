// trelvo: the update tool's window. Started by the file association with
// the package path (trelvo %f) or by a host application with a parameter list.
#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <clocale>
#include <filesystem>
#include <iostream>

#include "app/mendral.h"
#include "app/opciones.h"
#include "app/plataforma.h"
#include "base/ajustes.h"
#include "base/error.h"
#include "gui/contra.h"
#include "gui/persona_ventana.h"

namespace fs = std::filesystem;
using namespace trelvo;

namespace {

// Load step, the run (automatic or from "Iniciar"), then the window stays
// until "Salir" unless CT closes it. Returns the exit status of the terminal
// front end's contract.
int Correr(Mendral& m, gui::PersonaVentana& persona, std::string_view linea, bool argumentoUnico) {
  using Eleccion = gui::PersonaVentana::Eleccion;
  if (Curso c = m.Cargar(linea, argumentoUnico); c.Termino()) return c.Codigo();
  if (persona.CancelacionPedida()) return kSalidaTemprana;
  const ColParametros& parametros = m.corrida().Parametros();
  persona.Mostrar(parametros.Numero("ACT") == 0);
  if (m.InicioPendiente())
    if (Curso c = m.IniciarActualizacion(1); c.Termino()) return c.Codigo();
  for (;;) {
    // The cancel button during a run ends the program.
    if (persona.CancelacionPedida()) return kSalidaTemprana;
    if (m.Resultado().corrio && parametros.Numero("CT") == 1) break;
    persona.Ventana().FijarInicio(parametros.Numero("ACT") == 0);
    if (persona.Esperar() != Eleccion::Iniciar) break;
    if (Curso c = m.IniciarActualizacion(1); c.Termino()) return c.Codigo();
  }
  if (!m.Resultado().corrio) return kSalidaTemprana;
  return m.Resultado().huboErrores ? kSalidaErrores : kSalidaExito;
}

}  // namespace

int main(int argc, char** argv) {
  // The options before the window: help and version need no display, and
  // make or touch no prefix.
  const Opciones opciones = LeerLineaDeComandos(argc, argv);
  if (!opciones.error.empty()) {
    std::cerr << "trelvo: " << opciones.error << "\ntrelvo --help muestra el uso\n";
    return kSalidaTemprana;
  }
  if (opciones.ayuda) {
    std::cout << TextoDeUso("trelvo") << std::flush;
    return kSalidaExito;
  }
  if (opciones.version) {
    std::cout << TextoDeVersion("trelvo") << std::flush;
    return kSalidaExito;
  }
  if (opciones.deshacer || opciones.corridas) {
    // Not in the window yet: said, never taken for a run.
    std::cerr << "trelvo: --deshacer y --corridas se usan con trelvo-cli\n";
    return kSalidaTemprana;
  }
  if (opciones.plan) {
    // A plan is text to read or keep: the terminal program prints it.
    std::cerr << "trelvo: --plan se usa con trelvo-cli\n";
    return kSalidaTemprana;
  }
  const std::string& linea = opciones.parametros;

  // Qt takes its own options out of what it is given; ours are already read.
  int argcQt = 1;
  QApplication app(argcQt, argv);
  // Qt sets the C locale from the environment; the core reads the regional
  // settings itself and keeps C conversions for its own use.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(QStringLiteral("trelvo"));
  QGuiApplication::setDesktopFileName(QStringLiteral("trelvo"));
  QApplication::setQuitOnLastWindowClosed(false);
  QTranslator traductor;
  if (traductor.load(QStringLiteral("qtbase_es"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&traductor);

  gui::PersonaVentana persona;
  if (linea == "?") {
    // The parameter help needs no prefix.
    persona.Ayuda(TextoAyuda());
    return kSalidaExito;
  }
  try {
    Plataforma plataforma(persona);
    plataforma.ctx().archivoLog = opciones.log;
    SistemaArchivos& archivos = plataforma.archivos();
    Mendral ventana(plataforma.ctx());
    if (opciones.permitirAnterior) ventana.PermitirVersionAnterior(true);
    ventana.UsarDiario(plataforma.diario(), opciones.todoONada || AjusteEntero("TRELVO_TODO_O_NADA", 0, 0, 1) == 1);
    persona.FijarTraductor([&archivos](const std::string& ruta) { return archivos.AHost(ruta).string(); });
    persona.AlVerErrores([&ventana] { ventana.VerErrores(); });
    // The error log's viewer through the launcher (xdg-open in its folder).
    Lanzador& lanzador = plataforma.ctx().lanzador;
    persona.FijarAbridor([&lanzador](const QString& ruta) {
      return lanzador.Abrir(ruta.toStdString()) || gui::PersonaVentana::AbrirConVisor(ruta);
    });
    const int codigo = Correr(ventana, persona, linea, opciones.argumentoUnico);
    if (codigo == kSalidaTemprana && !ventana.Resultado().motivo.empty())
      std::cerr << "trelvo: " << ventana.Resultado().motivo << '\n';
    return codigo;
  } catch (const Error& e) {
    gui::MostrarMensaje(nullptr, QString::fromStdString(e.Descripcion()), QStringLiteral("Mendral"), Icono::Critico,
                        Botones::Aceptar);
    return kSalidaTemprana;
  }
}
