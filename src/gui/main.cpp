// trelvo: the update tool's window. Started by the file association with
// the package path (trelvo %f) or by a host application with a parameter list.
#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <clocale>
#include <filesystem>

#include "app/mendral.h"
#include "base/ajustes.h"
#include "base/conversiones.h"
#include "base/error.h"
#include "gui/contra.h"
#include "gui/persona_ventana.h"
#include "winsvc/archivos.h"
#include "winsvc/lanzador.h"
#include "winsvc/prefijo.h"
#include "winsvc/registro.h"

namespace fs = std::filesystem;
using namespace trelvo;

namespace {

std::string CarpetaPrograma() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path().string() : exe.parent_path().string();
}

std::string CarpetaEstado() {
  std::string base = Ajuste("XDG_STATE_HOME", "");
  if (base.empty()) base = Ajuste("HOME", "/tmp") + "/.local/state";
  return base + "/trelvo";
}

// Load step, the run (automatic or from "Iniciar"), then the window stays
// until "Salir" unless CT closes it. Returns the exit status of the terminal
// front end's contract.
int Correr(Mendral& m, gui::PersonaVentana& persona, std::string_view linea) {
  using Eleccion = gui::PersonaVentana::Eleccion;
  try {
    m.Cargar(linea);
    if (persona.CancelacionPedida()) return kSalidaTemprana;
    persona.Mostrar(m.Parametros.Numero("ACT") == 0);
    bool corrio = m.InicioPendiente() && m.IniciarActualizacion(1);
    for (;;) {
      // The cancel button during a run ends the program.
      if (persona.CancelacionPedida()) return kSalidaTemprana;
      if (corrio && m.Parametros.Numero("CT") == 1) break;
      persona.Ventana().FijarInicio(m.Parametros.Numero("ACT") == 0);
      if (persona.Esperar() != Eleccion::Iniciar) break;
      corrio = m.IniciarActualizacion(1) || corrio;
    }
    if (!corrio) return kSalidaTemprana;
    return m.HuboErrores() ? kSalidaErrores : kSalidaExito;
  } catch (const FinDelPrograma& fin) {
    return fin.codigo;
  }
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
    const Regional regional = Regional::DelEntorno();
    Prefijo prefijo(Prefijo::RaizPorDefecto());
    SistemaArchivos archivos(prefijo);
    Registro registro(prefijo.RutaRegistro(), regional);
    RelojDelSistema reloj;
    AzarDelSistema azar;
    LanzadorDelSistema lanzador;
    Contexto ctx{persona,
                 reloj,
                 azar,
                 archivos,
                 registro,
                 lanzador,
                 regional,
                 CarpetaPrograma(),
                 CarpetaEstado(),
                 fs::current_path().string()};
    Mendral ventana(ctx);
    persona.FijarTraductor([&archivos](const std::string& ruta) { return archivos.AHost(ruta).string(); });
    persona.AlVerErrores([&ventana] { ventana.VerErrores(); });
    return Correr(ventana, persona, linea);
  } catch (const Error& e) {
    gui::MostrarMensaje(nullptr, QString::fromStdString(e.Descripcion()), QStringLiteral("Mendral"), Icono::Critico,
                        Botones::Aceptar);
    return kSalidaTemprana;
  }
}
