#include "winsvc/zip.h"

#include <dirent.h>
#include <fcntl.h>
#include <isa-l/crc.h>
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
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "base/texto.h"
#include "winsvc/descompresion.h"
#include "winsvc/fallos.h"
#include "winsvc/hilos.h"
#include "winsvc/nombres.h"
#include "winsvc/zip_fuente.h"

namespace trelvo {
namespace {

constexpr std::size_t kBuffer = 256 * 1024;
// Folder descriptors kept open between entries; more are closed and reopened
// on demand, so deep or wide packages never run out of descriptors.
constexpr int kMaxCarpetasAbiertas = 128;
// Memory for the names of the destination's folders; folders used longest
// ago are forgotten beyond it (and read again if visited again).
constexpr std::size_t kMemoriaCarpetas = 1 << 20;
// Uses of folders (a tick each) within which a folder is never forgotten.
constexpr std::uint64_t kRecientes = 64;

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

// A folder of the destination as the extraction knows it. Its descriptor
// stays open while entries written into it are in flight.
struct Carpeta {
  std::string ruta;  // real relative path on disk, "/" joined; "" is the destination
  int fd = -1;
  bool listada = false;  // nombres holds every name in it
  TablaDeNombres nombres;
  int usos = 0;             // entries in flight that write here
  std::uint64_t visto = 0;  // last use, for eviction
};

enum class Fin { Escrito, Datos, Destino };

// Why an entry was skipped: reason and cause in the system's words.
struct Omision {
  int razon = 0;
  std::string causa;
};
Omision Por(int razon, int numero = 0, std::string_view detalle = {}) {
  return {razon, numero ? Error(numero, detalle).Descripcion() : std::string()};
}

// libzip over one slice of the directory; all libzip calls on it (and on
// every slice of the package) hold the one lock.
struct RebanadaAbierta {
  RebanadaAbierta(zip_t* z, std::uint64_t p, std::mutex& c) : za(z), primera(p), cerrojo(c) {}
  ~RebanadaAbierta() {
    std::lock_guard<std::mutex> l(cerrojo);
    zip_discard(za);
  }
  zip_t* za;
  std::uint64_t primera;
  std::mutex& cerrojo;
};

// What the extraction of one entry reported, kept until its turn comes:
// the per-file notice (true) or bytes done (false).
struct Evento {
  bool archivo;
  zip_uint64_t bytes;
};

// One entry on its way. The fields above `eventos` are set before a helper
// takes it; the ones below are shared under the extraction's state lock.
struct Trabajo {
  zip_uint64_t global = 0;  // number in the package
  zip_uint64_t indice = 0;  // in its slice
  std::shared_ptr<RebanadaAbierta> rebanada;
  zip_stat_t st;
  std::string nombre, enDisco, clave;
  zip_uint64_t tamano = 0;
  Carpeta* carpeta = nullptr;
  std::string real;
  bool ausente = false;
  mode_t modo = 0644;
  bool cifrada = false;
  bool crudo = false;    // raw data through libzip, decoded here
  bool barrera = false;  // nothing after it starts before it is reported

  std::vector<Evento> eventos;
  std::size_t leidos = 0;  // events already replayed
  bool listo = false;
  Omision omision;
  bool escrito = false;
};

// Per helper thread: the read buffer and one decoder per method, kept from
// one entry to the next.
struct Taller {
  std::unique_ptr<unsigned char[]> buf{new unsigned char[kBuffer]};
  std::unordered_map<int, std::unique_ptr<Descompresor>> descompresores;

