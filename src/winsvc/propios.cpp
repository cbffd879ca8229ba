/*
 * Writes files into folders that belong to this account, and finds where logs go.
 * EscribirArchivoPropio opens the folder once through AbrirCarpetaPropia, which creates and checks
 * it, then writes relative to that descriptor, either under the first free numbered name or
 * through Reemplazo, so a folder swapped after the check is never the one written into. The
 * remaining functions judge whether a folder is foreign, part of the system, or fit for logs.
 */
#include "winsvc/propios.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/ajustes.h"
#include "base/error.h"
#include "winsvc/fallos.h"
#include "winsvc/reemplazo.h"

namespace fs = std::filesystem;

namespace trelvo {

namespace {

constexpr mode_t kModoArchivo = 0640;
constexpr mode_t kModoCarpeta = 0700;
constexpr int kMaximoNumerados = 1000;

// Closes its descriptor on every exit path, throws included; Soltar hands it to the caller and
// leaves nothing to close.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  int Soltar() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Only this account (or root) owns it, and no other account may write in
// it: a group may, when it is this account's own.
bool CarpetaDeEstaCuenta(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
  if (st.st_mode & S_IWOTH) return false;
  if ((st.st_mode & S_IWGRP) && st.st_gid != ::getegid()) return false;
  return true;
}

// The folder, its missing parts created for this account only, opened
// without following a link at its end, and checked once open: what the
// descriptor holds is what the checks saw.
int AbrirCarpetaPropia(const fs::path& carpeta) {
  const std::string mostrar = carpeta.string();
  if (!carpeta.is_absolute()) throw FalloDeRuta(errores::kRutaNoEncontrada, mostrar);
  fs::path parcial;
  // For "/a/b/" the parts are "/", "a", "b" and an empty last one; root and empty parts are
  // skipped, so mkdir sees "/a" then "/a/b". Folders that already exist keep their owner and mode;
  // only the last is checked below.
  for (const fs::path& parte : carpeta.lexically_normal()) {
    parcial /= parte;
    if (parte == parcial.root_path() || parte.empty()) continue;
    if (::mkdir(parcial.c_str(), kModoCarpeta) != 0 && errno != EEXIST) throw FalloDeErrno(errno, mostrar, true);
  }
  Descriptor fd(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.fd() < 0) {
    // ELOOP means the last component is a link, ENOTDIR that something other than a folder stands
    // there.
    if (errno == ELOOP || errno == ENOTDIR) throw FalloDeRuta(errores::kCarpetaAjena, mostrar);
    throw FalloDeErrno(errno, mostrar, true);
  }
  struct stat st;
  if (::fstat(fd.fd(), &st) != 0) throw FalloDeErrno(errno, mostrar, true);
  if (!CarpetaDeEstaCuenta(st)) throw FalloDeRuta(errores::kCarpetaAjena, mostrar);
  return fd.Soltar();
}

bool EnlacesDeProceso() {
  // Looked up once per run; without it every new file takes the numbered O_EXCL path.
  static const bool hay = ::access("/proc/self/fd", X_OK) == 0;
  return hay;
}

int EscribirPiezas(int fd, const SistemaArchivos::Piezas& piezas) {
  int err = 0;
  piezas([&](std::string_view p) {
    // After the first failure the remaining pieces are skipped and that error is kept.
    if (err == 0) err = EscribirTodo(fd, p.data(), p.size());
  });
  // EINVAL means the file cannot be synced, which is not counted as a failure.
  if (err == 0 && ::fdatasync(fd) != 0 && errno != EINVAL) err = errno;
  return err;
}

// A new file under the first free name: written without a name, then linked
// where nothing stands (linkat never replaces). Where the file system has no
// unnamed files, created under the free name itself (O_EXCL).
fs::path EscribirNuevo(int dfd, const fs::path& carpeta, std::string_view nombre,
                       const SistemaArchivos::Piezas& piezas) {
  const std::string mostrar = (carpeta / nombre).string();
  // Opened inside dfd, so the unnamed file lives on the folder's file system and linkat can name
  // it there.
  Descriptor fd(EnlacesDeProceso() ? ::openat(dfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kModoArchivo) : -1);
  if (fd.fd() >= 0) {
    if (int err = EscribirPiezas(fd.fd(), piezas)) throw FalloDeErrno(err, mostrar);
    std::array<char, 40> enlace{};
    std::snprintf(enlace.data(), enlace.size(), "/proc/self/fd/%d", fd.fd());
    for (int n = 1; n <= kMaximoNumerados; ++n) {
      const std::string candidato = NombreNumerado(nombre, n);
      // Name 1 is nombre unchanged. If anything throws, the unnamed file vanishes when fd closes.
      if (::linkat(AT_FDCWD, enlace.data(), dfd, candidato.c_str(), AT_SYMLINK_FOLLOW) == 0) return carpeta / candidato;
      if (errno != EEXIST) throw FalloDeErrno(errno, mostrar);
    }
    throw FalloDeRuta(errores::kArchivoYaExiste, mostrar);
  }
  // These three values mean O_TMPFILE is not supported here, so the loop below takes over; any
  // other failure is reported.
  if (EnlacesDeProceso() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    throw FalloDeErrno(errno, mostrar);
  for (int n = 1; n <= kMaximoNumerados; ++n) {
    const std::string candidato = NombreNumerado(nombre, n);
    Descriptor nuevo(
        ::openat(dfd, candidato.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kModoArchivo));
    if (nuevo.fd() < 0) {
      if (errno == EEXIST) continue;
      throw FalloDeErrno(errno, mostrar);
    }
    int err = EscribirPiezas(nuevo.fd(), piezas);
    if (::close(nuevo.Soltar()) != 0 && err == 0) err = errno;
    if (err != 0) {
      ::unlinkat(dfd, candidato.c_str(), 0);
      throw FalloDeErrno(err, mostrar);
    }
    return carpeta / candidato;
  }
  throw FalloDeRuta(errores::kArchivoYaExiste, mostrar);
}

fs::path HogarDeLaCuenta() {
  const std::string home = Ajuste("HOME", "");
  if (!home.empty() && home.front() == '/') return home;
  // Without HOME, the account's own home, never a folder everyone shares.
  std::vector<char> buf(16384);
  struct passwd pw;
  struct passwd* encontrado = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &encontrado) != 0 || encontrado == nullptr ||
      pw.pw_dir == nullptr || pw.pw_dir[0] != '/')
    return {};
  return pw.pw_dir;
}

}  // namespace

