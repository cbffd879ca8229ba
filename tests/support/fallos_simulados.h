// Platform services that fail on purpose, for the fault tests: a file
// system whose Nth write (or Nth file the package reader makes) fails
// half-way, a registry that refuses writes, and for each of the file
// system, the registry and the database a plan that fails the K-th call of
// any kind (or every call from the K-th on).
#pragma once

#include <atomic>
#include <climits>
#include <mutex>
#include <string>

#include "base/archivos.h"
#include "base/basedatos.h"
#include "base/registro.h"

namespace trelvo::pruebas {

// Which calls of one service fail: the K-th only, or every call from the
// K-th on (counted from 1 over the calls that reach the disk, the store or
// the driver; k = 0: none). Counts from any thread.
struct Enesima {
  enum class Modo { Sola, DesdeAhi };
  // Plugs the wrapper in to count the calls; none fails.
  static constexpr int kContar = INT_MAX;
  int k = 0;
  Modo modo = Modo::Sola;
  // When set, K counts only the calls whose description holds this text
  // (e.g. "LeerTexto C:\\QevTmp\\Update.ini").
  std::string solo = {};
};

class PlanDeFallos {
 public:
  explicit PlanDeFallos(Enesima e = {}) : e_(e) {}
  // Counts one call, described for the report; true when it must fail.
  bool Toca(std::string_view llamada);
  int Llamadas() const { return llamadas_; }
  int Fallidas() const { return fallidas_; }
  // The first call failed ("" when none was).
  std::string PrimeraFallida() const;
  // From now on no call fails (they are still counted).
  void Detener() { detenido_ = true; }

 private:
  Enesima e_;
  std::atomic<bool> detenido_{false};
  std::atomic<int> llamadas_{0};
  std::atomic<int> elegibles_{0};
  std::atomic<int> fallidas_{0};
  mutable std::mutex m_;
  std::string primera_;
};

// Forwards to the real file system. Its Nth write of file contents (a file
// written or copied, counted from 1) fails half-way through the real
// implementation: the process may write no more than half the new bytes, as
// on a disk that fills up.
class ArchivosQueFallan : public SistemaArchivos {
 public:
  // enesimoNuevo: the Nth file made through CrearArchivoDirecto (counted
  // from 1, from any thread; 0: none) fails half-way through its first
  // write with a full disk.
  ArchivosQueFallan(SistemaArchivos& real, int enesima, int enesimoNuevo = 0)
      : real_(real), enesima_(enesima), enesimoNuevo_(enesimoNuevo) {}
  // Every call that reaches the disk counts in `plan`; the one it picks
  // fails as the disk would fail it: a write half-way (the old file must
  // stay), anything else with an input/output error before it acts.
  ArchivosQueFallan(SistemaArchivos& real, PlanDeFallos& plan)
      : real_(real), enesima_(0), enesimoNuevo_(0), plan_(&plan) {}
  int Escrituras() const { return escrituras_; }
  int ArchivosNuevos() const { return nuevos_; }

