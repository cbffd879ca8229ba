// The connector: its connection strings, their ODBC translation, the log,
// the fallback, and the waits on servers that are down or silent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>

#include "base/conversiones.h"
#include "base/error.h"
#include "base/texto.h"
#include "db/comandos_bd.h"
#include "db/conector.h"
#include "db/odbc.h"
#include "db/traduccion.h"
#include "support/basedatos_prueba.h"
#include "support/prefijo_temporal.h"

using namespace trelvo;
using namespace trelvo::pruebas;
namespace fs = std::filesystem;

namespace {

struct Banco {
  PrefijoTemporal pfx;
  FabricaOdbc fabrica{pfx.archivos()};
  EntornoBD entorno{fabrica, pfx.archivos(), (pfx.Raiz() / "programa").string(), (pfx.Raiz() / "estado").string()};
  std::unique_ptr<ConexionBD> con;

  Banco() { fs::create_directories(pfx.Raiz() / "programa"); }
  fs::path Log(std::string_view base) const { return pfx.Raiz() / "programa" / NombreLogConector(base); }
  // The log is a file of the system's code page.
  std::string LeerLog(std::string_view base) const { return DesdeAnsi(PrefijoTemporal::Leer(Log(base))); }
  void EmpresaSqlite() {
    CrearSqlite(pfx.EnC("Datos/Empresa.mdb"),
                {"CREATE TABLE Clientes (Id INTEGER, Nombre TEXT)", "INSERT INTO Clientes VALUES (1, 'Ana')"});
  }
  void Conf(const std::vector<CampoConf>& campos) {
    EscribirConfBase(pfx.archivos(), "C:\\Datos\\ConfBase.cfg", campos);
  }
};

constexpr std::string_view kBase = "C:\\Datos\\Empresa.mdb";

}  // namespace

TEST(Conector, CadenasPorTipo) {
  struct Caso {
    std::string tipo, host, usuario, password, nombre, conStr;
    int puerto;
    std::string esperada;
  } casos[] = {
      {"", "", "", "", "", "", 0,
       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"C:\\Datos\\Empresa.mdb\";Mode=ReadWrite;Persist Security "
       "Info=False"},
      {"microsofjet", "", "", "pw", "", "Jet OLEDB:Engine Type=5", 0,
       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"C:\\Datos\\Empresa.mdb\";Mode=ReadWrite;Persist Security "
       "Info=False;Jet OLEDB:Database Password='pw';Jet OLEDB:Engine Type=5;"},
      {"MySQL", "srv", "ana", "pw", "gestion", "", 0,
       "Provider=OleMySql.MySqlSource.1; Data Source=srv; User ID =ana; Password=pw; Initial Catalog=gestion;"},
      {"mysql", "srv", "ana", "pw", "gestion", "Port=3307", 0,
       "Provider=OleMySql.MySqlSource.1; Data Source=srv; User ID =ana; Password=pw; Initial "
       "Catalog=gestion;Port=3307;"},
      {"FileDSN", "C:\\dsn\\a.dsn", "ana", "pw", "", "", 0, "FILEDSN=C:\\dsn\\a.dsn;Uid=ana;Pwd=pw;"},
      {"filedsn", "a.dsn", "", "", "", "X=1", 0, "FILEDSN=a.dsn;Uid=;Pwd=;X=1;"},
      {"DSN", "origen", "ana", "pw", "", "", 0, "DSN=origen;Uid=ana;Pwd=pw;Persist Security Info=False;"},
      {"dsn", "origen", "", "", "", "X=1", 0, "DSN=origen;Uid=;Pwd=;Persist Security Info=False;X=1;"},
      {"SQLServer", "srv", "ana", "pw", "gestion", "", 0,
       "Provider=SQLOLEDB;Server=srv;Database=gestion;UID=ana;PWD=pw"},
      {"sqlserver", "srv", "", "pw", "gestion", "App=x", 0,
       "Provider=SQLOLEDB;Server=srv;Database=gestion;Trusted_Connection=Yes;App=x"},
      {"Otro", "srv", "", "", "gestion", "Driver=X;Server=[Host];Port=[Puerto]", 3306,
       "Driver=X;Server=srv;Port=3306;"},
      {"generico", "srv", "ana", "pw", "gestion", "Driver=X;Server=[HOST];Database=[nombrebd]", 0,
       "Driver=X;Server=srv;Database=gestion;Uid=ana;Pwd=pw;"},
      // A value that would cut the string is quoted as each syntax quotes it.
      {"MySQL", "srv", "ana", "a;b", "g", "", 0,
       "Provider=OleMySql.MySqlSource.1; Data Source=srv; User ID =ana; Password=\"a;b\"; Initial Catalog=g;"},
      {"DSN", "origen", "ana", "a;b}", "", "", 0, "DSN=origen;Uid=ana;Pwd={a;b}}};Persist Security Info=False;"},
  };
  Banco b;
  for (const Caso& c : casos) {
    Conector k(b.entorno);
    k.Usar(DatosConfBase{.Permisos = c.password,
                         .Usuario = c.usuario,
                         .TipoBD = c.tipo,
                         .ConStr = c.conStr,
                         .NombreBD = c.nombre,
                         .Host = c.host,
                         .NombBDUsu = "",
                         .Puerto = c.puerto});
    EXPECT_EQ(k.CadenaDeConexion(kBase), c.esperada) << c.tipo;
    if (c.tipo.empty() || c.tipo == "microsofjet") {
      EXPECT_EQ(k.TipoBD(), "MicrosofJet");
      EXPECT_EQ(k.Host(), kBase);
    }
  }
}

