/*
 * Implements the Persona interface over the frmMendral window: the core's status lines, progress,
 * message boxes and file, folder and text prompts, plus the wait for the start button. Control
 * arrives two ways: the core calls these methods between its steps, and the window's Cancelar,
 * Iniciar and VerErrores signals are wired in the constructor. Esperar runs a nested QEventLoop
 * kept in espera_, which the button slots end with an Eleccion code. Once cancelada_ is set,
 * output stops and Mensaje and the prompts return their cancel or empty answer. AtenderEventos
 * paces processEvents and repaints by the elapsed-time clock.
 */
#include "gui/persona_ventana.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>

#include "gui/contra.h"

namespace trelvo::gui {

namespace {
const QString kTitulo = QStringLiteral("Mendral");

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The nearest folder of `ruta` that exists ("" when none does).
QString CarpetaExistente(QString ruta) {
  // Climbs with absolutePath until a directory is found. For example, with only /a existing,
  // "/a/b/c.txt" checks /a/b/c.txt, then /a/b, then /a, and returns /a.
  for (QFileInfo f(ruta); !ruta.isEmpty(); f = QFileInfo(ruta)) {
    if (f.isDir()) return f.absoluteFilePath();
    const QString arriba = f.absolutePath();
    // Stops when climbing no longer changes the path, as at the root, so the loop cannot run
    // forever.
    if (arriba == ruta || arriba == f.absoluteFilePath()) break;
    ruta = arriba;
  }
  return {};
}
}  // namespace

// reloj_ starts here because AtenderEventos measures every interval against it.
PersonaVentana::PersonaVentana() : ventana_(std::make_unique<frmMendral>()) {
  reloj_.start();
  connect(ventana_.get(), &frmMendral::Cancelar, this, &PersonaVentana::AlCancelar);
  connect(ventana_.get(), &frmMendral::Iniciar, this, &PersonaVentana::AlIniciar);
  connect(ventana_.get(), &frmMendral::VerErrores, this, [this] {
    // Called from the event loop: nothing may escape into it.
    try {
      if (alVerErrores_) alVerErrores_();
    } catch (...) {
    }
  });
}

PersonaVentana::~PersonaVentana() = default;

QString PersonaVentana::AHost(const std::string& ruta) const {
  if (ruta.empty()) return {};
  // Paths starting with '/' and calls made without a translator pass through unchanged. A
  // translator that throws gives "", which the callers treat as having no initial path.
  if (!aHost_ || ruta.front() == '/') return Q(ruta);
  try {
    return Q(aHost_(ruta));
  } catch (...) {
    return {};
  }
}

void PersonaVentana::Mostrar(bool actCero) {
  ventana_->FijarInicio(actCero);
  ventana_->show();
  ventana_->raise();
  ventana_->activateWindow();
  ventana_->FocoInicial();
  ventana_->Volcar();
  QCoreApplication::processEvents();
}

void PersonaVentana::AlCancelar() {
  ventana_->hide();
  // espera_ is non-null only while Esperar is inside its loop.
  if (espera_) {
    // Nothing is running: the program leaves the wait and ends.
    espera_->exit(static_cast<int>(Eleccion::Salir));
    return;
  }
  // In the middle of the core's work: the program ends at once. The window
  // goes now; the core, asking CancelacionPedida(), unwinds without writing
  // anything more.
  cancelada_ = true;
}

void PersonaVentana::CancelarDesdeFuera() {
  AlCancelar();
  // A wait that was not running: nothing may start later either.
  cancelada_ = true;
  // Closing the active modal widget ends its exec unanswered, so the prompt that opened it returns
  // its empty result.
  if (QWidget* w = QApplication::activeModalWidget()) w->close();
}

void PersonaVentana::AlIniciar() {
  // A press while a run is going is not a second run.
  if (espera_) espera_->exit(static_cast<int>(Eleccion::Iniciar));
}

PersonaVentana::Eleccion PersonaVentana::Esperar() {
  ventana_->Volcar();
  // A cancelled run, or a second wait nested inside a running one, returns Salir without entering
  // a loop.
  if (cancelada_ || espera_) return Eleccion::Salir;
  QEventLoop bucle;
  espera_ = &bucle;
  // exec returns the code that AlIniciar or AlCancelar passed to exit.
  const int r = bucle.exec();
  espera_ = nullptr;
  // A cancel that arrives during the loop forces Salir even when Iniciar was pressed.
  return r == static_cast<int>(Eleccion::Iniciar) && !cancelada_ ? Eleccion::Iniciar : Eleccion::Salir;
}

QWidget* PersonaVentana::Duena() {
  // Flushes pending lines and events so the screen is current before a modal dialog opens. When
  // the window is hidden, the dialog gets no parent.
  ventana_->Volcar();
  QCoreApplication::processEvents();
  return ventana_->isVisible() ? ventana_.get() : nullptr;
}

void PersonaVentana::Ayuda(const std::string& texto) {
  MostrarMensaje(Duena(), Q(texto), kTitulo, Icono::Informacion, Botones::Aceptar);
}

void PersonaVentana::LineaEstado(const std::string& linea) {
  if (!cancelada_) ventana_->AgregarLinea(linea);
}

void PersonaVentana::Progreso(double porcentaje, const std::string& leyenda) {
  if (!cancelada_) ventana_->MostrarProgreso(porcentaje, Q(leyenda));
}

void PersonaVentana::AtenderEventos() {
  const qint64 ahora = reloj_.elapsed();
  // Pacing example: a flush plus events that took 6 ms gives a next interval of clamp(25*6=150,
  // 40, 400) = 150 ms. A 20 ms flush gives 500, clamped to 400; a 1 ms flush gives 25, raised to
  // 40.
  if (ahora - ultimosEventos_ < kEventosMs) return;
  if (!cancelada_ && ahora - ultimoVolcado_ >= intervaloVolcado_) {
    // The lines and the bar, then their repaint in the events below.
    ventana_->Volcar();
    QCoreApplication::processEvents();
    const qint64 despues = reloj_.elapsed();
    intervaloVolcado_ = std::clamp(kFactorVolcado * (despues - ahora), kVolcadoMs, kVolcadoMaximoMs);
    // Both marks move to the end of the flush, so the slow repaint is not counted against the next
    // event pass.
    ultimoVolcado_ = ultimosEventos_ = despues;
    return;
  }
  ultimosEventos_ = ahora;
  QCoreApplication::processEvents();
}

Respuesta PersonaVentana::Mensaje(const std::string& texto, const std::string& titulo, Icono icono, Botones botones) {
  QWidget* duena = Duena();
  // Duena runs first, so a cancel pressed during its processed events is seen before the box
  // opens.
  if (cancelada_) return Respuesta::Cancelar;
  return MostrarMensaje(duena, Q(texto), titulo.empty() ? kTitulo : Q(titulo), icono, botones);
}

std::string PersonaVentana::AbrirArchivo(const std::string& titulo, const std::string& filtro,
                                         const std::string& nombreInicial) {
  QWidget* duena = Duena();
  if (cancelada_) return {};
  QFileDialog d(duena, Q(titulo));
  d.setObjectName(QStringLiteral("AbrirArchivo"));
  d.setAcceptMode(QFileDialog::AcceptOpen);
  d.setFileMode(QFileDialog::ExistingFile);
  d.setOption(QFileDialog::HideNameFilterDetails);
  d.setNameFilters(FiltrosQt(filtro));
  d.setLabelText(QFileDialog::Accept, QStringLiteral("Abrir"));
  d.setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
  const QString inicial = AHost(nombreInicial);
  if (!inicial.isEmpty()) {
    // The start file's folder, or its nearest existing ancestor, becomes the dialog's directory.
    // The file name is preselected even when its folder is missing.
    const QString carpeta = CarpetaExistente(QFileInfo(inicial).absolutePath());
    if (!carpeta.isEmpty()) d.setDirectory(carpeta);
    d.selectFile(QFileInfo(inicial).fileName());
  }
  // An empty string means the dialog was cancelled or no file was chosen.
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
  return d.selectedFiles().front().toStdString();
}

std::optional<std::string> PersonaVentana::ElegirCarpeta(const std::string& titulo, const std::string& carpetaInicial,
                                                         const std::string& caption) {
  QWidget* duena = Duena();
  if (cancelada_) return std::nullopt;
  DialogoCarpeta d(duena, Q(titulo), CarpetaExistente(AHost(carpetaInicial)), Q(caption));
  auto r = d.Elegir();
  if (!r) return std::nullopt;
  return r->toStdString();
}

std::optional<std::string> PersonaVentana::Pedir(const std::string& caption, const std::string& etiqueta,
                                                 const std::string& valorInicial, const std::string& mascara) {
  QWidget* duena = Duena();
  if (cancelada_) return std::nullopt;
  frmContra d(duena, Q(caption), Q(etiqueta), Q(valorInicial), Q(mascara));
  auto r = d.Pedir();
  if (!r) return std::nullopt;
  return r->toStdString();
}

bool PersonaVentana::EsperarInicio() {
  // A hidden window is shown in its start state. Otherwise, including after a cancel, only the
  // start state is set.
  if (!ventana_->isVisible() && !cancelada_)
    Mostrar(true);
  else
    ventana_->FijarInicio(true);
  return Esperar() == Eleccion::Iniciar;
}

void PersonaVentana::VentanaCompacta() { ventana_->Compacta(); }

void PersonaVentana::FinDeCorrida(bool hayErrores, bool extraccionTerminada) {
  // After a cancel the window is already hidden, so the end-of-run state is not drawn.
  if (cancelada_) return;
  ventana_->FinDeCorrida(hayErrores, extraccionTerminada);
  QCoreApplication::processEvents();
}

void PersonaVentana::VerErrores(const std::string& rutaHost) {
  // Nothing is reported when the log cannot be shown.
  if (!rutaHost.empty() && abridor_) abridor_(Q(rutaHost));
}

// Returns openUrl's success for the file URL.
bool PersonaVentana::AbrirConVisor(const QString& ruta) { return QDesktopServices::openUrl(QUrl::fromLocalFile(ruta)); }

}  // namespace trelvo::gui
