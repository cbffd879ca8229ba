#include "winsvc/reemplazo.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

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

std::string NombreTemporal() {
  static std::atomic<unsigned> contador{0};
  return ".trelvo-" + Pid() + "-" + std::to_string(contador++) + ".tmp";
}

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

mode_t MascaraDeCreacion() {
  static const mode_t mascara = [] {
    std::ifstream f("/proc/self/status");
    std::string linea;
    while (std::getline(f, linea))
      if (linea.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(linea.c_str() + 6, nullptr, 8));
    return static_cast<mode_t>(07777);
  }();
  return mascara;
}

int CopiarContenido(int in, int out, off_t tamano, bool* deLectura, const std::atomic<bool>* detener) {
  *deLectura = false;
  off_t copiado = 0;
  bool enNucleo = true;
  // Where the file system shares blocks between files (a reflink), the
  // copy writes no byte. Both files are at their start here.
  if (tamano > 0 && ::ioctl(out, FICLONE, in) == 0) return 0;
  // Pieces small enough for a stop to be seen soon.
  const std::size_t maximo = detener ? std::size_t{8} << 20 : std::size_t{1} << 30;
  while (tamano == 0 || copiado < tamano) {
    if (detener && *detener) return ECANCELED;
    if (enNucleo) {
      const std::size_t pedido = tamano == 0 ? maximo : std::min(maximo, static_cast<std::size_t>(tamano - copiado));
      ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, pedido, 0);
      if (n > 0) {
        copiado += n;
        continue;
      }
      if (n == 0) return 0;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF) return errno;
      enNucleo = false;  // offsets are where the kernel left them
    }
    char buf[1 << 16];
    ssize_t r = ::read(in, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      *deLectura = true;
      return errno;
    }
    if (r == 0) return 0;
    if (int e = EscribirTodo(out, buf, static_cast<std::size_t>(r))) return e;
    copiado += r;
  }
  return 0;
}

namespace {

// Removes, once per folder and process, the temporaries that a writer of an
// earlier run left there when it was killed: the process in their name is
// gone. A live process (another run, this one) keeps its own.
void LimpiarTemporalesViejos(int dfd, const std::string& carpeta) {
  const int fd = ::openat(dfd, carpeta.empty() ? "." : carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // A folder is known by its device, inode and birth time: the inode of a
  // folder removed meanwhile may come back as a new folder.
  struct statx sx;
  static std::mutex cerrojo;
  static std::set<std::tuple<dev_t, ino_t, std::int64_t, std::uint32_t>> vistas;
  {
    std::lock_guard<std::mutex> l(cerrojo);
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) != 0) {
      ::close(fd);
      return;
    }
    const bool conNacimiento = (sx.stx_mask & STATX_BTIME) != 0;
    if (!vistas
             .emplace(makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino, conNacimiento ? sx.stx_btime.tv_sec : 0,
                      conNacimiento ? sx.stx_btime.tv_nsec : 0)
             .second) {
      ::close(fd);
      return;
    }
  }
  QuitarTemporalesHuerfanos(fd);
}

}  // namespace

