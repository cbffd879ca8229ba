// Parameter references in script text: "[NAME]" becomes "[value]".
#pragma once

#include <string>
#include <string_view>

#include "base/parametros.h"

namespace trelvo {

// Every entry in table order, each name bracketed once, replaced ignoring
// case; a value is not searched again by the same entry.
std::string ReemplazarParametros(const ColParametros& parametros, std::string_view strComando);

}  // namespace trelvo
