// The database value commands of the [PAR] line and the query action, over
// the run's one shared connection. Each opens the connection through the
// connector for its database and closes it before returning, so no
// connection stays open between script lines.
//
// Failure rules, as the callers must apply them:
// - a database that does not open gives the empty value and no error entry
//   (the connector logs its own failures);
// - a thrown Error is one error entry of the caller, with the Error's
//   description; the connection is already closed and the value is "".
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/basedatos.h"

namespace trelvo {

struct EntornoBD;
struct Regional;

// Every "[" and "]" removed: how the commands take their words.
std::string SinCorchetes(std::string_view palabra);

// [LEERBASE] database query: the first field of the first row, as text in
// the regional format; "" when the database does not open. Throws for a
// query the database rejects, a result without rows, a null value, or a
// statement that returns no rows.
std::string LeerBase(EntornoBD& entorno, std::unique_ptr<ConexionBD>& con, std::string_view baseDatos,
                     std::string_view consulta, const Regional& regional);

// [EXISTETABLA] database table: "1" or "0"; "" when the database does not
// open. The name is searched ignoring case among the catalogue's tables,
// views and system tables. Throws for a failing step (a name that breaks
// the search criterion, such as one holding a single quote).
std::string ExisteTabla(EntornoBD& entorno, std::unique_ptr<ConexionBD>& con, std::string_view baseDatos,
                        std::string_view tabla);

// [EXISTECAMPO] database table field: "1", "0", or "" when the database
// does not open or the table cannot be opened. Never an error entry for a
// missing table; field names compare ignoring case.
std::string ExisteCampo(EntornoBD& entorno, std::unique_ptr<ConexionBD>& con, std::string_view baseDatos,
                        std::string_view tabla, std::string_view campo);

// [EJECUTARCONSULTA] A B, as its three steps; each step that throws is one
// failure of the action (recovery, status line, error entry), and the
// next step runs after it.
// 1. Connect for A; never throws.
void ConsultaAbrir(EntornoBD& entorno, std::unique_ptr<ConexionBD>& con, std::string_view baseDatos);
// 2. When open, run B as written, discarding any result.
void ConsultaEjecutar(ConexionBD& con, std::string_view comando);
// 3. Close; a connection that never opened throws 3704.
void ConsultaCerrar(ConexionBD& con);
// The three steps in a row; the descriptions of the steps that failed.
std::vector<std::string> EjecutarConsulta(EntornoBD& entorno, std::unique_ptr<ConexionBD>& con,
                                          std::string_view baseDatos, std::string_view comando);

}  // namespace trelvo
