// Sectioned text files: a section NAME runs from "[NAME]" to "[/NAME]";
// the name "*" is the whole file. Failures are swallowed: a read that
// fails gives "", a write that fails leaves the file as it was.
#pragma once

#include <string>
#include <string_view>

#include "winsvc/archivos.h"

namespace trelvo {

// Reading creates a missing file, empty.
std::string LeerSeccion(SistemaArchivos& fs, std::string_view archivo, std::string_view nombre);
std::string LeerSeccionDeTexto(std::string_view texto, std::string_view nombre);
// The rewritten section moves to the end of the file. The file keeps its
// encoding and is replaced through a temporary file, never truncated.
void GuardarSeccion(SistemaArchivos& fs, std::string_view archivo, std::string_view nombre,
                    std::string_view contenido);
// The new text of a file after writing a section into it (no file touched).
std::string TextoConSeccion(std::string_view texto, std::string_view nombre, std::string_view contenido);

}  // namespace trelvo
