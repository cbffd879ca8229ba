#include "gui/deshacer.h"

#include "app/corridas.h"
#include "base/constantes.h"

namespace trelvo::gui {

int DeshacerEnVentana(Contexto& ctx, PersonaVentana& persona, const std::filesystem::path& carpetaCorridas,
                      bool preguntar, bool cerrar) {
  // The window without its start button: there is nothing to start.
  persona.Mostrar(false);
  const int codigo = DeshacerUltimaCorrida(ctx, carpetaCorridas, preguntar);
  if (persona.CancelacionPedida()) return kSalidaTemprana;
  // "Salir" in place of "Cancelar"; the lines stay for the person to read.
  persona.FinDeCorrida(false, true);
  if (!cerrar) persona.Esperar();
  return codigo;
}

}  // namespace trelvo::gui
