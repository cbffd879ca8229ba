/*
 * Keeps a journal of one package run so that its file and registry changes can be listed and
 * undone later, and notes the actions that cannot be undone. Diario owns the run's folder, which
 * holds a "diario" file of tab-separated records, a "corrida" file of key=value data and a
 * "guardados" folder of kept copies named by record number. The wrappers (ArchivosConDiario,
 * RegistroConDiario, LanzadorConDiario and the database and web wrappers) buffer records with
 * Linea and flush them with Asentar before they pass each change to the real implementation. After
 * the change they buffer the state the change left. Diario::Empezar must come first, the folder is
 * made lazily on the first flush, and Terminar closes the run. CambiosAnotados reads the records
 * back for a report, and Deshacer replays them newest first to restore the host.
 */
#include "winsvc/diario.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "base/constantes.h"
#include "base/error.h"
#include "base/texto.h"
#include "winsvc/archivos.h"
#include "winsvc/reemplazo.h"

namespace fs = std::filesystem;

namespace trelvo {

namespace {

// Names used inside each run folder: the record file, the run's key=value data, and the folder of
// kept copies, each copy named by its record number.
constexpr const char* kDiario = "diario";
constexpr const char* kDatos = "corrida";
constexpr const char* kGuardados = "guardados";
// Copies of a folder copy journaled together, with one flush: few at
// first, so a short copy starts at once; more as it goes on, since every
// flush also commits the file system's pending changes (each one costs
// milliseconds once thousands of files have been written).
constexpr std::size_t kLote = 256;
// The ceiling of the batch size: starting at kLote and doubling after each batch gives 256, 512,
// 1024, 2048 and then 4096 for every batch after that.
constexpr std::size_t kLoteMayor = 4096;

// Every failure to write the journal becomes this one error, with the path as its detail. Callers
// throw it before the change is made.
Error NoAnotado(const std::string& detalle) { return Error(errores::kDiarioNoEscrito, detalle); }

// Escapes backslash, tab and newline, so a field never splits a record line or adds a field. For
// example a tab inside a name becomes backslash-t. Campos undoes this.
std::string Escapar(std::string_view t) {
  std::string r;
  r.reserve(t.size());
  for (char c : t) {
    switch (c) {
      case '\\': r += "\\\\"; break;
      case '\t': r += "\\t"; break;
      case '\n': r += "\\n"; break;
      default: r += c;
    }
  }
  return r;
}

// Splits a record at unescaped tabs and undoes Escapar. The result always has at least one field,
// so an empty line gives one empty field. An escape other than t or n keeps the escaped character,
// and a lone backslash at the end is kept as it is.
std::vector<std::string> Campos(std::string_view linea) {
  std::vector<std::string> r(1);
  for (std::size_t i = 0; i < linea.size(); ++i) {
    const char c = linea[i];
    if (c == '\t') {
      r.emplace_back();
    } else if (c == '\\' && i + 1 < linea.size()) {
      // Moves the index past the escaped character, so an escaped tab is not read again as a
      // separator.
      const char d = linea[++i];
      r.back() += d == 't' ? '\t' : d == 'n' ? '\n' : d;
    } else {
      r.back() += c;
    }
  }
  return r;
}

// Writes two lowercase hex digits per byte, high nibble first. For example byte 0x1F becomes "1f".
std::string Hex(std::string_view b) {
  static constexpr char k[] = "0123456789abcdef";
  std::string r;
  for (unsigned char c : b) {
    r += k[c >> 4];
    r += k[c & 15];
  }
  return r;
}

// Reverses Hex. It reads lowercase digits, as Hex writes them. A trailing odd digit is dropped,
// because the loop needs two digits per byte.
std::string DesdeHex(std::string_view h) {
  auto v = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string r;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) r += static_cast<char>(v(h[i]) * 16 + v(h[i + 1]));
  return r;
}

// Loops until every byte is written and retries when a signal interrupts the write. A failed write
// or a zero-byte write returns false.
bool EscribirTodo(int fd, std::string_view t) {
  while (!t.empty()) {
    const ssize_t n = ::write(fd, t.data(), t.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    t.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// An fsync on the folder itself makes the names created or renamed in it durable, which an fsync
// of the files does not do.
bool SincronizarCarpeta(const fs::path& carpeta) {
  const int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// A file written whole, then put in place: never half a file.
bool EscribirAtomico(const fs::path& destino, std::string_view texto) {
  // The temporary file sits beside the destination, so the rename stays within one file system and
  // replaces the destination in a single step.
  const fs::path tmp = destino.string() + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The data is flushed before the rename. Otherwise a crash could leave the new name pointing at
  // a file without its content.
  const bool ok = EscribirTodo(fd, texto) && ::fdatasync(fd) == 0;
  ::close(fd);
  // On any failure the temporary file is removed and the destination keeps its old content.
  if (!ok || ::rename(tmp.c_str(), destino.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // The rename is only durable once the parent folder is synced.
  return SincronizarCarpeta(destino.parent_path());
}

}  // namespace

// Streams the file through SHA-256 in 1 MiB reads. The result is 64 lowercase hex characters. An
// empty path, an open failure, a read error or a digest failure all give "".
std::string Sha256DeArchivo(const std::string& ruta) {
  if (ruta.empty()) return "";
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> h(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  bool ok = h && EVP_DigestInit_ex(h.get(), EVP_sha256(), nullptr) == 1;
  std::vector<char> b(1 << 20);
  while (ok) {
    const ssize_t n = ::read(fd, b.data(), b.size());
    // An interrupted read is retried. A return of zero is the end of the file and leaves ok true,
    // so the digest is finished.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = EVP_DigestUpdate(h.get(), b.data(), static_cast<std::size_t>(n)) == 1;
  }
  ::close(fd);
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int largo = 0;
  if (!ok || EVP_DigestFinal_ex(h.get(), d, &largo) != 1) return "";
  return Hex(std::string_view(reinterpret_cast<const char*>(d), largo));
}

// The current UTC time as year-month-dayThh:mm:ssZ, which is 20 characters and fits the 32-byte
// buffer.
std::string FechaUtc() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return b;
}

namespace {

// Builds a run id from the UTC second and a nine-digit nanosecond count. Because the fields have
// fixed widths, ids compare as strings in time order, and ListarCorridas and Abrir rely on that to
// find the oldest and newest runs.
std::string IdNuevo() {
  const auto ahora = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(ahora).count();
  const std::time_t t = static_cast<std::time_t>(ns / 1000000000);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char b[48];
  std::strftime(b, sizeof b, "%Y%m%d-%H%M%S", &tm);
  char r[64];
  // The zero-padding keeps the nanosecond part at nine digits: 123 ns prints as 000000123, so
  // string order matches time order.
  std::snprintf(r, sizeof r, "%s-%09lld", b, static_cast<long long>(ns % 1000000000));
  return r;
}

// The id comes from the folder name, not from the file. A missing file gives default values. Each
// value is unescaped through the first field of Campos. Unknown keys are skipped, and a repeated
// key keeps its last value.
DatosCorrida LeerDatos(const fs::path& carpeta) {
  DatosCorrida d;
  d.id = carpeta.filename().string();
  std::ifstream f(carpeta / kDatos);
  std::string linea;
  while (std::getline(f, linea)) {
    const std::size_t p = linea.find('=');
    if (p == std::string::npos) continue;
    const std::string clave = linea.substr(0, p);
    const std::string valor = Campos(linea.substr(p + 1)).front();
    if (clave == "fecha") d.fecha = valor;
    if (clave == "paquete") d.paquete = valor;
    if (clave == "sha256") d.sha256 = valor;
    if (clave == "resultado") d.resultado = valor;
    if (clave == "deshecha") d.deshecha = valor == "1";
  }
  return d;
}

// Only fecha and paquete are escaped, because they can hold any text. sha256 is hex and resultado
// is one of this file's fixed words. The id is not written, because LeerDatos takes it from the
// folder name.
std::string TextoDatos(const DatosCorrida& d) {
  return "fecha=" + Escapar(d.fecha) + "\npaquete=" + Escapar(d.paquete) + "\nsha256=" + d.sha256 +
         "\nresultado=" + d.resultado + "\ndeshecha=" + (d.deshecha ? "1" : "0") + "\n";
}

// Keeps a link, a file or a whole tree at destino: hard links for files
// where possible, copies (bytes, mode and times) otherwise.
bool CopiarEntrada(const fs::path& origen, const fs::path& destino) {
  // An origin that has disappeared counts as kept, since there is nothing to keep. Any other lstat
  // failure fails the copy.
  struct stat st;
  if (::lstat(origen.c_str(), &st) != 0) return errno == ENOENT;
  // A symbolic link is re-created with the same target and is never followed, so the copy keeps
  // the link and not what it points to.
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    const fs::path destinoLink = fs::read_symlink(origen, ec);
    return !ec && ::symlink(destinoLink.c_str(), destino.c_str()) == 0;
  }
  // The folder is created 0700 so it can be filled, and it gets the origin's mode only after its
  // children are in place. A failed child does not stop the others but makes the result false.
  if (S_ISDIR(st.st_mode)) {
    if (::mkdir(destino.c_str(), 0700) != 0 && errno != EEXIST) return false;
    DIR* d = ::opendir(origen.c_str());
    if (d == nullptr) return false;
    bool ok = true;
    while (const dirent* e = ::readdir(d)) {
      const std::string nombre = e->d_name;
      if (nombre == "." || nombre == "..") continue;
      ok = CopiarEntrada(origen / nombre, destino / nombre) && ok;
    }
    ::closedir(d);
    ::chmod(destino.c_str(), st.st_mode & 07777);
    return ok;
  }
  // A hard link shares the inode, so keeping a file copies no bytes, and EsElGuardado later
  // recognises it by device and inode. When linking fails, for example across file systems, the
  // bytes are copied instead.
  if (::link(origen.c_str(), destino.c_str()) == 0) return true;
  std::error_code ec;
  if (!fs::copy_file(origen, destino, fs::copy_options::overwrite_existing, ec)) return false;
  ::chmod(destino.c_str(), st.st_mode & 07777);
  // The mode and times are copied so that EsElGuardado can still match a copied file by size, mode
  // and modification time when the inode differs.
  const timespec tiempos[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, destino.c_str(), tiempos, AT_SYMLINK_NOFOLLOW);
  // Flushes the copied data. Failures here are ignored, since the copy already succeeded.
  const int fd = ::open(destino.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::fdatasync(fd);
    ::close(fd);
  }
  return true;
}

}  // namespace

// Run folders live under prefijo/estado/corridas.
fs::path CarpetaDeCorridas(const fs::path& prefijo) { return prefijo / "estado" / "corridas"; }

// Lists only the subfolders that contain a "corrida" file, sorted by id, so the oldest run comes
// first. A listing error ends the loop and returns what was read so far.
std::vector<DatosCorrida> ListarCorridas(const fs::path& carpeta) {
  std::vector<DatosCorrida> r;
  std::error_code ec;
  for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
    if (!it->is_directory(ec) || !fs::exists(it->path() / kDatos, ec)) continue;
    r.push_back(LeerDatos(it->path()));
  }
  std::sort(r.begin(), r.end(), [](const DatosCorrida& a, const DatosCorrida& b) { return a.id < b.id; });
  return r;
}

// --- The journal.

Diario::Diario(fs::path carpetaCorridas, std::size_t guardar)
    : raiz_(std::move(carpetaCorridas)), guardar_(std::max<std::size_t>(guardar, 1)) {}

// Waits for the hashing task before closing the record file, so the task never outlives the
// journal.
Diario::~Diario() {
  if (huella_.valid()) huella_.wait();
  if (fd_ >= 0) ::close(fd_);
}

// Resets all per-run state but creates nothing on disk. The folder is made by Abrir on the first
// Guardar or Asentar, so a run that journals no change leaves no folder, and Terminar then writes
// nothing.
void Diario::Empezar(std::string paquete) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  id_.clear();
  carpeta_.clear();
  ultimo_ = 0;
  pendiente_.clear();
  carpetasAnotadas_.clear();
  datos_ = DatosCorrida{};
  datos_.paquete = std::move(paquete);
  datos_.resultado = "en curso";
  // Any hash still running for an earlier run is awaited before its future is replaced.
  if (huella_.valid()) huella_.wait();
  // Hashing a large package takes a good part of a core; read while the run
  // extracts and copies, it costs the run no time at its end.
  huella_ = {};
  try {
    // std::async throws std::system_error when no thread can be started. huella_ then stays
    // invalid, and Terminar hashes the package itself.
    huella_ = std::async(std::launch::async, Sha256DeArchivo, datos_.paquete);
  } catch (const std::system_error&) {
    // No thread to spare: hashed at the end.
  }
  // Set last. Until it is set, Terminar returns at once.
  activo_ = true;
}

// Creates the run folder, its kept-copies folder, its append-only record file and its data file,
// first deleting the oldest runs. With guardar_ set to 3 and five runs on disk, the three oldest
// go, leaving two plus the new one.
void Diario::Abrir() {
  std::error_code ec;
  fs::create_directories(raiz_, ec);
  // Older journals beyond the ones kept go first.
  std::vector<DatosCorrida> viejas = ListarCorridas(raiz_);
  // The oldest runs go whether or not they were undone.
  while (viejas.size() + 1 > guardar_) {
    fs::remove_all(raiz_ / viejas.front().id, ec);
    viejas.erase(viejas.begin());
  }
  // mkdir fails if a folder with this id already exists, and that is reported as a journal
  // failure.
  std::string id = IdNuevo();
  fs::path carpeta = raiz_ / id;
  if (::mkdir(carpeta.c_str(), 0700) != 0 || ::mkdir((carpeta / kGuardados).c_str(), 0700) != 0)
    throw NoAnotado(carpeta.string());
  datos_.id = id;
  datos_.fecha = FechaUtc();
  // O_APPEND means records are only ever added at the end, which is what LeerDiario expects.
  const int fd = ::open((carpeta / kDiario).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // The data file (resultado "en curso") and the parent folder are made durable before any record
  // needs them. If any step fails, the half-made folder is removed and the error thrown.
  if (fd < 0 || !EscribirAtomico(carpeta / kDatos, TextoDatos(datos_)) || !SincronizarCarpeta(raiz_)) {
    if (fd >= 0) ::close(fd);
    fs::remove_all(carpeta, ec);
    throw NoAnotado(carpeta.string());
  }
  // The members change only after every step has succeeded. A failed Abrir leaves fd_ at -1, so
  // the next Guardar or Asentar tries again.
  fd_ = fd;
  id_ = std::move(id);
  carpeta_ = std::move(carpeta);
}

// Does nothing before Abrir. A failed write is not reported.
void Diario::EscribirDatos(const DatosCorrida& d) {
  if (!carpeta_.empty()) EscribirAtomico(carpeta_ / kDatos, TextoDatos(d));
}

// Runs once per run because of activo_. Records still buffered are written and flushed, for
// example N records added after the last Asentar. Then the result and the package hash go into the
// data file. Without an open journal nothing is written.
void Diario::Terminar(bool errores) {
  if (!activo_) return;
  if (fd_ >= 0) {
    EscribirTodo(fd_, pendiente_);
    pendiente_.clear();
    ::fdatasync(fd_);
    ::close(fd_);
    fd_ = -1;
    datos_.resultado = errores ? "con errores" : "correcta";
    // get() waits for the background hash and leaves the future invalid. Without one, the hash is
    // computed here.
    datos_.sha256 = huella_.valid() ? huella_.get() : Sha256DeArchivo(datos_.paquete);
    EscribirDatos(datos_);
  }
  activo_ = false;
}

// The kept copy is named by record number n, so the undo finds it as guardados/n. If keeping
// fails, this throws before the caller records or makes the change, so nothing is changed without
// its copy.
void Diario::Guardar(std::size_t n, const fs::path& host) {
  if (fd_ < 0) Abrir();
  if (!CopiarEntrada(host, carpeta_ / kGuardados / std::to_string(n))) throw NoAnotado(host.string());
  guardadosSucios_ = true;
}

// Only buffers the record, fields escaped and tab-joined with a final newline. Nothing reaches
// disk until Asentar or Terminar.
void Diario::Linea(const std::vector<std::string>& campos) {
  for (std::size_t i = 0; i < campos.size(); ++i) {
    if (i) pendiente_ += '\t';
    pendiente_ += Escapar(campos[i]);
  }
  pendiente_ += '\n';
}

// Flushes the buffered records to disk. It throws on failure, so the caller's change is not made;
// pendiente_ is cleared only after a successful write and flush.
void Diario::Asentar() {
  if (fd_ < 0) Abrir();
  // The kept copies before the records that name them, both before the change.
  if (guardadosSucios_ && !SincronizarCarpeta(carpeta_ / kGuardados)) throw NoAnotado(carpeta_.string());
  guardadosSucios_ = false;
  if (!EscribirTodo(fd_, pendiente_) || ::fdatasync(fd_) != 0) throw NoAnotado(carpeta_.string());
  pendiente_.clear();
}

namespace {
// An identity is dev:ino:size:mtime-seconds.nanoseconds:mode, for example "2049:77:10:5.0:33188".
// Replacing a file by rename changes the inode, and writing in place changes the size or the time,
// so either shows up as a different string.
std::string TextoIdentidad(const struct stat& st) {
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
         std::to_string(st.st_mode);
}
}  // namespace

// "-" when nothing is at the path or lstat fails. A link is described itself and not followed.
std::string Diario::Identidad(const fs::path& host) {
  struct stat st;
  return ::lstat(host.c_str(), &st) == 0 ? TextoIdentidad(st) : "-";
}

std::string Diario::Identidad(const struct stat& st) { return TextoIdentidad(st); }

// The same, for a name inside a folder already open as carpeta. An invalid carpeta gives "-".
std::string Diario::Identidad(int carpeta, const char* nombre) {
  struct stat st;
  return carpeta >= 0 && ::fstatat(carpeta, nombre, &st, AT_SYMLINK_NOFOLLOW) == 0 ? TextoIdentidad(st) : "-";
}

void AnotarIrreversible(Diario& diario, std::string_view clase, std::string_view texto) {
  if (!diario.Activo()) return;
  diario.Linea({"I", std::to_string(diario.Nuevo()), std::string(clase), std::string(texto)});
  diario.Asentar();
}

// --- The file system.

bool ArchivosConDiario::Anotando(const fs::path& host) {
  // Decides whether a path is journaled. Outside a run nothing is. The host path of the working
  // folder is cached per run id and recomputed when the id changes.
  if (!diario_.Activo()) return false;
  if (!temporalVisto_ || idTemporal_ != diario_.Id()) {
    temporal_ = real_.AHost(kCarpetaTemporal).string();
    idTemporal_ = diario_.Id();
    temporalVisto_ = true;
  }
  // Paths reach the working folder through the same mapping; one reached
  // another way is journaled, which costs a record and harms nothing.
  const std::string& h = host.native();
  // A prefix match on a folder boundary. With the working folder at /w, both /w and /w/x are
  // inside, and /w2 is not.
  const bool dentro = h.size() >= temporal_.size() && h.compare(0, temporal_.size(), temporal_) == 0 &&
                      (h.size() == temporal_.size() || h[temporal_.size()] == '/');
  return !dentro;
}

namespace {

// Records, whatever the change's outcome, the identity each journaled name
// has after it, so that the undo tells the run's own result from a later
// change by the host.
class IdentidadesDespues {
 public:
  // Holds record numbers and paths until it is destroyed, then buffers one N record for each. It
  // is declared before the change, so its destructor runs after the change has returned or thrown.
  explicit IdentidadesDespues(Diario& diario) : diario_(diario) {}
  IdentidadesDespues(const IdentidadesDespues&) = delete;
  IdentidadesDespues& operator=(const IdentidadesDespues&) = delete;
  // Linea only buffers, so these N records reach disk with the next Asentar or Terminar.
  ~IdentidadesDespues() {
    for (const auto& [n, host] : anotados_) diario_.Linea({"N", std::to_string(n), Diario::Identidad(host)});
  }
  void Agregar(std::size_t n, const fs::path& host) { anotados_.emplace_back(n, host); }
  bool Vacias() const { return anotados_.empty(); }

 private:
  Diario& diario_;
  std::vector<std::pair<std::size_t, fs::path>> anotados_;
};

}  // namespace

// Closes the cached folder and forgets its path, so the next Fd opens again.
void ArchivosConDiario::CarpetaVista::Olvidar() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  vista = false;
  ruta.clear();
}

// Opens the parent folder of host with O_PATH, reusing the open descriptor while consecutive paths
// share a parent. *nueva tells the caller whether a new folder was opened. A failed open is cached
// as -1 for that parent, and an empty parent (a name right under the root) opens "/".
int ArchivosConDiario::CarpetaVista::Fd(const fs::path& host, bool* nueva) {
  const std::string& h = host.native();
  const std::size_t p = h.rfind('/');
  const std::string_view padre = p == std::string::npos ? std::string_view() : std::string_view(h).substr(0, p);
  if (nueva) *nueva = !vista || padre != ruta;
  if (vista && padre == ruta) return fd;
  Olvidar();
  ruta = std::string(padre);
  vista = true;
  fd = ::open(ruta.empty() ? "/" : ruta.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd;
}

// The last path component, pointing into host's own storage, so it is valid only while host lives
// and is not changed.
const char* ArchivosConDiario::CarpetaVista::Nombre(const fs::path& host) {
  const std::string& h = host.native();
  const std::size_t p = h.rfind('/');
  return h.c_str() + (p == std::string::npos ? 0 : p + 1);
}

// Buffers the records for one file change and returns its record number. These are a C record for
// each folder the change will create, the kept copy of an existing non-folder file, and an A
// record saying 1 if a file was kept or 0 if the file is new. The caller flushes them with
// Asentar.
std::size_t ArchivosConDiario::AnotarArchivo(const fs::path& host, bool padres, CarpetaVista* vista) {
  bool nueva = true;
  const int carpeta = vista ? vista->Fd(host, &nueva) : -1;
  // The folders above were looked at for the file before this one.
  if (!nueva) padres = false;
  if (padres) {
    // Folders the change makes on its way, outermost first.
    std::vector<fs::path> faltan;
    // Walks up to the first ancestor that exists. Creating /a/b/c/f with only /a present collects
    // /a/b/c and then /a/b, and they are recorded as /a/b then /a/b/c, so the reverse-order undo
    // removes /a/b/c first.
    for (fs::path p = host.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
      struct stat st;
      if (::lstat(p.c_str(), &st) == 0) break;
      faltan.push_back(p);
    }
    for (auto it = faltan.rbegin(); it != faltan.rend(); ++it)
      if (!diario_.CarpetaAnotada(it->string())) diario_.Linea({"C", std::to_string(diario_.Nuevo()), it->string()});
  }
  const std::size_t n = diario_.Nuevo();
  struct stat st;
  // A folder at the path is not kept and is recorded as 0. The undo then finds a folder there and
  // leaves it, listed as kept.
  const bool habia =
      (vista ? carpeta >= 0 && ::fstatat(carpeta, CarpetaVista::Nombre(host), &st, AT_SYMLINK_NOFOLLOW) == 0
             : ::lstat(host.c_str(), &st) == 0) &&
      !S_ISDIR(st.st_mode);
  // Guardar can throw, which stops everything before the A record and the change.
  if (habia) diario_.Guardar(n, host);
  diario_.Linea({"A", std::to_string(n), habia ? "1" : "0", host.string()});
  return n;
}

// Runs one file change, journaled unless Anotando says otherwise: record and keep, flush, change,
// and finally the identity the change left. If the change throws, the identity is still recorded.
void ArchivosConDiario::Cambiar(const fs::path& host, const std::function<void()>& cambio) {
  if (!Anotando(host)) return cambio();
  IdentidadesDespues despues(diario_);
  despues.Agregar(AnotarArchivo(host, false), host);
  diario_.Asentar();
  cambio();
}

fs::path ArchivosConDiario::Destino(std::string_view origen, std::string_view destino) const {
  if (!destino.empty() && (destino.back() == '\\' || destino.back() == '/')) {
    const std::size_t p = origen.find_last_of("\\/");
    return real_.AHost(std::string(destino) + std::string(p == std::string_view::npos ? origen : origen.substr(p + 1)));
  }
  return real_.AHost(destino);
}

// Finds the host paths a pattern names. Trailing separators are dropped unless the pattern is a
// lone one. Without wildcards in the last component, the path itself is returned if anything is
// there, links not followed, whatever carpetas says. With wildcards, the entries of its folder are
// returned whose name matches and whose kind matches carpetas. A link counts as a file, and only
// the last component is matched.
std::vector<fs::path> ArchivosConDiario::Coincidencias(std::string_view patron, bool carpetas) const {
  std::vector<fs::path> r;
  std::string_view limpio = patron;
  while (limpio.size() > 1 && (limpio.back() == '\\' || limpio.back() == '/')) limpio.remove_suffix(1);
  const std::size_t p = limpio.find_last_of("\\/");
  const std::string_view nombre = p == std::string_view::npos ? limpio : limpio.substr(p + 1);
  std::error_code ec;
  if (!TieneComodines(nombre)) {
    const fs::path host = real_.AHost(limpio);
    if (fs::symlink_status(host, ec).type() != fs::file_type::not_found) r.push_back(host);
    return r;
  }
  // p + 1 keeps the separator in the folder part. A pattern with no separator maps the empty
  // string.
  const fs::path dir = real_.AHost(p == std::string_view::npos ? std::string_view() : limpio.substr(0, p + 1));
  for (fs::directory_iterator it(dir, ec), fin; !ec && it != fin; it.increment(ec)) {
    const bool esCarpeta = it->is_directory(ec) && !it->is_symlink(ec);
    if (esCarpeta == carpetas && CoincideComodin(nombre, it->path().filename().string())) r.push_back(it->path());
  }
  return r;
}

// Only a folder that does not exist yet is recorded. Marking it through CarpetaAnotada keeps
// AnotarArchivo from recording it again. The C record is flushed before the folder is made.
void ArchivosConDiario::CreateFolder(std::string_view ruta) {
  const fs::path host = real_.AHost(ruta);
  std::error_code ec;
  if (Anotando(host) && fs::symlink_status(host, ec).type() == fs::file_type::not_found) {
    diario_.CarpetaAnotada(host.string());
    diario_.Linea({"C", std::to_string(diario_.Nuevo()), host.string()});
    diario_.Asentar();
  }
  real_.CreateFolder(ruta);
}

// Every matching file is kept and recorded, and all of them are flushed together before the real
// delete. Their identities afterwards are buffered when the function returns.
void ArchivosConDiario::DeleteFile(std::string_view patron, bool forzar) {
  IdentidadesDespues despues(diario_);
  if (diario_.Activo()) {
    for (const fs::path& host : Coincidencias(patron, false))
      if (Anotando(host)) despues.Agregar(AnotarArchivo(host, false), host);
    if (!despues.Vacias()) diario_.Asentar();
  }
  real_.DeleteFile(patron, forzar);
}

// Each matching folder is kept as a whole tree, with files hard-linked where possible, under a T
// record. The undo puts back only what is missing.
void ArchivosConDiario::DeleteFolder(std::string_view patron, bool forzar) {
  IdentidadesDespues despues(diario_);
  if (diario_.Activo()) {
    for (const fs::path& host : Coincidencias(patron, true)) {
      if (!Anotando(host)) continue;
      const std::size_t n = diario_.Nuevo();
      diario_.Guardar(n, host);
      diario_.Linea({"T", std::to_string(n), host.string()});
      despues.Agregar(n, host);
    }
    if (!despues.Vacias()) diario_.Asentar();
  }
  real_.DeleteFolder(patron, forzar);
}

// A destination that is an existing folder passes through unjournaled; only a copy onto a file
// path is recorded.
void ArchivosConDiario::CopyFile(std::string_view origen, std::string_view destino, bool sobrescribir) {
  if (!diario_.Activo()) return real_.CopyFile(origen, destino, sobrescribir);
  const fs::path host = Destino(origen, destino);
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(host, ec))) return real_.CopyFile(origen, destino, sobrescribir);
  Cambiar(host, [&] { real_.CopyFile(origen, destino, sobrescribir); });
}

// Same rule as CopyFile, for copying a link.
void ArchivosConDiario::CopiarEnlace(std::string_view origen, std::string_view destino) {
  if (!diario_.Activo()) return real_.CopiarEnlace(origen, destino);
  const fs::path host = real_.AHost(destino);
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(host, ec))) return real_.CopiarEnlace(origen, destino);
  Cambiar(host, [&] { real_.CopiarEnlace(origen, destino); });
}

