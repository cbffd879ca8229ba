// The platform services of a run on a temporary prefix, with the scripted
// person, a fixed clock and a scripted random source.
#pragma once

#include <filesystem>

#include "base/contexto.h"
#include "support/persona_falsa.h"
#include "support/prefijo_temporal.h"

namespace trelvo::pruebas {

struct EntornoBase {
  PrefijoTemporal pfx;
  PersonaFalsa persona;
  RelojFijo reloj;
  AzarGuionado azar;
  LanzadorFalso lanzador;
  Contexto ctx;

  EntornoBase();
  // Host path of the program folder (run logs land there).
  std::filesystem::path CarpetaPrograma() const { return pfx.Raiz() / "programa"; }
};

}  // namespace trelvo::pruebas
