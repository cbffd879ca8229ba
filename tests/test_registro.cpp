// The registry store: roots, keys ignoring case, the text forms of stored
// values, deletions, and two processes writing the same store at once.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "base/error.h"
#include "support/prefijo_temporal.h"
#include "winsvc/registro.h"

namespace fs = std::filesystem;
using trelvo::Error;
using trelvo::Registro;
using trelvo::RegistroSqlite;
using trelvo::pruebas::PrefijoTemporal;
namespace raices = trelvo::raices;

namespace {

// The fixture gives each test a fresh temporary prefix `t`, and `reg` is the registry store inside
// it. `t` must stay declared before `reg`, because members are initialized in declaration order
// and `reg` binds to `t.registro()`.
class RegistroTest : public ::testing::Test {
 protected:
  PrefijoTemporal t;
  Registro& reg = t.registro();

  std::string Leer(int32_t raiz, const char* ruta, const char* nombre, int32_t* tipo = nullptr) {
    // The type starts at -99 so a test can tell a read that left the type untouched (a missing key
    // or value) from one that set it.
    int32_t ti = -99;
    std::string r = reg.LeerValorRegistro(raiz, ruta, ti, nombre);
    if (tipo) *tipo = ti;
    return r;
  }

  // Length of the bytes stored for a value, straight from the store.
  int64_t LargoGuardado(const char* nombre) {
    // Opens a separate SQLite connection on the store's file, outside `Registro`, so the test sees
    // the raw bytes kept. The lookup is by value name alone, so each name must be unique in the
    // store. With no matching row it returns -1.
    sqlite3* db = nullptr;
    sqlite3_open(t.prefijo().RutaRegistro().c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT length(datos) FROM valores WHERE nombre=?", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, nombre, -1, SQLITE_TRANSIENT);
    int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
  }
};

// Runs `f` and gives back the number of the `trelvo::Error` it throws, or 0 when it returns
// normally. Other exception types pass through uncaught.
int NumeroDeError(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.Numero();
  }
  return 0;
}

}  // namespace

TEST(RaicesDelRegistro, NombresYNumeros) {
  // HKCR is the lowest 32-bit value. It is written as -2147483647 - 1 because the literal
  // 2147483648 does not fit an int.
  EXPECT_EQ(raices::HKCR, -2147483647 - 1);
  struct Caso {
    const char* palabra;
    int32_t handle;
  } casos[] = {
      {"hklm", -2147483646},        {"HKU", -2147483645}, {"HKCR", -2147483647 - 1},     {"hkcu", -2147483647},
      {"Hkpd", -2147483644},        {"123", 123},         {"-2147483646", raices::HKLM}, {" 7 ", 7},
      {"&h80000002", raices::HKLM},
  };
  // Root names match in any case. Decimal text may have blanks around it, and "&h" text is hex
  // read as 32 bits: both "-2147483646" and "&h80000002" resolve to HKLM.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.palabra);
    EXPECT_EQ(Registro::ResolverRaiz(c.palabra), c.handle);
  }
  // `HandleDeRaiz` accepts only the short names, ignoring case but not blanks, and returns an
  // empty optional otherwise.
  EXPECT_FALSE(Registro::HandleDeRaiz("HKEY_LOCAL_MACHINE").has_value());
  EXPECT_FALSE(Registro::HandleDeRaiz(" HKLM").has_value());
  EXPECT_EQ(Registro::HandleDeRaiz("hKlM"), raices::HKLM);

  struct Malo {
    const char* palabra;
    int numero;
  } malos[] = {{"HKEY_LOCAL_MACHINE", 13}, {"abc", 13}, {"", 13}, {"12x", 13}, {"99999999999", 6}, {"2147483648", 6}};
  // Error 13 is for text that is neither a root name nor a number. Error 6 is for a number past
  // the 32-bit range: "2147483648" is one above the largest int32.
  for (const auto& m : malos) {
    SCOPED_TRACE(m.palabra);
    EXPECT_EQ(NumeroDeError([&] { Registro::ResolverRaiz(m.palabra); }), m.numero);
  }
}

