/*
 * Turns a database path into an open connection, and keeps a keyed list, compared ignoring case,
 * whose values fill placeholders in the settings. Conectar works step by step: it closes any open
 * connection and takes a new one from the factory. It then reads the settings file beside the
 * database, substitutes the parameters, builds the connection string for the kind and opens it.
 * Each step runs through Intentar, and every failure goes to Fallo, which records the description
 * and writes a log file. When a step left a failure description, a last attempt opens the path
 * itself as a Jet database. AbrirConexion uses a fresh Conector for each call, so no connector
 * state carries over between calls.
 */
#include "db/conector.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/contexto.h"
#include "base/error.h"
#include "base/paso.h"
#include "base/texto.h"
#include "db/confbase.h"
#include "db/traduccion.h"
#include "winsvc/archivos.h"
#include "winsvc/registro.h"
#include "winsvc/secciones.h"

namespace trelvo {

EntornoBD EntornoDe(Contexto& ctx, FabricaBD& fabrica) {
  // The program folder is passed only when the context allows the log beside the program;
  // otherwise it is empty and Fallo skips it.
  return EntornoBD{fabrica, ctx.archivos, ctx.logJuntoAlPrograma ? ctx.carpetaPrograma : std::string(),
                   ctx.carpetaEstado, &ctx.registro};
}

// --- ColDatosSimples -----------------------------------------------------

std::vector<datoBienSimple>::iterator ColDatosSimples::Buscar(std::string_view clave) {
  // Linear search ignoring case; Agregar keeps keys unique, so at most one item matches.
  for (auto it = items_.begin(); it != items_.end(); ++it)
    if (IgualesSinCaso(it->Key, clave)) return it;
  return items_.end();
}

std::vector<datoBienSimple>::const_iterator ColDatosSimples::Buscar(std::string_view clave) const {
  for (auto it = items_.begin(); it != items_.end(); ++it)
    if (IgualesSinCaso(it->Key, clave)) return it;
  return items_.end();
}

bool ColDatosSimples::Existe(std::string_view clave) const { return Buscar(clave) != items_.end(); }

void ColDatosSimples::Agregar(std::string_view dato, std::string_view clave) {
  // Without a key, the key is the count plus one: with 2 items the new key is "3". An existing
  // item with the same key, in any case, is removed first, so the new item goes to the end.
  std::string k = clave.empty() ? std::to_string(items_.size() + 1) : std::string(clave);
  auto it = Buscar(k);
  if (it != items_.end()) items_.erase(it);
  items_.push_back({k, std::string(dato)});
}

void ColDatosSimples::Borrar(std::string_view clave) {
  auto it = Buscar(clave);
  if (it != items_.end()) items_.erase(it);
}

void ColDatosSimples::BorrarTodo() { items_.clear(); }

std::string ColDatosSimples::Keys(std::string_view clave) const {
  auto it = Buscar(clave);
  // Returns the stored key with its own case, not the case asked for; "" when absent.
  return it == items_.end() ? "" : it->Key;
}

std::string ColDatosSimples::Dato(std::string_view clave) const {
  auto it = Buscar(clave);
  return it == items_.end() ? "" : it->Dato;
}

void ColDatosSimples::Dato(std::string_view clave, std::string_view valor) {
  auto it = Buscar(clave);
  // An unknown key is ignored rather than added.
  if (it == items_.end()) return;
  it->Dato = valor;
}

// --- Names and strings ---------------------------------------------------

namespace {

bool EsSeparador(char c) { return c == '\\' || c == '/'; }

std::size_t UltimoSeparador(std::string_view s) {
  // A host path's "/" counts as a separator too.
  return s.find_last_of("\\/");
}

std::string Carpeta(std::string_view base) {
  std::size_t p = UltimoSeparador(base);
  // Keeps the trailing separator: "C:\datos\b.mdb" gives "C:\datos\"; a bare name gives "".
  return p == std::string_view::npos ? "" : std::string(base.substr(0, p + 1));
}

std::string ValorDeEntorno(const char* nombre) {
  const char* v = std::getenv(nombre);
  // An unset variable reads as "".
  return v ? v : "";
}

}  // namespace

std::string NombreLogConector(std::string_view base) {
  std::string t(base);
  std::size_t ultimo = UltimoSeparador(t);
  // With at least two components, only the last two remain: "C:\datos\b.mdb" keeps "datos\b.mdb".
  // A path with no separator, or with its only one at position 0, stays whole.
  if (ultimo != std::string::npos && ultimo > 0) {
    std::size_t penultimo = std::string_view(t).substr(0, ultimo).find_last_of("\\/");
    if (penultimo != std::string::npos) t = t.substr(penultimo + 1);
  }
  for (char& c : t)
    if (EsSeparador(c)) c = '_';
  // Colons go even from a one-component path: "C:b.mdb" ends as "Cb".
  t = Reemplazar(t, ":", "");
  t = ReemplazarSinCaso(t, ".MDB", "");
  // Traced: "C:\datos\b.mdb" becomes "datos_b.mdb", then "datos_b", giving "Error al conec con
  // datos_b.LOG".
  return "Error al conec con " + t + ".LOG";
}

std::string CadenaJet(std::string_view base) {
  return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"" + std::string(base) +
         "\";Mode=ReadWrite;Persist Security Info=False";
}

void Conector::ArchDeConexion(std::string_view valor) {
  // Only "\" splits here, unlike the name helpers that also take "/"; with no "\" the data folder
  // keeps its current value.
  std::size_t p = valor.rfind('\\');
  if (p == std::string_view::npos) {
    archDeConexion_ = valor;
    return;
  }
  carpetaDatos_ = valor.substr(0, p + 1);
  archDeConexion_ = valor.substr(p + 1);
}

namespace {

// The longest connection string ODBC takes with its length given.
constexpr std::size_t kLargoMaximoCadena = 32767;

// A settings file's placeholder replaced, refused before the product of a
// long value and many placeholders is built.
std::string ReemplazarEnCadena(std::string_view s, std::string_view buscar, std::string_view poner) {
  // The length is checked before replacing, so an oversized result is never built.
  if (LargoTrasReemplazar(s, buscar, poner, kLargoMaximoCadena) > kLargoMaximoCadena)
    throw Error(errores::kDesbordamiento, "la cadena de conexión pasaría de " + std::to_string(kLargoMaximoCadena) +
                                              " caracteres al poner " + std::string(buscar));
  return ReemplazarSinCaso(s, buscar, poner);
}

}  // namespace

std::string Conector::ReemplazaConParam(std::string_view texto) const {
  std::string t(texto);
  // Each parameter replaces its "[key]" in turn, ignoring case and in insertion order; a value
  // that itself holds another "[key]" is replaced again by later parameters.
  for (const datoBienSimple& d : parametros_.LstItms()) t = ReemplazarEnCadena(t, "[" + d.Key + "]", d.Dato);
  return t;
}

void Conector::Usar(const DatosConfBase& d) {
  password_ = d.Permisos;
  usuario_ = d.Usuario;
  tipoBD_ = d.TipoBD;
  conStr_ = d.ConStr;
  nombreBD_ = d.NombreBD;
  host_ = d.Host;
  puerto_ = d.Puerto;
}

std::string Conector::CadenaDeConexion(std::string_view base) {
  std::string s;
  // An empty kind is taken as Jet, and the kind and host are set from the path, so TipoBD and
  // DevHost then report Jet.
  if (tipoBD_.empty() || IgualesSinCaso(tipoBD_, "MicrosofJet")) {
    tipoBD_ = "MicrosofJet";
    host_ = base;
    s = CadenaJet(base);
    // The password sits in quotes of its own: a quote inside is doubled.
    if (!password_.empty()) s += ";Jet OLEDB:Database Password='" + Reemplazar(password_, "'", "''") + "';";
    if (!conStr_.empty()) s += conStr_ + ";";
  } else if (IgualesSinCaso(tipoBD_, "MySQL")) {
    // Each setting goes through the encoder for its string syntax; the extra conStr_ is appended
    // as written.
    s = "Provider=OleMySql.MySqlSource.1; Data Source=" + ValorOleDb(host_) + "; User ID =" + ValorOleDb(usuario_) +
        "; Password=" + ValorOleDb(password_) + "; Initial Catalog=" + ValorOleDb(nombreBD_) + ";";
    if (!conStr_.empty()) s += conStr_ + ";";
  } else if (IgualesSinCaso(tipoBD_, "FileDSN")) {
    s = "FILEDSN=" + ValorOdbc(host_) + ";Uid=" + ValorOdbc(usuario_) + ";Pwd=" + ValorOdbc(password_) + ";";
    if (!conStr_.empty()) s += conStr_ + ";";
  } else if (IgualesSinCaso(tipoBD_, "DSN")) {
    s = "DSN=" + ValorOdbc(host_) + ";Uid=" + ValorOdbc(usuario_) + ";Pwd=" + ValorOdbc(password_) +
        ";Persist Security Info=False;";
    if (!conStr_.empty()) s += conStr_ + ";";
  } else if (IgualesSinCaso(tipoBD_, "SQLServer")) {
    s = "Provider=SQLOLEDB;Server=" + ValorOleDb(host_) + ";Database=" + ValorOleDb(nombreBD_);
    // Without a user name, the Windows login is used instead of UID and PWD.
    if (!usuario_.empty())
      s += ";UID=" + ValorOleDb(usuario_) + ";PWD=" + ValorOleDb(password_);
    else
      s += ";Trusted_Connection=Yes";
    if (!conStr_.empty()) s += ";" + conStr_;
  } else {
    // Any other kind is a template in ConStr: its [Host], [NombreBD] and [Puerto] placeholders are
    // filled, and user and password are appended only when set. With Puerto 0, "[Puerto]" becomes
    // "0".
    s = ReemplazarEnCadena(conStr_, "[Host]", host_);
    s = ReemplazarEnCadena(s, "[NombreBD]", nombreBD_);
    s = ReemplazarEnCadena(s, "[Puerto]", std::to_string(puerto_));
    s += ";";
    if (!usuario_.empty()) s += "Uid=" + ValorOdbc(usuario_) + ";";
    if (!password_.empty()) s += "Pwd=" + ValorOdbc(password_) + ";";
  }
  return s;
}

std::string Conector::DevHost() const {
  if (tipoBD_.empty() || IgualesSinCaso(tipoBD_, "MicrosofJet")) {
    // For Jet the host is this machine's name: the COMPUTERNAME variable in either case, then
    // gethostname.
    std::string n = ValorDeEntorno("COMPUTERNAME");
    if (n.empty()) n = ValorDeEntorno("computername");
    if (n.empty()) {
      char buf[256] = {};
      // One byte is held back so the buffer stays terminated even when the name is cut short.
      if (gethostname(buf, sizeof buf - 1) == 0) n = buf;
    }
    return n;
  }
  // Kinds other than DSN and FileDSN report the configured host as it stands.
  if (!IgualesSinCaso(tipoBD_, "DSN") && !IgualesSinCaso(tipoBD_, "FileDSN")) return host_;

  std::string comunes = ValorDeEntorno("CommonProgramFiles");
  if (comunes.empty()) comunes = "C:\\Program Files\\Common Files";
  std::string valor;
  try {
    // For a DSN kind, host_ names a file in the ODBC Data Sources folder; the text after "SERVER"
    // up to the end of the line is taken.
    std::string texto = entorno_.archivos.LeerTexto(comunes + "\\ODBC\\Data Sources\\" + host_, false);
    std::size_t p = BuscarSinCaso(texto, "SERVER");
    if (p != std::string::npos) {
      // p + 7 skips "SERVER" and one more character: "SERVER=db1\r\n" gives desde 7, fin 10, value
      // "db1".
      std::size_t desde = p + 7;
      // The min keeps the search start within the text when "SERVER" ends it.
      std::size_t fin = texto.find_first_of("\r\n", std::min(desde, texto.size()));
      if (desde < texto.size()) valor = texto.substr(desde, (fin == std::string::npos ? texto.size() : fin) - desde);
    }
  } catch (const std::exception&) {
  }
  // When the file gave nothing, the per-user ODBC registry entry is tried, then the machine one;
  // any exception leaves "".
  if (valor.empty() && entorno_.registro) {
    const std::string clave = "Software\\ODBC\\ODBC.INI\\" + host_;
    try {
      int32_t tipo = 0;
      valor = entorno_.registro->LeerValorRegistro(raices::HKCU, clave, tipo, "SERVER");
      if (valor.empty()) valor = entorno_.registro->LeerValorRegistro(raices::HKLM, clave, tipo, "SERVER");
    } catch (const std::exception&) {
    }
  }
  return valor;
}

// --- Connecting ----------------------------------------------------------

void Conector::Fallo(std::string_view base, const std::string& descripcion) {
  ultimoError_ = descripcion;
  // The log holds the last description only: never a string or a password.
  const std::string nombre = NombreLogConector(base);
  // The program folder is tried first, then the state folder; the first write that succeeds ends
  // the loop and records its path in archivoLog_. If both fail, nothing is reported.
  for (const std::string& carpeta : {entorno_.carpetaPrograma, entorno_.carpetaEstado}) {
    if (carpeta.empty()) continue;
    try {
      // Single-byte text, as every log of the system; never through a link.
      const std::string texto = AAnsi(descripcion);
      archivoLog_ =
          entorno_.archivos
              .EscribirPropio(
                  carpeta, nombre, [&](const std::function<void(std::string_view)>& poner) { poner(texto); }, false)
              .string();
      return;
    } catch (const std::exception&) {
      // The next folder.
    }
  }
}

void Conector::Conectar(std::string_view base, std::unique_ptr<ConexionBD>& con) {
  std::string descripcion;
  // Every failing step is remembered and logged; the next step runs.
  auto paso = [&](const std::function<void()>& f) {
    if (!Intentar(f, descripcion)) Fallo(base, descripcion);
  };

  paso([&] {
    // A failing close is logged and does not stop the new connection.
    if (con && con->State() == kEstadoAbierto) con->Close();
  });
  con = entorno_.fabrica.NuevaConexion();

  DatosConfBase d;
  paso([&] {
    // With an empty path, no settings are read, d stays empty, and the next step leaves the
    // connector's settings as they are.
    if (base.empty()) return;
    carpetaDatos_ = Carpeta(base);
    // An empty ArchDeConexion falls back to ConfBase.cfg.
    std::string archivo = archDeConexion_.empty() ? std::string(kArchivoConfBase) : archDeConexion_;
    // The settings file is read with the default key.
    d = LeerConfBase(entorno_.archivos, carpetaDatos_ + archivo, "");
  });
  paso([&] {
    // An all-empty record, as LeerConfBase gives for a missing or unreadable file, keeps the
    // connector's current settings.
    if (d.Host.empty() && d.Permisos.empty() && d.Usuario.empty() && d.TipoBD.empty() && d.NombreBD.empty() &&
        d.ConStr.empty())
      return;
    // Only the user, the string and the database name get parameter substitution; the host and the
    // password do not.
    d.Usuario = ReemplazaConParam(d.Usuario);
    d.ConStr = ReemplazaConParam(d.ConStr);
    d.NombreBD = ReemplazaConParam(d.NombreBD);
    Usar(d);
  });
  // The client cursor location is set before the connection opens.
  paso([&] { con->CursorLocation(kCursorCliente); });
  std::string cadena;
  // A string that cannot be built is not tried empty: the log keeps why.
  if (Intentar([&] { cadena = CadenaDeConexion(base); }, descripcion))
    paso([&] {
      con->ConnectionString(cadena);
      con->Open(usuario_, password_);
    });
  else
    Fallo(base, descripcion);
  // Any description left by an earlier step, including a failed open, starts the Jet fallback on
  // the raw path; a failure of the fallback itself is logged like the others.
  if (!descripcion.empty()) {
    paso([&] {
      // A connection that opened despite an earlier failing step is closed and reopened as Jet.
      if (con->State() == kEstadoAbierto) con->Close();
      con->ConnectionString(CadenaJet(base));
      con->Open("", "");
    });
  }
}

void AbrirConexion(EntornoBD& entorno, std::string_view ruta, std::unique_ptr<ConexionBD>& con) {
  try {
    // Creates the connection only when there is none, then closes an open one; failures here are
    // swallowed, since Conectar replaces con regardless.
    if (!con) con = entorno.fabrica.NuevaConexion();
    if (con->State() == kEstadoAbierto) con->Close();
  } catch (const std::exception&) {
    // The connector replaces the connection anyway.
  }
  // A fresh Conector on each call, so the parameters and ArchDeConexion keep their defaults here.
  Conector conector(entorno);
  conector.Conectar(ruta, con);
}

}  // namespace trelvo
