// The file system's direct writes and byte reads: the system calls
// themselves, for the package reader's extraction and the readers of
// settings and database headers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"
#include "winsvc/archivos.h"
#include "winsvc/fallos.h"
#include "winsvc/reemplazo.h"

namespace trelvo {

namespace {

// Runs the prefix file system's direct system calls: a size-capped read of a regular file's bytes,
// and opening or creating folders and files by name within an open folder descriptor. Passing
// kRutaHost as the parent becomes AT_FDCWD, so the name is then resolved as a host path on its
// own. New files go through ReemplazoDirecto, which wraps Reemplazo and gives the caller an
// ArchivoNuevo to write, date and finish. The direct calls return errno values (0 for success),
// while LeerBytes throws.
int DescriptorDe(int padre) { return padre == SistemaArchivos::kRutaHost ? AT_FDCWD : padre; }

// A new file written through Reemplazo.
class ReemplazoDirecto : public SistemaArchivos::ArchivoNuevo {
 public:
  ReemplazoDirecto(int dfd, const std::string& nombre) : r_(dfd, nombre) {}
  int Abrir(mode_t modo, bool ausente, bool aVista) { return r_.Abrir(modo, ausente, aVista); }
  int Escribir(const void* datos, std::size_t n) override { return EscribirTodo(r_.fd(), datos, n); }
  void Fechar(std::int64_t segundos) override {
    // UTIME_OMIT leaves the access time as it is; only the modification time is set, to whole
    // seconds.
    timespec tiempos[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(segundos), 0}};
    futimens(r_.fd(), tiempos);
  }
  int Terminar(bool conservar) override { return r_.Terminar(conservar); }

 private:
  Reemplazo r_;
};

}  // namespace

std::string ArchivosDelPrefijo::LeerBytes(const std::filesystem::path& host, std::size_t maximo) {
  const std::string ruta = host.string();
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FalloDeErrno(errno, ruta);
  std::string bytes;
  struct stat st;
  // A folder or device is reported as permission denied, as is a failed fstat.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw FalloDeRuta(errores::kPermisoDenegado, ruta);
  }
  if (st.st_size > 0) bytes.reserve(std::min(maximo, static_cast<std::size_t>(st.st_size)));
  char buf[1 << 16];
  while (bytes.size() < maximo) {
    // Each read asks for no more than what is left under maximo, so the result never exceeds it.
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, maximo - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, which may overwrite it.
      const int e = errno;
      ::close(fd);
      throw FalloDeErrno(e, ruta);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

int ArchivosDelPrefijo::AbrirCarpetaDirecta(int padre, const std::string& nombre, int* fd) {
  // Within an opened folder a symbolic link as the last name fails instead of being followed.
  const int banderas = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (padre == kRutaHost ? 0 : O_NOFOLLOW);
  *fd = ::openat(DescriptorDe(padre), nombre.c_str(), banderas);
  return *fd < 0 ? errno : 0;
}

int ArchivosDelPrefijo::CrearCarpetaDirecta(int padre, const std::string& nombre) {
  return ::mkdirat(DescriptorDe(padre), nombre.c_str(), 0755) == 0 ? 0 : errno;
}

int ArchivosDelPrefijo::CrearArchivoDirecto(int padre, const std::string& nombre, unsigned modo, bool ausente,
                                            bool aVista, std::unique_ptr<ArchivoNuevo>* archivo) {
  auto nuevo = std::make_unique<ReemplazoDirecto>(DescriptorDe(padre), nombre);
  // On failure the error is returned, the wrapper is destroyed and *archivo is left unset.
  if (int e = nuevo->Abrir(static_cast<mode_t>(modo), ausente, aVista)) return e;
  *archivo = std::move(nuevo);
  return 0;
}

}  // namespace trelvo
