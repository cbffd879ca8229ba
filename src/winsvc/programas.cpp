/*
 * Carries out three script actions over a Lanzador and a Persona: running a program, pausing, and
 * registering or unregistering a component, with every wait kept responsive through
 * AtenderConPersona.
 */
#include "winsvc/programas.h"

#include <algorithm>

#include "base/error.h"
#include "base/texto.h"

namespace trelvo {

AtenderEspera AtenderConPersona(Persona& persona) {
  // The lambda holds a reference, so persona must outlive every wait that uses it.
  return [&persona] {
    persona.AtenderEventos();
    return !persona.CancelacionPedida();
  };
}

bool AccionEjecutar(Lanzador& lanzador, Persona& persona, std::string_view titulo, const std::string& a,
                    const std::string& b, std::string* fallo) {
  std::string error;
  bool iniciado = false;
  if (Mayusculas(b) == "S") {
    // AbrirConShell is tried only when IniciarLinea fails, and error keeps IniciarLinea's
    // description; this form shows no message box.
    iniciado = lanzador.IniciarLinea(a, error) || lanzador.AbrirConShell(a);
  } else {
    iniciado = lanzador.EjecutarYEsperar(a, AtenderConPersona(persona), error);
    if (!iniciado) persona.Mensaje(error, std::string(titulo), Icono::Exclamacion, Botones::Aceptar);
  }
  if (!iniciado && fallo) *fallo = error;
  return iniciado;
}

void AccionPausar(Lanzador& lanzador, Persona& persona, const std::string& a, const Regional& regional) {
  double segundos = 0;
  if (auto n = LeerNumeroEstricto(a, regional)) {
    segundos = *n;
  } else {
    try {
      segundos = LeerNumeroLeniente(a);
    } catch (const Error&) {
      segundos = kPausaMaximaSegundos * 2;  // an overflowing number pauses the longest
    }
  }
  // Beyond the longest pause every value waits the same.
  segundos = std::clamp(segundos, -1.0e6, 1.0e6);
  lanzador.EsperarSegundos(static_cast<float>(segundos), AtenderConPersona(persona));
}

void AccionRegistrarDll(Lanzador& lanzador, bool registrar, const std::string& a,
                        const std::function<bool()>& solucionar) {
  // a is captured by reference, so the second attempt reads whatever solucionar left in it.
  auto operacion = [&] { return registrar ? lanzador.RegistrarDll(a) : lanzador.DesRegistrarDll(a); };
  const std::int32_t exito = registrar ? codigos_dll::kRegistrado : codigos_dll::kDesRegistrado;
  if (operacion() == exito) return;
  if (!solucionar || !solucionar()) return;
  if (operacion() == exito) return;
  throw FalloDeAccion((registrar ? "Error Registrando " : "Error Des-Registrando ") + a);
}

}  // namespace trelvo
