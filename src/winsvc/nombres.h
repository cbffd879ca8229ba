// The names of one folder as Windows matches them (ignoring case), kept
// compactly: a few bytes beyond the name itself, so folders of many
// thousands of files cost little and a lookup never reads the folder again.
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
    unsigned char tipo;       // what the caller stored with it (a dirent type)
  };
  // The stored name equal to `nombre` ignoring case.
  std::optional<Hallado> Buscar(std::string_view nombre) const;
  // Adds the name unless one equal ignoring case is there (that one stays).
  void Agregar(std::string_view nombre, unsigned char tipo = 0);
  std::size_t Cantidad() const { return cantidad_; }
  // Memory held, for the callers' budgets.
  std::size_t Bytes() const;

 private:
  std::string_view En(std::uint32_t ref, unsigned char* tipo) const;
  void Crecer();

  // Names one after the other as [length: 1 byte][type: 1 byte][bytes].
  std::string datos_;
  // Open addressing: the folded name's hash above, 1 + the name's place below.
  std::vector<std::uint64_t> ranuras_;
  std::size_t cantidad_ = 0;
};

}  // namespace trelvo