TEST(Conector, NombreDelLog) {
  struct Caso {
    std::string base, nombre;
  } casos[] = {
      {"C:\\Datos\\Empresa.mdb", "Error al conec con Datos_Empresa.LOG"},
      {"C:\\a\\b\\Empresa.MDB", "Error al conec con b_Empresa.LOG"},
      {"C:\\x.accdb", "Error al conec con C_x.accdb.LOG"},
      {"Empresa.Mdb", "Error al conec con Empresa.LOG"},
      {"", "Error al conec con .LOG"},
      {"/home/ana/datos/E.mdb", "Error al conec con datos_E.LOG"},
  };
  for (const Caso& c : casos) EXPECT_EQ(NombreLogConector(c.base), c.nombre) << c.base;
}

TEST(Conector, ParametrosYColeccion) {
  Banco b;
  Conector k(b.entorno);
  ColDatosSimples& p = k.Parametros();
  p.Agregar("ana", "Usu");
  p.Agregar("srv");          // key "2"
  p.Agregar("luis", "USU");  // replaces, moves to the end
  EXPECT_EQ(p.Cantidad(), 2u);
  EXPECT_EQ(p.Keys("usu"), "USU");
  EXPECT_EQ(p.Dato("2"), "srv");
  EXPECT_EQ(p.Dato("nada"), "");
  p.Dato("2", "srv2");
  p.Dato("nada", "x");  // absent: nothing
  EXPECT_EQ(k.ReemplazaConParam("u=[usu];h=[2];[otro]"), "u=luis;h=srv2;[otro]");
  p.Borrar("USU");
  EXPECT_FALSE(p.Existe("usu"));
  EXPECT_EQ(p.Cantidad(), 1u);
  p.BorrarTodo();
  EXPECT_EQ(p.Cantidad(), 0u);

  k.ArchDeConexion("C:\\Otra\\Mia.cfg");
  EXPECT_EQ(k.CarpetaDatos(), "C:\\Otra\\");
  EXPECT_EQ(k.ArchDeConexion(), "Mia.cfg");
}

