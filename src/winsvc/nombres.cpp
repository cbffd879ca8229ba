#include "winsvc/nombres.h"

#include <functional>

#include "base/texto.h"

namespace trelvo {

namespace {

std::uint32_t HashPlegado(std::string_view nombre) {
  const std::size_t h = std::hash<std::string>{}(Mayusculas(nombre));
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

std::string_view TablaDeNombres::En(std::uint32_t ref, unsigned char* tipo) const {
  const char* p = datos_.data() + ref;
  if (tipo) *tipo = static_cast<unsigned char>(p[1]);
  return {p + 2, static_cast<unsigned char>(p[0])};
}

std::optional<TablaDeNombres::Hallado> TablaDeNombres::Buscar(std::string_view nombre) const {
  if (ranuras_.empty() || nombre.empty() || nombre.size() > 255) return std::nullopt;
  const std::uint32_t h = HashPlegado(nombre);
  const std::size_t mascara = ranuras_.size() - 1;
  for (std::size_t i = h & mascara;; i = (i + 1) & mascara) {
    const std::uint64_t r = ranuras_[i];
    if (r == 0) return std::nullopt;
    if (static_cast<std::uint32_t>(r >> 32) != h) continue;
    unsigned char tipo = 0;
    const std::string_view guardado = En(static_cast<std::uint32_t>(r) - 1, &tipo);
    if (IgualesSinCaso(guardado, nombre)) return Hallado{guardado, tipo};
  }
}

void TablaDeNombres::Crecer() {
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

void TablaDeNombres::Agregar(std::string_view nombre, unsigned char tipo) {
  // No host name is longer; such a name can be looked for, never stored.
  if (nombre.empty() || nombre.size() > 255) return;
  if ((cantidad_ + 1) * 2 > ranuras_.size()) Crecer();
  const std::uint32_t h = HashPlegado(nombre);
  const std::size_t mascara = ranuras_.size() - 1;
  std::size_t i = h & mascara;
  for (; ranuras_[i] != 0; i = (i + 1) & mascara) {
    const std::uint64_t r = ranuras_[i];
    if (static_cast<std::uint32_t>(r >> 32) == h &&
        IgualesSinCaso(En(static_cast<std::uint32_t>(r) - 1, nullptr), nombre))
      return;
  }
  // Offsets fit 32 bits: far more names than one folder can hold.
  if (datos_.size() + 2 + nombre.size() >= UINT32_MAX) return;
  const std::size_t ref = datos_.size();
  datos_.push_back(static_cast<char>(nombre.size()));
  datos_.push_back(static_cast<char>(tipo));
  datos_.append(nombre);
  ranuras_[i] = (static_cast<std::uint64_t>(h) << 32) | static_cast<std::uint32_t>(ref + 1);
  ++cantidad_;
}

std::size_t TablaDeNombres::Bytes() const {
  return datos_.capacity() + ranuras_.size() * sizeof(std::uint64_t) + sizeof(*this);
}

}  // namespace trelvo
