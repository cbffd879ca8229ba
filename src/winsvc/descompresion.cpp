#include "winsvc/descompresion.h"

#include <isa-l/igzip_lib.h>
#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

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
