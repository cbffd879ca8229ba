/*
 * Builds errors that name a path and maps errno values onto the program's error numbers;
 * FalloDeErrno in the header chains NumeroDeErrno into FalloDeRuta, and DescripcionDeFallo returns
 * the text of the same Error.
 */
#include "winsvc/fallos.h"

#include <cerrno>

namespace trelvo {

std::string DescripcionDeFallo(int numero, std::string_view ruta) { return Error(numero, ruta).Descripcion(); }

Error FalloDeRuta(int numero, std::string_view ruta) { return Error(numero, ruta); }

int NumeroDeErrno(int err, bool esCarpeta) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EISDIR: return errores::kPermisoDenegado;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return errores::kDiscoLleno;
    // Only ENOENT depends on esCarpeta; any errno not listed here falls to kErrorEntradaSalida.
    case ENOENT: return esCarpeta ? errores::kRutaNoEncontrada : errores::kArchivoNoEncontrado;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return errores::kRutaNoEncontrada;
    case EEXIST:
    case ENOTEMPTY: return errores::kArchivoYaExiste;
    default: return errores::kErrorEntradaSalida;
  }
}

}  // namespace trelvo
