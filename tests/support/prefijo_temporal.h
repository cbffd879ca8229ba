// A prefix of its own for each test: a temporary folder laid out as the
// program expects (dosdevices/c: -> drive_c ...), removed afterwards.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/conversiones.h"
#include "winsvc/archivos.h"
#include "winsvc/prefijo.h"
#include "winsvc/registro.h"

namespace trelvo::pruebas {

class PrefijoTemporal {
 public:
  PrefijoTemporal();
  ~PrefijoTemporal();
  PrefijoTemporal(const PrefijoTemporal&) = delete;
  PrefijoTemporal& operator=(const PrefijoTemporal&) = delete;

  const std::filesystem::path& Raiz() const { return raiz_; }
  std::filesystem::path DriveC() const { return raiz_ / "drive_c"; }
  Prefijo& prefijo() { return *prefijo_; }
  ArchivosDelPrefijo& archivos() { return *archivos_; }
  // The registry store of this prefix, opened on first use.
  Registro& registro();
  const Regional& regional() const { return regional_; }

  // Opens the whole tree to every user (folders rwx, files rw), so a child
  // that gave up root can work in it; tests then narrow what they need.
  void PermitirATodos();

  // Links the drive letter to a new folder in /dev/shm (removed with the
  // prefix), or in the prefix when the host has no /dev/shm; returns it.
  std::filesystem::path UnidadEnMemoria(char letra);

  // Sets TRELVO_PREFIX to this prefix until destruction (for child processes).
  void FijarEntorno();

  // Host path under drive_c for a relative path written with "/".
  std::filesystem::path EnC(std::string_view relativa) const { return DriveC() / std::string(relativa); }
  // Writes bytes to a host path, creating its folders.
  static void Escribir(const std::filesystem::path& ruta, std::string_view bytes);
  // The bytes of a host file; "" when it cannot be read.
  static std::string Leer(const std::filesystem::path& ruta);
  // Regular files under a host folder (0 when it does not exist).
  static int ArchivosEn(const std::filesystem::path& carpeta);

 private:
  std::filesystem::path raiz_;
  Regional regional_ = Regional::Espanol();
  std::unique_ptr<Prefijo> prefijo_;
  std::unique_ptr<ArchivosDelPrefijo> archivos_;
  std::unique_ptr<RegistroSqlite> registro_;
  std::vector<std::filesystem::path> enMemoria_;
  bool entornoFijado_ = false;
  std::string entornoAnterior_;
  bool habiaEntorno_ = false;
};

bool EsRoot();

// Runs fn in a forked child and gives its exit code (128 + signal when it
// died). sinPrivilegios: a root child becomes "nobody" first, so file
// permissions apply to it. limiteBytes > 0: no file may grow beyond that
// size (RLIMIT_FSIZE with SIGXFSZ ignored: writes fail with EFBIG, as on a
// full disk). The child never returns into the test framework.
int EnProcesoHijo(const std::function<int()>& fn, bool sinPrivilegios = false, long limiteBytes = 0);

}  // namespace trelvo::pruebas
