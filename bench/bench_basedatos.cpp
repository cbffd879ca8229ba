// [LEERBASE] lookups through the value command (settings file, connector,
// translation, connect, query, fetch, close), beside the floor: a plain
// ODBC connect, query, fetch, disconnect on the same database. Both run in
// turns; the counters give each one's time per lookup and the ratio.
//
//   bench_basedatos --benchmark_filter=SQLite
//   bench_basedatos                      (MariaDB too, after tests/servidores/iniciar.sh)
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/conversiones.h"
#include "db/comandos_bd.h"
#include "db/conector.h"
#include "db/confbase.h"
#include "db/odbc.h"
#include "script/corrida.h"
#include "winsvc/archivos.h"
#include "winsvc/lanzador.h"
#include "winsvc/prefijo.h"
#include "winsvc/registro.h"
#include "winsvc/sistema.h"
#include "winsvc/web_curl.h"
#include "winsvc/zip.h"

namespace fs = std::filesystem;
using namespace trelvo;

namespace {

constexpr int kBusquedas = 1000;
// The floor's query must pick the same row as kLinea's. LadoALado checks the script's result
// against "Cliente 500", which both table setups write for Id 500.
constexpr const char* kConsulta = "SELECT Nombre FROM Clientes WHERE Id=500";
// The same lookup as a script line.
constexpr const char* kLinea =
    "[PAR] N = [LEERBASE] [C:\\Datos\\Empresa.mdb] [SELECT Nombre FROM Clientes WHERE Id=500]";
// This is read once at static initialization. TRELVO_PRUEBA_MARIADB_PUERTO overrides 47306, and
// atoi gives 0 for a value that is not a number. The same port feeds Escucha, the settings file
// and the floor's connection string.
const int kPuertoMariaDb =
    getenv("TRELVO_PRUEBA_MARIADB_PUERTO") ? atoi(getenv("TRELVO_PRUEBA_MARIADB_PUERTO")) : 47306;
// This password goes both into the encrypted settings file and into the floor's PWD={...}. The
// braces there keep its ';' and '=' inside the value.
const std::string kClaveMariaDb = "S3creto;Mdb=9";

// Nobody in front of the window: boxes are answered, prompts cancelled.
class Nadie : public Persona {
 public:
  void Ayuda(const std::string&) override {}
  void LineaEstado(const std::string&) override {}
  void Progreso(double, const std::string&) override {}
  void AtenderEventos() override {}
  // Every box answers Aceptar, so a message shown during a lookup never stops the run.
  Respuesta Mensaje(const std::string&, const std::string&, Icono, Botones) override { return Respuesta::Aceptar; }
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

// A run on a prefix of its own: [LEERBASE] lines go through the line
// loader as a script's do.
class Banco {
 public:
  // The prefix is built first, then the objects that wrap it, then Contexto, which takes
  // references to all of them. So the members must outlive ctx_, corrida_ and entorno_, which are
  // declared last and are therefore destroyed first.
  Banco() {
    // mkdtemp fills in the trailing XXXXXX in place, so it needs the writable buffer that data()
    // gives since C++17.
    std::string plantilla = (fs::temp_directory_path() / "trelvo-bench-bd-XXXXXX").string();
    raiz_ = ::mkdtemp(plantilla.data());
    prefijo_ = std::make_unique<Prefijo>(raiz_);
    archivos_ = std::make_unique<ArchivosDelPrefijo>(*prefijo_);
    registro_ = std::make_unique<RegistroSqlite>(prefijo_->RutaRegistro(), regional_);
    lanzador_ = std::make_unique<LanzadorDelSistema>(*prefijo_);
    fabrica_ = std::make_unique<FabricaOdbc>(*archivos_);
    fs::create_directories(raiz_ / "programa");
    // The context holds references to the members above. It is built only after they are all in
    // place.
    ctx_ = std::make_unique<Contexto>(Contexto{persona_, reloj_, azar_, *archivos_, *registro_, *lanzador_, *fabrica_,
                                               web_, paquetes_, regional_, (raiz_ / "programa").string(), "",
                                               raiz_.string()});
    corrida_ = std::make_unique<Corrida>(*ctx_);
    // The database environment is taken from the same context and factory. BM_LeerBase_MariaDB
    // uses it to create the table through the path the script uses.
    entorno_ = std::make_unique<EntornoBD>(EntornoDe(*ctx_, *fabrica_));
  }
  ~Banco() {
    // The run is torn down first, while the context and prefix objects it was built on still
    // exist. Members are destroyed only after this body, so the other members also still exist
    // during remove_all.
    corrida_.reset();
    std::error_code ec;
    // The error_code overload makes a failed removal be ignored rather than throw from a
    // destructor.
    fs::remove_all(raiz_, ec);
  }
  // This returns the host file that a script path on C: names. For example,
  // EnC("Datos/Empresa.mdb") is where kLinea's C:\Datos\Empresa.mdb lives.
  fs::path EnC(const std::string& r) const { return raiz_ / "drive_c" / r; }
  SistemaArchivos& archivos() { return *archivos_; }
  EntornoBD& entorno() { return *entorno_; }
  Corrida& corrida() { return *corrida_; }

