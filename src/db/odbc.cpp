/*
 * Implements the database interfaces over ODBC. A factory owning one ODBC environment hands out
 * connections; each connection opens through a translated connection string and produces results
 * that read rows and fields on demand. A connection keeps a set of its live results, so closing it
 * frees their statements and leaves them closed, and a result tells the connection when it is
 * destroyed. Text crosses as UTF-16 through the wide calls, or as UTF-8 through the narrow calls
 * for drivers without wide entry points. Driver diagnostics are mapped to the program's error
 * numbers, while two helpers silence one driver's standard error and cut stalled PostgreSQL
 * sockets after a time bound.
 */
#include "db/odbc.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "base/conversiones.h"
#include "base/error.h"
#include "base/texto.h"
#include "db/traduccion.h"

namespace trelvo {

namespace {

using WTexto = std::basic_string<SQLWCHAR>;

// Code points above U+FFFF become a surrogate pair: U+1F600 gives 0xD83D then 0xDE00.
WTexto AUtf16(std::string_view utf8) {
  WTexto w;
  w.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t c = SiguienteCaracter(utf8, i);
    if (c >= 0x10000) {
      c -= 0x10000;
      w.push_back(static_cast<SQLWCHAR>(0xD800 + (c >> 10)));
      w.push_back(static_cast<SQLWCHAR>(0xDC00 + (c & 0x3FF)));
    } else {
      w.push_back(static_cast<SQLWCHAR>(c));
    }
  }
  return w;
}

std::string DesdeUtf16(const SQLWCHAR* w, std::size_t n) {
  std::string s;
  s.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = w[i];
    // A high surrogate followed by a low one is joined: 0xD83D, 0xDE00 gives U+1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AgregarCaracter(s, c);
  }
  return s;
}

// Text a driver without wide entry points gave: UTF-8 as we sent it, or
// single-byte text from a driver that speaks a code page.
std::string DesdeEstrecho(std::string_view bytes) {
  // Valid UTF-8 is kept as it is; anything else is read as single-byte text.
  return EsUtf8Valido(bytes) ? std::string(bytes) : DesdeAnsi(bytes);
}

std::vector<DiagnosticoOdbc> Diagnosticos(SQLSMALLINT tipo, SQLHANDLE h) {
  std::vector<DiagnosticoOdbc> d;
  if (!h) return d;
  // At most 20 records are read; the loop stops at the first record the driver does not return.
  for (SQLSMALLINT i = 1; i <= 20; ++i) {
    SQLWCHAR estado[6] = {};
    SQLINTEGER nativo = 0;
    // Only the state and the native number are kept; the message text is not used.
    SQLWCHAR mensaje[8];
    SQLSMALLINT largo = 0;
    SQLRETURN rc = SQLGetDiagRecW(tipo, h, i, estado, &nativo, mensaje, 8, &largo);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    // Some drivers leave the state empty.
    std::size_t n = 0;
    while (n < 5 && estado[n] != 0) ++n;
    // The state ends at its first zero, five characters at most.
    d.push_back({DesdeUtf16(estado, n), static_cast<long>(nativo)});
  }
  return d;
}

bool TieneEstado(const std::vector<DiagnosticoOdbc>& d, std::string_view estado) {
  return std::any_of(d.begin(), d.end(), [&](const DiagnosticoOdbc& x) { return x.estado == estado; });
}

// The MDBTools driver prints its own English diagnostics on standard error,
// which carries the terminal front end's boxes and prompts: while a call into
// it runs, standard error leads to /dev/null.
class SinRuidoDelControlador {
 public:
  explicit SinRuidoDelControlador(bool activo) {
    if (!activo) return;
    // Pending output is flushed first, so text written before the call still reaches the real
    // standard error.
    std::fflush(stderr);
    const int nulo = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nulo < 0) return;
    // The original descriptor is duplicated with close-on-exec, then /dev/null takes its place; if
    // duplicating fails, standard error is left alone and the destructor does nothing.
    guardado_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (guardado_ >= 0) ::dup2(nulo, STDERR_FILENO);
    ::close(nulo);
  }
  ~SinRuidoDelControlador() {
    if (guardado_ < 0) return;
    // Flushes what was buffered during the call into /dev/null before standard error is restored.
    std::fflush(stderr);
    ::dup2(guardado_, STDERR_FILENO);
    ::close(guardado_);
  }
  SinRuidoDelControlador(const SinRuidoDelControlador&) = delete;
  SinRuidoDelControlador& operator=(const SinRuidoDelControlador&) = delete;

 private:
  int guardado_ = -1;
};

// Calls the function with each socket of the process and its inode.
void RecorrerEnchufes(const std::function<void(int, ino_t)>& f) {
  // Lists this process's descriptors through /proc; without /proc, f is never called.
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    char* fin = nullptr;
    const long fd = std::strtol(e->d_name, &fin, 10);
    // Skips non-numeric entries such as "." and "..", and the descriptor of the listing itself.
    if (fin == e->d_name || *fin != '\0' || fd == ::dirfd(d)) continue;
    struct stat st {};
    // Only sockets are passed on; the inode identifies a socket whichever descriptor refers to it.
    if (::fstat(static_cast<int>(fd), &st) == 0 && S_ISSOCK(st.st_mode)) f(static_cast<int>(fd), st.st_ino);
  }
  ::closedir(d);
}

std::set<ino_t> Enchufes() {
  std::set<ino_t> r;
  RecorrerEnchufes([&](int, ino_t i) { r.insert(i); });
  return r;
}

