#include "winsvc/descompresion.h"

#include <archive.h>
#include <archive_entry.h>
#include <isa-l/igzip_lib.h>
#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "winsvc/apartado.h"

namespace trelvo {

namespace {

constexpr std::size_t kSalida = 256 * 1024;
// Larger windows than any common tool writes are refused, not allocated:
// a hostile entry must not take the machine's memory.
constexpr std::uint32_t kDiccionarioMaximo = 128u << 20;
constexpr int kVentanaZstdMaxima = 27;  // 128 MiB

class Guardado : public Descompresor {
 public:
  bool Alimentar(const unsigned char* d, std::size_t n, bool fin, const Salida& salida) override {
    if (fin) terminado_ = true;
    return n == 0 || salida(d, n);
  }
  bool Terminado() const override { return terminado_; }
  bool Reiniciar(std::uint64_t) override {
    terminado_ = false;
    return true;
  }

 private:
  bool terminado_ = false;
};

class Deflate : public Descompresor {
 public:
  Deflate() : salida_(new unsigned char[kSalida]) {
    isal_inflate_init(&estado_);
    estado_.crc_flag = ISAL_DEFLATE;
  }
  bool Alimentar(const unsigned char* d, std::size_t n, bool, const Salida& salida) override {
    estado_.next_in = const_cast<unsigned char*>(d);
    estado_.avail_in = static_cast<std::uint32_t>(n);
    while (!terminado_) {
      estado_.next_out = salida_.get();
      estado_.avail_out = kSalida;
      if (isal_inflate(&estado_) < 0) return false;
      const std::size_t hecho = kSalida - estado_.avail_out;
      if (hecho > 0 && !salida(salida_.get(), hecho)) return false;
      if (estado_.block_state == ISAL_BLOCK_FINISH) terminado_ = true;
      // Everything taken and the output not full: more input is needed.
      if (estado_.avail_in == 0 && estado_.avail_out != 0) break;
    }
    return true;
  }
  bool Terminado() const override { return terminado_; }
  bool Reiniciar(std::uint64_t) override {
    isal_inflate_init(&estado_);
    estado_.crc_flag = ISAL_DEFLATE;
    terminado_ = false;
    return true;
  }

 private:
  inflate_state estado_;
  std::unique_ptr<unsigned char[]> salida_;
  bool terminado_ = false;
};

// Feeds n bytes to a liblzma decoder and hands on what comes out, until the
// input is used up or the stream ends (terminado).
bool DescodificarLzma(lzma_stream& flujo, const unsigned char* d, std::size_t n, bool fin, unsigned char* bufer,
                      const Descompresor::Salida& salida, bool& terminado) {
  flujo.next_in = d;
  flujo.avail_in = n;
  while (!terminado) {
    flujo.next_out = bufer;
    flujo.avail_out = kSalida;
    const lzma_ret r = lzma_code(&flujo, fin ? LZMA_FINISH : LZMA_RUN);
    const std::size_t hecho = kSalida - flujo.avail_out;
    if (hecho > 0 && !salida(bufer, hecho)) return false;
    if (r == LZMA_STREAM_END) {
      terminado = true;
      break;
    }
    if (r != LZMA_OK) return false;
    if (flujo.avail_in == 0 && flujo.avail_out != 0) break;
  }
  return true;
}

// LZMA as ZIP stores it: 2 bytes of version, 2 of properties' size, the
// properties, then the raw LZMA1 stream, with or without its end marker.
class Lzma : public Descompresor {
 public:
  explicit Lzma(std::uint64_t tamano) : tamano_(tamano), salida_(new unsigned char[kSalida]) {}
  ~Lzma() override { lzma_end(&flujo_); }

  bool Alimentar(const unsigned char* d, std::size_t n, bool fin, const Salida& salida) override {
    if (!iniciado_) {
      const std::size_t toma = std::min(n, kCabecera - cabecera_.size());
      cabecera_.insert(cabecera_.end(), d, d + toma);
      d += toma;
      n -= toma;
      if (cabecera_.size() < kCabecera) return !fin;
      if (!Iniciar()) return false;
    }
    if (n == 0 && !fin) return true;
    return DescodificarLzma(flujo_, d, n, fin, salida_.get(), salida, terminado_);
  }
  bool Terminado() const override { return terminado_; }
  bool Reiniciar(std::uint64_t tamano) override {
    tamano_ = tamano;
    cabecera_.clear();
    iniciado_ = terminado_ = false;
    return true;
  }

 private:
  static constexpr std::size_t kPropiedades = 5;  // LZMA1 properties: lc/lp/pb and the dictionary size
  static constexpr std::size_t kCabecera = 4 + kPropiedades;