// Reading can create the file only when crear is set, and only a file that does not exist yet is
// journaled. Its A record then says 0, and the undo removes the file.
std::string ArchivosConDiario::LeerTexto(std::string_view ruta, bool crear, bool* eraUtf8) {
  if (!crear || !diario_.Activo()) return real_.LeerTexto(ruta, crear, eraUtf8);
  const fs::path host = real_.AHost(ruta);
  std::error_code ec;
  if (fs::symlink_status(host, ec).type() != fs::file_type::not_found) return real_.LeerTexto(ruta, crear, eraUtf8);
  std::string r;
  Cambiar(host, [&] { r = real_.LeerTexto(ruta, crear, eraUtf8); });
  return r;
}

// Records a section edit of a text file for the report only. A path that cannot be mapped records
// nothing rather than failing. The S record is only buffered, so it reaches disk with the flush of
// the file write that follows.
void ArchivosConDiario::AnotarSeccion(std::string_view archivo, std::string_view seccion, std::string_view antes,
                                      std::string_view despues) {
  if (!diario_.Activo()) return;
  fs::path host;
  try {
    host = real_.AHost(archivo);
  } catch (const Error&) {
    return;
  }
  if (!Anotando(host)) return;
  // Enough of each text to tell them apart; the file itself is kept whole.
  auto corto = [](std::string_view t) {
    std::size_t n = 240;
    if (t.size() <= n) return std::string(t);
    while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
    return std::string(t.substr(0, n)) + "…";
  };
  // Goes out with the write that follows.
  diario_.Linea(
      {"S", std::to_string(diario_.Nuevo()), host.string(), std::string(seccion), corto(antes), corto(despues)});
}

