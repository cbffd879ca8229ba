// The script line loader on one line of any bytes ([PAR] lines and
// expression lines included), against a real prefix in a temporary folder.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "script/corrida.h"
#include "winsvc/archivos.h"
#include "winsvc/prefijo.h"
#include "winsvc/registro.h"
#include "winsvc/zip.h"

namespace {

using namespace trelvo;

// Nobody in front of the window: every prompt is cancelled.
class NadieEnPantalla : public Persona {
 public:
  void Ayuda(const std::string&) override {}
  void LineaEstado(const std::string&) override {}
  void Progreso(double, const std::string&) override {}
  void AtenderEventos() override {}
  // Every box answers No, the opposite of what the benchmarks use.
  Respuesta Mensaje(const std::string&, const std::string&, Icono, Botones) override { return Respuesta::No; }
  std::string AbrirArchivo(const std::string&, const std::string&, const std::string&) override { return ""; }
  std::optional<std::string> ElegirCarpeta(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> Pedir(const std::string&, const std::string&, const std::string&,
                                   const std::string&) override {
    return std::nullopt;
  }
  bool EsperarInicio() override { return false; }
  void VentanaCompacta() override {}
  void FinDeCorrida(bool, bool) override {}
  void VerErrores(const std::string&) override {}
};

class RelojFijo : public Reloj {
 public:
  FechaHora Ahora() override { return {2016, 4, 5, 14, 7, 37}; }
};

class AzarContado : public Azar {
 public:
  // This returns 0.001, 0.002, … 0.999, then 0.0, and then repeats.
  double Siguiente() override { return (++n_ % 1000) / 1000.0; }

 private:
  long n_ = 0;
};

// Nothing is ever started.
class SinLanzar : public Lanzador {
 public:
  // Every launch fails and every DLL registration reports kNoCargado, so a line cannot run
  // anything on the host.
  bool Iniciar(const std::string&, std::string&) override { return false; }
  bool Abrir(const std::string&) override { return false; }
  bool IniciarLinea(const std::string&, std::string&) override { return false; }
  bool AbrirConShell(const std::string&) override { return false; }
  bool EjecutarYEsperar(const std::string&, const AtenderEspera&, std::string&) override { return false; }
  void EsperarSegundos(float, const AtenderEspera&) override {}
  std::int32_t RegistrarDll(const std::string&) override { return codigos_dll::kNoCargado; }
  std::int32_t DesRegistrarDll(const std::string&) override { return codigos_dll::kNoCargado; }
  int EjecutarHerramienta(const std::vector<std::string>&, std::chrono::milliseconds) override { return -1; }
};

// The prefix's file system, kept inside the prefix: a fuzzed line may name
// any host path, and reading a section creates a missing file.
class ArchivosEncerrados : public ArchivosDelPrefijo {
 public:
  // The root keeps a trailing '/', so a sibling folder whose name starts with the same text does
  // not pass the prefix test.
  explicit ArchivosEncerrados(const Prefijo& p) : ArchivosDelPrefijo(p), raiz_(p.Raiz().string() + "/") {}
  std::filesystem::path AHost(std::string_view ruta) const override {
    // The mapped path is normalized before the test, so one whose ".." components climb out of the
    // root fails the test.
    std::filesystem::path h = ArchivosDelPrefijo::AHost(ruta).lexically_normal();
    // rfind with position 0 is a starts-with test. A path outside the root throws
    // kPermisoDenegado.
    if (h.string().rfind(raiz_, 0) != 0) throw Error(errores::kPermisoDenegado, ruta);
    return h;
  }
  Ubicacion Ubicar(std::string_view ruta) const override {
    // AHost is called only to throw for paths outside the root; its result is discarded.
    AHost(ruta);
    return ArchivosDelPrefijo::Ubicar(ruta);
  }
  Tipo TipoDe(std::string_view ruta) const override {
    // Here an outside path reports Nada instead of throwing.
    try {
      AHost(ruta);
    } catch (const Error&) {
      return Tipo::Nada;
    }
    return ArchivosDelPrefijo::TipoDe(ruta);
  }
  // The check runs before the base call, because with crear set the base may create a file.
  std::string LeerTexto(std::string_view ruta, bool crear, bool* eraUtf8) override {
    AHost(ruta);
    return ArchivosDelPrefijo::LeerTexto(ruta, crear, eraUtf8);
  }
  Carpeta GetFolder(std::string_view ruta) const override {
    AHost(ruta);
    return ArchivosDelPrefijo::GetFolder(ruta);
  }
  std::string LeerBytes(const std::filesystem::path& host, std::size_t maximo) override {
    // Paths that are already on the host get the same starts-with test after normalizing.
    if (host.lexically_normal().string().rfind(raiz_, 0) != 0) throw Error(errores::kPermisoDenegado, host.string());
    return ArchivosDelPrefijo::LeerBytes(host, maximo);
  }

