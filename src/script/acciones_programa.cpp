// The actions that start programs, pause, register components and run SQL
// on the host's database: the platform's work, put under the step rule so
// that what did not happen is never reported as done.
#include "base/constantes.h"
#include "base/error.h"
#include "db/comandos_bd.h"
#include "db/conector.h"
#include "script/comandos.h"
#include "script/corrida.h"
#include "winsvc/programas.h"

namespace trelvo::acciones_programa {

namespace {

void Componente(Corrida& m, DatosAcciones& r, bool registrar) {
  bool sinArreglo = false;
  AccionRegistrarDll(m.ctx().lanzador, registrar, r.DatoA, [&] {
    sinArreglo = !m.SolucionarErrores(&r);
    return !sinArreglo;
  });
  if (!sinArreglo) return;
  // Not (un)registered, and nothing left to try: recorded like any failure,
  // without asking recovery again (its dialog was just answered).
  const std::string fallo = (registrar ? "Error Registrando " : "Error Des-Registrando ") + r.DatoA;
  m.Paso(nullptr, [&] { throw FalloDeAccion(fallo); });
}

}  // namespace

void Ejecutar(Corrida& m, DatosAcciones& r) {
  std::string fallo;
  if (AccionEjecutar(m.ctx().lanzador, m.ctx().persona, kTitulo, r.DatoA, r.DatoB, &fallo)) return;
  // The box told the person; the entry tells an unattended caller.
  throw FalloDeAccion(fallo.empty() ? std::string(TextoDeError(errores::kProgramaNoIniciado)) : fallo);
}

void Pausar(Corrida& m, DatosAcciones& r) {
  AccionPausar(m.ctx().lanzador, m.ctx().persona, r.DatoA, m.ctx().regional);
}

void RegistrarDll(Corrida& m, DatosAcciones& r) { Componente(m, r, true); }

void DesRegistrarDll(Corrida& m, DatosAcciones& r) { Componente(m, r, false); }

void EjecutarConsulta(Corrida& m, DatosAcciones& r) {
  EntornoBD entorno = EntornoDe(m.ctx(), m.ctx().basedatos);
  std::unique_ptr<ConexionBD>& con = m.ConexionBaseDatos();
  // Each step fails on its own, with its own line and entry; a database
  // that did not open still reaches the close, whose failure is recorded.
  m.Paso(&r, [&] { ConsultaAbrir(entorno, con, r.DatoA); });
  m.Paso(&r, [&] {
    if (con) ConsultaEjecutar(*con, r.DatoB);
  });
  m.Paso(&r, [&] {
    if (!con) throw Error(errores::kBdObjetoCerrado);
    ConsultaCerrar(*con);
  });
}

}  // namespace trelvo::acciones_programa
