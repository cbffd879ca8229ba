#include "support/entorno_base.h"

namespace trelvo::pruebas {

EntornoBase::EntornoBase(Fallos fallos)
    : archivosQueFallan(pfx.archivos(), fallos.escrituraQueFalla, fallos.archivoNuevoQueFalla),
      registroQueRechaza(pfx.registro()),
      ctx{persona,
          reloj,
          azar,
          fallos.escrituraQueFalla > 0 || fallos.archivoNuevoQueFalla > 0
              ? static_cast<SistemaArchivos&>(archivosQueFallan)
              : pfx.archivos(),
          fallos.registroRechaza ? static_cast<Registro&>(registroQueRechaza) : pfx.registro(),
          lanzador,
          basedatos,
          web,
          paquetes,
          pfx.regional(),
          (pfx.Raiz() / "programa").string(),
          (pfx.Raiz() / "estado").string(),
          (pfx.Raiz() / "actual").string()} {
  ctx.carpetaPrefijo = pfx.Raiz().string();
  std::filesystem::create_directories(pfx.Raiz() / "programa");
  std::filesystem::create_directories(pfx.Raiz() / "actual");
}

}  // namespace trelvo::pruebas
