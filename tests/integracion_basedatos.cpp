// Against the servers of tests/servidores/iniciar.sh: MariaDB through the
// MySQL kind, PostgreSQL through the generic kind, a DSN and a file DSN;
// accented text on both; statement time-outs; a PostgreSQL peer that stalls.
// Skipped, with a message, when the servers are not running.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/conversiones.h"
#include "base/error.h"
#include "base/texto.h"
#include "db/comandos_bd.h"
#include "db/conector.h"
#include "db/odbc.h"
#include "db/plan_bd.h"
#include "support/basedatos_prueba.h"
#include "support/entorno_corrida.h"
#include "support/prefijo_temporal.h"

using namespace trelvo;
using namespace trelvo::pruebas;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBase = "C:\\Datos\\Empresa.mdb";

double Segundos(std::chrono::steady_clock::time_point desde) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - desde).count();
}

// A PostgreSQL peer that misbehaves: it passes the login through to the test
// server, then stops passing the client's messages on at the first query
// (the driver's own after the login) or, given a mark, at the first query
// that holds it, and says nothing more. A minute later it lets go (closes),
// so a client without a bound of its own fails the test instead of hanging.
class ProxyQueCalla {
 public:
  ProxyQueCalla(int puertoServidor, std::string marca) : servidor_(puertoServidor), marca_(std::move(marca)) {
    escucha_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in dir = Direccion(0);
    socklen_t largo = sizeof dir;
    if (::bind(escucha_, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 || ::listen(escucha_, 16) != 0 ||
        ::getsockname(escucha_, reinterpret_cast<sockaddr*>(&dir), &largo) != 0)
      throw std::runtime_error("proxy");
    puerto_ = ntohs(dir.sin_port);
    aceptador_ = std::thread([this] { Aceptar(); });
  }
  ~ProxyQueCalla() {
    fin_ = true;
    ::shutdown(escucha_, SHUT_RDWR);
    aceptador_.join();
    for (std::thread& h : hilos_) h.join();
    ::close(escucha_);
  }
  int Puerto() const { return puerto_; }
  // Connections that stalled.
  int Calladas() const { return calladas_; }

 private:
  static sockaddr_in Direccion(int puerto) {
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_port = htons(static_cast<uint16_t>(puerto));
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return dir;
  }
  void Aceptar() {
    for (;;) {
      const int cliente = ::accept4(escucha_, nullptr, nullptr, SOCK_CLOEXEC);
      if (cliente < 0 || fin_) {
        if (cliente >= 0) ::close(cliente);
        return;
      }
      std::lock_guard<std::mutex> l(m_);
      hilos_.emplace_back([this, cliente] { Atender(cliente); });
    }
  }
  static bool Enviar(int fd, const char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
      if (k <= 0) return false;
      p += k;
      n -= static_cast<std::size_t>(k);
    }
    return true;
  }
  static std::uint32_t Largo(const std::string& b, std::size_t en) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[en])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[en + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[en + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[en + 3]));
  }
  void Atender(int cliente) {
    const int servidor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in dir = Direccion(servidor_);
    if (::connect(servidor, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
      ::close(servidor);
      ::close(cliente);
      return;
    }
    bool inicio = true, callada = false;
    std::chrono::steady_clock::time_point soltar{};
    std::string pendiente;
    char buf[16384];
    while (!fin_ && !(callada && std::chrono::steady_clock::now() > soltar)) {
      pollfd p[2] = {{cliente, POLLIN, 0}, {servidor, POLLIN, 0}};
      if (::poll(p, 2, 100) <= 0) continue;
      if (p[1].revents) {
        const ssize_t n = ::recv(servidor, buf, sizeof buf, 0);
        if (n <= 0 || !Enviar(cliente, buf, static_cast<std::size_t>(n))) break;
      }
      if (!p[0].revents) continue;
      const ssize_t n = ::recv(cliente, buf, sizeof buf, 0);
      if (n <= 0) break;
      if (callada) continue;  // swallowed
      pendiente.append(buf, static_cast<std::size_t>(n));
      // Whole messages only: the startup ones have no type byte.
      for (;;) {
        const std::size_t cabecera = inicio ? 4 : 5;
        if (pendiente.size() < cabecera) break;
        const std::size_t total = (inicio ? 0 : 1) + Largo(pendiente, inicio ? 0 : 1);
        if (pendiente.size() < total) break;
        const std::string mensaje = pendiente.substr(0, total);
        pendiente.erase(0, total);
        if (inicio) {
          // SSL and GSS requests come before the startup message itself.
          const std::uint32_t codigo = total >= 8 ? Largo(mensaje, 4) : 0;
          inicio = codigo == 80877103u || codigo == 80877104u;
        } else if ((mensaje[0] == 'Q' || mensaje[0] == 'P') &&
                   (marca_.empty() || mensaje.find(marca_) != std::string::npos)) {
          callada = true;
          ++calladas_;
          soltar = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          break;
        }
        if (!Enviar(servidor, mensaje.data(), mensaje.size())) break;
      }
    }
    ::close(servidor);
    ::close(cliente);
  }

  int servidor_;
  std::string marca_;
  int escucha_ = -1;
  int puerto_ = 0;
  std::atomic<bool> fin_{false};
  std::atomic<int> calladas_{0};
  std::mutex m_;
  std::thread aceptador_;
  std::vector<std::thread> hilos_;  // one per connection
};