 private:
  fs::path raiz_;
  // It is declared before the unique_ptr members that take it by reference, so it is built before
  // them and destroyed after them.
  Regional regional_ = Regional::Espanol();
  Nadie persona_;
  RelojDelSistema reloj_;
  AzarDelSistema azar_;
  WebCurl web_;
  FabricaZip paquetes_;
  std::unique_ptr<Prefijo> prefijo_;
  std::unique_ptr<ArchivosDelPrefijo> archivos_;
  std::unique_ptr<RegistroSqlite> registro_;
  std::unique_ptr<LanzadorDelSistema> lanzador_;
  std::unique_ptr<FabricaOdbc> fabrica_;
  std::unique_ptr<Contexto> ctx_;
  std::unique_ptr<Corrida> corrida_;
  std::unique_ptr<EntornoBD> entorno_;
};

// The table gets 1000 rows, Id 1..1000, each with Nombre 'Cliente <Id>', from a recursive CTE. The
// parent folder is created first because sqlite3_open creates only the file.
void SqliteDePrueba(const fs::path& archivo) {
  fs::create_directories(archivo.parent_path());
  sqlite3* db = nullptr;
  sqlite3_open(archivo.c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE Clientes (Id INTEGER PRIMARY KEY, Nombre TEXT);"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1000)"
               " INSERT INTO Clientes SELECT i, 'Cliente ' || i FROM n;",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

bool Escucha(int puerto) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in d{};
  d.sin_family = AF_INET;
  d.sin_port = htons(static_cast<uint16_t>(puerto));
  d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&d), sizeof d) == 0;
  ::close(fd);
  return ok;
}

// The floor: what any lookup over ODBC must do.
bool Suelo(SQLHENV env, const std::string& cadena) {
  // Each call connects and disconnects on a handle of its own, so the floor pays the full
  // connection cost on every lookup.
  SQLHDBC dbc = nullptr;
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  bool ok = SQL_SUCCEEDED(
      SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cadena.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
  if (ok) {
    SQLHSTMT h = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
    SQLExecDirect(h, (SQLCHAR*)kConsulta, SQL_NTS);
    char buf[256];
    SQLLEN ind = 0;
    // A failed query shows up here as a failed fetch. SQLGetData truncates into the 256 bytes,
    // which "Cliente 500" fits easily.
    ok = SQL_SUCCEEDED(SQLFetch(h)) && SQL_SUCCEEDED(SQLGetData(h, 1, SQL_C_CHAR, buf, sizeof buf, &ind));
    benchmark::DoNotOptimize(buf);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    SQLDisconnect(dbc);
  }
  // The connection handle is freed whether or not the connect succeeded.
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  return ok;
}

// Both lookups in turns, so the machine's load weighs on both alike.
void LadoALado(benchmark::State& state, Banco& b, const std::string& cadenaSuelo) {
  // One environment serves every iteration, so only connection work falls inside each timed floor
  // call.
  SQLHENV env = nullptr;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  // The ODBC 3 version must be set on the environment before any connection handle is allocated
  // from it.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  std::vector<double> suelo, nuestro;
  using Reloj = std::chrono::steady_clock;
  // Each iteration times the floor, then the script line, back to back on steady_clock. The
  // benchmark's own time covers both; the counters split them.
  for (auto _ : state) {
    auto t0 = Reloj::now();
    bool ok = Suelo(env, cadenaSuelo);
    auto t1 = Reloj::now();
    b.corrida().CargarDatosDesdeTexto(kLinea);
    auto t2 = Reloj::now();
    // A failed floor or a wrong N stops the benchmark, and that iteration's times are never
    // recorded.
    if (!ok || b.corrida().Parametros().Valor("N") != "Cliente 500") {
      state.SkipWithError("a lookup failed");
      break;
    }
    suelo.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    nuestro.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  // If the very first iteration failed, no counters are set.
  if (suelo.empty()) return;
  // Medians: the machine is shared, and a busy moment hits one lookup, not the typical one.
  auto mediana = [](std::vector<double> v) {
    // The vector is taken by value, so reordering leaves the samples alone. With an even count the
    // upper middle is used: for 4 samples, index 2 is the third smallest.
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  const double ms = mediana(suelo), ml = mediana(nuestro);
  state.counters["suelo_us"] = ms;
  state.counters["leerbase_us"] = ml;
  // For example, a floor of 200 µs and a lookup of 300 µs give a ratio of 1.5.
  state.counters["razon"] = ml / ms;
}

void BM_LeerBase_SQLite(benchmark::State& state) {
  Banco b;
  SqliteDePrueba(b.EnC("Datos/Empresa.mdb"));
  // In use the host's data folder has stood unchanged for a while; one
  // changed within the last two seconds is listed again on every line.
  if (!getenv("TRELVO_BENCH_CARPETA_RECIENTE")) ::sleep(3);
  // NoCreat=1 makes the SQLite ODBC driver fail on a wrong path instead of creating an empty
  // database.
  LadoALado(state, b, "DRIVER={SQLite3};DATABASE=" + b.EnC("Datos/Empresa.mdb").string() + ";NoCreat=1;");
}

bool MariaDbLista(benchmark::State& state) {
  if (Escucha(kPuertoMariaDb)) return true;
  state.SkipWithError("MariaDB test server not running (tests/servidores/iniciar.sh)");
  return false;
}

void BM_LeerBase_MariaDB(benchmark::State& state) {
  // This is checked before Banco is built, so no temporary prefix is made when the server is down.
  if (!MariaDbLista(state)) return;
  Banco b;
  b.archivos().CreateFolder("C:\\Datos");
  clsCryptoTesk c;
  c.Password = ClaveConfBasePorDefecto();
  // The connection settings are written as tagged text (type, host, user, password, database name,
  // and the port in ConStr), then encrypted with the default settings-file key.
  c.InBuffer = "[TipoBD]MySQL[/TipoBD][Host]127.0.0.1[/Host][Usuario]trelvo[/Usuario][Permisos]" + kClaveMariaDb +
               "[/Permisos][NombreBD]trelvo_prueba[/NombreBD][ConStr]Port=" + std::to_string(kPuertoMariaDb) +
               "[/ConStr]";
  c.Encrypt();
  // It is saved as binary next to Empresa.mdb, the database that kLinea names.
  c.GuardoArchBinario(b.archivos(), "C:\\Datos\\ConfBase.cfg", c.OutBuffer());
  // The table, through the same path.
  std::unique_ptr<ConexionBD> con;
  // The table is dropped and then rebuilt with the same 1000 names as the SQLite table, so each
  // run starts from an identical table.
  for (const char* sql :
       {"DROP TABLE IF EXISTS Clientes", "CREATE TABLE Clientes (Id INT PRIMARY KEY, Nombre VARCHAR(50))",
        "INSERT INTO Clientes WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1000) "
        "SELECT i, CONCAT('Cliente ', i) FROM n"})
    EjecutarConsulta(b.entorno(), con, "C:\\Datos\\Empresa.mdb", sql);
  // The floor connects straight to the server with the same credentials that the settings file
  // holds for the script side.
  LadoALado(state, b,
            "DRIVER={MariaDB Unicode};SERVER=127.0.0.1;PORT=" + std::to_string(kPuertoMariaDb) +
                ";DATABASE=trelvo_prueba;UID=trelvo;PWD={" + kClaveMariaDb + "};");
}

}  // namespace

// A fixed iteration count makes every run do the same number of lookups. TRELVO_BENCH_VUELTAS can
// change it for SQLite only.
BENCHMARK(BM_LeerBase_SQLite)
    ->Iterations(getenv("TRELVO_BENCH_VUELTAS") ? atoi(getenv("TRELVO_BENCH_VUELTAS")) : kBusquedas)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LeerBase_MariaDB)->Iterations(kBusquedas)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
