// The services of a plan over a prefix: the mirror of the host's tree and
// a copy of the registry in a scratch folder of the prefix's state (the
// prefix's file system, so that the mirror links what it would copy),
// programs not started, servers only read, requests that send data not
// sent; each journaled into the plan's own journal, which is the plan. The
// scratch folder goes with the object.
#pragma once

#include <filesystem>
#include <vector>

#include "base/basedatos.h"
#include "base/lanzador.h"
#include "base/registro.h"
#include "base/web.h"
#include "db/odbc.h"
#include "db/plan_bd.h"
#include "winsvc/diario.h"
#include "winsvc/plan.h"
#include "winsvc/prefijo.h"
#include "winsvc/registro.h"

namespace trelvo {

class ServiciosDePlan {
 public:
  // Throws Error when the scratch folder or the registry's copy cannot be made.
  ServiciosDePlan(const Prefijo& prefijo, RegistroSqlite& registro, Web& web, const Regional& regional);
  ~ServiciosDePlan();
  ServiciosDePlan(const ServiciosDePlan&) = delete;
  ServiciosDePlan& operator=(const ServiciosDePlan&) = delete;

  // The run's services, journaled.
  SistemaArchivos& archivos() { return archivosConDiario_; }
  Registro& registro() { return registroConDiario_; }
  Lanzador& lanzador() { return lanzadorConDiario_; }
  FabricaBD& basedatos() { return basedatosConDiario_; }
  Web& web() { return webConDiario_; }
  Diario& diario() { return diario_; }
  // The same without the journal (start-up, before the run).
  ArchivosEnPlan& espejo() { return archivos_; }
  RegistroSqlite& registroPropio() { return registro_; }
  Lanzador& lanzadorPropio() { return lanzador_; }

  // What the run would change, in order, with the real paths as the person
  // knows them.
  std::vector<CambioAnotado> Cambios();

 private:
  static std::filesystem::path Carpeta(const Prefijo& prefijo);
  static std::filesystem::path Copia(RegistroSqlite& registro, const std::filesystem::path& destino);

  std::filesystem::path carpeta_;
  ArchivosEnPlan archivos_;
  RegistroSqlite registro_;
  LanzadorEnPlan lanzador_;
  FabricaOdbc odbc_;
  Diario diario_;
  BaseDatosEnPlan basedatos_;
  WebEnPlan web_;
  ArchivosConDiario archivosConDiario_;
  RegistroConDiario registroConDiario_;
  LanzadorConDiario lanzadorConDiario_;
  BaseDatosConDiario basedatosConDiario_;
  WebConDiario webConDiario_;
};

}  // namespace trelvo