class Servidor : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(pfx.Raiz() / "programa");
    pfx.archivos().CreateFolder("C:\\Datos");
  }
  bool Disponible(const ServidorPrueba& s, const char* nombre) {
    if (Escucha(s.puerto)) return true;
    std::cout << nombre << " de pruebas no disponible en 127.0.0.1:" << s.puerto
              << " (tests/servidores/iniciar.sh lo inicia)\n";
    return false;
  }
  void Conf(const std::vector<CampoConf>& campos) {
    EscribirConfBase(pfx.archivos(), "C:\\Datos\\ConfBase.cfg", campos);
  }
  std::string Log() const {
    return DesdeAnsi(PrefijoTemporal::Leer(pfx.Raiz() / "programa" / NombreLogConector(kBase)));
  }
  std::vector<std::string> Ejecutar(std::string_view sql) { return EjecutarConsulta(entorno, con, kBase, sql); }
  std::string Leer(std::string_view sql) {
    return LeerBase(entorno, con, kBase, "[" + std::string(sql) + "]", regional);
  }

  // The same checks on every server and kind.
  // Each test its own table: ctest runs them side by side on one server.
  void Recorrido(const std::string& clave, const std::string& t) {
    for (const std::string& sql :
         std::vector<std::string>{"DROP TABLE IF EXISTS " + t,
                                  "CREATE TABLE " + t +
                                      " (Id INT PRIMARY KEY, Nombre VARCHAR(50), Saldo DECIMAL(10,2), "
                                      "Alta DATE, Cuota DOUBLE PRECISION)",
                                  "INSERT INTO " + t + " VALUES (1, 'Ana Núñez', 1234.50, '2024-01-05', 0.5)",
                                  "INSERT INTO " + t + " VALUES (2, 'Luis', -3.00, '2023-12-31', 2)"}) {
      EXPECT_TRUE(Ejecutar(sql).empty()) << sql << ": " << Log();
    }
    EXPECT_EQ(Leer("SELECT COUNT(*) FROM " + t), "2");
    EXPECT_EQ(Leer("SELECT Nombre FROM " + t + " WHERE Id=1"), "Ana Núñez");
    EXPECT_EQ(Leer("SELECT Saldo FROM " + t + " WHERE Id=1"), "1234,5");
    EXPECT_EQ(Leer("SELECT Saldo FROM " + t + " WHERE Id=2"), "-3");
    EXPECT_EQ(Leer("SELECT Alta FROM " + t + " WHERE Id=1"), "05/01/2024");
    EXPECT_EQ(Leer("SELECT Cuota FROM " + t + " WHERE Id=1"), "0,5");
    EXPECT_EQ(ExisteTabla(entorno, con, kBase, t), "1");
    EXPECT_EQ(ExisteTabla(entorno, con, kBase, "Proveedores"), "0");
    EXPECT_EQ(ExisteCampo(entorno, con, kBase, t, "SALDO"), "1");
    EXPECT_EQ(ExisteCampo(entorno, con, kBase, t, "Telefono"), "0");
    EXPECT_EQ(ExisteCampo(entorno, con, kBase, "Proveedores", "Id"), "");
    EXPECT_EQ(con->State(), kEstadoCerrado);

    // No rows: one error; SQL the server rejects: one error, in Spanish.
    try {
      Leer("SELECT Nombre FROM " + t + " WHERE Id=99");
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_EQ(e.Numero(), errores::kBdSinRegistroActual);
    }
    try {
      Leer("SELEC * FROM " + t);
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_EQ(e.Numero(), errores::kBdSintaxis) << e.Descripcion();
      EXPECT_EQ(e.Descripcion().find(clave), std::string::npos);
    }
    std::vector<std::string> f = Ejecutar("INSERT INTO Nada VALUES (1)");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].rfind("No se encuentra la tabla o la vista", 0), 0u) << f[0];
    EXPECT_TRUE(Ejecutar("DROP TABLE " + t).empty());
    // Nothing failed to connect: no log.
    EXPECT_EQ(Log(), "");
  }

  // A wrong password: logged without it, then the Jet fallback, which fails.
  void ClaveErronea(std::vector<CampoConf> conf) {
    for (CampoConf& c : conf)
      if (c.nombre == "Permisos") c.valor = "Equivocada;Clave9";
    Conf(conf);
    EXPECT_EQ(LeerBase(entorno, con, kBase, "SELECT 1", regional), "");
    std::unique_ptr<ConexionBD> otra;
    Conector k(entorno);
    k.Conectar(kBase, otra);
    EXPECT_EQ(otra->State(), kEstadoCerrado);
    EXPECT_EQ(Log(), "No se pudo encontrar el archivo: 'C:\\Datos\\Empresa.mdb'");
    EXPECT_EQ(Log().find("Equivocada"), std::string::npos);
  }

  // Accented values, table and field names through a server, from a
  // settings file in a folder whose name holds accents. hex: the server's
  // expression for the bytes of a text, as upper-case hexadecimal.
  void Acentos(const std::vector<CampoConf>& conf, const std::string& t, const std::string& hex) {
    const std::string base = "C:\\Año Ñandú\\Empresa.mdb";
    pfx.archivos().CreateFolder("C:\\Año Ñandú");
    EscribirConfBase(pfx.archivos(), "C:\\Año Ñandú\\ConfBase.cfg", conf);
    auto ejecutar = [&](const std::string& sql) { return EjecutarConsulta(entorno, con, base, sql); };
    auto leer = [&](const std::string& sql) { return LeerBase(entorno, con, base, "[" + sql + "]", regional); };
    for (const std::string& sql : std::vector<std::string>{
             "DROP TABLE IF EXISTS " + t, "CREATE TABLE " + t + " (Id INT, Nombre VARCHAR(40), Señal VARCHAR(10))",
             "INSERT INTO " + t + " VALUES (1, 'Luis Ñandú', 'sí')",
             "INSERT INTO " + t + " VALUES (2, 'Árbol €', 'ñ')"})
      EXPECT_TRUE(ejecutar(sql).empty()) << sql;
    EXPECT_EQ(leer("SELECT " + hex + " FROM " + t + " WHERE Id = 2"), "C38172626F6C20E282AC");
    EXPECT_EQ(leer("SELECT Id FROM " + t + " WHERE Nombre = 'Luis Ñandú'"), "1");
    EXPECT_EQ(leer("SELECT Nombre FROM " + t + " WHERE Id = 2"), "Árbol €");
    EXPECT_EQ(leer("SELECT Señal FROM " + t + " WHERE Nombre = 'Árbol €'"), "ñ");
    EXPECT_EQ(ExisteTabla(entorno, con, base, t), "1");
    EXPECT_EQ(ExisteCampo(entorno, con, base, t, "Señal"), "1");
    EXPECT_EQ(ExisteCampo(entorno, con, base, t, "SEÑAL"), "1");
    EXPECT_EQ(ExisteCampo(entorno, con, base, t, "Senal"), "0");
    EXPECT_TRUE(ejecutar("DROP TABLE " + t).empty());
    EXPECT_EQ(con->State(), kEstadoCerrado);
    EXPECT_FALSE(fs::exists(pfx.Raiz() / "programa" / NombreLogConector(base)));
  }

  // A plan reaches a server on a read-only connection and sends it nothing
  // but a plain SELECT: a change is not sent (the plan notes it), a SELECT
  // still reads, and the session itself refuses writes. soloLectura: the
  // server's query for its session's read-only flag, and the answer.
  void Plan(const std::string& t, const std::string& soloLectura, const std::string& si) {
    for (const std::string& sql :
         std::vector<std::string>{"DROP TABLE IF EXISTS " + t, "CREATE TABLE " + t + " (Id INT PRIMARY KEY, Saldo INT)",
                                  "INSERT INTO " + t + " VALUES (1, 10)"})
      ASSERT_TRUE(Ejecutar(sql).empty()) << sql << ": " << Log();
    Diario diario(pfx.Raiz() / "plan", 1);
    diario.Empezar("");
    BaseDatosEnPlan plan(fabrica, diario);
    EntornoBD entornoPlan{plan, pfx.archivos(), (pfx.Raiz() / "programa").string(), ""};
    std::unique_ptr<ConexionBD> conPlan;
    EXPECT_TRUE(EjecutarConsulta(entornoPlan, conPlan, kBase, "UPDATE " + t + " SET Saldo = 99").empty());
    EXPECT_EQ(LeerBase(entornoPlan, conPlan, kBase, "[SELECT Saldo FROM " + t + " WHERE Id = 1]", regional), "10");
    EXPECT_EQ(LeerBase(entornoPlan, conPlan, kBase, "[" + soloLectura + "]", regional), si);
    // Not a plain SELECT: not sent, its value empty.
    EXPECT_EQ(LeerBase(entornoPlan, conPlan, kBase, "[SELECT Saldo INTO @x FROM " + t + "]", regional), "");
    diario.Terminar(false);
    const auto cambios = CambiosAnotados(diario.Carpeta());
    ASSERT_EQ(cambios.size(), 2u);
    EXPECT_EQ(cambios[0].clase, CambioAnotado::Clase::Aviso);
    EXPECT_EQ(Leer("SELECT Saldo FROM " + t + " WHERE Id = 1"), "10");
    EXPECT_TRUE(Ejecutar("DROP TABLE " + t).empty());
  }

  PrefijoTemporal pfx;
  FabricaOdbc fabrica{pfx.archivos()};
  EntornoBD entorno{fabrica, pfx.archivos(), (pfx.Raiz() / "programa").string(), ""};
  std::unique_ptr<ConexionBD> con;
  Regional regional = Regional::Espanol();
};

