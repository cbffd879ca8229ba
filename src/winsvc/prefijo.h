// The prefix: one folder that holds the emulated Windows state (drives
// through dosdevices, the registry store), and the one mapping from
// Windows paths to host paths that every file operation uses.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace trelvo {

class Prefijo {
 public:
  // Opens the prefix at raiz, creating on first use dosdevices/c: ->
  // ../drive_c, drive_c/windows/system32 and the registry's folder.
  // Throws Error with one clear message when it cannot be created or written.
  explicit Prefijo(std::filesystem::path raiz);

  // $TRELVO_PREFIX, else $XDG_DATA_HOME/trelvo, else ~/.local/share/trelvo
  static std::filesystem::path RaizPorDefecto();

  const std::filesystem::path& Raiz() const { return raiz_; }
  std::filesystem::path RutaRegistro() const { return raiz_ / "registry.db"; }
  std::filesystem::path CarpetaDispositivos() const { return raiz_ / "dosdevices"; }

  // Host folder of a drive letter (any case), or nothing when the letter has
  // no link in dosdevices or the link leads nowhere.
  std::optional<std::filesystem::path> RaizDeUnidad(char letra) const;

  // Windows path ("C:\a\b", "c:/a/B") or host path ("/..." passes through)
  // to a host path. Components are matched ignoring case against what exists;
  // new components are kept as written. Throws Error 68 for a drive without
  // a link, 76 for a UNC path. A relative path is relative to the current
  // directory, as on Windows. ".." never leaves the drive. A name holding
  // NUL throws the invalid-name error.
  std::filesystem::path AHost(std::string_view ruta) const;

  // AHost, also telling what the path leads to, links followed: S_IFREG,
  // S_IFDIR, another S_IF* type, or 0 when nothing is there. For a Windows
  // path that exists as written this costs no more than AHost.
  struct Ubicacion {
    std::filesystem::path host;
    unsigned tipo = 0;
  };
  Ubicacion Ubicar(std::string_view ruta) const;

  // For display: a host path inside a drive -> "C:\..."; anything else
  // stays a host path.
  std::string AWindows(const std::filesystem::path& host) const;

 private:
  // comprobar: also require the link to lead to a folder.
  std::optional<std::filesystem::path> Unidad(char letra, bool comprobar) const;
  // tipo: when given, receives what Ubicar reports.
  std::filesystem::path Mapear(std::string_view ruta, unsigned* tipo) const;
  // The name in carpeta (a folder as written, whose stat is st) that a
  // missing name stands for, ignoring case; empty for none.
  std::string NombreEnCarpeta(const std::string& carpeta, const struct stat& st, const std::string& nombre) const;
  std::filesystem::path raiz_;
  // What mapping remembers between calls: the names of folders looked
  // through while they stay unchanged, and what each drive's link gives.
  struct MemoriaDeRutas;
  std::shared_ptr<MemoriaDeRutas> memoria_;
};

// True for a text the system treats as a host path: it starts with one "/"
// ("//server/share" is the UNC form, which does not exist here).
inline bool EsRutaHost(std::string_view ruta) {
  return !ruta.empty() && ruta.front() == '/' && !(ruta.size() > 1 && ruta[1] == '/');
}

}  // namespace trelvo
