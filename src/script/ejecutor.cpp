// Carrying out the command records: status lines, the password gate,
// cancellation and the one failure rule.
#include "app/mendral.h"
#include "base/error.h"
#include "script/comandos.h"

namespace trelvo {

namespace {
// Recovery may keep answering true while the step keeps failing.
constexpr int kReintentosMaximos = 3;
}  // namespace

bool Mendral::Paso(DatosAcciones* registro, const std::string& lineaEstado,
                   const std::function<void()>& paso) {
  for (int intento = 0;; ++intento) {
    std::string descripcion;
    try {
      paso();
      return true;
    } catch (const Error& e) {
      descripcion = e.Descripcion();
    } catch (const std::exception& e) {
      descripcion = e.what();
    }
    if (intento < kReintentosMaximos && SolucionarErrores(registro)) continue;
    AgregarEstado("Error-> Ejecutando comandos->" + descripcion);
    if (Parametros.Numero("SE") == 0) AgregarError("Ejecutar Ini->", lineaEstado, descripcion);
    return false;
  }
}

void Mendral::EjecutarAccionesDeINI() {
  ctx.azar.Sembrar();
  MostrarProgreso(0);
  const std::size_t n = Acciones.Cantidad() == 0 ? 1 : Acciones.Cantidad();
  const float paso = 100.0f / static_cast<float>(n);

  if (!Recortar(Parametros.Valor("CONT")).empty() && !PassValidado) {
    if (IgualesSinCaso(Recortar(Parametros.Valor("INGCONT")), Recortar(Parametros.Valor("CONT"))))
      PassValidado = true;
    else
      PassValidado = IngresoPass(Parametros.Valor("CONT"));
    if (!PassValidado) throw FinDelPrograma{kSalidaTemprana};
  }

  // Records inserted after the current one (folder copies) run in this walk.
  for (auto it = Acciones.begin(); it != Acciones.end(); ++it) {
    if (Cancelado) return;
    DatosAcciones& r = *it;
    const Comando* cmd = r.Accion >= 1 && r.Accion <= 26 ? &ComandoDe(r.Accion) : nullptr;
    std::string linea;
    // A field that cannot be read for the status line fails the record.
    if (cmd && cmd->linea && Paso(&r, r.Key, [&] { linea = cmd->linea(*this, r); })) {
      if (cmd->preparar) Paso(&r, linea, [&] { cmd->preparar(*this, r); });
      linea = cmd->linea(*this, r);
      LineaActual = linea;
      AgregarEstado(linea);
      ctx.persona.AtenderEventos();
      ctx.persona.AtenderEventos();
      if (Cancelado) return;
      Paso(&r, linea, [&] { cmd->accion(*this, r); });
    }
    MostrarProgreso(ProgresoActual + paso);
  }
}

}  // namespace trelvo