  std::filesystem::path AHost(std::string_view ruta) const override { return real_.AHost(ruta); }
  Tipo TipoDe(std::string_view ruta) const override { return real_.TipoDe(ruta); }
  Ubicacion Ubicar(std::string_view ruta) const override { return real_.Ubicar(ruta); }
  std::string AWindows(const std::filesystem::path& host) const override { return real_.AWindows(host); }
  bool DriveExists(std::string_view ruta) const override { return real_.DriveExists(ruta); }
  void CreateFolder(std::string_view ruta) override;
  void DeleteFile(std::string_view patron, bool forzar) override;
  void DeleteFolder(std::string_view patron, bool forzar) override;
  void CopyFile(std::string_view origen, std::string_view destino, bool sobrescribir = true) override;
  void CopiarEnlace(std::string_view origen, std::string_view destino) override;
  std::string GetSpecialFolder(int cual) const override { return real_.GetSpecialFolder(cual); }
  Carpeta GetFolder(std::string_view ruta) const override;
  std::uintmax_t GetFileSize(std::string_view ruta) const override;
  std::string LeerTexto(std::string_view ruta, bool crear, bool* eraUtf8 = nullptr) override;
  void EscribirBytes(std::string_view ruta, std::string_view bytes) override;
  void EscribirPorPartes(std::string_view ruta, const Piezas& piezas) override;
  std::string LeerBytes(const std::filesystem::path& host, std::size_t maximo) override;
  // Without a plan the package reader's direct writes pass through
  // uncounted (but for the Nth new file).
  int AbrirCarpetaDirecta(int padre, const std::string& nombre, int* fd) override;
  int CrearCarpetaDirecta(int padre, const std::string& nombre) override;
  int CrearArchivoDirecto(int padre, const std::string& nombre, unsigned modo, bool ausente, bool aVista,
                          std::unique_ptr<ArchivoNuevo>* archivo) override;
  std::filesystem::path EscribirPropio(const std::filesystem::path& carpeta, std::string_view nombre,
                                       const Piezas& piezas, bool nuevo) override;
  // A turn that fails is taken without its lock, as the real one takes it.
  std::unique_ptr<Turno> TomarTurno() override;

 private:
  // Counts a write; true when this one must fail.
  bool Toca() { return ++escrituras_ == enesima_; }
  // Counts a call of the plan; true when this one must fail.
  bool Cae(std::string_view llamada, std::string_view ruta) const;
  SistemaArchivos& real_;
  int enesima_;
  int escrituras_ = 0;
  int enesimoNuevo_;
  std::atomic<int> nuevos_{0};
  PlanDeFallos* plan_ = nullptr;
};

// Reads pass through; every write or delete is refused as a store that
// cannot be written refuses it.
class RegistroQueRechaza : public Registro {
 public:
  explicit RegistroQueRechaza(Registro& real) : real_(real) {}
  // Only the calls `plan` picks fail, reads too, as a store that cannot be
  // opened or written fails them; the others reach the real store.
  RegistroQueRechaza(Registro& real, PlanDeFallos& plan) : real_(real), plan_(&plan) {}
  int Rechazos() const { return rechazos_; }

  void EscribirValorRegistro(int32_t raiz, std::string_view ruta, int32_t tipo, std::string_view nombre,
                             std::string_view valor) override;
  std::string LeerValorRegistro(int32_t raiz, std::string_view ruta, int32_t& tipo, std::string_view nombre) override;
  void BorrarValorRegistro(int32_t raiz, std::string_view ruta, std::string_view nombre) override;
  void BorrarClaveRegistro(int32_t raiz, std::string_view ruta) override;
  void EscribirBytes(int32_t raiz, std::string_view ruta, int32_t tipo, std::string_view nombre,
                     std::string_view bytes) override;
  bool ExisteClave(int32_t raiz, std::string_view ruta) override;
  std::optional<ClaveGuardada> LeerClave(int32_t raiz, std::string_view ruta) override;

 private:
  // Whether a write (or a read) of ruta is refused now.
  bool Rechaza(std::string_view llamada, std::string_view ruta, bool escritura);
  void Rechazar(std::string_view ruta);
  Registro& real_;
  int rechazos_ = 0;
  PlanDeFallos* plan_ = nullptr;
};

// The database through the real driver; the calls `plan` picks (opening,
// running a statement, closing, reading the schema, and a result's moves
// and reads) fail as a broken connection fails them, before they reach the
// driver.
class BaseDatosQueFalla : public FabricaBD {
 public:
  BaseDatosQueFalla(FabricaBD& real, PlanDeFallos& plan) : real_(real), plan_(plan) {}
  std::unique_ptr<ConexionBD> NuevaConexion() override;

 private:
  FabricaBD& real_;
  PlanDeFallos& plan_;
};

}  // namespace trelvo::pruebas
