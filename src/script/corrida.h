// The run object: what one update run shares — the platform services, the
// parameter table, the command list, the status and error sinks, the
// cancel state and the step rule. The script loader, the executor, the
// actions and error recovery take it; nothing here knows the window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/basedatos.h"
#include "base/constantes.h"
#include "base/contexto.h"
#include "base/parametros.h"
#include "eval/evaluador.h"
#include "script/acciones.h"
#include "values/cadenas.h"
#include "values/comandos_valor.h"
#include "winsvc/apartado.h"

namespace trelvo {

// How a part of the program ended: it goes on, or the program ends now with
// an exit status. Returned, never thrown, so an early end unwinds normally
// through any front end's event loop.
class [[nodiscard]] Curso {
 public:
  static constexpr Curso Sigue() { return Curso(-1); }
  static constexpr Curso Termina(int codigo) { return Curso(codigo); }
  constexpr bool Termino() const { return codigo_ >= 0; }
  constexpr int Codigo() const { return codigo_; }

 private:
  constexpr explicit Curso(int codigo) : codigo_(codigo) {}
  int codigo_;
};

// The run is the expression evaluator's host (its parameter table, its
// person, clock, random source and regional settings) and the value
// commands' host.
class Corrida : public AnfitrionEvaluador, public AnfitrionValores {
 public:
  explicit Corrida(Contexto& ctx);
  ~Corrida() override = default;
  Corrida(const Corrida&) = delete;
  Corrida& operator=(const Corrida&) = delete;

  Contexto& ctx() const override { return ctx_; }
  ColParametros& Parametros() override { return parametros_; }
  const ColParametros& Parametros() const { return parametros_; }
  ColAcciones& Acciones() { return acciones_; }
  const ColAcciones& Acciones() const { return acciones_; }

  // The program's state as the load step leaves it: every text, flag and
  // parameter cleared.
  void Reiniciar();
  // A new run: an empty command list and the progress at 0.
  void NuevaCorrida();

  // Status sink: one list line per CR LF piece, the text kept for the run log.
  void AgregarEstado(std::string_view texto);
  // A line for the run log alone: the status list does not show it.
  void AnotarEnRegistro(std::string_view linea);
  // 0..100; 0 clears the bar, values above 100 are ignored. Single
  // precision, as the bar's value is kept: eleven steps of 100/11 sum past
  // 100 and the last one is ignored.
  void MostrarProgreso(float porcentaje);
  float ProgresoActual() const { return progresoActual_; }
  // Every status line so far, CR LF between them: the run log's body. Kept
  // on disk, not in memory: a package of many files adds many lines.
  std::string TextoEstado() const;
  // The same text piece by piece, each piece whole characters.
  void RecorrerTextoEstado(const std::function<void(std::string_view)>& pieza) const;
  // Lets pending window events run; a cancel pressed meanwhile is taken.
  void AtenderEventos() override;

  // Error sink: CR LF, origin, item, CR LF, "*****", description.
  void AgregarError(std::string_view origen, std::string_view item, std::string_view descripcion) override;
  const std::string& TextoErrores() const { return textoErrores_; }
  void AgregarSecreto(std::string_view secreto) override;
  bool HuboErrores() const;

  // The program ends at once: nothing more is done or written.
  void Cancelar() { cancelado_ = true; }
  bool Cancelado() const override { return cancelado_; }
  Curso Fin() const { return cancelado_ ? Curso::Termina(kSalidaTemprana) : Curso::Sigue(); }
  // The script's password was given once for the program's life.
  bool PassValidado() const { return passValidado_; }

  // Runs one step under the step rule (base/paso.h): a failure becomes its
  // description in `descripcion` and false; the caller goes on with its
  // next step.
  static bool Intentar(const std::function<void()>& paso, std::string& descripcion);
  // The rule "record an entry and go on": a failing step adds an error
  // entry of that origin and item. True when the step worked.
  bool Registrando(std::string_view origen, std::string_view item, const std::function<void()>& paso) override;
  // The executor's step: a failure goes to recovery (bounded retries), then
  // to the status list and, unless SE says otherwise, the error text.
  bool Paso(DatosAcciones* registro, const std::string& lineaEstado, const std::function<void()>& paso);
  bool Paso(DatosAcciones* registro, const std::function<void()>& paso) { return Paso(registro, lineaActual_, paso); }

  // Script loading and execution.
  Curso LeerComandos();
  void CargarDatosDesdeTexto(std::string_view linea);
  // A [PAR] line: resto is the line without its keyword; linea the whole
  // line, for its error entries.
  void CargarPar(std::string_view resto, std::string_view linea);
  void BorrarEjecuciones();
  Curso EjecutarAccionesDeINI();
  // One record in the executor's walk: status line, events, the step, the
  // progress. False when the run was cancelled meanwhile. lote: a copy made
  // by that folder copy, carried out through it.
  bool EjecutarRegistro(DatosAcciones& r, float paso, LoteDeCopias* lote);
  bool SolucionarErrores(DatosAcciones* registro);
  std::string ReemplazarParametros(std::string_view strComando) const;
  bool ExisteClave(std::string_view clave) const { return acciones_.Existe(clave); }
  // Keyword, "_" and a random whole number below 1000000.
  std::string ClaveAleatoria(std::string_view prefijo);
  // The same, never a key already in the command list (drawn again).
  std::string ClaveNueva(std::string_view prefijo);

  // The one database connection the run's commands share; opened by the
  // first that needs it, closed when the program ends.
  std::unique_ptr<ConexionBD>& ConexionBaseDatos() override { return conexionBD_; }

  // The evaluator's host.
  ColParametros& ParametrosEval() override { return parametros_; }
  Persona& PersonaEval() override { return ctx_.persona; }
  Reloj& RelojEval() override { return ctx_.reloj; }
  Azar& AzarEval() override { return ctx_.azar; }
  const Regional& RegionalEval() override { return ctx_.regional; }
  EstadoEvaluador& EstadoEval() override { return estadoEvaluador_; }

  // Prompts.
  bool IngresoPass(const std::string& pass);
  std::string DevolverPass(bool& auxCancel);
  // The chosen folder, or carpetaInicial when cancelled (cancelado tells).
  std::string BrowseForFolder(const std::string& titulo, const std::string& carpetaInicial, const std::string& caption,
                              bool* cancelado = nullptr);

 private:
  Contexto& ctx_;
  ColParametros parametros_;
  ColAcciones acciones_;
  Apartado textoEstado_;
  std::string textoErrores_;
  std::vector<std::string> secretos_;  // longest first
  // The text with every secret in it masked.
  std::string SinSecretos(std::string_view texto) const;
  float progresoActual_ = 0;
  bool cancelado_ = false;
  bool passValidado_ = false;
  // Status line of the record being carried out, for its error entries.
  std::string lineaActual_;
  std::unique_ptr<ConexionBD> conexionBD_;
  EstadoEvaluador estadoEvaluador_;
};

}  // namespace trelvo
