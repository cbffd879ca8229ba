/*
 * Prepares a ZIP package on a file descriptor for libzip and lets it be read in parts. Abrir
 * checks the file, then Analizar finds the end record (classic or Zip64) and the offset of any
 * bytes in front of the archive. Analizar then walks the central directory, notes each entry's
 * local header, and cuts a large directory into slices. AbrirRebanada hands libzip a custom
 * source: the file up to the end of one slice, followed by an end record built for that slice, so
 * libzip parses only that slice's records. Datos finds an entry's compressed bytes directly. If
 * Analizar gives up early, no slices or local offsets are kept, AbrirRebanada serves the whole
 * file, and Datos returns false.
 */
#include "winsvc/zip_fuente.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace trelvo {

namespace {

// A directory slice holds at most this many entries or bytes: libzip's
// records of one slice then take a few hundred kilobytes.
constexpr std::uint64_t kEntradasPorRebanada = 1024;
constexpr std::uint64_t kBytesPorRebanada = 256 * 1024;

constexpr std::uint32_t kFirmaFin = 0x06054b50, kFirmaFin64 = 0x06064b50, kFirmaLocalizador = 0x07064b50,
                        kFirmaCentral = 0x02014b50, kFirmaLocal = 0x04034b50;
constexpr std::size_t kLargoFin = 22, kLargoFin64 = 56, kLargoLocalizador = 20, kLargoCentral = 46, kLargoLocal = 30;
constexpr std::uint64_t kSinLugar = ~std::uint64_t{0};

// Reads `bytes` bytes as a little-endian integer. For example, 50 4b 05 06 gives kFirmaFin.
std::uint64_t Le(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
// Appends the low `bytes` bytes of x in little-endian order; higher bytes are dropped.
void PonerLe(std::vector<unsigned char>& v, std::uint64_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(static_cast<unsigned char>(x >> (8 * i)));
}

// Reads exactly n bytes at `desde`, retrying after EINTR. A read error or an early end of file
// (pread returning 0) gives false.
bool LeerEn(int fd, std::uint64_t desde, unsigned char* destino, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::pread(fd, destino, n, static_cast<off_t>(desde));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    destino += r;
    desde += static_cast<std::uint64_t>(r);
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// The bytes libzip reads: the file from `desplazamiento` on, cut at `largo`
// and followed by `cola` (the end record of a slice). pread at an offset
// kept here: no seek per read.
class Fuente {
 public:
  // On success the zip source owns the Fuente and deletes it on ZIP_SOURCE_FREE; if creating the
  // source fails, it is deleted here.
  static zip_source_t* Crear(int fd, std::uint64_t desplazamiento, std::uint64_t largo, std::vector<unsigned char> cola,
                             zip_error_t* error) {
    auto* f = new Fuente(fd, desplazamiento, largo, std::move(cola));
    zip_source_t* s = zip_source_function_create(&Fuente::Llamada, f, error);
    if (s == nullptr) delete f;
    return s;
  }

 private:
  Fuente(int fd, std::uint64_t desplazamiento, std::uint64_t largo, std::vector<unsigned char> cola)
      : fd_(fd), desplazamiento_(desplazamiento), largo_(largo), cola_(std::move(cola)) {
    zip_error_init(&error_);
  }
  ~Fuente() { zip_error_fini(&error_); }
  std::uint64_t Tamano() const { return largo_ + cola_.size(); }

  // libzip's callback; the commands listed under SUPPORTS make this a seekable read source, and
  // any other command fails with ZIP_ER_OPNOTSUPP.
  static zip_int64_t Llamada(void* datos, void* dato, zip_uint64_t largo, zip_source_cmd_t orden) {
    auto* f = static_cast<Fuente*>(datos);
    switch (orden) {
      // Each open starts again at position 0 of the combined bytes.
      case ZIP_SOURCE_OPEN: f->pos_ = 0; return 0;
      case ZIP_SOURCE_READ: return f->Leer(static_cast<unsigned char*>(dato), largo);
      case ZIP_SOURCE_CLOSE: return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(dato);
        zip_stat_init(st);
        st->size = f->Tamano();
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&f->error_, dato, largo);
      case ZIP_SOURCE_FREE: delete f; return 0;
      case ZIP_SOURCE_SEEK: {
        zip_int64_t nueva = zip_source_seek_compute_offset(f->pos_, f->Tamano(), dato, largo, &f->error_);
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

  // Positions count over the combined view: file bytes [0, largo_) then the tail. Example:
  // largo_=100, tail of 22, pos_=90, request 50: clamped to 32, pread gives 10, and the other 22
  // come from the tail at index 0.
  zip_int64_t Leer(unsigned char* dato, zip_uint64_t largo) {
    const std::uint64_t total = Tamano();
    if (pos_ >= total) return 0;
    // Each read is capped at 1 GiB and at what remains.
    largo = std::min<zip_uint64_t>({largo, total - pos_, zip_uint64_t{1} << 30});
    zip_uint64_t hecho = 0;
    if (pos_ < largo_) {
      const std::size_t pedido = static_cast<std::size_t>(std::min<zip_uint64_t>(largo, largo_ - pos_));
      for (;;) {
        const ssize_t n = ::pread(fd_, dato, pedido, static_cast<off_t>(desplazamiento_ + pos_));
        if (n >= 0) {
          hecho = static_cast<zip_uint64_t>(n);
          break;
        }
        if (errno != EINTR) {
          zip_error_set(&error_, ZIP_ER_READ, errno);
          return -1;
        }
      }
      // A short read of the file itself ends here; the caller asks again.
      if (hecho < pedido || hecho == largo) {
        pos_ += hecho;
        return static_cast<zip_int64_t>(hecho);
      }
    }
    // On this path, either the file part was just fully read (enCola is 0) or pos_ was already
    // past it (hecho is 0).
    const std::size_t enCola = static_cast<std::size_t>(pos_ + hecho - largo_);
    const std::size_t resto = static_cast<std::size_t>(largo - hecho);
    std::memcpy(dato + hecho, cola_.data() + enCola, resto);
    hecho += resto;
    pos_ += hecho;
    return static_cast<zip_int64_t>(hecho);
  }

  int fd_;
  std::uint64_t desplazamiento_, largo_;
  std::vector<unsigned char> cola_;
  zip_uint64_t pos_ = 0;
  zip_error_t error_;
};

// The local header offset a central record names (its Zip64 extra field
// holds it when the record's own field is all ones); kSinLugar when the
// record does not say. r holds the whole record.
std::uint64_t LocalDe(const unsigned char* r) {
  // Offset 42 holds the local header offset, 28 the name length, 30 the extra length.
  const std::uint64_t local = Le(r + 42, 4);
  if (local != 0xFFFFFFFF) return local;
  const std::uint64_t nombre = Le(r + 28, 2), extra = Le(r + 30, 2);
  const unsigned char* e = r + kLargoCentral + nombre;
  // Walks the extra field's (id, size) blocks and stops at one that overruns it.
  for (std::uint64_t i = 0; i + 4 <= extra;) {
    const std::uint64_t id = Le(e + i, 2), n = Le(e + i + 2, 2);
    if (i + 4 + n > extra) break;
    if (id == 0x0001) {
      // Only the fields whose record value is all ones, in this order.
      std::uint64_t k = 0;
      // The Zip64 block lists, in order, the uncompressed size (record field at 24), then the
      // compressed size (20), then the offset. Example: with both sizes all ones, the offset is at
      // byte 16 of the block, which must be at least 24 bytes.
      if (Le(r + 24, 4) == 0xFFFFFFFF) k += 8;
      if (Le(r + 20, 4) == 0xFFFFFFFF) k += 8;
      return k + 8 <= n ? Le(e + i + 4 + k, 8) : kSinLugar;
    }
    i += 4 + n;
  }
  return kSinLugar;
}

// The end record naming one slice of the directory, placed right after it.
std::vector<unsigned char> FinDeRebanada(std::uint64_t desde, std::uint64_t hasta, std::uint64_t entradas) {
  std::vector<unsigned char> v;
  const std::uint64_t largo = hasta - desde;
  // 0xFFFF and 0xFFFFFFFF themselves mean "see Zip64", so reaching them also needs the Zip64 form.
  const bool de64 = entradas >= 0xFFFF || largo >= 0xFFFFFFFF || desde >= 0xFFFFFFFF || hasta >= 0xFFFFFFFF;
  if (de64) {
    // Zip64 end record (56 bytes) placed at `hasta`, then the locator pointing to `hasta`, one
    // disk in total.
    PonerLe(v, kFirmaFin64, 4);
    PonerLe(v, kLargoFin64 - 12, 8);
    PonerLe(v, 45, 2);
    PonerLe(v, 45, 2);
    PonerLe(v, 0, 4);
    PonerLe(v, 0, 4);
    PonerLe(v, entradas, 8);
    PonerLe(v, entradas, 8);
    PonerLe(v, largo, 8);
    PonerLe(v, desde, 8);
    PonerLe(v, kFirmaLocalizador, 4);
    PonerLe(v, 0, 4);
    PonerLe(v, hasta, 8);
    PonerLe(v, 1, 4);
  }
  // Classic end record with no comment; disk numbers are zero.
  PonerLe(v, kFirmaFin, 4);
  PonerLe(v, 0, 2);
  PonerLe(v, 0, 2);
  PonerLe(v, de64 ? 0xFFFF : entradas, 2);
  PonerLe(v, de64 ? 0xFFFF : entradas, 2);
  PonerLe(v, de64 ? 0xFFFFFFFF : largo, 4);
  PonerLe(v, de64 ? 0xFFFFFFFF : desde, 4);
  PonerLe(v, 0, 2);
  return v;
}

}  // namespace

int PaqueteZip::Abrir(const std::filesystem::path& ruta, bool* noZip) {
  *noZip = false;
  // The descriptor opened here is owned and closed by the destructor.
  fd_ = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return errno;
  propio_ = true;
  return Abrir(fd_, noZip);
}

// A descriptor passed in is not owned; propio_ stays as it was.
int PaqueteZip::Abrir(int fd, bool* noZip) {
  *noZip = false;
  fd_ = fd;
  if (fd_ < 0) return EBADF;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return errno;
  // libzip takes an empty file for an empty archive; a package it is not,
  // nor is a folder or a device.
  if (!S_ISREG(st.st_mode) || st.st_size == 0) {
    *noZip = true;
    return 0;
  }
  // Past this point the file is regular and non-empty.
  tamano_ = static_cast<std::uint64_t>(st.st_size);
  Analizar();
  return 0;
}

PaqueteZip::~PaqueteZip() {
  if (propio_ && fd_ >= 0) ::close(fd_);
}

void PaqueteZip::Analizar() {
  // The end record sits in the last 64 KiB (its comment at most 65535 bytes).
  const std::size_t cola = static_cast<std::size_t>(std::min<std::uint64_t>(tamano_, 0xFFFF + kLargoFin));
  const std::uint64_t base = tamano_ - cola;
  std::vector<unsigned char> t(cola);
  // Any read failure leaves the package unanalysed, for libzip to judge whole.
  if (cola < kLargoFin || !LeerEn(fd_, base, t.data(), cola)) return;
  std::size_t i = cola - kLargoFin + 1;
  bool hallado = false;
  while (i-- > 0) {
    // The scan goes backwards from the last possible position. The first signature whose comment
    // length fits inside the file wins.
    if (Le(&t[i], 4) == kFirmaFin && base + i + kLargoFin + Le(&t[i + 20], 2) <= tamano_) {
      hallado = true;
      break;
    }
  }
  if (!hallado || Le(&t[i + 4], 2) != 0 || Le(&t[i + 6], 2) != 0) return;  // several disks: libzip says no
  std::uint64_t largoDir = Le(&t[i + 12], 4), inicioDir = Le(&t[i + 16], 4);
  std::uint64_t finDir = base + i;
  // A Zip64 locator takes the 20 bytes right before the classic end record.
  if (i >= kLargoLocalizador && Le(&t[i - kLargoLocalizador], 4) == kFirmaLocalizador) {
    // Zip64: its end record is usually right before the locator; else where
    // the locator says (which a stub in front would have moved).
    std::array<unsigned char, kLargoFin64> r{};
    const std::uint64_t antes = finDir - kLargoLocalizador;
    const std::uint64_t segun = Le(&t[i - kLargoLocalizador + 8], 8);
    std::uint64_t pos = antes >= kLargoFin64 ? antes - kLargoFin64 : 0;
    if (!(antes >= kLargoFin64 && LeerEn(fd_, pos, r.data(), r.size()) && Le(r.data(), 4) == kFirmaFin64)) {
      pos = segun;
      // The Zip64 record named by the locator must end before the locator.
      if (!(pos + kLargoFin64 <= antes && LeerEn(fd_, pos, r.data(), r.size()) && Le(r.data(), 4) == kFirmaFin64))
        return;
    }
    // The Zip64 record's directory size is at 40 and its offset at 48.
    largoDir = Le(&r[40], 8);
    inicioDir = Le(&r[48], 8);
    finDir = pos;
  }
  if (largoDir > finDir) return;
  // Bytes in front of the archive shift everything. Example: the record says the directory is at
  // 5000 with size 300, but it ends at file offset 6300, so it really starts at 6000 and
  // desplazamiento_ is 1000.
  const std::uint64_t dirReal = finDir - largoDir;
  if (dirReal < inicioDir) return;  // damaged: libzip judges
  desplazamiento_ = dirReal - inicioDir;
  // Slicing is kept only if the directory exceeds 256 KiB, or may hold more than 1024 minimal
  // 46-byte records.
  const bool cortar = !(largoDir <= kBytesPorRebanada && largoDir / kLargoCentral <= kEntradasPorRebanada);

  // The records of the directory, cut into slices when it is large; where
  // each entry's local header is.
  std::vector<Rebanada> rebanadas;
  std::vector<std::uint64_t> locales;
  // The entry count is estimated from the minimal record size and capped at 2^20.
  locales.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(largoDir / kLargoCentral, 1 << 20)));
  std::vector<unsigned char> buf(1 << 18);
  std::uint64_t enBuf = 0, desdeBuf = 0;  // buf holds [desdeBuf, desdeBuf + enBuf)
  std::uint64_t pos = dirReal, entradas = 0, enRebanada = 0;
  Rebanada actual{inicioDir, inicioDir, 0, 0};
  const std::uint64_t fin = dirReal + largoDir;
  while (pos < fin) {
    // Refill when even the fixed 46-byte part is not in the buffer.
    if (pos + kLargoCentral > desdeBuf + enBuf) {
      desdeBuf = pos;
      enBuf = std::min<std::uint64_t>(buf.size(), fin - pos);
      if (enBuf < kLargoCentral || !LeerEn(fd_, desdeBuf, buf.data(), static_cast<std::size_t>(enBuf))) return;
    }
    const unsigned char* r = buf.data() + (pos - desdeBuf);
    if (Le(r, 4) != kFirmaCentral) return;
    // A record is 46 bytes plus its name, extra field and comment lengths.
    const std::uint64_t largo = kLargoCentral + Le(r + 28, 2) + Le(r + 30, 2) + Le(r + 32, 2);
    if (pos + largo > fin) return;
    if (largo > enBuf - (pos - desdeBuf)) {
      // The whole record in the buffer (its name and extra field too).
      desdeBuf = pos;
      // A record larger than the buffer grows the buffer to fit it.
      enBuf = std::min<std::uint64_t>(std::max<std::uint64_t>(buf.size(), largo), fin - pos);
      if (enBuf > buf.size()) buf.resize(static_cast<std::size_t>(enBuf));
      if (!LeerEn(fd_, desdeBuf, buf.data(), static_cast<std::size_t>(enBuf))) return;
      r = buf.data();
    }
    locales.push_back(LocalDe(r));
    // A slice is closed before this record when it holds 1024 entries or the record would push it
    // past 256 KiB. The enRebanada>0 test lets one oversized record still form a slice of its own.
    // The next slice's third field gets the count of entries before it.
    if (enRebanada == kEntradasPorRebanada ||
        (enRebanada > 0 && actual.hasta + largo - actual.desde > kBytesPorRebanada)) {
      rebanadas.push_back(actual);
      actual = Rebanada{actual.hasta, actual.hasta, entradas, 0};
      enRebanada = 0;
    }
    actual.hasta += largo;
    ++actual.entradas;
    pos += largo;
    ++entradas;
    ++enRebanada;
  }
  if (enRebanada > 0) rebanadas.push_back(actual);
  locales_ = std::move(locales);
  // With no slicing or a single slice, rebanadas_ stays empty and AbrirRebanada serves the whole
  // archive.
  if (cortar && rebanadas.size() > 1) rebanadas_ = std::move(rebanadas);
}

bool PaqueteZip::Datos(std::uint64_t global, std::uint64_t comprimido, std::uint64_t* desde) const {
  // `global` indexes entries in directory order across all slices.
  if (global >= locales_.size() || locales_[global] == kSinLugar) return false;
  const std::uint64_t local = desplazamiento_ + locales_[global];
  unsigned char c[kLargoLocal];
  if (local > tamano_ || tamano_ - local < kLargoLocal || !LeerEn(fd_, local, c, sizeof c) || Le(c, 4) != kFirmaLocal)
    return false;
  // The data begins after the 30-byte local header, its name (length at 26) and its extra field
  // (length at 28). The local extra field can differ from the central one.
  const std::uint64_t inicio = local + kLargoLocal + Le(c + 26, 2) + Le(c + 28, 2);
  // Succeeds only if all `comprimido` bytes lie inside the file.
  if (inicio > tamano_ || tamano_ - inicio < comprimido) return false;
  *desde = inicio;
  return true;
}

zip_t* PaqueteZip::AbrirRebanada(std::size_t i, int* codigo) const {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* fuente = nullptr;
  if (rebanadas_.empty()) {
    // Without slices, libzip sees the file from desplazamiento_ to its end and finds the real end
    // record there.
    fuente = Fuente::Crear(fd_, desplazamiento_, tamano_ - desplazamiento_, {}, &error);
  } else {
    const Rebanada& r = rebanadas_[i];
    // The source length r.hasta is in archive offsets, so the slice's records are the last file
    // bytes before the built end record, which names only [desde, hasta).
    fuente = Fuente::Crear(fd_, desplazamiento_, r.hasta, FinDeRebanada(r.desde, r.hasta, r.entradas), &error);
  }
  zip_t* za = nullptr;
  if (fuente != nullptr) {
    za = zip_open_from_source(fuente, ZIP_RDONLY, &error);
    // On a failed open, freeing the source also deletes the Fuente.
    if (za == nullptr) zip_source_free(fuente);
  }
  *codigo = zip_error_code_zip(&error);
  zip_error_fini(&error);
  return za;
}

}  // namespace trelvo