// libpq, under the PostgreSQL driver, waits without end on a server that
// accepted the login and then says nothing, in the driver's own queries
// after the login as in a statement's: no setting of the driver bounds that
// wait. A watch shuts the connection's sockets down when a call outlasts its
// bound, and the call returns with a failure.
class Vigia {
 public:
  // cortar tells the sockets of the call by their inode.
  Vigia(bool activo, int segundos, std::function<bool(ino_t)> cortar) {
    if (!activo) return;
    // The thread waits until fin_ is set or the bound passes; wait_for returns true when fin_ was
    // set in time, and the predicate guards against spurious wake-ups.
    hilo_ = std::thread([this, segundos, cortar = std::move(cortar)] {
      std::unique_lock<std::mutex> l(m_);
      if (cv_.wait_for(l, std::chrono::seconds(segundos), [this] { return fin_; })) return;
      // Set while the mutex is held; Disparada reads it only after join.
      disparada_ = true;
      RecorrerEnchufes([&](int fd, ino_t i) {
        // shutdown rather than close: the driver keeps its descriptor, and its blocked read
        // returns with a failure.
        if (cortar(i)) ::shutdown(fd, SHUT_RDWR);
      });
    });
  }
  ~Vigia() { Terminar(); }
  Vigia(const Vigia&) = delete;
  Vigia& operator=(const Vigia&) = delete;
  // Ends the watch: whether it had to cut.
  bool Disparada() {
    // Joining first makes the flag final before it is read.
    Terminar();
    return disparada_;
  }

 private:
  void Terminar() {
    // An inactive watch never starts a thread, so it stops here; so does a second call after the
    // join.
    if (!hilo_.joinable()) return;
    {
      std::lock_guard<std::mutex> l(m_);
      // fin_ is set under the lock, so the waiting thread cannot miss it between its check and its
      // wait.
      fin_ = true;
    }
    cv_.notify_all();
    hilo_.join();
  }
  std::mutex m_;
  std::condition_variable cv_;
  bool fin_ = false;
  bool disparada_ = false;
  std::thread hilo_;
};

// Exact states are matched first, then class prefixes such as "42" for syntax; 0 leaves the choice
// to the caller.
int NumeroDeEstado(std::string_view e) {
  if (e == "08001" || e == "08004" || e == "08002") return errores::kBdSinConexion;
  if (e == "HYT00" || e == "HYT01" || e == "S1T00") return errores::kBdTiempoAgotado;
  if (e == "08S01" || e == "08003" || e == "08007") return errores::kBdComunicacion;
  if (e == "28000" || e == "28P01") return errores::kBdAutorizacion;
  if (e == "42S02" || e == "42P01" || e == "S0002") return errores::kBdTablaNoExiste;
  if (e == "42S22" || e == "42703" || e == "S0022") return errores::kBdCampoNoExiste;
  if (e == "25006") return errores::kBdSoloLectura;
  if (e == "HYC00" || e == "IM001" || e == "S1C00") return errores::kBdNoAdmitido;
  if (EmpiezaCon(e, "42") || EmpiezaCon(e, "37")) return errores::kBdSintaxis;
  if (EmpiezaCon(e, "23")) return errores::kBdRestriccion;
  if (EmpiezaCon(e, "22")) return errores::kBdDatos;
  return 0;
}

// The MariaDB driver reports most failures as HY000 with the server's
// own number.
int NumeroMariaDb(long nativo) {
  // Consulted only for MariaDB diagnostics whose state mapped to nothing; unknown numbers give 0.
  switch (nativo) {
    case 2002:
    case 2003:
    case 2005: return errores::kBdSinConexion;
    case 2006:
    case 2013: return errores::kBdComunicacion;
    case 1044:
    case 1045: return errores::kBdAutorizacion;
    case 1146: return errores::kBdTablaNoExiste;
    case 1054: return errores::kBdCampoNoExiste;
    case 1064: return errores::kBdSintaxis;
    case 1062:
    case 1451:
    case 1452: return errores::kBdRestriccion;
    case 3024:
    case 1969: return errores::kBdTiempoAgotado;
    default: return 0;
  }
}

class ConexionOdbc;

// A forward-only result holding one current row whose fields are read lazily; its connection
// pointer is used only to unregister on destruction.
class ResultadoOdbc : public ResultadoBD {
 public:
  // Over a statement that has rows: reads the first one. estrecho: the
  // driver has no wide entry points (text goes as UTF-8 bytes).
  ResultadoOdbc(ConexionOdbc* con, SQLHSTMT h, FamiliaBD familia, bool estrecho);
  // Only field names, at the end.
  explicit ResultadoOdbc(std::vector<std::string> nombres) : abierto_(true), eof_(true) {
    // Name-only columns are typed VARCHAR; with eof_ true, only the names can be read.
    for (auto& n : nombres) columnas_.push_back({std::move(n), SQL_VARCHAR});
  }
  // A statement without rows.
  ResultadoOdbc() = default;
  ~ResultadoOdbc() override;

  bool Abierto() const override { return abierto_; }
  bool Eof() const override {
    // Every accessor refuses a closed result, including one detached by its connection's close.
    Comprobar();
    return eof_;
  }
  void MoveNext() override;
  void Find(std::string_view criterio) override;
  int CantidadCampos() const override {
    Comprobar();
    return static_cast<int>(columnas_.size());
  }
  std::string NombreCampo(int posicion) const override {
    Comprobar();
    ComprobarPosicion(posicion);
    return columnas_[static_cast<std::size_t>(posicion)].nombre;
  }
  ValorBD ValorCampo(int posicion) override;

  // The connection closes: the statement goes with it.
  void Desligar();

 private:
  struct Columna {
    std::string nombre;
    SQLSMALLINT tipo;
  };
  void Comprobar() const {
    if (!abierto_) throw Error(errores::kBdObjetoCerrado);
  }
  void ComprobarPosicion(int p) const {
    if (p < 0 || static_cast<std::size_t>(p) >= columnas_.size()) throw Error(errores::kBdElementoNoEncontrado);
  }
  void Traer();
  ValorBD LeerColumna(SQLUSMALLINT n, SQLSMALLINT tipo);
  bool LeerPartes(SQLUSMALLINT n, SQLSMALLINT tipoC, std::string& bytes);
  [[noreturn]] void Fallo();