TEST(Traduccion, CadenasOdbc) {
  PrefijoTemporal pfx;
  CrearSqlite(pfx.EnC("Datos/Empresa.mdb"), {"CREATE TABLE t (a)"});
  PrefijoTemporal::Escribir(pfx.EnC("Datos/Access.mdb"), std::string("\0\1\0\0Standard Jet DB\0", 20) + "resto");
  PrefijoTemporal::Escribir(
      pfx.EnC("Program Files/Common Files/ODBC/Data Sources/pg.dsn"),
      "[ODBC]\r\nDRIVER=PostgreSQL ODBC Driver(UNICODE)\r\nSERVER=srv\r\nPORT=5432\r\nUID=viejo\r\n");
  const std::string hostEmpresa = pfx.EnC("Datos/Empresa.mdb").string();
  const std::string hostAccess = pfx.EnC("Datos/Access.mdb").string();
  AjustesBD a;  // the defaults
  ConsultasOdbc q;
  q.instalado = [](std::string_view c) { return c == "SQLite3" || c == "MariaDB Unicode" || c == "Mi Driver"; };
  q.entradaDsn = [](std::string_view dsn, std::string_view clave) -> std::string {
    if (dsn == "tds" && clave == "Driver") return "FreeTDS";
    if (dsn == "maria" && clave == "Driver") return "/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so";
    return "";
  };
  struct Caso {
    std::string ado, usuario, password, odbc;
  } casos[] = {
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"C:\\datos\\EMPRESA.mdb\";Mode=ReadWrite;Persist Security "
       "Info=False;Jet OLEDB:Database Password='x';",
       "", "", "DRIVER={SQLite3};DATABASE=" + hostEmpresa + ";NoCreat=1;Timeout=1;"},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"C:\\Datos\\Access.mdb\";Mode=ReadWrite", "", "",
       "DRIVER={MDBTools};DBQ=" + hostAccess + ";"},
      {"Provider=OleMySql.MySqlSource.1; Data Source=srv; User ID =ana; Password=\"a;b\"; Initial Catalog=g; "
       "Port=3307;",
       "ana", "a;b",
       "DRIVER={MariaDB Unicode};SERVER=srv;UID=ana;PWD={a;b};DATABASE=g;Port=3307;CONN_TIMEOUT=15;READ_TIMEOUT=45;"
       "WRITE_TIMEOUT=45;"},
      {"Provider=SQLOLEDB;Server=srv,1433;Database=g;UID=ana;PWD=pw", "ana", "pw",
       "DRIVER={FreeTDS};SERVER=srv;PORT=1433;DATABASE=g;UID=ana;PWD=pw;TDS_Version=7.4;"},
      {"Provider=SQLOLEDB;Server=srv;Database=g;Trusted_Connection=Yes", "", "",
       "DRIVER={FreeTDS};SERVER=srv;DATABASE=g;Trusted_Connection=Yes;TDS_Version=7.4;"},
      {"DSN=origen;Uid=ana;Pwd={a;b};Persist Security Info=False;", "ana", "a;b",
       "DSN=origen;Uid=ana;Pwd={a;b};Persist Security Info=False;"},
      {"DSN=tds;Uid=;Pwd=;", "", "", "DSN=tds;Uid=;Pwd=;TDS_Version=7.4;"},
      {"DSN=maria;Uid=u;Pwd=p;", "u", "p", "DSN=maria;Uid=u;Pwd=p;CONN_TIMEOUT=15;READ_TIMEOUT=45;WRITE_TIMEOUT=45;"},
      // The file is spelled out; the string's own keys win; Windows driver names map.
      {"FILEDSN=pg;Uid=ana;Pwd=pw;", "ana", "pw", "DRIVER={PostgreSQL Unicode};SERVER=srv;PORT=5432;Uid=ana;Pwd=pw;"},
      {"Driver={MySQL ODBC 8.0 Unicode Driver};Server=srv;Port=3306;", "", "",
       "Driver={MariaDB Unicode};Server=srv;Port=3306;CONN_TIMEOUT=15;READ_TIMEOUT=45;WRITE_TIMEOUT=45;"},
      {"Driver={SQL Server};Server=srv;", "u", "p", "Driver={FreeTDS};Server=srv;UID=u;PWD=p;TDS_Version=7.4;"},
      {"Driver=Mi Driver;Server=srv;Port=1;Uid=ana;", "ana", "", "Driver={Mi Driver};Server=srv;Port=1;Uid=ana;"},
      {"Provider=MSDASQL;DSN=origen;", "", "", "DSN=origen;"},
  };
  for (const Caso& c : casos) {
    CadenaOdbc t = TraducirAOdbc(c.ado, c.usuario, c.password, a, pfx.archivos(), q);
    EXPECT_EQ(t.cadena, c.odbc) << c.ado;
  }
  // The SQLite driver reads no braces: a folder with ";" or braces goes as a
  // "file:" address, its bytes escaped.
  CrearSqlite(pfx.EnC("Año;{x}/E.mdb"), {"CREATE TABLE t (a)"});
  // (the test's own folders hold no character that needs escaping)
  const std::string escapada = "file:" + pfx.DriveC().string() + "/A%C3%B1o%3B%7Bx%7D/E.mdb";
  EXPECT_EQ(
      TraducirAOdbc("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"C:\\Año;{x}\\E.mdb\"", "", "", a, pfx.archivos(), q)
          .cadena,
      "DRIVER={SQLite3};DATABASE=" + escapada + ";NoCreat=1;Timeout=1;");
  EXPECT_TRUE(TraducirAOdbc(casos[1].ado, "", "", a, pfx.archivos(), q).soloLectura);

  struct Falla {
    std::string ado;
    int numero;
  } fallas[] = {
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"C:\\Datos\\NoEsta.mdb\"", errores::kBdArchivoNoEncontrado},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"\"", errores::kBdArchivoNoEncontrado},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"C:\\Datos\"", errores::kBdArchivoNoEncontrado},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"Q:\\Empresa.mdb\"", errores::kBdArchivoNoEncontrado},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"C:\\Datos\\ConfBase.cfg\"", errores::kBdFormatoNoReconocido},
      {"Provider=Oracle.OLEDB;Data Source=x", errores::kBdProveedorNoEncontrado},
      {"FILEDSN=noesta.dsn;", errores::kBdArchivoDsn},
  };
  PrefijoTemporal::Escribir(pfx.EnC("Datos/ConfBase.cfg"), "otra cosa");
  for (const Falla& f : fallas) {
    try {
      TraducirAOdbc(f.ado, "", "", a, pfx.archivos(), q);
      ADD_FAILURE() << f.ado;
    } catch (const Error& e) {
      EXPECT_EQ(e.Numero(), f.numero) << f.ado;
    }
  }
  // Opening never creates the missing file.
  EXPECT_FALSE(fs::exists(pfx.EnC("Datos/NoEsta.mdb")));
}

