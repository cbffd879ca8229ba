// Failures of file operations: the number the callers test and a
// description naming the path as the script wrote it.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"

namespace trelvo {

// Description of an error number, followed by ": " and the path.
std::string DescripcionDeFallo(int numero, std::string_view ruta);
Error FalloDeRuta(int numero, std::string_view ruta);
// Number for an operating-system error (errno): 70 for access, 61 for a
// full disk or a size limit, 53/76 for missing items, 57 for the rest.
int NumeroDeErrno(int err, bool esCarpeta = false);
inline Error FalloDeErrno(int err, std::string_view ruta, bool esCarpeta = false) {
  return FalloDeRuta(NumeroDeErrno(err, esCarpeta), ruta);
}

}  // namespace trelvo
