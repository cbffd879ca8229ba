// From the connection strings the connector builds (ADO's) to ODBC
// connection strings for the drivers installed here, and the settings that
// name those drivers and bound every wait.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvo {

class SistemaArchivos;

// Read once per connection attempt from TRELVO_... settings.
struct AjustesBD {
  std::string sqlite = "SQLite3";                 // TRELVO_ODBC_SQLITE
  std::string mariadb = "MariaDB Unicode";        // TRELVO_ODBC_MARIADB
  std::string postgresql = "PostgreSQL Unicode";  // TRELVO_ODBC_POSTGRESQL
  std::string freetds = "FreeTDS";                // TRELVO_ODBC_FREETDS
  std::string mdbtools = "MDBTools";              // TRELVO_ODBC_MDBTOOLS
  // FreeTDS waits for ever on a silent server when it guesses the protocol
  // version, so the version is given (TRELVO_TDS_VERSION).
  std::string versionTds = "7.4";
  int esperaConexion = 15;  // seconds, login (TRELVO_BD_ESPERA_CONEXION)
  int esperaConsulta = 30;  // seconds, each statement (TRELVO_BD_ESPERA_CONSULTA)

  static AjustesBD DelEntorno();
};

// Seconds after which the client gives up on a server that has said nothing
// about a statement the server itself bounds (esperaConsulta): the
// statement's time and a login's more, so the server's own answer comes first.
int EsperaDeGuardia(const AjustesBD& ajustes);

enum class FamiliaBD { Otra, SQLite, MariaDB, PostgreSQL, FreeTDS, MDBTools };

// The family of a driver given by name (a settings name, a Windows driver
// name such as "SQL Server" or "MySQL ODBC 8.0 Unicode Driver") or by the
// path of its library.
FamiliaBD FamiliaDeControlador(std::string_view nombre, const AjustesBD& ajustes);
// The setting that names the family's driver ("TRELVO_ODBC_..."), "" for Otra.
std::string_view AjusteDeFamilia(FamiliaBD familia);

// A value as an ODBC string carries it: in braces when it holds ";", a
// brace or surrounding blanks.
std::string ValorOdbc(std::string_view valor);
// A value as an OLE DB string carries it: in double quotes when it holds
// ";" or begins with a quote.
std::string ValorOleDb(std::string_view valor);

struct ParCadena {
  std::string clave;  // trimmed, as written
  std::string valor;  // quotes or braces removed
};
// Splits a connection string. oleDb: values may be quoted with " or ' (a
// doubled quote stands for one); ODBC: values may be in braces ("}}" for
// "}"). Both take braces.
std::vector<ParCadena> PartirCadena(std::string_view cadena, bool oleDb);

struct CadenaOdbc {
  std::string cadena;  // for SQLDriverConnect
  FamiliaBD familia = FamiliaBD::Otra;
  std::string controlador;  // the driver named, "" for a DSN
  std::string origen;       // the DSN named, "" otherwise
  bool soloLectura = false;
  // SQLite: the wait for a locked file, in ms, set on the connection once
  // it is made (0: the string's own). The driver's start would otherwise
  // wait as long again before the statement's own wait.
  int esperaBloqueoMs = 0;
};

// The platform's answers the translation needs: whether a driver is
// installed, and the entries of a DSN (driver, "TDS_Version"...).
struct ConsultasOdbc {
  std::function<bool(std::string_view controlador)> instalado;
  std::function<std::string(std::string_view dsn, std::string_view clave)> entradaDsn;
};

// Jet data sources: an SQLite file -> the SQLite3 driver (never creating a
// file), an Access file -> MDBTools (read-only); a missing file throws
// Error 1100, a file of another kind 1101. MySQL -> MariaDB, SQL Server ->
// FreeTDS, other providers throw 3706. Without a provider the string is
// ODBC already: a DSN is kept, a FILEDSN is read (its path mapped like any
// Windows path) and spelled out, a driver named as on Windows becomes the
// driver of its family here. User and password are added when given and
// the string holds none. Each family's keys that bound waits are added.
CadenaOdbc TraducirAOdbc(std::string_view ado, std::string_view usuario, std::string_view password,
                         const AjustesBD& ajustes, SistemaArchivos& fs, const ConsultasOdbc& consultas);

}  // namespace trelvo
