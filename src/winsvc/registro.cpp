/*
 * Keeps a registry-like tree of keys and typed values in an SQLite file. Table claves holds one
 * row per key, linked to its parent by id, with each root itself a row of parent 0; table valores
 * holds each key's values. Each reading or writing method that reaches the store runs inside a
 * Transaccion, and Clave resolves a backslash path level by level within it, creating missing
 * levels when writing, so a failed write rolls back the keys it added. Names match
 * case-insensitively through their Mayusculas form: keys keep the spelling they were created with,
 * values the last one written.
 */
#include "winsvc/registro.h"

#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/error.h"
#include "base/texto.h"

namespace trelvo {

namespace {

// Stored data longer than this, or empty, reads back as "" from LeerValorRegistro.
constexpr std::size_t kLargoMaximoLectura = 1024;

Error TipoNoCoincide() { return Error(errores::kTipoNoCoincide); }
Error Desbordamiento() { return Error(errores::kDesbordamiento); }
// The store refused a write: read-only file, locked database, full disk.
Error Rechazo(std::string_view ruta) { return Error(errores::kRegistroNoEscrito, ruta); }

// Only roots inside the raices range from HKCR to HKPD are accepted; calls with any other root do
// nothing or find nothing.
bool EsRaizConocida(int32_t raiz) { return raiz >= raices::HKCR && raiz <= raices::HKPD; }

// Splits a path at backslashes and drops empty pieces, so leading, trailing and doubled separators
// don't matter: A, two backslashes, B and a final backslash give {"A", "B"}, and "" gives no
// level, which stands for the root itself.
std::vector<std::string_view> Niveles(std::string_view ruta) {
  std::vector<std::string_view> r;
  std::size_t i = 0;
  while (i <= ruta.size()) {
    std::size_t j = ruta.find('\\', i);
    if (j == std::string_view::npos) j = ruta.size();
    if (j > i) r.push_back(ruta.substr(i, j - i));
    i = j + 1;
  }
  return r;
}

// One prepared statement, finalized on scope exit.
class Sentencia {
 public:
  // On a failed prepare st_ stays null: binds are skipped, Paso reports SQLITE_ERROR and
  // finalizing null does nothing, so callers need only check the step's result.
  Sentencia(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) st_ = nullptr;
  }
  ~Sentencia() { sqlite3_finalize(st_); }
  bool ok() const { return st_ != nullptr; }
  Sentencia& Entero(int i, int64_t v) {
    if (st_) sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  Sentencia& Texto(int i, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may point at a temporary that ends
    // before the step.
    if (st_) sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Sentencia& Blob(int i, std::string_view v) {
    if (st_) sqlite3_bind_blob(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Paso() { return st_ ? sqlite3_step(st_) : SQLITE_ERROR; }
  int64_t ColEntero(int c) { return sqlite3_column_int64(st_, c); }
  // Column accessors are meaningful only after Paso returned SQLITE_ROW; a NULL or empty blob
  // gives "".
  std::string ColBytes(int c) {
    const void* p = sqlite3_column_blob(st_, c);
    int n = sqlite3_column_bytes(st_, c);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
  }

 private:
  sqlite3_stmt* st_ = nullptr;
};

// The transaction of one write; rolled back unless committed.
class Transaccion {
 public:
  // BEGIN IMMEDIATE takes the write lock at once, so a writer waits here rather than failing
  // mid-way; a plain BEGIN for reads keeps the statements that follow on one snapshot.
  Transaccion(sqlite3* db, bool escritura) : db_(db) {
    // The busy timeout covers ordinary waits; a BUSY it does not cover
    // (another process recovering the journal) is waited out here.
    for (int intento = 0; intento < 50; ++intento) {
      int rc = sqlite3_exec(db_, escritura ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
      ok_ = rc == SQLITE_OK;
      // Masking with 0xFF keeps the primary code, so extended BUSY and LOCKED codes are retried
      // too; 50 tries of 20 ms add about a second beyond the busy timeout. Any other error stops
      // at once with ok_ false.
      if (ok_ || ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED)) break;
      sqlite3_sleep(20);
    }
  }
  // An uncommitted transaction, as when Guardar throws, is rolled back here, undoing any key rows
  // Clave created for it.
  ~Transaccion() {
    if (ok_ && !hecho_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  bool ok() const { return ok_; }
  bool Confirmar() {
    if (!ok_) return false;
    hecho_ = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    return hecho_;
  }

 private:
  sqlite3* db_;
  bool ok_ = false;
  bool hecho_ = false;
};

// The four little-endian bytes of the two's-complement value: -2 gives FE FF FF FF, 1 gives 01 00
// 00 00.
std::string Bytes4(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  std::string r(4, '\0');
  for (int i = 0; i < 4; ++i) r[static_cast<std::size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xFF);
  return r;
}

}  // namespace

// Copies the whole open store into archivoDb with the backup API; a step of -1 copies everything
// in one call and reports SQLITE_DONE only on success, so a failed open or init also ends in the
// throw.
void RegistroSqlite::CopiarEn(const std::filesystem::path& archivoDb) const {
  sqlite3* copia = nullptr;
  const std::string ruta = archivoDb.string();
  int rc = sqlite3_open_v2(ruta.c_str(), &copia, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_backup* b = sqlite3_backup_init(copia, "main", db_, "main");
    rc = b ? sqlite3_backup_step(b, -1) : sqlite3_errcode(copia);
    if (b) sqlite3_backup_finish(b);
  }
  sqlite3_close(copia);
  if (rc != SQLITE_DONE) throw Error(errores::kRegistroNoDisponible, ruta);
}

RegistroSqlite::RegistroSqlite(std::filesystem::path archivoDb, const Regional& regional) : regional_(regional) {
  const std::string ruta = archivoDb.string();
  // FULLMUTEX lets the one handle be used from several threads; the 10 s busy timeout follows.
  int rc =
      sqlite3_open_v2(ruta.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw Error(errores::kRegistroNoDisponible, ruta);
  }
  sqlite3_busy_timeout(db_, 10000);
  // WAL lets a reader and a writer of another process work at once; the
  // busy timeout makes a second writer wait instead of failing. Two
  // processes opening a new store at the same moment may still see BUSY
  // while the journal mode changes, which the busy handler does not cover:
  // the set-up is simply tried again.
  for (int intento = 0; intento < 100; ++intento) {
    int codigo = SQLITE_OK;
    // Skips every statement after the first failure, so codigo keeps the first error and COMMIT is
    // not run after a failed step.
    auto paso = [&](const char* sql) {
      if (codigo != SQLITE_OK) return;
      codigo = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    };
    paso("PRAGMA journal_mode=WAL");
    paso("PRAGMA synchronous=NORMAL");
    paso("BEGIN IMMEDIATE");
    paso(
        "CREATE TABLE IF NOT EXISTS claves(id INTEGER PRIMARY KEY, raiz INTEGER NOT NULL, "
        "padre INTEGER NOT NULL, nombre TEXT NOT NULL, plegado TEXT NOT NULL, "
        "UNIQUE(raiz, padre, plegado))");
    paso(
        "CREATE TABLE IF NOT EXISTS valores(clave INTEGER NOT NULL, nombre TEXT NOT NULL, "
        "plegado TEXT NOT NULL, tipo INTEGER NOT NULL, datos BLOB NOT NULL, "
        "PRIMARY KEY(clave, plegado))");
    paso("COMMIT");
    if (codigo == SQLITE_OK) {
      // The five roots are there from the start: a run's first write under a
      // root then adds only its own keys, which its undo removes again. A
      // store that cannot be written keeps what it has.
      std::string sql = "INSERT OR IGNORE INTO claves(raiz, padre, nombre, plegado) VALUES";
      // Builds one INSERT with a row per root from HKCR up to HKPD, stopping at the first
      // non-negative value, each with parent 0 and empty names; INSERT OR IGNORE with UNIQUE(raiz,
      // padre, plegado) leaves roots already there untouched.
      for (int32_t raiz = raices::HKCR; raiz <= raices::HKPD && raiz < 0; ++raiz)
        sql += std::string(raiz == raices::HKCR ? "" : ",") + "(" + std::to_string(raiz) + ", 0, '', '')";
      sqlite3_stmt* st = nullptr;
      // The insert runs only when fewer than five root rows exist, so a complete store is not
      // written at open; st is cleared after the first finalize so the second one does nothing.
      if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM claves WHERE padre=0", -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) < 5) {
        sqlite3_finalize(st);
        st = nullptr;
        sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
      }
      sqlite3_finalize(st);
      return;
    }
    // A failure between BEGIN and COMMIT leaves a transaction open; it is rolled back so the next
    // try's BEGIN can start.
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    const int primario = codigo & 0xFF;
    // Only BUSY and LOCKED are retried, up to 100 times 20 ms; any other error closes the handle
    // and throws.
    if (primario != SQLITE_BUSY && primario != SQLITE_LOCKED) break;
    sqlite3_sleep(20);
  }
  sqlite3_close(db_);
  db_ = nullptr;
  throw Error(errores::kRegistroNoDisponible, ruta);
}

RegistroSqlite::~RegistroSqlite() { sqlite3_close(db_); }

// Resolves a path to a key id by looking up each level under its parent, starting at the root's
// row. With crear, missing levels are inserted one by one inside the caller's transaction, so they
// stand or fall with it: "Soft\App" under a bare root adds Soft with the root's id as parent, then
// App with Soft's. nullopt for an unknown root, a missing level without crear, or a failed insert.
std::optional<int64_t> RegistroSqlite::Clave(int32_t raiz, std::string_view ruta, bool crear) {
  if (!EsRaizConocida(raiz)) return std::nullopt;
  int64_t id = 0;
  auto hijo = [&](int64_t padre, std::string_view nombre) -> std::optional<int64_t> {
    // Lookup is by the Mayusculas form; a new row stores nombre as given.
    const std::string plegado = Mayusculas(nombre);
    Sentencia s(db_, "SELECT id FROM claves WHERE raiz=? AND padre=? AND plegado=?");
    s.Entero(1, raiz).Entero(2, padre).Texto(3, plegado);
    if (s.Paso() == SQLITE_ROW) return s.ColEntero(0);
    if (!crear) return std::nullopt;
    Sentencia i(db_, "INSERT INTO claves(raiz, padre, nombre, plegado) VALUES(?,?,?,?)");
    i.Entero(1, raiz).Entero(2, padre).Texto(3, nombre).Texto(4, plegado);
    if (i.Paso() != SQLITE_DONE) return std::nullopt;
    return sqlite3_last_insert_rowid(db_);
  };
  // The root itself is a key row too (parent 0, empty name), so its
  // default and named values have a home.
  auto r = hijo(0, "");
  if (!r) return std::nullopt;
  id = *r;
  for (std::string_view nivel : Niveles(ruta)) {
    auto h = hijo(id, nivel);
    if (!h) return std::nullopt;
    id = *h;
  }
  return id;
}

// With bytes, the value is upserted on (clave, plegado): writing "Foo" over "FOO" replaces type,
// data and stored spelling. Without bytes only the key path is made. Each failure throws Rechazo
// and the transaction's destructor rolls back the keys added.
void RegistroSqlite::Guardar(int32_t raiz, std::string_view ruta, int32_t tipo, std::string_view nombre,
                             std::optional<std::string_view> bytes) {
  if (!EsRaizConocida(raiz)) return;
  Transaccion t(db_, true);
  if (!t.ok()) throw Rechazo(ruta);
  auto clave = Clave(raiz, ruta, true);
  if (!clave) throw Rechazo(ruta);
  if (bytes) {
    Sentencia s(db_, "INSERT OR REPLACE INTO valores(clave, nombre, plegado, tipo, datos) VALUES(?,?,?,?,?)");
    s.Entero(1, *clave).Texto(2, nombre).Texto(3, Mayusculas(nombre)).Entero(4, tipo).Blob(5, *bytes);
    if (s.Paso() != SQLITE_DONE) throw Rechazo(ruta);
  }
  if (!t.Confirmar()) throw Rechazo(ruta);
}

void RegistroSqlite::EscribirValorRegistro(int32_t raiz, std::string_view ruta, int32_t tipo, std::string_view nombre,
                                           std::string_view valor) {
  switch (tipo) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_BINARY:
      // One byte per character; the terminating zero is not part of the data.
      Guardar(raiz, ruta, tipo, nombre, std::string_view(AAnsi(valor)));
      return;
    case REG_DWORD: {
      // The trimmed text is tried by Registro::LeerLiteralBase first, then as a number in the
      // regional_ format; the result of RedondearPar must be finite and within int32 or
      // Desbordamiento is thrown, and text that is neither gives TipoNoCoincide.
      std::string t = Recortar(valor);
      std::optional<int32_t> n = Registro::LeerLiteralBase(t);
      if (!n) {
        std::optional<double> d = LeerNumeroEstricto(valor, regional_);
        if (!d) throw TipoNoCoincide();
        double r = RedondearPar(*d);
        if (!std::isfinite(r) || r < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
            r > static_cast<double>(std::numeric_limits<int32_t>::max()))
          throw Desbordamiento();
        n = static_cast<int32_t>(r);
      }
      const std::string b = Bytes4(*n);
      Guardar(raiz, ruta, tipo, nombre, std::string_view(b));
      return;
    }
    default:
      // The key is still created; the value is not stored.
      Guardar(raiz, ruta, tipo, nombre, std::nullopt);
      return;
  }
}

// Stores bytes as given, with no conversion by type.
void RegistroSqlite::EscribirBytes(int32_t raiz, std::string_view ruta, int32_t tipo, std::string_view nombre,
                                   std::string_view bytes) {
  Guardar(raiz, ruta, tipo, nombre, bytes);
}

// tipo is set only once a value row is found; an unknown key or value, or data that is empty or
// above kLargoMaximoLectura bytes, gives "".
std::string RegistroSqlite::LeerValorRegistro(int32_t raiz, std::string_view ruta, int32_t& tipo,
                                              std::string_view nombre) {
  std::string datos;
  {
    Transaccion t(db_, false);
    auto clave = Clave(raiz, ruta, false);
    if (!clave) return "";
    Sentencia s(db_, "SELECT tipo, datos FROM valores WHERE clave=? AND plegado=?");
    s.Entero(1, *clave).Texto(2, Mayusculas(nombre));
    if (s.Paso() != SQLITE_ROW) return "";
    tipo = static_cast<int32_t>(s.ColEntero(0));
    datos = s.ColBytes(1);
    t.Confirmar();
  }
  if (datos.empty() || datos.size() > kLargoMaximoLectura) return "";
  // A single trailing zero byte is dropped before conversion.
  if (datos.back() == '\0') datos.pop_back();
  switch (tipo) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_BINARY: return DesdeAnsi(datos);
    // The bytes are read from last to first as hex digits, so stored 01 00 00 00 gives
    // "&h00000001", leading zeros kept.
    case REG_DWORD: {
      static const char* kHex = "0123456789ABCDEF";
      std::string r = "&h";
      for (std::size_t i = datos.size(); i-- > 0;) {
        unsigned char b = static_cast<unsigned char>(datos[i]);
        r += kHex[b >> 4];
        r += kHex[b & 0xF];
      }
      return r;
    }
    default: return "";
  }
}

// A missing key or value is no error; the value row is matched by its case-folded name.
void RegistroSqlite::BorrarValorRegistro(int32_t raiz, std::string_view ruta, std::string_view nombre) {
  if (!EsRaizConocida(raiz)) return;
  Transaccion t(db_, true);
  if (!t.ok()) throw Rechazo(ruta);
  auto clave = Clave(raiz, ruta, false);
  if (!clave) return;
  Sentencia s(db_, "DELETE FROM valores WHERE clave=? AND plegado=?");
  s.Entero(1, *clave).Texto(2, Mayusculas(nombre));
  if (s.Paso() != SQLITE_DONE || !t.Confirmar()) throw Rechazo(ruta);
}

void RegistroSqlite::BorrarClaveRegistro(int32_t raiz, std::string_view ruta) {
  // An empty path, the root's row, is never deleted.
  if (!EsRaizConocida(raiz) || Niveles(ruta).empty()) return;
  Transaccion t(db_, true);
  if (!t.ok()) throw Rechazo(ruta);
  auto clave = Clave(raiz, ruta, false);
  if (!clave) return;
  Sentencia hijos(db_, "SELECT 1 FROM claves WHERE raiz=? AND padre=? LIMIT 1");
  hijos.Entero(1, raiz).Entero(2, *clave);
  const int rc = hijos.Paso();
  if (rc == SQLITE_ROW) return;  // has subkeys: stays, as the platform leaves it
  if (rc != SQLITE_DONE) throw Rechazo(ruta);
  // Values go first, then the key row, both within one transaction so neither is left without the
  // other.
  Sentencia v(db_, "DELETE FROM valores WHERE clave=?");
  v.Entero(1, *clave);
  Sentencia c(db_, "DELETE FROM claves WHERE id=?");
  c.Entero(1, *clave);
  if (v.Paso() != SQLITE_DONE || c.Paso() != SQLITE_DONE || !t.Confirmar()) throw Rechazo(ruta);
}

// Clave itself rejects unknown roots, giving false for them; whether the read transaction began is
// not checked.
bool RegistroSqlite::ExisteClave(int32_t raiz, std::string_view ruta) {
  Transaccion t(db_, false);
  return Clave(raiz, ruta, false).has_value();
}

// Returns the path in its stored spelling, whether subkeys exist, and each value with its raw
// bytes, in rowid order.
std::optional<Registro::ClaveGuardada> RegistroSqlite::LeerClave(int32_t raiz, std::string_view ruta) {
  if (!EsRaizConocida(raiz)) return std::nullopt;
  Transaccion t(db_, false);
  if (!t.ok()) throw Error(errores::kRegistroNoDisponible, ruta);
  auto clave = Clave(raiz, ruta, false);
  if (!clave) return std::nullopt;
  ClaveGuardada r;
  // The stored names, from the key up to the root's row.
  std::vector<std::string> niveles;
  // Walks up parent links to the root's row (parent 0), collecting names nearest first: for A\B
  // this gives {"B", "A"}, joined in reverse below as "A\B". A missing row throws.
  for (int64_t id = *clave;;) {
    Sentencia s(db_, "SELECT padre, nombre FROM claves WHERE id=?");
    s.Entero(1, id);
    if (s.Paso() != SQLITE_ROW) throw Error(errores::kRegistroNoDisponible, ruta);
    const int64_t padre = s.ColEntero(0);
    if (padre == 0) break;
    niveles.push_back(s.ColBytes(1));
    id = padre;
  }
  for (auto it = niveles.rbegin(); it != niveles.rend(); ++it) r.ruta += (r.ruta.empty() ? "" : "\\") + *it;
  Sentencia hijos(db_, "SELECT 1 FROM claves WHERE raiz=? AND padre=? LIMIT 1");
  hijos.Entero(1, raiz).Entero(2, *clave);
  const int rc = hijos.Paso();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw Error(errores::kRegistroNoDisponible, ruta);
  r.subclaves = rc == SQLITE_ROW;
  Sentencia v(db_, "SELECT nombre, tipo, datos FROM valores WHERE clave=? ORDER BY rowid");
  v.Entero(1, *clave);
  int paso;
  while ((paso = v.Paso()) == SQLITE_ROW)
    r.valores.push_back({v.ColBytes(0), static_cast<int32_t>(v.ColEntero(1)), v.ColBytes(2)});
  if (paso != SQLITE_DONE) throw Error(errores::kRegistroNoDisponible, ruta);
  t.Confirmar();
  return r;
}

}  // namespace trelvo