TEST(Traduccion, AjustesDeControladoresYEsperas) {
  VariableTemporal s("TRELVO_ODBC_SQLITE", "Mi SQLite");
  VariableTemporal e1("TRELVO_BD_ESPERA_CONEXION", "4");
  VariableTemporal e2("TRELVO_BD_ESPERA_CONSULTA", "no");  // not a number: the default
  VariableTemporal t("TRELVO_TDS_VERSION", "7.1");
  AjustesBD a = AjustesBD::DelEntorno();
  EXPECT_EQ(a.sqlite, "Mi SQLite");
  EXPECT_EQ(a.mariadb, "MariaDB Unicode");
  EXPECT_EQ(a.postgresql, "PostgreSQL Unicode");
  EXPECT_EQ(a.freetds, "FreeTDS");
  EXPECT_EQ(a.mdbtools, "MDBTools");
  EXPECT_EQ(a.esperaConexion, 4);
  EXPECT_EQ(a.esperaConsulta, 30);
  EXPECT_EQ(a.versionTds, "7.1");
  // The client's guard on a server that bounds its statements itself comes
  // after the server's own time-out, never beyond what an int holds.
  EXPECT_EQ(EsperaDeGuardia(a), 34);
  a.esperaConsulta = INT_MAX;
  EXPECT_EQ(EsperaDeGuardia(a), INT_MAX);
}

// --- Connecting for real (SQLite3 driver; servers down or silent) ----------

TEST(Conectar, SinArchivoDeAjustesAbreJet) {
  Banco b;
  b.EmpresaSqlite();
  AbrirConexion(b.entorno, kBase, b.con);
  ASSERT_TRUE(b.con);
  EXPECT_EQ(b.con->State(), kEstadoAbierto);
  EXPECT_FALSE(fs::exists(b.Log(kBase)));
  EXPECT_FALSE(fs::exists(b.pfx.EnC("Datos/ConfBase.cfg")));  // reading creates nothing
  // Opening again closes the old one first.
  AbrirConexion(b.entorno, kBase, b.con);
  EXPECT_EQ(b.con->State(), kEstadoAbierto);
  b.con->Close();
  EXPECT_EQ(b.con->State(), kEstadoCerrado);
}

TEST(Conectar, BaseAusenteNiSeCreaNiAbre) {
  Banco b;
  b.pfx.archivos().CreateFolder("C:\\Datos");
  AbrirConexion(b.entorno, kBase, b.con);
  EXPECT_EQ(b.con->State(), kEstadoCerrado);
  EXPECT_EQ(b.LeerLog(kBase), "No se pudo encontrar el archivo: 'C:\\Datos\\Empresa.mdb'");
  EXPECT_FALSE(fs::exists(b.pfx.EnC("Datos/Empresa.mdb")));

  // A zero-byte file is no database: it stays as it was.
  PrefijoTemporal::Escribir(b.pfx.EnC("Datos/Empresa.mdb"), "");
  AbrirConexion(b.entorno, kBase, b.con);
  EXPECT_EQ(b.con->State(), kEstadoCerrado);
  EXPECT_EQ(b.LeerLog(kBase), "Formato de base de datos no reconocido: 'C:\\Datos\\Empresa.mdb'");
  EXPECT_EQ(fs::file_size(b.pfx.EnC("Datos/Empresa.mdb")), 0u);
}