// A whole-file write is journaled through Cambiar: the old file is kept, then the write, then the
// new identity.
void ArchivosConDiario::EscribirBytes(std::string_view ruta, std::string_view bytes) {
  if (!diario_.Activo()) return real_.EscribirBytes(ruta, bytes);
  Cambiar(real_.AHost(ruta), [&] { real_.EscribirBytes(ruta, bytes); });
}

// Same as EscribirBytes for a file written in pieces.
void ArchivosConDiario::EscribirPorPartes(std::string_view ruta, const Piezas& piezas) {
  if (!diario_.Activo()) return real_.EscribirPorPartes(ruta, piezas);
  Cambiar(real_.AHost(ruta), [&] { real_.EscribirPorPartes(ruta, piezas); });
}

namespace {

// The copies of a folder copy: each announced copy is journaled (its old
// file kept, the folders it makes noted) before the real engine hears of
// it, many with one flush.
class CopiasConDiario : public SistemaArchivos::CopiasAnticipadas {
 public:
  // Wraps the engine's anticipated copies. Copies pass from cola_ to real_ only after their
  // records are flushed.
  CopiasConDiario(ArchivosConDiario& fs, std::unique_ptr<SistemaArchivos::CopiasAnticipadas> real)
      : fs_(fs), real_(std::move(real)) {}
  // Adds the current batch size to the engine's own lookahead, so a whole batch can wait here
  // before any is forwarded.
  std::size_t Adelanto() const override { return real_->Adelanto() + lote_; }
  void MoverOrigenes() override { real_->MoverOrigenes(); }
  // Queues the copy. When a batch of not-yet-journaled copies has built up, it is journaled in one
  // flush, and then as many journaled copies as real_ will hold are forwarded.
  void Anunciar(std::string_view origen, std::string_view destino, bool soloEnSuTurno) override {
    cola_.push_back({std::string(origen), std::string(destino), soloEnSuTurno, 0, {}});
    if (cola_.size() - anotadas_ >= lote_) Anotar();
    Enviar();
  }
  // Takes the oldest queued copy, so one must have been announced. If none is journaled yet, for
  // example fewer than a batch was queued, the rest is journaled now. After a journaled copy
  // completes, its N identity is buffered, read from the stat real_ reports or else looked up in
  // the copy's folder.
  bool Tomar() override {
    if (anotadas_ == 0) Anotar();
    Enviar();
    Copia c = std::move(cola_.front());
    cola_.pop_front();
    // The front leaves cola_, so both counts, which are positions in cola_, move down by one.
    --anotadas_;
    --enviadas_;
    const bool hecha = real_->Tomar();
    if (hecha && c.n) {
      struct stat st;
      fs_.diario().Linea(
          {"N", std::to_string(c.n),
           real_->Dejado(st) ? Diario::Identidad(st)
                             : Diario::Identidad(hechas_.Fd(c.host), ArchivosConDiario::CarpetaVista::Nombre(c.host))});
    }
    return hecha;
  }

