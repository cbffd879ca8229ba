// The file copies of a folder copy, done ahead of their turn by helper
// threads. The calling thread announces each copy in order: it finds the
// destination's folder once per folder (creating the missing ones as the
// copy's preparation would), looks the name up in that folder's names,
// ignoring case, without reading the folder again, and hands the bytes to a
// helper. Anything out of the plain case (a link, a folder or a read-only
// file at the destination, a name another copy in flight also writes, any
// failure) is left to the caller, who then does it the usual way, in turn.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/texto.h"
#include "winsvc/arbol.h"
#include "winsvc/archivos.h"
#include "winsvc/hilos.h"
#include "winsvc/nombres.h"
#include "winsvc/reemplazo.h"

namespace fs = std::filesystem;

namespace trelvo {

namespace {

// Memory for the names of the folders seen; those used longest ago are
// forgotten beyond it (and read again if met again).
constexpr std::size_t kMemoriaCarpetas = 1 << 20;
// Uses of folders (a tick each) within which a folder is never forgotten.
constexpr std::uint64_t kRecientes = 64;

// "C:\a\b.txt" -> ("C:\a", "b.txt"); nothing after the last separator: no name.
std::pair<std::string_view, std::string_view> Partir(std::string_view ruta) {
  const std::size_t p = ruta.find_last_of("\\/");
  if (p == std::string_view::npos) return {std::string_view(), ruta};
  return {ruta.substr(0, p), ruta.substr(p + 1)};
}

// The text a path is known by here: folded, one kind of separator.
std::string Clave(std::string_view ruta) {
  std::string c = Mayusculas(ruta);
  std::replace(c.begin(), c.end(), '/', '\\');
  return c;
}

class CopiasDelPrefijo : public SistemaArchivos::CopiasAnticipadas {
 public:
  CopiasDelPrefijo(ArchivosDelPrefijo& fs, unsigned hilos)
      : fs_(fs), ventana_(32 * hilos), trabajo_(fs.CarpetaDeTrabajoReal()) {
    cuadrilla_ = std::make_unique<Cuadrilla>(hilos);
  }
  ~CopiasDelPrefijo() override {
    detener_ = true;
    cuadrilla_.reset();
    for (auto& [k, c] : carpetas_)
      if (c->fd >= 0) ::close(c->fd);
  }

  std::size_t Adelanto() const override { return ventana_; }
  void MoverOrigenes() override { mover_ = true; }
  void Anunciar(std::string_view origen, std::string_view destino, bool soloEnSuTurno) override;
  bool Tomar() override;
  bool Dejado(struct stat& st) const override {
    if (!dejado_) return false;
    st = *dejado_;
    return true;
  }

 private:
  struct Carpeta {
    int fd = -1;
    bool listada = false;  // nombres holds every name in it
    TablaDeNombres nombres;
    int usos = 0;  // copies in flight from or into it
    std::uint64_t visto = 0;
    bool deTrabajo = false;  // in the working folder: its files go into place as links
  };
  struct Copia {
    std::string clave;    // the destination, folded
    std::string carpeta;  // its folder, folded
    bool propia = true;   // the caller's to do
    Carpeta* origen = nullptr;
    Carpeta* destino = nullptr;
    std::string nombreOrigen, real;
    bool ausente = false;
    // Shared with the helper, under estado_.
    bool listo = false;
    bool hecho = false;
    std::optional<struct stat> dejado;  // what the copy left, when done
  };

  Carpeta* CarpetaDe(std::string_view texto, bool crear);
  void Listar(Carpeta& c);
  void Olvidar(const std::string& clave);
  void Podar();
  // The helper's part: true when the copy is in place.
  bool Copiar(Copia& c);

  ArchivosDelPrefijo& fs_;
  std::size_t ventana_;
  std::string trabajo_;  // the working folder's real path, once per folder copy
  bool mover_ = false;   // working-folder files are moved, not linked
  std::deque<std::unique_ptr<Copia>> cola_;
  std::unordered_map<std::string, int> pendientes_;                     // destinations announced and not yet taken
  std::unordered_map<std::string, std::unique_ptr<Carpeta>> carpetas_;  // by folded path
  std::string sucia_;                                                   // a folder the caller wrote into: read again
  std::uint64_t reloj_ = 0;

