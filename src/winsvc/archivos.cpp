#include "winsvc/archivos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "base/constantes.h"
#include "base/error.h"
#include "base/texto.h"
#include "winsvc/arbol.h"
#include "winsvc/fallos.h"
#include "winsvc/propios.h"
#include "winsvc/reemplazo.h"

namespace fs = std::filesystem;

namespace trelvo {

namespace {

bool EsSeparador(char c) { return c == '\\' || c == '/'; }

// Splits at the last separator: ("C:\x\", "*.tmp"). "C:a" gives ("C:", "a").
std::pair<std::string_view, std::string_view> SepararUltimo(std::string_view ruta) {
  std::size_t p = ruta.find_last_of("\\/");
  if (p == std::string_view::npos) {
    if (ruta.size() >= 2 && ruta[1] == ':') return {ruta.substr(0, 2), ruta.substr(2)};
    return {std::string_view(), ruta};
  }
  return {ruta.substr(0, p + 1), ruta.substr(p + 1)};
}

// Drops trailing separators, but never the one of a root ("C:\", "/").
std::string_view SinSeparadorFinal(std::string_view ruta) {
  while (ruta.size() > 1 && EsSeparador(ruta.back())) {
    if (ruta.size() == 3 && ruta[1] == ':') break;
    ruta.remove_suffix(1);
  }
  return ruta;
}

// Joins a folder text and a name for messages, in the caller's own style.
std::string Unir(std::string_view carpeta, std::string_view nombre) {
  std::string r(carpeta);
  if (!r.empty() && !EsSeparador(r.back()) && !(r.size() == 2 && r[1] == ':')) r += EsRutaHost(carpeta) ? '/' : '\\';
  r += nombre;
  return r;
}

// The read-only attribute of Windows: no write permission for the owner.
// Tested on the mode bits, so it holds for root too.
bool EsSoloLectura(const fs::path& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  return (st.st_mode & S_IWUSR) == 0;
}

// A file this user may not change: read-only, or not writable for us (the
// rename over it would otherwise need only the folder's permission).
bool NoModificable(const fs::path& p) { return EsSoloLectura(p) || ::access(p.c_str(), W_OK) != 0; }

void QuitarSoloLectura(const fs::path& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) ::chmod(p.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

bool EsCarpeta(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}
bool EsArchivo(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}
bool Existe(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// A descriptor closed when it goes out of scope.
struct Descriptor {
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

// Replaces destino by what escribir puts into a new file (see Reemplazo).
// On any failure the new file is removed and destino is untouched.
// sincronizar: flush the data before the rename (text files the program
// rewrites); package copies skip it, an install can simply run again.
// ausente: the caller saw nothing at destino.
void ReemplazarArchivo(const fs::path& destino, std::string_view mostrar, mode_t modo, bool modoExacto,
                       const std::function<int(int)>& escribir, bool sincronizar = true, bool ausente = false) {
  // An exact mode the umask leaves whole is given at creation: a system
  // call less per file of a package.
  const bool cambiarModo = modoExacto && ((modo & 07000) != 0 || (modo & MascaraDeCreacion()) != 0);
  Reemplazo nuevo(AT_FDCWD, destino.string());
  if (int err = nuevo.Abrir(cambiarModo ? 0600 : modo, ausente)) throw FalloDeErrno(err, mostrar, true);
  int err = escribir(nuevo.fd());
  if (err == 0 && cambiarModo && ::fchmod(nuevo.fd(), modo) != 0) err = errno;
  if (err == 0 && sincronizar && ::fdatasync(nuevo.fd()) != 0 && errno != EINVAL) err = errno;
  const int alTerminar = nuevo.Terminar(err == 0);
  if (err == 0) err = alTerminar;
  if (err != 0) throw FalloDeErrno(err, mostrar);
}

// tipoDestino: what Ubicar found at destino, or -1 when not looked at yet.
// enlazar: the source is a file of the working folder, which may go into
// place as a link (ArchivosDelPrefijo::DeLaCarpetaDeTrabajo).
void CopiarUno(const fs::path& origen, const fs::path& destino, bool sobrescribir, std::string_view mostrarOrigen,
               std::string_view mostrarDestino, int tipoDestino = -1, bool enlazar = false) {
  std::error_code ec;
  const bool existe = tipoDestino < 0 ? Existe(destino) : tipoDestino != 0;
  if (existe) {
    if (!sobrescribir) throw FalloDeRuta(errores::kArchivoYaExiste, mostrarDestino);
    if (EsCarpeta(destino) || NoModificable(destino)) throw FalloDeRuta(errores::kPermisoDenegado, mostrarDestino);
    if (fs::equivalent(origen, destino, ec)) {
      // Already linked there by an earlier copy of this run: in place.
      if (enlazar && origen.lexically_normal() != destino.lexically_normal()) return;
      throw FalloDeRuta(errores::kPermisoDenegado, mostrarDestino);
    }
  }
  // A file of the working folder itself (never what a link there leads to)
  // gets a second name; another file system, or a link refused, and the
  // bytes are copied.
  struct stat st;
  if (enlazar && ::lstat(origen.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      EnlazarEnSuLugar(AT_FDCWD, origen.string(), AT_FDCWD, destino.string(), !existe) == 0)
    return;
  Descriptor in(::open(origen.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) throw FalloDeErrno(errno, mostrarOrigen);
  if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) throw FalloDeRuta(errores::kArchivoNoEncontrado, mostrarOrigen);
  int errLectura = 0;
  try {
    ReemplazarArchivo(
        destino, mostrarDestino, st.st_mode & 07777, true,
        [&](int out) {
          bool deLectura = false;
          if (int e = CopiarContenido(in.fd, out, st.st_size, &deLectura)) {
            if (deLectura) errLectura = e;
            return e;
          }
          // Windows keeps the last-modified time on a copy.
          struct timespec tiempos[2] = {st.st_atim, st.st_mtim};
          ::futimens(out, tiempos);
          return 0;
        },
        false, !existe);
  } catch (const Error&) {
    // A failed read is the source's fault, not the destination's.
    if (errLectura) throw FalloDeErrno(errLectura, mostrarOrigen);
    throw;
  }
}

// Regular files (or, with carpetas, folders) of a folder matching a pattern.
std::vector<fs::path> Coincidencias(const fs::path& carpeta, std::string_view patron, bool carpetas) {
  std::vector<fs::path> r;
  std::error_code ec;
  fs::directory_iterator it(carpeta, ec), fin;
  for (; !ec && it != fin; it.increment(ec)) {
    std::string nombre = it->path().filename().string();
    if (!CoincideComodin(patron, nombre)) continue;
    std::error_code e2;
    bool esCarpeta = it->is_directory(e2);
    if (carpetas ? esCarpeta : (!esCarpeta && (it->is_regular_file(e2) || it->is_symlink(e2)))) r.push_back(it->path());
  }
  return r;
}

void EliminarArchivo(const fs::path& p, bool forzar, std::string_view mostrar) {
  if (EsSoloLectura(p)) {
    if (!forzar) throw FalloDeRuta(errores::kPermisoDenegado, mostrar);
    // The mode belongs to the file, not to the name: a file with another
    // name (one installed from the working folder) stays read-only there.
    // Removing a name needs no write permission on the file.
    struct stat st;
    if (::lstat(p.c_str(), &st) == 0 && st.st_nlink <= 1) QuitarSoloLectura(p);
  }
  if (::unlink(p.c_str()) != 0) throw FalloDeErrno(errno, mostrar);
}

void EliminarArbol(const fs::path& p, bool forzar, std::string_view mostrar, const Prefijo& prefijo) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(p, ec))) {
    // A link to a folder goes alone; what it leads to stays.
    if (::unlink(p.c_str()) != 0) throw FalloDeErrno(errno, mostrar, true);
    return;
  }
  if (!forzar)
    if (auto ro = PrimeroSoloLecturaEn(p)) throw FalloDeRuta(errores::kPermisoDenegado, prefijo.AWindows(*ro));
  if (forzar) QuitarSoloLectura(p);
  if (int e = EliminarArbolEn(p.lexically_normal(), forzar)) throw FalloDeErrno(e, mostrar, true);
}

bool EsRaizDeUnidad(const fs::path& p, const Prefijo& prefijo) {
  fs::path n = p.lexically_normal();
  if (n == n.root_path()) return true;
  for (char l = 'a'; l <= 'z'; ++l) {
    auto r = prefijo.RaizDeUnidad(l);
    if (r && r->lexically_normal() == n) return true;
  }
  return false;
}

}  // namespace

bool TieneComodines(std::string_view texto) { return texto.find_first_of("*?") != std::string_view::npos; }

namespace {
// "?" takes one character, or none at the end of the name or just before a
// "." (f?.log selects f.log), as Windows matches.
bool CoincideSimple(const std::u32string& p, const std::u32string& n) {
  const std::size_t m = p.size(), k = n.size();
  // siguiente[j]: pattern from i+1 matches name from j; actual: from i.
  std::vector<char> siguiente(k + 1, 0), actual(k + 1, 0);
  siguiente[k] = 1;
  for (std::size_t i = m; i-- > 0;) {
    const char32_t c = p[i];
    for (std::size_t j = k + 1; j-- > 0;) {
      if (c == U'*')
        actual[j] = siguiente[j] || (j < k && actual[j + 1]);
      else if (c == U'?')
        actual[j] = (j < k && siguiente[j + 1]) || ((j == k || n[j] == U'.') && siguiente[j]);
      else
        actual[j] = j < k && n[j] == c && siguiente[j + 1];
    }
    std::swap(siguiente, actual);
  }
  return siguiente[0];
}
}  // namespace

bool CoincideComodin(std::string_view patron, std::string_view nombre) {
  std::u32string p = ACodigos(Mayusculas(patron));
  std::u32string n = ACodigos(Mayusculas(nombre));
  if (p.size() >= 2 && p[p.size() - 2] == U'.' && p.back() == U'*') {
    if (CoincideSimple(p, n)) return true;
    return CoincideSimple(p.substr(0, p.size() - 2), n);
  }
  if (!p.empty() && p.back() == U'.') {
    while (!p.empty() && p.back() == U'.') p.pop_back();
    return n.find(U'.') == std::u32string::npos && CoincideSimple(p, n);
  }
  return CoincideSimple(p, n);
}

namespace {
SistemaArchivos::Tipo TipoDeModo(unsigned modo) {
  switch (modo) {
    case 0: return SistemaArchivos::Tipo::Nada;
    case S_IFREG: return SistemaArchivos::Tipo::Archivo;
    case S_IFDIR: return SistemaArchivos::Tipo::Carpeta;
    default: return SistemaArchivos::Tipo::Otro;
  }
}
}  // namespace

SistemaArchivos::Tipo ArchivosDelPrefijo::TipoDe(std::string_view ruta) const {
  if (ruta.empty() || TieneComodines(ruta)) return Tipo::Nada;
  try {
    return TipoDeModo(prefijo_.Ubicar(ruta).tipo);
  } catch (const std::exception&) {
    return Tipo::Nada;
  }
}

SistemaArchivos::Ubicacion ArchivosDelPrefijo::Ubicar(std::string_view ruta) const {
  Prefijo::Ubicacion u = prefijo_.Ubicar(ruta);
  return {std::move(u.host), TipoDeModo(u.tipo)};
}

bool ArchivosDelPrefijo::DriveExists(std::string_view ruta) const {
  if (EsRutaHost(ruta)) return EsCarpeta("/");
  if (ruta.empty()) return false;
  char l = ruta[0];
  if (!((l >= 'A' && l <= 'Z') || (l >= 'a' && l <= 'z'))) return false;
  if (ruta.size() > 1 && ruta[1] != ':') return false;
  return prefijo_.RaizDeUnidad(l).has_value();
}

void ArchivosDelPrefijo::CreateFolder(std::string_view ruta) {
  std::string_view r = SinSeparadorFinal(ruta);
  fs::path host = AHost(r);
  if (Existe(host)) throw FalloDeRuta(errores::kArchivoYaExiste, ruta);
  if (!EsCarpeta(host.parent_path())) throw FalloDeRuta(errores::kRutaNoEncontrada, ruta);
  if (::mkdir(host.c_str(), 0777) != 0) throw FalloDeErrno(errno, ruta, true);
}

void ArchivosDelPrefijo::DeleteFile(std::string_view patron, bool forzar) {
  auto [carpeta, nombre] = SepararUltimo(patron);
  if (TieneComodines(nombre)) {
    fs::path dir = AHost(carpeta);
    if (!EsCarpeta(dir)) throw FalloDeRuta(errores::kRutaNoEncontrada, patron);
    std::vector<fs::path> lista = Coincidencias(dir, nombre, false);
    if (lista.empty()) throw FalloDeRuta(errores::kArchivoNoEncontrado, patron);
    for (const fs::path& p : lista) EliminarArchivo(p, forzar, Unir(carpeta, p.filename().string()));
    return;
  }
  fs::path host = AHost(patron);
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(host, ec)) && !EsCarpeta(host)) {
    EliminarArchivo(host, forzar, patron);
    return;
  }
  if (!EsArchivo(host)) {
    if (!EsCarpeta(host.parent_path())) throw FalloDeRuta(errores::kRutaNoEncontrada, patron);
    throw FalloDeRuta(errores::kArchivoNoEncontrado, patron);
  }
  EliminarArchivo(host, forzar, patron);
}