std::vector<CampoConf> ConfMariaDb(const ServidorPrueba& s) {
  return {{"TipoBD", "MySQL"},   {"Host", "127.0.0.1"}, {"Usuario", s.usuario},
          {"Permisos", s.clave}, {"NombreBD", s.base},  {"ConStr", "Port=" + std::to_string(s.puerto)}};
}

}  // namespace

TEST_F(Servidor, MariaDbComoMySql) {
  const ServidorPrueba s = MariaDbDePrueba();
  if (!Disponible(s, "MariaDB")) GTEST_SKIP() << "servidor MariaDB de pruebas no disponible";
  Conf(ConfMariaDb(s));
  Recorrido(s.clave, "ClientesMy");
  ClaveErronea(ConfMariaDb(s));
}

// With the host's data file present the fallback opens it, and the log
// keeps the server's refusal, described in Spanish and without the password.
TEST_F(Servidor, MariaDbClaveErroneaDescrita) {
  const ServidorPrueba s = MariaDbDePrueba();
  if (!Disponible(s, "MariaDB")) GTEST_SKIP() << "servidor MariaDB de pruebas no disponible";
  CrearSqlite(pfx.EnC("Datos/Empresa.mdb"), {"CREATE TABLE Local (a)"});
  std::vector<CampoConf> conf = ConfMariaDb(s);
  conf[3].valor = "NoEsLaClave;7";
  Conf(conf);
  EXPECT_EQ(ExisteTabla(entorno, con, kBase, "Local"), "1");  // the Jet file answered
  EXPECT_EQ(Log(), "El usuario o la contraseña de la base de datos no son válidos: SQLSTATE 28000, 1045");
}

