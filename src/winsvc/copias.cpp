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
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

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

// A name a path reaches as it is: the path mapping trims a final dot or
// blank.
bool NombreAlcanzable(std::string_view n) { return !n.empty() && n.back() != '.' && n.back() != ' '; }

// Calls f(name, d_type) for each entry of the open folder, from its start,
// until f says false; false when the folder cannot be read.
template <typename F>
bool LeerNombres(int fd, F f) {
  const int copia = ::dup(fd);
  DIR* d = copia >= 0 ? ::fdopendir(copia) : nullptr;
  if (d == nullptr) {
    if (copia >= 0) ::close(copia);
    return false;
  }
  // The copy shares the folder's read position: a second reading starts
  // where the first ended.
  ::rewinddir(d);
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n(e->d_name);
    if (n != "." && n != ".." && !f(n, e->d_type)) break;
  }
  ::closedir(d);
  return true;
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
    bool leida = false;    // its names were read (a source's never need to be)
    bool listada = false;  // nombres holds every name in it
    TablaDeNombres nombres;
    int usos = 0;  // copies in flight from or into it
    std::uint64_t visto = 0;
    // In the working folder (its files go into place as links): -1 until a
    // copy from it asks.
    int deTrabajo = -1;
  };
  struct Copia;
  // A folder of the working folder moved into place whole, once every one
  // of its files has been announced for a copy into the same name there
  // (so whoever announces them has journaled them all): one rename for the
  // folder instead of one per file.
  struct Movida {
    Carpeta* origen = nullptr;  // held until moved or given up
    std::string textoOrigen, textoDestino;
    std::string destino;                     // folded
    std::vector<std::string> nombres;        // its files
    std::unordered_set<std::string> faltan;  // those not announced yet
    std::vector<Copia*> esperan;             // announced, waiting for the move
    bool movida = false, abandonada = false;
    std::size_t porTomar = 0;  // moved: copies not taken yet
    // What each file is once moved, read by a helper; under estado_.
    bool lista = false;
    std::unordered_map<std::string, struct stat> archivos;
  };
  struct Copia {
    std::string clave;    // the destination, folded
    std::string carpeta;  // its folder, folded
    bool propia = true;   // the caller's to do
    Carpeta* origen = nullptr;
    Carpeta* destino = nullptr;
    std::string nombreOrigen, real;
    bool ausente = false;
    // Its folder was moved into place whole, the file with it; the caller's
    // only when the file is not there.
    std::shared_ptr<Movida> movida;
    // Shared with the helper, under estado_.
    bool listo = false;
    bool hecho = false;
    std::optional<struct stat> dejado;  // what the copy left, when done
  };

  // conPadre: its parent is kept too, so that its siblings are found
  // through it.
  Carpeta* CarpetaDe(std::string_view texto, bool crear, bool conPadre = true);
  // The folder through its parent's descriptor and names, when both are at
  // hand and nothing but a plain name stands between them; -1: not here.
  int HijaDirecta(std::string_view texto, bool crear, bool* nueva);
  void Listar(Carpeta& c);
  bool DeTrabajo(Carpeta& c);
  // A folder of the working folder that can be moved whole into a folder
  // not there yet, holding `o` (nullptr: it cannot).
  std::shared_ptr<Movida> CandidataAMover(Carpeta& o, std::string_view origen, std::string_view destino);
  void Mover(Movida& m);
  // The copies waiting for a move that will not happen go the usual way.
  void Abandonar(Movida& m);
  // The usual way: done ahead by a helper, or left to the caller.
  void Preparar(Copia& c, std::string_view carpetaOrigen, std::string_view carpetaDestino, std::string_view nombre,
                std::string_view nombreOrigen);
  void Despachar(Copia& c);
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
  std::unordered_map<std::string, std::shared_ptr<Movida>> movidas_;    // by folded source folder
  std::uint64_t reloj_ = 0;

  std::mutex estado_;
  std::condition_variable listo_;
  std::atomic<bool> detener_{false};
  std::unique_ptr<Cuadrilla> cuadrilla_;
  std::optional<struct stat> dejado_;  // of the copy taken last
};

