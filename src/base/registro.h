// The registry as the program sees it: keys with case-insensitive names
// under the five roots, typed values. A platform service: the platform
// layer keeps it in SQLite; tests wrap it to refuse writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  virtual ~Registro() = default;

  // Types 1-3: the text in Windows-1252. Type 4: a strict number rounded
  // half to even to 32 bits ("&h.." too), else Error 13 / 6. Other types
  // store nothing. Missing key levels are created. A handle that is not a
  // root is ignored, as the platform ignores it; a store that refuses the
  // write throws.
  virtual void EscribirValorRegistro(int32_t raiz, std::string_view ruta, int32_t tipo, std::string_view nombre,
                                     std::string_view valor) = 0;
  // "" when missing; tipo receives the stored type of a value that exists.
  virtual std::string LeerValorRegistro(int32_t raiz, std::string_view ruta, int32_t& tipo,
                                        std::string_view nombre) = 0;
  // Deleting what is not there does nothing; a refused delete throws.
  virtual void BorrarValorRegistro(int32_t raiz, std::string_view ruta, std::string_view nombre) = 0;
  // A key that still has subkeys stays.
  virtual void BorrarClaveRegistro(int32_t raiz, std::string_view ruta) = 0;
  // Raw bytes of any type, for start-up and tests.
  virtual void EscribirBytes(int32_t raiz, std::string_view ruta, int32_t tipo, std::string_view nombre,
                             std::string_view bytes) = 0;
  virtual bool ExisteClave(int32_t raiz, std::string_view ruta) = 0;
  // A key exactly as stored, for the journal of a run: its path with the
  // stored names' case, whether it has subkeys, its values' raw bytes.
  struct ValorGuardado {
    std::string nombre;
    int32_t tipo = 0;
    std::string bytes;
  };
  struct ClaveGuardada {
    std::string ruta;
    bool subclaves = false;
    std::vector<ValorGuardado> valores;
  };
  // Nothing when the key is absent. A store that cannot tell throws.
  virtual std::optional<ClaveGuardada> LeerClave(int32_t raiz, std::string_view ruta);

  // "HKLM"... after upper-casing, exactly.
  static std::optional<int32_t> HandleDeRaiz(std::string_view nombre);
  // A root name, or the word's whole-number value; a word that is neither
  // throws Error 13, a number out of range Error 6.
  static int32_t ResolverRaiz(std::string_view palabra);
  // "&h" / "&o" literals: up to 32 bits, wrapping into the signed range as
  // the language's Long literals do (&hFFFFFFFF is -1); nothing for other texts.
  static std::optional<int32_t> LeerLiteralBase(std::string_view t);
};

}  // namespace trelvo