 private:
  std::string raiz_;
};

// No web and no database: a line must never reach the network.
class SinWeb : public Web {
 public:
  // Every request gets nullptr, so no HTTP object is ever made.
  std::unique_ptr<PeticionHttp> Crear(std::string_view) override { return nullptr; }
};

class SinBaseDeDatos : public FabricaBD {
 public:
  // Every connection attempt throws kBdSinConexion.
  std::unique_ptr<ConexionBD> NuevaConexion() override { throw Error(errores::kBdSinConexion); }
};

// This holds everything a run needs. The references it takes are to members declared before ctx
// and corrida, so they outlive both.
struct Mundo {
  std::string carpeta;
  Regional regional = Regional::Espanol();
  std::unique_ptr<Prefijo> prefijo;
  std::unique_ptr<ArchivosEncerrados> archivos;
  std::unique_ptr<RegistroSqlite> registro;
  NadieEnPantalla persona;
  RelojFijo reloj;
  AzarContado azar;
  SinLanzar lanzador;
  SinWeb web;
  SinBaseDeDatos basedatos;
  FabricaZip paquetes;
  std::unique_ptr<Contexto> ctx;
  std::unique_ptr<Corrida> corrida;

  Mundo() {
    // A writable char array is used because mkdtemp fills in the XXXXXX in place.
    char plantilla[] = "/tmp/trelvo-fuzz-linea-XXXXXX";
    carpeta = ::mkdtemp(plantilla);
    prefijo = std::make_unique<Prefijo>(carpeta);
    archivos = std::make_unique<ArchivosEncerrados>(*prefijo);
    registro = std::make_unique<RegistroSqlite>(prefijo->RutaRegistro(), regional);
    ctx = std::make_unique<Contexto>(Contexto{persona, reloj, azar, *archivos, *registro, lanzador, basedatos, web,
                                              paquetes, regional, carpeta + "/programa", carpeta + "/estado", carpeta});
    corrida = std::make_unique<Corrida>(*ctx);
  }
  ~Mundo() {
    // The run is released first, then the registry, before the folder they were built on is
    // deleted.
    corrida.reset();
    registro.reset();
    std::error_code ec;
    std::filesystem::remove_all(carpeta, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  // The world is built once on the first input and reused. Reiniciar clears the run so nothing
  // from one input reaches the next.
  static Mundo mundo;
  Corrida& c = *mundo.corrida;
  c.Reiniciar();
  // The parameters are added again after each reset. X's value holds brackets, so a line that
  // names [X] gets bracket text back.
  c.Parametros().Agregar("C:\\Destino", "DST");
  c.Parametros().Agregar("valor [con] corchetes", "X");
  // The whole input becomes one text by length, so NUL and any other bytes stay in the line.
  c.CargarDatosDesdeTexto(std::string(reinterpret_cast<const char*>(datos), largo));
  return 0;
}
