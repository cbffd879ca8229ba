/*
 * Wires a test run's context to the prefix's own services, putting a failing wrapper in a
 * service's place only when Fallos asks for a fault in that service; otherwise the wrapper is
 * built but left unused.
 */
#include "support/entorno_base.h"

namespace trelvo::pruebas {

namespace {

// A call plan (k > 0) takes over, and the Nth-write and Nth-new-file counts are then ignored.
ArchivosQueFallan ArchivosSegun(const Fallos& fallos, PrefijoTemporal& pfx, PlanDeFallos& plan) {
  if (fallos.archivos.k > 0) return ArchivosQueFallan(pfx.archivos(), plan);
  return ArchivosQueFallan(pfx.archivos(), fallos.escrituraQueFalla, fallos.archivoNuevoQueFalla);
}

}  // namespace

// Members are built in declaration order, so the plans exist before the wrappers that hold them,
// and archivos is bound before basedatos is built over it.
EntornoBase::EntornoBase(Fallos fallos)
    : planArchivos(fallos.archivos),
      planRegistro(fallos.registro),
      planBasedatos(fallos.basedatos),
      archivosQueFallan(ArchivosSegun(fallos, pfx, planArchivos)),
      registroQueRechaza(fallos.registro.k > 0 ? RegistroQueRechaza(pfx.registro(), planRegistro)
                                               : RegistroQueRechaza(pfx.registro())),
      archivos(fallos.escrituraQueFalla > 0 || fallos.archivoNuevoQueFalla > 0 || fallos.archivos.k > 0
                   ? static_cast<SistemaArchivos&>(archivosQueFallan)
                   : pfx.archivos()),
      ctx{persona,
          reloj,
          azar,
          archivos,
          fallos.registroRechaza || fallos.registro.k > 0 ? static_cast<Registro&>(registroQueRechaza) : pfx.registro(),
          lanzador,
          fallos.basedatos.k > 0 ? static_cast<FabricaBD&>(basedatosQueFalla) : basedatos,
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