TEST(Conectar, BaseVacia) {
  Banco b;
  AbrirConexion(b.entorno, "", b.con);
  EXPECT_EQ(b.con->State(), kEstadoCerrado);
  EXPECT_EQ(PrefijoTemporal::Leer(b.pfx.Raiz() / "programa" / "Error al conec con .LOG"),
            "No se pudo encontrar el archivo: ''");
}

// A MySQL server that is down: logged, then the path itself as Jet. The log
// holds the last failure only, and never the password.
TEST(Conectar, ServidorCaidoYRespaldoJet) {
  Banco b;
  b.EmpresaSqlite();
  const int puerto = PuertoCerrado();
  b.Conf({{"TipoBD", "MySQL"},
          {"Host", "127.0.0.1"},
          {"Usuario", "ana"},
          {"Permisos", "ClaveMuySecreta"},
          {"NombreBD", "gestion"},
          {"ConStr", "Port=" + std::to_string(puerto)}});
  Conector k(b.entorno);
  k.Conectar(kBase, b.con);
  EXPECT_EQ(b.con->State(), kEstadoAbierto);  // the fallback
  EXPECT_EQ(k.TipoBD(), "MySQL");
  // The password was read from the settings file and goes into the string.
  EXPECT_NE(k.CadenaDeConexion(kBase).find("; Password=ClaveMuySecreta;"), std::string::npos);
  const std::string log = b.LeerLog(kBase);
  EXPECT_EQ(log, k.UltimoError());
  EXPECT_EQ(log.rfind("No se puede conectar con el servidor de la base de datos", 0), 0u) << log;
  EXPECT_EQ(log.find("ClaveMuySecreta"), std::string::npos);
  EXPECT_EQ(log.find("Provider"), std::string::npos);

  // Without the Jet file the fallback fails too and is what the log keeps.
  fs::remove(b.pfx.EnC("Datos/Empresa.mdb"));
  AbrirConexion(b.entorno, kBase, b.con);
  EXPECT_EQ(b.con->State(), kEstadoCerrado);
  EXPECT_EQ(b.LeerLog(kBase), "No se pudo encontrar el archivo: 'C:\\Datos\\Empresa.mdb'");
}

TEST(Conectar, ControladorNoInstalado) {
  Banco b;
  b.EmpresaSqlite();
  b.Conf({{"TipoBD", "Generico"},
          {"ConStr", "Driver=NoExiste ODBC;Server=[Host]"},
          {"Host", "x"},
          {"Permisos", "pw1234"}});
  AbrirConexion(b.entorno, kBase, b.con);
  EXPECT_EQ(b.con->State(), kEstadoAbierto);
  EXPECT_EQ(b.LeerLog(kBase), "No está instalado el controlador ODBC: 'NoExiste ODBC'");

  VariableTemporal v("TRELVO_ODBC_MARIADB", "MariaDB Ausente");
  b.Conf({{"TipoBD", "mysql"}, {"Host", "127.0.0.1"}, {"Usuario", "u"}, {"Permisos", "pw1234"}});
  AbrirConexion(b.entorno, kBase, b.con);
  EXPECT_EQ(b.con->State(), kEstadoAbierto);
  EXPECT_EQ(b.LeerLog(kBase), "No está instalado el controlador ODBC: 'MariaDB Ausente' (TRELVO_ODBC_MARIADB)");

  b.Conf({{"TipoBD", "DSN"}, {"Host", "OrigenQueNoExiste"}});
  AbrirConexion(b.entorno, kBase, b.con);
  EXPECT_EQ(b.LeerLog(kBase), "No se encuentra el origen de datos: 'OrigenQueNoExiste'");
}

