// The main window's logic: the load step, the run's sequence, the
// extraction's notices and the run log. The front ends draw it through the
// person interface of the context and read a small result; nothing here
// touches a widget.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/constantes.h"
#include "base/contexto.h"
#include "script/corrida.h"
#include "winsvc/diario.h"
#include "winsvc/paquete.h"

namespace trelvo {

// The parameter help of "?".
std::string TextoAyuda();

// Error origin of a package refused for its signature or its version.
inline constexpr std::string_view kOrigenFirma = "Verificar Firma->";

// What the front ends may read once a run has ended.
struct ResultadoCorrida {
  bool corrio = false;               // the run reached its outcome lines
  bool huboErrores = false;          // it ended with the errors line
  bool extraccionTerminada = false;  // the package was extracted (the cancel button reads "Salir")
  std::string rutaLog;               // host path of the run log, "" when none was written
  std::string rutaErroresLog;        // host path of the run's error entries beside it, "" for none
  // Why the program ended early (exit status 2), for the terminal; "" when
  // it did not, or when it needs no words (the help).
  std::string motivo;
};

class Mendral {
 public:
  explicit Mendral(Contexto& ctx);

  // Load step. Sigue when the window is shown and the program goes on;
  // otherwise the program ends with the code (the help shown: 0).
  // argumentoUnico: the text was one argument; when it names an existing
  // file, that file is the package.
  Curso Cargar(std::string_view lineaDeComandos, bool argumentoUnico = false);
  void AgregoParametros(std::string_view aux);
  // The automatic start is pending after Cargar.
  bool InicioPendiente() const { return inicioPendiente_; }
  // The start button. Sigue also when nothing was done (another button,
  // confirmation refused): Resultado().corrio tells.
  Curso IniciarActualizacion(int boton = 1);
  // Writes the error text to the error log and shows it; returns the host
  // path of the file written, "" when none could be.
  std::string VerErrores();

  const ResultadoCorrida& Resultado() const { return resultado_; }
  // Notes why the program ends early, when the window logic cannot tell.
  void MotivoDelFin(std::string motivo) { resultado_.motivo = std::move(motivo); }
  // The run's state, read-only (parameters, status and error texts).
  const Corrida& corrida() const { return corrida_; }

  // A signed package older than the version of the same product installed
  // in the same destination is refused unless this allows it (a front
  // end's option; the setting TRELVO_PERMITIR_ANTERIOR=1 by default).
  void PermitirVersionAnterior(bool permitir) { permitirAnterior_ = permitir; }
  // The journal of the run's changes (the platform's; nullptr: none).
  // todoONada: a run that ends with error entries undoes itself.
  void UsarDiario(Diario* diario, bool todoONada = false) {
    diario_ = diario;
    todoONada_ = todoONada;
  }
  // Who signed the package, once its signature was checked and held.
  struct Firmante {
    std::string clave;       // the key's id, as the status line shows it
    std::string archivo;     // the trusted key's file
    std::string comentario;  // the signature's trusted comment
  };
  const std::optional<Firmante>& FirmanteDelPaquete() const { return firmante_; }

 private:
  void VaciarCarpetaTemporal();
  void GuardarLogDeCorrida(const std::string& nombre, const SistemaArchivos::Piezas& contenido);
  void Extraxion();
  // One run at a time per prefix: waits for the run that holds it.
  Curso EsperarTurno();
  bool DentroDeLaCarpetaTemporal(const std::string& ruta) const;
  // Writes the error text to the error log; the host path, "" when no file
  // could be written.
  std::string EscribirRegistroDeErrores();
  // The package's signature, before anything changes (autenticidad.cpp):
  // opens the package once for the check and the extraction; ends the
  // program when trusted keys exist and none signed it. instalar: its
  // version is checked against those installed (not for a self-extracting
  // package, which is only handed over).
  Curso ComprobarPaquete(bool instalar = true);
  // After the extraction: the package read is the package checked.
  Curso ConfirmarPaquete();
  // At the run's outcome: the signed version installed is recorded.
  void RegistrarVersion();
  Curso RechazarPaquete(const std::string& descripcion);

  Contexto& ctx_;
  Corrida corrida_;
  ResultadoCorrida resultado_;
  bool inicioPendiente_ = false;
  bool pideContrasena_ = false;
  bool extraccionTerminada_ = false;
  std::string ultimoArchivo_;
  std::unique_ptr<SistemaArchivos::Turno> turno_;
  PaqueteAbierto paquete_;
  bool firmado_ = false;  // paquete_ passed its signature check
  std::optional<Firmante> firmante_;
  bool permitirAnterior_ = false;
  Diario* diario_ = nullptr;
  bool todoONada_ = false;
  // Undoes the run just journaled, with status lines (all-or-nothing).
  void DeshacerEstaCorrida();
  struct VersionFirmada {
    std::string producto, version, destino;
  };
  std::optional<VersionFirmada> versionPorRegistrar_;

  friend class AvisosDeExtraccion;
};

// The whole program after start-up: the load step, then the run (at once,
// or from the start button). Returns the exit status; the error log is the
// front end's to show.
int EjecutarPrograma(Mendral& ventana, std::string_view lineaDeComandos, bool argumentoUnico = false);

}  // namespace trelvo