void QuitarTemporalesHuerfanos(int carpeta) {
  DIR* d = ::fdopendir(carpeta);
  if (d == nullptr) {
    ::close(carpeta);
    return;
  }
  const long propio = ::getpid();
  while (const dirent* e = ::readdir(d)) {
    std::string_view n(e->d_name);
    constexpr std::string_view kInicio = ".trelvo-", kFin = ".tmp";
    if (n.size() <= kInicio.size() + kFin.size() || n.substr(0, kInicio.size()) != kInicio ||
        n.substr(n.size() - kFin.size()) != kFin)
      continue;
    long pid = 0;
    std::size_t i = kInicio.size();
    for (; i < n.size() && n[i] >= '0' && n[i] <= '9' && pid < 1'000'000'000; ++i) pid = pid * 10 + (n[i] - '0');
    if (i == kInicio.size() || i >= n.size() || n[i] != '-' || pid == propio) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH) ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

namespace {

// Unnamed files are given their name through /proc/self/fd (AT_EMPTY_PATH
// would need a privilege).
bool EnlacesDeProceso() {
  static const bool hay = ::access("/proc/self/fd", X_OK) == 0;
  return hay;
}

}  // namespace

std::string Reemplazo::Carpeta() const {
  const std::size_t barra = nombre_.rfind('/');
  return barra == std::string::npos ? std::string() : nombre_.substr(0, barra + 1);
}

int Reemplazo::Abrir(mode_t modo, bool ausente, bool aVista) {
  const std::string carpeta = Carpeta();
  if (!ausente) LimpiarTemporalesViejos(dfd_, carpeta);
  if (EnlacesDeProceso() && !(ausente && aVista)) {
    fd_ = ::openat(dfd_, carpeta.empty() ? "." : carpeta.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, modo);
    if (fd_ >= 0) {
      sinNombre_ = true;
      ausente_ = ausente;
      return 0;
    }
    // Only a file system without unnamed files goes the old way.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  }
  // O_EXCL never opens what is there: something that appeared meanwhile is
  // replaced the usual way.
  if (ausente) {
    fd_ = ::openat(dfd_, nombre_.c_str(), kCreacion, modo);
    if (fd_ >= 0) return 0;
    if (errno != EEXIST) return errno;
    LimpiarTemporalesViejos(dfd_, carpeta);
  }
  for (int intento = 0; intento < 100; ++intento) {
    temporal_ = carpeta + NombreTemporal();
    fd_ = ::openat(dfd_, temporal_.c_str(), kCreacion, modo);
    if (fd_ >= 0) return 0;
    if (errno != EEXIST) break;
  }
  const int err = errno;
  temporal_.clear();
  return err;
}

int EnlazarEnSuLugar(int dorigen, const std::string& origen, int dfd, const std::string& nombre, bool ausente) {
  if (ausente) {
    if (::linkat(dorigen, origen.c_str(), dfd, nombre.c_str(), 0) == 0) return 0;
    if (errno != EEXIST) return errno;
  }
  const std::size_t barra = nombre.rfind('/');
  const std::string carpeta = barra == std::string::npos ? std::string() : nombre.substr(0, barra + 1);
  LimpiarTemporalesViejos(dfd, carpeta);
  for (int intento = 0; intento < 100; ++intento) {
    const std::string temporal = carpeta + NombreTemporal();
    if (::linkat(dorigen, origen.c_str(), dfd, temporal.c_str(), 0) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (::renameat(dfd, temporal.c_str(), dfd, nombre.c_str()) == 0) return 0;
    const int e = errno;
    ::unlinkat(dfd, temporal.c_str(), 0);
    return e;
  }
  return EEXIST;
}

int Reemplazo::TerminarSinNombre(bool conservar) {
  int err = 0;
  char enlace[40];
  std::snprintf(enlace, sizeof enlace, "/proc/self/fd/%d", fd_);
  bool puesto = false;  // nombre_ is the new file
  if (conservar && ausente_) {
    if (::linkat(AT_FDCWD, enlace, dfd_, nombre_.c_str(), AT_SYMLINK_FOLLOW) == 0)
      puesto = true;
    else if (errno != EEXIST)
      err = errno;
  }
  if (conservar && err == 0 && !puesto) {
    // Something stands at the name: a temporary name beside it first.
    const std::string carpeta = Carpeta();
    for (int intento = 0; intento < 100; ++intento) {
      temporal_ = carpeta + NombreTemporal();
      if (::linkat(AT_FDCWD, enlace, dfd_, temporal_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      err = errno;
      temporal_.clear();
      if (err != EEXIST) break;
    }
    if (!temporal_.empty()) err = 0;
  }
  if (::close(fd_) != 0 && err == 0 && conservar) err = errno;
  fd_ = -1;
  if (!temporal_.empty()) {
    if (err == 0 && ::renameat(dfd_, temporal_.c_str(), dfd_, nombre_.c_str()) != 0) err = errno;
    if (err != 0) ::unlinkat(dfd_, temporal_.c_str(), 0);
  } else if (puesto && err != 0) {
    ::unlinkat(dfd_, nombre_.c_str(), 0);
  }
  return err;
}

int Reemplazo::Terminar(bool conservar) {
  if (fd_ < 0) return 0;
  if (sinNombre_) return TerminarSinNombre(conservar);
  int err = ::close(fd_) != 0 ? errno : 0;
  fd_ = -1;
  const std::string& escrito = temporal_.empty() ? nombre_ : temporal_;
  if (conservar && err == 0 && !temporal_.empty() && ::renameat(dfd_, temporal_.c_str(), dfd_, nombre_.c_str()) != 0)
    err = errno;
  if (!conservar || err != 0) ::unlinkat(dfd_, escrito.c_str(), 0);
  return err;
}

}  // namespace trelvo
