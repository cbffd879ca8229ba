// Plan mode: a run that changes nothing. The file system is a mirror of the
// host's tree in a private scratch folder, filled as the run looks at it
// (a folder's files as hard links of the real ones: every writer of the
// program writes a new file and renames it, so no write reaches the real
// file), the registry a copy of the store, programs and components are not
// started and requests that send data not sent. The run's journal over
// these services is the plan.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/archivos.h"
#include "base/lanzador.h"
#include "base/web.h"
#include "winsvc/archivos.h"
#include "winsvc/diario.h"
#include "winsvc/prefijo.h"

namespace trelvo {

class ArchivosEnPlan : public SistemaArchivos {
 public:
  // espejo: an empty folder of the plan's own, best on the real tree's file
  // system (elsewhere the mirror copies what it would link).
  // The mirror's prefix stands where the real one does, inside espejo.
  ArchivosEnPlan(const Prefijo& real, std::filesystem::path espejo);

  // The real host path a mirror path stands for; any other path unchanged.
  std::filesystem::path Real(const std::filesystem::path& host) const;
  const std::filesystem::path& Espejo() const { return espejo_; }

  std::filesystem::path AHost(std::string_view ruta) const override { return espejo_fs_.AHost(T(ruta)); }
  Tipo TipoDe(std::string_view ruta) const override { return espejo_fs_.TipoDe(T(ruta)); }
  bool DriveExists(std::string_view ruta) const override { return espejo_fs_.DriveExists(T(ruta)); }
  // A file handed out by host path to a reader that may write it in place
  // (a database file) is the mirror's own copy, never a link of the real one.
  Ubicacion Ubicar(std::string_view ruta) const override;
  std::string AWindows(const std::filesystem::path& host) const override { return real_.AWindows(Real(host)); }
  void CreateFolder(std::string_view ruta) override { espejo_fs_.CreateFolder(T(ruta)); }
  void DeleteFile(std::string_view patron, bool forzar) override;
  void DeleteFolder(std::string_view patron, bool forzar) override;
  void CopyFile(std::string_view origen, std::string_view destino, bool sobrescribir = true) override {
    espejo_fs_.CopyFile(T(origen), T(destino), sobrescribir);
  }
  void CopiarEnlace(std::string_view origen, std::string_view destino) override {
    espejo_fs_.CopiarEnlace(T(origen), T(destino));
  }
  std::string GetSpecialFolder(int cual) const override { return espejo_fs_.GetSpecialFolder(cual); }
  Carpeta GetFolder(std::string_view ruta) const override { return espejo_fs_.GetFolder(T(ruta)); }
  std::uintmax_t GetFileSize(std::string_view ruta) const override { return espejo_fs_.GetFileSize(T(ruta)); }
  std::string LeerTexto(std::string_view ruta, bool crear, bool* eraUtf8 = nullptr) override {
    return espejo_fs_.LeerTexto(T(ruta), crear, eraUtf8);
  }
  void EscribirBytes(std::string_view ruta, std::string_view bytes) override {
    espejo_fs_.EscribirBytes(T(ruta), bytes);
  }
  void EscribirPorPartes(std::string_view ruta, const Piezas& piezas) override {
    espejo_fs_.EscribirPorPartes(T(ruta), piezas);
  }
  // A plan keeps no log: what it prints is its record.
  std::filesystem::path EscribirPropio(const std::filesystem::path& carpeta, std::string_view nombre,
                                       const Piezas& piezas, bool nuevo) override {
    return espejo_fs_.EscribirPropio(T(carpeta.string()), nombre, piezas, nuevo);
  }
  std::unique_ptr<CopiasAnticipadas> AnticiparCopias() override;
  std::string LeerBytes(const std::filesystem::path& host, std::size_t maximo = SIZE_MAX) override {
    return espejo_fs_.LeerBytes(T(host.string()), maximo);
  }
  int AbrirCarpetaDirecta(int padre, const std::string& nombre, int* fd) override {
    return espejo_fs_.AbrirCarpetaDirecta(padre, Directo(padre, nombre), fd);
  }
  int CrearCarpetaDirecta(int padre, const std::string& nombre) override {
    return espejo_fs_.CrearCarpetaDirecta(padre, Directo(padre, nombre));
  }
  int CrearArchivoDirecto(int padre, const std::string& nombre, unsigned modo, bool ausente, bool aVista,
                          std::unique_ptr<ArchivoNuevo>* archivo) override {
    return espejo_fs_.CrearArchivoDirecto(padre, Directo(padre, nombre), modo, ausente, aVista, archivo);
  }
  // A plan reads the prefix: it waits for a run as a run does.
  std::unique_ptr<Turno> TomarTurno() override { return real_fs_.TomarTurno(); }

