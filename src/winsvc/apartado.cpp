/*
 * Appended bytes wait in pendiente_ and move to an unnamed temporary file once 64 KiB have
 * gathered. The file holds bytes [0, enArchivo_), and memory holds the rest. Once no file can be
 * made or a write fails, sinArchivo_ stays set, so every later byte stays in memory; Vaciar does
 * not clear it.
 */
#include "winsvc/apartado.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace trelvo {

namespace {

// What waits in memory before it goes to the file.
constexpr std::size_t kPendienteMaximo = 64 * 1024;

int ArchivoSinNombre() {
  const char* tmp = std::getenv("TMPDIR");
  // TMPDIR is tried first when it is set and not empty, then /tmp, then /var/tmp.
  for (const char* carpeta : {tmp && *tmp ? tmp : "/tmp", "/tmp", "/var/tmp"}) {
    const int fd = ::open(carpeta, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
  }
  return -1;
}

}  // namespace

Apartado::~Apartado() {
  if (fd_ >= 0) ::close(fd_);
}

void Apartado::Bajar() const {
  if (pendiente_.empty() || sinArchivo_) return;
  if (fd_ < 0) {
    fd_ = ArchivoSinNombre();
    if (fd_ < 0) {
      sinArchivo_ = true;
      return;
    }
  }
  const char* p = pendiente_.data();
  std::size_t n = pendiente_.size();
  std::uint64_t pos = enArchivo_;
  while (n > 0) {
    const ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(pos));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A full disk: what did not fit stays in memory from here on.
      pendiente_.erase(0, pendiente_.size() - n);
      enArchivo_ = pos;
      sinArchivo_ = true;
      return;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    pos += static_cast<std::uint64_t>(w);
  }
  enArchivo_ = pos;
  pendiente_.clear();
}

void Apartado::Agregar(std::string_view bytes) {
  pendiente_.append(bytes);
  if (pendiente_.size() >= kPendienteMaximo) Bajar();
}

bool Apartado::Leer(std::uint64_t desde, char* destino, std::size_t n) const {
  // The whole range must lie within what has been added.
  if (desde + n > Tamano()) return false;
  if (desde < enArchivo_) {
    const std::size_t delArchivo = static_cast<std::size_t>(std::min<std::uint64_t>(n, enArchivo_ - desde));
    std::size_t hecho = 0;
    while (hecho < delArchivo) {
      const ssize_t r = ::pread(fd_, destino + hecho, delArchivo - hecho, static_cast<off_t>(desde + hecho));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      hecho += static_cast<std::size_t>(r);
    }
    destino += delArchivo;
    desde += delArchivo;
    n -= delArchivo;
  }
  // Memory holds the bytes from enArchivo_ on, so the offset into pendiente_ is desde -
  // enArchivo_.
  if (n > 0) std::memcpy(destino, pendiente_.data() + (desde - enArchivo_), n);
  return true;
}

void Apartado::Vaciar() {
  if (fd_ >= 0 && enArchivo_ > 0) {
    // If truncation fails the file is dropped, and the next Bajar makes a new one.
    if (::ftruncate(fd_, 0) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  enArchivo_ = 0;
  pendiente_.clear();
  pendiente_.shrink_to_fit();
}

}  // namespace trelvo
