// Settings: environment variables TRELVO_..., each with its default. The
// built-in keys keep their original values so stored texts stay readable.
#pragma once

#include <string>

namespace trelvo {

// Value of the environment variable, or porDefecto when it is unset.
std::string Ajuste(const char* nombre, const char* porDefecto);

// Default key of the text cipher (TRELVO_CLAVE_TEXTO).
std::string ClaveTextoPorDefecto();

}  // namespace trelvo
