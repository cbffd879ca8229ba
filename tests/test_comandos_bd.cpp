// [LEERBASE], [EXISTETABLA], [EXISTECAMPO] and the query action against the
// embedded default: an SQLite file named like the host's data file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "base/conversiones.h"
#include "base/error.h"
#include "db/comandos_bd.h"
#include "db/conector.h"
#include "db/odbc.h"
#include "db/plan_bd.h"
#include "support/basedatos_prueba.h"
#include "support/prefijo_temporal.h"

using namespace trelvo;
using namespace trelvo::pruebas;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBase = "[C:\\Datos\\Empresa.mdb]";

class ComandosBD : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(pfx.Raiz() / "programa");
    CrearSqlite(
        pfx.EnC("Datos/Empresa.mdb"),
        {"CREATE TABLE Clientes (Id INTEGER PRIMARY KEY, Nombre TEXT, Saldo REAL, Alta DATE, Ultima "
         "DATETIME, Nota TEXT, Importe NUMERIC(10,2))",
         "CREATE TABLE a_b (x)", "CREATE TABLE axb (otra)", "CREATE VIEW VistaClientes AS SELECT * FROM Clientes",
         "INSERT INTO Clientes VALUES (1, 'Ana Núñez', 1234.5, '2024-01-05', '2024-01-05 13:45:10', NULL, 12.50)",
         "INSERT INTO Clientes VALUES (2, 'Luis', -0.25, '2023-12-31', '2023-12-31 00:00:00', 'x', 3)"});
  }
  std::string Leer(std::string_view consulta) { return LeerBase(entorno, con, kBase, consulta, regional); }
  std::string Log() const {
    return PrefijoTemporal::Leer(pfx.Raiz() / "programa" / "Error al conec con Datos_Empresa.LOG");
  }
  int NumeroDeFallo(const std::function<void()>& f) {
    try {
      f();
    } catch (const Error& e) {
      EXPECT_EQ(con->State(), kEstadoCerrado);
      return e.Numero();
    }
    return 0;
  }

  PrefijoTemporal pfx;
  FabricaOdbc fabrica{pfx.archivos()};
  EntornoBD entorno{fabrica, pfx.archivos(), (pfx.Raiz() / "programa").string(), ""};
  std::unique_ptr<ConexionBD> con;
  Regional regional = Regional::Espanol();
};

}  // namespace

TEST_F(ComandosBD, LeerBaseValoresComoTexto) {
  struct Caso {
    std::string consulta, valor;
  } casos[] = {
      {"SELECT COUNT(*) FROM Clientes", "2"},
      {"SELECT Nombre FROM Clientes WHERE Id=1", "Ana Núñez"},
      {"SELECT Saldo FROM Clientes WHERE Id=1", "1234,5"},
      {"SELECT Saldo FROM Clientes WHERE Id=2", "-0,25"},
      {"SELECT Alta FROM Clientes WHERE Id=1", "05/01/2024"},
      {"SELECT Ultima FROM Clientes WHERE Id=1", "05/01/2024 13:45:10"},
      {"SELECT Ultima FROM Clientes WHERE Id=2", "31/12/2023"},
      {"SELECT Id, Nombre FROM Clientes ORDER BY Id DESC", "2"},
      {"SELECT Importe FROM Clientes WHERE Id=1", "12,5"},
      {"SELECT Importe FROM Clientes WHERE Id=2", "3"},
      {"SELECT ''", ""},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(Leer("[" + c.consulta + "]"), c.valor) << c.consulta;
    EXPECT_EQ(con->State(), kEstadoCerrado);
  }
  Regional ingles = Regional::DeLocale("en_US.UTF-8");
  EXPECT_EQ(LeerBase(entorno, con, kBase, "SELECT Saldo FROM Clientes WHERE Id=1", ingles), "1234.5");
  EXPECT_FALSE(fs::exists(pfx.Raiz() / "programa" / "Error al conec con Datos_Empresa.LOG"));
}