 private:
  // n stays 0 for a copy that was not journaled (a link copy, or one into the working folder), and
  // host is set only for copies that are not links.
  struct Copia {
    std::string origen, destino;
    bool solo = false;
    std::size_t n = 0;
    fs::path host;
  };
  // Journals every queued copy not yet journaled, sharing one CarpetaVista so that ancestors are
  // checked only when the folder changes, and flushes once.
  void Anotar() {
    // Nothing but these copies changes the tree until they are taken.
    ArchivosConDiario::CarpetaVista vista;
    bool alguna = false;
    for (std::size_t i = anotadas_; i < cola_.size(); ++i) {
      Copia& c = cola_[i];
      // A link is copied by the caller, journaled then.
      if (!c.solo) {
        c.host = fs_.real().AHost(c.destino);
        if (fs_.Anotando(c.host)) {
          c.n = fs_.AnotarArchivo(c.host, true, &vista);
          alguna = true;
        }
      }
    }
    anotadas_ = cola_.size();
    if (alguna) fs_.diario().Asentar();
    // The batch doubles after each flush, up to kLoteMayor.
    lote_ = std::min(2 * lote_, kLoteMayor);
  }
  // Forwards journaled copies in order while the forwarded-but-untaken count is within real_'s
  // lookahead, so up to Adelanto() + 1 copies are outstanding.
  void Enviar() {
    while (enviadas_ < anotadas_ && enviadas_ <= real_->Adelanto()) {
      const Copia& c = cola_[enviadas_];
      real_->Anunciar(c.origen, c.destino, c.solo);
      ++enviadas_;
    }
  }
  ArchivosConDiario& fs_;
  std::unique_ptr<SistemaArchivos::CopiasAnticipadas> real_;
  std::deque<Copia> cola_;
  std::size_t anotadas_ = 0;  // the first ones of cola_ are journaled
  std::size_t enviadas_ = 0;  // and the first of those announced to real_
  // Starts at kLote and is doubled by Anotar.
  std::size_t lote_ = kLote;
  // The folder of the last copy taken; the caller writes no folders while
  // the copies run.
  ArchivosConDiario::CarpetaVista hechas_;
};

}  // namespace

