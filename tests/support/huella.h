// What a prefix holds, to tell that a run changed nothing: its tree (every
// entry with its kind, mode, size, time of last change and a hash of its
// bytes or its link's target) and its registry's rows.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace trelvo::pruebas {

// One line per entry under raiz, in path order, relative paths. Entries
// named in excluir (relative paths) are left out, and so is what is under
// them. The registry's files are left out by default: SQLite may rewrite
// them without a change to what they hold; compare VolcadoRegistro instead.
std::string DescribirArbol(const std::filesystem::path& raiz,
                           const std::vector<std::string>& excluir = {"registry.db", "registry.db-wal",
                                                                      "registry.db-shm", "registry.db-journal"});
// A short hash of DescribirArbol (hex).
std::string HuellaArbol(const std::filesystem::path& raiz);

// Every row of every table of an SQLite file (the registry store), one line
// each, sorted: the same text when the store holds the same keys and values.
// Read-only. Throws std::runtime_error when the file cannot be read.
std::string VolcadoRegistro(const std::filesystem::path& archivo);

// Both at once, for a prefix folder.
struct Huella {
  std::string arbol, registro;
  bool operator==(const Huella&) const = default;
};
Huella TomarHuella(const std::filesystem::path& prefijo);

}  // namespace trelvo::pruebas
