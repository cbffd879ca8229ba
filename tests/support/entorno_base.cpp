#include "support/entorno_base.h"

namespace trelvo::pruebas {

EntornoBase::EntornoBase()
    : ctx{persona,
          reloj,
          azar,
          pfx.archivos(),
          pfx.registro(),
          lanzador,
          pfx.regional(),
          (pfx.Raiz() / "programa").string(),
          (pfx.Raiz() / "estado").string(),
          (pfx.Raiz() / "actual").string()} {
  std::filesystem::create_directories(pfx.Raiz() / "programa");
  std::filesystem::create_directories(pfx.Raiz() / "actual");
}

}  // namespace trelvo::pruebas
