// Settings: environment variables TRELVO_..., each with its default. The
// built-in keys keep their original values so stored texts stay readable.
#pragma once

#include <climits>
#include <span>
#include <string>

namespace trelvo {

// Value of the environment variable, or porDefecto when it is unset.
std::string Ajuste(const char* nombre, const char* porDefecto);

// A whole-number setting: its value when it is one within [minimo, maximo],
// else porDefecto. Read without exceptions: some are read on every connection.
long AjusteEntero(const char* nombre, long porDefecto, long minimo = 1, long maximo = LONG_MAX);

// Default key of the text cipher (TRELVO_CLAVE_TEXTO).
std::string ClaveTextoPorDefecto();

// Every setting the program reads, for the usage text (and the manual
// pages, which a test holds to this list).
struct AjusteConocido {
  const char* nombre;
  const char* porDefecto;
  const char* descripcion;
};
std::span<const AjusteConocido> AjustesConocidos();

}  // namespace trelvo
