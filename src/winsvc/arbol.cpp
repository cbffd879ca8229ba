#include "winsvc/arbol.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "winsvc/hilos.h"

namespace trelvo {

namespace {

constexpr int kCarpeta = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool SoloLectura(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// One level of the walk: the folder's name in its parent, its identity (to
// check the way back up), the subfolders still to visit.
struct Nivel {
  std::string nombre;
  dev_t dev;
  ino_t ino;
  std::vector<std::string> pendientes;
};

// Visits a folder tree depth first. alEntrar sees each folder's non-folder
// entries; the walk goes up through ".." checked against the identity of
// the level above, so one descriptor is open at a time.
class Recorrido {
 public:
  // trata(fd, nombre, st): a non-folder entry; returns an errno to stop, 0 to go on.
  // alSalir(fdPadre, nombre): a folder whose subfolders are done; errno or 0.
  template <typename Trata, typename AlSalir>
  int Correr(std::filesystem::path raiz, Trata trata, AlSalir alSalir, bool prepararCarpetas) {
    if (!raiz.has_filename()) raiz = raiz.parent_path();
    const std::filesystem::path padre = raiz.has_parent_path() ? raiz.parent_path() : raiz;
    const std::string nombre = raiz.filename().string();
    int fdPadre = ::open(padre.c_str(), kCarpeta & ~O_NOFOLLOW);
    if (fdPadre < 0) return errno;
    int err = Abrir(fdPadre, nombre, trata, prepararCarpetas);
    while (err == 0 && !pila_.empty()) {
      Nivel& arriba = pila_.back();
      if (!arriba.pendientes.empty()) {
        const std::string sub = std::move(arriba.pendientes.back());
        arriba.pendientes.pop_back();
        const int fdAnterior = fd_;
        err = Abrir(fd_, sub, trata, prepararCarpetas);
        if (fd_ != fdAnterior) ::close(fdAnterior);
        continue;
      }
      const std::string saliente = std::move(arriba.nombre);
      pila_.pop_back();
      int fdArriba;
      if (pila_.empty()) {
        fdArriba = fdPadre;
      } else {
        fdArriba = ::openat(fd_, "..", kCarpeta & ~O_NOFOLLOW);
        struct stat st;
        if (fdArriba < 0 || ::fstat(fdArriba, &st) != 0 || st.st_dev != pila_.back().dev ||
            st.st_ino != pila_.back().ino)
          err = fdArriba < 0 ? errno : EBUSY;  // the tree changed under us
        if (err != 0 && fdArriba >= 0) ::close(fdArriba);
      }
      ::close(fd_);
      fd_ = -1;
      if (err != 0) break;
      err = alSalir(fdArriba, saliente);
      if (!pila_.empty()) fd_ = fdArriba;
    }
    if (fd_ >= 0) ::close(fd_);
    ::close(fdPadre);
    return err;
  }

 private:
  // Enters nombre below fd: reads it once, hands over its entries, keeps
  // its subfolders for later. Leaves the new descriptor in fd_.
  template <typename Trata>
  int Abrir(int fd, const std::string& nombre, Trata& trata, bool prepararCarpetas) {
    int nuevo = ::openat(fd, nombre.c_str(), kCarpeta);
    if (nuevo < 0) return errno;
    struct stat st;
    if (::fstat(nuevo, &st) != 0) {
      const int e = errno;
      ::close(nuevo);
      return e;
    }
    // Entries of a read-only folder cannot go until it is writable.
    if (prepararCarpetas && (st.st_mode & S_IWUSR) == 0) ::fchmod(nuevo, (st.st_mode & 07777) | S_IRWXU);
    fd_ = nuevo;
    Nivel nivel{nombre, st.st_dev, st.st_ino, {}};
    const int copia = ::dup(nuevo);
    DIR* d = copia >= 0 ? ::fdopendir(copia) : nullptr;
    if (d == nullptr) {
      const int e = errno;
      if (copia >= 0) ::close(copia);
      return e;
    }
    std::vector<std::string> otros;
    while (const dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      unsigned char tipo = e->d_type;
      if (tipo == DT_UNKNOWN) {
        struct stat se;
        tipo = ::fstatat(nuevo, e->d_name, &se, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(se.st_mode) ? DT_DIR : DT_REG;
      }
      (tipo == DT_DIR ? nivel.pendientes : otros).emplace_back(e->d_name);
    }
    ::closedir(d);
    pila_.push_back(std::move(nivel));
    for (const std::string& o : otros)
      if (int e = trata(nuevo, o)) return e;
    return 0;
  }

  std::vector<Nivel> pila_;
  int fd_ = -1;
};

}  // namespace

std::string RutaDeDescriptor(int fd) {
  char buf[PATH_MAX];
  const std::string enlace = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(enlace.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf || buf[0] != '/') return "";
  return std::string(buf, static_cast<std::size_t>(n));
}

std::optional<std::filesystem::path> PrimeroSoloLecturaEn(const std::filesystem::path& carpeta) {
  std::optional<std::filesystem::path> hallado;
  std::vector<std::string> camino;  // names from the folder down, for the path of what is found
  Recorrido r;
  // The walk reports names only; the path is rebuilt from the descriptor.
  r.Correr(
      carpeta,
      [&](int fd, const std::string& nombre) {
        struct stat st;
        if (::fstatat(fd, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && SoloLectura(st)) {
          const std::string dir = RutaDeDescriptor(fd);
          hallado = (dir.empty() ? carpeta : std::filesystem::path(dir)) / nombre;
          return ECANCELED;
        }
        return 0;
      },
      [](int, const std::string&) { return 0; }, false);
  return hallado;
}

namespace {

int EliminarUnArbol(const std::filesystem::path& carpeta, bool forzar) {
  Recorrido r;
  return r.Correr(
      carpeta,
      [&](int fd, const std::string& nombre) {
        if (::unlinkat(fd, nombre.c_str(), 0) == 0) return 0;
        return errno;
      },
      [](int fdPadre, const std::string& nombre) {
        return ::unlinkat(fdPadre, nombre.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
      },
      forzar);
}

// The subfolders a few levels down, enough to share among the helpers. A
// folder read here is made writable first when forzar (its entries must go).
std::vector<std::filesystem::path> Frente(const std::filesystem::path& carpeta, bool forzar, std::size_t cuantas) {
  std::vector<std::filesystem::path> nivel{carpeta};
  for (int profundidad = 0; profundidad < 3 && !nivel.empty() && nivel.size() < cuantas; ++profundidad) {
    std::vector<std::filesystem::path> siguiente;
    for (const auto& c : nivel) {
      const int fd = ::open(c.c_str(), kCarpeta);
      if (fd < 0) continue;
      struct stat st;
      if (forzar && ::fstat(fd, &st) == 0 && (st.st_mode & S_IWUSR) == 0) ::fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
      DIR* d = ::fdopendir(fd);
      if (d == nullptr) {
        ::close(fd);
        continue;
      }
      while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (e->d_type == DT_DIR) siguiente.push_back(c / e->d_name);
      }
      ::closedir(d);
    }
    if (siguiente.empty()) break;
    nivel = std::move(siguiente);
  }
  if (nivel.size() == 1 && nivel.front() == carpeta) nivel.clear();
  return nivel;
}

}  // namespace

int EliminarArbolEn(const std::filesystem::path& carpeta, bool forzar) {
  // Subtrees go at once on the helpers; what is left (the folders above
  // them, their files) goes after, as one walk. A failure stops nothing
  // already under way; the first one (in the frente's order) is returned.
  const unsigned hilos = HilosDeTrabajo();
  if (hilos >= 2) {
    const std::vector<std::filesystem::path> frente = Frente(carpeta, forzar, 4 * hilos);
    if (frente.size() >= 2) {
      std::vector<int> errores(frente.size(), 0);
      {
        Cuadrilla cuadrilla(hilos);
        for (std::size_t i = 0; i < frente.size(); ++i)
          cuadrilla.Enviar([&, i] { errores[i] = EliminarUnArbol(frente[i], forzar); });
      }
      for (int e : errores)
        if (e != 0 && e != ENOENT) return e;
    }
  }
  return EliminarUnArbol(carpeta, forzar);
}

}  // namespace trelvo
