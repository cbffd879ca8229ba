#include "winsvc/firma.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/error.h"
#include "base/texto.h"
#include "winsvc/fallos.h"

namespace trelvo {

namespace {

constexpr std::string_view kComentarioNoConfiable = "untrusted comment: ";
constexpr std::string_view kComentarioConfiable = "trusted comment: ";
constexpr std::size_t kLargoClave = 2 + 8 + 32;
constexpr std::size_t kLargoFirma = 2 + 8 + 64;
// Pieces of the package hashed at a time: large reads, few system calls.
constexpr std::size_t kPieza = 1 << 20;

bool Iniciar() {
  // Idempotent and thread-safe; picks the fastest hash code for the CPU.
  return sodium_init() >= 0;
}

// Lines of a small file: "\n" ends each, a "\r" before it goes too, as the
// tool reads them. Empty lines after the last one are allowed.
std::vector<std::string_view> Lineas(std::string_view texto) {
  std::vector<std::string_view> r;
  std::size_t i = 0;
  while (i < texto.size()) {
    std::size_t p = texto.find('\n', i);
    if (p == std::string_view::npos) p = texto.size();
    std::string_view l = texto.substr(i, p - i);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    r.push_back(l);
    i = p + 1;
  }
  while (!r.empty() && r.back().empty()) r.pop_back();
  return r;
}

// Exactly n bytes from base64 with padding (libsodium's decoder), nothing
// before or after.
bool Base64(std::string_view b64, unsigned char* destino, std::size_t n) {
  std::size_t largo = 0;
  const char* fin = nullptr;
  if (sodium_base642bin(destino, n, b64.data(), b64.size(), nullptr, &largo, &fin, sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  return largo == n && fin == b64.data() + b64.size();
}

bool Empieza(std::string_view s, std::string_view prefijo) { return s.substr(0, prefijo.size()) == prefijo; }

// The lines of a key or signature file, which opens with its untrusted
// comment; none, with the reason, when it does not.
std::vector<std::string_view> LineasDelArchivo(std::string_view texto, std::string& motivo) {
  if (!Iniciar()) {
    motivo = "libsodium no se pudo iniciar";
    return {};
  }
  auto l = Lineas(texto);
  if (l.empty() || !Empieza(l[0], kComentarioNoConfiable)) {
    motivo = "falta la línea del comentario";
    return {};
  }
  return l;
}

}  // namespace

std::optional<ClavePublica> LeerClavePublica(std::string_view texto, std::string& motivo) {
  const auto l = LineasDelArchivo(texto, motivo);
  if (l.empty()) return std::nullopt;
  if (l.size() != 2) {
    motivo = l.size() < 2 ? "falta la línea de la clave" : "tiene líneas de más";
    return std::nullopt;
  }
  unsigned char b[kLargoClave];
  if (!Base64(l[1], b, sizeof b)) {
    motivo = "la clave no tiene la longitud esperada";
    return std::nullopt;
  }
  if (b[0] != 'E' || b[1] != 'd') {
    motivo = "algoritmo de clave desconocido";
    return std::nullopt;
  }
  ClavePublica c;
  std::memcpy(c.id.data(), b + 2, 8);
  std::memcpy(c.bytes.data(), b + 10, 32);
  return c;
}

std::optional<FirmaMinisign> LeerFirma(std::string_view texto, std::string& motivo) {
  const auto l = LineasDelArchivo(texto, motivo);
  if (l.empty()) return std::nullopt;
  if (l.size() < 4) {
    motivo = "está incompleto";
    return std::nullopt;
  }
  if (l.size() > 4) {
    motivo = "tiene líneas de más";
    return std::nullopt;
  }
  unsigned char b[kLargoFirma];
  if (!Base64(l[1], b, sizeof b)) {
    motivo = "la firma no tiene la longitud esperada";
    return std::nullopt;
  }
  FirmaMinisign f;
  if (b[0] == 'E' && b[1] == 'D')
    f.prehash = true;
  else if (b[0] == 'E' && b[1] == 'd')
    f.prehash = false;
  else {
    motivo = "algoritmo de firma desconocido";
    return std::nullopt;
  }
  std::memcpy(f.id.data(), b + 2, 8);
  std::memcpy(f.firma.data(), b + 10, 64);
  if (!Empieza(l[2], kComentarioConfiable)) {
    motivo = "falta el comentario de confianza";
    return std::nullopt;
  }
  f.comentario = std::string(l[2].substr(kComentarioConfiable.size()));
  // The comment reaches status lines and logs: a NUL in it would hide what
  // follows.
  if (f.comentario.find('\0') != std::string::npos) {
    motivo = "el comentario de confianza contiene caracteres nulos";
    return std::nullopt;
  }
  if (!Base64(l[3], f.global.data(), f.global.size())) {
    motivo = "la firma global no tiene la longitud esperada";
    return std::nullopt;
  }
  return f;
}

std::string TextoDeId(const IdClave& id) {
  // The tool reads the 8 bytes as a little-endian number and writes it in
  // hex without leading zeros.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string r;
  for (std::size_t i = id.size(); i-- > 0;) {
    r.push_back(kHex[id[i] >> 4]);
    r.push_back(kHex[id[i] & 15]);
  }
  const std::size_t ceros = std::min(r.find_first_not_of('0'), r.size() - 1);
  return r.substr(ceros);
}

bool ComentarioFirmado(const FirmaMinisign& f, const ClavePublica& clave) {
  if (!Iniciar()) return false;
  std::string mensaje(reinterpret_cast<const char*>(f.firma.data()), f.firma.size());
  mensaje += f.comentario;
  return crypto_sign_verify_detached(f.global.data(), reinterpret_cast<const unsigned char*>(mensaje.data()),
                                     mensaje.size(), clave.bytes.data()) == 0;
}

std::optional<bool> ContenidoFirmado(const FirmaMinisign& f, const ClavePublica& clave, int fd, std::uint64_t tamano,
                                     const std::function<bool()>& seguir) {
  if (!Iniciar()) throw Error(errores::kErrorInterno, "libsodium");
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // The prehashed form: BLAKE2b-512 of the bytes, from OpenSSL, whose code
  // hashes about twice as fast as libsodium's on the machines measured (the
  // hash is the whole cost of the check). The legacy form signs the bytes
  // themselves: they are held in memory, as the tool holds them to sign.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(nullptr, &EVP_MD_CTX_free);
  std::vector<unsigned char> todo;
  if (f.prehash) {
    hash.reset(EVP_MD_CTX_new());
    if (!hash || EVP_DigestInit_ex(hash.get(), EVP_blake2b512(), nullptr) != 1)
      throw Error(errores::kErrorInterno, "BLAKE2b");
  } else {
    todo.resize(static_cast<std::size_t>(tamano));
  }
  std::unique_ptr<unsigned char[]> pieza(f.prehash ? new unsigned char[kPieza] : nullptr);
  for (std::uint64_t desde = 0; desde < tamano;) {
    if (seguir && !seguir()) return std::nullopt;
    const std::size_t pedido = static_cast<std::size_t>(std::min<std::uint64_t>(kPieza, tamano - desde));
    unsigned char* destino = f.prehash ? pieza.get() : todo.data() + desde;
    const ssize_t n = ::pread(fd, destino, pedido, static_cast<off_t>(desde));
    if (n < 0 && errno == EINTR) continue;
    // Cut short: the file is not the one that was opened.
    if (n <= 0) throw Error(errores::kPaqueteLectura, n < 0 ? TextoDeError(NumeroDeErrno(errno)) : "");
    if (f.prehash && EVP_DigestUpdate(hash.get(), destino, static_cast<std::size_t>(n)) != 1)
      throw Error(errores::kErrorInterno, "BLAKE2b");
    desde += static_cast<std::uint64_t>(n);
  }
  if (f.prehash) {
    unsigned char resumen[EVP_MAX_MD_SIZE];
    unsigned int largo = 0;
    if (EVP_DigestFinal_ex(hash.get(), resumen, &largo) != 1 || largo != 64)
      throw Error(errores::kErrorInterno, "BLAKE2b");
    return crypto_sign_verify_detached(f.firma.data(), resumen, largo, clave.bytes.data()) == 0;
  }
  return crypto_sign_verify_detached(f.firma.data(), todo.data(), todo.size(), clave.bytes.data()) == 0;
}

Lectura LeerArchivoPequeno(const std::filesystem::path& ruta, std::size_t maximo, std::string& bytes, int& err) {
  bytes.clear();
  err = 0;
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    err = errno;
    return err == ENOENT ? Lectura::NoExiste : Lectura::Fallo;
  }
  struct stat st;
  Lectura r = Lectura::Leido;
  if (::fstat(fd, &st) != 0) {
    err = errno;
    r = Lectura::Fallo;
  } else if (!S_ISREG(st.st_mode)) {
    r = Lectura::NoRegular;
  } else if (static_cast<std::uint64_t>(st.st_size) > maximo) {
    r = Lectura::DemasiadoGrande;
  } else {
    // One byte more than allowed tells a file that grew meanwhile.
    bytes.resize(maximo + 1);
    std::size_t hecho = 0;
    while (hecho < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + hecho, bytes.size() - hecho);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        err = errno;
        r = Lectura::Fallo;
        break;
      }
      if (n == 0) break;
      hecho += static_cast<std::size_t>(n);
    }
    bytes.resize(hecho);
    if (r == Lectura::Leido && hecho > maximo) r = Lectura::DemasiadoGrande;
  }
  ::close(fd);
  if (r != Lectura::Leido) bytes.clear();
  return r;
}