// Whether to wrap is decided when the copies start. Without an engine object or an active run, the
// engine's copies are returned unwrapped.
std::unique_ptr<SistemaArchivos::CopiasAnticipadas> ArchivosConDiario::AnticiparCopias() {
  std::unique_ptr<CopiasAnticipadas> real = real_.AnticiparCopias();
  if (!real || !diario_.Activo()) return real;
  return std::make_unique<CopiasConDiario>(*this, std::move(real));
}

// --- The registry.

namespace {

// Only root numbers in the inclusive range from HKCR to HKPD are journaled; writes under any other
// root pass through.
bool RaizConocida(int32_t raiz) { return raiz >= raices::HKCR && raiz <= raices::HKPD; }

std::vector<std::string> Niveles(std::string_view ruta) {
  std::vector<std::string> r;
  std::string actual;
  std::size_t i = 0;
  while (i <= ruta.size()) {
    std::size_t j = ruta.find('\\', i);
    if (j == std::string_view::npos) j = ruta.size();
    if (j > i) r.emplace_back(ruta.substr(i, j - i));
    i = j + 1;
  }
  return r;
}

}  // namespace

// Before a value changes, buffers and flushes what the undo needs and returns the record number.
// It returns 0 when the key is missing and the call would not create it, which is a delete with
// nothing to record. For a missing key, K records cover each missing level from the first missing
// one down. The V record then carries the old value's stored name, type and hex bytes, or 0 when
// the value is new.
std::size_t RegistroConDiario::AnotarValor(int32_t raiz, std::string_view ruta, std::string_view nombre, bool crea) {
  const std::string raizTexto = std::to_string(raiz);
  std::optional<ClaveGuardada> clave = real_.LeerClave(raiz, ruta);
  if (!clave) {
    if (!crea) return 0;
    // The levels the write makes, outermost first: removed on undo when empty.
    std::string camino;
    bool falta = false;
    for (const std::string& nivel : Niveles(ruta)) {
      camino += (camino.empty() ? "" : "\\") + nivel;
      // Once one level is missing, every deeper level must be missing too, so those are not read
      // again. With only Soft present, Soft\X\Y gives K records for Soft\X and Soft\X\Y.
      if (!falta) falta = !real_.LeerClave(raiz, camino);
      if (falta) diario_.Linea({"K", std::to_string(diario_.Nuevo()), raizTexto, camino});
    }
  }
  const std::size_t n = diario_.Nuevo();
  const ValorGuardado* viejo = nullptr;
  // Names are compared without case. If several match, the last one wins.
  if (clave)
    for (const ValorGuardado& v : clave->valores)
      if (IgualesSinCaso(v.nombre, nombre)) viejo = &v;
  // An existing value is recorded under the key path as the registry reports it, and its name as
  // stored, so the undo writes it back exactly.
  if (viejo)
    diario_.Linea({"V", std::to_string(n), raizTexto, clave->ruta, std::string(nombre), "1", viejo->nombre,
                   std::to_string(viejo->tipo), Hex(viejo->bytes)});
  else
    diario_.Linea({"V", std::to_string(n), raizTexto, std::string(ruta), std::string(nombre), "0"});
  diario_.Asentar();
  return n;
}

// Buffers a W record with the value's type and hex bytes after the change, or "-" when it is gone.
// A read error counts as gone. Record 0 means nothing was journaled. The report uses W both for
// the new value and to tell whether the change happened.
void RegistroConDiario::AnotarNuevo(std::size_t n, int32_t raiz, std::string_view ruta, std::string_view nombre) {
  if (n == 0) return;
  // What the value is after the change: a plan shows old -> new.
  std::optional<ClaveGuardada> clave;
  try {
    clave = real_.LeerClave(raiz, ruta);
  } catch (const Error&) {
  }
  if (clave)
    for (const ValorGuardado& v : clave->valores)
      if (IgualesSinCaso(v.nombre, nombre))
        return diario_.Linea({"W", std::to_string(n), std::to_string(v.tipo), Hex(v.bytes)});
  diario_.Linea({"W", std::to_string(n), "-"});
}