// Each failing step is one thrown Error: one error entry for the caller.
TEST_F(ComandosBD, LeerBaseFallos) {
  EXPECT_EQ(NumeroDeFallo([&] { Leer("[SELECT Nombre FROM Clientes WHERE Id=99]"); }), errores::kBdSinRegistroActual);
  EXPECT_EQ(NumeroDeFallo([&] { Leer("[SELECT Nota FROM Clientes WHERE Id=1]"); }), errores::kUsoNoValidoDeNull);
  EXPECT_EQ(NumeroDeFallo([&] { Leer("[UPDATE Clientes SET Nota='y' WHERE Id=9]"); }), errores::kBdObjetoCerrado);
  try {
    Leer("[SELEC mal escrito]");
    ADD_FAILURE();
  } catch (const Error& e) {
    // The system's own text, never the driver's.
    EXPECT_EQ(e.Descripcion().rfind("Error de la base de datos: SQLSTATE", 0), 0u) << e.Descripcion();
    EXPECT_EQ(e.Descripcion().find("syntax"), std::string::npos);
  }
  // A database that does not open: empty, no error (the connector logged it).
  EXPECT_EQ(LeerBase(entorno, con, "[C:\\Datos\\Otra.mdb]", "SELECT 1", regional), "");
  EXPECT_FALSE(fs::exists(pfx.EnC("Datos/Otra.mdb")));
}

TEST_F(ComandosBD, ExisteTabla) {
  EXPECT_EQ(ExisteTabla(entorno, con, kBase, "Clientes"), "1");
  EXPECT_EQ(con->State(), kEstadoCerrado);
  EXPECT_EQ(ExisteTabla(entorno, con, kBase, "[CLIENTES]"), "1");
  EXPECT_EQ(ExisteTabla(entorno, con, kBase, "VistaClientes"), "1");
  EXPECT_EQ(ExisteTabla(entorno, con, kBase, "Proveedores"), "0");
  EXPECT_EQ(ExisteTabla(entorno, con, kBase, "a%"), "0");  // data, not a pattern
  EXPECT_EQ(ExisteTabla(entorno, con, "C:\\Datos\\Otra.mdb", "Clientes"), "");
  // A quote breaks the search criterion: an error, never a different search.
  EXPECT_EQ(NumeroDeFallo([&] { ExisteTabla(entorno, con, kBase, "x' OR '1'='1"); }), errores::kBdArgumentos);
}

TEST_F(ComandosBD, ExisteCampo) {
  EXPECT_EQ(ExisteCampo(entorno, con, kBase, "Clientes", "Saldo"), "1");
  EXPECT_EQ(con->State(), kEstadoCerrado);
  EXPECT_EQ(ExisteCampo(entorno, con, kBase, "[Clientes]", "[sAlDo]"), "1");
  EXPECT_EQ(ExisteCampo(entorno, con, kBase, "clientes", "Nombre"), "1");
  EXPECT_EQ(ExisteCampo(entorno, con, kBase, "Clientes", "Telefono"), "0");
  // A missing table: empty, and no error.
  EXPECT_EQ(ExisteCampo(entorno, con, kBase, "Proveedores", "Id"), "");
  EXPECT_EQ(con->State(), kEstadoCerrado);
  // "_" is no wildcard: the columns of axb are not those of a_b.
  EXPECT_EQ(ExisteCampo(entorno, con, kBase, "a_b", "otra"), "0");
  EXPECT_EQ(ExisteCampo(entorno, con, kBase, "a_b", "x"), "1");
  EXPECT_EQ(ExisteCampo(entorno, con, kBase, "a%", "x"), "");
  // A name is looked up as data: nothing runs.
  EXPECT_EQ(ExisteCampo(entorno, con, kBase, "Clientes; DROP TABLE Clientes", "Id"), "");
  EXPECT_EQ(ExisteTabla(entorno, con, kBase, "Clientes"), "1");
  EXPECT_EQ(ExisteCampo(entorno, con, "C:\\Datos\\Otra.mdb", "Clientes", "Id"), "");
}

