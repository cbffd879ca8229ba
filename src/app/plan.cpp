/*
 * Builds a plan's services in member order: first a scratch folder under the prefix's "estado",
 * then the mirror tree and a registry copy inside it, then the services that change nothing, and
 * last the journaling wrappers, all writing into diario_. The destructor restores write access and
 * deletes the whole scratch folder.
 */
#include "app/plan.h"

#include <stdlib.h>

#include <string>

#include "base/error.h"

namespace fs = std::filesystem;

namespace trelvo {

ServiciosDePlan::ServiciosDePlan(const Prefijo& prefijo, RegistroSqlite& registro, Web& web, const Regional& regional)
    : carpeta_(Carpeta(prefijo)),
      archivos_(prefijo, carpeta_ / "raiz"),
      registro_(Copia(registro, carpeta_ / "registry.db"), regional),
      odbc_(archivos_),
      diario_(carpeta_ / "corridas", 1),
      basedatos_(odbc_, diario_),
      web_(web, diario_),
      archivosConDiario_(archivos_, diario_),
      registroConDiario_(registro_, diario_),
      lanzadorConDiario_(lanzador_, diario_),
      basedatosConDiario_(basedatos_, diario_),
      webConDiario_(web_, diario_) {}

ServiciosDePlan::~ServiciosDePlan() {
  std::error_code ec;
  // Mirror folders may have been given the real ones' read-only modes.
  for (fs::recursive_directory_iterator it(carpeta_, fs::directory_options::skip_permission_denied, ec), fin;
       !ec && it != fin; it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(carpeta_, ec);
}

fs::path ServiciosDePlan::Carpeta(const Prefijo& prefijo) {
  const fs::path estado = prefijo.Raiz() / "estado";
  std::error_code ec;
  fs::create_directories(estado, ec);
  std::string plantilla = (estado / "plan-XXXXXX").string();
  // mkdtemp replaces XXXXXX in place, which is why the template is a mutable string.
  if (::mkdtemp(plantilla.data()) == nullptr) throw Error(errores::kPermisoDenegado, plantilla);
  return plantilla;
}

fs::path ServiciosDePlan::Copia(RegistroSqlite& registro, const fs::path& destino) {
  registro.CopiarEn(destino);
  return destino;
}

std::vector<CambioAnotado> ServiciosDePlan::Cambios() {
  // An empty journal folder path gives no changes without reading anything.
  if (diario_.Carpeta().empty()) return {};
  return CambiosParaMostrar(CambiosAnotados(diario_.Carpeta()), archivos_, archivos_.Espejo().string());
}

}  // namespace trelvo
