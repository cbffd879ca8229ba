// trelvo: the update tool's window. Started by the file association with
// the package path (trelvo %f) or by a host application with a parameter list.
#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <clocale>
#include <filesystem>

#include "app/mendral.h"
#include "app/plataforma.h"
#include "base/error.h"
#include "gui/contra.h"
#include "gui/persona_ventana.h"

namespace fs = std::filesystem;
using namespace trelvo;

namespace {

// Load step, the run (automatic or from "Iniciar"), then the window stays
// until "Salir" unless CT closes it. Returns the exit status of the terminal
// front end's contract.
int Correr(Mendral& m, gui::PersonaVentana& persona, std::string_view linea) {
  using Eleccion = gui::PersonaVentana::Eleccion;
  if (Curso c = m.Cargar(linea); c.Termino()) return c.Codigo();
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
  std::string linea;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) linea += ' ';
    linea += argv[i];
  }

  QApplication app(argc, argv);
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
  try {
    Plataforma plataforma(persona);
    SistemaArchivos& archivos = plataforma.archivos();
    Mendral ventana(plataforma.ctx());
    persona.FijarTraductor([&archivos](const std::string& ruta) { return archivos.AHost(ruta).string(); });
    persona.AlVerErrores([&ventana] { ventana.VerErrores(); });
    // The error log's viewer through the launcher (xdg-open in its folder).
    Lanzador& lanzador = plataforma.ctx().lanzador;
    persona.FijarAbridor([&lanzador](const QString& ruta) {
      return lanzador.Abrir(ruta.toStdString()) || gui::PersonaVentana::AbrirConVisor(ruta);
    });
    return Correr(ventana, persona, linea);
  } catch (const Error& e) {
    gui::MostrarMensaje(nullptr, QString::fromStdString(e.Descripcion()), QStringLiteral("Mendral"), Icono::Critico,
                        Botones::Aceptar);
    return kSalidaTemprana;
  }
}