std::vector<ClavePublica> ClavesEnCarpeta(const std::filesystem::path& carpeta) {
  std::vector<ClavePublica> claves;
  DIR* d = ::opendir(carpeta.c_str());
  if (d == nullptr) {
    if (errno == ENOENT) return claves;
    throw Error(errores::kClavesIlegibles,
                carpeta.string() + " (" + std::string(TextoDeError(NumeroDeErrno(errno))) + ")");
  }
  std::vector<std::string> nombres;
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (!n.empty() && n[0] != '.' && n.size() > 4 && n.substr(n.size() - 4) == ".pub") nombres.emplace_back(n);
  }
  const int errLectura = errno;
  ::closedir(d);
  if (errLectura != 0)
    throw Error(errores::kClavesIlegibles,
                carpeta.string() + " (" + std::string(TextoDeError(NumeroDeErrno(errLectura))) + ")");
  std::sort(nombres.begin(), nombres.end());
  for (const std::string& n : nombres) {
    const std::filesystem::path ruta = carpeta / n;
    std::string texto, motivo;
    int err = 0;
    switch (LeerArchivoPequeno(ruta, kMaximoArchivoClave, texto, err)) {
      case Lectura::Leido: break;
      case Lectura::NoExiste: continue;   // removed meanwhile, or a dangling link
      case Lectura::NoRegular: continue;  // a folder named *.pub
      case Lectura::DemasiadoGrande: throw Error(errores::kClaveMalFormada, ruta.string() + " (demasiado grande)");
      case Lectura::Fallo:
        throw Error(errores::kClavesIlegibles,
                    ruta.string() + " (" + std::string(TextoDeError(NumeroDeErrno(err))) + ")");
    }
    std::optional<ClavePublica> c = LeerClavePublica(texto, motivo);
    if (!c) throw Error(errores::kClaveMalFormada, ruta.string() + " (" + motivo + ")");
    c->archivo = ruta.string();
    claves.push_back(std::move(*c));
  }
  return claves;
}

}  // namespace trelvo