  // Null for a result that is not registered, such as the one inside Columnas.
  ConexionOdbc* con_ = nullptr;
  SQLHSTMT h_ = nullptr;
  bool mariadb_ = false;
  bool callar_ = false;  // the driver's noise on standard error is dropped
  bool estrecho_ = false;
  bool abierto_ = false;
  bool eof_ = true;
  std::vector<Columna> columnas_;
  std::vector<ValorBD> fila_;  // the current row's fields read so far
};

// Owns the ODBC connection handle while open; vivos_ lets Cerrar detach the results that still
// point to it.
class ConexionOdbc : public ConexionBD {
 public:
  ConexionOdbc(FabricaOdbc& fabrica, SQLHENV env, SistemaArchivos& fs) : fabrica_(fabrica), env_(env), fs_(fs) {}
  ~ConexionOdbc() override {
    // Destruction closes silently, whereas Close throws on a connection that is already closed.
    if (abierta_) Cerrar();
  }
  int State() const override { return abierta_ ? kEstadoAbierto : kEstadoCerrado; }
  void Close() override {
    if (!abierta_) throw Error(errores::kBdObjetoCerrado);
    Cerrar();
  }
  void CursorLocation(int ubicacion) override { cursor_ = ubicacion; }
  void ConnectionString(std::string_view cadena) override {
    // The string can only change while the connection is closed.
    if (abierta_) throw Error(errores::kBdObjetoAbierto);
    cadena_ = cadena;
  }
  const std::string& ConnectionString() const override { return cadena_; }
  void Open(std::string_view usuario, std::string_view password) override;
  std::unique_ptr<ResultadoBD> Execute(std::string_view comando, TipoComando tipo) override;
  std::unique_ptr<ResultadoBD> OpenSchemaTablas() override;

  // Called by a result's destructor.
  void Olvidar(ResultadoOdbc* r) { vivos_.erase(r); }

 private:
  void Cerrar();
  void TiempoDelServidor();
  void EsperaDeBloqueo(int milisegundos);
  void ComprobarAbierta() const {
    if (!abierta_) throw Error(errores::kBdObjetoCerrado);
  }
  SQLHSTMT NuevaSentencia();
  // The watch over one call on a statement (PostgreSQL only): bounded a
  // little after the server's own statement time-out.
  Vigia VigilarSentencia() {
    // Only sockets recorded in propios_ when the connection opened are cut.
    return Vigia(familia_ == FamiliaBD::PostgreSQL, EsperaDeGuardia(ajustes_),
                 [this](ino_t i) { return propios_.count(i) > 0; });
  }
  // A call the watch cut is a time-out, whatever the driver says.
  void ComprobarVigia(Vigia& vigia, SQLHSTMT h) {
    if (!vigia.Disparada()) return;
    // The statement handle is freed here, since after the throw nothing else owns it.
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    throw Error(errores::kBdTiempoAgotado);
  }
  [[noreturn]] void FalloDeSentencia(SQLHSTMT h);
  std::unique_ptr<ResultadoBD> Resultado(SQLHSTMT h);
  std::vector<std::string> CamposDeTabla(std::string_view tabla);
  // (schema, table) of the catalogue rows of SQLColumns, with the columns.
  struct Tabla {
    std::string esquema, nombre;
    std::vector<std::string> campos;
  };
  std::vector<Tabla> Columnas(std::string_view patron);
  std::string Patron(std::string_view nombre);

  FabricaOdbc& fabrica_;
  SQLHENV env_;
  SistemaArchivos& fs_;
  SQLHDBC dbc_ = nullptr;
  bool abierta_ = false;
  std::string cadena_;
  int cursor_ = 2;
  AjustesBD ajustes_;
  FamiliaBD familia_ = FamiliaBD::Otra;
  // The driver has no wide entry points: the driver manager would drop each
  // character's high byte, so text goes through the narrow calls as UTF-8.
  bool estrecho_ = false;
  std::set<ino_t> propios_;  // the connection's sockets (PostgreSQL)
  std::set<ResultadoOdbc*> vivos_;
};

// --- ResultadoOdbc -------------------------------------------------------

ResultadoOdbc::ResultadoOdbc(ConexionOdbc* con, SQLHSTMT h, FamiliaBD familia, bool estrecho)
    : con_(con),
      h_(h),
      mariadb_(familia == FamiliaBD::MariaDB),
      callar_(familia == FamiliaBD::MDBTools),
      estrecho_(estrecho),
      abierto_(true) {
  // Standard error stays silenced for the whole constructor: the column descriptions and the first
  // fetch.
  SinRuidoDelControlador sinRuido(callar_);
  SQLSMALLINT n = 0;
  SQLNumResultCols(h_, &n);
  for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(n); ++i) {
    SQLSMALLINT largo = 0, tipo = 0, decimales = 0, nulos = 0;
    SQLULEN tam = 0;
    if (estrecho_) {
      SQLCHAR nombre[1024];
      SQLDescribeCol(h_, i, nombre, sizeof nombre, &largo, &tipo, &tam, &decimales, &nulos);
      // The reported length can exceed what fits; the clamp keeps the read within the 1023 bytes
      // the buffer holds before its terminator.
      largo = std::clamp<SQLSMALLINT>(largo, 0, sizeof nombre - 1);
      columnas_.push_back(
          {DesdeEstrecho(std::string_view(reinterpret_cast<const char*>(nombre), static_cast<std::size_t>(largo))),
           tipo});
      continue;
    }
    SQLWCHAR nombre[256];
    SQLDescribeColW(h_, i, nombre, 256, &largo, &tipo, &tam, &decimales, &nulos);
    // The same clamp for the wide buffer: 255 units at most.
    largo = std::min<SQLSMALLINT>(largo, 255);
    columnas_.push_back({DesdeUtf16(nombre, static_cast<std::size_t>(largo)), tipo});
  }
  // The first row is fetched at once, so Eof is right before any MoveNext.
  Traer();
}