void ArchivosDelPrefijo::DeleteFolder(std::string_view patron, bool forzar) {
  std::string_view r = SinSeparadorFinal(patron);
  auto [carpeta, nombre] = SepararUltimo(r);
  std::vector<std::pair<fs::path, std::string>> lista;
  if (TieneComodines(nombre)) {
    fs::path dir = AHost(carpeta);
    if (!EsCarpeta(dir)) throw FalloDeRuta(errores::kRutaNoEncontrada, patron);
    for (fs::path& p : Coincidencias(dir, nombre, true)) {
      std::string mostrar = Unir(carpeta, p.filename().string());
      lista.emplace_back(std::move(p), std::move(mostrar));
    }
  } else {
    fs::path host = AHost(r);
    if (EsCarpeta(host)) lista.emplace_back(host, std::string(patron));
  }
  if (lista.empty()) throw FalloDeRuta(errores::kRutaNoEncontrada, patron);
  for (const auto& [p, mostrar] : lista) {
    // A whole drive is never removed.
    if (EsRaizDeUnidad(p, prefijo_)) throw FalloDeRuta(errores::kPermisoDenegado, mostrar);
    EliminarArbol(p, forzar, mostrar, prefijo_);
  }
}

void ArchivosDelPrefijo::CopyFile(std::string_view origen, std::string_view destino, bool sobrescribir) {
  auto [carpeta, nombre] = SepararUltimo(origen);
  const bool aCarpeta = !destino.empty() && EsSeparador(destino.back());
  if (TieneComodines(nombre)) {
    fs::path dir = AHost(carpeta);
    if (!EsCarpeta(dir)) throw FalloDeRuta(errores::kRutaNoEncontrada, origen);
    std::vector<fs::path> lista = Coincidencias(dir, nombre, false);
    if (lista.empty()) throw FalloDeRuta(errores::kArchivoNoEncontrado, origen);
    fs::path destinoHost = AHost(destino);
    if (!EsCarpeta(destinoHost)) throw FalloDeRuta(errores::kRutaNoEncontrada, destino);
    for (const fs::path& p : lista) {
      std::string n = p.filename().string();
      CopiarUno(p, destinoHost / n, sobrescribir, Unir(carpeta, n), Unir(destino, n), -1, DeLaCarpetaDeTrabajo(p));
    }
    return;
  }
  auto [origenHost, tipoOrigen] = prefijo_.Ubicar(origen);
  if (tipoOrigen != S_IFREG) {
    if (!EsCarpeta(origenHost.parent_path())) throw FalloDeRuta(errores::kRutaNoEncontrada, origen);
    throw FalloDeRuta(errores::kArchivoNoEncontrado, origen);
  }
  if (aCarpeta) {
    fs::path dir = AHost(destino);
    if (!EsCarpeta(dir)) throw FalloDeRuta(errores::kRutaNoEncontrada, destino);
    std::string n = origenHost.filename().string();
    CopiarUno(origenHost, dir / n, sobrescribir, origen, Unir(destino, n), -1, DeLaCarpetaDeTrabajo(origenHost));
    return;
  }
  auto [destinoHost, tipoDestino] = prefijo_.Ubicar(destino);
  if (tipoDestino == S_IFDIR) throw FalloDeRuta(errores::kPermisoDenegado, destino);
  // A missing folder shows when the temporary file cannot be created
  // there: ENOENT or ENOTDIR, both "Ruta de acceso no encontrada".
  CopiarUno(origenHost, destinoHost, sobrescribir, origen, destino, static_cast<int>(tipoDestino),
            DeLaCarpetaDeTrabajo(origenHost));
}