// One write creates every level of the path, and key paths and value names match in any case.
TEST_F(RegistroTest, EscribirCreaTodosLosNivelesYLosNombresIgnoranMayusculas) {
  reg.EscribirValorRegistro(raices::HKLM, "SOFTWARE\\Brovix\\Qev Personal", 1, "RutaBase", "C:\\Qev\\Datos");
  EXPECT_TRUE(reg.ExisteClave(raices::HKLM, "software"));
  EXPECT_TRUE(reg.ExisteClave(raices::HKLM, "SOFTWARE\\BROVIX"));
  int32_t tipo = 0;
  EXPECT_EQ(Leer(raices::HKLM, "software\\brovix\\QEV PERSONAL", "rutabase", &tipo), "C:\\Qev\\Datos");
  EXPECT_EQ(tipo, 1);
  // Same path under another root is another key.
  EXPECT_EQ(Leer(raices::HKCU, "SOFTWARE\\Brovix\\Qev Personal", "RutaBase"), "");

  // Rewriting with another case keeps one value, with the new data.
  reg.EscribirValorRegistro(raices::HKLM, "Software\\Brovix\\Qev Personal", 2, "RUTABASE", "%WINDIR%");
  // The rewrite kept one value, not two, which shows value names are compared ignoring case.
  EXPECT_EQ(Leer(raices::HKLM, "SOFTWARE\\Brovix\\Qev Personal", "RutaBase", &tipo), "%WINDIR%");
  EXPECT_EQ(tipo, 2);

  // Missing keys and values read as "" and leave the type alone.
  for (auto [ruta, nombre] : {std::pair{"SOFTWARE\\Nada", "x"}, {"SOFTWARE\\Brovix\\Qev Personal", "Falta"}}) {
    SCOPED_TRACE(ruta);
    EXPECT_EQ(Leer(raices::HKLM, ruta, nombre, &tipo), "");
    // A failed read leaves the caller's type at its -99 seed.
    EXPECT_EQ(tipo, -99);
  }
  EXPECT_FALSE(reg.ExisteClave(raices::HKLM, "SOFTWARE\\Nada"));

  // The default value (empty name) and values on a root itself.
  reg.EscribirValorRegistro(raices::HKCR, ".upd", 1, "", "MendralKelmo");
  // The default value is the empty name, and here it is read back through a differently cased key
  // path.
  EXPECT_EQ(Leer(raices::HKCR, ".UPD", ""), "MendralKelmo");
  reg.EscribirValorRegistro(raices::HKCU, "", 1, "EnLaRaiz", "r");
  EXPECT_EQ(Leer(raices::HKCU, "", "enlaraiz"), "r");
}

// Types 1 to 4 are string, expandable string, binary and DWORD. A DWORD is kept in 4 bytes and
// read as "&h" plus at least six hex digits. For example 26 gives &h00001A, 305419896 needs eight
// digits and gives &h12345678, and -1 gives &hFFFFFFFF. Decimal commas round half to even, so 2,5
// gives 2 and 3,5 gives 4.
TEST_F(RegistroTest, FormasDeTextoDeLosValoresEscritos) {
  struct Caso {
    int32_t tipo;
    const char* valor;
    const char* leido;
    int64_t largo;  // bytes stored
  } casos[] = {
      {1, "hola", "hola", 4},
      {1, "Año €", "Año €", 5},  // one byte per character (Windows-1252)
      {1, "", "", 0},
      {2, "%PATH%\\x", "%PATH%\\x", 8},
      {3, "ab", "ab", 2},
      {4, "26", "&h00001A", 4},
      {4, "0", "&h000000", 4},
      {4, "305419896", "&h12345678", 4},
      {4, "-1", "&hFFFFFFFF", 4},
      {4, "2,5", "&h000002", 4},  // regional decimal comma, half to even
      {4, "3,5", "&h000004", 4},
      {4, " 1.000 ", "&h0003E8", 4},  // grouping separator skipped
      {4, "&h1A", "&h00001A", 4},
      {4, "&HFFFFFFFF", "&hFFFFFFFF", 4},
      {4, "-2147483648", "&h80000000", 4},
      {4, "256", "&h000100", 4},
  };
  int i = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.valor) + " type " + std::to_string(c.tipo));
    // Each case gets its own name so `LargoGuardado`, which searches by name only, finds exactly
    // this row.
    std::string nombre = "v" + std::to_string(i++);
    reg.EscribirValorRegistro(raices::HKLM, "SOFTWARE\\Formas", c.tipo, nombre, c.valor);
    int32_t tipo = 0;
    EXPECT_EQ(Leer(raices::HKLM, "SOFTWARE\\Formas", nombre.c_str(), &tipo), c.leido);
    EXPECT_EQ(tipo, c.tipo);
    EXPECT_EQ(LargoGuardado(nombre.c_str()), c.largo);
  }
  // Other types store nothing, but the key is created.
  reg.EscribirValorRegistro(raices::HKLM, "SOFTWARE\\Otro\\Tipo", 7, "m", "x");
  EXPECT_TRUE(reg.ExisteClave(raices::HKLM, "SOFTWARE\\Otro\\Tipo"));
  // A type outside 1 to 4 creates the key but leaves no value row, hence -1.
  EXPECT_EQ(LargoGuardado("m"), -1);
}

