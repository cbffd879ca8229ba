/*
 * Gives each test a private temporary prefix. The constructor makes a unique folder and builds
 * Prefijo and ArchivosDelPrefijo on it, and the registry is opened only when first asked for. The
 * destructor undoes everything in order: it closes the registry, removes the in-memory drives,
 * restores TRELVO_PREFIX, gives back write access and deletes the tree. EnProcesoHijo runs code in
 * a forked child, optionally without root rights or with a file-size limit.
 */
#include "support/prefijo_temporal.h"

#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "winsvc/arbol.h"

namespace fs = std::filesystem;

namespace trelvo::pruebas {

PrefijoTemporal::PrefijoTemporal() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  // mkdtemp replaces XXXXXX in place, so it needs a writable buffer ending in NUL.
  std::string plantilla = (base / "trelvo-prefijo-XXXXXX").string();
  std::vector<char> buf(plantilla.begin(), plantilla.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed for " + plantilla);
  raiz_ = buf.data();
  // archivos_ keeps a reference to *prefijo_, so prefijo_ is built first, and its earlier
  // declaration means it is also destroyed last.
  prefijo_ = std::make_unique<Prefijo>(raiz_);
  archivos_ = std::make_unique<ArchivosDelPrefijo>(*prefijo_);
}

fs::path PrefijoTemporal::UnidadEnMemoria(char letra) {
  std::error_code ec;
  fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : raiz_;
  std::string plantilla = (base / "trelvo-unidad-XXXXXX").string();
  std::vector<char> buf(plantilla.begin(), plantilla.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed for " + plantilla);
  fs::path carpeta = buf.data();
  enMemoria_.push_back(carpeta);
  // The link is named after the drive, for example 'D' gives "D:", and any earlier link with that
  // name is replaced.
  const fs::path enlace = prefijo_->CarpetaDispositivos() / std::string{letra, ':'};
  fs::remove(enlace, ec);
  fs::create_directory_symlink(carpeta, enlace);
  return carpeta;
}

PrefijoTemporal::~PrefijoTemporal() {
  // The registry store is closed before its file is deleted with the tree.
  registro_.reset();
  for (const fs::path& p : enMemoria_) EliminarArbolEn(p, true);
  if (entornoFijado_) {
    if (habiaEntorno_)
      ::setenv("TRELVO_PREFIX", entornoAnterior_.c_str(), 1);
    else
      ::unsetenv("TRELVO_PREFIX");
  }
  // Tests make folders read-only; give write access back so all can go.
  std::error_code ec;
  ::chmod(raiz_.c_str(), 0700);
  // Error codes and skip_permission_denied keep the destructor from throwing; links are skipped
  // because changing permissions on them would reach their targets.
  for (fs::recursive_directory_iterator it(raiz_, fs::directory_options::skip_permission_denied, ec), fin;
       !ec && it != fin; it.increment(ec)) {
    std::error_code e2;
    if (!it->is_symlink(e2)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, e2);
  }
  // Trees of any depth go (a test may leave one behind).
  if (EliminarArbolEn(raiz_, true) != 0) fs::remove_all(raiz_, ec);
}

Registro& PrefijoTemporal::registro() {
  if (!registro_) registro_ = std::make_unique<RegistroSqlite>(prefijo_->RutaRegistro(), regional_);
  return *registro_;
}

void PrefijoTemporal::FijarEntorno() {
  // The earlier value is saved only on the first call, so repeated calls still restore the value
  // from before the first one.
  if (!entornoFijado_) {
    const char* v = std::getenv("TRELVO_PREFIX");
    habiaEntorno_ = v != nullptr;
    if (v) entornoAnterior_ = v;
    entornoFijado_ = true;
  }
  ::setenv("TRELVO_PREFIX", raiz_.c_str(), 1);
}

void PrefijoTemporal::PermitirATodos() {
  std::error_code ec;
  ::chmod(raiz_.c_str(), 0777);
  for (fs::recursive_directory_iterator it(raiz_, ec), fin; !ec && it != fin; it.increment(ec)) {
    std::error_code e2;
    if (it->is_symlink(e2)) continue;
    ::chmod(it->path().c_str(), it->is_directory(e2) ? 0777 : 0666);
  }
}

bool EsRoot() { return ::geteuid() == 0; }

int EnProcesoHijo(const std::function<int()>& fn, bool sinPrivilegios, long limiteBytes) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int codigo = 100;
    try {
      if (sinPrivilegios && ::geteuid() == 0) {
        // Supplementary groups and the group are dropped before the user, because after setuid the
        // process can no longer change them; codes 101 and 102 show which setup step failed.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(101);
      }
      if (limiteBytes > 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit r {
          static_cast<rlim_t>(limiteBytes), static_cast<rlim_t>(limiteBytes)
        };
        if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(102);
      }
      codigo = fn();
    } catch (...) {
      codigo = 103;
    }
    ::_exit(codigo);
  }
  int estado = 0;
  while (::waitpid(pid, &estado, 0) < 0) {
    // Only an interrupted wait is retried; any other error gives -1.
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(estado)) return WEXITSTATUS(estado);
  // A child that died from a signal is reported as 128 + the signal number, so SIGKILL (9) gives
  // 137.
  if (WIFSIGNALED(estado)) return 128 + WTERMSIG(estado);
  return -1;
}

void PrefijoTemporal::Escribir(const fs::path& ruta, std::string_view bytes) {
  fs::create_directories(ruta.parent_path());
  std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + ruta.string());
}

int PrefijoTemporal::ArchivosEn(const fs::path& carpeta) {
  int n = 0;
  std::error_code ec;
  // Counts regular files at any depth; an iteration error stops the count and returns what was
  // found so far.
  for (fs::recursive_directory_iterator i(carpeta, ec), fin; !ec && i != fin; i.increment(ec))
    n += i->is_regular_file();
  return n;
}

std::string PrefijoTemporal::Leer(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::ostringstream s;
  // If the file could not be opened, nothing is inserted and the result is empty.
  s << f.rdbuf();
  return s.str();
}

}  // namespace trelvo::pruebas
