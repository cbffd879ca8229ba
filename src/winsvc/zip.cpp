#include "winsvc/zip.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/texto.h"
#include "winsvc/fallos.h"
#include "winsvc/reemplazo.h"

namespace trelvo {
namespace {

constexpr std::size_t kBuffer = 256 * 1024;
// Folder descriptors kept open between entries; more are closed and reopened
// on demand, so deep or wide packages never run out of descriptors.
constexpr int kMaxCarpetasAbiertas = 128;

// The authentication code of a WinZip AES entry, checked here because
// libzip cannot tell a failed check apart from a CRC mismatch. The key
// derivation and the MAC come from OpenSSL's libcrypto.

// HMAC-SHA1 over a stream of data, freed on scope exit.
class HmacSha1 {
 public:
  HmacSha1(const unsigned char* clave, std::size_t n) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac != nullptr) {
      ctx_ = EVP_MAC_CTX_new(mac);
      EVP_MAC_free(mac);
    }
    char digesto[] = "SHA1";
    OSSL_PARAM parametros[] = {OSSL_PARAM_construct_utf8_string("digest", digesto, 0), OSSL_PARAM_construct_end()};
    ok_ = ctx_ != nullptr && EVP_MAC_init(ctx_, clave, n, parametros) == 1;
  }
  ~HmacSha1() { EVP_MAC_CTX_free(ctx_); }
  HmacSha1(const HmacSha1&) = delete;
  HmacSha1& operator=(const HmacSha1&) = delete;
  void Agregar(const unsigned char* d, std::size_t n) { ok_ = ok_ && EVP_MAC_update(ctx_, d, n) == 1; }
  // The 20-byte code; nothing when the library failed.
  std::optional<std::array<unsigned char, 20>> Final() {
    std::array<unsigned char, 20> r{};
    std::size_t largo = 0;
    if (!ok_ || EVP_MAC_final(ctx_, r.data(), &largo, r.size()) != 1 || largo != r.size()) return std::nullopt;
    return r;
  }

 private:
  EVP_MAC_CTX* ctx_ = nullptr;
  bool ok_ = false;
};

std::vector<unsigned char> Pbkdf2Sha1(const std::string& clave, const unsigned char* sal, std::size_t nSal,
                                      int iteraciones, std::size_t largo) {
  std::vector<unsigned char> r(largo);
  if (PKCS5_PBKDF2_HMAC_SHA1(clave.data(), static_cast<int>(clave.size()), sal, static_cast<int>(nSal), iteraciones,
                             static_cast<int>(largo), r.data()) != 1)
    r.clear();
  return r;
}

std::size_t LargoSalAes(zip_uint16_t metodo) {
  switch (metodo) {
    case ZIP_EM_AES_128: return 8;
    case ZIP_EM_AES_192: return 12;
    case ZIP_EM_AES_256: return 16;
    default: return 0;
  }
}

// Reads the entry's raw bytes (salt, verifier, ciphertext, 10-byte code) and
// checks the WinZip AES authentication code with the given password bytes.
bool AutenticacionAesValida(zip_t* za, zip_uint64_t indice, const zip_stat_t& st, const std::string& clave,
                            unsigned char* buf) {
  const std::size_t sal = LargoSalAes(st.encryption_method);
  if (sal == 0 || !(st.valid & ZIP_STAT_COMP_SIZE) || st.comp_size < sal + 2 + 10) return false;
  zip_file_t* f = zip_fopen_index(za, indice, ZIP_FL_ENCRYPTED);
  if (f == nullptr) return false;
  const zip_uint64_t total = st.comp_size, finDatos = total - 10;
  std::vector<unsigned char> cabecera, codigo;
  std::unique_ptr<HmacSha1> hmac;
  zip_uint64_t pos = 0;
  bool ok = true;
  while (pos < total) {
    zip_int64_t n = zip_fread(f, buf, kBuffer);
    if (n <= 0) {
      ok = false;
      break;
    }
    for (zip_uint64_t j = 0; j < static_cast<zip_uint64_t>(n);) {
      const zip_uint64_t p = pos + j;
      if (p < sal + 2) {
        cabecera.push_back(buf[j++]);
        if (cabecera.size() == sal + 2) {
          auto derivada = Pbkdf2Sha1(clave, cabecera.data(), sal, 1000, 4 * sal + 2);
          if (derivada.empty() || derivada[4 * sal] != cabecera[sal] || derivada[4 * sal + 1] != cabecera[sal + 1]) {
            ok = false;
            break;
          }
          hmac = std::make_unique<HmacSha1>(derivada.data() + 2 * sal, 2 * sal);
        }
      } else if (p < finDatos) {
        zip_uint64_t k = std::min<zip_uint64_t>(static_cast<zip_uint64_t>(n) - j, finDatos - p);
        hmac->Agregar(buf + j, k);
        j += k;
      } else if (p < total) {
        codigo.push_back(buf[j++]);
      } else {
        ok = false;  // more bytes than the entry declares
        break;
      }
    }
    if (!ok) break;
    pos += static_cast<zip_uint64_t>(n);
  }
  zip_fclose(f);
  if (!ok || !hmac || codigo.size() != 10) return false;
  auto calculado = hmac->Final();
  return calculado && CRYPTO_memcmp(codigo.data(), calculado->data(), codigo.size()) == 0;
}