ResultadoOdbc::~ResultadoOdbc() {
  // Unregistering first keeps the connection from detaching a result that no longer exists.
  if (con_) con_->Olvidar(this);
  if (h_) SQLFreeHandle(SQL_HANDLE_STMT, h_);
}

// Frees the statement before the connection's handle goes; the object remains, but every later
// call on it throws as closed.
void ResultadoOdbc::Desligar() {
  if (h_) SQLFreeHandle(SQL_HANDLE_STMT, h_);
  h_ = nullptr;
  con_ = nullptr;
  abierto_ = false;
  eof_ = true;
}

void ResultadoOdbc::Fallo() {
  std::vector<DiagnosticoOdbc> d = Diagnosticos(SQL_HANDLE_STMT, h_);
  throw ErrorDeDiagnostico(d, mariadb_);
}

void ResultadoOdbc::Traer() {
  // Fields cached for the previous row no longer apply.
  fila_.clear();
  // A detached result reads as being at the end.
  if (!h_) {
    eof_ = true;
    return;
  }
  SQLRETURN rc;
  {
    SinRuidoDelControlador sinRuido(callar_);
    rc = SQLFetch(h_);
  }
  if (rc == SQL_NO_DATA) {
    eof_ = true;
    return;
  }
  if (!SQL_SUCCEEDED(rc)) {
    // eof_ is set before throwing, so a later Eof does not report a row that was never fetched.
    eof_ = true;
    Fallo();
  }
  eof_ = false;
}

void ResultadoOdbc::MoveNext() {
  Comprobar();
  // Moving past the end throws rather than staying at the end.
  if (eof_) throw Error(errores::kBdSinRegistroActual);
  Traer();
}

ValorBD ResultadoOdbc::ValorCampo(int posicion) {
  Comprobar();
  ComprobarPosicion(posicion);
  if (eof_) throw Error(errores::kBdSinRegistroActual);
  SinRuidoDelControlador sinRuido(callar_);
  // Most drivers give the fields of a row only in order, once each.
  while (fila_.size() <= static_cast<std::size_t>(posicion)) {
    const std::size_t j = fila_.size();
    fila_.push_back(LeerColumna(static_cast<SQLUSMALLINT>(j + 1), columnas_[j].tipo));
  }
  return fila_[static_cast<std::size_t>(posicion)];
}

bool ResultadoOdbc::LeerPartes(SQLUSMALLINT n, SQLSMALLINT tipoC, std::string& bytes) {
  char buf[8192];
  for (;;) {
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(h_, n, tipoC, buf, sizeof buf, &ind);
    // SQL_NO_DATA ends the value, whether at once or after the last part.
    if (rc == SQL_NO_DATA) return true;
    if (!SQL_SUCCEEDED(rc)) Fallo();
    // Null returns false, and the caller then returns the null value.
    if (ind == SQL_NULL_DATA) return false;
    std::size_t util;
    // Text parts end in a terminator that takes room in the buffer.
    const std::size_t cabe = tipoC == SQL_C_WCHAR  ? sizeof buf - sizeof(SQLWCHAR)
                             : tipoC == SQL_C_CHAR ? sizeof buf - 1
                                                   : sizeof buf;
    // When the driver cannot tell the total, or the rest exceeds the room, the room was filled;
    // otherwise ind is the exact size of this last part. For 20000 bytes of binary data: 8192,
    // 8192, then 3616.
    if (ind == SQL_NO_TOTAL || ind < 0 || static_cast<std::size_t>(ind) > cabe)
      util = cabe;
    else
      util = static_cast<std::size_t>(ind);
    bytes.append(buf, util);
    // SQL_SUCCESS marks the last part; SQL_SUCCESS_WITH_INFO means the data was cut, so the loop
    // asks for more.
    if (rc == SQL_SUCCESS) return true;
  }
}