// `EscribirBytes` stores raw bytes, and the test checks how a read turns them into text. String
// types drop a single trailing zero. Binary bytes map one byte to one character. A DWORD is read
// little-endian, so 78 56 34 12 reads as &h12345678. Types 7 and 11, and any value over 1024
// bytes, read as "".
TEST_F(RegistroTest, ReglaDeLecturaSobreLosBytesGuardados) {
  struct Caso {
    int32_t tipo;
    std::string bytes;
    std::string leido;
  } casos[] = {
      {1, std::string("abc\0", 4), "abc"},                    // with its terminating zero ...
      {1, "abc", "abc"},                                      // ... and without: the same text
      {1, std::string("ab\0\0", 4), std::string("ab\0", 3)},  // only one zero goes
      {2, std::string("x\0", 2), "x"},
      {3, std::string("\x01\x00", 2), "\x01"},
      {3, "\xf1", "ñ"},
      {4, std::string("\x1a\x00\x00\x00", 4), "&h00001A"},
      {4, std::string("\x78\x56\x34\x12", 4), "&h12345678"},
      {4, std::string("\x00\x00\x00\x00", 4), "&h000000"},
      {4, std::string("\x01\x02", 2), "&h0201"},
      {7, std::string("a\0b\0\0", 5), ""},  // REG_MULTI_SZ
      {11, "12345678", ""},
      {1, std::string(1024, 'x'), std::string(1024, 'x')},
      {1, std::string(1025, 'x'), ""},  // over 1024 bytes
      {3, std::string(2000, 'x'), ""},
      {1, std::string("\0", 1), ""},
      {1, "", ""},
  };
  int i = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE("case " + std::to_string(i));
    std::string nombre = "b" + std::to_string(i++);
    reg.EscribirBytes(raices::HKU, "Crudo", c.tipo, nombre, c.bytes);
    int32_t tipo = 0;
    EXPECT_EQ(Leer(raices::HKU, "Crudo", nombre.c_str(), &tipo), c.leido);
    // Even when the text comes back empty, the type stored with the bytes is still returned.
    EXPECT_EQ(tipo, c.tipo) << "the stored type is given back";
  }
}

// A rejected DWORD write leaves the earlier value of 5 in place. "2147483647,5" rounds half to
// even up to 2147483648, which overflows with error 6. "2147483646,5" rounds down to 2147483646,
// which is &h7FFFFFFE.
TEST_F(RegistroTest, ValoresDwordQueNoSonNumeros) {
  reg.EscribirValorRegistro(raices::HKLM, "SOFTWARE\\D", 4, "n", "5");
  struct Caso {
    const char* valor;
    int numero;
  } casos[] = {{"abc", 13},         {"", 13},           {"1,2,3", 13},     {"&hZZ", 13}, {"2147483648", 6},
               {"2147483647,5", 6}, {"-2147483649", 6}, {"&h123456789", 6}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valor);
    EXPECT_EQ(NumeroDeError([&] { reg.EscribirValorRegistro(raices::HKLM, "SOFTWARE\\D", 4, "n", c.valor); }),
              c.numero);
    EXPECT_EQ(Leer(raices::HKLM, "SOFTWARE\\D", "n"), "&h000005") << "the old value stays";
  }
  EXPECT_EQ(NumeroDeError([&] { reg.EscribirValorRegistro(raices::HKLM, "SOFTWARE\\D", 4, "n", "2147483646,5"); }), 0);
  EXPECT_EQ(Leer(raices::HKLM, "SOFTWARE\\D", "n"), "&h7FFFFFFE");
}

