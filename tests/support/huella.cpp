/*
 * Records a prefix's state as text so that two states can be compared. The file tree gives one
 * sorted line per entry, with its mode, size, change time and a hash of its content. The
 * registry's SQLite file gives a sorted dump of every table. Hashes are 16-byte libsodium generic
 * hashes printed in hex, and walk or database errors throw std::runtime_error.
 */
#include "support/huella.h"

#include <sodium.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace trelvo::pruebas {

namespace {

// Two lowercase digits per byte, high nibble first: byte 0xA7 gives "a7".
std::string Hex(const unsigned char* d, std::size_t n) {
  static constexpr char k[] = "0123456789abcdef";
  std::string r;
  for (std::size_t i = 0; i < n; ++i) {
    r.push_back(k[d[i] >> 4]);
    r.push_back(k[d[i] & 15]);
  }
  return r;
}

// sodium_init may be called again and again; only a negative result is a failure. Unkeyed, the
// output is 32 hex characters.
std::string Hash(const std::string& bytes) {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  unsigned char h[16];
  crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
  return Hex(h, sizeof h);
}

std::string Contenido(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  // An unreadable file hashes this marker instead of throwing, so the line still appears.
  if (!f) return "<unreadable>";
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string DescribirArbol(const fs::path& raiz, const std::vector<std::string>& excluir) {
  std::vector<std::string> lineas;
  std::error_code ec;
  // A walk error stops the loop, and the error is thrown after it.
  for (fs::recursive_directory_iterator it(raiz, fs::directory_options::none, ec), fin; !ec && it != fin;
       it.increment(ec)) {
    const std::string relativa = it->path().lexically_relative(raiz).generic_string();
    if (std::find(excluir.begin(), excluir.end(), relativa) != excluir.end()) {
      // An excluded folder is not descended into; directory_options::none already keeps linked
      // folders from being followed.
      if (it->is_directory(ec) && !it->is_symlink(ec)) it.disable_recursion_pending();
      continue;
    }
    struct stat st;
    // lstat describes a link itself, not its target; an entry that vanished between listing and
    // stat is marked <gone>.
    if (::lstat(it->path().c_str(), &st) != 0) {
      lineas.push_back(relativa + " <gone>");
      continue;
    }
    std::string l = relativa + " mode=" + std::to_string(st.st_mode);
    if (S_ISLNK(st.st_mode)) {
      l += " -> " + fs::read_symlink(it->path(), ec).string();
    } else if (S_ISREG(st.st_mode)) {
      // Time includes nanoseconds, so touching a file changes its line even when its bytes stay
      // the same.
      l += " size=" + std::to_string(st.st_size) + " mtime=" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + " " + Hash(Contenido(it->path()));
    }
    lineas.push_back(std::move(l));
  }
  if (ec) throw std::runtime_error("cannot walk " + raiz.string() + ": " + ec.message());
  // Directory iteration order is unspecified; sorting makes the text stable.
  std::sort(lineas.begin(), lineas.end());
  std::string r;
  for (const std::string& l : lineas) r += l + "\n";
  return r;
}

std::string HuellaArbol(const fs::path& raiz) { return Hash(DescribirArbol(raiz)); }

std::string VolcadoRegistro(const fs::path& archivo) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(archivo.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // The handle is closed even when the open fails, since SQLite may allocate one anyway.
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + archivo.string());
  }
  // Joins each row's columns with " | ", printing NULL as NULL, blobs as x'hex', and anything else
  // as SQLite's text for it.
  auto consulta = [&](const std::string& sql, std::vector<std::string>& filas) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::string fila;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        if (c > 0) fila += " | ";
        switch (sqlite3_column_type(st, c)) {
          case SQLITE_NULL: fila += "NULL"; break;
          case SQLITE_BLOB:
            fila += "x'" +
                    Hex(static_cast<const unsigned char*>(sqlite3_column_blob(st, c)),
                        static_cast<std::size_t>(sqlite3_column_bytes(st, c))) +
                    "'";
            break;
          default:
            fila += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
        }
      }
      filas.push_back(std::move(fila));
    }
    // The statement is finalized before rc is checked, so it is released on both paths.
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
  };
  std::string r;
  try {
    std::vector<std::string> tablas;
    consulta("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", tablas);
    for (const std::string& t : tablas) {
      std::vector<std::string> filas;
      consulta("SELECT * FROM \"" + t + "\"", filas);
      // Rows are sorted because a SELECT without ORDER BY has no fixed order.
      std::sort(filas.begin(), filas.end());
      r += "[" + t + "]\n";
      for (const std::string& f : filas) r += f + "\n";
    }
  } catch (...) {
    // Any error closes the database before rethrowing.
    sqlite3_close(db);
    throw;
  }
  sqlite3_close(db);
  return r;
}

Huella TomarHuella(const fs::path& prefijo) {
  // The registry is read from registry.db under the prefix; if it cannot be opened, the whole call
  // throws.
  return {DescribirArbol(prefijo), VolcadoRegistro(prefijo / "registry.db")};
}

}  // namespace trelvo::pruebas
