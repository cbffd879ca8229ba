// The registry kept in one SQLite file of the prefix: keys with
// case-insensitive names under the five roots, typed values stored as bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/conversiones.h"
#include "base/registro.h"

struct sqlite3;

namespace trelvo {

class RegistroSqlite : public Registro {
 public:
  // Throws Error with a clear message when the store cannot be opened.
  RegistroSqlite(std::filesystem::path archivoDb, const Regional& regional);
  ~RegistroSqlite() override;
  RegistroSqlite(const RegistroSqlite&) = delete;
  RegistroSqlite& operator=(const RegistroSqlite&) = delete;

  void EscribirValorRegistro(int32_t raiz, std::string_view ruta, int32_t tipo, std::string_view nombre,
                             std::string_view valor) override;
  std::string LeerValorRegistro(int32_t raiz, std::string_view ruta, int32_t& tipo, std::string_view nombre) override;
  void BorrarValorRegistro(int32_t raiz, std::string_view ruta, std::string_view nombre) override;
  void BorrarClaveRegistro(int32_t raiz, std::string_view ruta) override;
  void EscribirBytes(int32_t raiz, std::string_view ruta, int32_t tipo, std::string_view nombre,
                     std::string_view bytes) override;
  bool ExisteClave(int32_t raiz, std::string_view ruta) override;
  std::optional<ClaveGuardada> LeerClave(int32_t raiz, std::string_view ruta) override;

  // A copy of the whole store, as one consistent snapshot, in a new file
  // (a plan's own registry). Throws Error when it cannot be made.
  void CopiarEn(const std::filesystem::path& archivoDb) const;

 private:
  // Id of the key, creating missing levels when crear; nothing when absent.
  std::optional<int64_t> Clave(int32_t raiz, std::string_view ruta, bool crear);
  // Throws when the store refuses the write.
  void Guardar(int32_t raiz, std::string_view ruta, int32_t tipo, std::string_view nombre,
               std::optional<std::string_view> bytes);

  sqlite3* db_ = nullptr;
  const Regional& regional_;
};

}  // namespace trelvo