std::string NombreNumerado(std::string_view nombre, int n) {
  // The number goes before the last dot: "informe.txt", 3 gives "informe (3).txt", "a.tar.gz", 2
  // gives "a.tar (2).gz"; with no dot, or only a leading one as in ".bashrc", it goes at the end:
  // ".bashrc (2)".
  if (n <= 1) return std::string(nombre);
  const std::size_t punto = nombre.rfind('.');
  const std::size_t corte = punto == std::string_view::npos || punto == 0 ? nombre.size() : punto;
  return std::string(nombre.substr(0, corte)) + " (" + std::to_string(n) + ")" + std::string(nombre.substr(corte));
}

std::string MotivoCarpetaAjena(const fs::path& carpeta) {
  struct stat st;
  // A missing folder gives no reason; lstat does not follow links, so a link standing in for the
  // folder counts as foreign.
  if (::lstat(carpeta.c_str(), &st) != 0) return {};
  if (S_ISLNK(st.st_mode) || !CarpetaDeEstaCuenta(st))
    return Error(errores::kCarpetaAjena, carpeta.string()).Descripcion();
  return {};
}

bool EsCarpetaDelSistema(const fs::path& carpeta) {
  static const char* const kArboles[] = {"/usr", "/bin", "/sbin", "/lib",  "/lib32", "/lib64", "/libx32",
                                         "/opt", "/etc", "/var",  "/boot", "/snap",  "/srv"};
  const fs::path c = carpeta.lexically_normal();
  // Normalised first, so "/home/../usr" counts as "/usr"; the root itself counts as a system
  // folder.
  if (c == c.root_path()) return true;
  for (const char* arbol : kArboles) {
    const fs::path a(arbol);
    // Compares whole components: "/usr/local" lies under the tree "/usr", "/usrx" does not.
    auto [fin, resto] = std::mismatch(a.begin(), a.end(), c.begin(), c.end());
    (void)resto;
    if (fin == a.end()) return true;
  }
  return false;
}

bool LogsJuntoAlPrograma(const fs::path& carpetaPrograma) {
  if (carpetaPrograma.empty() || !carpetaPrograma.is_absolute() || EsCarpetaDelSistema(carpetaPrograma)) return false;
  struct stat st;
  if (::stat(carpetaPrograma.c_str(), &st) != 0) return false;
  // Stricter than CarpetaDeEstaCuenta: owner root is not enough unless this account is root. stat
  // follows links, so a link's target is judged.
  return st.st_uid == ::geteuid() && CarpetaDeEstaCuenta(st);
}

fs::path CarpetaDeLogs() {
  if (::geteuid() == 0) return "/var/log/trelvo";
  const std::string xdg = Ajuste("XDG_STATE_HOME", "");
  if (!xdg.empty() && xdg.front() == '/') return fs::path(xdg) / "trelvo";
  const fs::path home = HogarDeLaCuenta();
  // An empty result means no log folder could be found.
  if (home.empty()) return {};
  return home / ".local" / "state" / "trelvo";
}

fs::path EscribirArchivoPropio(const fs::path& carpeta, std::string_view nombre, const SistemaArchivos::Piezas& piezas,
                               bool nuevo) {
  const std::string mostrar = (carpeta / nombre).string();
  // The name must be a single component inside carpeta: never a path, ".", "..", or empty.
  if (nombre.empty() || nombre.find('/') != std::string_view::npos || nombre == "." || nombre == "..")
    throw FalloDeRuta(errores::kNombreNoValido, mostrar);
  Descriptor dfd(AbrirCarpetaPropia(carpeta));
  if (nuevo) return EscribirNuevo(dfd.fd(), carpeta, nombre, piezas);
  Reemplazo r(dfd.fd(), std::string(nombre));
  if (int err = r.Abrir(kModoArchivo, false)) throw FalloDeErrno(err, mostrar);
  int err = EscribirPiezas(r.fd(), piezas);
  // Terminar is told whether writing succeeded; its own error counts only when writing had none,
  // so the first error is the one thrown.
  const int alTerminar = r.Terminar(err == 0);
  if (err == 0) err = alTerminar;
  if (err != 0) throw FalloDeErrno(err, mostrar);
  return carpeta / nombre;
}

}  // namespace trelvo