std::string ArchivosDelPrefijo::CarpetaDeTrabajoReal() const {
  std::error_code ec;
  std::string r = fs::canonical(prefijo_.AHost(kCarpetaTemporal), ec).string();
  return ec ? std::string() : r;
}

bool ArchivosDelPrefijo::Dentro(const std::string& real, const std::string& carpetaReal) {
  return !carpetaReal.empty() && real.starts_with(carpetaReal) &&
         (real.size() == carpetaReal.size() || real[carpetaReal.size()] == '/');
}

bool ArchivosDelPrefijo::DeLaCarpetaDeTrabajo(const fs::path& host) const {
  // Where things really are: a link in the working folder may lead anywhere.
  const std::string trabajo = CarpetaDeTrabajoReal();
  if (trabajo.empty()) return false;
  std::error_code ec;
  const std::string ruta = fs::canonical(host, ec).string();
  return !ec && Dentro(ruta, trabajo);
}

std::string ArchivosDelPrefijo::GetSpecialFolder(int cual) const {
  switch (cual) {
    case 0: return "C:\\windows";
    case 1: return "C:\\windows\\system32";
    default: throw FalloDeRuta(errores::kLlamadaNoValida, "");
  }
}

SistemaArchivos::Carpeta ArchivosDelPrefijo::GetFolder(std::string_view ruta) const {
  fs::path host = AHost(SinSeparadorFinal(ruta));
  if (!EsCarpeta(host)) throw FalloDeRuta(errores::kRutaNoEncontrada, ruta);
  Carpeta c;
  DIR* d = ::opendir(host.c_str());
  if (d == nullptr) throw FalloDeErrno(errno, ruta, true);
  int err = 0;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      err = errno;
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // The type readdir gives saves a look at each entry; only a file
    // system that does not give it is asked entry by entry. Links are
    // reported as links: following one that leads back up would never end.
    unsigned char tipo = e->d_type;
    if (tipo == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      tipo = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (tipo == DT_LNK)
      c.enlaces.emplace_back(e->d_name);
    else if (tipo == DT_DIR)
      c.subcarpetas.emplace_back(e->d_name);
    else if (tipo == DT_REG)
      c.archivos.emplace_back(e->d_name);
  }
  ::closedir(d);
  if (err != 0) throw FalloDeErrno(err, ruta, true);
  return c;
}