ValorBD ResultadoOdbc::LeerColumna(SQLUSMALLINT n, SQLSMALLINT tipo) {
  ValorBD v;
  SQLLEN ind = 0;
  auto nulo = [&] { return ind == SQL_NULL_DATA; };
  switch (tipo) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: {
      SQLBIGINT x = 0;
      if (!SQL_SUCCEEDED(SQLGetData(h_, n, SQL_C_SBIGINT, &x, 0, &ind))) Fallo();
      if (nulo()) return v;
      v.tipo = ValorBD::Tipo::Entero;
      v.entero = x;
      return v;
    }
    case SQL_BIT: {
      unsigned char x = 0;
      if (!SQL_SUCCEEDED(SQLGetData(h_, n, SQL_C_BIT, &x, 0, &ind))) Fallo();
      if (nulo()) return v;
      v.tipo = ValorBD::Tipo::Logico;
      v.logico = x != 0;
      return v;
    }
    case SQL_REAL: {
      float x = 0;
      if (!SQL_SUCCEEDED(SQLGetData(h_, n, SQL_C_FLOAT, &x, 0, &ind))) Fallo();
      if (nulo()) return v;
      v.tipo = ValorBD::Tipo::Simple;
      // A REAL is read as a float but stored in the double field, tagged Simple.
      v.real = x;
      return v;
    }
    case SQL_FLOAT:
    case SQL_DOUBLE: {
      double x = 0;
      if (!SQL_SUCCEEDED(SQLGetData(h_, n, SQL_C_DOUBLE, &x, 0, &ind))) Fallo();
      if (nulo()) return v;
      v.tipo = ValorBD::Tipo::Real;
      v.real = x;
      return v;
    }
    case SQL_DECIMAL:
    case SQL_NUMERIC: {
      std::string bytes;
      // Decimals come as trimmed text, so no precision is lost to binary floating point.
      if (!LeerPartes(n, SQL_C_CHAR, bytes)) return v;
      v.tipo = ValorBD::Tipo::Decimal;
      v.texto = Recortar(bytes);
      return v;
    }
    case SQL_TYPE_DATE:
    case SQL_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: {
      SQL_TIMESTAMP_STRUCT x{};
      if (!SQL_SUCCEEDED(SQLGetData(h_, n, SQL_C_TYPE_TIMESTAMP, &x, sizeof x, &ind))) Fallo();
      if (nulo()) return v;
      v.tipo = ValorBD::Tipo::Fecha;
      v.fecha = {x.year, x.month, x.day, x.hour, x.minute, x.second};
      return v;
    }
    case SQL_TYPE_TIME:
    case SQL_TIME: {
      SQL_TIME_STRUCT x{};
      if (!SQL_SUCCEEDED(SQLGetData(h_, n, SQL_C_TYPE_TIME, &x, sizeof x, &ind))) Fallo();
      if (nulo()) return v;
      v.tipo = ValorBD::Tipo::Fecha;
      v.fecha = FechaHora{1899, 12, 30, x.hour, x.minute, x.second};
      return v;
    }
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: {
      // A byte array becomes text as UTF-16 units, as the platform reads it.
      std::string bytes;
      if (!LeerPartes(n, SQL_C_BINARY, bytes)) return v;
      // An odd byte count is padded with a zero so the last byte forms a unit: bytes 41 00 42 give
      // the units 0x0041 and 0x0042.
      if (bytes.size() % 2) bytes.push_back('\0');
      WTexto w(bytes.size() / 2, 0);
      for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = static_cast<SQLWCHAR>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
      v.tipo = ValorBD::Tipo::Texto;
      v.texto = DesdeUtf16(w.data(), w.size());
      return v;
    }
    default: {
      std::string bytes;
      // A narrow driver gives text as SQL_C_CHAR bytes.
      if (estrecho_) {
        if (!LeerPartes(n, SQL_C_CHAR, bytes)) return v;
        v.tipo = ValorBD::Tipo::Texto;
        v.texto = DesdeEstrecho(bytes);
        return v;
      }
      if (!LeerPartes(n, SQL_C_WCHAR, bytes)) return v;
      v.tipo = ValorBD::Tipo::Texto;
      // The bytes are read again as UTF-16 units; the division drops any odd trailing byte.
      v.texto = DesdeUtf16(reinterpret_cast<const SQLWCHAR*>(bytes.data()), bytes.size() / sizeof(SQLWCHAR));
      return v;
    }
  }
}

// The search starts at the current row, which counts, so a second Find after a match returns at
// once.
void ResultadoOdbc::Find(std::string_view criterio) {
  Comprobar();
  // CAMPO='valor': a quote inside the value cannot be written.
  std::size_t igual = criterio.find('=');
  if (igual == std::string_view::npos) throw Error(errores::kBdArgumentos);
  std::string campo = Recortar(criterio.substr(0, igual));
  // A bracketed field name, as in [TABLE_NAME]='x', is unwrapped.
  if (campo.size() >= 2 && campo.front() == '[' && campo.back() == ']') campo = campo.substr(1, campo.size() - 2);
  std::string valor = Recortar(criterio.substr(igual + 1));
  if (campo.empty() || valor.size() < 2 || valor.front() != '\'' || valor.back() != '\'')
    throw Error(errores::kBdArgumentos);
  valor = valor.substr(1, valor.size() - 2);
  if (valor.find('\'') != std::string::npos) throw Error(errores::kBdArgumentos);
  int posicion = -1;
  for (std::size_t i = 0; i < columnas_.size(); ++i)
    if (IgualesSinCaso(columnas_[i].nombre, campo)) posicion = static_cast<int>(i);
  if (posicion < 0) throw Error(errores::kBdArgumentos);
  // Values are compared as text in the Spanish regional format, ignoring case.
  const Regional regional = Regional::Espanol();
  // A match leaves the cursor on that row; no match leaves it at the end, with Eof true.
  while (!eof_) {
    ValorBD v = ValorCampo(posicion);
    if (v.tipo != ValorBD::Tipo::Nulo && IgualesSinCaso(TextoDeValor(v, regional), valor)) return;
    Traer();
  }
}

// --- ConexionOdbc --------------------------------------------------------

void ConexionOdbc::Cerrar() {
  // The set is taken out before detaching, so vivos_ ends empty and the detached results, whose
  // connection pointer is now null, never touch it.
  std::set<ResultadoOdbc*> vivos;
  vivos.swap(vivos_);
  for (ResultadoOdbc* r : vivos) r->Desligar();
  if (dbc_) {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  }
  dbc_ = nullptr;
  abierta_ = false;
}