TEST_F(Servidor, PostgreSqlGenerico) {
  const ServidorPrueba s = PostgreSqlDePrueba();
  if (!Disponible(s, "PostgreSQL")) GTEST_SKIP() << "servidor PostgreSQL de pruebas no disponible";
  // Markers are searched anywhere: the sections that ConStr names as
  // placeholders come before it, or their first marker would be inside it.
  std::vector<CampoConf> conf = {
      {"TipoBD", "PostgreSQL"},
      {"Host", "127.0.0.1"},
      {"Puerto", std::to_string(s.puerto)},
      {"NombreBD", s.base},
      {"ConStr", "Driver={PostgreSQL Unicode};Server=[Host];Port=[Puerto];Database=[NombreBD]"},
      {"Usuario", s.usuario},
      {"Permisos", s.clave}};
  Conf(conf);
  Recorrido(s.clave, "ClientesGen");
  ClaveErronea(conf);
}

TEST_F(Servidor, PlanSoloLeeMariaDb) {
  const ServidorPrueba s = MariaDbDePrueba();
  if (!Disponible(s, "MariaDB")) GTEST_SKIP() << "servidor MariaDB de pruebas no disponible";
  Conf(ConfMariaDb(s));
  Plan("PlanMy", "SELECT @@tx_read_only", "1");
}

