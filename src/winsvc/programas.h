// The script actions that start programs, pause and register components,
// each done whole from the record's fields, over the launcher and the
// person of the context.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/conversiones.h"
#include "base/error.h"
#include "base/lanzador.h"
#include "base/persona.h"

namespace trelvo {

// A failed action whose description is the system's own text, exactly.
class FalloDeAccion : public Error {
 public:
  explicit FalloDeAccion(const std::string& descripcion) : Error(Exacta{}, errores::kAccionFallida, descripcion) {}
};

// Lets the window's pending events run; false once the person asked the
// program to end.
AtenderEspera AtenderConPersona(Persona& persona);

// [EJECUTAR] A B. B "S" (any case): start A without waiting, or else open A
// with the shell. Otherwise start A and wait for it; when it cannot start, a
// message box (exclamation, OK, the title given) shows the description.
// False when nothing was started (neither form), with the description in
// fallo, so the caller can record what did not happen. Never throws.
bool AccionEjecutar(Lanzador& lanzador, Persona& persona, std::string_view titulo, const std::string& a,
                    const std::string& b, std::string* fallo = nullptr);

// [PAUSAR] A: A read as a number (regional first, as the loader wrote it,
// else its leading number), then a pause of that many seconds, never more
// than 10.
void AccionPausar(Lanzador& lanzador, Persona& persona, const std::string& a, const Regional& regional);

// [REGDLL] (registrar) or [UNREGDLL] A. On a failure code, solucionar (the
// executor's error recovery for the record) is asked: false ends the action
// without a report; true means a replacement file is now in a (the record's
// field, read again), which gets one more attempt. When that fails too,
// throws FalloDeAccion "Error Registrando " + a / "Error Des-Registrando " + a.
void AccionRegistrarDll(Lanzador& lanzador, bool registrar, const std::string& a,
                        const std::function<bool()>& solucionar);

}  // namespace trelvo
