// Sectioned text files: a section NAME runs from "[NAME]" to "[/NAME]";
// the name "*" is the whole file. A read that fails gives ""; a write that
// fails throws and leaves the file as it was.
#pragma once

#include <string>
#include <string_view>

#include "base/archivos.h"

namespace trelvo {

// Reading creates a missing file, empty.
std::string LeerSeccion(SistemaArchivos& fs, std::string_view archivo, std::string_view nombre);
std::string LeerSeccionDeTexto(std::string_view texto, std::string_view nombre);
// The rewritten section moves to the end of the file. The file keeps its
// encoding and is replaced through a temporary file, never truncated.
// Throws Error when the file cannot be read (a section) or written.
void GuardarSeccion(SistemaArchivos& fs, std::string_view archivo, std::string_view nombre, std::string_view contenido);
// The new text of a file after writing a section into it (no file touched).
std::string TextoConSeccion(std::string_view texto, std::string_view nombre, std::string_view contenido);

}  // namespace trelvo
