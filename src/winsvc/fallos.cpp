#include "winsvc/fallos.h"

#include <cerrno>

namespace trelvo {

std::string DescripcionDeFallo(int numero, std::string_view ruta) {
  std::string texto;
  switch (numero) {
    case errores::kArchivoNoEncontrado: texto = "No se encontró el archivo"; break;
    case errores::kPermisoDenegado: texto = "Permiso denegado"; break;
    case errores::kRutaNoEncontrada: texto = "Ruta de acceso no encontrada"; break;
    case errores::kArchivoYaExiste: texto = "El archivo ya existe"; break;
    case errores::kDispositivoNoDisponible: texto = "Dispositivo no disponible"; break;
    case errores::kDiscoLleno: texto = "Disco lleno"; break;
    case errores::kFinDeArchivo: texto = "Se sobrepasó el final del archivo"; break;
    case errores::kLlamadaNoValida: texto = "Llamada a procedimiento o argumento no válido"; break;
    default: texto = "Error de entrada/salida"; break;
  }
  if (!ruta.empty()) {
    texto += ": ";
    texto += ruta;
  }
  return texto;
}

Error FalloDeRuta(int numero, std::string_view ruta) { return Error(numero, DescripcionDeFallo(numero, ruta)); }

int NumeroDeErrno(int err, bool esCarpeta) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EISDIR:
      return errores::kPermisoDenegado;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return errores::kDiscoLleno;
    case ENOENT:
      return esCarpeta ? errores::kRutaNoEncontrada : errores::kArchivoNoEncontrado;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return errores::kRutaNoEncontrada;
    case EEXIST:
    case ENOTEMPTY:
      return errores::kArchivoYaExiste;
    default:
      return errores::kErrorEntradaSalida;
  }
}

}  // namespace trelvo
