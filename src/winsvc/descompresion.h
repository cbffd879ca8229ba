// Decoding an entry's raw data by its ZIP method, over the fastest
// well-kept libraries of the system: ISA-L for deflate, liblzma for LZMA and
// XZ, libzstd for Zstandard, libarchive for PPMd. The package reader hands them the entry's raw
// bytes (read through libzip, and decrypted, for an encrypted entry); the CRC is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace trelvo {

// ZIP method numbers that matter here.
namespace metodos_zip {
inline constexpr int kGuardado = 0, kDeflate = 8, kDeflate64 = 9, kBzip2 = 12, kLzma = 14, kZstdViejo = 20, kZstd = 93,
                     kXz = 95, kPpmd = 98;
}

class Descompresor {
 public:
  // Receives decoded bytes; false stops the decoding (the caller's failure).
  using Salida = std::function<bool(const unsigned char*, std::size_t)>;
  virtual ~Descompresor() = default;
  // Takes the next raw bytes (fin: no more follow) and hands on what they
  // decode to. False on damaged data, or when salida said stop.
  virtual bool Alimentar(const unsigned char* datos, std::size_t n, bool fin, const Salida& salida) = 0;
  // The stream's own end was reached.
  virtual bool Terminado() const = 0;
  // Ready for the next entry of the same method (buffers are kept).
  virtual bool Reiniciar(std::uint64_t tamano) = 0;
};

// A decoder for the method, or nullptr when this program decodes it
// otherwise (libzip) or not at all. tamano: the entry's uncompressed size.
std::unique_ptr<Descompresor> CrearDescompresor(int metodo, std::uint64_t tamano);

// The method's name for a message ("PPMd", "Deflate64", "método 97").
std::string NombreDeMetodo(int metodo);

}  // namespace trelvo
