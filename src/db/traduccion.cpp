/*
 * Turns the connection strings the connector builds for ADO into ODBC strings for the drivers
 * configured here. TraducirAOdbc splits the string with OLE DB quoting and picks a path by its
 * Provider key: a Jet or ACE file, MySQL, SQL Server, MSDASQL, or none at all. Each path builds a
 * CadenaOdbc through Agregar and AgregarControlador, which escape values as ODBC strings need.
 * Keys are compared without case, and Buscar returns the first match, so the earliest of duplicate
 * keys counts. The server and ODBC paths add user and password only when the string holds none;
 * most paths end in AgregarEsperas, which adds the wait keys of the family found.
 */
#include "db/traduccion.h"

#include <algorithm>
#include <climits>

#include "base/ajustes.h"
#include "base/error.h"
#include "base/texto.h"
#include "winsvc/archivos.h"
#include "winsvc/prefijo.h"

namespace trelvo {

namespace {

// True when clave equals any of nombres, ignoring case. Nothing is trimmed here; PartirCadena has
// already trimmed the keys.
bool EsClave(std::string_view clave, std::initializer_list<std::string_view> nombres) {
  for (std::string_view n : nombres)
    if (IgualesSinCaso(clave, n)) return true;
  return false;
}

// Returns the first pair whose key matches, or nullptr when none does. The pointer points into
// pares and is valid only while that vector is unchanged.
const ParCadena* Buscar(const std::vector<ParCadena>& pares, std::initializer_list<std::string_view> nombres) {
  for (const ParCadena& p : pares)
    if (EsClave(p.clave, nombres)) return &p;
  return nullptr;
}

std::string ValorDe(const std::vector<ParCadena>& pares, std::initializer_list<std::string_view> nombres) {
  const ParCadena* p = Buscar(pares, nombres);
  // A missing key and an empty value both give "".
  return p ? p->valor : "";
}

// Appends key=value; with the value braced by ValorOdbc when it needs it: Agregar(s, "PWD", "a;b")
// appends PWD={a;b}; The key is written as given.
void Agregar(std::string& cadena, std::string_view clave, std::string_view valor) {
  cadena += clave;
  cadena += '=';
  cadena += ValorOdbc(valor);
  cadena += ';';
}

void AgregarControlador(std::string& cadena, std::string_view clave, std::string_view nombre) {
  // Driver names are always braced, as ODBC strings customarily write them.
  std::string v = Reemplazar(nombre, "}", "}}");
  // Unlike ValorOdbc, the braces are added even when nothing needs them: FreeTDS becomes
  // DRIVER={FreeTDS}; and any } inside the name is doubled.
  cadena += clave;
  cadena += "={";
  cadena += v;
  cadena += "};";
}

// The key spellings accepted for a user and a password; the MySQL and SQL Server paths rewrite
// them as UID and PWD.
const std::initializer_list<std::string_view> kClavesUsuario = {"UID", "User ID", "User", "Username"};
const std::initializer_list<std::string_view> kClavesPassword = {"PWD", "Password"};

// Keys of the OLE DB layer itself, which no ODBC driver takes.
bool EsClaveOleDb(std::string_view clave) {
  // Any key beginning with Jet OLEDB: counts as a Jet property, whatever follows.
  return EsClave(clave, {"Provider", "Persist Security Info", "Mode", "Network Library", "Network",
                         "Extended Properties", "OLE DB Services"}) ||
         EmpiezaSinCaso(clave, "Jet OLEDB:");
}

// Keys that bound the waits of each family, unless the string gives them.
void AgregarEsperas(CadenaOdbc& r, const std::vector<ParCadena>& pares, FamiliaBD familia, const AjustesBD& a,
                    bool tdsEnDsn) {
  std::string& cadena = r.cadena;
  // A key counts as given when its exact name appears in pares, in any case. The MySQL and SQL
  // Server paths pass their already translated keys, so a CONN_TIMEOUT of the string's own is kept
  // and no second one is added.
  auto falta = [&](std::string_view clave) { return Buscar(pares, {clave}) == nullptr; };
  switch (familia) {
    case FamiliaBD::MariaDB: {
      // The login time-out attribute alone does not bound the handshake.
      if (falta("CONN_TIMEOUT")) Agregar(cadena, "CONN_TIMEOUT", std::to_string(a.esperaConexion));
      // A statement is bounded by the server's own time-out (set once
      // connected), which undoes what it did; cutting the connection instead
      // could report a write the server completes as failed. The read and
      // write time-outs only guard against a server that says nothing.
      const std::string guardia = std::to_string(EsperaDeGuardia(a));
      // The guard is esperaConsulta plus esperaConexion; with the defaults that is 30 + 15 = 45
      // seconds for both reads and writes.
      if (falta("READ_TIMEOUT")) Agregar(cadena, "READ_TIMEOUT", guardia);
      if (falta("WRITE_TIMEOUT")) Agregar(cadena, "WRITE_TIMEOUT", guardia);
      break;
    }
    case FamiliaBD::FreeTDS:
      // When the DSN's own entries set TDS_Version, the string need not repeat it.
      if (!tdsEnDsn && falta("TDS_Version")) Agregar(cadena, "TDS_Version", a.versionTds);
      break;
    case FamiliaBD::SQLite:
      // The driver's busy wait covers its own start too (a pragma that
      // waits for the lock and whose failure it ignores): it gets the
      // shortest wait, and each statement the setting, once connected.
      if (falta("Timeout")) {
        Agregar(cadena, "Timeout", "1");
        // With the default esperaConsulta of 30 this gives 30000 ms. The product is computed in
        // long long and capped at INT_MAX, so a large setting cannot overflow. When the string has
        // its own Timeout, esperaBloqueoMs stays 0.
        r.esperaBloqueoMs = static_cast<int>(std::min<long long>(a.esperaConsulta * 1000LL, INT_MAX));
      }
      break;
    // Other families, PostgreSQL and MDBTools included, get no wait keys.
    default: break;
  }
}

void AgregarCredenciales(std::string& cadena, const std::vector<ParCadena>& pares, std::string_view usuario,
                         std::string_view password) {
  // An empty user or password adds nothing. A user or password already in the string, under any
  // accepted spelling, is kept, so the string's credentials win over the arguments.
  if (!usuario.empty() && !Buscar(pares, kClavesUsuario)) Agregar(cadena, "UID", usuario);
  if (!password.empty() && !Buscar(pares, kClavesPassword)) Agregar(cadena, "PWD", password);
}

// --- Jet -----------------------------------------------------------------

CadenaOdbc DesdeJet(const std::vector<ParCadena>& pares, const AjustesBD& a, SistemaArchivos& fs) {
  // Data Source holds the path written in the script; fs.Ubicar resolves it to a location with a
  // host path.
  const std::string ruta = ValorDe(pares, {"Data Source"});
  SistemaArchivos::Ubicacion u;
  try {
    // An exception from Ubicar is swallowed; the type check below then decides.
    if (!ruta.empty()) u = fs.Ubicar(ruta);
  } catch (const std::exception&) {
  }
  // Opening never creates a database: a missing file fails as Jet fails.
  if (u.tipo != SistemaArchivos::Tipo::Archivo) throw Error(errores::kBdArchivoNoEncontrado, "'" + ruta + "'");
  const std::string host = u.host.string();
  std::string cabecera;
  try {
    // Only the first 32 bytes are read. That covers the 16-byte SQLite header and the 15-character
    // engine name at offset 4. An unreadable file leaves cabecera empty, and the function ends in
    // the unknown-format error.
    cabecera = fs.LeerBytes(u.host, 32);
  } catch (const Error&) {
    // A file that cannot be read is of no kind known.
  }
  const std::string_view c(cabecera);

  CadenaOdbc r;
  // Giving the string_view a length of 16 keeps the trailing NUL in the comparison; a plain
  // literal would drop it.
  if (EmpiezaCon(c, std::string_view("SQLite format 3\0", 16))) {
    r.familia = FamiliaBD::SQLite;
    r.controlador = a.sqlite;
    AgregarControlador(r.cadena, "DRIVER", a.sqlite);
    // The SQLite driver reads no braces: a path that would need them goes as
    // a "file:" address, which SQLite opens as the same file.
    if (ValorOdbc(host) != host) {
      std::string uri = "file:";
      // Every byte except letters, digits and / - . _ ~ is percent-encoded as two upper-case hex
      // digits, high nibble first: /d/a b;c.db becomes file:/d/a%20b%3Bc.db.
      for (const unsigned char c : host) {
        const bool libre = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (libre || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
          uri += static_cast<char>(c);
        } else {
          static const char* kHex = "0123456789ABCDEF";
          uri += '%';
          uri += kHex[c >> 4];
          uri += kHex[c & 15];
        }
      }
      Agregar(r.cadena, "DATABASE", uri);
    } else {
      Agregar(r.cadena, "DATABASE", host);
    }
    // The driver creates a missing file unless told not to.
    Agregar(r.cadena, "NoCreat", "1");
    // With an empty pair list no key counts as given, so Timeout=1 is always added and
    // esperaBloqueoMs is always set.
    AgregarEsperas(r, {}, FamiliaBD::SQLite, a, false);
    return r;
  }
  // Jet and ACE files name their engine at byte 4; the size check makes sure substr(4, 15) has 15
  // characters to read.
  if (c.size() >= 19 && (c.substr(4, 15) == "Standard Jet DB" || c.substr(4, 15) == "Standard ACE DB")) {
    r.familia = FamiliaBD::MDBTools;
    r.controlador = a.mdbtools;
    // The Access path is marked read-only and gets no wait keys.
    r.soloLectura = true;
    AgregarControlador(r.cadena, "DRIVER", a.mdbtools);
    Agregar(r.cadena, "DBQ", host);
    return r;
  }
  throw Error(errores::kBdFormatoNoReconocido, "'" + ruta + "'");
}

// --- MySQL and SQL Server providers --------------------------------------

CadenaOdbc DesdeMySql(const std::vector<ParCadena>& pares, std::string_view usuario, std::string_view password,
                      const AjustesBD& a) {
  CadenaOdbc r;
  r.familia = FamiliaBD::MariaDB;
  r.controlador = a.mariadb;
  AgregarControlador(r.cadena, "DRIVER", a.mariadb);
  std::vector<ParCadena> escritos;
  for (const ParCadena& p : pares) {
    // OLE DB-only keys and empty keys are dropped; every other key passes, renamed when it has an
    // ODBC equivalent.
    if (EsClaveOleDb(p.clave) || p.clave.empty()) continue;
    std::string clave;
    if (EsClave(p.clave, {"Data Source", "Server", "Host"}))
      clave = "SERVER";
    else if (EsClave(p.clave, kClavesUsuario))
      clave = "UID";
    else if (EsClave(p.clave, kClavesPassword))
      clave = "PWD";
    else if (EsClave(p.clave, {"Initial Catalog", "Database"}))
      clave = "DATABASE";
    else
      clave = p.clave;
    // Duplicates are judged after renaming, so Server=a;Host=b writes only SERVER=a.
    if (Buscar(escritos, {clave})) continue;  // the first one counts
    escritos.push_back({clave, p.valor});
    Agregar(r.cadena, clave, p.valor);
  }
  // escritos is checked rather than pares: a user given under any spelling has become UID there
  // and keeps the argument out.
  AgregarCredenciales(r.cadena, escritos, usuario, password);
  AgregarEsperas(r, escritos, FamiliaBD::MariaDB, a, false);
  return r;
}

CadenaOdbc DesdeSqlServer(const std::vector<ParCadena>& pares, std::string_view usuario, std::string_view password,
                          const AjustesBD& a) {
  CadenaOdbc r;
  r.familia = FamiliaBD::FreeTDS;
  r.controlador = a.freetds;
  AgregarControlador(r.cadena, "DRIVER", a.freetds);
  std::vector<ParCadena> escritos;
  // poner writes each key once, so the first value given under any of its spellings wins.
  auto poner = [&](const std::string& clave, const std::string& valor) {
    if (Buscar(escritos, {clave})) return;
    escritos.push_back({clave, valor});
    Agregar(r.cadena, clave, valor);
  };
  for (const ParCadena& p : pares) {
    if (EsClaveOleDb(p.clave) || p.clave.empty()) continue;
    if (EsClave(p.clave, {"Server", "Data Source", "Address", "Addr"})) {
      std::string servidor = p.valor;
      // tcp:host,1433 becomes SERVER=host and PORT=1433; (local) and . become localhost.
      if (EmpiezaSinCaso(servidor, "tcp:")) servidor.erase(0, 4);
      if (IgualesSinCaso(servidor, "(local)") || servidor == ".") servidor = "localhost";
      // SQL Server writes the port after a comma.
      std::size_t coma = servidor.find(',');
      if (coma != std::string::npos) {
        poner("SERVER", Recortar(servidor.substr(0, coma)));
        poner("PORT", Recortar(servidor.substr(coma + 1)));
      } else {
        poner("SERVER", servidor);
      }
    } else if (EsClave(p.clave, kClavesUsuario)) {
      poner("UID", p.valor);
    } else if (EsClave(p.clave, kClavesPassword)) {
      poner("PWD", p.valor);
    } else if (EsClave(p.clave, {"Initial Catalog", "Database"})) {
      poner("DATABASE", p.valor);
    } else if (EsClave(p.clave, {"Integrated Security", "Trusted_Connection"})) {
      // The key's presence alone sets Trusted_Connection=Yes; its value is not read.
      poner("Trusted_Connection", "Yes");
    } else {
      // Keys with no translation pass to the driver as written.
      poner(p.clave, p.valor);
    }
  }
  AgregarCredenciales(r.cadena, escritos, usuario, password);
  AgregarEsperas(r, escritos, FamiliaBD::FreeTDS, a, false);
  return r;
}

// --- ODBC strings --------------------------------------------------------

// A driver as written, unless it is not installed here and names a known
// family: then the family's driver.
std::string ControladorLocal(std::string_view escrito, const AjustesBD& a, const ConsultasOdbc& q) {
  std::string local;
  switch (FamiliaDeControlador(escrito, a)) {
    case FamiliaBD::SQLite: local = a.sqlite; break;
    case FamiliaBD::MariaDB: local = a.mariadb; break;
    case FamiliaBD::PostgreSQL: local = a.postgresql; break;
    case FamiliaBD::FreeTDS: local = a.freetds; break;
    case FamiliaBD::MDBTools: local = a.mdbtools; break;
    // A driver of no known family is kept as written, installed or not.
    default: return std::string(escrito);
  }
  // The written name stays when it already is the configured name, or when the q.instalado
  // callback, if set, finds it installed. Otherwise a Windows name such as SQL Server is replaced
  // by a.freetds.
  if (IgualesSinCaso(escrito, local) || (q.instalado && q.instalado(escrito))) return std::string(escrito);
  return local;
}

// A file data source: its [ODBC] entries, as written in the file.
std::vector<ParCadena> LeerArchivoDsn(std::string_view escrito, SistemaArchivos& fs) {
  // A bare name, with no drive, host path or leading backslash, is looked for in the Windows
  // default folder for file data sources.
  std::string ruta(escrito);
  const bool conUnidad = ruta.size() >= 2 && ruta[1] == ':';
  if (!conUnidad && !EsRutaHost(ruta) && !EmpiezaCon(ruta, "\\"))
    ruta = "C:\\Program Files\\Common Files\\ODBC\\Data Sources\\" + ruta;
  std::string texto;
  try {
    // The .dsn extension is added only when the named file is missing and has no extension: sales
    // becomes sales.dsn, but sales.txt is tried as is.
    if (!fs.FileExists(ruta) && SistemaArchivos::GetExtensionName(ruta).empty()) ruta += ".dsn";
    texto = fs.LeerTexto(ruta, false);
  } catch (const std::exception&) {
    // Any failure to find or read the file becomes one file-DSN error that names the path as
    // written.
    throw Error(errores::kBdArchivoDsn, "'" + std::string(escrito) + "'");
  }
  std::vector<ParCadena> pares;
  bool enOdbc = false;
  std::size_t i = 0;
  // The <= lets a last line without a newline be read. A text ending in a newline then yields one
  // extra empty line, which is skipped.
  while (i <= texto.size()) {
    std::size_t fin = texto.find('\n', i);
    if (fin == std::string::npos) fin = texto.size();
    std::string linea = Recortar(texto.substr(i, fin - i));
    // A CR left at the end of a Windows line is removed, and the rest is trimmed again.
    if (!linea.empty() && linea.back() == '\r') linea = Recortar(linea.substr(0, linea.size() - 1));
    i = fin + 1;
    if (linea.empty() || linea[0] == ';' || linea[0] == '#') continue;
    if (linea.front() == '[') {
      // Each section header turns collection on or off, so pairs are read only under [ODBC], from
      // however many such sections the file has.
      enOdbc = IgualesSinCaso(linea, "[ODBC]");
      continue;
    }
    std::size_t igual = linea.find('=');
    if (!enOdbc || igual == std::string::npos) continue;
    pares.push_back({Recortar(linea.substr(0, igual)), Recortar(linea.substr(igual + 1))});
  }
  // A file with neither DRIVER nor DSN is rejected as a bad file DSN.
  if (!Buscar(pares, {"DRIVER", "DSN"})) throw Error(errores::kBdArchivoDsn, "'" + std::string(escrito) + "'");
  return pares;
}

CadenaOdbc DesdeOdbc(std::vector<ParCadena> pares, std::string_view usuario, std::string_view password,
                     const AjustesBD& a, SistemaArchivos& fs, const ConsultasOdbc& q) {
  // A file data source is spelled out: its entries, then the string's own,
  // which take precedence.
  if (const ParCadena* archivo = Buscar(pares, {"FILEDSN"})) {
    // The file's pairs come first, except keys the string also names; the string's own pairs
    // follow, with FILEDSN and SAVEFILE removed.
    std::vector<ParCadena> delArchivo = LeerArchivoDsn(archivo->valor, fs);
    std::vector<ParCadena> juntos;
    for (const ParCadena& p : delArchivo)
      if (!Buscar(pares, {p.clave})) juntos.push_back(p);
    for (const ParCadena& p : pares)
      if (!EsClave(p.clave, {"FILEDSN", "SAVEFILE"})) juntos.push_back(p);
    pares = std::move(juntos);
  }
  CadenaOdbc r;
  bool tdsEnDsn = false;
  for (const ParCadena& p : pares) {
    if (p.clave.empty()) continue;
    // Every DRIVER key is mapped and written, but controlador keeps only the last one.
    if (EsClave(p.clave, {"DRIVER"})) {
      r.controlador = ControladorLocal(p.valor, a, q);
      r.familia = FamiliaDeControlador(r.controlador, a);
      AgregarControlador(r.cadena, p.clave, r.controlador);
    } else {
      // Only the first DSN sets origen; its entries are asked through q.entradaDsn when the
      // platform provides it. The family comes from whichever appears later in the string, a
      // DRIVER or the first DSN.
      if (EsClave(p.clave, {"DSN"}) && r.origen.empty()) {
        r.origen = p.valor;
        if (q.entradaDsn) {
          r.familia = FamiliaDeControlador(q.entradaDsn(p.valor, "Driver"), a);
          // tdsEnDsn keeps AgregarEsperas from adding TDS_Version when the DSN's own entries set
          // one.
          tdsEnDsn = !q.entradaDsn(p.valor, "TDS_Version").empty();
        }
      }
      Agregar(r.cadena, p.clave, p.valor);
    }
  }
  // A named driver takes precedence over a DSN in ODBC.
  if (!r.controlador.empty()) r.origen.clear();
  // pares is checked here, so credentials the string or its file DSN holds, under any accepted
  // spelling, keep the arguments out.
  AgregarCredenciales(r.cadena, pares, usuario, password);
  AgregarEsperas(r, pares, r.familia, a, tdsEnDsn);
  return r;
}

}  // namespace

// Each name is read with the same default that AjustesBD's members hold, so an unset environment
// gives the struct's defaults.
AjustesBD AjustesBD::DelEntorno() {
  AjustesBD a;
  a.sqlite = Ajuste("TRELVO_ODBC_SQLITE", "SQLite3");
  a.mariadb = Ajuste("TRELVO_ODBC_MARIADB", "MariaDB Unicode");
  a.postgresql = Ajuste("TRELVO_ODBC_POSTGRESQL", "PostgreSQL Unicode");
  a.freetds = Ajuste("TRELVO_ODBC_FREETDS", "FreeTDS");
  a.mdbtools = Ajuste("TRELVO_ODBC_MDBTOOLS", "MDBTools");
  a.versionTds = Ajuste("TRELVO_TDS_VERSION", "7.4");
  a.esperaConexion = static_cast<int>(AjusteEntero("TRELVO_BD_ESPERA_CONEXION", 15, 1, INT_MAX));
  a.esperaConsulta = static_cast<int>(AjusteEntero("TRELVO_BD_ESPERA_CONSULTA", 30, 1, INT_MAX));
  return a;
}

int EsperaDeGuardia(const AjustesBD& a) {
  // The sum is taken in long long and capped at INT_MAX, because two int settings near INT_MAX
  // would overflow an int.
  return static_cast<int>(std::min<long long>(static_cast<long long>(a.esperaConsulta) + a.esperaConexion, INT_MAX));
}

FamiliaBD FamiliaDeControlador(std::string_view nombre, const AjustesBD& a) {
  std::string n = Recortar(nombre);
  // A name written as {FreeTDS} is compared without its braces.
  if (n.size() >= 2 && n.front() == '{' && n.back() == '}') n = n.substr(1, n.size() - 2);
  if (n.empty()) return FamiliaBD::Otra;
  // The configured names are tried first, so a setting that names any driver keeps its family
  // before the patterns below apply.
  if (IgualesSinCaso(n, a.sqlite)) return FamiliaBD::SQLite;
  if (IgualesSinCaso(n, a.mariadb)) return FamiliaBD::MariaDB;
  if (IgualesSinCaso(n, a.postgresql)) return FamiliaBD::PostgreSQL;
  if (IgualesSinCaso(n, a.freetds)) return FamiliaBD::FreeTDS;
  if (IgualesSinCaso(n, a.mdbtools)) return FamiliaBD::MDBTools;
  // Names as Windows installs them, and the libraries' file names.
  if (ContieneSinCaso(n, "SQLite")) return FamiliaBD::SQLite;
  if (EmpiezaSinCaso(n, "MySQL") || EmpiezaSinCaso(n, "MariaDB") || ContieneSinCaso(n, "maodbc") ||
      ContieneSinCaso(n, "myodbc"))
    return FamiliaBD::MariaDB;
  if (EmpiezaSinCaso(n, "PostgreSQL") || ContieneSinCaso(n, "psqlodbc")) return FamiliaBD::PostgreSQL;
  if (ContieneSinCaso(n, "SQL Server") || ContieneSinCaso(n, "tdsodbc") || IgualesSinCaso(n, "SQL Native Client"))
    return FamiliaBD::FreeTDS;
  if (ContieneSinCaso(n, "Access Driver") || ContieneSinCaso(n, "*.mdb") || ContieneSinCaso(n, "mdbodbc"))
    return FamiliaBD::MDBTools;
  return FamiliaBD::Otra;
}

// These are the same names DelEntorno reads.
std::string_view AjusteDeFamilia(FamiliaBD familia) {
  switch (familia) {
    case FamiliaBD::SQLite: return "TRELVO_ODBC_SQLITE";
    case FamiliaBD::MariaDB: return "TRELVO_ODBC_MARIADB";
    case FamiliaBD::PostgreSQL: return "TRELVO_ODBC_POSTGRESQL";
    case FamiliaBD::FreeTDS: return "TRELVO_ODBC_FREETDS";
    case FamiliaBD::MDBTools: return "TRELVO_ODBC_MDBTOOLS";
    default: return "";
  }
}

std::string ValorOdbc(std::string_view v) {
  // Braces are needed for ;, { or } anywhere in the value, and for a blank at either end: a}b
  // becomes {a}}b}, " x" becomes { x}, and plain stays plain.
  const bool llaves =
      v.find_first_of(";{}") != std::string_view::npos || (!v.empty() && (v.front() == ' ' || v.back() == ' '));
  if (!llaves) return std::string(v);
  return "{" + Reemplazar(v, "}", "}}") + "}";
}

std::string ValorOleDb(std::string_view v) {
  // A value holding ';', or beginning with a quote mark or a blank, or ending with a blank, goes
  // in double quotes with each inner " doubled: a;b becomes "a;b".
  const bool comillas = v.find(';') != std::string_view::npos ||
                        (!v.empty() && (v.front() == '"' || v.front() == '\'' || v.front() == ' ' || v.back() == ' '));
  if (!comillas) return std::string(v);
  return "\"" + Reemplazar(v, "\"", "\"\"") + "\"";
}

std::vector<ParCadena> PartirCadena(std::string_view s, bool oleDb) {
  std::vector<ParCadena> pares;
  std::size_t i = 0;
  const std::size_t n = s.size();
  // Each piece runs from i to its key's '=' and then to the ';' that ends its value; a braced or
  // quoted value may itself hold ';'.
  while (i < n) {
    std::size_t igual = s.find('=', i);
    std::size_t pc = s.find(';', i);
    // A ';' before the next '=' ends a piece with no key, which is skipped: in x;A=1 only A=1
    // remains.
    if (igual == std::string_view::npos || (pc != std::string_view::npos && pc < igual)) {
      // A piece without "=" carries nothing.
      if (pc == std::string_view::npos) break;
      i = pc + 1;
      continue;
    }
    ParCadena p;
    // The key may be empty, as in =v; the callers skip such pairs.
    p.clave = Recortar(s.substr(i, igual - i));
    std::size_t j = igual + 1;
    while (j < n && s[j] == ' ') ++j;
    std::string valor;
    const char abre = j < n ? s[j] : '\0';
    // Braces open an enclosed value in both syntaxes; quote marks do so only when oleDb is set.
    if (abre == '{' || (oleDb && (abre == '"' || abre == '\''))) {
      const char cierra = abre == '{' ? '}' : abre;
      ++j;
      while (j < n) {
        if (s[j] == cierra) {
          // A doubled closing mark stands for one: {a}}b} gives a}b, and 'it''s' gives it's.
          if (j + 1 < n && s[j + 1] == cierra) {
            valor += cierra;
            j += 2;
            continue;
          }
          // An unclosed value runs to the end of the string.
          ++j;
          break;
        }
        valor += s[j++];
      }
      // Anything between the closing mark and ";" is dropped.
      std::size_t fin = s.find(';', j);
      i = fin == std::string_view::npos ? n : fin + 1;
    } else {
      std::size_t fin = s.find(';', j);
      // An unenclosed value loses its trailing blanks, and its leading blanks were skipped above,
      // so "A = 1 ;" gives key A and value 1.
      valor = RecortarDer(s.substr(j, (fin == std::string_view::npos ? n : fin) - j));
      i = fin == std::string_view::npos ? n : fin + 1;
    }
    p.valor = std::move(valor);
    pares.push_back(std::move(p));
  }
  return pares;
}

CadenaOdbc TraducirAOdbc(std::string_view ado, std::string_view usuario, std::string_view password, const AjustesBD& a,
                         SistemaArchivos& fs, const ConsultasOdbc& q) {
  // The string is parsed with OLE DB quoting only to find Provider. A string without one is parsed
  // again in ODBC syntax, where quote marks are ordinary characters.
  std::vector<ParCadena> pares = PartirCadena(ado, true);
  const ParCadena* proveedor = Buscar(pares, {"Provider"});
  if (!proveedor) return DesdeOdbc(PartirCadena(ado, false), usuario, password, a, fs, q);
  const std::string& p = proveedor->valor;
  // Providers are matched by prefix, without case, so versioned names such as
  // Microsoft.ACE.OLEDB.12.0 or SQLNCLI11 take the same path.
  if (EmpiezaSinCaso(p, "Microsoft.Jet.OLEDB") || EmpiezaSinCaso(p, "Microsoft.ACE.OLEDB"))
    return DesdeJet(pares, a, fs);
  if (EmpiezaSinCaso(p, "OleMySql") || EmpiezaSinCaso(p, "MySQLProv") || EmpiezaSinCaso(p, "MySQL"))
    return DesdeMySql(pares, usuario, password, a);
  if (EmpiezaSinCaso(p, "SQLOLEDB") || EmpiezaSinCaso(p, "SQLNCLI") || EmpiezaSinCaso(p, "MSOLEDBSQL"))
    return DesdeSqlServer(pares, usuario, password, a);
  // MSDASQL wraps an ODBC string: it is parsed again in ODBC syntax, and only the Provider key is
  // removed.
  if (EmpiezaSinCaso(p, "MSDASQL")) {
    std::vector<ParCadena> resto;
    for (ParCadena& par : PartirCadena(ado, false))
      if (!EsClave(par.clave, {"Provider"})) resto.push_back(std::move(par));
    return DesdeOdbc(std::move(resto), usuario, password, a, fs, q);
  }
  // Any other provider is rejected, and the error names it.
  throw Error(errores::kBdProveedorNoEncontrado, "'" + p + "'");
}

}  // namespace trelvo