void RegistroConDiario::EscribirValorRegistro(int32_t raiz, std::string_view ruta, int32_t tipo,
                                              std::string_view nombre, std::string_view valor) {
  // Record before the write, then the write, then the value left. If the real write throws, no W
  // record is made and the report skips this change.
  const std::size_t n = diario_.Activo() && RaizConocida(raiz) ? AnotarValor(raiz, ruta, nombre, true) : 0;
  real_.EscribirValorRegistro(raiz, ruta, tipo, nombre, valor);
  AnotarNuevo(n, raiz, ruta, nombre);
}

void RegistroConDiario::EscribirBytes(int32_t raiz, std::string_view ruta, int32_t tipo, std::string_view nombre,
                                      std::string_view bytes) {
  const std::size_t n = diario_.Activo() && RaizConocida(raiz) ? AnotarValor(raiz, ruta, nombre, true) : 0;
  real_.EscribirBytes(raiz, ruta, tipo, nombre, bytes);
  AnotarNuevo(n, raiz, ruta, nombre);
}

void RegistroConDiario::BorrarValorRegistro(int32_t raiz, std::string_view ruta, std::string_view nombre) {
  const std::size_t n = diario_.Activo() && RaizConocida(raiz) ? AnotarValor(raiz, ruta, nombre, false) : 0;
  real_.BorrarValorRegistro(raiz, ruta, nombre);
  AnotarNuevo(n, raiz, ruta, nombre);
}

// Journals a key deletion only when the path names at least one level and the key exists with no
// subkeys. The B record lists the key path and then name, type and hex for each value. A key with
// subkeys is deleted without a record.
void RegistroConDiario::BorrarClaveRegistro(int32_t raiz, std::string_view ruta) {
  if (diario_.Activo() && RaizConocida(raiz) && !Niveles(ruta).empty()) {
    std::optional<ClaveGuardada> clave = real_.LeerClave(raiz, ruta);
    if (clave && !clave->subclaves) {
      std::vector<std::string> l{"B", std::to_string(diario_.Nuevo()), std::to_string(raiz), clave->ruta};
      for (const ValorGuardado& v : clave->valores) {
        l.push_back(v.nombre);
        l.push_back(std::to_string(v.tipo));
        l.push_back(Hex(v.bytes));
      }
      diario_.Linea(l);
      diario_.Asentar();
    }
  }
  real_.BorrarClaveRegistro(raiz, ruta);
}

// --- What cannot be undone.

bool LanzadorConDiario::Iniciar(const std::string& rutaHost, std::string& error) {
  // Each launch is recorded and flushed before the program starts. A failed flush throws, and the
  // program is not started.
  AnotarIrreversible(diario_, "programa", rutaHost);
  return real_.Iniciar(rutaHost, error);
}
bool LanzadorConDiario::Abrir(const std::string& rutaHost) {
  AnotarIrreversible(diario_, "programa", rutaHost);
  return real_.Abrir(rutaHost);
}
bool LanzadorConDiario::IniciarLinea(const std::string& lineaDeComandos, std::string& error) {
  AnotarIrreversible(diario_, "programa", lineaDeComandos);
  return real_.IniciarLinea(lineaDeComandos, error);
}
bool LanzadorConDiario::AbrirConShell(const std::string& documento) {
  AnotarIrreversible(diario_, "programa", documento);
  return real_.AbrirConShell(documento);
}
bool LanzadorConDiario::EjecutarYEsperar(const std::string& lineaDeComandos, const AtenderEspera& atender,
                                         std::string& error) {
  // A blank command line is not recorded.
  if (!Recortar(lineaDeComandos).empty()) AnotarIrreversible(diario_, "programa", lineaDeComandos);
  return real_.EjecutarYEsperar(lineaDeComandos, atender, error);
}
std::int32_t LanzadorConDiario::RegistrarDll(const std::string& archivo) {
  // DLL registration and unregistration are recorded with a "registrar " or "quitar registro "
  // prefix before the call.
  AnotarIrreversible(diario_, "componente", "registrar " + archivo);
  return real_.RegistrarDll(archivo);
}
std::int32_t LanzadorConDiario::DesRegistrarDll(const std::string& archivo) {
  AnotarIrreversible(diario_, "componente", "quitar registro " + archivo);
  return real_.DesRegistrarDll(archivo);
}

namespace {

// Forwards every call to the real connection and only adds a record before commands that may
// change data.
class ConexionConDiario : public ConexionBD {
 public:
  ConexionConDiario(std::unique_ptr<ConexionBD> real, Diario& diario) : real_(std::move(real)), diario_(diario) {}
  int State() const override { return real_->State(); }
  void Close() override { real_->Close(); }
  void CursorLocation(int ubicacion) override { real_->CursorLocation(ubicacion); }
  void ConnectionString(std::string_view cadena) override { real_->ConnectionString(cadena); }
  const std::string& ConnectionString() const override { return real_->ConnectionString(); }
  void Open(std::string_view usuario, std::string_view password) override { real_->Open(usuario, password); }
  std::unique_ptr<ResultadoBD> Execute(std::string_view comando, TipoComando tipo) override {
    // A plain query reads; anything else may change the database.
    const std::string t = Mayusculas(RecortarIzq(comando));
    if (tipo != TipoComando::Tabla && t.rfind("SELECT", 0) != 0) AnotarIrreversible(diario_, "sql", comando);
    return real_->Execute(comando, tipo);
  }
  std::unique_ptr<ResultadoBD> OpenSchemaTablas() override { return real_->OpenSchemaTablas(); }

 private:
  std::unique_ptr<ConexionBD> real_;
  Diario& diario_;
};

class PeticionConDiario : public PeticionReenviada {
 public:
  PeticionConDiario(std::unique_ptr<PeticionHttp> real, Diario& diario)
      : PeticionReenviada(std::move(real)), diario_(diario) {}
  void Open(std::string_view metodo, std::string_view direccion, bool asincrono) override {
    // The method is kept trimmed and uppercased for EnviaDatos and for the record.
    metodo_ = Mayusculas(Recortar(metodo));
    // Credentials in an address stay out of the journal.
    std::string d(direccion);
    const std::size_t esquema = d.find("://");
    const std::size_t arroba = d.find('@', esquema == std::string::npos ? 0 : esquema + 3);
    const std::size_t barra = d.find('/', esquema == std::string::npos ? 0 : esquema + 3);
    if (esquema != std::string::npos && arroba != std::string::npos && (barra == std::string::npos || arroba < barra))
      d.erase(esquema + 3, arroba - esquema - 2);
    direccion_ = d;
    PeticionReenviada::Open(metodo, direccion, asincrono);
  }
  void Send(std::optional<std::string_view> cuerpo, const AtenderEspera& atender) override {
    // Only a request that EnviaDatos reports as sending data is recorded, before it is sent.
    if (EnviaDatos(metodo_, cuerpo)) AnotarIrreversible(diario_, "web", metodo_ + " " + direccion_);
    PeticionReenviada::Send(cuerpo, atender);
  }

 private:
  Diario& diario_;
  std::string metodo_ = "GET", direccion_;
};

}  // namespace

// A null connection from the real database is returned as it is.
std::unique_ptr<ConexionBD> BaseDatosConDiario::NuevaConexion() {
  std::unique_ptr<ConexionBD> c = real_.NuevaConexion();
  if (!c) return c;
  return std::make_unique<ConexionConDiario>(std::move(c), diario_);
}

// A null request from the real factory is returned as it is.
std::unique_ptr<PeticionHttp> WebConDiario::Crear(std::string_view tipo) {
  std::unique_ptr<PeticionHttp> p = real_.Crear(tipo);
  if (!p) return p;
  return std::make_unique<PeticionConDiario>(std::move(p), diario_);
}

// --- Undo.