void ConexionOdbc::Open(std::string_view usuario, std::string_view password) {
  if (abierta_) throw Error(errores::kBdObjetoAbierto);
  // The settings are read again from the environment at every open.
  ajustes_ = AjustesBD::DelEntorno();
  ConsultasOdbc q;
  q.instalado = [this](std::string_view c) { return fabrica_.Instalado(c); };
  q.entradaDsn = [](std::string_view dsn, std::string_view clave) {
    char buf[512] = {};
    // Reads a key of a DSN from odbc.ini; a missing entry gives "".
    SQLGetPrivateProfileString(std::string(dsn).c_str(), std::string(clave).c_str(), "", buf, sizeof buf, "odbc.ini");
    return std::string(buf);
  };
  CadenaOdbc t = TraducirAOdbc(cadena_, usuario, password, ajustes_, fs_, q);
  familia_ = t.familia;
  // Width is judged by the driver named in the string, otherwise by the DSN's Driver entry; with
  // neither, the empty name counts as wide.
  estrecho_ = !fabrica_.Ancho(!t.controlador.empty() ? t.controlador
                              : t.origen.empty()     ? std::string()
                                                     : q.entradaDsn(t.origen, "Driver"));

  SQLHDBC dbc = nullptr;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc))) throw Error(errores::kBdGeneral);
  // Both time-outs are set on the handle before connecting.
  SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                     reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(ajustes_.esperaConexion)), 0);
  SQLSetConnectAttrW(dbc, SQL_ATTR_CONNECTION_TIMEOUT,
                     reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(ajustes_.esperaConsulta)), 0);
  // The wide copy is made only when it will be used.
  WTexto w = estrecho_ ? WTexto() : AUtf16(t.cadena);
  SinRuidoDelControlador sinRuido(familia_ == FamiliaBD::MDBTools);
  // The whole connection, the driver's queries after the login included,
  // within the login time-out: the sockets it opens are the watch's.
  const bool vigilar = familia_ == FamiliaBD::PostgreSQL;
  // Sockets that exist before the connect are noted, so the watch cuts only those the connect
  // opens.
  const std::set<ino_t> antes = vigilar ? Enchufes() : std::set<ino_t>();
  // The watch holds antes by reference; antes is declared first, so it outlives the watch.
  Vigia vigia(vigilar, ajustes_.esperaConexion, [&antes](ino_t i) { return antes.count(i) == 0; });
  // No window and SQL_DRIVER_NOPROMPT: the driver must connect from the string alone.
  SQLRETURN rc =
      estrecho_ ? SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(t.cadena.data()),
                                   static_cast<SQLSMALLINT>(t.cadena.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)
                : SQLDriverConnectW(dbc, nullptr, w.data(), static_cast<SQLSMALLINT>(w.size()), nullptr, 0, nullptr,
                                    SQL_DRIVER_NOPROMPT);
  // The string held the password: it goes as soon as it is used.
  std::fill(w.begin(), w.end(), 0);
  std::fill(t.cadena.begin(), t.cadena.end(), '\0');
  if (vigia.Disparada()) {
    // A connection the driver completed after the cut is disconnected before its handle is freed;
    // either way the outcome is a time-out.
    if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    throw Error(errores::kBdTiempoAgotado);
  }
  if (!SQL_SUCCEEDED(rc)) {
    std::vector<DiagnosticoOdbc> d = Diagnosticos(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    // A named driver that is not installed gets its own error, with its family's setting name when
    // there is one.
    if (!t.controlador.empty() && !fabrica_.Instalado(t.controlador)) {
      std::string detalle = "'" + t.controlador + "'";
      std::string_view ajuste = AjusteDeFamilia(t.familia);
      if (!ajuste.empty()) detalle += " (" + std::string(ajuste) + ")";
      throw Error(errores::kBdControladorNoInstalado, detalle);
    }
    // IM002 with no driver named is reported as a data source that was not found.
    if (t.controlador.empty() && TieneEstado(d, "IM002"))
      throw Error(errores::kBdOrigenNoEncontrado, "'" + t.origen + "'");
    // IM003, or a lone 01000 record, is reported as a driver that did not load.
    if (TieneEstado(d, "IM003") || (d.size() == 1 && d[0].estado == "01000"))
      throw Error(errores::kBdControladorNoCarga, "'" + (t.controlador.empty() ? t.origen : t.controlador) + "'");
    throw ErrorDeDiagnostico(d, familia_ == FamiliaBD::MariaDB);
  }
  // Read-only mode is set after the connect has succeeded.
  if (t.soloLectura) SQLSetConnectAttrW(dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
  dbc_ = dbc;
  abierta_ = true;
  propios_.clear();
  // The sockets the connect opened become the connection's own, which statement watches may cut.
  if (vigilar)
    for (ino_t i : Enchufes())
      if (!antes.count(i)) propios_.insert(i);
  // Extra setup runs only once the connection counts as open, since these helpers allocate from
  // dbc_.
  if (familia_ == FamiliaBD::MariaDB) TiempoDelServidor();
  if (t.esperaBloqueoMs > 0) EsperaDeBloqueo(t.esperaBloqueoMs);
}

void ConexionOdbc::EsperaDeBloqueo(int milisegundos) {
  // SQLite's own busy wait for each statement; the pragma needs no lock.
  SQLHSTMT h = nullptr;
  // Failures here are ignored: the connection stays open without the busy wait.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h))) return;
  std::string c = "PRAGMA busy_timeout = " + std::to_string(milisegundos);
  if (estrecho_) {
    SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(c.data()), static_cast<SQLINTEGER>(c.size()));
  } else {
    WTexto w = AUtf16(c);
    SQLExecDirectW(h, w.data(), static_cast<SQLINTEGER>(w.size()));
  }
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

void ConexionOdbc::TiempoDelServidor() {
  // MariaDB bounds each statement itself and undoes it; a server without
  // that setting (MySQL) refuses it, and the read time-out alone bounds the
  // wait there.
  SQLHSTMT h = nullptr;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h))) return;
  WTexto w = AUtf16("SET SESSION max_statement_time = " + std::to_string(ajustes_.esperaConsulta));
  SQLExecDirectW(h, w.data(), static_cast<SQLINTEGER>(w.size()));
  SQLFreeHandle(SQL_HANDLE_STMT, h);
}

SQLHSTMT ConexionOdbc::NuevaSentencia() {
  ComprobarAbierta();
  SQLHSTMT h = nullptr;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h)))
    throw ErrorDeDiagnostico(Diagnosticos(SQL_HANDLE_DBC, dbc_), familia_ == FamiliaBD::MariaDB);
  // Each statement gets the query time-out from the settings.
  SQLSetStmtAttrW(h, SQL_ATTR_QUERY_TIMEOUT,
                  reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(ajustes_.esperaConsulta)), 0);
  return h;
}

void ConexionOdbc::FalloDeSentencia(SQLHSTMT h) {
  std::vector<DiagnosticoOdbc> d = Diagnosticos(SQL_HANDLE_STMT, h);
  // Diagnostics are read before the handle is freed, since they belong to it.
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  throw ErrorDeDiagnostico(d, familia_ == FamiliaBD::MariaDB);
}

