// The platform of a real run, as both front ends build it: the prefix and
// its services, then the start-up (the association, the host's registry
// path, its proxy). The window logic takes the context.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/plan.h"
#include "base/contexto.h"
#include "db/odbc.h"
#include "winsvc/archivos.h"
#include "winsvc/diario.h"
#include "winsvc/lanzador.h"
#include "winsvc/prefijo.h"
#include "winsvc/registro.h"
#include "winsvc/sistema.h"
#include "winsvc/web_curl.h"
#include "winsvc/zip.h"

namespace trelvo {

class Plataforma {
 public:
  // Throws Error when the prefix or its registry cannot be opened. plan:
  // the run changes nothing; its services record what it would change.
  explicit Plataforma(Persona& persona, bool plan = false);
  ~Plataforma();
  Plataforma(const Plataforma&) = delete;
  Plataforma& operator=(const Plataforma&) = delete;

  Contexto& ctx() { return ctx_; }
  SistemaArchivos& archivos() { return archivos_; }
  // The journal of the runs on this prefix; nullptr when the setting turns
  // it off. A plan's is its own, and always kept.
  Diario* diario();
  bool EsPlan() const { return plan_ != nullptr; }
  // A plan's changes, in order, as the person knows the paths.
  std::vector<CambioAnotado> CambiosDelPlan();
  const std::filesystem::path& CarpetaCorridas() const { return carpetaCorridas_; }
  // What start-up could not do (the association, the host's settings).
  const std::vector<std::string>& FallosDeInicio() const { return fallosDeInicio_; }

 private:
  Regional regional_;
  Prefijo prefijo_;
  ArchivosDelPrefijo archivos_;
  RegistroSqlite registro_;
  RelojDelSistema reloj_;
  AzarDelSistema azar_;
  LanzadorDelSistema lanzador_;
  WebCurl web_;
  FabricaOdbc basedatos_;
  FabricaZip paquetes_;
  // The run's changes reach the platform through the journal.
  std::filesystem::path carpetaCorridas_;
  std::size_t guardarCorridas_;
  Diario diario_;
  ArchivosConDiario archivosConDiario_;
  RegistroConDiario registroConDiario_;
  LanzadorConDiario lanzadorConDiario_;
  BaseDatosConDiario basedatosConDiario_;
  WebConDiario webConDiario_;
  std::unique_ptr<ServiciosDePlan> plan_;
  Contexto ctx_;
  std::vector<std::string> fallosDeInicio_;
};

// Host paths of the running program's folder and of the folder that takes
// the logs when the former does not (see CarpetaDeLogs).
std::string CarpetaDelPrograma();
std::string CarpetaDeEstado();
// Folders of trusted signing keys: the system's (TRELVO_CLAVES_SISTEMA,
// default /etc/trelvo/claves), the user's ($XDG_CONFIG_HOME/trelvo/claves)
// and the one TRELVO_CLAVES names, when set.
std::vector<std::string> CarpetasDeClaves();

}  // namespace trelvo