void ArchivosDelPrefijo::CopiarEnlace(std::string_view origen, std::string_view destino) {
  const fs::path desde = AHost(origen);
  std::error_code ec;
  const fs::path objetivo = fs::read_symlink(desde, ec);
  if (ec) throw FalloDeErrno(ec.value(), origen);
  const fs::path hasta = AHost(destino);
  if (!EsCarpeta(hasta.parent_path())) throw FalloDeRuta(errores::kRutaNoEncontrada, destino);
  const fs::file_status actual = fs::symlink_status(hasta, ec);
  if (fs::is_directory(actual)) throw FalloDeRuta(errores::kPermisoDenegado, destino);
  // A new link under a temporary name, renamed over what stands there.
  const fs::path temporal = hasta.parent_path() / NombreTemporal();
  if (::symlink(objetivo.c_str(), temporal.c_str()) != 0) throw FalloDeErrno(errno, destino);
  if (::rename(temporal.c_str(), hasta.c_str()) != 0) {
    const int e = errno;
    ::unlink(temporal.c_str());
    throw FalloDeErrno(e, destino);
  }
}

std::uintmax_t ArchivosDelPrefijo::GetFileSize(std::string_view ruta) const {
  fs::path host = AHost(ruta);
  std::error_code ec;
  if (!EsArchivo(host)) throw FalloDeRuta(errores::kArchivoNoEncontrado, ruta);
  std::uintmax_t n = fs::file_size(host, ec);
  if (ec) throw FalloDeErrno(ec.value(), ruta);
  return n;
}