  bool Iniciar() {
    iniciado_ = true;
    const unsigned largo = cabecera_[2] | (cabecera_[3] << 8);
    if (largo != kPropiedades) return false;
    lzma_filter filtro{LZMA_FILTER_LZMA1, nullptr};
    if (lzma_properties_decode(&filtro, nullptr, cabecera_.data() + 4, kPropiedades) != LZMA_OK) return false;
    auto* opciones = static_cast<lzma_options_lzma*>(filtro.options);
    const bool ok = opciones->dict_size <= kDiccionarioMaximo;
    opciones->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    opciones->ext_size_low = static_cast<std::uint32_t>(tamano_);
    opciones->ext_size_high = static_cast<std::uint32_t>(tamano_ >> 32);
    lzma_filter cadena[] = {{LZMA_FILTER_LZMA1EXT, opciones}, {LZMA_VLI_UNKNOWN, nullptr}};
    const bool listo = ok && lzma_raw_decoder(&flujo_, cadena) == LZMA_OK;
    // The decoder keeps its own copy of the options.
    free(opciones);
    return listo;
  }

  std::uint64_t tamano_;
  std::vector<unsigned char> cabecera_;
  bool iniciado_ = false;
  lzma_stream flujo_ = LZMA_STREAM_INIT;
  std::unique_ptr<unsigned char[]> salida_;
  bool terminado_ = false;
};

// A whole .xz stream.
class Xz : public Descompresor {
 public:
  Xz() : salida_(new unsigned char[kSalida]) { Reiniciar(0); }
  ~Xz() override { lzma_end(&flujo_); }
  bool Alimentar(const unsigned char* d, std::size_t n, bool fin, const Salida& salida) override {
    if (!listo_) return false;
    if (n == 0 && !fin) return true;
    return DescodificarLzma(flujo_, d, n, fin, salida_.get(), salida, terminado_);
  }
  bool Terminado() const override { return terminado_; }
  bool Reiniciar(std::uint64_t) override {
    // The decoder is set up again over its own allocations.
    listo_ = lzma_stream_decoder(&flujo_, kDiccionarioMaximo, 0) == LZMA_OK;
    terminado_ = false;
    return listo_;
  }

 private:
  lzma_stream flujo_ = LZMA_STREAM_INIT;
  bool listo_ = false;
  std::unique_ptr<unsigned char[]> salida_;
  bool terminado_ = false;
};

class Zstd : public Descompresor {
 public:
  Zstd() : flujo_(ZSTD_createDStream()), salida_(new unsigned char[kSalida]) {
    if (flujo_ != nullptr) ZSTD_DCtx_setParameter(flujo_, ZSTD_d_windowLogMax, kVentanaZstdMaxima);
  }
  ~Zstd() override { ZSTD_freeDStream(flujo_); }
  bool Alimentar(const unsigned char* d, std::size_t n, bool, const Salida& salida) override {
    if (flujo_ == nullptr) return false;
    // Nothing more: the last frame ended or not, as the last bytes said.
    if (n == 0) return true;
    ZSTD_inBuffer entrada{d, n, 0};
    for (;;) {
      ZSTD_outBuffer fuera{salida_.get(), kSalida, 0};
      const std::size_t r = ZSTD_decompressStream(flujo_, &fuera, &entrada);
      if (ZSTD_isError(r)) return false;
      if (fuera.pos > 0 && !salida(salida_.get(), fuera.pos)) return false;
      // 0: a frame ended; more frames may follow in the same entry.
      terminado_ = r == 0;
      if (entrada.pos == entrada.size && fuera.pos < fuera.size) break;
    }
    return true;
  }
  bool Terminado() const override { return terminado_; }
  bool Reiniciar(std::uint64_t) override {
    terminado_ = false;
    return flujo_ != nullptr && !ZSTD_isError(ZSTD_DCtx_reset(flujo_, ZSTD_reset_session_only));
  }

 private:
  ZSTD_DStream* flujo_;
  std::unique_ptr<unsigned char[]> salida_;
  bool terminado_ = false;
};

// PPMd (version I, revision 1), which libarchive decodes only inside a ZIP
// stream: the raw data is kept aside until its end, then read back behind a
// local header of its own, as the one entry of a streamed archive.
class Ppmd : public Descompresor {
 public:
  explicit Ppmd(std::uint64_t tamano) : tamano_(tamano), salida_(new unsigned char[kSalida]) {}
  bool Alimentar(const unsigned char* d, std::size_t n, bool fin, const Salida& salida) override {
    if (n > 0) datos_.Agregar(std::string_view(reinterpret_cast<const char*>(d), n));
    return !fin || Descodificar(salida);
  }
  bool Terminado() const override { return terminado_; }
  bool Reiniciar(std::uint64_t tamano) override {
    tamano_ = tamano;
    datos_.Vaciar();
    terminado_ = false;
    return true;
  }

