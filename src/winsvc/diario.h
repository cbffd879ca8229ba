// The journal of a run: before each change to the prefix, a record of what
// is there now (the old file kept by a hard link, a registry value's old
// bytes, a folder that did not exist), made durable before the change, so
// that the run can be undone and a kill at any point leaves a journal that
// says what happened. One folder per run under the prefix's state; the last
// few are kept.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/archivos.h"
#include "base/basedatos.h"
#include "base/lanzador.h"
#include "base/registro.h"
#include "base/web.h"

namespace trelvo {

// A file's SHA-256 in hex; "" when it cannot be read.
std::string Sha256DeArchivo(const std::string& ruta);
// The UTC time now, ISO 8601 to the second ("2026-05-04T10:20:30Z").
std::string FechaUtc();

// <prefijo>/estado/corridas
std::filesystem::path CarpetaDeCorridas(const std::filesystem::path& prefijo);

// What a run's folder says of it.
struct DatosCorrida {
  std::string id;
  std::string fecha;      // UTC, ISO 8601
  std::string paquete;    // host path of the package, "" for none
  std::string sha256;     // of the package, "" when it could not be read
  std::string resultado;  // "en curso", "correcta", "con errores"
  bool deshecha = false;
};

// The recorded runs, oldest first.
std::vector<DatosCorrida> ListarCorridas(const std::filesystem::path& carpeta);

class Diario {
 public:
  // guardar: how many runs' journals are kept (at least 1).
  Diario(std::filesystem::path carpetaCorridas, std::size_t guardar);
  ~Diario();
  Diario(const Diario&) = delete;
  Diario& operator=(const Diario&) = delete;

  // From here on every change is journaled; the run's folder is made at the
  // first change, so a run that changes nothing leaves none.
  void Empezar(std::string paquete);
  // The outcome; no change is journaled after it.
  void Terminar(bool errores);
  bool Activo() const { return activo_; }
  // The run's id, "" while it changed nothing.
  const std::string& Id() const { return id_; }
  const std::filesystem::path& Carpeta() const { return carpeta_; }

  // --- For the services that journal their changes.
  // A new record's number.
  std::size_t Nuevo() { return ++ultimo_; }
  // Keeps the thing at host (file, link or whole folder) as record n's copy:
  // hard links where the journal shares its file system, copies elsewhere.
  void Guardar(std::size_t n, const std::filesystem::path& host);
  // A record line (fields joined by tabs, escaped here).
  void Linea(const std::vector<std::string>& campos);
  // Every pending record and kept copy made durable; throws Error when the
  // journal cannot be written (the change must then not be made).
  void Asentar();
  // The identity of what is at host now, as the undo compares it.
  static std::string Identidad(const std::filesystem::path& host);
  // The same for name in the folder open as carpeta, and for what lstat told.
  static std::string Identidad(int carpeta, const char* nombre);
  static std::string Identidad(const struct stat& st);
  // A folder recorded as created in this run.
  bool CarpetaAnotada(const std::string& host) { return !carpetasAnotadas_.insert(host).second; }