std::unique_ptr<ResultadoBD> ConexionOdbc::Resultado(SQLHSTMT h) {
  SQLSMALLINT columnas = 0;
  SQLNumResultCols(h, &columnas);
  // A statement with no columns gives an empty, closed result, and its handle is freed at once.
  if (columnas == 0) {
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return std::make_unique<ResultadoOdbc>();
  }
  auto r = std::make_unique<ResultadoOdbc>(this, h, familia_, estrecho_);
  // Registered so that Cerrar can detach the result.
  vivos_.insert(r.get());
  return r;
}

std::unique_ptr<ResultadoBD> ConexionOdbc::Execute(std::string_view comando, TipoComando tipo) {
  ComprobarAbierta();
  // A table command runs no statement: it gives the table's field names and no rows.
  if (tipo == TipoComando::Tabla) return std::make_unique<ResultadoOdbc>(CamposDeTabla(comando));
  SQLHSTMT h = NuevaSentencia();
  SinRuidoDelControlador sinRuido(familia_ == FamiliaBD::MDBTools);
  SQLRETURN rc;
  Vigia vigia = VigilarSentencia();
  if (estrecho_) {
    std::string c(comando);
    rc = SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(c.data()), static_cast<SQLINTEGER>(c.size()));
  } else {
    WTexto w = AUtf16(comando);
    rc = SQLExecDirectW(h, w.data(), static_cast<SQLINTEGER>(w.size()));
  }
  ComprobarVigia(vigia, h);
  // SQL_NO_DATA is accepted: a searched update or delete that touched no rows is not a failure.
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NO_DATA) FalloDeSentencia(h);
  return Resultado(h);
}

std::unique_ptr<ResultadoBD> ConexionOdbc::OpenSchemaTablas() {
  SQLHSTMT h = NuevaSentencia();
  SinRuidoDelControlador sinRuido(familia_ == FamiliaBD::MDBTools);
  Vigia vigia = VigilarSentencia();
  // With every catalogue argument null, the driver lists all its tables of every type.
  const SQLRETURN rc = SQLTablesW(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
  ComprobarVigia(vigia, h);
  if (!SQL_SUCCEEDED(rc)) FalloDeSentencia(h);
  return Resultado(h);
}

// The name as a catalogue pattern: "_" and "%" stand for themselves.
std::string ConexionOdbc::Patron(std::string_view nombre) {
  SQLWCHAR esc[8] = {};
  SQLSMALLINT largo = 0;
  // The driver's escape for catalogue patterns; its length comes in bytes and is turned into
  // units, 7 at most.
  SQLGetInfoW(dbc_, SQL_SEARCH_PATTERN_ESCAPE, esc, sizeof esc, &largo);
  const std::string e = DesdeUtf16(esc, std::min<std::size_t>(static_cast<std::size_t>(largo) / sizeof(SQLWCHAR), 7));
  if (e.empty()) return std::string(nombre);
  std::string p;
  for (char c : nombre) {
    // With the escape "\", "A_B" becomes "A\_B" and "A\B" becomes "A\\B"; without an escape the
    // name is passed as it is.
    if (c == '_' || c == '%' || e.find(c) == 0) p += e;
    p += c;
  }
  return p;
}

std::vector<ConexionOdbc::Tabla> ConexionOdbc::Columnas(std::string_view patron) {
  SQLHSTMT h = NuevaSentencia();
  SinRuidoDelControlador sinRuido(familia_ == FamiliaBD::MDBTools);
  SQLRETURN rc;
  Vigia vigia = VigilarSentencia();
  if (estrecho_) {
    std::string p(patron);
    rc = SQLColumns(h, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(p.data()), static_cast<SQLSMALLINT>(p.size()),
                    nullptr, 0);
  } else {
    WTexto w = AUtf16(patron);
    rc = SQLColumnsW(h, nullptr, 0, nullptr, 0, w.data(), static_cast<SQLSMALLINT>(w.size()), nullptr, 0);
  }
  ComprobarVigia(vigia, h);
  if (!SQL_SUCCEEDED(rc)) FalloDeSentencia(h);
  std::vector<Tabla> tablas;
  // Not registered with the connection, because of the null pointer: it lives only inside this
  // call and frees the statement when it goes.
  ResultadoOdbc r(nullptr, h, familia_, estrecho_);
  // TABLE_SCHEM is column 2, TABLE_NAME 3, COLUMN_NAME 4.
  for (; !r.Eof(); r.MoveNext()) {
    ValorBD esquema = r.ValorCampo(1), tabla = r.ValorCampo(2), campo = r.ValorCampo(3);
    // Rows without a text table name or column name are skipped.
    if (tabla.tipo != ValorBD::Tipo::Texto || campo.tipo != ValorBD::Tipo::Texto) continue;
    // Consecutive catalogue rows of the same schema and table add to one entry.
    if (tablas.empty() || tablas.back().esquema != esquema.texto || tablas.back().nombre != tabla.texto)
      tablas.push_back({esquema.texto, tabla.texto, {}});
    tablas.back().campos.push_back(campo.texto);
  }
  return tablas;
}

std::vector<std::string> ConexionOdbc::CamposDeTabla(std::string_view tabla) {
  // The exact name first, then the one table whose name differs only in case.
  std::vector<Tabla> tablas = Columnas(Patron(tabla));
  // An exact match wins first; with the same name in several schemas, the first one listed wins.
  for (Tabla& t : tablas)
    if (t.nombre == tabla) return std::move(t.campos);
  for (Tabla& t : tablas)
    if (IgualesSinCaso(t.nombre, tabla)) return std::move(t.campos);
  // When the pattern found no such table, the table list is scanned for the name ignoring case,
  // and the columns are asked for under the spelling found there.
  std::string otra;
  {
    auto esquema = OpenSchemaTablas();
    for (; !esquema->Eof(); esquema->MoveNext()) {
      // Field 2 is TABLE_NAME, the catalogue's third column.
      ValorBD v = esquema->ValorCampo(2);
      if (v.tipo == ValorBD::Tipo::Texto && IgualesSinCaso(v.texto, tabla)) {
        otra = v.texto;
        break;
      }
    }
  }
  if (!otra.empty()) {
    for (Tabla& t : Columnas(Patron(otra)))
      if (t.nombre == otra) return std::move(t.campos);
  }
  // Thrown with the name as it was asked for; ExisteTabla tells this number apart from other
  // failures.
  throw Error(errores::kBdTablaNoExiste, std::string(tabla));
}

}  // namespace

