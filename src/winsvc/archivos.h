// File-system operations with the results the callers rely on (the
// FileSystemObject semantics), written once over std::filesystem and the
// prefix's path mapping. Every failure is an Error naming the path as the
// caller wrote it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "winsvc/prefijo.h"

namespace trelvo {

// Windows name matching: "*" and "?" ignoring case; "*.*" also matches names
// without a dot, a trailing "." matches names without one, trailing "?" may
// match nothing at the end of the name.
bool CoincideComodin(std::string_view patron, std::string_view nombre);
bool TieneComodines(std::string_view texto);

class SistemaArchivos {
 public:
  explicit SistemaArchivos(const Prefijo& prefijo) : prefijo_(prefijo) {}
  const Prefijo& prefijo() const { return prefijo_; }
  std::filesystem::path AHost(std::string_view ruta) const { return prefijo_.AHost(ruta); }

  enum class Tipo { Nada, Archivo, Carpeta, Otro };
  // What a path leads to, links followed, in one look; never throws.
  // Wildcards and paths that cannot be mapped give Nada.
  Tipo TipoDe(std::string_view ruta) const;
  bool FileExists(std::string_view ruta) const { return TipoDe(ruta) == Tipo::Archivo; }
  bool FolderExists(std::string_view ruta) const { return TipoDe(ruta) == Tipo::Carpeta; }
  bool DriveExists(std::string_view ruta) const;   // "C:", "C:\", "c", a full path
  // One level; throws 58 when it exists, 76 when the parent is missing.
  void CreateFolder(std::string_view ruta);
  // Wildcards in the last component; force deletes read-only files.
  // Throws 53 when nothing matches, 70 for a read-only file without force.
  void DeleteFile(std::string_view patron, bool forzar);
  // Matching folders with all their contents; throws 76 when nothing matches.
  void DeleteFolder(std::string_view patron, bool forzar);
  // A destination ending in "\" or "/" is a folder that receives the file
  // under its own name. The copy goes to a temporary file beside the
  // destination, renamed over it: a failed copy leaves the old one in place.
  // Throws 58 (exists, no overwrite), 70 (read-only destination, or a
  // destination that is a folder), 53 (no source), 76 (no folder).
  void CopyFile(std::string_view origen, std::string_view destino, bool sobrescribir = true);
  static std::string GetExtensionName(std::string_view ruta);
  static std::string GetParentFolderName(std::string_view ruta);
  // 0 -> "C:\windows", 1 -> "C:\windows\system32"; other values throw 5.
  std::string GetSpecialFolder(int cual) const;

  struct Carpeta {
    std::vector<std::string> archivos;     // names only, file-system order
    std::vector<std::string> subcarpetas;
  };
  Carpeta GetFolder(std::string_view ruta) const;  // throws 76 when missing
  std::uintmax_t GetFileSize(std::string_view ruta) const;  // throws 53 when missing

  // The whole file decoded: UTF-8 when its bytes are valid UTF-8 and not
  // plain ASCII, else Windows-1252. crear: a missing file is created empty.
  std::string LeerTexto(std::string_view ruta, bool crear, bool* eraUtf8 = nullptr);
  // Writes through a temporary file beside the target renamed over it, so a
  // failure never leaves a truncated file. Throws on failure.
  void EscribirTexto(std::string_view ruta, std::string_view texto, bool utf8 = false);
  // The same with the bytes exactly as given.
  void EscribirBytes(std::string_view ruta, std::string_view bytes);

 private:
  const Prefijo& prefijo_;
};

}  // namespace trelvo
