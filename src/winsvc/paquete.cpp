#include "winsvc/paquete.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace trelvo {

int PaqueteAbierto::Abrir(const std::filesystem::path& ruta) {
  Cerrar();
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  if (::fstat(fd, &st_) != 0) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  // Reads of a regular file never block; the flag only kept a FIFO's open
  // from waiting for a writer.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  return 0;
}

void PaqueteAbierto::Cerrar() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  st_ = {};
}

bool PaqueteAbierto::SinCambios() const {
  struct stat ahora;
  if (fd_ < 0 || ::fstat(fd_, &ahora) != 0) return false;
  return ahora.st_size == st_.st_size && ahora.st_ctim.tv_sec == st_.st_ctim.tv_sec &&
         ahora.st_ctim.tv_nsec == st_.st_ctim.tv_nsec && ahora.st_mtim.tv_sec == st_.st_mtim.tv_sec &&
         ahora.st_mtim.tv_nsec == st_.st_mtim.tv_nsec;
}

}  // namespace trelvo