TEST_F(RegistroTest, BorrarValoresYClaves) {
  reg.EscribirValorRegistro(raices::HKLM, "SOFTWARE\\A\\B", 1, "x", "1");
  reg.EscribirValorRegistro(raices::HKLM, "SOFTWARE\\A", 1, "y", "2");
  reg.EscribirValorRegistro(raices::HKLM, "SOFTWARE\\A", 1, "z", "3");

  // The key path and the value name are both given in another case and still match.
  reg.BorrarValorRegistro(raices::HKLM, "software\\a", "Y");
  EXPECT_EQ(Leer(raices::HKLM, "SOFTWARE\\A", "y"), "");
  EXPECT_EQ(Leer(raices::HKLM, "SOFTWARE\\A", "z"), "3");
  // Deleting a value under a missing key neither fails nor creates the key.
  reg.BorrarValorRegistro(raices::HKLM, "SOFTWARE\\NoHay", "z");  // nothing, no error
  EXPECT_FALSE(reg.ExisteClave(raices::HKLM, "SOFTWARE\\NoHay"));

  // A key with subkeys stays, values and all.
  reg.BorrarClaveRegistro(raices::HKLM, "SOFTWARE\\A");
  // Deleting a key that still has subkeys does nothing, and its own values survive.
  EXPECT_TRUE(reg.ExisteClave(raices::HKLM, "SOFTWARE\\A"));
  EXPECT_EQ(Leer(raices::HKLM, "SOFTWARE\\A", "z"), "3");

  reg.BorrarClaveRegistro(raices::HKLM, "SOFTWARE\\a\\b");
  EXPECT_FALSE(reg.ExisteClave(raices::HKLM, "SOFTWARE\\A\\B"));
  // Once its only subkey is gone, the same key can be deleted.
  reg.BorrarClaveRegistro(raices::HKLM, "SOFTWARE\\A");
  EXPECT_FALSE(reg.ExisteClave(raices::HKLM, "SOFTWARE\\A"));
  // The key's values are removed with the key, so no row named "z" remains in the store.
  EXPECT_EQ(LargoGuardado("z"), -1) << "the key's values go with it";
  // A key written again after deletion starts empty.
  reg.EscribirValorRegistro(raices::HKLM, "SOFTWARE\\A", 1, "w", "4");
  EXPECT_EQ(Leer(raices::HKLM, "SOFTWARE\\A", "z"), "");

  // A root is never deleted; an unknown handle is ignored everywhere.
  reg.BorrarClaveRegistro(raices::HKLM, "");
  // An empty path names the root itself, and deleting it is a no-op.
  EXPECT_EQ(Leer(raices::HKLM, "SOFTWARE\\A", "w"), "4");
  // Although 123 resolves as a number, it is no known root, so the write and the read both do
  // nothing.
  reg.EscribirValorRegistro(123, "SOFTWARE\\A", 1, "w", "otro");
  EXPECT_EQ(Leer(123, "SOFTWARE\\A", "w"), "");
  EXPECT_EQ(Leer(raices::HKLM, "SOFTWARE\\A", "w"), "4");
}

TEST_F(RegistroTest, LosValoresPersistenEntreAperturas) {
  reg.EscribirValorRegistro(raices::HKCU, "Software\\P", 4, "n", "26");
  // A second, independent connection on the same file sees the value through different casing, so
  // the data is on disk and not only in the first object.
  RegistroSqlite otro(t.prefijo().RutaRegistro(), t.regional());
  int32_t tipo = 0;
  EXPECT_EQ(otro.LeerValorRegistro(raices::HKCU, "SOFTWARE\\p", tipo, "N"), "&h00001A");
  EXPECT_EQ(tipo, 4);
}

TEST_F(RegistroTest, UnAlmacenQueNoSePuedeAbrirDaUnErrorClaro) {
  // The folder does not exist, and the failure must name the full path in its message.
  const fs::path malo = t.Raiz() / "no" / "existe" / "registry.db";
  try {
    RegistroSqlite r(malo, t.regional());
    FAIL() << "opened a store in a missing folder";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(malo.string()), std::string::npos) << e.what();
  }
  // A file that is not a database.
  PrefijoTemporal::Escribir(t.Raiz() / "basura.db", std::string(4096, 'x'));
  // A file of 4096 bytes that is not a database must fail at construction, not on the first use.
  EXPECT_THROW(RegistroSqlite(t.Raiz() / "basura.db", t.regional()), Error);
}

