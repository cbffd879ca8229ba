#include "winsvc/prefijo.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/texto.h"
#include "winsvc/fallos.h"

namespace fs = std::filesystem;

namespace trelvo {

namespace {

bool EsLetra(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool EsSeparador(char c) { return c == '\\' || c == '/'; }

std::string Variable(const char* nombre) {
  const char* v = std::getenv(nombre);
  return v ? std::string(v) : std::string();
}

// The number says why (the callers test it), the text what and where.
[[noreturn]] void FalloDePrefijo(const fs::path& ruta, int que, int err) {
  throw Error(NumeroDeErrno(err, true), std::string(TextoDeError(que)) + " " + ruta.string());
}

void CrearCarpeta(const fs::path& ruta) {
  std::error_code ec;
  fs::create_directories(ruta, ec);
  if (ec || !fs::is_directory(ruta, ec)) FalloDePrefijo(ruta, errores::kPrefijoNoCreado, ec ? ec.value() : ENOTDIR);
}

// Windows drops trailing dots and spaces from every path component.
std::string_view SinPuntosFinales(std::string_view c) {
  while (!c.empty() && (c.back() == '.' || c.back() == ' ')) c.remove_suffix(1);
  return c;
}

}  // namespace

// A folder's names, valid while its inode and change time stay as they were
// (adding, removing or renaming a name changes them). A listing is kept only
// when the folder last changed two clock seconds or more before it was taken,
// so no later change can carry the time stamp it is checked by.
struct Prefijo::MemoriaDeRutas {
  struct Lista {
    dev_t dispositivo;
    ino_t inodo;
    struct timespec cambio;
    std::vector<std::string> nombres;  // in readdir's order
  };
  static constexpr std::size_t kCarpetas = 64;
  static constexpr std::size_t kNombres = 4096;  // larger folders are listed each time
  std::mutex cerrojo;
  std::unordered_map<std::string, Lista> listas;
  // Per drive letter: the link's text as last read and the folder it gave.
  std::array<std::pair<std::string, fs::path>, 26> unidades;
};

Prefijo::Prefijo(fs::path raiz) : memoria_(std::make_shared<MemoriaDeRutas>()) {
  std::error_code ec;
  raiz_ = fs::absolute(raiz, ec).lexically_normal();
  if (ec) raiz_ = raiz.lexically_normal();
  if (raiz_.has_filename() == false && raiz_.has_parent_path()) raiz_ = raiz_.parent_path();

  CrearCarpeta(raiz_);
  // A write probe: an existing but read-only prefix fails here with one
  // message instead of a registry or file error later.
  const fs::path prueba = raiz_ / (".trelvo-prueba-" + std::to_string(::getpid()));
  int fd = ::open(prueba.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) FalloDePrefijo(raiz_, errores::kPrefijoNoEscribible, errno);
  ::close(fd);
  ::unlink(prueba.c_str());

  CrearCarpeta(CarpetaDispositivos());
  CrearCarpeta(raiz_ / "drive_c" / "windows" / "system32");
  const fs::path c = CarpetaDispositivos() / "c:";
  if (!fs::exists(fs::symlink_status(c, ec))) {
    fs::create_directory_symlink("../drive_c", c, ec);
    // Another process starting at the same moment may have made it first.
    std::error_code otra;
    if (ec && !fs::exists(fs::symlink_status(c, otra))) FalloDePrefijo(c, errores::kPrefijoNoCreado, ec.value());
  }
}

fs::path Prefijo::RaizPorDefecto() {
  std::string p = Variable("TRELVO_PREFIX");
  if (!p.empty()) return fs::path(p);
  std::string datos = Variable("XDG_DATA_HOME");
  if (!datos.empty() && datos.front() == '/') return fs::path(datos) / "trelvo";
  std::string casa = Variable("HOME");
  if (casa.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) casa = pw->pw_dir;
  }
  if (casa.empty()) casa = "/tmp";
  return fs::path(casa) / ".local" / "share" / "trelvo";
}

std::optional<fs::path> Prefijo::RaizDeUnidad(char letra) const { return Unidad(letra, true); }

std::optional<fs::path> Prefijo::Unidad(char letra, bool comprobar) const {
  if (!EsLetra(letra)) return std::nullopt;
  char minuscula = static_cast<char>(letra | 0x20);
  const fs::path enlace = CarpetaDispositivos() / std::string{minuscula, ':'};
  // readlink straight away: every Windows path passes here.
  char buf[4096];
  const ssize_t n = ::readlink(enlace.c_str(), buf, sizeof buf);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) {
    // Not a link: a real folder may stand for the drive too.
    std::error_code ec;
    if (n < 0 && errno == EINVAL && fs::is_directory(fs::symlink_status(enlace, ec))) return enlace;
    return std::nullopt;
  }
  std::error_code ec;
  if (comprobar && !fs::is_directory(enlace, ec)) return std::nullopt;  // a link that leads nowhere
  const std::string_view texto(buf, static_cast<std::size_t>(n));
  // The link is read every time; only what its text gives is remembered.
  auto& recuerdo = memoria_->unidades[static_cast<std::size_t>(minuscula - 'a')];
  {
    std::lock_guard<std::mutex> cerrojo(memoria_->cerrojo);
    if (!recuerdo.first.empty() && recuerdo.first == texto) return recuerdo.second;
  }
  fs::path destino{std::string(texto)};
  if (destino.is_relative()) destino = CarpetaDispositivos() / destino;
  destino = destino.lexically_normal();
  if (!destino.has_filename() && destino != destino.root_path()) destino = destino.parent_path();
  std::lock_guard<std::mutex> cerrojo(memoria_->cerrojo);
  recuerdo = {std::string(texto), destino};
  return destino;
}