TEST_F(Servidor, PlanSoloLeePostgreSql) {
  const ServidorPrueba s = PostgreSqlDePrueba();
  if (!Disponible(s, "PostgreSQL")) GTEST_SKIP() << "servidor PostgreSQL de pruebas no disponible";
  Conf({{"TipoBD", "PostgreSQL"},
        {"Host", "127.0.0.1"},
        {"Puerto", std::to_string(s.puerto)},
        {"NombreBD", s.base},
        {"ConStr", "Driver={PostgreSQL Unicode};Server=[Host];Port=[Puerto];Database=[NombreBD]"},
        {"Usuario", s.usuario},
        {"Permisos", s.clave}});
  Plan("PlanPg", "SELECT current_setting('default_transaction_read_only')", "on");
}

TEST_F(Servidor, AcentosEnMariaDb) {
  const ServidorPrueba s = MariaDbDePrueba();
  if (!Disponible(s, "MariaDB")) GTEST_SKIP() << "servidor MariaDB de pruebas no disponible";
  Acentos(ConfMariaDb(s), "AñosMy", "HEX(Nombre)");
}

TEST_F(Servidor, AcentosEnPostgreSql) {
  const ServidorPrueba s = PostgreSqlDePrueba();
  if (!Disponible(s, "PostgreSQL")) GTEST_SKIP() << "servidor PostgreSQL de pruebas no disponible";
  Acentos({{"TipoBD", "PostgreSQL"},
           {"Host", "127.0.0.1"},
           {"Puerto", std::to_string(s.puerto)},
           {"NombreBD", s.base},
           {"ConStr", "Driver={PostgreSQL Unicode};Server=[Host];Port=[Puerto];Database=[NombreBD]"},
           {"Usuario", s.usuario},
           {"Permisos", s.clave}},
          "AñosPg", "UPPER(encode(convert_to(Nombre, 'UTF8'), 'hex'))");
}

// A statement that outlasts its time-out is ended by the server itself,
// which undoes it: the failure reported is the whole truth, no row lands
// after it. Cutting the connection instead left the server to finish it.
TEST_F(Servidor, MariaDbLaSentenciaLaCortaElServidor) {
  const ServidorPrueba s = MariaDbDePrueba();
  if (!Disponible(s, "MariaDB")) GTEST_SKIP() << "servidor MariaDB de pruebas no disponible";
  VariableTemporal espera("TRELVO_BD_ESPERA_CONSULTA", "2");
  Conf(ConfMariaDb(s));
  const std::string t = "EsperaMy";
  EXPECT_TRUE(Ejecutar("DROP TABLE IF EXISTS " + t).empty());
  EXPECT_TRUE(Ejecutar("CREATE TABLE " + t + " (a INT)").empty());
  const auto inicio = std::chrono::steady_clock::now();
  const std::vector<std::string> f = Ejecutar("INSERT INTO " + t + " SELECT SLEEP(4)");
  EXPECT_LT(Segundos(inicio), 30.0);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].rfind("Se agotó el tiempo de espera de la base de datos", 0), 0u) << f[0];
  // Past the moment the statement would have ended.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(Leer("SELECT COUNT(*) FROM " + t), "0");
  EXPECT_TRUE(Ejecutar("DROP TABLE " + t).empty());
}