// A ConStr that repeats [Host] 20,000 times and a host of 20,000 characters,
// with its sections closed and with none closed: the string is refused
// before it is built (it would hold hundreds of millions of characters),
// the log says why, and the line goes on with the default connection. A
// string just under the limit is built whole.
TEST(Conectar, CadenaQueNoCabe) {
  Banco b;
  b.EmpresaSqlite();
  Conector k(b.entorno);
  DatosConfBase d;
  d.TipoBD = "Generico";
  d.ConStr = "S=[Host][Host]";
  d.Host = std::string(16382, 'h');
  k.Usar(d);
  EXPECT_EQ(k.CadenaDeConexion(kBase), "S=" + std::string(32764, 'h') + ";");
  d.Host += 'h';
  k.Usar(d);
  ASSERT_THROW(k.CadenaDeConexion(kBase), Error);
  const std::string marcas = "Driver=SQLite3;Database=";
  std::string repetida;
  for (int i = 0; i < 20000; ++i) repetida += "[Host]";
  const std::string host(20000, 'h');
  for (bool cerradas : {true, false}) {
    std::string texto = "[TipoBD]\r\nGenerico\r\n[ConStr]\r\n" + marcas + repetida + "\r\n";
    if (cerradas)
      texto += "[/ConStr]\r\n[Host]\r\n" + host + "\r\n[/Host]\r\n[/TipoBD]";
    else
      texto += "[Host]\r\n" + host;
    clsCryptoTesk cripto;
    cripto.Password = ClaveConfBasePorDefecto();
    cripto.InBuffer = texto;
    cripto.Encrypt();
    cripto.GuardoArchBinario(b.pfx.archivos(), "C:\\Datos\\ConfBase.cfg", cripto.OutBuffer());
    AbrirConexion(b.entorno, kBase, b.con);
    EXPECT_EQ(b.con->State(), kEstadoAbierto) << cerradas;
    EXPECT_EQ(b.LeerLog(kBase), "Desbordamiento: la cadena de conexión pasaría de 32767 caracteres al poner [Host]")
        << cerradas;
  }
}

// Settings files that are garbage: no crash, the fallback.
TEST(Conectar, AjustesBasura) {
  Banco b;
  b.EmpresaSqlite();
  std::string azar;
  unsigned x = 12345;
  for (int i = 0; i < 10 * 1024 * 1024; ++i) {
    x = x * 1103515245u + 12345u;
    azar += static_cast<char>(x >> 16);
  }
  PrefijoTemporal::Escribir(b.pfx.EnC("Datos/ConfBase.cfg"), azar);
  AbrirConexion(b.entorno, kBase, b.con);
  EXPECT_EQ(b.con->State(), kEstadoAbierto);
  b.con->Close();
}

// A server that accepts and never answers: every kind gives up within the
// login time-out and falls back; a hang would stop here for minutes.
TEST(Conectar, ServidorMudo) {
  Banco b;
  b.EmpresaSqlite();
  EscuchaMuda muda;
  VariableTemporal espera("TRELVO_BD_ESPERA_CONEXION", "2");
  const std::string p = std::to_string(muda.Puerto());
  const std::vector<std::vector<CampoConf>> confs = {
      {{"TipoBD", "MySQL"}, {"Host", "127.0.0.1"}, {"Usuario", "u"}, {"Permisos", "pw"}, {"ConStr", "Port=" + p}},
      {{"TipoBD", "SQLServer"}, {"Host", "127.0.0.1," + p}, {"Usuario", "u"}, {"Permisos", "pw"}, {"NombreBD", "g"}},
      {{"TipoBD", "pg"},
       {"Host", "127.0.0.1"},
       {"Puerto", p},
       {"ConStr", "Driver={PostgreSQL Unicode};Server=[Host];Port=[Puerto];Database=g"},
       {"Usuario", "u"},
       {"Permisos", "pw"}},
  };
  for (const auto& conf : confs) {
    b.Conf(conf);
    auto t0 = std::chrono::steady_clock::now();
    Conector k(b.entorno);
    k.Conectar(kBase, b.con);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(b.con->State(), kEstadoAbierto) << conf[0].valor;
    // It did wait on the listener, and gave up in time.
    EXPECT_GT(s, 1.0) << conf[0].valor;
    EXPECT_LT(s, 30.0) << conf[0].valor;
    const std::string& e = k.UltimoError();
    EXPECT_TRUE(e.rfind("Se agotó el tiempo de espera", 0) == 0 || e.rfind("Se perdió la comunicación", 0) == 0 ||
                e.rfind("No se puede conectar", 0) == 0)
        << e;
    EXPECT_EQ(k.UltimoError().find("pw;"), std::string::npos);
  }
}