fs::path Prefijo::AHost(std::string_view ruta) const { return Mapear(ruta, nullptr); }

Prefijo::Ubicacion Prefijo::Ubicar(std::string_view ruta) const {
  Ubicacion u;
  u.host = Mapear(ruta, &u.tipo);
  return u;
}

fs::path Prefijo::Mapear(std::string_view ruta, unsigned* tipo) const {
  auto tipoDe = [](const fs::path& p) -> unsigned {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
  };
  // A NUL would cut the name the system sees short of the one shown.
  if (ruta.find('\0') != std::string_view::npos)
    throw Error(errores::kNombreNoValido, Reemplazar(ruta, std::string_view("\0", 1), "\u2400"));
  // "\" separates in host paths too (scripts join "\" onto a host DST).
  if (EsRutaHost(ruta)) {
    std::string host(ruta);
    std::replace(host.begin(), host.end(), '\\', '/');
    fs::path p(host);
    if (tipo) *tipo = tipoDe(p);
    return p;
  }

  std::string_view resto;
  char letra = 'c';
  if (ruta.size() >= 2 && EsLetra(ruta[0]) && ruta[1] == ':') {
    letra = ruta[0];
    resto = ruta.substr(2);
  } else if (!ruta.empty() && ruta[0] == '\\' && !(ruta.size() >= 2 && EsSeparador(ruta[1]))) {
    // Rooted without a drive: the current drive, which is C: here.
    resto = ruta;
  } else if (ruta.empty() || (ruta.size() >= 2 && EsSeparador(ruta[0]) && EsSeparador(ruta[1])) ||
             (ruta.size() >= 2 && ruta[1] == ':')) {
    // UNC paths have no meaning in the prefix; "1:" is no drive.
    throw FalloDeRuta(errores::kRutaNoEncontrada, ruta);
  } else {
    // Relative to the current directory, as on Windows.
    std::error_code ec;
    const fs::path actual = fs::current_path(ec);
    if (ec) throw FalloDeRuta(errores::kRutaNoEncontrada, ruta);
    return Mapear((actual / std::string(ruta)).string(), tipo);
  }

  // The link is checked for a target only when the fast path below misses.
  std::optional<fs::path> unidad = Unidad(letra, false);
  if (!unidad) throw FalloDeRuta(errores::kDispositivoNoDisponible, ruta);

  // Components, with "." dropped and ".." stopping at the drive's root.
  std::vector<std::string_view> partes;
  std::size_t i = 0;
  while (i <= resto.size()) {
    std::size_t j = i;
    while (j < resto.size() && !EsSeparador(resto[j])) ++j;
    std::string_view parte = resto.substr(i, j - i);
    if (parte == "..") {
      if (!partes.empty()) partes.pop_back();
    } else if (!parte.empty() && parte != ".") {
      parte = SinPuntosFinales(parte);
      if (!parte.empty()) partes.push_back(parte);
    }
    i = j + 1;
  }

  fs::path actual = *unidad;
  std::error_code ec;
  // Fast path: the whole path exists as written (one system call, which
  // also answers what is there). A dangling link falls to the walk below.
  {
    fs::path completa = actual;
    for (std::string_view parte : partes) completa /= parte;
    struct stat st;
    if (::stat(completa.c_str(), &st) == 0) {
      if (tipo) *tipo = st.st_mode & S_IFMT;
      return completa;
    }
    // Only the last name missing as written, in a folder that is there as
    // written (a settings file looked for on every line): that folder's
    // names alone are searched, from memory while it is unchanged.
    if (errno == ENOENT && !partes.empty()) {
      const fs::path carpeta = completa.parent_path();
      struct stat sc;
      if (::stat(carpeta.c_str(), &sc) == 0 && S_ISDIR(sc.st_mode)) {
        const std::string nombre = NombreEnCarpeta(carpeta.string(), sc, std::string(partes.back()));
        if (nombre.empty()) {
          if (tipo) *tipo = 0;
          return completa;
        }
        fs::path hallada = carpeta / nombre;
        if (tipo) *tipo = tipoDe(hallada);
        return hallada;
      }
    }
  }
  if (!fs::is_directory(actual, ec)) throw FalloDeRuta(errores::kDispositivoNoDisponible, ruta);
  bool existe = true;
  for (std::string_view parte : partes) {
    std::string nombre(parte);
    if (existe) {
      fs::path exacta = actual / nombre;
      if (fs::exists(fs::symlink_status(exacta, ec))) {
        actual = std::move(exacta);
        continue;
      }
      // Not there as written: look for it ignoring case. readdir avoids a
      // path object per entry; folding keeps byte length, so only names of
      // the same size are compared.
      existe = false;
      if (DIR* d = ::opendir(actual.c_str())) {
        const std::string buscado = Mayusculas(nombre);
        while (const dirent* e = ::readdir(d)) {
          std::string_view candidato(e->d_name);
          if (candidato.size() == buscado.size() && Mayusculas(candidato) == buscado) {
            nombre = std::string(candidato);
            existe = true;
            break;
          }
        }
        ::closedir(d);
      }
    }
    actual /= nombre;
  }
  if (tipo) *tipo = existe ? tipoDe(actual) : 0;
  return actual;
}

