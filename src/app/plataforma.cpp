/*
 * Assembles the services of a real run: the prefix's file system, registry, launcher, ODBC and
 * web, each wrapped so that changes go through the journal, or, for a plan, ServiciosDePlan's
 * services instead. The context takes whichever set applies. Start-up (Main) then runs on the
 * services without the journal wrapper, and its proxy, registry path and failures are copied into
 * the platform.
 */
#include "app/plataforma.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>

#include "app/inicio.h"
#include "base/ajustes.h"
#include "winsvc/propios.h"

namespace fs = std::filesystem;

namespace trelvo {

namespace {
fs::path Ejecutable() {
  std::error_code ec;
  // An unreadable /proc/self/exe yields an empty path: CarpetaDelPrograma then falls back to the
  // current directory, and logs beside the program are turned off.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}
}  // namespace

std::string CarpetaDelPrograma() {
  const fs::path exe = Ejecutable();
  std::error_code ec;
  return exe.empty() ? fs::current_path(ec).string() : exe.parent_path().string();
}

std::vector<std::string> CarpetasDeClaves() {
  std::vector<std::string> r{Ajuste("TRELVO_CLAVES_SISTEMA", "/etc/trelvo/claves")};
  // A relative XDG folder is ignored, as the base directory rules say.
  std::string config = Ajuste("XDG_CONFIG_HOME", "");
  // An unset or relative XDG_CONFIG_HOME falls back to $HOME/.config, and an unset or empty HOME
  // to the password database's home; with neither, no user folder is listed.
  if (config.empty() || config.front() != '/') {
    std::string hogar = Ajuste("HOME", "");
    if (hogar.empty())
      if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) hogar = pw->pw_dir;
    config = hogar.empty() ? std::string() : hogar + "/.config";
  }
  if (!config.empty()) r.push_back(config + "/trelvo/claves");
  // The order is system, user, then TRELVO_CLAVES; duplicates are kept.
  if (std::string otra = Ajuste("TRELVO_CLAVES", ""); !otra.empty()) r.push_back(otra);
  return r;
}

std::string CarpetaDeEstado() { return CarpetaDeLogs().string(); }

Plataforma::~Plataforma() = default;

Diario* Plataforma::diario() {
  if (plan_) return &plan_->diario();
  // A plan always has a journal; otherwise TRELVO_CORRIDAS_GUARDADAS=0 turns it off and nullptr is
  // returned.
  return guardarCorridas_ > 0 ? &diario_ : nullptr;
}

std::vector<CambioAnotado> Plataforma::CambiosDelPlan() {
  return plan_ ? plan_->Cambios() : std::vector<CambioAnotado>{};
}

Plataforma::Plataforma(Persona& persona, bool plan)
    : regional_(Regional::DelEntorno()),
      prefijo_(Prefijo::RaizPorDefecto()),
      archivos_(prefijo_),
      registro_(prefijo_.RutaRegistro(), regional_),
      lanzador_(prefijo_),
      basedatos_(archivos_),
      carpetaCorridas_(CarpetaDeCorridas(prefijo_.Raiz())),
      guardarCorridas_(static_cast<std::size_t>(AjusteEntero("TRELVO_CORRIDAS_GUARDADAS", 3, 0, 1000))),
      diario_(carpetaCorridas_, guardarCorridas_),
      archivosConDiario_(archivos_, diario_),
      registroConDiario_(registro_, diario_),
      lanzadorConDiario_(lanzador_, diario_),
      basedatosConDiario_(basedatos_, diario_),
      webConDiario_(web_, diario_),
      plan_(plan ? std::make_unique<ServiciosDePlan>(prefijo_, registro_, web_, regional_) : nullptr),
      ctx_{persona,
           reloj_,
           azar_,
           plan_ ? plan_->archivos() : archivosConDiario_,
           plan_ ? plan_->registro() : registroConDiario_,
           plan_ ? plan_->lanzador() : lanzadorConDiario_,
           plan_ ? plan_->basedatos() : basedatosConDiario_,
           plan_ ? plan_->web() : webConDiario_,
           paquetes_,
           regional_,
           CarpetaDelPrograma(),
           CarpetaDeEstado(),
           [] {
             std::error_code ec;
             return fs::current_path(ec).string();
           }()} {
  // Logs where administrators look: beside the program only in a folder
  // of the person's own, not in the system's trees.
  ctx_.logJuntoAlPrograma = !Ejecutable().empty() && LogsJuntoAlPrograma(ctx_.carpetaPrograma);
  // Start-up before the window: association, the host's settings, proxy.
  DatosDeInicio inicio = plan_ ? Main(plan_->registroPropio(), plan_->espejo(), plan_->lanzadorPropio(), Ejecutable())
                               : Main(registro_, archivos_, lanzador_, Ejecutable());
  ctx_.proxy = inicio.Proxy;
  ctx_.rutaRegistro = inicio.RutaRegistro;
  fallosDeInicio_ = std::move(inicio.Fallos);
  ctx_.carpetasDeClaves = CarpetasDeClaves();
  ctx_.carpetaPrefijo = prefijo_.Raiz().string();
}

}  // namespace trelvo