TEST(Conectar, LogEnLaCarpetaDeEstadoCuandoElProgramaNoEscribe) {
  Banco b;
  // The program folder is a file: nothing can be written inside it.
  PrefijoTemporal::Escribir(b.pfx.Raiz() / "noescribible", "x");
  b.entorno.carpetaPrograma = (b.pfx.Raiz() / "noescribible").string();
  Conector k(b.entorno);
  k.Conectar(kBase, b.con);
  EXPECT_EQ(b.con->State(), kEstadoCerrado);
  EXPECT_EQ(k.ArchivoLog(), (b.pfx.Raiz() / "estado" / NombreLogConector(kBase)).string());
  EXPECT_EQ(DesdeAnsi(PrefijoTemporal::Leer(k.ArchivoLog())), k.UltimoError());
}

namespace {

// What is written on standard error (the descriptor itself) while it lives.
class ErrorEstandarCapturado {
 public:
  explicit ErrorEstandarCapturado(const fs::path& archivo) : archivo_(archivo) {
    std::fflush(stderr);
    guardado_ = ::dup(STDERR_FILENO);
    const int fd = ::open(archivo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~ErrorEstandarCapturado() { Terminar(); }
  std::string Terminar() {
    if (guardado_ >= 0) {
      std::fflush(stderr);
      ::dup2(guardado_, STDERR_FILENO);
      ::close(guardado_);
      guardado_ = -1;
    }
    return PrefijoTemporal::Leer(archivo_);
  }

 private:
  fs::path archivo_;
  int guardado_ = -1;
};

}  // namespace

// Access files go to the MDBTools driver, which prints English diagnostics of
// its own: none reaches standard error (the terminal front end's boxes and
// prompts), and a failure it gives without a state is described without an
// empty "SQLSTATE".
TEST(Conectar, AccessSinRuidoDelControlador) {
  Banco b;
  const std::string firma("\0\1\0\0Standard Jet DB\0", 20);
  // One says it is an Access file and is none; one is an empty page the
  // driver opens, where a statement fails.
  PrefijoTemporal::Escribir(b.pfx.EnC("Datos/Empresa.mdb"), firma + "resto");
  std::string pagina(4096, '\0');
  pagina.replace(0, firma.size(), firma);
  PrefijoTemporal::Escribir(b.pfx.EnC("Datos/Vacia.mdb"), pagina);
  const Regional regional = Regional::Espanol();
  std::string descripcion;
  ErrorEstandarCapturado captura(b.pfx.Raiz() / "stderr.txt");
  Conector k(b.entorno);
  k.Conectar(kBase, b.con);
  EXPECT_EQ(b.con->State(), kEstadoCerrado);
  try {
    LeerBase(b.entorno, b.con, "C:\\Datos\\Vacia.mdb", "[SELECT * FROM NoHay]", regional);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    descripcion = e.Descripcion();
  }
  EXPECT_EQ(captura.Terminar(), "");
  for (const std::string& texto : {k.UltimoError(), descripcion}) {
    EXPECT_FALSE(texto.empty());
    EXPECT_EQ(texto.find("SQLSTATE ,"), std::string::npos) << texto;
    EXPECT_EQ(texto.find('\0'), std::string::npos) << texto;
    EXPECT_FALSE(texto.size() >= 9 && texto.compare(texto.size() - 9, 9, "SQLSTATE ") == 0) << texto;
  }
}

// The connector's log is replaced at every failure, but never through a
// link planted under its name: the link goes, its target stays.
TEST(Conectar, ElLogNuncaSeEscribeAtravesDeUnEnlace) {
  Banco b;
  const fs::path victima = b.pfx.Raiz() / "victima.txt";
  PrefijoTemporal::Escribir(victima, "de otra cuenta");
  fs::create_symlink(victima, b.Log(kBase));
  Conector k(b.entorno);
  k.Conectar(kBase, b.con);
  EXPECT_EQ(b.con->State(), kEstadoCerrado);
  EXPECT_EQ(k.ArchivoLog(), b.Log(kBase).string());
  EXPECT_FALSE(fs::is_symlink(b.Log(kBase)));
  EXPECT_EQ(b.LeerLog(kBase), k.UltimoError());
  EXPECT_EQ(PrefijoTemporal::Leer(victima), "de otra cuenta");
}
