// Repairing a failed step where the person can help: a folder copy whose
// destination is missing, a component file that is not there.
#include "base/error.h"
#include "script/comandos.h"
#include "script/corrida.h"
#include "winsvc/archivos.h"

namespace trelvo {

namespace {

// The path, read as a file pattern, matches at least one ordinary file.
// A path ending in a separator stands for the files directly inside it;
// hidden (dot) files do not count.
bool CoincideArchivo(SistemaArchivos& fs, const std::string& ruta) {
  const bool esCarpeta = TerminaCon(ruta, "\\") || TerminaCon(ruta, "/");
  const std::string carpeta = esCarpeta ? ruta.substr(0, ruta.size() - 1) : SistemaArchivos::GetParentFolderName(ruta);
  const std::string patron =
      esCarpeta ? "*" : ruta.substr(ruta.find_last_of("\\/") == std::string::npos ? 0 : ruta.find_last_of("\\/") + 1);
  try {
    if (carpeta.empty() || patron.empty() || !fs.FolderExists(carpeta)) return false;
    for (const std::string& nombre : fs.GetFolder(carpeta).archivos)
      if (nombre[0] != '.' && CoincideComodin(patron, nombre)) return true;
  } catch (const Error&) {
  }
  return false;
}

}  // namespace

bool Corrida::SolucionarErrores(DatosAcciones* r) {
  if (!r) return false;
  SistemaArchivos& fs = ctx_.archivos;
  switch (r->Accion) {
    case codigos::kCopiarCarp: {
      if (!TerminaCon(r->DatoB, "\\")) r->DatoB += "\\";
      if ((!r->DatoB.empty() && CoincideArchivo(fs, r->DatoB)) || r->DatoA.empty()) return true;
      bool cancelado = false;
      const std::string elegida = BrowseForFolder("Seleccione la carpeta destino de " + r->DatoA, ctx_.carpetaPrograma,
                                                  "Carpeta Destino", &cancelado);
      // A cancelled chooser sends the files nowhere: the record is given up.
      if (cancelado) {
        r->abandonado = true;
        return false;
      }
      r->DatoB = elegida;
      return !r->DatoB.empty() && CoincideArchivo(fs, r->DatoB);
    }
    case codigos::kRegDll:
    case codigos::kUnRegDll: {
      if (r->DatoA.empty() || CoincideArchivo(fs, r->DatoA)) return false;
      const std::string titulo = std::string("Archivo No Encontrato: ") +
                                 (r->Accion == codigos::kUnRegDll ? "Des-" : "") + "Registrar " + r->DatoA;
      const std::string elegido = ctx_.persona.AbrirArchivo(titulo, "Librerias |*.ocx;*.dll|Todos|*.*", r->DatoA);
      if (elegido.empty()) return false;
      r->DatoA = elegido;
      return CoincideArchivo(fs, r->DatoA);
    }
    default: return false;
  }
}

}  // namespace trelvo
