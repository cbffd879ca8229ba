// The package file as libzip reads it. libzip keeps a record of every entry
// of the central directory in memory (about 300 bytes each); a package of
// many files is therefore opened as a run of slices of its directory, each
// a complete archive to libzip: the file's own bytes up to the end of the
// slice, followed by an end record that names just that slice. Bytes before
// the archive (a self-extractor's stub, padding) are found from the end
// record, as the common tools find them, and skipped.
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace trelvo {

class PaqueteZip {
 public:
  struct Rebanada {
    std::uint64_t desde = 0, hasta = 0;  // its directory bytes, in the archive's own offsets
    std::uint64_t primera = 0;           // number of its first entry in the package
    std::uint64_t entradas = 0;
  };

  // 0, or the errno that kept the file from being opened; noZip when the
  // file cannot be a package at all (empty, not a regular file).
  int Abrir(const std::filesystem::path& ruta, bool* noZip);
  // The same over a file the caller keeps open (and closes).
  int Abrir(int fd, bool* noZip);
  ~PaqueteZip();

  std::size_t Rebanadas() const { return rebanadas_.empty() ? 1 : rebanadas_.size(); }
  std::uint64_t Primera(std::size_t i) const { return rebanadas_.empty() ? 0 : rebanadas_[i].primera; }
  // Entries of slice i as the directory counts them (0 when not sliced).
  std::uint64_t Entradas(std::size_t i) const { return rebanadas_.empty() ? 0 : rebanadas_[i].entradas; }
  // libzip over slice i (the whole archive when it is not sliced); nullptr
  // with libzip's error code on failure.
  zip_t* AbrirRebanada(std::size_t i, int* codigo) const;
  // Where entry `global`'s stored bytes (comprimido of them) start in the
  // file, read from its local header; false when that cannot be told (the
  // entry is then read through libzip). Safe from any thread.
  bool Datos(std::uint64_t global, std::uint64_t comprimido, std::uint64_t* desde) const;
  int Fd() const { return fd_; }

 private:
  // Reads the end record and cuts the directory; leaves the archive whole
  // on anything unexpected, so that libzip alone judges it.
  void Analizar();

  int fd_ = -1;
  bool propio_ = false;  // fd_ is closed with this object
  std::uint64_t tamano_ = 0;
  std::uint64_t desplazamiento_ = 0;  // bytes before the archive
  std::vector<Rebanada> rebanadas_;
  // Each entry's local header, in the archive's own offsets (empty: not known).
  std::vector<std::uint64_t> locales_;
};

}  // namespace trelvo
