// The package reader on any bytes: the archive is written to a file and
// extracted into an empty folder. Nothing may land outside that folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "winsvc/archivos.h"
#include "winsvc/prefijo.h"
#include "winsvc/zip.h"

namespace fs = std::filesystem;

namespace {

class SinAvisos : public trelvo::NotificacionesZip {
 public:
  void ArchivoActual(const std::string&) override {}
  void Progreso(int) override {}
  void Terminado(long) override {}
  void Omitido(const std::string&, const std::string&, int, const std::string&) override {}
};

struct Carpetas {
  fs::path raiz, paquete, destino;
  // The reader makes its files through a file system; its prefix lies
  // apart from the folder that is checked.
  std::unique_ptr<trelvo::Prefijo> prefijo;
  std::unique_ptr<trelvo::ArchivosDelPrefijo> archivos;
  Carpetas() {
    char plantilla[] = "/dev/shm/trelvo-fuzz-paquete-XXXXXX";
    raiz = ::mkdtemp(plantilla);
    paquete = raiz / "p.upd";
    destino = raiz / "destino";
    char otra[] = "/dev/shm/trelvo-fuzz-prefijo-XXXXXX";
    prefijo = std::make_unique<trelvo::Prefijo>(::mkdtemp(otra));
    archivos = std::make_unique<trelvo::ArchivosDelPrefijo>(*prefijo);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  static Carpetas c;
  std::error_code ec;
  fs::remove_all(c.destino, ec);
  fs::create_directories(c.destino);
  {
    std::ofstream f(c.paquete, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(datos), static_cast<std::streamsize>(largo));
  }
  trelvo::ComponenteZip zip(*c.archivos);
  zip.Archivo(c.paquete);
  zip.Destino(c.destino);
  zip.Contrasena("clave");
  SinAvisos avisos;
  (void)zip.Extraer(avisos);
  // Only the package and the destination folder may be in the root.
  for (const auto& e : fs::directory_iterator(c.raiz))
    if (e.path() != c.paquete && e.path() != c.destino) std::abort();
  return 0;
}