  std::mutex estado_;
  std::condition_variable listo_;
  std::atomic<bool> detener_{false};
  std::unique_ptr<Cuadrilla> cuadrilla_;
  std::optional<struct stat> dejado_;  // of the copy taken last
};

void CopiasDelPrefijo::Listar(Carpeta& c) {
  c.nombres = TablaDeNombres();
  c.listada = false;
  const int copia = ::dup(c.fd);
  DIR* d = copia >= 0 ? ::fdopendir(copia) : nullptr;
  if (d == nullptr) {
    if (copia >= 0) ::close(copia);
    return;
  }
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    c.nombres.Agregar(e->d_name, e->d_type);
  }
  ::closedir(d);
  c.listada = true;
}

void CopiasDelPrefijo::Olvidar(const std::string& clave) {
  auto it = carpetas_.find(clave);
  if (it == carpetas_.end()) return;
  if (it->second->usos == 0) {
    if (it->second->fd >= 0) ::close(it->second->fd);
    carpetas_.erase(it);
  } else {
    Listar(*it->second);  // copies in flight keep their descriptor
  }
}

void CopiasDelPrefijo::Podar() {
  std::size_t bytes = 0;
  for (auto& [k, c] : carpetas_) bytes += c->nombres.Bytes() + k.size();
  if (bytes <= kMemoriaCarpetas && carpetas_.size() < 256) return;
  std::vector<std::pair<std::uint64_t, std::string>> viejas;
  for (auto& [k, c] : carpetas_)
    // The folders of the last copies stay, however large: reading a big
    // folder again for every copy would cost its size each time.
    if (c->usos == 0 && c->visto + kRecientes < reloj_) viejas.emplace_back(c->visto, k);
  std::sort(viejas.begin(), viejas.end());
  for (std::size_t i = 0; i < viejas.size() && (bytes > kMemoriaCarpetas / 2 || carpetas_.size() > 128); ++i) {
    auto it = carpetas_.find(viejas[i].second);
    bytes -= std::min(bytes, it->second->nombres.Bytes() + it->first.size());
    if (it->second->fd >= 0) ::close(it->second->fd);
    carpetas_.erase(it);
  }
}

// The folder named by texto, from memory or from the disk. crear: a missing
// folder is made with its missing parents, top down, as the copy's
// preparation makes them; a parent with an extension would not be, so such
// a path is left to the caller.
CopiasDelPrefijo::Carpeta* CopiasDelPrefijo::CarpetaDe(std::string_view texto, bool crear) {
  const std::string clave = Clave(texto);
  if (auto it = carpetas_.find(clave); it != carpetas_.end()) {
    it->second->visto = ++reloj_;
    return it->second.get();
  }
  SistemaArchivos::Ubicacion u;
  try {
    u = fs_.Ubicar(texto);
    if (u.tipo == SistemaArchivos::Tipo::Nada && crear) {
      std::vector<std::string> faltan;
      std::string p(texto);
      for (;;) {
        faltan.push_back(p);
        const std::string padre = SistemaArchivos::GetParentFolderName(p);
        if (padre.empty() || padre == p) return nullptr;
        const SistemaArchivos::Tipo t = fs_.TipoDe(padre);
        if (t == SistemaArchivos::Tipo::Carpeta) break;
        if (t != SistemaArchivos::Tipo::Nada) return nullptr;
        p = padre;
      }
      for (auto it = faltan.rbegin(); it != faltan.rend(); ++it) {
        if (!SistemaArchivos::GetExtensionName(*it).empty()) return nullptr;
        fs_.CreateFolder(*it);
      }
      u = fs_.Ubicar(texto);
    }
  } catch (const std::exception&) {
    return nullptr;
  }
  if (u.tipo != SistemaArchivos::Tipo::Carpeta) return nullptr;
  const int fd = ::open(u.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto c = std::make_unique<Carpeta>();
  c->fd = fd;
  c->visto = ++reloj_;
  c->deTrabajo = ArchivosDelPrefijo::Dentro(RutaDeDescriptor(fd), trabajo_);
  Listar(*c);
  Carpeta* r = c.get();
  carpetas_.emplace(clave, std::move(c));
  return r;
}

void CopiasDelPrefijo::Anunciar(std::string_view origen, std::string_view destino, bool soloEnSuTurno) {
  if (!sucia_.empty()) {
    Olvidar(sucia_);
    sucia_.clear();
  }
  if (++reloj_ % 64 == 0) Podar();
  auto c = std::make_unique<Copia>();
  c->clave = Clave(destino);
  const auto [carpetaDestino, nombre] = Partir(destino);
  const auto [carpetaOrigen, nombreOrigen] = Partir(origen);
  c->carpeta = Clave(carpetaDestino);
  // A name (or a folder on its way) that a copy still in flight writes: the
  // later copy waits for its turn and is done then.
  bool propia = soloEnSuTurno || nombre.empty() || nombreOrigen.empty() || carpetaDestino.empty() ||
                carpetaOrigen.empty() || pendientes_.count(c->clave) > 0;
  for (std::size_t p = c->clave.find('\\'); !propia && p != std::string::npos; p = c->clave.find('\\', p + 1))
    propia = pendientes_.count(c->clave.substr(0, p)) > 0;
  ++pendientes_[c->clave];
  if (!propia) {
    Carpeta* o = CarpetaDe(carpetaOrigen, false);
    Carpeta* d = o ? CarpetaDe(carpetaDestino, true) : nullptr;
    if (o != nullptr && d != nullptr && d->listada) {
      c->real = std::string(nombre);
      c->ausente = true;
      if (auto h = d->nombres.Buscar(nombre)) {
        // Only a plain file is replaced here; a folder, a link or anything
        // else there gets the usual answer from the caller.
        c->real = std::string(h->nombre);
        c->ausente = false;
        propia = h->valor != DT_REG;
      }
      if (!propia) {
        c->propia = false;
        c->origen = o;
        c->destino = d;
        c->nombreOrigen = std::string(nombreOrigen);
        d->nombres.Agregar(c->real, DT_REG);
        ++o->usos;
        ++d->usos;
      }
    }
  }
  if (c->propia) {
    c->listo = true;
  } else if (cuadrilla_->Hilos() == 0) {
    // Without helpers the copy is done when it is taken, in its turn.
  } else {
    Copia* p = c.get();
    cuadrilla_->Enviar([this, p] {
      const bool hecho = !detener_ && Copiar(*p);
      {
        std::lock_guard<std::mutex> l(estado_);
        p->hecho = hecho;
        p->listo = true;
      }
      listo_.notify_all();
    });
  }
  cola_.push_back(std::move(c));
}

bool CopiasDelPrefijo::Tomar() {
  if (cola_.empty()) return false;
  std::unique_ptr<Copia> c = std::move(cola_.front());
  cola_.pop_front();
  if (cuadrilla_->Hilos() == 0 && !c->propia) {
    c->hecho = Copiar(*c);
  } else {
    std::unique_lock<std::mutex> l(estado_);
    listo_.wait(l, [&] { return c->listo; });
  }
  if (auto it = pendientes_.find(c->clave); it != pendientes_.end() && --it->second == 0) pendientes_.erase(it);
  if (!c->propia) {
    --c->origen->usos;
    --c->destino->usos;
  }
  // The caller is about to write into that folder: its names are read again.
  if (!c->hecho) sucia_ = c->carpeta;
  dejado_ = c->hecho ? c->dejado : std::nullopt;
  return c->hecho;
}

bool CopiasDelPrefijo::Copiar(Copia& c) {
  // What CopyFile refuses over an existing file (a read-only one, the
  // source itself) it refuses in its turn, with its own message.
  auto admite = [&](const struct stat& st, bool* mismo) {
    if (c.ausente) return true;
    struct stat sd;
    if (::fstatat(c.destino->fd, c.real.c_str(), &sd, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(sd.st_mode) ||
        (sd.st_mode & S_IWUSR) == 0 || ::faccessat(c.destino->fd, c.real.c_str(), W_OK, 0) != 0)
      return false;
    *mismo = sd.st_dev == st.st_dev && sd.st_ino == st.st_ino;
    return true;
  };
  if (c.origen->deTrabajo) {
    // A file of the working folder itself (never what a link there leads
    // to) gets a second name; another file system, or a link refused, and
    // the bytes are copied below.
    struct stat st;
    bool mismo = false;
    if (::fstatat(c.origen->fd, c.nombreOrigen.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      if (!admite(st, &mismo)) return false;
      // Linked there by an earlier copy of this run: in place.
      if (mismo) {
        if (c.origen == c.destino && c.nombreOrigen == c.real) return false;
        c.dejado = st;
        return true;
      }
      // Moved: one name fewer to remove when the folder is emptied.
      const bool puesto = mover_
                              ? ::renameat2(c.origen->fd, c.nombreOrigen.c_str(), c.destino->fd, c.real.c_str(),
                                            c.ausente ? RENAME_NOREPLACE : 0) == 0
                              : EnlazarEnSuLugar(c.origen->fd, c.nombreOrigen, c.destino->fd, c.real, c.ausente) == 0;
      if (puesto) {
        c.dejado = st;  // the same file, under its new name
        return true;
      }
    }
  }
  const int in = ::openat(c.origen->fd, c.nombreOrigen.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  bool mismo = false;
  bool ok = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode) && admite(st, &mismo) && !mismo;
  if (ok) {
    const mode_t modo = st.st_mode & 07777;
    // An exact mode the umask leaves whole is given at creation.
    const bool cambiarModo = (modo & 07000) != 0 || (modo & MascaraDeCreacion()) != 0;
    Reemplazo nuevo(c.destino->fd, c.real);
    ok = nuevo.Abrir(cambiarModo ? 0600 : modo, c.ausente) == 0;
    if (ok) {
      bool deLectura = false;
      ok = CopiarContenido(in, nuevo.fd(), st.st_size, &deLectura, &detener_) == 0;
      // Windows keeps the last-modified time on a copy.
      const struct timespec tiempos[2] = {st.st_atim, st.st_mtim};
      ok = ok && ::futimens(nuevo.fd(), tiempos) == 0;
      ok = ok && (!cambiarModo || ::fchmod(nuevo.fd(), modo) == 0);
      ok = nuevo.Terminar(ok) == 0 && ok;
    }
  }
  ::close(in);
  struct stat dejado;
  if (ok && ::fstatat(c.destino->fd, c.real.c_str(), &dejado, AT_SYMLINK_NOFOLLOW) == 0) c.dejado = dejado;
  return ok;
}

}  // namespace

std::unique_ptr<SistemaArchivos::CopiasAnticipadas> ArchivosDelPrefijo::AnticiparCopias() {
  return std::make_unique<CopiasDelPrefijo>(*this, HilosDeTrabajo());
}

}  // namespace trelvo
