#include "app/plataforma.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "app/inicio.h"
#include "base/ajustes.h"
#include "base/error.h"
#include "db/plan_bd.h"
#include "winsvc/plan.h"
#include "winsvc/propios.h"

namespace fs = std::filesystem;

namespace trelvo {

namespace {
fs::path Ejecutable() {
  std::error_code ec;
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
  if (config.empty() || config.front() != '/') {
    std::string hogar = Ajuste("HOME", "");
    if (hogar.empty())
      if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) hogar = pw->pw_dir;
    config = hogar.empty() ? std::string() : hogar + "/.config";
  }
  if (!config.empty()) r.push_back(config + "/trelvo/claves");
  if (std::string otra = Ajuste("TRELVO_CLAVES", ""); !otra.empty()) r.push_back(otra);
  return r;
}

std::string CarpetaDeEstado() { return CarpetaDeLogs().string(); }

// A plan's services: the mirror and its own copy of the registry in a
// scratch folder of the prefix's state (the prefix's file system, so that
// the mirror links what it would copy), gone with the plan.
struct Plataforma::Plan {
  Plan(const Prefijo& prefijo, RegistroSqlite& registro, Web& web, const Regional& regional)
      : carpeta(Carpeta(prefijo)),
        archivos(prefijo, carpeta / "raiz"),
        registro(Copia(registro, carpeta / "registry.db"), regional),
        odbc(archivos),
        diario(carpeta / "corridas", 1),
        basedatos(odbc, diario),
        web(web, diario),
        archivosConDiario(archivos, diario),
        registroConDiario(this->registro, diario),
        lanzadorConDiario(lanzador, diario),
        basedatosConDiario(basedatos, diario),
        webConDiario(this->web, diario) {}
  ~Plan() {
    std::error_code ec;
    // Mirror folders may have been given the real ones' read-only modes.
    for (fs::recursive_directory_iterator it(carpeta, fs::directory_options::skip_permission_denied, ec), fin;
         !ec && it != fin; it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(carpeta, ec);
  }
  static fs::path Carpeta(const Prefijo& prefijo) {
    const fs::path estado = prefijo.Raiz() / "estado";
    std::error_code ec;
    fs::create_directories(estado, ec);
    std::string plantilla = (estado / "plan-XXXXXX").string();
    if (::mkdtemp(plantilla.data()) == nullptr) throw Error(errores::kPermisoDenegado, plantilla);
    return plantilla;
  }
  static fs::path Copia(RegistroSqlite& registro, const fs::path& destino) {
    registro.CopiarEn(destino);
    return destino;
  }
  fs::path carpeta;
  ArchivosEnPlan archivos;
  RegistroSqlite registro;
  LanzadorEnPlan lanzador;
  FabricaOdbc odbc;
  Diario diario;
  BaseDatosEnPlan basedatos;
  WebEnPlan web;
  ArchivosConDiario archivosConDiario;
  RegistroConDiario registroConDiario;
  LanzadorConDiario lanzadorConDiario;
  BaseDatosConDiario basedatosConDiario;
  WebConDiario webConDiario;
};

Plataforma::~Plataforma() = default;

Diario* Plataforma::diario() {
  if (plan_) return &plan_->diario;
  return guardarCorridas_ > 0 ? &diario_ : nullptr;
}

std::vector<CambioAnotado> Plataforma::CambiosDelPlan() {
  if (!plan_ || plan_->diario.Carpeta().empty()) return {};
  return CambiosParaMostrar(CambiosAnotados(plan_->diario.Carpeta()), plan_->archivos,
                            plan_->archivos.Espejo().string());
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
      plan_(plan ? std::make_unique<Plan>(prefijo_, registro_, web_, regional_) : nullptr),
      ctx_{persona,
           reloj_,
           azar_,
           plan_ ? static_cast<SistemaArchivos&>(plan_->archivosConDiario) : archivosConDiario_,
           plan_ ? static_cast<Registro&>(plan_->registroConDiario) : registroConDiario_,
           plan_ ? static_cast<Lanzador&>(plan_->lanzadorConDiario) : lanzadorConDiario_,
           plan_ ? static_cast<FabricaBD&>(plan_->basedatosConDiario) : basedatosConDiario_,
           plan_ ? static_cast<Web&>(plan_->webConDiario) : webConDiario_,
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
  DatosDeInicio inicio = plan_ ? Main(plan_->registro, plan_->archivos, plan_->lanzador, Ejecutable())
                               : Main(registro_, archivos_, lanzador_, Ejecutable());
  ctx_.proxy = inicio.Proxy;
  ctx_.rutaRegistro = inicio.RutaRegistro;
  fallosDeInicio_ = std::move(inicio.Fallos);
  ctx_.carpetasDeClaves = CarpetasDeClaves();
  ctx_.carpetaPrefijo = prefijo_.Raiz().string();
}

}  // namespace trelvo