// ---------------------------------------------------------------------------

std::string ConBarras(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// Longest name of one component, and of a whole path, the host accepts.
constexpr std::size_t kLargoNombre = NAME_MAX;
constexpr std::size_t kLargoRuta = PATH_MAX - 1;

// Characters Windows cannot hold in a name.
bool CaracterProhibido(unsigned char c) { return c < 0x20 || c == 0x7F || std::strchr("<>:\"|?*", c) != nullptr; }

// Splits an entry name into folder components. 0 when the name is one
// Windows could hold inside the working folder; otherwise the error number
// that says why not (outside the folder, a name Windows cannot hold, too long).
int Componentes(const std::string& nombre, std::vector<std::string>& partes) {
  partes.clear();
  if (nombre.empty() || nombre[0] == '/' || nombre[0] == '\\') return errores::kEntradaFueraDeCarpeta;
  std::size_t i = 0;
  while (i <= nombre.size()) {
    std::size_t j = nombre.find_first_of("/\\", i);
    if (j == std::string::npos) j = nombre.size();
    std::string parte = nombre.substr(i, j - i);
    i = j + 1;
    if (parte.empty() || parte == ".") continue;
    if (parte == "..") return errores::kEntradaFueraDeCarpeta;
    // ":" also catches drive letters and alternate streams.
    for (unsigned char c : parte)
      if (CaracterProhibido(c))
        return c == ':' && partes.empty() ? errores::kEntradaFueraDeCarpeta : errores::kNombreNoValido;
    // Windows drops a final dot or blank: "a." and "a" would be one file,
    // and a name of dots alone is no name at all.
    if (parte.back() == '.' || parte.back() == ' ') return errores::kNombreNoValido;
    if (parte.size() > kLargoNombre) return errores::kNombreDemasiadoLargo;
    partes.push_back(std::move(parte));
  }
  return 0;
}

struct Carpeta {
  std::string ruta;  // real relative path on disk, "/" joined; "" is the destination
  int fd = -1;
  bool listada = false;
  std::unordered_map<std::string, std::string, HashSinCaso, IgualSinCaso> nombres;  // any case -> real name
};

enum class Fin { Escrito, Datos, Destino };

class Extraccion {
 public:
  Extraccion(zip_t* za, int raiz, std::size_t raizLargo, NotificacionesZip& n, const std::string& clave,
             std::atomic<bool>& abortar)
      : za_(za), n_(n), clave_(clave), abortar_(abortar), buf_(new unsigned char[kBuffer]), raizLargo_(raizLargo) {
    auto r = std::make_unique<Carpeta>();
    r->fd = raiz;
    raiz_ = r.get();
    carpetas_.emplace("", std::move(r));
  }
  ~Extraccion() {
    for (auto& [k, c] : carpetas_)
      if (c->fd >= 0) close(c->fd);
  }

  void Correr(ResultadoZip& res) {
    const zip_int64_t cuantas = zip_get_num_entries(za_, 0);
    for (zip_int64_t i = 0; i < cuantas; ++i) {
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(za_, i, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) total_ += st.size;
    }
    n_.Progreso(0);
    ultimo_ = 0;
    for (zip_int64_t i = 0; i < cuantas; ++i) {
      Entrada(static_cast<zip_uint64_t>(i));
      if (abortar_) {
        res.abortado = true;
        break;
      }
    }
    res.escritos = escritos_;
    if (!res.abortado) {
      if (ultimo_ < 100) n_.Progreso(100);
      n_.Terminado(escritos_);
    }
  }

 private:
  void Avanzar(zip_uint64_t bytes) {
    procesados_ += bytes;
    if (total_ == 0) return;
    int pct = static_cast<int>(std::min<zip_uint64_t>(100, procesados_ * 100 / total_));
    if (pct > ultimo_) {
      ultimo_ = pct;
      n_.Progreso(pct);
    }
  }

  void Cerrar(Carpeta& c) {
    if (&c != raiz_ && c.fd >= 0) {
      close(c.fd);
      c.fd = -1;
      --abiertas_;
    }
  }

  // The folder's descriptor, reopened from the destination without following
  // links when it was closed to save descriptors.
  int Fd(Carpeta& c) {
    if (c.fd >= 0 || &c == raiz_) return c.fd;
    int actual = raiz_->fd;
    std::size_t i = 0;
    while (actual >= 0 && i <= c.ruta.size()) {
      std::size_t j = c.ruta.find('/', i);
      if (j == std::string::npos) j = c.ruta.size();
      int sig = openat(actual, c.ruta.substr(i, j - i).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (actual != raiz_->fd) close(actual);
      actual = sig;
      i = j + 1;
    }
    if (actual >= 0) {
      c.fd = actual;
      ++abiertas_;
    }
    return actual;
  }

  // Loads the names already in the folder once, for the case-insensitive match.
  void Listar(Carpeta& c) {
    if (c.listada) return;
    int fd = Fd(c);
    if (fd < 0) return;
    int copia = dup(fd);
    if (copia < 0) return;
    DIR* d = fdopendir(copia);
    if (d == nullptr) {
      close(copia);
      return;
    }
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      c.nombres.emplace(e->d_name, e->d_name);
    }
    closedir(d);
    c.listada = true;
  }

  Carpeta* Subcarpeta(Carpeta& padre, const std::string& clavePadre, const std::string& parte, std::string& clave) {
    clave = clavePadre.empty() ? parte : clavePadre + "/" + parte;
    if (auto it = carpetas_.find(clave); it != carpetas_.end()) {
      clave = it->first;
      return it->second.get();
    }
    Listar(padre);
    int fdPadre = Fd(padre);
    if (fdPadre < 0) return nullptr;
    std::string real = parte;
    bool nueva = false;
    if (auto it = padre.nombres.find(parte); it != padre.nombres.end()) {
      real = it->second;
    } else {
      if (mkdirat(fdPadre, parte.c_str(), 0755) == 0) {
        nueva = true;
      } else if (errno != EEXIST) {
        errno_ = errno;
        return nullptr;
      }
      padre.nombres.emplace(parte, parte);
    }
    // O_NOFOLLOW: a link already standing in the destination is never entered.
    int fd = openat(fdPadre, real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      errno_ = errno;
      return nullptr;
    }
    auto c = std::make_unique<Carpeta>();
    c->ruta = padre.ruta.empty() ? real : padre.ruta + "/" + real;
    c->fd = fd;
    c->listada = nueva;
    ++abiertas_;
    Carpeta* r = c.get();
    carpetas_.emplace(clave, std::move(c));
    return r;
  }

  Carpeta* Resolver(const std::vector<std::string>& partes, std::size_t cuantas) {
    Carpeta* c = raiz_;
    std::string clave;
    for (std::size_t i = 0; i < cuantas && c != nullptr; ++i) {
      std::string sig;
      c = Subcarpeta(*c, clave, partes[i], sig);
      clave = std::move(sig);
    }
    return c;
  }

  static bool EsEnlace(zip_t* za, zip_uint64_t i) {
    zip_uint8_t so = 0;
    zip_uint32_t atributos = 0;
    if (zip_file_get_external_attributes(za, i, 0, &so, &atributos) != 0) return false;
    if (((atributos >> 16) & S_IFMT) == S_IFLNK) return true;
    // Windows reparse points (junctions, links) from DOS/NTFS/VFAT makers.
    const bool windows = so == ZIP_OPSYS_DOS || so == ZIP_OPSYS_WINDOWS_NTFS || so == ZIP_OPSYS_VFAT;
    return windows && (atributos & 0x400) != 0;
  }

  static mode_t Modo(zip_t* za, zip_uint64_t i) {
    zip_uint8_t so = 0;
    zip_uint32_t atributos = 0;
    if (zip_file_get_external_attributes(za, i, 0, &so, &atributos) == 0 && so == ZIP_OPSYS_UNIX &&
        ((atributos >> 16) & 0111) != 0)
      return 0755;
    return 0644;
  }

  // The cause of the last failure to write, for the skipped entry's line.
  struct Omision {
    int razon = 0;
    std::string causa;
  };
  static Omision Por(int razon, int numero = 0) { return {razon, numero ? std::string(TextoDeError(numero)) : ""}; }
  Omision PorDestino() { return Por(kRazonDestino, errno_ ? NumeroDeErrno(errno_) : 0); }

  void Entrada(zip_uint64_t i) {
    if (abiertas_ > kMaxCarpetasAbiertas)
      for (auto& [k, c] : carpetas_) Cerrar(*c);
    zip_stat_t st;
    zip_stat_init(&st);
    const zip_uint64_t base = procesados_;
    if (zip_stat_index(za_, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
      n_.Omitido("#" + std::to_string(i + 1), "", kRazonTamano, std::string(TextoDeError(errores::kPaqueteDanado)));
      return;
    }
    const zip_uint64_t tamano = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    const std::string nombre = ConBarras(st.name);
    std::vector<std::string> partes;
    const int rechazo = Componentes(st.name, partes);
    std::string enDisco = nombre;
    if (rechazo == 0) {
      enDisco.clear();
      for (const auto& p : partes) enDisco += (enDisco.empty() ? "" : "\\") + p;
    }
    errno_ = 0;
    Omision o;
    if (rechazo != 0)
      o = Por(kRazonDestino, rechazo);
    else if (EsEnlace(za_, i))
      o = Por(kRazonDestino, errores::kEntradaEnlace);
    else if (raizLargo_ + 1 + enDisco.size() > kLargoRuta)
      o = Por(kRazonDestino, errores::kNombreDemasiadoLargo);
    else
      o = Extraer(i, st, partes, nombre);
    if (o.razon != 0) n_.Omitido(nombre, enDisco, o.razon, o.causa);
    procesados_ = base;
    Avanzar(tamano);
  }

  // Razon 0 when the entry was handled, otherwise why it was skipped.
  Omision Extraer(zip_uint64_t i, const zip_stat_t& st, const std::vector<std::string>& partes,
                  const std::string& nombre) {
    const char ultimo = nombre.empty() ? '\0' : nombre.back();
    if (ultimo == '\\' || ultimo == '/') return Resolver(partes, partes.size()) ? Omision{} : PorDestino();
    if (partes.empty()) return Por(kRazonDestino, errores::kNombreNoValido);
    Carpeta* c = Resolver(partes, partes.size() - 1);
    if (c == nullptr) return PorDestino();
    Listar(*c);
    std::string real = partes.back();
    if (auto it = c->nombres.find(real); it != c->nombres.end()) real = it->second;

    const bool cifrada = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    // A method this build cannot decode is named as such, never read as a
    // wrong password (and libzip's own open of such an entry leaks).
    if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
      return Por(kRazonTamano, errores::kPaqueteMetodo);
    if (cifrada && !zip_encryption_method_supported(st.encryption_method, 0))
      return Por(kRazonTamano, errores::kCifradoNoAdmitido);
    if (!cifrada) {
      zip_file_t* f = zip_fopen_index(za_, i, 0);
      if (f == nullptr) return Por(RazonApertura(zip_error_code_zip(zip_get_error(za_)), false));
      Fin fin = Escribir(f, i, st, *c, real, nombre, nullptr);
      zip_fclose(f);
      return fin == Fin::Escrito ? Omision{} : fin == Fin::Destino ? PorDestino() : Por(kRazonTamano);
    }
    if (clave_.empty()) return Por(kRazonContrasena);
    // The system's code page first; the UTF-8 bytes when they differ.
    std::vector<std::string> claves{AAnsi(clave_)};
    if (claves[0] != clave_) claves.push_back(clave_);
    for (const auto& clave : claves) {
      zip_file_t* f = zip_fopen_index_encrypted(za_, i, 0, clave.c_str());
      if (f == nullptr) {
        int codigo = zip_error_code_zip(zip_get_error(za_));
        zip_error_clear(za_);
        if (codigo == ZIP_ER_WRONGPASSWD) continue;
        return Por(RazonApertura(codigo, true));
      }
      Fin fin = Escribir(f, i, st, *c, real, nombre, &clave);
      zip_fclose(f);
      if (fin == Fin::Escrito) return {};
      if (fin == Fin::Destino) return PorDestino();
      // Bad data behind a password that passed the quick check: most likely
      // the wrong password; try the next form.
    }
    return Por(kRazonContrasena);
  }

  static int RazonApertura(int codigo, bool cifrada) {
    switch (codigo) {
      case ZIP_ER_NOPASSWD:
      case ZIP_ER_WRONGPASSWD:
      case ZIP_ER_ENCRNOTSUPP: return kRazonContrasena;
      case ZIP_ER_MEMORY: return kRazonDestino;
      default: return cifrada ? kRazonContrasena : kRazonTamano;
    }
  }

  // Streams the entry into a new file that takes the place of its final
  // name only when every byte has been read and checked (see Reemplazo).
  Fin Escribir(zip_file_t* f, zip_uint64_t i, const zip_stat_t& st, Carpeta& c, const std::string& real,
               const std::string& nombre, const std::string* clave) {
    const zip_uint64_t base = procesados_;
    n_.ArchivoActual(nombre);
    int dfd = Fd(c);
    if (dfd < 0) return Fin::Destino;
    Reemplazo nuevo(dfd, real);
    if (int e = nuevo.Abrir(Modo(za_, i), c.listada && c.nombres.count(real) == 0)) {
      errno_ = e;
      return Fin::Destino;
    }

    Fin fin = Fin::Escrito;
    zip_uint64_t leidos = 0;
    int codigo = ZIP_ER_OK;
    for (;;) {
      zip_int64_t n = zip_fread(f, buf_.get(), kBuffer);
      if (n < 0) {
        codigo = zip_error_code_zip(zip_file_get_error(f));
        fin = Fin::Datos;
        break;
      }
      if (n == 0) break;
      if (int e = EscribirTodo(nuevo.fd(), buf_.get(), static_cast<std::size_t>(n))) {
        errno_ = e;
        fin = Fin::Destino;
        break;
      }
      leidos += static_cast<zip_uint64_t>(n);
      Avanzar(static_cast<zip_uint64_t>(n));
    }
    // 7-Zip writes AE-2 entries with a zero CRC, which libzip 1.7.3 still
    // checks: every such entry ends in a CRC error. Accept it only when all
    // bytes came out and the entry's own authentication code is right.
    if (fin == Fin::Datos && codigo == ZIP_ER_CRC && clave != nullptr && (st.valid & ZIP_STAT_CRC) && st.crc == 0 &&
        (st.valid & ZIP_STAT_SIZE) && leidos == st.size && LargoSalAes(st.encryption_method) != 0 &&
        AutenticacionAesValida(za_, i, st, *clave, buf_.get()))
      fin = Fin::Escrito;
    if (fin == Fin::Escrito && (st.valid & ZIP_STAT_SIZE) && leidos != st.size) fin = Fin::Datos;
    if (fin == Fin::Escrito && (st.valid & ZIP_STAT_MTIME)) {
      timespec tiempos[2] = {{0, UTIME_OMIT}, {st.mtime, 0}};
      futimens(nuevo.fd(), tiempos);
    }
    if (int e = nuevo.Terminar(fin == Fin::Escrito); e != 0 && fin == Fin::Escrito) {
      errno_ = e;
      fin = Fin::Destino;
    }
    if (fin != Fin::Escrito) {
      procesados_ = base;
      return fin;
    }
    if (c.listada) c.nombres.emplace(real, real);
    ++escritos_;
    return fin;
  }

  zip_t* za_;
  NotificacionesZip& n_;
  const std::string& clave_;
  std::atomic<bool>& abortar_;
  std::unique_ptr<unsigned char[]> buf_;
  std::unordered_map<std::string, std::unique_ptr<Carpeta>, HashSinCaso, IgualSinCaso> carpetas_;
  Carpeta* raiz_ = nullptr;
  int abiertas_ = 0;
  int errno_ = 0;
  std::size_t raizLargo_ = 0;  // bytes of the destination's host path
  long escritos_ = 0;
  zip_uint64_t total_ = 0, procesados_ = 0;
  int ultimo_ = -1;
};

// The package read with pread at an offset kept here: libzip's own file
// source seeks before every read, a system call per read saved.
class FuentePaquete {
 public:
  // Takes fd; returns nullptr (fd closed) when libzip cannot take it.
  static zip_source_t* Crear(int fd, zip_uint64_t tamano, zip_error_t* error) {
    auto* f = new FuentePaquete(fd, tamano);
    zip_source_t* s = zip_source_function_create(&FuentePaquete::Llamada, f, error);
    if (s == nullptr) delete f;
    return s;
  }

 private:
  FuentePaquete(int fd, zip_uint64_t tamano) : fd_(fd), tamano_(tamano) { zip_error_init(&error_); }
  ~FuentePaquete() {
    zip_error_fini(&error_);
    close(fd_);
  }

  static zip_int64_t Llamada(void* datos, void* dato, zip_uint64_t largo, zip_source_cmd_t orden) {
    auto* f = static_cast<FuentePaquete*>(datos);
    switch (orden) {
      case ZIP_SOURCE_OPEN: f->pos_ = 0; return 0;
      case ZIP_SOURCE_READ: return f->Leer(static_cast<unsigned char*>(dato), largo);
      case ZIP_SOURCE_CLOSE: return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(dato);
        zip_stat_init(st);
        st->size = f->tamano_;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&f->error_, dato, largo);
      case ZIP_SOURCE_FREE: delete f; return 0;
      case ZIP_SOURCE_SEEK: {
        zip_int64_t nueva = zip_source_seek_compute_offset(f->pos_, f->tamano_, dato, largo, &f->error_);
        if (nueva < 0) return -1;
        f->pos_ = static_cast<zip_uint64_t>(nueva);
        return 0;
      }
      case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(f->pos_);
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
      default: zip_error_set(&f->error_, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
  }

  zip_int64_t Leer(unsigned char* dato, zip_uint64_t largo) {
    if (pos_ >= tamano_) return 0;
    largo = std::min<zip_uint64_t>({largo, tamano_ - pos_, zip_uint64_t{1} << 30});
    for (;;) {
      ssize_t n = pread(fd_, dato, largo, static_cast<off_t>(pos_));
      if (n >= 0) {
        pos_ += static_cast<zip_uint64_t>(n);
        return n;
      }
      if (errno != EINTR) {
        zip_error_set(&error_, ZIP_ER_READ, errno);
        return -1;
      }
    }
  }

  int fd_;
  zip_uint64_t tamano_, pos_ = 0;
  zip_error_t error_;
};

// Our own text for a libzip error: its English message never reaches a line.
std::string TextoError(int codigo, int err = 0) {
  int numero;
  switch (codigo) {
    case ZIP_ER_OPEN: numero = errores::kPaqueteNoAbierto; break;
    case ZIP_ER_NOZIP: numero = errores::kPaqueteNoZip; break;
    case ZIP_ER_MEMORY: numero = errores::kMemoriaInsuficiente; break;
    case ZIP_ER_READ:
    case ZIP_ER_SEEK: numero = errores::kPaqueteLectura; break;
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP: numero = errores::kPaqueteMetodo; break;
    default: numero = errores::kPaqueteDanado; break;
  }
  return Error(numero, err != 0 ? TextoDeError(NumeroDeErrno(err)) : std::string_view()).Descripcion();
}

}  // namespace

ResultadoZip ComponenteZip::Extraer(NotificacionesZip& n) {
  abortar_ = false;
  ResultadoZip res;
  const int fd = open(paquete_.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat sp;
  if (fd < 0 || fstat(fd, &sp) != 0) {
    res.error = TextoError(ZIP_ER_OPEN, errno);
    if (fd >= 0) close(fd);
    return res;
  }
  // libzip takes an empty file for an empty archive; a package it is not,
  // nor is a folder or a device.
  if (!S_ISREG(sp.st_mode) || sp.st_size == 0) {
    res.error = TextoError(ZIP_ER_NOZIP);
    close(fd);
    return res;
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_t* za = nullptr;
  if (zip_source_t* fuente = FuentePaquete::Crear(fd, static_cast<zip_uint64_t>(sp.st_size), &error)) {
    za = zip_open_from_source(fuente, ZIP_RDONLY, &error);
    if (za == nullptr) zip_source_free(fuente);
  }
  const int codigo = zip_error_code_zip(&error);
  zip_error_fini(&error);
  if (za == nullptr) {
    res.error = TextoError(codigo);
    return res;
  }
  res.abierto = true;
  // An unopenable destination still runs the pass: every entry is then
  // reported as not writable.
  int raiz = open(destino_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  {
    Extraccion ex(za, raiz, destino_.string().size(), n, clave_, abortar_);
    ex.Correr(res);
  }
  zip_discard(za);
  return res;
}

}  // namespace trelvo