std::string ArchivosDelPrefijo::LeerTexto(std::string_view ruta, bool crear, bool* eraUtf8) {
  if (eraUtf8) *eraUtf8 = false;
  fs::path host = AHost(ruta);
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    if (!EsCarpeta(host.parent_path())) throw FalloDeRuta(errores::kRutaNoEncontrada, ruta);
    if (!crear) throw FalloDeRuta(errores::kArchivoNoEncontrado, ruta);
    fd = ::open(host.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  }
  if (fd < 0) throw FalloDeErrno(errno, ruta);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw FalloDeRuta(errores::kPermisoDenegado, ruta);
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      throw FalloDeErrno(e, ruta);
    }
    if (r == 0) break;
    bytes.append(buf, static_cast<std::size_t>(r));
  }
  ::close(fd);
  if (EsAscii(bytes)) return bytes;  // the same text in either encoding
  if (EsUtf8Valido(bytes)) {
    if (eraUtf8) *eraUtf8 = true;
    return bytes;
  }
  return DesdeAnsi(bytes);
}

void ArchivosDelPrefijo::EscribirBytes(std::string_view ruta, std::string_view bytes) {
  EscribirPorPartes(ruta, [&](const std::function<void(std::string_view)>& poner) { poner(bytes); });
}

void ArchivosDelPrefijo::EscribirPorPartes(std::string_view ruta, const Piezas& piezas) {
  fs::path host = AHost(ruta);
  std::error_code ec;
  // Through a link, the file it leads to is replaced, not the link.
  if (fs::is_symlink(fs::symlink_status(host, ec))) {
    fs::path real = fs::canonical(host, ec);
    if (!ec) host = real;
  }
  if (!EsCarpeta(host.parent_path())) throw FalloDeRuta(errores::kRutaNoEncontrada, ruta);
  mode_t modo = 0666;
  bool exacto = false;
  struct stat st;
  if (::stat(host.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || NoModificable(host)) throw FalloDeRuta(errores::kPermisoDenegado, ruta);
    modo = st.st_mode & 07777;
    exacto = true;
  }
  ReemplazarArchivo(host, ruta, modo, exacto, [&](int fd) {
    int err = 0;
    piezas([&](std::string_view p) {
      if (err == 0) err = EscribirTodo(fd, p.data(), p.size());
    });
    return err;
  });
}

fs::path ArchivosDelPrefijo::EscribirPropio(const fs::path& carpeta, std::string_view nombre, const Piezas& piezas,
                                            bool nuevo) {
  return EscribirArchivoPropio(carpeta, nombre, piezas, nuevo);
}

namespace {

class TurnoConCerrojo : public SistemaArchivos::Turno {
 public:
  explicit TurnoConCerrojo(int fd) : fd_(fd) {}
  ~TurnoConCerrojo() override {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<SistemaArchivos::Turno> ArchivosDelPrefijo::TomarTurno() {
  const fs::path cerrojo = prefijo_.Raiz() / "corrida.lock";
  int fd = ::open(cerrojo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  // A lock file this account may only read (another account's, or on a
  // read-only prefix) locks just as well.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
    fd = ::open(cerrojo.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  // Without the lock a second run would share the working folder.
  if (fd < 0) throw Error(errores::kTurnoNoTomado, cerrojo.string());
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK || e == EINTR) return nullptr;
    throw Error(errores::kTurnoNoTomado, cerrojo.string());
  }
  return std::make_unique<TurnoConCerrojo>(fd);
}

}  // namespace trelvo
