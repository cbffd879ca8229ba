// Bytes a run keeps aside instead of in memory, so that memory does not grow
// with the number of files: an unnamed temporary file (it goes with the
// process, whatever ends it), or memory when no such file can be made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelvo {

class Apartado {
 public:
  Apartado() = default;
  ~Apartado();
  Apartado(const Apartado&) = delete;
  Apartado& operator=(const Apartado&) = delete;

  void Agregar(std::string_view bytes);
  std::uint64_t Tamano() const { return enArchivo_ + pendiente_.size(); }
  // Copies [desde, desde + n) into destino; false when it is not all there.
  bool Leer(std::uint64_t desde, char* destino, std::size_t n) const;
  // Empty again (the file, when there is one, is kept for reuse).
  void Vaciar();

 private:
  // Moves what waits in memory to the file; keeps it when there is none.
  void Bajar() const;

  mutable int fd_ = -1;
  mutable bool sinArchivo_ = false;  // no file could be made: all stays in memory
  mutable std::uint64_t enArchivo_ = 0;
  mutable std::string pendiente_;
};

}  // namespace trelvo