  Descompresor* Para(int metodo, std::uint64_t tamano) {
    auto& d = descompresores[metodo];
    if (!d) return (d = CrearDescompresor(metodo, tamano)).get();
    return d->Reiniciar(tamano) ? d.get() : nullptr;
  }
};
Taller& TallerDelHilo() {
  thread_local Taller t;
  return t;
}

class Extraccion {
 public:
  Extraccion(SistemaArchivos& archivos, const PaqueteZip& paquete, int raiz, std::size_t raizLargo,
             NotificacionesZip& n, const std::string& clave, std::atomic<bool>& abortar)
      : archivos_(archivos), paquete_(paquete), n_(n), clave_(clave), abortar_(abortar), raizLargo_(raizLargo) {
    auto r = std::make_unique<Carpeta>();
    r->fd = raiz;
    raiz_ = r.get();
    carpetas_.emplace("", std::move(r));
    const unsigned hilos = HilosDeTrabajo();
    ventana_ = hilos == 0 ? 1 : 16 * hilos;
    cuadrilla_ = std::make_unique<Cuadrilla>(hilos);
  }
  ~Extraccion() {
    cuadrilla_.reset();  // every helper done before the folders go
    for (auto& [k, c] : carpetas_)
      if (c->fd >= 0) close(c->fd);
  }

  // Reads the directory once for the sizes (progress is a share of them);
  // false, with libzip's code, when the package cannot be read at all.
  bool Preparar(int* codigo) {
    for (std::size_t k = 0; k < paquete_.Rebanadas(); ++k) {
      zip_t* za = paquete_.AbrirRebanada(k, codigo);
      if (za == nullptr) {
        if (k == 0) return false;
        // Its entries are reported one by one as damaged.
        entradas_ = std::max(entradas_, paquete_.Primera(k) + paquete_.Entradas(k));
        continue;
      }
      const zip_int64_t cuantas = zip_get_num_entries(za, 0);
      for (zip_int64_t i = 0; i < cuantas; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, i, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) total_ += st.size;
      }
      entradas_ = std::max(entradas_, paquete_.Primera(k) + static_cast<std::uint64_t>(cuantas));
      if (k == 0)
        abierta_ = std::make_shared<RebanadaAbierta>(za, 0, libzip_);
      else
        zip_discard(za);
    }
    rebanada_ = 0;
    return true;
  }