 private:
  void Abrir();
  void EscribirDatos(const DatosCorrida& d);
  std::filesystem::path raiz_;
  // The package's hash, read on a thread of its own while the run works.
  std::future<std::string> huella_;
  std::size_t guardar_;
  bool activo_ = false;
  std::string id_;
  std::filesystem::path carpeta_;
  DatosCorrida datos_;
  int fd_ = -1;
  std::size_t ultimo_ = 0;
  std::string pendiente_;
  bool guardadosSucios_ = false;
  std::unordered_set<std::string> carpetasAnotadas_;
};

// The file system with every change journaled first. Changes inside the
// working folder "C:\QevTmp" (scratch, emptied before every run) are not.
class ArchivosConDiario : public SistemaArchivos {
 public:
  ArchivosConDiario(SistemaArchivos& real, Diario& diario) : real_(real), diario_(diario) {}
  std::filesystem::path AHost(std::string_view ruta) const override { return real_.AHost(ruta); }
  Tipo TipoDe(std::string_view ruta) const override { return real_.TipoDe(ruta); }
  bool DriveExists(std::string_view ruta) const override { return real_.DriveExists(ruta); }
  Ubicacion Ubicar(std::string_view ruta) const override { return real_.Ubicar(ruta); }
  std::string AWindows(const std::filesystem::path& host) const override { return real_.AWindows(host); }
  void CreateFolder(std::string_view ruta) override;
  void DeleteFile(std::string_view patron, bool forzar) override;
  void DeleteFolder(std::string_view patron, bool forzar) override;
  void CopyFile(std::string_view origen, std::string_view destino, bool sobrescribir = true) override;
  void CopiarEnlace(std::string_view origen, std::string_view destino) override;
  std::string GetSpecialFolder(int cual) const override { return real_.GetSpecialFolder(cual); }
  Carpeta GetFolder(std::string_view ruta) const override { return real_.GetFolder(ruta); }
  std::uintmax_t GetFileSize(std::string_view ruta) const override { return real_.GetFileSize(ruta); }
  std::string LeerTexto(std::string_view ruta, bool crear, bool* eraUtf8 = nullptr) override;
  void EscribirBytes(std::string_view ruta, std::string_view bytes) override;
  void EscribirPorPartes(std::string_view ruta, const Piezas& piezas) override;
  std::filesystem::path EscribirPropio(const std::filesystem::path& carpeta, std::string_view nombre,
                                       const Piezas& piezas, bool nuevo) override {
    return real_.EscribirPropio(carpeta, nombre, piezas, nuevo);
  }
  std::unique_ptr<CopiasAnticipadas> AnticiparCopias() override;
  std::string LeerBytes(const std::filesystem::path& host, std::size_t maximo = SIZE_MAX) override {
    return real_.LeerBytes(host, maximo);
  }
  void AnotarSeccion(std::string_view archivo, std::string_view seccion, std::string_view antes,
                     std::string_view despues) override;
  // The extraction into the working folder: scratch, not journaled.
  int AbrirCarpetaDirecta(int padre, const std::string& nombre, int* fd) override {
    return real_.AbrirCarpetaDirecta(padre, nombre, fd);
  }
  int CrearCarpetaDirecta(int padre, const std::string& nombre) override {
    return real_.CrearCarpetaDirecta(padre, nombre);
  }
  int CrearArchivoDirecto(int padre, const std::string& nombre, unsigned modo, bool ausente, bool aVista,
                          std::unique_ptr<ArchivoNuevo>* archivo) override {
    return real_.CrearArchivoDirecto(padre, nombre, modo, ausente, aVista, archivo);
  }
  std::unique_ptr<Turno> TomarTurno() override { return real_.TomarTurno(); }

  // A folder looked at by the last call, so that the files of one folder
  // cost one path walk between them (only while nothing else changes the
  // tree: within one batch of copies).
  struct CarpetaVista {
    CarpetaVista() = default;
    CarpetaVista(const CarpetaVista&) = delete;
    CarpetaVista& operator=(const CarpetaVista&) = delete;
    ~CarpetaVista() { Olvidar(); }
    void Olvidar();
    // The folder of host, opened (fd -1: it is not there).
    int Fd(const std::filesystem::path& host, bool* nueva = nullptr);
    // "name" of host within it.
    static const char* Nombre(const std::filesystem::path& host);
    std::string ruta;
    bool vista = false;
    int fd = -1;
  };
  // For the anticipated copies: journals the file at host (and the missing
  // folders above it) without making it durable yet; returns its record.
  std::size_t AnotarArchivo(const std::filesystem::path& host, bool padres, CarpetaVista* vista = nullptr);
  bool Anotando(const std::filesystem::path& host);
  Diario& diario() { return diario_; }
  SistemaArchivos& real() { return real_; }

 private:
  std::filesystem::path Destino(std::string_view origen, std::string_view destino) const;
  // Matches of a pattern's last component (files, or folders).
  std::vector<std::filesystem::path> Coincidencias(std::string_view patron, bool carpetas) const;
  // Journal, make durable, change, then note what the change left.
  void Cambiar(const std::filesystem::path& host, const std::function<void()>& cambio);
  SistemaArchivos& real_;
  Diario& diario_;
  std::string temporal_;  // host path of the working folder, per run
  std::string idTemporal_;
  bool temporalVisto_ = false;
};

// The registry with every change journaled first.
class RegistroConDiario : public Registro {
 public:
  RegistroConDiario(Registro& real, Diario& diario) : real_(real), diario_(diario) {}
  void EscribirValorRegistro(int32_t raiz, std::string_view ruta, int32_t tipo, std::string_view nombre,
                             std::string_view valor) override;
  std::string LeerValorRegistro(int32_t raiz, std::string_view ruta, int32_t& tipo, std::string_view nombre) override {
    return real_.LeerValorRegistro(raiz, ruta, tipo, nombre);
  }
  void BorrarValorRegistro(int32_t raiz, std::string_view ruta, std::string_view nombre) override;
  void BorrarClaveRegistro(int32_t raiz, std::string_view ruta) override;
  void EscribirBytes(int32_t raiz, std::string_view ruta, int32_t tipo, std::string_view nombre,
                     std::string_view bytes) override;
  bool ExisteClave(int32_t raiz, std::string_view ruta) override { return real_.ExisteClave(raiz, ruta); }
  std::optional<ClaveGuardada> LeerClave(int32_t raiz, std::string_view ruta) override {
    return real_.LeerClave(raiz, ruta);
  }