namespace {

// Throws kArchivoNoEncontrado when the run has no record file. Reads the whole file and decodes
// each complete line with Campos.
std::vector<std::vector<std::string>> LeerDiario(const fs::path& carpeta) {
  std::ifstream f(carpeta / kDiario, std::ios::binary);
  if (!f) throw Error(errores::kArchivoNoEncontrado, (carpeta / kDiario).string());
  std::string todo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::vector<std::string>> r;
  std::size_t i = 0;
  // A last line without its end was cut by a kill: its change never began.
  for (std::size_t j; (j = todo.find('\n', i)) != std::string::npos; i = j + 1)
    r.push_back(Campos(std::string_view(todo).substr(i, j - i)));
  return r;
}

// Puts the kept thing back at host through a temporary name and a rename.
bool Reponer(const fs::path& guardado, const fs::path& host) {
  std::error_code ec;
  fs::create_directories(host.parent_path(), ec);
  const fs::path tmp = host.parent_path() / (".trelvo-deshacer-" + host.filename().string());
  fs::remove_all(tmp, ec);
  if (!CopiarEntrada(guardado, tmp)) {
    fs::remove_all(tmp, ec);
    return false;
  }
  if (::rename(tmp.c_str(), host.c_str()) != 0) {
    fs::remove_all(tmp, ec);
    return false;
  }
  return true;
}

// Same file as the kept one: the same inode, or a copy with the same size,
// time and mode.
bool EsElGuardado(const fs::path& host, const fs::path& guardado) {
  struct stat a, b;
  if (::lstat(host.c_str(), &a) != 0 || ::lstat(guardado.c_str(), &b) != 0) return false;
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  return !S_ISDIR(a.st_mode) && a.st_size == b.st_size && a.st_mode == b.st_mode &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The kept tree put back: what is missing is restored, what is there stays.
void ReponerArbol(const fs::path& guardado, const fs::path& host) {
  struct stat g, h;
  if (::lstat(guardado.c_str(), &g) != 0) return;
  if (::lstat(host.c_str(), &h) != 0) {
    Reponer(guardado, host);
    return;
  }
  if (!S_ISDIR(g.st_mode) || !S_ISDIR(h.st_mode)) return;
  std::error_code ec;
  for (fs::directory_iterator it(guardado, ec), fin; !ec && it != fin; it.increment(ec))
    ReponerArbol(it->path(), host / it->path().filename());
}

}  // namespace

namespace {

// Known root numbers become their registry names. Any other text is returned unchanged, and text
// that is not a number parses as 0.
std::string NombreDeRaiz(const std::string& raiz) {
  const long r = std::strtol(raiz.c_str(), nullptr, 10);
  switch (static_cast<int32_t>(r)) {
    case raices::HKCR: return "HKEY_CLASSES_ROOT";
    case raices::HKCU: return "HKEY_CURRENT_USER";
    case raices::HKLM: return "HKEY_LOCAL_MACHINE";
    case raices::HKU: return "HKEY_USERS";
    case raices::HKPD: return "HKEY_PERFORMANCE_DATA";
    default: return raiz;
  }
}

// A four-byte REG_DWORD is read little-endian, so hex 01000000 shows as 1. String types are shown
// in quotes through DesdeAnsi, and anything else stays hex.
std::string TextoDeValor(const std::string& tipo, const std::string& hex) {
  const std::string bytes = DesdeHex(hex);
  const long t = std::strtol(tipo.c_str(), nullptr, 10);
  if (t == REG_DWORD && bytes.size() == 4) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return std::to_string(v);
  }
  if (t == REG_SZ || t == REG_EXPAND_SZ || t == REG_MULTI_SZ) return "\"" + DesdeAnsi(bytes) + "\"";
  return hex;
}

// The size field of an identity ("dev:ino:size:time:mode"), "" for none.
std::string TamanoDe(const std::string& identidad) {
  const std::size_t a = identidad.find(':');
  const std::size_t b = a == std::string::npos ? a : identidad.find(':', a + 1);
  const std::size_t c = b == std::string::npos ? b : identidad.find(':', b + 1);
  return c == std::string::npos ? std::string() : identidad.substr(b + 1, c - b - 1);
}

}  // namespace

// Labels for each kind of change in a report. A value outside the enum gets "".
std::string_view NombreDeCambio(CambioAnotado::Clase clase) {
  using C = CambioAnotado::Clase;
  switch (clase) {
    case C::ArchivoCreado: return "archivo creado";
    case C::ArchivoReemplazado: return "archivo reemplazado";
    case C::ArchivoBorrado: return "archivo borrado";
    case C::CarpetaCreada: return "carpeta creada";
    case C::CarpetaBorrada: return "carpeta borrada";
    case C::ValorDeRegistro: return "registro";
    case C::ClaveCreada: return "clave creada";
    case C::ClaveBorrada: return "clave borrada";
    case C::Seccion: return "sección";
    case C::Irreversible: return "no se deshace";
    case C::Aviso: return "aviso";
  }
  return "";
}

// Builds a report of a run's changes in two passes. The first maps each record number to its N
// identity and to its W value ("type<tab>hex" or "-"). The second walks the records in order and
// lists only changes that took effect. Where an N record is missing, the host's current state
// stands in.
std::vector<CambioAnotado> CambiosAnotados(const fs::path& corrida) {
  using C = CambioAnotado::Clase;
  const auto registros = LeerDiario(corrida);
  std::map<std::string, std::string> despues, nuevos;
  for (const auto& c : registros) {
    if (c.size() >= 3 && c[0] == "N") despues[c[1]] = c[2];
    if (c.size() >= 3 && c[0] == "W") nuevos[c[1]] = c.size() >= 4 ? c[2] + "\t" + c[3] : c[2];
  }
  std::vector<CambioAnotado> r;
  for (const auto& c : registros) {
    if (c.size() < 3) continue;
    const std::string& k = c[0];
    if (k == "A" && c.size() >= 4) {
      const fs::path host = c[3];
      const auto d = despues.find(c[1]);
      // With no N record, for example when the run stopped during the change, the current identity
      // is used.
      const std::string ahora = d != despues.end() ? d->second : Diario::Identidad(host);
      const bool habia = c[2] == "1";
      std::string antes;
      if (habia) {
        struct stat st;
        if (::lstat((corrida / kGuardados / c[1]).c_str(), &st) == 0) antes = std::to_string(st.st_size);
        // The change did not happen: the kept file is still there.
        const std::string guardado = Diario::Identidad(corrida / kGuardados / c[1]);
        if (guardado.substr(0, guardado.find(':', guardado.find(':') + 1)) ==
            ahora.substr(0, ahora.find(':', ahora.find(':') + 1)))
          continue;
      }
      // A path that was empty and is still empty was never written and is not listed.
      if (ahora == "-") {
        if (habia) r.push_back({C::ArchivoBorrado, host.string(), antes, "", "", "", ""});
      } else {
        r.push_back(
            {habia ? C::ArchivoReemplazado : C::ArchivoCreado, host.string(), antes, TamanoDe(ahora), "", "", ""});
      }
    } else if (k == "C") {
      r.push_back({C::CarpetaCreada, c[2], "", "", "", "", ""});
    } else if (k == "T") {
      // A deleted folder is listed only if it is gone afterwards.
      const auto d = despues.find(c[1]);
      if ((d != despues.end() ? d->second : Diario::Identidad(c[2])) == "-")
        r.push_back({C::CarpetaBorrada, c[2], "", "", "", "", ""});
    } else if (k == "V" && c.size() >= 6) {
      // Without the value it left, the change did not happen.
      const auto w = nuevos.find(c[1]);
      // A W record is missing when the write threw or the run stopped, and then the value is not
      // listed.
      if (w == nuevos.end()) continue;
      const bool habia = c[5] == "1" && c.size() >= 9;
      const bool hay = w->second != "-";
      if (!habia && !hay) continue;
      const std::string antes = habia ? TextoDeValor(c[7], c[8]) : "";
      const std::size_t t = w->second.find('\t');
      const std::string nuevo =
          hay ? TextoDeValor(w->second.substr(0, t), t == std::string::npos ? "" : w->second.substr(t + 1)) : "";
      // A value rewritten with the same shown text is not a change. Neither is a value that was
      // absent before and after.
      if (habia && hay && antes == nuevo) continue;
      // The stored name of an existing value is preferred, so its case matches the registry.
      const std::string clave = NombreDeRaiz(c[2]) + "\\" + c[3], nombre = habia ? c[6] : c[4];
      r.push_back({C::ValorDeRegistro, clave + "\\" + nombre, antes, nuevo, "", clave, nombre});
    } else if (k == "K" && c.size() >= 4) {
      r.push_back({C::ClaveCreada, NombreDeRaiz(c[2]) + "\\" + c[3], "", "", "", NombreDeRaiz(c[2]) + "\\" + c[3], ""});
    } else if (k == "B" && c.size() >= 4) {
      r.push_back(
          {C::ClaveBorrada, NombreDeRaiz(c[2]) + "\\" + c[3], "", "", "", NombreDeRaiz(c[2]) + "\\" + c[3], ""});
    } else if (k == "S" && c.size() >= 6) {
      r.push_back({C::Seccion, c[2], c[4], c[5], c[3], "", ""});
    } else if (k == "I" && c.size() >= 4) {
      r.push_back({C::Irreversible, c[2], c[3], "", "", "", ""});
    } else if (k == "P") {
      r.push_back({C::Aviso, "", c[2], "", "", "", ""});
    }
  }
  return r;
}