TEST_F(ComandosBD, EjecutarConsulta) {
  EXPECT_TRUE(
      EjecutarConsulta(entorno, con, "C:\\Datos\\Empresa.mdb", "INSERT INTO Clientes (Id, Nombre) VALUES (3, 'Eva')")
          .empty());
  EXPECT_EQ(con->State(), kEstadoCerrado);
  EXPECT_EQ(Leer("[SELECT COUNT(*) FROM Clientes]"), "3");
  // A statement with rows: the rows are discarded.
  EXPECT_TRUE(EjecutarConsulta(entorno, con, "C:\\Datos\\Empresa.mdb", "SELECT * FROM Clientes").empty());

  // Rejected SQL: one failure, and the connection is still closed by the last step.
  std::vector<std::string> f = EjecutarConsulta(entorno, con, "C:\\Datos\\Empresa.mdb", "INSERT INTO Nada VALUES (1)");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(con->State(), kEstadoCerrado);

  // A database that never opens: the close fails, one failure.
  f = EjecutarConsulta(entorno, con, "C:\\Datos\\Otra.mdb", "DELETE FROM Clientes");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0], "No se permite realizar la operación si el objeto está cerrado");
  EXPECT_EQ(Leer("[SELECT COUNT(*) FROM Clientes]"), "3");
}

TEST_F(ComandosBD, ResultadosDeLaConexion) {
  AbrirConexion(entorno, "C:\\Datos\\Empresa.mdb", con);
  ASSERT_EQ(con->State(), kEstadoAbierto);
  auto r = con->Execute("SELECT Id, Nombre FROM Clientes ORDER BY Id", TipoComando::NoEspecificado);
  ASSERT_TRUE(r->Abierto());
  EXPECT_EQ(r->CantidadCampos(), 2);
  EXPECT_EQ(r->NombreCampo(1), "Nombre");
  EXPECT_THROW(r->NombreCampo(2), Error);
  EXPECT_EQ(TextoDeValor(r->ValorCampo(1), regional), "Ana Núñez");
  EXPECT_EQ(TextoDeValor(r->ValorCampo(0), regional), "1");  // already read: kept
  r->MoveNext();
  EXPECT_EQ(TextoDeValor(r->ValorCampo(0), regional), "2");
  r->MoveNext();
  EXPECT_TRUE(r->Eof());
  EXPECT_THROW(r->ValorCampo(0), Error);
  // Closing the connection releases the results still held.
  auto esquema = con->OpenSchemaTablas();
  con->Close();
  EXPECT_FALSE(esquema->Abierto());
  EXPECT_THROW(esquema->Eof(), Error);
  EXPECT_THROW(con->Close(), Error);
  EXPECT_THROW(con->Execute("SELECT 1", TipoComando::NoEspecificado), Error);
}

