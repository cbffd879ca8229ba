// The person in front of the Qt window: the core's status lines, progress,
// prompts and dialogs drawn in frmMendral and its dialogs.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <functional>
#include <memory>

#include "base/persona.h"
#include "gui/mendral.h"

class QEventLoop;

namespace trelvo::gui {

class PersonaVentana : public QObject, public Persona {
  Q_OBJECT
 public:
  // Pending events run at most this often; the list and the bar reach the
  // screen at most this often. Faster than the eye, far slower than the
  // core's calls, which come several times per extracted file.
  static constexpr qint64 kEventosMs = 10;
  static constexpr qint64 kVolcadoMs = 40;
  // The list view lays out all its rows when rows arrive, so a repaint
  // costs more as the list grows (milliseconds at 100,000 lines): the next
  // one waits this many times its cost, within kVolcadoMaximoMs, which keeps
  // the window's share of a run small.
  static constexpr qint64 kFactorVolcado = 25;
  static constexpr qint64 kVolcadoMaximoMs = 400;

  PersonaVentana();
  ~PersonaVentana() override;

  frmMendral& Ventana() { return *ventana_; }
  // Windows paths the core hands to dialogs (start file, start folder) to host paths.
  void FijarTraductor(std::function<std::string(const std::string&)> aHost) { aHost_ = std::move(aHost); }
  // "Ver Errores": the core writes the error log and calls VerErrores back.
  void AlVerErrores(std::function<void()> f) { alVerErrores_ = std::move(f); }
  // How a file is shown in the desktop's viewer.
  void FijarAbridor(std::function<bool(const QString&)> f) { abridor_ = std::move(f); }

  // Shows the window (load step); the start button while ACT reads as 0.
  void Mostrar(bool actCero);
  enum class Eleccion { Iniciar, Salir };
  // Waits for "Iniciar" (when shown) or for the cancel button / "Salir".
  Eleccion Esperar();

  void Ayuda(const std::string& texto) override;
  void LineaEstado(const std::string& linea) override;
  void Progreso(double porcentaje, const std::string& leyenda) override;
  void AtenderEventos() override;
  bool CancelacionPedida() const override { return cancelada_; }
  Respuesta Mensaje(const std::string& texto, const std::string& titulo, Icono icono, Botones botones) override;
  std::string AbrirArchivo(const std::string& titulo, const std::string& filtro,
                           const std::string& nombreInicial) override;
  std::optional<std::string> ElegirCarpeta(const std::string& titulo, const std::string& carpetaInicial,
                                           const std::string& caption) override;
  std::optional<std::string> Pedir(const std::string& caption, const std::string& etiqueta,
                                   const std::string& valorInicial, const std::string& mascara) override;
  bool EsperarInicio() override;
  void VentanaCompacta() override;
  void FinDeCorrida(bool hayErrores, bool extraccionTerminada) override;
  void VerErrores(const std::string& rutaHost) override;

  // A caller asks the program to stop (SIGTERM, a hang-up): as the cancel
  // button, with an open dialog closed unanswered.
  void CancelarDesdeFuera();

  // The desktop services' viewer; the program hands the launcher's in first
  // (FijarAbridor).
  static bool AbrirConVisor(const QString& ruta);

 private:
  void AlCancelar();
  void AlIniciar();
  // Before a modal dialog: everything on screen, the window as its owner.
  QWidget* Duena();
  QString AHost(const std::string& ruta) const;

  std::unique_ptr<frmMendral> ventana_;
  std::function<std::string(const std::string&)> aHost_;
  std::function<void()> alVerErrores_;
  std::function<bool(const QString&)> abridor_ = &PersonaVentana::AbrirConVisor;
  QElapsedTimer reloj_;
  qint64 ultimosEventos_ = -kEventosMs;
  qint64 ultimoVolcado_ = -kVolcadoMs;
  qint64 intervaloVolcado_ = kVolcadoMs;
  QEventLoop* espera_ = nullptr;
  bool cancelada_ = false;
};

}  // namespace trelvo::gui
