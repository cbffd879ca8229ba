// The step rule, written once: a step that fails becomes its description,
// in the system's words, for the error entry and the status line its caller
// writes, and the caller goes on with its next step. Every layer's steps
// run through it.
#pragma once

#include <functional>
#include <string>

namespace trelvo {

// Runs one step: true when it worked. A failure puts its description in
// `descripcion` (left alone otherwise) and gives false: an Error its own
// description, memory running out error 7, and anything else, whose text is
// a library's own and never reaches the person, the one fallback number
// (errores::kFalloDeUnPaso).
bool Intentar(const std::function<void()>& paso, std::string& descripcion);

}  // namespace trelvo