namespace {

// The bytes SQLite holds for a text, in hexadecimal, read past every driver.
std::string HexEnSqlite(const fs::path& archivo, const std::string& consulta) {
  sqlite3* db = nullptr;
  std::string r;
  if (sqlite3_open_v2(archivo.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, consulta.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      r = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return r;
}

}  // namespace

// Accented text reaches the SQLite file and comes back as the script wrote
// it: values, table and field names, and folders whose names hold accents,
// ";" or braces, named as Windows paths or as host paths.
TEST(TextoConAcentos, SqliteValoresNombresYCarpetas) {
  PrefijoTemporal pfx;
  fs::create_directories(pfx.Raiz() / "programa");
  FabricaOdbc fabrica{pfx.archivos()};
  EntornoBD entorno{fabrica, pfx.archivos(), (pfx.Raiz() / "programa").string(), ""};
  std::unique_ptr<ConexionBD> con;
  const Regional regional = Regional::Espanol();
  const std::string enHome = (pfx.Raiz() / "home" / "josé" / "Empresa.mdb").string();
  const std::vector<std::pair<std::string, fs::path>> bases = {
      {"C:\\Datos\\Empresa.mdb", pfx.EnC("Datos/Empresa.mdb")},
      {"C:\\Añadidos\\Cañón.mdb", pfx.EnC("Añadidos/Cañón.mdb")},
      {"C:\\Año;2024\\Empresa.mdb", pfx.EnC("Año;2024/Empresa.mdb")},
      {"C:\\{copia} ; x%20\\Empresa.mdb", pfx.EnC("{copia} ; x%20/Empresa.mdb")},
      {enHome, enHome},
  };
  for (const auto& [base, host] : bases) {
    SCOPED_TRACE(base);
    CrearSqlite(host, {"CREATE TABLE Años (Id INTEGER, Nombre TEXT, Señal TEXT)",
                       "INSERT INTO Años VALUES (1, 'Luis Ñandú', 'sí')"});
    EXPECT_TRUE(EjecutarConsulta(entorno, con, base, "INSERT INTO Años VALUES (2, 'Árbol €', 'ñ')").empty());
    EXPECT_EQ(HexEnSqlite(host, "SELECT hex(Nombre) FROM Años WHERE Id = 2"), "C38172626F6C20E282AC");
    EXPECT_EQ(LeerBase(entorno, con, base, "[SELECT Id FROM Años WHERE Nombre = 'Luis Ñandú']", regional), "1");
    EXPECT_EQ(LeerBase(entorno, con, base, "[SELECT Nombre FROM Años WHERE Id = 2]", regional), "Árbol €");
    EXPECT_EQ(LeerBase(entorno, con, base, "[SELECT Señal FROM Años WHERE Nombre = 'Árbol €']", regional), "ñ");
    EXPECT_EQ(ExisteTabla(entorno, con, base, "Años"), "1");
    EXPECT_EQ(ExisteTabla(entorno, con, base, "AÑOS"), "1");
    EXPECT_EQ(ExisteTabla(entorno, con, base, "Anos"), "0");
    EXPECT_EQ(ExisteCampo(entorno, con, base, "Años", "Señal"), "1");
    EXPECT_EQ(ExisteCampo(entorno, con, base, "AÑOS", "SEÑAL"), "1");
    EXPECT_EQ(ExisteCampo(entorno, con, base, "Años", "Senal"), "0");
    EXPECT_EQ(con->State(), kEstadoCerrado);
    // Nothing failed to connect: no log beside the program.
    EXPECT_TRUE(fs::is_empty(pfx.Raiz() / "programa"));
  }
  // A missing file in such a folder is neither created nor opened.
  EXPECT_EQ(LeerBase(entorno, con, "C:\\Año;2024\\Otra.mdb", "SELECT 1", regional), "");
  EXPECT_FALSE(fs::exists(pfx.EnC("Año;2024/Otra.mdb")));
}

namespace {

// Another program holds the database file locked: whether a table exists
// cannot be told, and the answer is an error, never "no".
TEST_F(ComandosBD, ExisteTablaEnBaseBloqueada) {
  sqlite3* otra = nullptr;
  ASSERT_EQ(sqlite3_open(pfx.EnC("Datos/Empresa.mdb").c_str(), &otra), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(otra, "BEGIN EXCLUSIVE; INSERT INTO axb VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
  ::setenv("TRELVO_BD_ESPERA_CONSULTA", "1", 1);
  for (const char* tabla : {"Clientes", "Proveedores"}) {
    SCOPED_TRACE(tabla);
    std::string valor = "sin respuesta";
    EXPECT_NE(NumeroDeFallo([&] { valor = ExisteTabla(entorno, con, kBase, tabla); }), 0) << valor;
  }
  // A statement waits for the lock as long as the setting says, once: the
  // connection's own start does not wait beside it.
  EXPECT_EQ(NumeroDeFallo([&] { Leer("SELECT COUNT(*) FROM Clientes"); }), errores::kBdGeneral);
  sqlite3_exec(otra, "ROLLBACK", nullptr, nullptr, nullptr);
  EXPECT_EQ(Leer("PRAGMA busy_timeout"), "1000");
  EXPECT_EQ(ExisteTabla(entorno, con, kBase, "Clientes"), "1");
  EXPECT_EQ(ExisteTabla(entorno, con, kBase, "Proveedores"), "0");
  ::unsetenv("TRELVO_BD_ESPERA_CONSULTA");
  sqlite3_close(otra);
}

}  // namespace

// What a plan sends a server: only a statement that cannot write.
TEST(PlanDeBaseDeDatos, SoloUnSelectQueNoEscribe) {
  const std::vector<std::pair<std::string, bool>> casos = {
      {"SELECT Saldo FROM Clientes WHERE Id = 1", true},
      {"  select count(*) from t;  ", true},
      {"SELECT 'a; INTO b' FROM t", true},  // quoted text is data
      {"SELECT Saldo INTO @x FROM t", false},
      {"SELECT * FROM t INTO OUTFILE '/tmp/x'", false},
      {"SELECT * FROM t FOR UPDATE", false},
      {"SELECT 1; DROP TABLE t", false},
      {"UPDATE t SET x = 1", false},
      {"WITH a AS (DELETE FROM t RETURNING *) SELECT * FROM a", false},
      {"", false},
  };
  for (const auto& [sql, lee] : casos) EXPECT_EQ(trelvo::ConsultaQueSoloLee(sql), lee) << sql;
}
