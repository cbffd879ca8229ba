// Settings: environment variables TRELVO_..., each with its default. The
// built-in keys keep their original values so stored texts stay readable.
#pragma once

#include <climits>
#include <string>

namespace trelvo {

// Value of the environment variable, or porDefecto when it is unset.
std::string Ajuste(const char* nombre, const char* porDefecto);

// A whole-number setting: its value when it is one within [minimo, maximo],
// else porDefecto. Read without exceptions: some are read on every connection.
long AjusteEntero(const char* nombre, long porDefecto, long minimo = 1, long maximo = LONG_MAX);

// Default key of the text cipher (TRELVO_CLAVE_TEXTO).
std::string ClaveTextoPorDefecto();

}  // namespace trelvo