 private:
  // The value's record (0: none), and the value the change left.
  std::size_t AnotarValor(int32_t raiz, std::string_view ruta, std::string_view nombre, bool crea);
  void AnotarNuevo(std::size_t n, int32_t raiz, std::string_view ruta, std::string_view nombre);
  Registro& real_;
  Diario& diario_;
};

// What cannot be undone, recorded as such before it is done: programs,
// components, SQL statements, web requests that send data.
class LanzadorConDiario : public Lanzador {
 public:
  LanzadorConDiario(Lanzador& real, Diario& diario) : real_(real), diario_(diario) {}
  bool Iniciar(const std::string& rutaHost, std::string& error) override;
  bool Abrir(const std::string& rutaHost) override;
  bool IniciarLinea(const std::string& lineaDeComandos, std::string& error) override;
  bool AbrirConShell(const std::string& documento) override;
  bool EjecutarYEsperar(const std::string& lineaDeComandos, const AtenderEspera& atender, std::string& error) override;
  void EsperarSegundos(float segundos, const AtenderEspera& atender) override {
    real_.EsperarSegundos(segundos, atender);
  }
  std::int32_t RegistrarDll(const std::string& archivo) override;
  std::int32_t DesRegistrarDll(const std::string& archivo) override;
  int EjecutarHerramienta(const std::vector<std::string>& args, std::chrono::milliseconds limite) override {
    return real_.EjecutarHerramienta(args, limite);
  }

 private:
  Lanzador& real_;
  Diario& diario_;
};

class BaseDatosConDiario : public FabricaBD {
 public:
  BaseDatosConDiario(FabricaBD& real, Diario& diario) : real_(real), diario_(diario) {}
  std::unique_ptr<ConexionBD> NuevaConexion() override;

 private:
  FabricaBD& real_;
  Diario& diario_;
};

class WebConDiario : public Web {
 public:
  WebConDiario(Web& real, Diario& diario) : real_(real), diario_(diario) {}
  std::unique_ptr<PeticionHttp> Crear(std::string_view tipo) override;

 private:
  Web& real_;
  Diario& diario_;
};

// Notes an irreversible step (clase: "programa", "componente", "sql",
// "web") before it is done.
void AnotarIrreversible(Diario& diario, std::string_view clase, std::string_view texto);

// --- What a run changed, as its journal tells it (a plan, a report).
struct CambioAnotado {
  enum class Clase {
    ArchivoCreado,
    ArchivoReemplazado,
    ArchivoBorrado,
    CarpetaCreada,
    CarpetaBorrada,
    ValorDeRegistro,
    ClaveCreada,
    ClaveBorrada,
    Seccion,
    Irreversible,  // objeto: its kind ("sql", "programa", ...); antes: what
    Aviso,         // a plan's note
  };
  Clase clase;
  std::string objeto;  // host path; "HKEY_...\key\name"; the file of a section
  std::string antes;   // size in bytes, value (REG_DWORD as a number, texts quoted), section text
  std::string despues;
  std::string seccion;  // a section's name
  std::string clave;    // registry: the root and the key's path
  std::string nombre;   // a registry value's name
};
// The changes of the run in folder `corrida` (a run's folder of the
// journal), in the order they were made; a record that changed nothing is
// left out. Throws Error when the journal cannot be read.
std::vector<CambioAnotado> CambiosAnotados(const std::filesystem::path& corrida);
// Its name, as a plan lists it ("archivo creado", ...).
std::string_view NombreDeCambio(CambioAnotado::Clase clase);

// --- Undo.
struct ResultadoDeshacer {
  std::string id;
  std::vector<std::string> irreversibles;  // "clase: texto", in the run's order
  std::vector<std::string> conservados;    // host paths changed after the run, kept
};

// The newest run not undone yet.
std::optional<DatosCorrida> CorridaPorDeshacer(const std::filesystem::path& carpeta);
// Its irreversible steps, to be listed before anything is restored.
std::vector<std::string> Irreversibles(const std::filesystem::path& carpeta, const std::string& id);
// Restores the run's journal backwards; each step atomic and idempotent, so
// an undo stopped at any point and started again completes. antesDePaso is
// called before each step with its ordinal (tests stop the process there).
// Throws Error when the journal cannot be read.
ResultadoDeshacer Deshacer(const std::filesystem::path& carpeta, const std::string& id, Registro& registro,
                           const std::function<void(std::size_t)>& antesDePaso = {});

}  // namespace trelvo