 private:
  // The path the mirror's file system is given: a drive path as written
  // (the mirror's prefix maps it), any other as a host path in the mirror;
  // first the real folders on its way are mirrored.
  std::string T(std::string_view ruta) const;
  std::string Directo(int padre, const std::string& nombre) const { return padre == kRutaHost ? T(nombre) : nombre; }
  bool EnElEspejo(const std::filesystem::path& host) const;
  // The mirror of every real folder on the way to host (a real path).
  void Recorrer(const std::filesystem::path& host) const;
  // The mirror folder espejo takes the entries of the real folder real.
  void Poblar(const std::filesystem::path& real, const std::filesystem::path& espejo) const;
  // Mirror folders made empty by Poblar and not filled yet, with their
  // identity (a folder the plan deleted and made again is its own).
  struct PorPoblar {
    dev_t dev;
    ino_t ino;
    mode_t modo;
  };
  void OlvidarBorradas() const;
  std::filesystem::path PrepararEspejo() const;

  const Prefijo& real_;
  ArchivosDelPrefijo real_fs_;
  std::filesystem::path espejo_;
  std::string raizEspejo_;  // espejo_ as text, for the prefix test
  mutable std::recursive_mutex mutex_;
  mutable std::unordered_map<std::string, PorPoblar> porPoblar_;
  mutable bool raizPoblada_ = false;
  Prefijo espejoPrefijo_;
  mutable ArchivosDelPrefijo espejo_fs_;
};

// Programs and components are not started: each counts as done.
class LanzadorEnPlan : public Lanzador {
 public:
  bool Iniciar(const std::string&, std::string&) override { return true; }
  bool Abrir(const std::string&) override { return true; }
  bool IniciarLinea(const std::string&, std::string&) override { return true; }
  bool AbrirConShell(const std::string&) override { return true; }
  bool EjecutarYEsperar(const std::string&, const AtenderEspera&, std::string&) override { return true; }
  // A plan does not make the person wait.
  void EsperarSegundos(float, const AtenderEspera&) override {}
  std::int32_t RegistrarDll(const std::string&) override { return 0; }
  std::int32_t DesRegistrarDll(const std::string&) override { return 0; }
  // The desktop's caches are the real desktop's.
  int EjecutarHerramienta(const std::vector<std::string>&, std::chrono::milliseconds) override { return 0; }
};

// Requests that only read go out; one that would send data is not sent, its
// answer is "" and the plan notes it.
class WebEnPlan : public Web {
 public:
  WebEnPlan(Web& real, Diario& diario) : real_(real), diario_(diario) {}
  std::unique_ptr<PeticionHttp> Crear(std::string_view tipo) override;

 private:
  Web& real_;
  Diario& diario_;
};

// A note of the plan: something it could not tell as the run would.
void AnotarEnPlan(Diario& diario, std::string_view texto);

// The changes with their paths as the person knows them ("C:\..."); a
// mirror's paths (below raizEspejo) stand for the real ones.
std::vector<CambioAnotado> CambiosParaMostrar(std::vector<CambioAnotado> cambios, const SistemaArchivos& fs,
                                              std::string_view raizEspejo = {});
// The plan as printed: one line per change in the order a run makes them,
// then a summary.
std::string TextoDelPlan(const std::vector<CambioAnotado>& cambios);

}  // namespace trelvo