// A PostgreSQL peer that accepts the login and then stalls: in the driver's
// own queries after the login, the connection gives up within the login
// time-out and falls back to the host's data file; in a statement, it gives
// up a little after the statement time-out. A hang would stop here for a
// minute and fail.
TEST_F(Servidor, PostgreSqlQueCallaTrasElIngreso) {
  const ServidorPrueba s = PostgreSqlDePrueba();
  if (!Disponible(s, "PostgreSQL")) GTEST_SKIP() << "servidor PostgreSQL de pruebas no disponible";
  VariableTemporal conexion("TRELVO_BD_ESPERA_CONEXION", "2");
  VariableTemporal consulta("TRELVO_BD_ESPERA_CONSULTA", "2");
  CrearSqlite(pfx.EnC("Datos/Empresa.mdb"), {"CREATE TABLE Local (a)"});
  auto conf = [&](int puerto) {
    Conf({{"TipoBD", "PostgreSQL"},
          {"Host", "127.0.0.1"},
          {"Puerto", std::to_string(puerto)},
          {"NombreBD", s.base},
          {"ConStr", "Driver={PostgreSQL Unicode};Server=[Host];Port=[Puerto];Database=[NombreBD]"},
          {"Usuario", s.usuario},
          {"Permisos", s.clave}});
  };
  {
    ProxyQueCalla proxy(s.puerto, "");
    conf(proxy.Puerto());
    const auto inicio = std::chrono::steady_clock::now();
    Conector k(entorno);
    k.Conectar(kBase, con);
    const double segundos = Segundos(inicio);
    EXPECT_GE(proxy.Calladas(), 1);
    EXPECT_GT(segundos, 1.5);
    EXPECT_LT(segundos, 30.0);
    EXPECT_EQ(con->State(), kEstadoAbierto);  // the host's data file
    EXPECT_EQ(k.UltimoError().rfind("Se agotó el tiempo de espera de la base de datos", 0), 0u) << k.UltimoError();
    con->Close();
  }
  {
    ProxyQueCalla proxy(s.puerto, "trelvo_calla");
    conf(proxy.Puerto());
    EXPECT_EQ(Leer("SELECT 'sin marca'"), "sin marca");  // through the server
    const auto inicio = std::chrono::steady_clock::now();
    try {
      Leer("SELECT 'trelvo_calla'");
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.Numero(), errores::kBdTiempoAgotado) << e.Descripcion();
    }
    const double segundos = Segundos(inicio);
    EXPECT_EQ(proxy.Calladas(), 1);
    EXPECT_GT(segundos, 1.5);
    EXPECT_LT(segundos, 30.0);
  }
}

// A DSN of the test's own odbc.ini, and the same data source as a file DSN.
TEST_F(Servidor, PostgreSqlDsnYArchivoDsn) {
  const ServidorPrueba s = PostgreSqlDePrueba();
  if (!Disponible(s, "PostgreSQL")) GTEST_SKIP() << "servidor PostgreSQL de pruebas no disponible";
  const fs::path ini = pfx.Raiz() / "odbc.ini";
  PrefijoTemporal::Escribir(ini, "[trelvo_pg]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=" +
                                     std::to_string(s.puerto) + "\nDatabase=" + s.base + "\n");
  VariableTemporal odbcini("ODBCINI", ini.c_str());
  Conf({{"TipoBD", "dsn"}, {"Host", "trelvo_pg"}, {"Usuario", s.usuario}, {"Permisos", s.clave}});
  Recorrido(s.clave, "ClientesDsn");

  PrefijoTemporal::Escribir(pfx.EnC("Datos/pg.dsn"),
                            "[ODBC]\r\nDRIVER=PostgreSQL Unicode\r\nSERVER=127.0.0.1\r\nPORT=" +
                                std::to_string(s.puerto) + "\r\nDATABASE=" + s.base + "\r\n");
  Conf({{"TipoBD", "FILEDSN"}, {"Host", "C:\\Datos\\pg.dsn"}, {"Usuario", s.usuario}, {"Permisos", s.clave}});
  Recorrido(s.clave, "ClientesArch");
}

