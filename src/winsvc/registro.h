// The registry: keys with case-insensitive names under the five roots,
// typed values stored as bytes, in one SQLite file of the prefix.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/conversiones.h"

struct sqlite3;

namespace trelvo {

namespace raices {
constexpr int32_t HKCR = INT32_MIN;
constexpr int32_t HKCU = -2147483647;
constexpr int32_t HKLM = -2147483646;
constexpr int32_t HKU = -2147483645;
constexpr int32_t HKPD = -2147483644;
}  // namespace raices

enum TipoRegistro : int32_t { REG_SZ = 1, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4, REG_MULTI_SZ = 7 };

class Registro {
 public:
  // Throws Error with a clear message when the store cannot be opened.
  Registro(std::filesystem::path archivoDb, const Regional& regional);
  ~Registro();
  Registro(const Registro&) = delete;
  Registro& operator=(const Registro&) = delete;

  // Types 1-3: the text in Windows-1252. Type 4: a strict number rounded
  // half to even to 32 bits ("&h.." too), else Error 13 / 6. Other types
  // store nothing. Missing key levels are created.
  void EscribirValorRegistro(int32_t raiz, std::string_view ruta, int32_t tipo, std::string_view nombre,
                             std::string_view valor);
  // "" when missing; tipo receives the stored type of a value that exists.
  std::string LeerValorRegistro(int32_t raiz, std::string_view ruta, int32_t& tipo, std::string_view nombre);
  void BorrarValorRegistro(int32_t raiz, std::string_view ruta, std::string_view nombre);
  // A key that still has subkeys stays.
  void BorrarClaveRegistro(int32_t raiz, std::string_view ruta);
  // Raw bytes of any type, for start-up and tests.
  void EscribirBytes(int32_t raiz, std::string_view ruta, int32_t tipo, std::string_view nombre,
                     std::string_view bytes);
  // Whether the key exists (for tests and start-up checks).
  bool ExisteClave(int32_t raiz, std::string_view ruta);

  // "HKLM"... after upper-casing, exactly.
  static std::optional<int32_t> HandleDeRaiz(std::string_view nombre);
  // A root name, or the word's whole-number value; a word that is neither
  // throws Error 13, a number out of range Error 6.
  static int32_t ResolverRaiz(std::string_view palabra);

 private:
  // Id of the key, creating missing levels when crear; nothing when absent.
  std::optional<int64_t> Clave(int32_t raiz, std::string_view ruta, bool crear);
  void Guardar(int32_t raiz, std::string_view ruta, int32_t tipo, std::string_view nombre,
               std::optional<std::string_view> bytes);

  sqlite3* db_ = nullptr;
  const Regional& regional_;
};

}  // namespace trelvo
