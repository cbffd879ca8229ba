/*
 * ArchivosEnPlan passes every path through T, which first mirrors the real folders on its way
 * (Recorrer) and then names the same place inside the mirror, where the mirror's own
 * ArchivosDelPrefijo acts on it. Mirroring is lazy: Poblar fills one folder by hard-linking
 * regular files (copying where that fails), recreating symbolic links and making subfolders empty,
 * which stay in porPoblar_ until a walk enters them. Ubicar breaks a shared link before handing a
 * file out. Requests that send data are held back, and CambiosParaMostrar and TextoDelPlan turn
 * the journal's changes into the printed plan.
 */
#include "winsvc/plan.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/texto.h"
#include "winsvc/reemplazo.h"

namespace fs = std::filesystem;

namespace trelvo {

namespace {

// Prefix test on a component boundary: with raiz "/tmp/p", "/tmp/p" and "/tmp/p/x" pass, but
// "/tmp/pq" does not.
bool DentroDe(const std::string& h, const std::string& raiz) {
  return h.size() >= raiz.size() && h.compare(0, raiz.size(), raiz) == 0 &&
         (h.size() == raiz.size() || h[raiz.size()] == '/');
}

// A drive path, "X:" first: the mirror's prefix maps it as the real one does.
bool EsRutaDeUnidad(std::string_view ruta) {
  return ruta.size() >= 2 && ruta[1] == ':' &&
         ((ruta[0] >= 'A' && ruta[0] <= 'Z') || (ruta[0] >= 'a' && ruta[0] <= 'z'));
}

// A copy of the real file's bytes, mode and time where a link cannot be made.
bool CopiarArchivo(const fs::path& origen, const fs::path& destino, const struct stat& st) {
  // O_NOFOLLOW fails the open when origen is a symbolic link rather than reading its target.
  const int in = ::open(origen.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return false;
  // O_EXCL makes the copy fail rather than write into a file already there; the file stays 0600
  // until its content is in.
  const int out = ::open(destino.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = out >= 0;
  bool deLectura = false;
  if (ok) ok = CopiarContenido(in, out, 0, &deLectura) == 0;
  // The real file's mode bits and its access and modification times are set only after the content
  // is written.
  if (ok) {
    ::fchmod(out, st.st_mode & 07777);
    const timespec tiempos[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, tiempos);
  }
  if (out >= 0) ::close(out);
  ::close(in);
  if (!ok) ::unlink(destino.c_str());
  return ok;
}

}  // namespace

// espejoPrefijo_ is built from PrepararEspejo, which uses real_, espejo_, mutex_, porPoblar_ and
// raizPoblada_. These are declared before it, so they already exist when it runs, and that order
// must stay.
ArchivosEnPlan::ArchivosEnPlan(const Prefijo& real, fs::path espejo)
    : real_(real),
      real_fs_(real),
      espejo_(std::move(espejo)),
      raizEspejo_(espejo_.string()),
      espejoPrefijo_(PrepararEspejo()),
      espejo_fs_(espejoPrefijo_) {}

fs::path ArchivosEnPlan::PrepararEspejo() const {
  std::error_code ec;
  fs::create_directories(espejo_, ec);
  ::chmod(espejo_.c_str(), 0700);
  // What the prefix makes on first use is there already, mirrored, before
  // the mirror's prefix looks for it.
  const fs::path raiz = fs::weakly_canonical(real_.Raiz(), ec);
  for (const fs::path& p : {raiz / "dosdevices" / "c:", raiz / "drive_c" / "windows" / "system32"}) Recorrer(p);
  std::lock_guard<std::recursive_mutex> l(mutex_);
  // The mirror's prefix sits at the real root's own path inside espejo: a root of
  // /home/u/.local/share/trelvo gives espejo/home/u/.local/share/trelvo.
  return espejo_ / raiz.relative_path();
}

bool ArchivosEnPlan::EnElEspejo(const fs::path& host) const { return DentroDe(host.string(), raizEspejo_); }

fs::path ArchivosEnPlan::Real(const fs::path& host) const {
  if (!EnElEspejo(host)) return host;
  // With raizEspejo_ "/tmp/p", the path "/tmp/p/etc/x" gives "/etc/x", and "/tmp/p" itself gives
  // "/".
  return fs::path("/") / host.string().substr(raizEspejo_.size());
}

// Entries already in the mirror are left alone, so the plan's own changes survive and a second
// call adds only what is new; devices, FIFOs and sockets are not mirrored.
void ArchivosEnPlan::Poblar(const fs::path& real, const fs::path& espejo) const {
  DIR* d = ::opendir(real.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
    const fs::path r = real / n;
    const fs::path m = espejo / n;
    // The plan's own folder is not mirrored into itself.
    if (r == espejo_.parent_path()) continue;
    struct stat st;
    if (::lstat(r.c_str(), &st) != 0) continue;
    struct stat ya;
    if (::lstat(m.c_str(), &ya) == 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // The folder is made 0700 and empty; its identity and the real mode are kept so that
      // Recorrer fills it when a walk first enters it.
      if (::mkdir(m.c_str(), 0700) == 0 && ::lstat(m.c_str(), &ya) == 0)
        porPoblar_[m.string()] = PorPoblar{ya.st_dev, ya.st_ino, st.st_mode & 07777};
    } else if (S_ISLNK(st.st_mode)) {
      std::error_code ec;
      fs::path destino = fs::read_symlink(r, ec);
      if (ec) continue;
      // A link that leads to a place by its whole path leads to its mirror.
      if (destino.is_absolute()) destino = espejo_ / destino.relative_path();
      if (::symlink(destino.c_str(), m.c_str()) != 0) continue;
    } else if (S_ISREG(st.st_mode)) {
      // When linking fails (on another file system, for one), the bytes are copied instead.
      if (::link(r.c_str(), m.c_str()) != 0) CopiarArchivo(r, m, st);
    }
  }
  ::closedir(d);
}

// The first call fills the mirror's root from /. Each component is then followed in the mirror,
// stopping at the first one that is missing or not a folder. A folder still waiting in porPoblar_
// is filled, but only if it is the same folder Poblar made.
void ArchivosEnPlan::Recorrer(const fs::path& host) const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  std::error_code ec;
  // The real folders on the way, links resolved; the last name stays itself.
  fs::path real = host.has_parent_path() ? fs::weakly_canonical(host.parent_path(), ec) : host;
  if (ec) return;
  if (host.has_filename()) real /= host.filename();
  fs::path r = "/";
  fs::path m = espejo_;
  if (!raizPoblada_) {
    Poblar(r, m);
    raizPoblada_ = true;
  }
  for (const fs::path& nombre : real.relative_path()) {
    r /= nombre;
    m /= nombre;
    struct stat st;
    if (::lstat(m.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    const auto it = porPoblar_.find(m.string());
    if (it == porPoblar_.end()) continue;
    const PorPoblar p = it->second;
    // The entry is erased before the folder is filled, so each waiting folder is filled at most
    // once.
    porPoblar_.erase(it);
    if (p.dev != st.st_dev || p.ino != st.st_ino) continue;
    Poblar(r, m);
    // The folder is kept 0700 while Poblar writes into it; the real mode, which may lack write
    // permission, is set only afterwards.
    if (p.modo != 0700) ::chmod(m.c_str(), p.modo);
  }
}

// Drops waiting folders that are gone or whose inode differs, so a folder the plan deletes and
// makes again at that path is not filled with the real folder's entries.
void ArchivosEnPlan::OlvidarBorradas() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  for (auto it = porPoblar_.begin(); it != porPoblar_.end();) {
    struct stat st;
    if (::lstat(it->first.c_str(), &st) != 0 || st.st_ino != it->second.ino)
      it = porPoblar_.erase(it);
    else
      ++it;
  }
}

std::string ArchivosEnPlan::T(std::string_view ruta) const {
  // A drive path is mapped by the real prefix only to mirror the folders on its way. It is
  // returned as written, for the mirror's prefix to map through its own mirrored drive links.
  if (EsRutaDeUnidad(ruta)) {
    try {
      Recorrer(real_.AHost(ruta));
    } catch (const std::exception&) {
      // The mirror's prefix says why, as the real one would.
    }
    return std::string(ruta);
  }
  fs::path host;
  try {
    host = real_.AHost(ruta);
  } catch (const std::exception&) {
    return std::string(ruta);
  }
  if (EnElEspejo(host)) return host.string();
  Recorrer(host);
  return (espejo_ / host.relative_path()).string();
}

SistemaArchivos::Ubicacion ArchivosEnPlan::Ubicar(std::string_view ruta) const {
  Ubicacion u = espejo_fs_.Ubicar(T(ruta));
  struct stat st;
  // More than one link means the file may still share its bytes with the real one; stat reads
  // st_nlink through symbolic links.
  if (u.tipo == Tipo::Archivo && ::stat(u.host.c_str(), &st) == 0 && st.st_nlink > 1 && EnElEspejo(u.host)) {
    // Its own copy, put in place of the link by a rename.
    const fs::path tmp = u.host.parent_path() / (".trelvo-plan-" + u.host.filename().string());
    ::unlink(tmp.c_str());
    // The temporary name was removed first because CopiarArchivo creates with O_EXCL; if the
    // rename fails, the copy is removed and the link stays.
    if (CopiarArchivo(u.host, tmp, st) && ::rename(tmp.c_str(), u.host.c_str()) != 0) ::unlink(tmp.c_str());
  }
  return u;
}

void ArchivosEnPlan::DeleteFile(std::string_view patron, bool forzar) { espejo_fs_.DeleteFile(T(patron), forzar); }

void ArchivosEnPlan::DeleteFolder(std::string_view patron, bool forzar) {
  struct Despues {
    const ArchivosEnPlan& a;
    // Runs when DeleteFolder returns or throws, so waiting entries for deleted folders are dropped
    // either way.
    ~Despues() { a.OlvidarBorradas(); }
  } despues{*this};
  espejo_fs_.DeleteFolder(T(patron), forzar);
}

namespace {

// The copies of a folder copy, their paths given in the mirror.
class CopiasEnPlan : public SistemaArchivos::CopiasAnticipadas {
 public:
  CopiasEnPlan(std::unique_ptr<SistemaArchivos::CopiasAnticipadas> real,
               std::function<std::string(std::string_view)> traducir)
      : real_(std::move(real)), traducir_(std::move(traducir)) {}
  std::size_t Adelanto() const override { return real_->Adelanto(); }
  void Anunciar(std::string_view origen, std::string_view destino, bool soloEnSuTurno) override {
    // Both paths go through T, so the folders on their way are mirrored before the copy is
    // announced.
    real_->Anunciar(traducir_(origen), traducir_(destino), soloEnSuTurno);
  }
  bool Tomar() override { return real_->Tomar(); }
  bool Dejado(struct stat& st) const override { return real_->Dejado(st); }

 private:
  std::unique_ptr<SistemaArchivos::CopiasAnticipadas> real_;
  std::function<std::string(std::string_view)> traducir_;
};

}  // namespace

std::unique_ptr<SistemaArchivos::CopiasAnticipadas> ArchivosEnPlan::AnticiparCopias() {
  std::unique_ptr<CopiasAnticipadas> real = espejo_fs_.AnticiparCopias();
  if (!real) return real;
  // The translator captures this, so the returned object must not outlive this ArchivosEnPlan; a
  // null from the mirror is returned as is above.
  return std::make_unique<CopiasEnPlan>(std::move(real), [this](std::string_view r) { return T(r); });
}

// --- Requests.

void AnotarEnPlan(Diario& diario, std::string_view texto) {
  // When the journal is inactive nothing is noted; otherwise one line of kind "P" is written with
  // a fresh number from Nuevo, and then Asentar is called.
  if (!diario.Activo()) return;
  diario.Linea({"P", std::to_string(diario.Nuevo()), std::string(texto)});
  diario.Asentar();
}

namespace {

class PeticionEnPlan : public PeticionReenviada {
 public:
  PeticionEnPlan(std::unique_ptr<PeticionHttp> real, Diario& diario)
      : PeticionReenviada(std::move(real)), diario_(diario) {}
  void Open(std::string_view metodo, std::string_view direccion, bool asincrono) override {
    // The method is kept trimmed and upper-cased for EnviaDatos; "GET" stands when Send comes
    // without Open.
    metodo_ = Mayusculas(Recortar(metodo));
    PeticionReenviada::Open(metodo, direccion, asincrono);
  }
  void Send(std::optional<std::string_view> cuerpo, const AtenderEspera& atender) override {
    // Returns without sending and without calling atender; ResponseText then gives "".
    if (EnviaDatos(metodo_, cuerpo)) {
      // What it sends is not sent: the run's answer cannot be known.
      noEnviada_ = true;
      AnotarEnPlan(diario_, "una petición que envía datos no se hizo; su respuesta queda vacía");
      return;
    }
    PeticionReenviada::Send(cuerpo, atender);
  }
  std::string ResponseText() const override { return noEnviada_ ? std::string() : PeticionReenviada::ResponseText(); }

 private:
  Diario& diario_;
  std::string metodo_ = "GET";
  bool noEnviada_ = false;
};

}  // namespace

std::unique_ptr<PeticionHttp> WebEnPlan::Crear(std::string_view tipo) {
  std::unique_ptr<PeticionHttp> p = real_.Crear(tipo);
  if (!p) return p;
  return std::make_unique<PeticionEnPlan>(std::move(p), diario_);
}

// --- What the plan prints.

std::vector<CambioAnotado> CambiosParaMostrar(std::vector<CambioAnotado> cambios, const SistemaArchivos& fs,
                                              std::string_view raizEspejo) {
  using C = CambioAnotado::Clase;
  // Removes every occurrence of raizEspejo on a component boundary: with "/tmp/p", "/tmp/p/etc/x"
  // becomes "/etc/x", a trailing "/tmp/p" becomes "/", and "/tmp/pq" is left as it is.
  auto sinEspejo = [&](std::string& t) {
    if (raizEspejo.empty()) return;
    // raizEspejo + "/a/b" is "/a/b".
    for (std::size_t p = t.find(raizEspejo); p != std::string::npos; p = t.find(raizEspejo, p + 1)) {
      const std::size_t fin = p + raizEspejo.size();
      if (fin == t.size())
        t.replace(p, raizEspejo.size(), "/");
      else if (t[fin] == '/')
        t.erase(p, raizEspejo.size());
    }
  };
  for (CambioAnotado& c : cambios) {
    sinEspejo(c.objeto);
    sinEspejo(c.antes);
    sinEspejo(c.despues);
    // Only for these classes is objeto turned into a Windows path; the others keep their text.
    const bool ruta = c.clase == C::ArchivoCreado || c.clase == C::ArchivoReemplazado || c.clase == C::ArchivoBorrado ||
                      c.clase == C::CarpetaCreada || c.clase == C::CarpetaBorrada || c.clase == C::Seccion;
    if (ruta) c.objeto = fs.AWindows(c.objeto);
  }
  return cambios;
}

namespace {

// A text on one line, its line ends shown.
std::string EnUnaLinea(std::string_view t) {
  // Each CR and LF becomes the two characters \r or \n, so one change stays on one printed line.
  std::string r;
  for (char c : t) {
    if (c == '\r')
      r += "\\r";
    else if (c == '\n')
      r += "\\n";
    else
      r += c;
  }
  return r;
}

std::string Valor(const std::string& v, bool hay) { return hay ? EnUnaLinea(v) : "(no existe)"; }

}  // namespace

std::string TextoDelPlan(const std::vector<CambioAnotado>& cambios) {
  using C = CambioAnotado::Clase;
  std::string r;
  // Indexed by class, so Aviso must remain the highest value of Clase.
  std::size_t cuenta[static_cast<int>(C::Aviso) + 1] = {};
  for (const CambioAnotado& c : cambios) {
    ++cuenta[static_cast<int>(c.clase)];
    std::string l(c.clase == C::Irreversible ? "no se ejecuta" : NombreDeCambio(c.clase));
    l += ": ";
    switch (c.clase) {
      case C::ArchivoCreado: l += c.objeto + " (" + c.despues + " bytes)"; break;
      case C::ArchivoReemplazado: l += c.objeto + " (" + c.antes + " -> " + c.despues + " bytes)"; break;
      case C::ArchivoBorrado: l += c.objeto + " (" + c.antes + " bytes)"; break;
      case C::ValorDeRegistro:
        // An empty side means the value did not exist: "" -> "1" prints "(no existe) -> 1".
        l += c.objeto + ": " + Valor(c.antes, !c.antes.empty()) + " -> " + Valor(c.despues, !c.despues.empty());
        break;
      case C::Seccion:
        l += c.objeto + " [" + c.seccion + "]: \"" + EnUnaLinea(c.antes) + "\" -> \"" + EnUnaLinea(c.despues) + "\"";
        break;
      case C::Irreversible: l += c.objeto + ": " + EnUnaLinea(c.antes); break;
      case C::Aviso: l += c.antes; break;
      default: l += c.objeto;
    }
    r += l + "\n";
  }
  auto n = [&](C c) { return std::to_string(cuenta[static_cast<int>(c)]); };
  r += "Resumen del plan: " + n(C::ArchivoCreado) + " archivos creados, " + n(C::ArchivoReemplazado) +
       " reemplazados, " + n(C::ArchivoBorrado) + " borrados; " + n(C::CarpetaCreada) + " carpetas creadas, " +
       n(C::CarpetaBorrada) + " borradas; " + n(C::ValorDeRegistro) + " valores de registro, " + n(C::ClaveCreada) +
       " claves creadas, " + n(C::ClaveBorrada) + " borradas; " + n(C::Seccion) + " secciones; " + n(C::Irreversible) +
       " pasos que no se ejecutan; " + n(C::Aviso) + " avisos. Nada fue cambiado.\n";
  return r;
}

}  // namespace trelvo
