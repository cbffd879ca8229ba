// Copying and deleting files and folders.
#include "base/error.h"
#include "script/comandos.h"
#include "script/corrida.h"
#include "script/lote.h"

namespace trelvo::acciones_archivo {

namespace {

std::string Sep(const std::string& x) { return TerminaCon(x, "\\") ? "" : "\\"; }

}  // namespace

namespace {

using Tipo = SistemaArchivos::Tipo;

// The missing folders above ruta, from the top down: the parent chain up to
// the first thing that exists. A parent with an extension is not created.
void CrearPadres(SistemaArchivos& fs, const std::string& ruta, bool* padreVisto = nullptr) {
  std::vector<std::string> faltan;
  std::string p = SistemaArchivos::GetParentFolderName(ruta);
  std::string anterior = ruta;
  while (!p.empty() && p != anterior) {
    const Tipo t = fs.TipoDe(p);
    if (t != Tipo::Nada) {
      if (faltan.empty() && t == Tipo::Carpeta && padreVisto) *padreVisto = true;
      break;
    }
    faltan.push_back(p);
    anterior = p;
    p = SistemaArchivos::GetParentFolderName(p);
  }
  std::string ignorada;
  for (auto it = faltan.rbegin(); it != faltan.rend(); ++it)
    if (SistemaArchivos::GetExtensionName(*it).empty()) Corrida::Intentar([&] { fs.CreateFolder(*it); }, ignorada);
}

// PrepararRuta when what ruta leads to is already known; returns what it
// leads to afterwards. Nothing that exists is ever deleted: a file standing
// where a folder should go stays, and what needed that place fails and is
// reported. comoCarpeta: without an extension, ruta itself becomes a folder.
Tipo Preparar(SistemaArchivos& fs, const std::string& ruta, Tipo tipo, bool comoCarpeta, bool* padreVisto = nullptr) {
  if (tipo != Tipo::Nada) return tipo;
  CrearPadres(fs, ruta, padreVisto);
  if (comoCarpeta && SistemaArchivos::GetExtensionName(ruta).empty()) {
    std::string ignorada;
    if (Corrida::Intentar([&] { fs.CreateFolder(ruta); }, ignorada)) return Tipo::Carpeta;
  }
  return tipo;
}

}  // namespace

bool PrepararRuta(SistemaArchivos& fs, const std::string& ruta) {
  Preparar(fs, ruta, fs.TipoDe(ruta), true);
  return true;
}

void RecorrerArbol(SistemaArchivos& fs, const std::string& carpeta,
                   const std::function<void(EntradaListada&&)>& entrada,
                   std::vector<std::pair<std::string, std::string>>& omitidas) {
  // Depth first without recursion: one frame per folder on the way down,
  // and the folder path and the relative prefix kept in one string each.
  struct Marco {
    SistemaArchivos::Carpeta contenido;
    std::size_t siguiente = 0;
    std::size_t largoRuta, largoPrefijo;
  };
  // A name Windows cannot hold (a final dot or blank) cannot be reached by
  // a path: "C:\\x\\..." is "C:\\x" again. Such entries are left out, each
  // with its reason, and the rest is listed.
  auto inalcanzable = [](const std::string& n) { return n.empty() || n.back() == '.' || n.back() == ' '; };
  std::string ruta = carpeta;
  std::string prefijo;
  std::vector<Marco> pila;
  pila.push_back({fs.GetFolder(ruta), 0, ruta.size(), 0});
  while (!pila.empty()) {
    Marco& m = pila.back();
    if (m.siguiente < m.contenido.subcarpetas.size()) {
      const std::string& sub = m.contenido.subcarpetas[m.siguiente++];
      ruta.resize(m.largoRuta);
      prefijo.resize(m.largoPrefijo);
      ruta += Sep(ruta) + sub;
      prefijo += (prefijo.empty() ? "" : "\\") + sub;
      if (inalcanzable(sub)) {
        omitidas.push_back({prefijo + "\\", Error(errores::kNombreNoValido, ruta).Descripcion()});
        continue;
      }
      SistemaArchivos::Carpeta c;
      std::string descripcion;
      if (!Corrida::Intentar([&] { c = fs.GetFolder(ruta); }, descripcion)) {
        omitidas.push_back({prefijo + "\\", descripcion});
        continue;
      }
      if (c.archivos.empty() && c.subcarpetas.empty() && c.enlaces.empty()) {
        entrada({prefijo + "\\", true, false});
        continue;
      }
      pila.push_back({std::move(c), 0, ruta.size(), prefijo.size()});
      continue;
    }
    // A folder's own files come after its subfolders' entries.
    prefijo.resize(m.largoPrefijo);
    ruta.resize(m.largoRuta);
    const std::string base = prefijo.empty() ? std::string() : prefijo + "\\";
    for (const auto* lista : {&m.contenido.archivos, &m.contenido.enlaces})
      for (const std::string& f : *lista) {
        if (inalcanzable(f))
          omitidas.push_back({base + f, Error(errores::kNombreNoValido, ruta + Sep(ruta) + f).Descripcion()});
        else
          entrada({base + f, false, lista == &m.contenido.enlaces});
      }
    pila.pop_back();
  }
}

Listado ListarArbol(SistemaArchivos& fs, const std::string& carpeta) {
  Listado r;
  RecorrerArbol(
      fs, carpeta, [&](EntradaListada&& e) { r.entradas.push_back(std::move(e)); }, r.omitidas);
  return r;
}

std::string ListarArchivos(SistemaArchivos& fs, const std::string& carpeta, const std::string& prefijo) {
  std::string r;
  for (const EntradaListada& e : ListarArbol(fs, carpeta).entradas) {
    if (!r.empty()) r.append(CRLF);
    if (!prefijo.empty()) r += prefijo + "\\";
    r += e.ruta;
  }
  if (r.empty() && !prefijo.empty()) r = prefijo + "\\";
  return r;
}

void PrepararCopiaArchivo(Corrida& m, DatosAcciones& r) {
  // A destination without an extension that does not exist is a folder;
  // the copies of a folder copy always name their file.
  if (r.copiaDeCarpeta || !SistemaArchivos::GetExtensionName(r.DatoB).empty()) return;
  SistemaArchivos& fs = m.ctx().archivos;
  Preparar(fs, r.DatoB, fs.TipoDe(r.DatoB), true);
}

void CopiarArchivo(Corrida& m, DatosAcciones& r) {
  SistemaArchivos& fs = m.ctx().archivos;
  const std::string& a = r.DatoA;
  const std::string& b = r.DatoB;
  if (r.enlace) {
    CrearPadres(fs, b);
    m.Paso(&r, [&] { fs.CopiarEnlace(a, b); });
    return;
  }
  // An existing destination file stays until the copy replaces it.
  bool padreVisto = false;
  const Tipo tipoB = Preparar(fs, b, fs.TipoDe(b), !r.copiaDeCarpeta, &padreVisto);
  const std::string t0 = tipoB == Tipo::Carpeta ? b + Sep(b) : b;
  const std::size_t k = t0.find_last_of("\\/");
  const std::string t = k == std::string::npos ? std::string() : b.substr(0, std::min(k + 1, b.size()));
  // t is then the folder just seen: no second look for every file of a copy.
  const bool tExiste = padreVisto && tipoB != Tipo::Carpeta && !b.empty() && b.back() != '\\' && b.back() != '/';
  if (!tExiste)
    m.Paso(&r, [&] {
      const Tipo tipoT = fs.TipoDe(t);
      if (tipoT != Tipo::Archivo && tipoT != Tipo::Carpeta && fs.FileExists(a)) fs.CreateFolder(t);
    });
  m.Paso(&r, [&] { fs.CopyFile(a, b, true); });
}

void BorrarArchivo(Corrida& m, DatosAcciones& r) { m.ctx().archivos.DeleteFile(r.DatoA, true); }

void PrepararCopiaCarpeta(Corrida& m, DatosAcciones& r) {
  if (!m.ctx().archivos.FolderExists(r.DatoB)) m.ctx().archivos.CreateFolder(r.DatoB);
}

void CopiarCarpeta(Corrida& m, DatosAcciones& r) {
  SistemaArchivos& fs = m.ctx().archivos;
  if (!m.Acciones().Existe(r.Key)) return;  // copies are inserted after this record
  const std::string origen = r.DatoA + Sep(r.DatoA);
  const std::string destino = r.DatoB + Sep(r.DatoB);
  // The listing goes to disk as it is read; the copies run after this
  // record, one record each, last listed first (see LoteDeCopias).
  auto lote = std::make_shared<LoteDeCopias>(origen, destino, r.moverOrigenes);
  std::vector<std::pair<std::string, std::string>> omitidas;
  RecorrerArbol(
      fs, r.DatoA,
      [&](EntradaListada&& e) {
        if (e.carpetaVacia)
          lote->AgregarCarpetaVacia(e.ruta);
        else
          lote->AgregarArchivo(e.ruta, e.enlace);
      },
      omitidas);
  // What could not be listed is reported, one failure each; the rest is copied.
  for (const auto& omitida : omitidas)
    m.Paso(&r, [&] { throw Error(errores::kNoCopiado, origen + omitida.first + ": " + omitida.second); });
  lote->RecorrerCarpetasVacias([&](const std::string& src, const std::string& dst) {
    if (fs.FolderExists(src)) PrepararRuta(fs, dst);
  });
  if (lote->Archivos() == 0) return;
  DatosAcciones copias;
  copias.Accion = codigos::kCopiarArch;
  copias.lote = std::move(lote);
  // A key no script record has: theirs never hold "|".
  for (int n = 1;; ++n) {
    copias.Key = r.Key + "|" + std::to_string(n);
    if (m.Acciones().InsertarDespues(r.Key, copias)) break;
  }
}

void BorrarCarpeta(Corrida& m, DatosAcciones& r) { m.ctx().archivos.DeleteFolder(r.DatoA, true); }

}  // namespace trelvo::acciones_archivo
