// The package file, opened once per run: its signature is checked and its
// entries extracted through the same open file, never through the path
// again, so the bytes checked are the bytes installed.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

namespace trelvo {

class PaqueteAbierto {
 public:
  PaqueteAbierto() = default;
  ~PaqueteAbierto() { Cerrar(); }
  PaqueteAbierto(const PaqueteAbierto&) = delete;
  PaqueteAbierto& operator=(const PaqueteAbierto&) = delete;

  // 0, or the errno that kept the file from being opened. A FIFO or a
  // device never blocks the open; the reader judges what it holds.
  int Abrir(const std::filesystem::path& ruta);
  void Cerrar();
  bool Abierto() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Size when opened.
  std::uint64_t Tamano() const { return static_cast<std::uint64_t>(st_.st_size); }
  bool EsRegular() const { return S_ISREG(st_.st_mode); }
  // False when the file was written, cut or grown since it was opened (its
  // change time moves with every write, and no program can set it back).
  bool SinCambios() const;

 private:
  int fd_ = -1;
  struct stat st_ = {};
};

}  // namespace trelvo
