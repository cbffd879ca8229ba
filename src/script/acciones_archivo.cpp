// Copying and deleting files and folders.
#include "base/error.h"
#include "script/comandos.h"
#include "script/corrida.h"

namespace trelvo::acciones_archivo {

namespace {

std::string Sep(const std::string& x) { return TerminaCon(x, "\\") ? "" : "\\"; }

}  // namespace

namespace {

// PrepararRuta when what ruta leads to is already known; returns what it
// leads to afterwards. padreVisto: set when the parent folder was seen.
SistemaArchivos::Tipo Preparar(SistemaArchivos& fs, const std::string& ruta, bool borrarArchivo,
                               SistemaArchivos::Tipo tipo, bool* padreVisto = nullptr) {
  using Tipo = SistemaArchivos::Tipo;
  if (tipo == Tipo::Archivo) {
    if (!borrarArchivo) return tipo;
    try {
      fs.DeleteFile(ruta, false);
    } catch (const Error&) {
      return tipo;
    }
    return Tipo::Nada;
  }
  if (tipo == Tipo::Carpeta) return tipo;
  const std::string padre = SistemaArchivos::GetParentFolderName(ruta);
  if (!padre.empty() && padre != ruta) {
    if (!fs.FolderExists(padre))
      PrepararRuta(fs, padre, true);
    else if (padreVisto)
      *padreVisto = true;
  }
  if (SistemaArchivos::GetExtensionName(ruta).empty()) {
    try {
      fs.CreateFolder(ruta);
      return Tipo::Carpeta;
    } catch (const Error&) {
    }
  }
  return tipo;
}

}  // namespace

bool PrepararRuta(SistemaArchivos& fs, const std::string& ruta, bool borrarArchivo) {
  Preparar(fs, ruta, borrarArchivo, fs.TipoDe(ruta));
  return true;
}

std::string ListarArchivos(SistemaArchivos& fs, const std::string& carpeta, const std::string& prefijo) {
  const SistemaArchivos::Carpeta c = fs.GetFolder(carpeta);
  std::string r;
  auto agregar = [&](const std::string& s) {
    if (!r.empty()) r.append(CRLF);
    r.append(s);
  };
  auto relativo = [&](const std::string& nombre) { return prefijo.empty() ? nombre : prefijo + "\\" + nombre; };
  if (!c.archivos.empty() || !c.subcarpetas.empty()) {
    for (const std::string& sub : c.subcarpetas)
      agregar(ListarArchivos(fs, carpeta + Sep(carpeta) + sub, relativo(sub)));
  } else if (!prefijo.empty()) {
    r = prefijo + "\\";
  }
  for (const std::string& f : c.archivos) agregar(relativo(f));
  return r;
}

void PrepararCopiaArchivo(Corrida& m, DatosAcciones& r) {
  // The extension is tested first: it needs no look at the disk.
  if (SistemaArchivos::GetExtensionName(r.DatoB).empty() && !m.ctx().archivos.FolderExists(r.DatoB))
    PrepararRuta(m.ctx().archivos, r.DatoB, true);
}

void CopiarArchivo(Corrida& m, DatosAcciones& r) {
  using Tipo = SistemaArchivos::Tipo;
  SistemaArchivos& fs = m.ctx().archivos;
  const std::string& a = r.DatoA;
  const std::string& b = r.DatoB;
  // An existing destination file stays until the copy replaces it.
  bool padreVisto = false;
  const Tipo tipoB = Preparar(fs, b, false, fs.TipoDe(b), &padreVisto);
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
  const std::string lista = ListarArchivos(fs, r.DatoA, "");
  const Lista entradas = DividirRespetando(lista, CRLF, "", "");
  const std::string origen = r.DatoA + Sep(r.DatoA);
  const std::string destino = r.DatoB + Sep(r.DatoB);
  for (std::size_t k = 0; k < entradas.size(); ++k) {
    const std::string& e = entradas[k];
    const std::string src = origen + e;
    if (TerminaCon(e, "\\") && fs.FolderExists(src)) {
      PrepararRuta(fs, destino + e, true);
      continue;
    }
    DatosAcciones copia;
    copia.Accion = codigos::kCopiarArch;
    copia.DatoA = src;
    copia.DatoB = destino + e;
    const std::string prefijo = std::to_string(k) + "[COPIARARCH]_";
    do {
      copia.Key = m.ClaveAleatoria(prefijo);
    } while (!m.Acciones().InsertarDespues(r.Key, copia));
  }
}

void BorrarCarpeta(Corrida& m, DatosAcciones& r) { m.ctx().archivos.DeleteFolder(r.DatoA, true); }

}  // namespace trelvo::acciones_archivo
