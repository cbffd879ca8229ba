// Undo from the window program: the window shows the undo's status lines,
// the Yes/No box asks before anything is restored, "Salir" ends.
#pragma once

#include <filesystem>

#include "base/contexto.h"
#include "gui/persona_ventana.h"

namespace trelvo::gui {

// Undoes the newest run not undone (DeshacerUltimaCorrida) with the window
// as the person. preguntar: the Yes/No box asks first (NP=1 skips it).
// cerrar: the window closes at the end by itself (CT=1), otherwise it stays
// until "Salir". Returns the terminal program's exit status for the undo.
int DeshacerEnVentana(Contexto& ctx, PersonaVentana& persona, const std::filesystem::path& carpetaCorridas,
                      bool preguntar, bool cerrar);

}  // namespace trelvo::gui