 private:
  struct Archivo {
    void operator()(archive* a) const { archive_read_free(a); }
  };

  static void Poner(std::string& s, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }

  // A local header for the data kept aside: method 98, its sizes (Zip64
  // when they need it), no CRC (the caller checks the bytes that come out).
  std::string Cabecera() const {
    const std::uint64_t comprimido = datos_.Tamano();
    const bool zip64 = comprimido >= 0xFFFFFFFFu || tamano_ >= 0xFFFFFFFFu;
    std::string c("PK\x03\x04", 4);
    Poner(c, 63, 2);                  // version needed
    Poner(c, 0, 2);                   // flags
    Poner(c, metodos_zip::kPpmd, 2);  // method
    Poner(c, 0, 4);                   // time and date
    Poner(c, 0, 4);                   // CRC
    Poner(c, zip64 ? 0xFFFFFFFFu : comprimido, 4);
    Poner(c, zip64 ? 0xFFFFFFFFu : tamano_, 4);
    Poner(c, 1, 2);               // name length
    Poner(c, zip64 ? 20 : 0, 2);  // extra length
    c.push_back('x');
    if (zip64) {
      Poner(c, 1, 2);
      Poner(c, 16, 2);
      Poner(c, tamano_, 8);
      Poner(c, comprimido, 8);
    }
    return c;
  }

  static la_ssize_t Leer(archive*, void* yo, const void** bloque) {
    Ppmd& p = *static_cast<Ppmd*>(yo);
    if (p.posicion_ < p.cabecera_.size()) {
      *bloque = p.cabecera_.data() + p.posicion_;
      const std::size_t n = p.cabecera_.size() - p.posicion_;
      p.posicion_ += n;
      return static_cast<la_ssize_t>(n);
    }
    const std::uint64_t desde = p.posicion_ - p.cabecera_.size();
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kLectura, p.datos_.Tamano() - desde));
    if (n == 0) return 0;
    if (!p.datos_.Leer(desde, p.lectura_.data(), n)) return ARCHIVE_FATAL;
    *bloque = p.lectura_.data();
    p.posicion_ += n;
    return static_cast<la_ssize_t>(n);
  }

  bool Descodificar(const Salida& salida) {
    cabecera_ = Cabecera();
    posicion_ = 0;
    lectura_.resize(kLectura);
    std::unique_ptr<archive, Archivo> a(archive_read_new());
    if (!a || archive_read_support_format_zip_streamable(a.get()) != ARCHIVE_OK) return false;
    // The header carries no CRC to check against.
    archive_read_set_format_option(a.get(), "zip", "ignorecrc32", "1");
    if (archive_read_open(a.get(), this, nullptr, Leer, nullptr) != ARCHIVE_OK) return false;
    archive_entry* entrada = nullptr;
    if (archive_read_next_header(a.get(), &entrada) != ARCHIVE_OK) return false;
    for (;;) {
      const la_ssize_t n = archive_read_data(a.get(), salida_.get(), kSalida);
      if (n < 0) return false;
      if (n == 0) break;
      if (!salida(salida_.get(), static_cast<std::size_t>(n))) return false;
    }
    terminado_ = true;
    return true;
  }

  static constexpr std::size_t kLectura = 64 * 1024;
  std::uint64_t tamano_;
  Apartado datos_;
  std::string cabecera_;
  std::uint64_t posicion_ = 0;
  std::vector<char> lectura_;
  std::unique_ptr<unsigned char[]> salida_;
  bool terminado_ = false;
};

}  // namespace

std::unique_ptr<Descompresor> CrearDescompresor(int metodo, std::uint64_t tamano) {
  using namespace metodos_zip;
  switch (metodo) {
    case kGuardado: return std::make_unique<Guardado>();
    case kDeflate: return std::make_unique<Deflate>();
    case kLzma: return std::make_unique<Lzma>(tamano);
    case kXz: return std::make_unique<Xz>();
    case kZstd:
    case kZstdViejo: return std::make_unique<Zstd>();
    case kPpmd: return std::make_unique<Ppmd>(tamano);
    default: return nullptr;
  }
}

std::string NombreDeMetodo(int metodo) {
  switch (metodo) {
    case 1: return "Shrink";
    case 2:
    case 3:
    case 4:
    case 5: return "Reduce";
    case 6: return "Implode";
    case metodos_zip::kDeflate64: return "Deflate64";
    case 10: return "PKWARE DCL Implode";
    case metodos_zip::kBzip2: return "BZIP2";
    case 16: return "IBM z/OS CMPSC";
    case 18: return "IBM TERSE";
    case 19: return "IBM LZ77 z";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case metodos_zip::kPpmd: return "PPMd";
    case 99: return "AES";
    default: return "método " + std::to_string(metodo);
  }
}

}  // namespace trelvo
