// How the core talks to the person in front of the program. The Qt window,
// the terminal front end and the tests each implement it.
#pragma once

#include <optional>
#include <string>

namespace trelvo {

enum class Icono { Ninguno, Informacion, Pregunta, Exclamacion, Critico };
enum class Botones { Aceptar, SiNo };
enum class Respuesta { Aceptar, Si, No, Cancelar };

class Persona {
 public:
  virtual ~Persona() = default;

  // The parameter help of "?" (a message box in a window, standard output
  // in a terminal).
  virtual void Ayuda(const std::string& texto) = 0;
  // One line of the status list, already split at CR LF.
  virtual void LineaEstado(const std::string& linea) = 0;
  // Progress bar: percentage 0..100 and the caption composed by the core.
  virtual void Progreso(double porcentaje, const std::string& leyenda) = 0;
  // Let pending window events run once (cancel button, repaint...).
  virtual void AtenderEventos() = 0;
  // The person pressed the cancel button: the program ends at once. The
  // core asks after pending events ran and unwinds normally.
  virtual bool CancelacionPedida() const { return false; }

  virtual Respuesta Mensaje(const std::string& texto, const std::string& titulo, Icono icono, Botones botones) = 0;
  // Open-file dialog; filter in the "Name|pattern|Name|pattern" form.
  // Returns "" when cancelled.
  virtual std::string AbrirArchivo(const std::string& titulo, const std::string& filtro,
                                   const std::string& nombreInicial) = 0;
  // Folder chooser; nullopt when cancelled.
  virtual std::optional<std::string> ElegirCarpeta(const std::string& titulo, const std::string& carpetaInicial,
                                                   const std::string& caption) = 0;
  // One-field prompt; mascara empty shows the text, otherwise it is hidden.
  // nullopt when cancelled or the window was closed.
  virtual std::optional<std::string> Pedir(const std::string& caption, const std::string& etiqueta,
                                           const std::string& valorInicial, const std::string& mascara) = 0;
  // The start button ("Iniciar"); false when the person leaves instead.
  virtual bool EsperarInicio() = 0;
  // Window without the status list.
  virtual void VentanaCompacta() = 0;
  // The run ended: show "Ver Errores" when hayErrores, relabel the cancel
  // button "Salir" when the extraction has ended.
  virtual void FinDeCorrida(bool hayErrores, bool extraccionTerminada) = 0;
  // Shows the error log file (Windows path as the system names it, host path to open).
  virtual void VerErrores(const std::string& rutaHost) = 0;
};

}  // namespace trelvo
