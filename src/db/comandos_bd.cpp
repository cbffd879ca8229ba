/*
 * Implements the database value commands and the three-step query action over a connection pointer
 * the caller owns. Each value command strips brackets from its words and opens through
 * AbrirConexion. It returns "" when the connection is not open, and otherwise runs its step inside
 * a try. On failure the connection is closed before the error leaves: an Error is rethrown as it
 * is, and any other exception becomes the general database error. On success the connection is
 * closed before the value returns. EjecutarConsulta runs its steps through Intentar and collects
 * each failing step's description instead of throwing.
 */
#include "db/comandos_bd.h"

#include "base/conversiones.h"
#include "base/error.h"
#include "base/paso.h"
#include "base/texto.h"
#include "db/conector.h"

namespace trelvo {

namespace {

// A null pointer counts as not open, so callers can test a connection that was never created.
bool Abierta(const std::unique_ptr<ConexionBD>& con) { return con && con->State() == kEstadoAbierto; }

// Closes whatever happens to the step before it.
void CerrarSinFallo(std::unique_ptr<ConexionBD>& con) {
  // Errors from Close are swallowed so that the failure that led here, not the close's, reaches
  // the caller.
  try {
    if (Abierta(con)) con->Close();
  } catch (const std::exception&) {
  }
}

}  // namespace

// Every bracket is removed wherever it stands, not only enclosing ones: "[Mi]Tabla]" becomes
// "MiTabla".
std::string SinCorchetes(std::string_view palabra) {
  std::string s;
  s.reserve(palabra.size());
  for (char c : palabra)
    if (c != '[' && c != ']') s += c;
  return s;
}

std::string LeerBase(EntornoBD& entorno, std::unique_ptr<ConexionBD>& con, std::string_view baseDatos,
                     std::string_view consulta, const Regional& regional) {
  // The database path is stripped too, so "[C:\db.mdb]" opens C:\db.mdb.
  AbrirConexion(entorno, SinCorchetes(baseDatos), con);
  // A database that did not open gives "" without throwing; the connector has already logged why.
  if (!Abierta(con)) return "";
  std::string valor;
  try {
    std::unique_ptr<ResultadoBD> r = con->Execute(SinCorchetes(consulta), TipoComando::NoEspecificado);
    // Only field 0 of the current row is read; ValorCampo throws when there is no current row or
    // the result is closed, so an empty result or a rowless statement becomes an error.
    valor = TextoDeValor(r->ValorCampo(0), regional);
  } catch (const Error&) {
    CerrarSinFallo(con);
    // The Error goes on unchanged so its number and description reach the caller's error entry.
    throw;
  } catch (const std::exception&) {
    CerrarSinFallo(con);
    // Any other exception is reported as the general database error.
    throw Error(errores::kBdGeneral);
  }
  // The success path closes too, so no connection stays open after a command.
  con->Close();
  return valor;
}

std::string ExisteTabla(EntornoBD& entorno, std::unique_ptr<ConexionBD>& con, std::string_view baseDatos,
                        std::string_view tabla) {
  AbrirConexion(entorno, SinCorchetes(baseDatos), con);
  if (!Abierta(con)) return "";
  std::string valor;
  try {
    std::unique_ptr<ResultadoBD> esquema = con->OpenSchemaTablas();
    // The criterion is built by concatenation; a name Find cannot parse makes it throw, and the
    // catch below closes and rethrows.
    esquema->Find("TABLE_NAME='" + SinCorchetes(tabla) + "'");
    // Find leaves the cursor at the end when no row matched, so Eof gives the answer.
    valor = esquema->Eof() ? "0" : "1";
    // The schema result is released before the next Execute on the same connection.
    esquema.reset();
    // A driver may list no tables for a database it cannot read (SQLite's
    // when another program holds the file locked): "no" is only the answer
    // when the database also answers for the table's columns.
    if (valor == "0") {
      try {
        // A failure other than table-not-found propagates as the step's error; table-not-found
        // leaves "0".
        con->Execute(SinCorchetes(tabla), TipoComando::Tabla);
      } catch (const Error& e) {
        if (e.Numero() != errores::kBdTablaNoExiste) throw;
      }
    }
  } catch (const Error&) {
    CerrarSinFallo(con);
    throw;
  } catch (const std::exception&) {
    CerrarSinFallo(con);
    throw Error(errores::kBdGeneral);
  }
  con->Close();
  return valor;
}

std::string ExisteCampo(EntornoBD& entorno, std::unique_ptr<ConexionBD>& con, std::string_view baseDatos,
                        std::string_view tabla, std::string_view campo) {
  AbrirConexion(entorno, SinCorchetes(baseDatos), con);
  if (!Abierta(con)) return "";
  std::string valor;
  std::unique_ptr<ResultadoBD> r;
  try {
    // Any exception while opening the table is swallowed and leaves r empty, so the value stays ""
    // and the connection is still closed normally below.
    r = con->Execute(SinCorchetes(tabla), TipoComando::Tabla);
  } catch (const std::exception&) {
    // A table that cannot be opened leaves the value empty, silently.
  }
  try {
    if (r) {
      // Once the table opened, the answer is "0" unless a field name matches.
      valor = "0";
      const std::string buscado = SinCorchetes(campo);
      for (int i = 0; i < r->CantidadCampos(); ++i) {
        if (IgualesSinCaso(r->NombreCampo(i), buscado)) {
          valor = "1";
          break;
        }
      }
      // The result is released before the connection closes.
      r.reset();
    }
  } catch (const Error&) {
    // The result is also dropped before closing on the error paths.
    r.reset();
    CerrarSinFallo(con);
    throw;
  } catch (const std::exception&) {
    r.reset();
    CerrarSinFallo(con);
    throw Error(errores::kBdGeneral);
  }
  con->Close();
  return valor;
}

void ConsultaAbrir(EntornoBD& entorno, std::unique_ptr<ConexionBD>& con, std::string_view baseDatos) {
  // No bracket stripping here: the path goes to the connector as written.
  AbrirConexion(entorno, baseDatos, con);
}

void ConsultaEjecutar(ConexionBD& con, std::string_view comando) {
  // A connection that did not open makes this step do nothing; the failure then shows at the close
  // step.
  if (con.State() != kEstadoAbierto) return;
  // The returned result is discarded at once.
  con.Execute(comando, TipoComando::NoEspecificado);
}

// Close throws for a connection that is not open, which is how a failed open becomes a failure of
// the action.
void ConsultaCerrar(ConexionBD& con) { con.Close(); }

std::vector<std::string> EjecutarConsulta(EntornoBD& entorno, std::unique_ptr<ConexionBD>& con,
                                          std::string_view baseDatos, std::string_view comando) {
  std::vector<std::string> fallos;
  // Each step runs through Intentar; a failing step adds its description and the next step still
  // runs.
  auto paso = [&](const std::function<void()>& f) {
    std::string descripcion;
    if (!Intentar(f, descripcion)) fallos.push_back(descripcion);
  };
  // The open step is not wrapped in paso, so its failures go to the connector's log rather than to
  // this list.
  ConsultaAbrir(entorno, con, baseDatos);
  paso([&] { ConsultaEjecutar(*con, comando); });
  paso([&] { ConsultaCerrar(*con); });
  // Empty when both wrapped steps succeeded; at most two entries, one per wrapped step.
  return fallos;
}

}  // namespace trelvo