void CopiasDelPrefijo::Listar(Carpeta& c) {
  c.nombres = TablaDeNombres();
  c.leida = true;
  c.listada = LeerNombres(c.fd, [&](std::string_view n, unsigned char tipo) {
    c.nombres.Agregar(n, tipo);
    return true;
  });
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

bool CopiasDelPrefijo::DeTrabajo(Carpeta& c) {
  if (c.deTrabajo < 0) c.deTrabajo = ArchivosDelPrefijo::Dentro(RutaDeDescriptor(c.fd), trabajo_) ? 1 : 0;
  return c.deTrabajo == 1;
}

int CopiasDelPrefijo::HijaDirecta(std::string_view texto, bool crear, bool* nueva) {
  const auto [padreTexto, nombre] = Partir(texto);
  // What the path mapping reads otherwise: dots, a name it trims, a
  // folder it would not make.
  if (padreTexto.empty() || !NombreAlcanzable(nombre)) return -1;
  auto it = carpetas_.find(Clave(padreTexto));
  if (it == carpetas_.end()) return -1;
  Carpeta& padre = *it->second;
  if (!padre.leida) Listar(padre);
  if (!padre.listada) return -1;
  const std::string n(nombre);
  if (auto h = padre.nombres.Buscar(n)) {
    // Only the folder spelled as asked: another spelling, a link or a file
    // is the path mapping's to judge.
    if (h->nombre != nombre || h->valor != DT_DIR) return -1;
    return ::openat(padre.fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (!crear || !SistemaArchivos::GetExtensionName(n).empty()) return -1;
  if (::mkdirat(padre.fd, n.c_str(), 0777) != 0) return -1;
  padre.nombres.Agregar(n, DT_DIR);
  *nueva = true;
  return ::openat(padre.fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The folder named by texto, from memory or from the disk. crear: a missing
// folder is made with its missing parents, top down, as the copy's
// preparation makes them; a parent with an extension would not be, so such
// a path is left to the caller.
CopiasDelPrefijo::Carpeta* CopiasDelPrefijo::CarpetaDe(std::string_view texto, bool crear, bool conPadre) {
  const std::string clave = Clave(texto);
  if (auto it = carpetas_.find(clave); it != carpetas_.end()) {
    it->second->visto = ++reloj_;
    return it->second.get();
  }
  bool nueva = false;
  int fd = HijaDirecta(texto, crear, &nueva);
  if (fd < 0 && !nueva) {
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
    fd = ::open(u.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string_view padre = Partir(texto).first;
    if (fd >= 0 && conPadre && !padre.empty()) CarpetaDe(padre, false, false);
  }
  if (fd < 0) return nullptr;
  auto c = std::make_unique<Carpeta>();
  c->fd = fd;
  c->visto = ++reloj_;
  // A folder just made holds nothing yet; the others are read when a copy
  // goes into them.
  if (nueva) c->leida = c->listada = true;
  Carpeta* r = c.get();
  carpetas_.emplace(clave, std::move(c));
  return r;
}

namespace {

// Only plain files, each reachable by its name and none twice ignoring case:
// then a folder copy copies every one of them into the same names.
bool SoloArchivosSimples(int fd, std::size_t maximo, std::vector<std::string>& nombres) {
  TablaDeNombres tabla;
  bool simples = true;
  const bool leida = LeerNombres(fd, [&](std::string_view n, unsigned char tipo) {
    simples = tipo == DT_REG && NombreAlcanzable(n) && nombres.size() < maximo;
    if (simples) {
      tabla.Agregar(n);
      nombres.emplace_back(n);
    }
    return simples;
  });
  return leida && simples && tabla.Cantidad() == nombres.size();
}

// Where a default ACL or a set-group-ID bit would give a new folder (and
// what is created in it) more than the moved one has.
bool HeredaAlgo(int carpeta, const struct stat& st) {
  if ((st.st_mode & S_ISGID) != 0) return true;
  if (::fgetxattr(carpeta, "system.posix_acl_default", nullptr, 0) >= 0) return true;
  return errno != ENODATA && errno != EOPNOTSUPP;
}

}  // namespace

std::shared_ptr<CopiasDelPrefijo::Movida> CopiasDelPrefijo::CandidataAMover(Carpeta& o, std::string_view origen,
                                                                            std::string_view destino) {
  if (o.usos != 0 || !DeTrabajo(o)) return nullptr;
  const auto [padreTexto, nombre] = Partir(destino);
  // What the copy's preparation would not make, or the path mapping reads
  // otherwise, goes the usual way.
  if (padreTexto.empty() || !NombreAlcanzable(nombre) || !SistemaArchivos::GetExtensionName(nombre).empty())
    return nullptr;
  Carpeta* p = CarpetaDe(padreTexto, true);
  if (p == nullptr) return nullptr;
  if (!p->leida) Listar(*p);
  if (!p->listada || p->nombres.Buscar(nombre)) return nullptr;
  // The folder must come out as one made there would: same file system,
  // owner and group, nothing a new folder there would inherit.
  struct stat so, sp;
  if (::fstat(o.fd, &so) != 0 || ::fstat(p->fd, &sp) != 0 || so.st_dev != sp.st_dev || so.st_uid != ::geteuid() ||
      so.st_gid != ::getegid() || HeredaAlgo(p->fd, sp))
    return nullptr;
  auto m = std::make_shared<Movida>();
  // All its files announced before the first is taken: no more than the
  // copies announced ahead.
  if (!SoloArchivosSimples(o.fd, ventana_, m->nombres)) return nullptr;
  m->faltan.insert(m->nombres.begin(), m->nombres.end());
  m->origen = &o;
  ++o.usos;
  m->textoOrigen = std::string(origen);
  m->textoDestino = std::string(destino);
  m->destino = Clave(destino);
  return m;
}

void CopiasDelPrefijo::Mover(Movida& m) {
  Carpeta& o = *m.origen;
  const auto [padreTexto, nombre] = Partir(m.textoDestino);
  Carpeta* p = CarpetaDe(padreTexto, false);
  // The mode a new folder gets there.
  const mode_t modo = 0777 & ~MascaraDeCreacion();
  struct stat so;
  const std::string real = RutaDeDescriptor(o.fd);
  const std::string n(nombre);
  if (p == nullptr || real.empty() || ::fstat(o.fd, &so) != 0 ||
      ((so.st_mode & 07777) != modo && ::fchmod(o.fd, modo) != 0) ||
      ::renameat2(AT_FDCWD, real.c_str(), p->fd, n.c_str(), RENAME_NOREPLACE) != 0)
    return Abandonar(m);
  m.movida = true;
  m.porTomar = m.esperan.size();
  m.esperan = {};
  m.faltan = {};
  p->nombres.Agregar(n, DT_DIR);
  // The folder's descriptor goes with the helper that reads what each file
  // is; the source folder is no more.
  const int fd = o.fd;
  o.fd = -1;
  m.origen = nullptr;
  carpetas_.erase(Clave(m.textoOrigen));
  Movida* pm = &m;
  cuadrilla_->Enviar([this, pm, fd] {
    std::unordered_map<std::string, struct stat> archivos;
    for (const std::string& nombre : pm->nombres) {
      struct stat st;
      if (!detener_ && ::fstatat(fd, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) archivos.emplace(nombre, st);
    }
    ::close(fd);
    {
      std::lock_guard<std::mutex> l(estado_);
      pm->archivos = std::move(archivos);
      pm->lista = true;
      pm->nombres = {};
    }
    listo_.notify_all();
  });
}

void CopiasDelPrefijo::Abandonar(Movida& m) {
  m.abandonada = true;
  if (m.origen != nullptr) --m.origen->usos;
  m.origen = nullptr;
  m.nombres = {};
  m.faltan = {};
  std::vector<Copia*> esperan;
  esperan.swap(m.esperan);
  for (Copia* c : esperan) {
    c->movida.reset();
    const std::string nombre = c->real;
    Preparar(*c, m.textoOrigen, m.textoDestino, nombre, nombre);
    Despachar(*c);
  }
}

void CopiasDelPrefijo::Preparar(Copia& c, std::string_view carpetaOrigen, std::string_view carpetaDestino,
                                std::string_view nombre, std::string_view nombreOrigen) {
  Carpeta* o = CarpetaDe(carpetaOrigen, false);
  Carpeta* d = o != nullptr ? CarpetaDe(carpetaDestino, true) : nullptr;
  if (d != nullptr && !d->leida) Listar(*d);
  if (d == nullptr || !d->listada) return;
  DeTrabajo(*o);
  c.real = std::string(nombre);
  c.ausente = true;
  if (auto h = d->nombres.Buscar(nombre)) {
    // Only a plain file is replaced here; a folder, a link or anything
    // else there gets the usual answer from the caller.
    if (h->valor != DT_REG) return;
    c.real = std::string(h->nombre);
    c.ausente = false;
  }
  c.propia = false;
  c.origen = o;
  c.destino = d;
  c.nombreOrigen = std::string(nombreOrigen);
  d->nombres.Agregar(c.real, DT_REG);
  ++o->usos;
  ++d->usos;
}

void CopiasDelPrefijo::Despachar(Copia& c) {
  if (c.propia) {
    c.listo = true;
  } else if (cuadrilla_->Hilos() == 0) {
    // Without helpers the copy is done when it is taken, in its turn.
  } else {
    Copia* p = &c;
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
    const std::string claveOrigen = Clave(carpetaOrigen);
    std::shared_ptr<Movida> m;
    if (auto it = movidas_.find(claveOrigen); it != movidas_.end()) {
      m = it->second;
    } else if (mover_ && nombre == nombreOrigen && carpetas_.count(c->carpeta) == 0) {
      if (Carpeta* o = CarpetaDe(carpetaOrigen, false)) m = CandidataAMover(*o, carpetaOrigen, carpetaDestino);
      if (m) movidas_.emplace(claveOrigen, m);
    }
    if (m && !m->movida && !m->abandonada) {
      // One of its files waits with the others for the move; a copy the
      // folder does not expect sends them all the usual way.
      if (m->destino == c->carpeta && nombre == nombreOrigen && m->faltan.erase(std::string(nombre)) == 1) {
        c->movida = m;
        c->real = std::string(nombre);
        m->esperan.push_back(c.get());
        cola_.push_back(std::move(c));
        if (m->faltan.empty()) Mover(*m);
        return;
      }
      Abandonar(*m);
    }
    // A file of a folder moved already has no source left: the caller's.
    if (!m || !m->movida) Preparar(*c, carpetaOrigen, carpetaDestino, nombre, nombreOrigen);
  }
  Despachar(*c);
  cola_.push_back(std::move(c));
}

bool CopiasDelPrefijo::Tomar() {
  if (cola_.empty()) return false;
  std::unique_ptr<Copia> c = std::move(cola_.front());
  cola_.pop_front();
  // Its folder's other files were not all announced in time: the usual way.
  if (c->movida && !c->movida->movida) Abandonar(*c->movida);
  if (c->movida) {
    std::unique_lock<std::mutex> l(estado_);
    listo_.wait(l, [&] { return c->movida->lista; });
    auto it = c->movida->archivos.find(c->real);
    c->hecho = it != c->movida->archivos.end() && S_ISREG(it->second.st_mode);
    if (c->hecho) {
      c->dejado = it->second;
      c->movida->archivos.erase(it);  // each is taken once
    }
    l.unlock();
    // Its last copy: nothing from that folder is left to announce.
    if (--c->movida->porTomar == 0) movidas_.erase(Clave(c->movida->textoOrigen));
  } else if (cuadrilla_->Hilos() == 0 && !c->listo) {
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
  if (c.origen->deTrabajo == 1) {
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
