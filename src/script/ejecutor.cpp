// Carrying out the command records: status lines, the password gate,
// cancellation and the step rule.
#include "base/error.h"
#include "script/comandos.h"
#include "script/corrida.h"
#include "script/lote.h"

namespace trelvo {

namespace {
// Recovery may keep answering true while the step keeps failing.
constexpr int kReintentosMaximos = 3;
}  // namespace

bool Corrida::Paso(DatosAcciones* registro, const std::string& lineaEstado, const std::function<void()>& paso) {
  for (int intento = 0;; ++intento) {
    std::string descripcion;
    if (Intentar(paso, descripcion)) return true;
    if (intento < kReintentosMaximos && SolucionarErrores(registro)) continue;
    AgregarEstado("Error-> Ejecutando comandos->" + descripcion);
    if (parametros_.Numero("SE") == 0) AgregarError(kOrigenEjecucion, lineaEstado, descripcion);
    return false;
  }
}

Curso Corrida::EjecutarAccionesDeINI() {
  ctx_.azar.Sembrar();
  MostrarProgreso(0);
  if (cancelado_) return Fin();
  const std::size_t n = acciones_.Cantidad() == 0 ? 1 : acciones_.Cantidad();
  const float paso = 100.0f / static_cast<float>(n);

  if (!Recortar(parametros_.Valor("CONT")).empty() && !passValidado_) {
    if (IgualesSinCaso(Recortar(parametros_.Valor("INGCONT")), Recortar(parametros_.Valor("CONT"))))
      passValidado_ = true;
    else
      passValidado_ = IngresoPass(parametros_.Valor("CONT"));
    if (!passValidado_) return Curso::Termina(kSalidaTemprana);
  }

  // Records inserted after the current one (folder copies) run in this walk.
  for (auto it = acciones_.begin(); it != acciones_.end(); ++it) {
    if (cancelado_) return Fin();
    DatosAcciones& r = *it;
    if (r.lote) {
      // The copies of a folder copy: each an ordinary record in its turn.
      DatosAcciones copia;
      while (r.lote->Siguiente(*this, copia)) {
        if (!EjecutarRegistro(copia, paso, r.lote.get())) {
          r.lote->Terminar();
          return Fin();
        }
      }
      continue;
    }
    if (!EjecutarRegistro(r, paso, nullptr)) return Fin();
  }
  return Fin();
}

bool Corrida::EjecutarRegistro(DatosAcciones& r, float paso, LoteDeCopias* lote) {
  const Comando* cmd = BuscarComando(r.Accion);
  std::string linea;
  // A field that cannot be read for the status line fails the record.
  if (cmd && cmd->linea && Paso(&r, r.Key, [&] { linea = cmd->linea(*this, r); })) {
    if (cmd->preparar) Paso(&r, linea, [&] { cmd->preparar(*this, r); });
    linea = cmd->linea(*this, r);
    lineaActual_ = linea;
    AgregarEstado(linea);
    AtenderEventos();
    AtenderEventos();
    if (cancelado_) return false;
    if (!r.abandonado)
      Paso(&r, linea, [&] {
        if (lote)
          lote->Copiar(*this, r);
        else
          cmd->accion(*this, r);
      });
  }
  MostrarProgreso(progresoActual_ + paso);
  return true;
}

}  // namespace trelvo
