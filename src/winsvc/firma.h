// Signatures in the format of the minisign tool, over libsodium (and
// OpenSSL's BLAKE2b): Ed25519
// over the file's BLAKE2b-512 hash (the prehashed form, "ED", the tool's
// default) or over the file itself (the legacy form, "Ed"), and a second
// signature over the first one and the trusted comment.
//
// Public key file: "untrusted comment: ..." then base64 of "Ed", the key
// id (8 bytes) and the key (32). Signature file: "untrusted comment: ...",
// base64 of the algorithm (2), the key id (8) and the signature (64),
// "trusted comment: ...", base64 of the global signature (64).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvo {

// Largest files read: a key file holds a comment line and 56 characters; a
// signature file two comment lines (the tool writes at most 1024 and 8192
// bytes) and 189 characters. Anything larger is refused unread.
inline constexpr std::size_t kMaximoArchivoClave = 4096;
inline constexpr std::size_t kMaximoArchivoFirma = 16384;

using IdClave = std::array<unsigned char, 8>;

struct ClavePublica {
  IdClave id{};
  std::array<unsigned char, 32> bytes{};
  std::string archivo;  // where it was read, for messages
};

struct FirmaMinisign {
  bool prehash = true;  // "ED": over the BLAKE2b-512 hash; "Ed": over the bytes
  IdClave id{};
  std::array<unsigned char, 64> firma{};
  std::string comentario;  // the trusted comment, its prefix removed
  std::array<unsigned char, 64> global{};
};

// Parse a file's text; nothing, with the reason in motivo, when it is not
// one of its kind.
std::optional<ClavePublica> LeerClavePublica(std::string_view texto, std::string& motivo);
std::optional<FirmaMinisign> LeerFirma(std::string_view texto, std::string& motivo);

// The key id as the tool shows it: upper-case hex, no leading zeros.
std::string TextoDeId(const IdClave& id);

// The global signature: the trusted comment is the one the key signed.
bool ComentarioFirmado(const FirmaMinisign& f, const ClavePublica& clave);

// The signature over the first `tamano` bytes of the open file fd, read
// with pread (the file offset is left alone). seguir, when given, is
// called between pieces; false stops with nothing (a cancelled check).
// Throws Error (package read error) when the file cannot be read whole.
std::optional<bool> ContenidoFirmado(const FirmaMinisign& f, const ClavePublica& clave, int fd, std::uint64_t tamano,
                                     const std::function<bool()>& seguir = {});

// A small file read whole, with a bound. Too large files are refused by
// their size, unread; a FIFO or a device is never opened for reading.
enum class Lectura { Leido, NoExiste, NoRegular, DemasiadoGrande, Fallo };
Lectura LeerArchivoPequeno(const std::filesystem::path& ruta, std::size_t maximo, std::string& bytes, int& err);

// The public keys ("*.pub", hidden files left out) of a folder, in name
// order; none when the folder does not exist. Throws Error: a folder that
// cannot be read, a key file that cannot be read or is not a key.
std::vector<ClavePublica> ClavesEnCarpeta(const std::filesystem::path& carpeta);

}  // namespace trelvo
