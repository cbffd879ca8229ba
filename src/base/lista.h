// The list every subsystem cuts its texts into.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trelvo {

using Lista = std::vector<std::string>;
// A variable meant to hold a list may hold none (never assigned).
using ListaOpcional = std::optional<Lista>;

}  // namespace trelvo
