// Parameter references in script text: "[NAME]" becomes "[value]".
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/parametros.h"

namespace trelvo {

// Every entry in table order, each name bracketed once, replaced ignoring
// case; a value is not searched again by the same entry.
// A result longer than LargoMaximoDeValor is an error (7), never built.
std::string ReemplazarParametros(const ColParametros& parametros, std::string_view strComando);

// A value refused for its size.
class ValorDemasiadoLargo : public Error {
 public:
  explicit ValorDemasiadoLargo(std::size_t maximo);
};

// The longest text a parameter substitution or a value command may build
// (TRELVO_VALOR_MAXIMO, megabytes).
std::size_t LargoMaximoDeValor();

// ReemplazarSinCaso bounded the same way.
std::string ReemplazarAcotado(std::string_view s, std::string_view buscar, std::string_view poner);

}  // namespace trelvo