// A script's [EJECUTARCONSULTA] lines, loaded and carried out by the run
// object over its one shared connection: rows created and changed on the
// server, a statement through marked segments, and a rejected statement
// that leaves its line and entry (without the password) while the next
// statement still runs.
TEST(GuionEnServidor, EjecutarConsultaEnMariaDb) {
  const ServidorPrueba s = MariaDbDePrueba();
  if (!Escucha(s.puerto)) GTEST_SKIP() << "servidor MariaDB de pruebas no disponible (tests/servidores/iniciar.sh)";
  EntornoCorrida e;
  e.pfx.archivos().CreateFolder("C:\\Datos");
  EscribirConfBase(e.pfx.archivos(), "C:\\Datos\\ConfBase.cfg", ConfMariaDb(s));
  const std::string base = "C:\\Datos\\Empresa.mdb";
  const std::string t = "GuionClientes";
  for (const std::string& l : std::vector<std::string>{
           "[EJECUTARCONSULTA] " + base + " [DROP TABLE IF EXISTS " + t + "]",
           "[EJECUTARCONSULTA] " + base + " [CREATE TABLE " + t +
               " (Id INT PRIMARY KEY, Nombre VARCHAR(20), Saldo INT)]",
           "[EJECUTARCONSULTA] " + base + " [INSERT INTO " + t + " VALUES (1, 'Ana', 10), (2, 'Luis', 20)]",
           "[EJECUTARCONSULTA] " + base + " [UPDATE Nada SET x = 1]",
           "[EJECUTARCONSULTA] ||-->" + base + "<--||||--> UPDATE " + t +
               " SET Saldo = Saldo * 3 WHERE Nombre IN ('Ana', 'Eva') <--||",
           "[EJECUTARCONSULTA] " + base + " [DELETE FROM " + t + " WHERE Id = 2]"})
    e.corrida.CargarDatosDesdeTexto(l);
  ASSERT_FALSE(e.corrida.EjecutarAccionesDeINI().Termino());

  int lineasDeError = 0;
  for (const auto& l : e.persona.lineas)
    if (l.rfind("Error-> Ejecutando comandos->", 0) == 0) {
      ++lineasDeError;
      EXPECT_EQ(l.rfind("Error-> Ejecutando comandos->No se encuentra la tabla o la vista", 0), 0u) << l;
    }
  EXPECT_EQ(lineasDeError, 1);
  EXPECT_NE(e.corrida.TextoErrores().find("Ejecutar Ini->Ejecutando Consulta en Base  " + base +
                                          "\r\nComando-> UPDATE Nada SET x = 1\r\n*****"),
            std::string::npos)
      << e.corrida.TextoErrores();
  EXPECT_EQ(e.corrida.TextoErrores().find(s.clave), std::string::npos);
  ASSERT_TRUE(e.corrida.ConexionBaseDatos());
  EXPECT_EQ(e.corrida.ConexionBaseDatos()->State(), kEstadoCerrado);

  EntornoBD entorno = EntornoDe(e.ctx, e.basedatos);
  std::unique_ptr<ConexionBD> con;
  const Regional es = Regional::Espanol();
  EXPECT_EQ(LeerBase(entorno, con, base, "SELECT COUNT(*) FROM " + t, es), "1");
  EXPECT_EQ(LeerBase(entorno, con, base, "SELECT Saldo FROM " + t + " WHERE Id = 1", es), "30");
  EXPECT_TRUE(EjecutarConsulta(entorno, con, base, "DROP TABLE " + t).empty());
}