  void Correr(ResultadoZip& res) {
    n_.Progreso(0);
    ultimo_ = 0;
    std::deque<std::unique_ptr<Trabajo>> enVuelo;
    for (;;) {
      Despachar(enVuelo);
      if (enVuelo.empty()) break;
      Trabajo& t = *enVuelo.front();
      std::vector<Evento> nuevos;
      bool listo;
      {
        std::unique_lock<std::mutex> l(estado_);
        cabeza_ = &t;
        // A small entry is reported when done; a large one as it goes, so
        // the bar moves while it is written.
        hay_.wait(l, [&] { return t.listo || (Grande(t) && t.eventos.size() > t.leidos); });
        nuevos.assign(t.eventos.begin() + static_cast<std::ptrdiff_t>(t.leidos), t.eventos.end());
        t.leidos = t.eventos.size();
        listo = t.listo;
        cabeza_ = nullptr;
      }
      for (const Evento& e : nuevos) {
        if (e.archivo) {
          // A new attempt at the entry (the password's other form) starts
          // again from the bytes before it.
          procesados_ = base_;
          n_.ArchivoActual(t.nombre);
        } else {
          Avanzar(e.bytes);
        }
      }
      if (!listo) continue;
      Finalizar(t);
      enVuelo.pop_front();
      if (abortar_) break;
    }
    // What is still in flight after an abort is not reported; it must end
    // before its folders and slices go.
    {
      std::unique_lock<std::mutex> l(estado_);
      drenando_ = true;
      hay_.wait(l, [&] { return std::all_of(enVuelo.begin(), enVuelo.end(), [](const auto& t) { return t->listo; }); });
    }
    enVuelo.clear();
    res.escritos = escritos_;
    if (abortar_) {
      res.abortado = true;
    } else {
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

  // --- the calling thread: entries are taken in order -----------------------

  void Despachar(std::deque<std::unique_ptr<Trabajo>>& enVuelo) {
    while (!abortar_ && !barrera_ && !esperando_ && siguiente_ < entradas_ && enVuelo.size() < ventana_) {
      auto t = std::make_unique<Trabajo>();
      t->global = siguiente_;
      if (!Tomar(*t)) {
        esperando_ = true;  // it writes where an entry in flight writes: after that one
        return;
      }
      ++siguiente_;
      Trabajo* p = t.get();
      const bool aTrabajar = !p->listo;
      enVuelo.push_back(std::move(t));
      if (p->barrera) barrera_ = true;
      if (aTrabajar) {
        ++p->carpeta->usos;
        enCurso_.insert(p->clave);
        cuadrilla_->Enviar([this, p] { Trabajar(*p); });
      }
    }
  }

  // The slice that holds entry `global`, opened when the walk reaches it.
  std::shared_ptr<RebanadaAbierta> RebanadaDe(std::uint64_t global) {
    while (rebanada_ + 1 < paquete_.Rebanadas() && global >= paquete_.Primera(rebanada_ + 1)) {
      ++rebanada_;
      abierta_.reset();
      int codigo = 0;
      zip_t* za;
      {
        std::lock_guard<std::mutex> l(libzip_);
        za = paquete_.AbrirRebanada(rebanada_, &codigo);
      }
      if (za != nullptr) abierta_ = std::make_shared<RebanadaAbierta>(za, paquete_.Primera(rebanada_), libzip_);
    }
    return abierta_;
  }

  static std::string Clave(const std::vector<std::string>& partes, std::size_t cuantas) {
    std::string c;
    for (std::size_t i = 0; i < cuantas; ++i) c += (i ? "/" : "") + partes[i];
    return Mayusculas(c);
  }

  // Sets the entry up: what is decided without reading its data is decided
  // here (t.listo), the rest goes to a helper. False when it must wait for
  // an entry in flight that writes the same name or one of its folders.
  bool Tomar(Trabajo& t) {
    if (++vueltas_ % 256 == 0) Podar();
    std::shared_ptr<RebanadaAbierta> r = RebanadaDe(t.global);
    zip_stat_init(&t.st);
    t.listo = true;
    bool leido = false;
    zip_uint8_t so = 0;
    zip_uint32_t atributos = 0;
    bool conAtributos = false;
    if (r) {
      t.rebanada = r;
      t.indice = t.global - r->primera;
      std::lock_guard<std::mutex> l(libzip_);
      leido = zip_stat_index(r->za, t.indice, 0, &t.st) == 0 && (t.st.valid & ZIP_STAT_NAME);
      conAtributos = leido && zip_file_get_external_attributes(r->za, t.indice, 0, &so, &atributos) == 0;
    }
    if (!leido) {
      t.nombre = std::to_string(t.global + 1);
      t.nombre.insert(t.nombre.begin(), '#');
      t.omision = Por(kRazonTamano, errores::kPaqueteDanado);
      return true;
    }
    t.tamano = (t.st.valid & ZIP_STAT_SIZE) ? t.st.size : 0;
    t.nombre = ConBarras(t.st.name);
    std::vector<std::string> partes;
    const int rechazo = Componentes(t.st.name, partes);
    t.enDisco = t.nombre;
    if (rechazo == 0) {
      t.enDisco.clear();
      for (const auto& p : partes) t.enDisco += (t.enDisco.empty() ? "" : "\\") + p;
    }
    errno_ = 0;
    if (rechazo != 0) {
      t.omision = Por(kRazonDestino, rechazo);
      return true;
    }
    if (conAtributos && EsEnlace(so, atributos)) {
      t.omision = Por(kRazonDestino, errores::kEntradaEnlace);
      return true;
    }
    if (raizLargo_ + 1 + t.enDisco.size() > kLargoRuta) {
      t.omision = Por(kRazonDestino, errores::kNombreDemasiadoLargo);
      return true;
    }
    // Nothing starts on a name (or under a folder name) an entry in flight
    // is still writing: the later entry must see what the earlier one left.
    t.clave = Clave(partes, partes.size());
    if (!enCurso_.empty())
      for (std::size_t k = 1; k <= partes.size(); ++k)
        if (enCurso_.count(k == partes.size() ? t.clave : Clave(partes, k))) return false;

    const char ultimo = t.nombre.empty() ? '\0' : t.nombre.back();
    // A folder by its trailing separator, or by its attributes alone, read
    // as the common tools read them: the DOS directory attribute from DOS and
    // Windows makers, the directory mode from Unix ones (whose DOS byte may
    // be anything: 0xFF for an empty file).
    const bool atributosDos =
        so == ZIP_OPSYS_DOS || so == ZIP_OPSYS_OS_2 || so == ZIP_OPSYS_WINDOWS_NTFS || so == ZIP_OPSYS_VFAT;
    const bool atributosUnix = so == ZIP_OPSYS_UNIX || so == ZIP_OPSYS_OS_X;
    const bool carpeta = ultimo == '\\' || ultimo == '/' ||
                         (conAtributos && t.tamano == 0 &&
                          ((atributosDos && (atributos & 0x10) != 0) || (atributosUnix && S_ISDIR(atributos >> 16))));
    if (carpeta) {
      if (!Resolver(partes, partes.size())) t.omision = PorDestino();
      return true;
    }
    if (partes.empty()) {
      t.omision = Por(kRazonDestino, errores::kNombreNoValido);
      return true;
    }
    Carpeta* c = Resolver(partes, partes.size() - 1);
    if (c == nullptr) {
      t.omision = PorDestino();
      return true;
    }
    Listar(*c);
    t.real = partes.back();
    if (auto h = c->nombres.Buscar(t.real)) t.real = std::string(h->nombre);
    t.ausente = c->listada && !c->nombres.Buscar(t.real);
    t.modo = (so == ZIP_OPSYS_UNIX && ((atributos >> 16) & 0111) != 0) ? 0755 : 0644;

    t.cifrada = (t.st.valid & ZIP_STAT_ENCRYPTION_METHOD) && t.st.encryption_method != ZIP_EM_NONE;
    // An entry after an encrypted one starts once that one is reported: a
    // wrong password there ends the pass.
    t.barrera = t.cifrada;
    const int metodo = (t.st.valid & ZIP_STAT_COMP_METHOD) ? t.st.comp_method : metodos_zip::kGuardado;
    t.crudo = CrearDescompresor(metodo, 0) != nullptr;
    // A method no library here decodes is named as such, never read as a
    // wrong password (and libzip's own open of such an entry leaks).
    if (!t.crudo && !zip_compression_method_supported(metodo, 0)) {
      t.omision = Por(kRazonTamano, errores::kPaqueteMetodo, NombreDeMetodo(metodo));
      return true;
    }
    if (t.cifrada && !zip_encryption_method_supported(t.st.encryption_method, 0)) {
      t.omision = Por(kRazonTamano, errores::kCifradoNoAdmitido);
      return true;
    }
    if (t.cifrada && clave_.empty()) {
      t.omision = Por(kRazonContrasena);
      return true;
    }
    // Its folder's descriptor stays open while the entry is in flight.
    if (Fd(*c) < 0) {
      t.omision = PorDestino();
      return true;
    }
    t.carpeta = c;
    t.listo = false;
    return true;
  }

  void Finalizar(Trabajo& t) {
    if (t.omision.razon != 0) n_.Omitido(t.nombre, t.enDisco, t.omision.razon, t.omision.causa);
    if (t.escrito) {
      ++escritos_;
      if (t.carpeta->listada) t.carpeta->nombres.Agregar(t.real);
    }
    if (t.carpeta != nullptr && !t.clave.empty() && enCurso_.erase(t.clave)) --t.carpeta->usos;
    procesados_ = base_;
    Avanzar(t.tamano);
    base_ = procesados_;
    if (t.barrera) barrera_ = false;
    esperando_ = false;
  }

  // --- folders of the destination ---------------------------------------------

  void Cerrar(Carpeta& c) {
    if (&c != raiz_ && c.fd >= 0 && c.usos == 0) {
      close(c.fd);
      c.fd = -1;
      --abiertas_;
    }
  }

  // Closes descriptors beyond the limit, and forgets the folders used
  // longest ago once their names take too much memory: a folder visited
  // again is read again.
  void Podar() {
    if (abiertas_ > kMaxCarpetasAbiertas)
      for (auto& [k, c] : carpetas_) Cerrar(*c);
    std::size_t bytes = 0;
    for (auto& [k, c] : carpetas_) bytes += c->nombres.Bytes() + k.size();
    if (bytes <= kMemoriaCarpetas) return;
    std::vector<std::pair<std::uint64_t, const std::string*>> viejas;
    for (auto& [k, c] : carpetas_)
      // The folders of the last entries stay, however large: reading a big
      // folder again for every entry would cost its size each time.
      if (c.get() != raiz_ && c->usos == 0 && c->visto + kRecientes < reloj_) viejas.emplace_back(c->visto, &k);
    std::sort(viejas.begin(), viejas.end());
    for (std::size_t i = 0; i < viejas.size() && bytes > kMemoriaCarpetas / 2; ++i) {
      auto it = carpetas_.find(*viejas[i].second);
      bytes -= std::min(bytes, it->second->nombres.Bytes() + it->first.size());
      if (it->second->fd >= 0) {
        close(it->second->fd);
        --abiertas_;
      }
      carpetas_.erase(it);
    }
  }

  // The folder's descriptor, reopened from the destination without following
  // links when it was closed to save descriptors.
  int Fd(Carpeta& c) {
    c.visto = ++reloj_;
    if (c.fd >= 0 || &c == raiz_) return c.fd;
    int actual = raiz_->fd;
    std::size_t i = 0;
    while (actual >= 0 && i <= c.ruta.size()) {
      std::size_t j = c.ruta.find('/', i);
      if (j == std::string::npos) j = c.ruta.size();
      int sig = -1;
      archivos_.AbrirCarpetaDirecta(actual, c.ruta.substr(i, j - i), &sig);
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
      c.nombres.Agregar(e->d_name);
    }
    closedir(d);
    c.listada = true;
  }

  Carpeta* Subcarpeta(Carpeta& padre, const std::string& clavePadre, const std::string& parte, std::string& clave) {
    clave = clavePadre.empty() ? Mayusculas(parte) : clavePadre + "/" + Mayusculas(parte);
    if (auto it = carpetas_.find(clave); it != carpetas_.end()) {
      it->second->visto = ++reloj_;
      return it->second.get();
    }
    Listar(padre);
    int fdPadre = Fd(padre);
    if (fdPadre < 0) return nullptr;
    std::string real = parte;
    bool nueva = false;
    if (auto h = padre.nombres.Buscar(parte)) {
      real = std::string(h->nombre);
    } else {
      if (int e = archivos_.CrearCarpetaDirecta(fdPadre, parte); e == 0) {
        nueva = true;
      } else if (e != EEXIST) {
        errno_ = e;
        return nullptr;
      }
      padre.nombres.Agregar(parte);
    }
    // A link already standing in the destination is never entered.
    int fd = -1;
    if (int e = archivos_.AbrirCarpetaDirecta(fdPadre, real, &fd)) {
      errno_ = e;
      return nullptr;
    }
    auto c = std::make_unique<Carpeta>();
    c->ruta = padre.ruta.empty() ? real : padre.ruta + "/" + real;
    c->fd = fd;
    c->listada = nueva;
    c->visto = ++reloj_;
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
    if (c != nullptr) c->visto = ++reloj_;
    return c;
  }

  static bool EsEnlace(zip_uint8_t so, zip_uint32_t atributos) {
    if (((atributos >> 16) & S_IFMT) == S_IFLNK) return true;
    // Windows reparse points (junctions, links) from DOS/NTFS/VFAT makers.
    const bool windows = so == ZIP_OPSYS_DOS || so == ZIP_OPSYS_WINDOWS_NTFS || so == ZIP_OPSYS_VFAT;
    return windows && (atributos & 0x400) != 0;
  }

  Omision PorDestino(int err = -1) {
    if (err < 0) err = errno_;
    return Por(kRazonDestino, err ? NumeroDeErrno(err) : 0);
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

  // --- helper threads: one entry's bytes ------------------------------------

  static bool Grande(const Trabajo& t) { return t.tamano > kBuffer; }

  void Avisar(Trabajo& t, Evento e) {
    bool despertar;
    {
      std::lock_guard<std::mutex> l(estado_);
      t.eventos.push_back(e);
      despertar = cabeza_ == &t && Grande(t);
    }
    if (despertar) hay_.notify_one();
  }

  void Trabajar(Trabajo& t) {
    Omision o;
    bool escrito = false;
    if (!abortar_) {
      int err = 0;
      escrito = Extraer(t, o, err);
      if (!escrito && o.razon == kRazonDestino && o.causa.empty()) o = PorDestino(err);
    }
    bool despertar;
    {
      std::lock_guard<std::mutex> l(estado_);
      t.omision = std::move(o);
      t.escrito = escrito;
      t.listo = true;
      despertar = cabeza_ == &t || drenando_;
    }
    if (despertar) hay_.notify_one();
  }

  zip_file_t* AbrirEntrada(Trabajo& t, const char* clave, int* codigo) {
    std::lock_guard<std::mutex> l(libzip_);
    zip_t* za = t.rebanada->za;
    const zip_flags_t banderas = t.crudo ? ZIP_FL_COMPRESSED : 0;
    zip_file_t* f =
        clave ? zip_fopen_index_encrypted(za, t.indice, banderas, clave) : zip_fopen_index(za, t.indice, banderas);
    *codigo = f ? ZIP_ER_OK : zip_error_code_zip(zip_get_error(za));
    zip_error_clear(za);
    return f;
  }
  void CerrarEntrada(zip_file_t* f) {
    std::lock_guard<std::mutex> l(libzip_);
    zip_fclose(f);
  }

  // True when written; otherwise o says why not (err: the errno of a
  // failure to write, when that was it).
  bool Extraer(Trabajo& t, Omision& o, int& err) {
    if (!t.cifrada) {
      // Raw bytes are read straight from the file where the local header
      // says they start: no lock shared with the other helpers (the CRC and
      // the size still judge them). Otherwise libzip reads them.
      std::uint64_t desde = 0;
      zip_file_t* f = nullptr;
      if (!(t.crudo && (t.st.valid & ZIP_STAT_COMP_SIZE) && paquete_.Datos(t.global, t.st.comp_size, &desde))) {
        int codigo;
        f = AbrirEntrada(t, nullptr, &codigo);
        if (f == nullptr) {
          o = Por(RazonApertura(codigo, false));
          return false;
        }
      }
      const Fin fin = Escribir(t, f, nullptr, err, desde);
      if (f != nullptr) CerrarEntrada(f);
      if (fin == Fin::Escrito) return true;
      o = fin == Fin::Destino ? Omision{kRazonDestino, {}} : Por(kRazonTamano);
      return false;
    }
    // The system's code page first; the UTF-8 bytes when they differ.
    std::vector<std::string> claves{AAnsi(clave_)};
    if (claves[0] != clave_) claves.push_back(clave_);
    for (const auto& clave : claves) {
      int codigo;
      zip_file_t* f = AbrirEntrada(t, clave.c_str(), &codigo);
      if (f == nullptr) {
        if (codigo == ZIP_ER_WRONGPASSWD) continue;
        o = Por(RazonApertura(codigo, true));
        return false;
      }
      const Fin fin = Escribir(t, f, &clave, err);
      CerrarEntrada(f);
      if (fin == Fin::Escrito) return true;
      if (fin == Fin::Destino) {
        o = Omision{kRazonDestino, {}};
        return false;
      }
      // Bad data behind a password that passed the quick check: most likely
      // the wrong password; try the next form.
    }
    o = Por(kRazonContrasena);
    return false;
  }

  // Streams the entry into a new file that takes the place of its final
  // name only when every byte has been read and checked (see Reemplazo).
  // Without f, its stored bytes are read from the package at `desde`.
  Fin Escribir(Trabajo& t, zip_file_t* f, const std::string* clave, int& err, std::uint64_t desde = 0) {
    Avisar(t, {true, 0});
    std::unique_ptr<SistemaArchivos::ArchivoNuevo> nuevo;
    // The working folder is emptied before each extraction: a file cut
    // short there by a killed process is never used.
    if (int e = archivos_.CrearArchivoDirecto(t.carpeta->fd, t.real, t.modo, t.ausente, true, &nuevo)) {
      err = e;
      return Fin::Destino;
    }
    Taller& taller = TallerDelHilo();
    const zip_stat_t& st = t.st;
    const int metodo = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : metodos_zip::kGuardado;
    Descompresor* d = t.crudo ? taller.Para(metodo, t.tamano) : nullptr;
    if (t.crudo && d == nullptr) return Fin::Datos;

    Fin fin = Fin::Escrito;
    zip_uint64_t leidos = 0;
    std::uint32_t crc = 0;
    int codigo = ZIP_ER_OK;
    bool enDestino = false;
    const Descompresor::Salida salida = [&](const unsigned char* p, std::size_t n) {
      if (int e = nuevo->Escribir(p, n)) {
        err = e;
        enDestino = true;
        return false;
      }
      crc = crc32_gzip_refl(crc, p, n);
      leidos += n;
      Avisar(t, {false, n});
      return !abortar_;
    };
    std::uint64_t quedan = f == nullptr ? st.comp_size : 0;
    for (;;) {
      zip_int64_t n;
      if (f == nullptr) {
        n = LeerCrudo(taller.buf.get(), static_cast<std::size_t>(std::min<std::uint64_t>(quedan, kBuffer)), desde);
        if (n > 0) {
          desde += static_cast<std::uint64_t>(n);
          quedan -= static_cast<std::uint64_t>(n);
        }
      } else {
        std::lock_guard<std::mutex> l(libzip_);
        n = zip_fread(f, taller.buf.get(), kBuffer);
        if (n < 0) codigo = zip_error_code_zip(zip_file_get_error(f));
      }
      if (n < 0) {
        fin = Fin::Datos;
        break;
      }
      const std::size_t k = static_cast<std::size_t>(n);
      const bool ok = d ? d->Alimentar(taller.buf.get(), k, k == 0, salida) : (k == 0 || salida(taller.buf.get(), k));
      if (!ok) {
        fin = enDestino ? Fin::Destino : Fin::Datos;
        break;
      }
      if (k == 0) break;
    }
    if (fin == Fin::Escrito && d != nullptr && !d->Terminado()) fin = Fin::Datos;  // the stream was cut
    // The CRC of what was decoded here; libzip checks its own. WinZip AE-2
    // entries store no CRC: their authentication code (libzip checks it at
    // the end of the data) stands for it.
    const bool aes = clave != nullptr && LargoSalAes(st.encryption_method) != 0;
    if (fin == Fin::Escrito && t.crudo && (st.valid & ZIP_STAT_CRC) && !(aes && st.crc == 0) && crc != st.crc)
      fin = Fin::Datos;
    // 7-Zip writes AE-2 entries with a zero CRC, which libzip 1.7.3 still
    // checks on stored entries: every such entry ends in a CRC error. Accept
    // it only when all bytes came out and the entry's own authentication code
    // is right.
    if (fin == Fin::Datos && codigo == ZIP_ER_CRC && aes && (st.valid & ZIP_STAT_CRC) && st.crc == 0 &&
        (st.valid & ZIP_STAT_SIZE) && leidos == st.size) {
      std::lock_guard<std::mutex> l(libzip_);
      if (AutenticacionAesValida(t.rebanada->za, t.indice, st, *clave, taller.buf.get())) fin = Fin::Escrito;
    }
    if (fin == Fin::Escrito && (st.valid & ZIP_STAT_SIZE) && leidos != st.size) fin = Fin::Datos;
    if (fin == Fin::Escrito && (st.valid & ZIP_STAT_MTIME)) nuevo->Fechar(st.mtime);
    if (int e = nuevo->Terminar(fin == Fin::Escrito); e != 0 && fin == Fin::Escrito) {
      err = e;
      fin = Fin::Destino;
    }
    return fin;
  }

  // n bytes of the package at desde (fewer only at its end); -1 on a read error.
  zip_int64_t LeerCrudo(unsigned char* buf, std::size_t n, std::uint64_t desde) {
    std::size_t hecho = 0;
    while (hecho < n) {
      const ssize_t r = ::pread(paquete_.Fd(), buf + hecho, n - hecho, static_cast<off_t>(desde + hecho));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return -1;
      if (r == 0) break;
      hecho += static_cast<std::size_t>(r);
    }
    return static_cast<zip_int64_t>(hecho);
  }

  SistemaArchivos& archivos_;
  const PaqueteZip& paquete_;
  NotificacionesZip& n_;
  const std::string& clave_;
  std::atomic<bool>& abortar_;
  std::size_t raizLargo_ = 0;  // bytes of the destination's host path

  std::mutex libzip_;  // every libzip call
  std::shared_ptr<RebanadaAbierta> abierta_;
  std::size_t rebanada_ = 0;
  std::uint64_t entradas_ = 0, siguiente_ = 0;

  // The calling thread's own.
  std::unordered_map<std::string, std::unique_ptr<Carpeta>> carpetas_;  // by folded relative path
  Carpeta* raiz_ = nullptr;
  int abiertas_ = 0;
  int errno_ = 0;
  std::uint64_t reloj_ = 0, vueltas_ = 0;
  std::unordered_set<std::string> enCurso_;  // folded names being written
  std::size_t ventana_ = 1;
  bool barrera_ = false, esperando_ = false;
  long escritos_ = 0;
  zip_uint64_t total_ = 0, procesados_ = 0, base_ = 0;
  int ultimo_ = -1;

  std::mutex estado_;
  std::condition_variable hay_;
  Trabajo* cabeza_ = nullptr;  // the entry whose events are awaited
  bool drenando_ = false;      // every entry's end is awaited

  std::unique_ptr<Cuadrilla> cuadrilla_;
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
  PaqueteZip paquete;
  bool noZip = false;
  if (int err = fd_ >= 0 ? paquete.Abrir(fd_, &noZip) : paquete.Abrir(paquete_, &noZip)) {
    res.error = TextoError(ZIP_ER_OPEN, err);
    return res;
  }
  if (noZip) {
    res.error = TextoError(ZIP_ER_NOZIP);
    return res;
  }
  // An unopenable destination still runs the pass: every entry is then
  // reported as not writable.
  int raiz = -1;
  archivos_.AbrirCarpetaDirecta(SistemaArchivos::kRutaHost, destino_.string(), &raiz);
  Extraccion ex(archivos_, paquete, raiz, destino_.string().size(), n, clave_, abortar_);
  int codigo = 0;
  if (!ex.Preparar(&codigo)) {
    res.error = TextoError(codigo);
    return res;
  }
  res.abierto = true;
  ex.Correr(res);
  return res;
}

}  // namespace trelvo
