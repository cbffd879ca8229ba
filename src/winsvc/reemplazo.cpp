#include "winsvc/reemplazo.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace trelvo {
namespace {

// Our process id for temporary names; a forked child that keeps the parent's
// only meets O_EXCL and takes the next number.
const std::string& Pid() {
  static const std::string pid = std::to_string(::getpid());
  return pid;
}

constexpr int kCreacion = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

int EscribirTodo(int fd, const void* datos, std::size_t n) {
  const char* p = static_cast<const char*>(datos);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

int Reemplazo::Abrir(mode_t modo, bool ausente) {
  // O_EXCL never opens what is there: something that appeared meanwhile is
  // replaced the usual way.
  if (ausente) {
    fd_ = ::openat(dfd_, nombre_.c_str(), kCreacion, modo);
    if (fd_ >= 0) return 0;
    if (errno != EEXIST) return errno;
  }
  static std::atomic<unsigned> contador{0};
  const std::size_t barra = nombre_.rfind('/');
  const std::string carpeta = barra == std::string::npos ? std::string() : nombre_.substr(0, barra + 1);
  for (int intento = 0; intento < 100; ++intento) {
    temporal_ = carpeta + ".trelvo-" + Pid() + "-" + std::to_string(contador++) + ".tmp";
    fd_ = ::openat(dfd_, temporal_.c_str(), kCreacion, modo);
    if (fd_ >= 0) return 0;
    if (errno != EEXIST) break;
  }
  const int err = errno;
  temporal_.clear();
  return err;
}

int Reemplazo::Terminar(bool conservar) {
  if (fd_ < 0) return 0;
  int err = ::close(fd_) != 0 ? errno : 0;
  fd_ = -1;
  const std::string& escrito = temporal_.empty() ? nombre_ : temporal_;
  if (conservar && err == 0 && !temporal_.empty() && ::renameat(dfd_, temporal_.c_str(), dfd_, nombre_.c_str()) != 0)
    err = errno;
  if (!conservar || err != 0) ::unlinkat(dfd_, escrito.c_str(), 0);
  return err;
}

}  // namespace trelvo
