/*
 * Names are appended to one byte string behind six-byte headers and found through an
 * open-addressing slot table keyed by a hash of the upper-cased name. Agregar grows the table
 * first so at most half its slots are used, which lets every probe in Buscar end at an empty slot.
 * Returned views point into datos_, so a later Agregar that reallocates it moves the bytes under
 * them.
 */
#include "winsvc/nombres.h"

#include <cstring>
#include <functional>

#include "base/texto.h"

namespace trelvo {

namespace {

constexpr std::size_t kCabecera = 6;
constexpr std::size_t kLargoMaximo = 0xFFFF;

// Upper-cased first so names differing only in case share a hash; the high half is then folded
// onto the low to fit 32 bits.
std::uint32_t HashPlegado(std::string_view nombre) {
  const std::size_t h = std::hash<std::string>{}(Mayusculas(nombre));
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

// ref is the header's start: a little-endian length in bytes 0-1, the value in bytes 2-5, the name
// from byte 6.
TablaDeNombres::Hallado TablaDeNombres::En(std::uint32_t ref) const {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(datos_.data()) + ref;
  std::uint32_t valor;
  std::memcpy(&valor, p + 2, 4);
  return {std::string_view(reinterpret_cast<const char*>(p) + kCabecera, p[0] | (p[1] << 8)), valor};
}

std::optional<TablaDeNombres::Hallado> TablaDeNombres::Buscar(std::string_view nombre) const {
  if (ranuras_.empty() || nombre.empty() || nombre.size() > kLargoMaximo) return std::nullopt;
  const std::uint32_t h = HashPlegado(nombre);
  const std::size_t mascara = ranuras_.size() - 1;
  // Linear probing: with 64 slots the mask is 63, and a hash ending in 0x45 starts at slot 5.
  for (std::size_t i = h & mascara;; i = (i + 1) & mascara) {
    const std::uint64_t r = ranuras_[i];
    if (r == 0) return std::nullopt;
    if (static_cast<std::uint32_t>(r >> 32) != h) continue;
    const Hallado guardado = En(static_cast<std::uint32_t>(r) - 1);
    if (IgualesSinCaso(guardado.nombre, nombre)) return guardado;
  }
}

void TablaDeNombres::Crecer() {
  // After the swap ranuras_ is the new zeroed table and viejas the old one; entries are placed
  // again by their stored hash, never rehashing names.
  std::vector<std::uint64_t> viejas(ranuras_.empty() ? 64 : ranuras_.size() * 2, 0);
  viejas.swap(ranuras_);
  const std::size_t mascara = ranuras_.size() - 1;
  for (std::uint64_t r : viejas) {
    if (r == 0) continue;
    std::size_t i = static_cast<std::uint32_t>(r >> 32) & mascara;
    while (ranuras_[i] != 0) i = (i + 1) & mascara;
    ranuras_[i] = r;
  }
}

TablaDeNombres::Hallado TablaDeNombres::Agregar(std::string_view nombre, std::uint32_t valor) {
  if (nombre.empty() || nombre.size() > kLargoMaximo) return {nombre, valor};
  if (auto h = Buscar(nombre)) return *h;
  // Places fit 32 bits: far more names than anything here holds.
  if (datos_.size() + kCabecera + nombre.size() >= UINT32_MAX) return {nombre, valor};
  // At most half the slots are used: the first name makes 64 slots, and the 33rd doubles them to
  // 128.
  if ((cantidad_ + 1) * 2 > ranuras_.size()) Crecer();
  const std::uint32_t h = HashPlegado(nombre);
  const std::size_t mascara = ranuras_.size() - 1;
  std::size_t i = h & mascara;
  while (ranuras_[i] != 0) i = (i + 1) & mascara;
  const std::size_t ref = datos_.size();
  char cabecera[kCabecera] = {static_cast<char>(nombre.size() & 0xFF), static_cast<char>(nombre.size() >> 8)};
  std::memcpy(cabecera + 2, &valor, 4);
  datos_.append(cabecera, kCabecera);
  datos_.append(nombre);
  // ref + 1 is stored, so a zero slot means empty even for the name at place 0.
  ranuras_[i] = (static_cast<std::uint64_t>(h) << 32) | static_cast<std::uint32_t>(ref + 1);
  ++cantidad_;
  return En(static_cast<std::uint32_t>(ref));
}

std::size_t TablaDeNombres::Bytes() const {
  return datos_.capacity() + ranuras_.size() * sizeof(std::uint64_t) + sizeof(*this);
}

}  // namespace trelvo