// --- FabricaOdbc ---------------------------------------------------------

FabricaOdbc::FabricaOdbc(SistemaArchivos& fs) : fs_(fs) {
  SQLHENV env = nullptr;
  // A failed allocation leaves entorno_ null; Instalado then reports no driver as installed.
  if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
    // The ODBC 3 behaviour is set on the environment before any connection is allocated from it.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    entorno_ = env;
  }
}

FabricaOdbc::~FabricaOdbc() {
  if (entorno_) SQLFreeHandle(SQL_HANDLE_ENV, static_cast<SQLHENV>(entorno_));
}

std::unique_ptr<ConexionBD> FabricaOdbc::NuevaConexion() {
  return std::make_unique<ConexionOdbc>(*this, static_cast<SQLHENV>(entorno_), fs_);
}

bool FabricaOdbc::Ancho(std::string_view controlador) {
  std::string nombre = Recortar(controlador);
  if (nombre.size() >= 2 && nombre.front() == '{' && nombre.back() == '}') nombre = nombre.substr(1, nombre.size() - 2);
  // No driver name counts as wide.
  if (nombre.empty()) return true;
  auto hallado = anchos_.find(nombre);
  // Answers are cached per name, including those for libraries that could not be loaded.
  if (hallado != anchos_.end()) return hallado->second;
  // A driver is named by its odbcinst.ini section or by its library's path.
  std::string biblioteca = nombre;
  if (nombre.find('/') == std::string::npos) {
    char buf[1024] = {};
    // A name without "/" is an odbcinst.ini section, whose Driver entry gives the library.
    SQLGetPrivateProfileString(nombre.c_str(), "Driver", "", buf, sizeof buf, "ODBCINST.INI");
    biblioteca = buf;
  }
  // A bare library name is looked for, as the driver manager does, also in
  // the "odbc" folder beside the driver manager's own library.
  void* h = biblioteca.empty() ? nullptr : ::dlopen(biblioteca.c_str(), RTLD_LAZY | RTLD_LOCAL);
  Dl_info info{};
  // Only relative names are tried again beside the driver manager's own library, found through the
  // address of SQLDriverConnect.
  if (!h && !biblioteca.empty() && biblioteca.front() != '/' &&
      ::dladdr(reinterpret_cast<void*>(&SQLDriverConnect), &info) && info.dli_fname) {
    const std::string propia = info.dli_fname;
    // With the manager at /usr/lib/libodbc.so.2 and the library libx.so, this tries
    // /usr/lib/odbc/libx.so.
    const std::string junto = propia.substr(0, propia.rfind('/') + 1) + "odbc/" + biblioteca;
    h = ::dlopen(junto.c_str(), RTLD_LAZY | RTLD_LOCAL);
  }
  // What cannot be looked at is taken as wide, the usual kind. The library
  // stays loaded: the driver manager loads it for the connection anyway.
  const bool ancho = h == nullptr || ::dlsym(h, "SQLDriverConnectW") != nullptr;
  anchos_.emplace(std::move(nombre), ancho);
  return ancho;
}

bool FabricaOdbc::Instalado(std::string_view controlador) {
  if (!entorno_) return false;
  SQLHENV env = static_cast<SQLHENV>(entorno_);
  SQLWCHAR nombre[256];
  SQLWCHAR atributos[8];
  SQLSMALLINT largo = 0, largoAtr = 0;
  SQLUSMALLINT direccion = SQL_FETCH_FIRST;
  bool hallado = false;
  for (;;) {
    // The loop runs to the end of the driver list even after a match.
    SQLRETURN rc = SQLDriversW(env, direccion, nombre, 256, &largo, atributos, 8, &largoAtr);
    if (!SQL_SUCCEEDED(rc)) break;
    direccion = SQL_FETCH_NEXT;
    if (!hallado && IgualesSinCaso(DesdeUtf16(nombre, std::min<std::size_t>(largo, 255)), controlador)) hallado = true;
  }
  return hallado;
}

// "SQLSTATE 28000, 1045"; a driver that gives no state leaves only its
// own number ("código 1"), or nothing.
static std::string DetalleDeDiagnostico(const DiagnosticoOdbc& x) {
  if (x.estado.empty()) return x.nativo ? "código " + std::to_string(x.nativo) : std::string();
  std::string detalle = "SQLSTATE " + x.estado;
  if (x.nativo) detalle += ", " + std::to_string(x.nativo);
  return detalle;
}

Error ErrorDeDiagnostico(const std::vector<DiagnosticoOdbc>& d, bool deMariaDb) {
  // No diagnostics give the general error without detail.
  if (d.empty()) return Error(errores::kBdGeneral);
  // The first state that says something specific names the failure.
  for (const DiagnosticoOdbc& x : d) {
    int n = NumeroDeEstado(x.estado);
    // The MariaDB native number is consulted only when the state itself meant nothing specific.
    if (!n && deMariaDb) n = NumeroMariaDb(x.nativo);
    if (!n) continue;
    return Error(n, DetalleDeDiagnostico(x));
  }
  // With nothing specific, the general error carries the first record's detail.
  return Error(errores::kBdGeneral, DetalleDeDiagnostico(d.front()));
}

}  // namespace trelvo
