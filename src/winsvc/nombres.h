// Names as Windows matches them (ignoring case), each with a small value,
// kept compactly: a few bytes beyond the name itself, so a folder of many
// thousands of files (or a package's entries) costs little, and a lookup
// never reads the folder again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvo {

class TablaDeNombres {
 public:
  struct Hallado {
    std::string_view nombre;  // as stored: the real spelling on disk
    std::uint32_t valor;      // what the caller stored with it
  };
  // The stored name equal to `nombre` ignoring case.
  std::optional<Hallado> Buscar(std::string_view nombre) const;
  // Adds the name unless one equal ignoring case is there (that one stays);
  // returns the one stored. Names over 65535 bytes are not kept.
  Hallado Agregar(std::string_view nombre, std::uint32_t valor = 0);
  std::size_t Cantidad() const { return cantidad_; }
  // Memory held, for the callers' budgets.
  std::size_t Bytes() const;

 private:
  Hallado En(std::uint32_t ref) const;
  void Crecer();

  // Names one after the other as [length: 2 bytes][value: 4 bytes][bytes].
  std::string datos_;
  // Open addressing: the folded name's hash above, 1 + the name's place below.
  std::vector<std::uint64_t> ranuras_;
  std::size_t cantidad_ = 0;
};

}  // namespace trelvo
