/*
 * Builds a run's context over the temporary prefix's services, with program, state and current
 * folders under the prefix root, then creates the program and current folders.
 */
#include "support/entorno.h"

namespace trelvo::pruebas {

Entorno::Entorno()
    : ctx{persona,
          reloj,
          azar,
          pfx.archivos(),
          pfx.registro(),
          lanzador,
          pfx.regional(),
          (pfx.Raiz() / "programa").string(),
          (pfx.Raiz() / "estado").string(),
          (pfx.Raiz() / "actual").string()},
      ventana(ctx) {
  std::filesystem::create_directories(pfx.Raiz() / "programa");
  std::filesystem::create_directories(pfx.Raiz() / "actual");
}

}  // namespace trelvo::pruebas