std::string Prefijo::NombreEnCarpeta(const std::string& carpeta, const struct stat& st,
                                     const std::string& nombre) const {
  const std::string buscado = Mayusculas(nombre);
  // The name as written first (a link that leads nowhere), then the first
  // that matches ignoring case; folding keeps byte length.
  auto elegir = [&](const std::vector<std::string>& nombres) -> std::string {
    const std::string* primero = nullptr;
    for (const std::string& n : nombres) {
      if (n == nombre) return n;
      if (!primero && n.size() == buscado.size() && Mayusculas(n) == buscado) primero = &n;
    }
    return primero ? *primero : std::string();
  };
  MemoriaDeRutas& m = *memoria_;
  {
    std::lock_guard<std::mutex> cerrojo(m.cerrojo);
    auto it = m.listas.find(carpeta);
    if (it != m.listas.end()) {
      const auto& l = it->second;
      if (l.dispositivo == st.st_dev && l.inodo == st.st_ino && l.cambio.tv_sec == st.st_ctim.tv_sec &&
          l.cambio.tv_nsec == st.st_ctim.tv_nsec)
        return elegir(l.nombres);
      m.listas.erase(it);
    }
  }
  struct timespec antes {};
  ::clock_gettime(CLOCK_REALTIME, &antes);
  std::vector<std::string> nombres;
  if (DIR* d = ::opendir(carpeta.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      std::string_view n(e->d_name);
      if (n != "." && n != "..") nombres.emplace_back(n);
    }
    ::closedir(d);
  }
  std::string elegido = elegir(nombres);
  if (antes.tv_sec - st.st_ctim.tv_sec >= 2 && nombres.size() <= MemoriaDeRutas::kNombres) {
    std::lock_guard<std::mutex> cerrojo(m.cerrojo);
    if (m.listas.size() >= MemoriaDeRutas::kCarpetas) m.listas.clear();
    m.listas[carpeta] = {st.st_dev, st.st_ino, st.st_ctim, std::move(nombres)};
  }
  return elegido;
}

std::string Prefijo::AWindows(const fs::path& host) const {
  fs::path normal = host.lexically_normal();
  std::error_code ec;
  std::string mejorLetra;
  std::size_t mejorLargo = 0;
  std::vector<std::string> mejorResto;
  fs::directory_iterator it(CarpetaDispositivos(), ec), fin;
  for (; !ec && it != fin; it.increment(ec)) {
    std::string nombre = it->path().filename().string();
    if (nombre.size() != 2 || nombre[1] != ':' || !EsLetra(nombre[0])) continue;
    std::optional<fs::path> raiz = RaizDeUnidad(nombre[0]);
    if (!raiz) continue;
    // Component-wise prefix test; empty trailing components are ignored.
    std::vector<std::string> r, h;
    for (const auto& c : *raiz)
      if (!c.empty()) r.push_back(c.string());
    for (const auto& c : normal)
      if (!c.empty()) h.push_back(c.string());
    if (h.size() < r.size() || !std::equal(r.begin(), r.end(), h.begin())) continue;
    if (!mejorLetra.empty() && r.size() <= mejorLargo) continue;
    mejorLetra = std::string(1, static_cast<char>(nombre[0] & ~0x20));
    mejorLargo = r.size();
    mejorResto.assign(h.begin() + static_cast<std::ptrdiff_t>(r.size()), h.end());
  }
  if (mejorLetra.empty()) return host.string();
  std::string salida = mejorLetra + ":\\";
  for (std::size_t k = 0; k < mejorResto.size(); ++k) {
    if (k) salida += '\\';
    salida += mejorResto[k];
  }
  return salida;
}

}  // namespace trelvo