TEST_F(RegistroTest, DosProcesosEscribenAlMismoTiempoSinCorromperlo) {
  reg.EscribirValorRegistro(raices::HKLM, "SOFTWARE\\Comun", 1, "inicio", "0");
  // Each child writes 150 keys of its own plus 150 values into the shared key.
  constexpr int kValores = 150;
  // The store is opened inside the closure, so each child builds its own connection after `fork`
  // and none is shared with the parent.
  auto escritor = [&](int id) {
    return [&, id] {
      RegistroSqlite r(t.prefijo().RutaRegistro(), t.regional());
      for (int j = 0; j < kValores; ++j) {
        // Own keys, created level by level, and one key both write into.
        r.EscribirValorRegistro(raices::HKLM, "SOFTWARE\\P" + std::to_string(id) + "\\K" + std::to_string(j), 1, "v",
                                std::to_string(j));
        r.EscribirValorRegistro(raices::HKLM, "SOFTWARE\\Comun", 4, "p" + std::to_string(id) + "_" + std::to_string(j),
                                std::to_string(j));
      }
      return 0;
    };
  };
  // Two processes, each with its own connection, writing at the same time.
  auto hijo = [&](int id) {
    // The child exits with `_exit`, skipping the parent's teardown. The status is 0 on success and
    // 1 if the writer threw anything.
    pid_t p = ::fork();
    if (p == 0) {
      int r = 1;
      try {
        r = escritor(id)();
      } catch (...) {
      }
      ::_exit(r);
    }
    return p;
  };
  pid_t a = hijo(1);
  pid_t b = hijo(2);
  int ea = 0, eb = 0;
  ::waitpid(a, &ea, 0);
  ::waitpid(b, &eb, 0);
  // Both children must have ended normally with status 0 before the contents are checked.
  ASSERT_TRUE(WIFEXITED(ea) && WEXITSTATUS(ea) == 0);
  ASSERT_TRUE(WIFEXITED(eb) && WEXITSTATUS(eb) == 0);

  // Counts every value missing after both writers finish. Any lost write makes it nonzero.
  int faltan = 0;
  for (int id : {1, 2}) {
    for (int j = 0; j < kValores; ++j) {
      if (Leer(raices::HKLM, ("SOFTWARE\\P" + std::to_string(id) + "\\K" + std::to_string(j)).c_str(), "v") !=
          std::to_string(j))
        ++faltan;
      if (Leer(raices::HKLM, "SOFTWARE\\Comun", ("p" + std::to_string(id) + "_" + std::to_string(j)).c_str()).empty())
        ++faltan;
    }
  }
  EXPECT_EQ(faltan, 0);
  // The value written before the fork must survive the concurrent writes.
  EXPECT_EQ(Leer(raices::HKLM, "SOFTWARE\\Comun", "inicio"), "0");

  sqlite3* db = nullptr;
  sqlite3_open(t.prefijo().RutaRegistro().c_str(), &db);
  sqlite3_stmt* st = nullptr;
  // SQLite's own integrity check must report "ok" after the two writers.
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
  sqlite3_finalize(st);
  // Exactly one key row per path: no level was created twice.
  sqlite3_prepare_v2(db, "SELECT count(*) FROM claves WHERE plegado='SOFTWARE'", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // Both children created SOFTWARE level by level, and there must still be just one row for it in
  // `claves`.
  EXPECT_EQ(sqlite3_column_int(st, 0), 1);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

namespace {

// A store the user may only read: reads work, and every write or delete
// fails with its error instead of passing for done.
TEST_F(RegistroTest, UnAlmacenDeSoloLecturaRechazaLasEscrituras) {
  reg.EscribirValorRegistro(raices::HKLM, "SOFTWARE\\A", 1, "v", "1");
  t.PermitirATodos();
  for (const char* sufijo : {"", "-wal", "-shm"}) {
    const fs::path p = t.prefijo().RutaRegistro().string() + sufijo;
    // The database file and any WAL or shared-memory files are made read-only, so both the main
    // file and the journal refuse writes.
    if (fs::exists(p)) ::chmod(p.c_str(), 0444);
  }
  const int codigo = trelvo::pruebas::EnProcesoHijo(
      [&] {
        try {
          RegistroSqlite r(t.prefijo().RutaRegistro(), t.regional());
          int32_t tipo = 0;
          // Each exit code from 10 to 15 marks the step that went wrong, 20 means the store would
          // not open, and 0 means every check held.
          if (r.LeerValorRegistro(raices::HKLM, "SOFTWARE\\A", tipo, "v") != "1") return 10;
          const int esperado = trelvo::errores::kRegistroNoEscrito;
          if (NumeroDeError([&] { r.EscribirValorRegistro(raices::HKLM, "SOFTWARE\\A", 1, "v", "2"); }) != esperado)
            return 11;
          if (NumeroDeError([&] { r.EscribirValorRegistro(raices::HKLM, "SOFTWARE\\B", 1, "w", "2"); }) != esperado)
            return 12;
          if (NumeroDeError([&] { r.BorrarValorRegistro(raices::HKLM, "SOFTWARE\\A", "v"); }) != esperado) return 13;
          if (NumeroDeError([&] { r.BorrarClaveRegistro(raices::HKLM, "SOFTWARE\\A"); }) != esperado) return 14;
          // After all the refused writes and deletes, the original value must still read "1".
          return r.LeerValorRegistro(raices::HKLM, "SOFTWARE\\A", tipo, "v") == "1" ? 0 : 15;
        } catch (const Error& e) {
          return 20;  // the store would not even open for reading
        }
      },
      true);
  EXPECT_EQ(codigo, 0);
}

}  // namespace
