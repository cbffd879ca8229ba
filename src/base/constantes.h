// Names and numbers every layer shares.
#pragma once

#include <string_view>

namespace trelvo {

// The fixed working folder of every run.
inline constexpr std::string_view kCarpetaTemporal = "C:\\QevTmp";
// The application's title: every message box without a title of its own.
inline constexpr std::string_view kTitulo = "Mendral";

// Exit status of the program.
inline constexpr int kSalidaExito = 0;     // the run ended with the success line, or the help was shown
inline constexpr int kSalidaErrores = 1;   // the run ended with the errors line
inline constexpr int kSalidaTemprana = 2;  // the program ended early

// Error origins of the entries in the error text.
inline constexpr std::string_view kOrigenParametros = "Cargar Prametros->";
inline constexpr std::string_view kOrigenCarga = "Cargar Desde Texto->";
inline constexpr std::string_view kOrigenEjecucion = "Ejecutar Ini->";
inline constexpr std::string_view kOrigenExtraccion = "Extraer Paquete->";

}  // namespace trelvo
