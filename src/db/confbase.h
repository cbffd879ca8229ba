// The host's connection settings file "ConfBase.cfg": a sectioned text
// enciphered byte for byte with a running-key XOR, read by LeerConfBase.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trelvo {

class SistemaArchivos;

// Default key of the settings file (TRELVO_CLAVE_CONFBASE); its default is
// the key the existing files are enciphered with.
std::string ClaveConfBasePorDefecto();

inline constexpr std::string_view kArchivoConfBase = "ConfBase.cfg";

struct DatosConfBase {
  std::string Permisos;
  std::string Usuario;
  std::string TipoBD;
  std::string ConStr;
  std::string NombreBD;
  std::string Host;
  std::string NombBDUsu;
  std::int32_t Puerto = 0;
};

// The file cipher. Byte texts hold one byte per unit (the file's bytes);
// texts are UTF-8, related to bytes through Windows-1252.
class clsCryptoTesk {
 public:
  std::string Password;
  std::string InBuffer;
  const std::string& OutBuffer() const { return outBuffer_; }
  std::int32_t Status() const { return 0; }

  // The file's bytes; "" when it is missing or cannot be read.
  std::string LeerArchBinario(SistemaArchivos& fs, std::string_view ruta) const;
  // Writes the bytes as the whole file (through a temporary file, so a
  // failure leaves the old file); an empty text writes nothing.
  void GuardoArchBinario(SistemaArchivos& fs, std::string_view ruta, std::string_view bytes) const;
  // InBuffer holds file bytes; OutBuffer receives the text.
  void Decrypt();
  // InBuffer holds text; OutBuffer receives the enciphered bytes.
  void Encrypt();

 private:
  std::string Xor(std::string_view bytes) const;
  std::string outBuffer_;
};

// Never fails: a missing, empty, unreadable or foreign file gives an empty
// record (Puerto 0). An empty key means the default key.
DatosConfBase LeerConfBase(SistemaArchivos& fs, std::string_view ruta, std::string_view clave);

}  // namespace trelvo