// The newest run not marked undone, including a run that stopped "en curso". Ids sort in time
// order, so the search goes backwards.
std::optional<DatosCorrida> CorridaPorDeshacer(const fs::path& carpeta) {
  std::vector<DatosCorrida> todas = ListarCorridas(carpeta);
  for (auto it = todas.rbegin(); it != todas.rend(); ++it)
    if (!it->deshecha) return *it;
  return std::nullopt;
}

// Each irreversible record is shown as "kind: text".
std::vector<std::string> Irreversibles(const fs::path& carpeta, const std::string& id) {
  std::vector<std::string> r;
  for (const auto& c : LeerDiario(carpeta / id))
    if (c.size() >= 4 && c[0] == "I") r.push_back(c[2] + ": " + c[3]);
  return r;
}

// Undoes a run by replaying its records newest first, so later changes are undone first, files
// before their folders and values before their keys. antesDePaso gets a step count, starting at 1,
// before each record that restores something. The run is marked undone only after everything has
// been synced. If a step throws, the run stays unmarked.
ResultadoDeshacer Deshacer(const fs::path& carpeta, const std::string& id, Registro& registro,
                           const std::function<void(std::size_t)>& antesDePaso) {
  const fs::path dir = carpeta / id;
  const auto registros = LeerDiario(dir);
  ResultadoDeshacer r;
  r.id = id;
  std::map<std::string, std::string> despues;  // record -> identity left by its change
  for (const auto& c : registros) {
    if (c.size() >= 3 && c[0] == "N") despues[c[1]] = c[2];
    if (c.size() >= 4 && c[0] == "I") r.irreversibles.push_back(c[2] + ": " + c[3]);
  }
  std::size_t paso = 0;
  // A run killed half-way may have left a writer's temporary beside a file
  // it changed: it goes with the change.
  std::set<fs::path> limpias;
  // Each folder is cleaned once; the set records which ones were already done.
  auto limpiar = [&](const fs::path& carpeta) {
    if (!limpias.insert(carpeta).second) return;
    const int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) QuitarTemporalesHuerfanos(fd);
  };
  for (auto it = registros.rbegin(); it != registros.rend(); ++it) {
    const auto& c = *it;
    // Notes for a plan or a report: nothing to restore.
    if (c.size() < 2 || c[0] == "N" || c[0] == "I" || c[0] == "W" || c[0] == "S" || c[0] == "P") continue;
    if (antesDePaso) antesDePaso(++paso);
    const fs::path guardado = dir / kGuardados / c[1];
    const auto dejado = despues.find(c[1]);
    if (c[0] == "A" && c.size() >= 4) {
      const fs::path host = c[3];
      limpiar(host.parent_path());
      const bool habia = c[2] == "1";
      struct stat st;
      const bool hay = ::lstat(host.c_str(), &st) == 0;
      // Nothing to do when the host already matches the state before the run: the kept file is
      // still in place, or there was no file and there still is none.
      if (habia ? (hay && EsElGuardado(host, guardado)) : !hay) continue;  // as it was
      if (hay && S_ISDIR(st.st_mode)) {
        r.conservados.push_back(host.string());
        continue;
      }
      // Something else than what the run left there: the host's; it stays.
      if (dejado != despues.end() && Diario::Identidad(host) != dejado->second) {
        r.conservados.push_back(host.string());
        continue;
      }
      // A kept file is put back, and a created file is removed. A file already gone is fine.
      if (habia) {
        if (!Reponer(guardado, host)) throw Error(errores::kErrorEntradaSalida, host.string());
      } else if (::unlink(host.c_str()) != 0 && errno != ENOENT) {
        throw Error(errores::kPermisoDenegado, host.string());
      }
    } else if (c[0] == "C" && c.size() >= 3) {
      const fs::path host = c[2];
      limpiar(host);
      // rmdir only removes an empty folder. A folder with content now holds the host's files and
      // is kept. A path that is no longer a folder is left without note.
      if (::rmdir(host.c_str()) != 0 && errno != ENOENT) {
        if (errno == ENOTEMPTY || errno == EEXIST)
          r.conservados.push_back(host.string());
        else if (errno != ENOTDIR)
          throw Error(errores::kPermisoDenegado, host.string());
      }
    } else if (c[0] == "T" && c.size() >= 3) {
      // Only the parts of the kept tree that are missing are put back.
      ReponerArbol(guardado, c[2]);
    } else if (c[0] == "V" && c.size() >= 6) {
      // An existing value is written back with its old type and bytes under its stored name. A
      // value the run created is deleted.
      const int32_t raiz = static_cast<int32_t>(std::stol(c[2]));
      if (c[5] == "1" && c.size() >= 9)
        registro.EscribirBytes(raiz, c[3], static_cast<int32_t>(std::stol(c[7])), c[6], DesdeHex(c[8]));
      else
        registro.BorrarValorRegistro(raiz, c[3], c[4]);
    } else if (c[0] == "K" && c.size() >= 4) {
      // K records come deepest first in reverse order, so each level is removed only once it is
      // empty of values and subkeys.
      const int32_t raiz = static_cast<int32_t>(std::stol(c[2]));
      auto clave = registro.LeerClave(raiz, c[3]);
      if (clave && !clave->subclaves && clave->valores.empty()) registro.BorrarClaveRegistro(raiz, c[3]);
    } else if (c[0] == "B" && c.size() >= 4) {
      // A missing key is created by writing an empty default value of type 0. Then only the values
      // missing from the key are restored, and values the host has since set are kept.
      const int32_t raiz = static_cast<int32_t>(std::stol(c[2]));
      auto clave = registro.LeerClave(raiz, c[3]);
      if (!clave) registro.EscribirValorRegistro(raiz, c[3], 0, "", "");
      for (std::size_t i = 4; i + 2 < c.size(); i += 3) {
        bool esta = false;
        if (clave)
          for (const auto& v : clave->valores) esta = esta || IgualesSinCaso(v.nombre, c[i]);
        if (!esta)
          registro.EscribirBytes(raiz, c[3], static_cast<int32_t>(std::stol(c[i + 1])), c[i], DesdeHex(c[i + 2]));
      }
    }
  }
  ::sync();
  // Rereads the data file and writes it back atomically with deshecha set, so CorridaPorDeshacer
  // passes over this run from now on.
  DatosCorrida d = LeerDatos(dir);
  d.deshecha = true;
  if (!EscribirAtomico(dir / kDatos, TextoDatos(d))) throw Error(errores::kErrorEntradaSalida, (dir / kDatos).string());
  return r;
}

}  // namespace trelvo
