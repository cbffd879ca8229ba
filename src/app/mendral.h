// The main window's logic: the parameter table, the status list, the
// update run and everything it drives. The front ends draw it through the
// Persona interface of the context; nothing here touches a widget.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/parametros.h"
#include "base/contexto.h"
#include "script/acciones.h"

namespace trelvo {

inline constexpr std::string_view kCarpetaTemporal = "C:\\QevTmp";
inline constexpr std::string_view kTitulo = "Mendral";

// The program ends at once (cancel, refused password, no package...). The
// front end unwinds to its main and exits with the code.
std::string TextoAyuda();

struct FinDelPrograma {
  int codigo;
};

inline constexpr int kSalidaExito = 0;
inline constexpr int kSalidaErrores = 1;
inline constexpr int kSalidaTemprana = 2;

class Mendral;

// The whole program after start-up: load step, the run (automatic or from
// the start button), the error log on errors. Returns the exit status.
int EjecutarPrograma(Mendral& ventana, std::string_view lineaDeComandos);

class Mendral {
 public:
  explicit Mendral(Contexto& ctx);

  // Load step. Returns true when the window is shown and the program goes
  // on; throws FinDelPrograma when it ends (help shown: code 0).
  bool Cargar(std::string_view lineaDeComandos);
  void AgregoParametros(std::string_view aux);
  // The start button; automatic start when pending after Cargar.
  bool InicioPendiente() const { return inicioPendiente_; }
  // Returns false when nothing was done (other button, confirmation refused).
  bool IniciarActualizacion(int boton = 1);
  // Final state of a run for the front ends.
  bool HuboErrores() const;

  // Status sink.
  void AgregarEstado(std::string_view texto);
  void MostrarProgreso(double porcentaje);
  // Writes the error text to the error log and shows it; returns the host path.
  std::string VerErrores();

  // Update script.
  void Extraxion();
  void LeerComandos();
  void CargarDatosDesdeTexto(std::string_view linea);
  void BorrarEjecuciones();
  void EjecutarAccionesDeINI();
  bool SolucionarErrores(DatosAcciones* registro);
  std::string ReemplazarParametros(std::string_view strComando) const;
  bool ExisteClave(std::string_view clave) const;

  // Prompts.
  bool IngresoPass(const std::string& pass);
  std::string DevolverPass(bool& auxCancel);
  std::string BrowseForFolder(const std::string& titulo, const std::string& carpetaInicial,
                              const std::string& caption);

  // One error entry: CR LF, origin, item, CR LF, "*****", description.
  void AgregarError(std::string_view origen, std::string_view item, std::string_view descripcion);

  Contexto& ctx;
  ColParametros Parametros;
  std::string TextoEstado;
  std::string TextoErrores;
  double ProgresoActual = 0;
  bool Cancelado = false;
  bool PassValidado = false;
  bool PideContrasena = false;
  bool ExtraccionTerminada = false;
  std::string UltimoArchivo;
  ColAcciones Acciones;
  // Where the last run log went (host path), "" when none was written.
  std::string RutaLog;

  // Runs one step of an action; a failure goes to recovery (bounded
  // retries), then to the status list and the error text, and the caller
  // goes on with its next step. Returns true when the step succeeded.
  bool Paso(DatosAcciones* registro, const std::string& lineaEstado,
            const std::function<void()>& paso);
  bool Paso(DatosAcciones* registro, const std::function<void()>& paso) {
    return Paso(registro, LineaActual, paso);
  }
  // Status line of the record being carried out, for its error entries.
  std::string LineaActual;

  // Keyword, "_" and a random whole number below 1000000.
  std::string ClaveAleatoria(std::string_view prefijo);

 private:
  void VaciarCarpetaTemporal();
  void EscribirLog();

  bool inicioPendiente_ = false;
  ColAcciones::iterator actual_{};
};

}  // namespace trelvo
