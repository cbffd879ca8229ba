// The package reader against real archives written by libzip and by 7z, in a
// temporary folder of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>

#include "base/texto.h"
#include "support/paquetes.h"
#include "support/prefijo_temporal.h"
#include "winsvc/zip.h"

namespace fs = std::filesystem;
using trelvo::ComponenteZip;
using trelvo::NotificacionesZip;
using trelvo::ResultadoZip;
using trelvo::pruebas::CrearPaquete;
using trelvo::pruebas::EntradaPaquete;

namespace {

// One skip notice as the tests compare it: the entry's name in the package, its name on disk and
// the reason number. The cause text is kept apart in Registro::causas, so equality between two
// Omision values ignores it.
struct Omision {
  std::string nombre, enDisco;
  int razon;
  bool operator==(const Omision&) const = default;
};
// Lets gtest print an Omision when an EXPECT_EQ on one fails, and when one is streamed into a
// failure message with "<< o".
std::ostream& operator<<(std::ostream& o, const Omision& x) {
  return o << "{" << x.nombre << ", " << x.enDisco << ", " << x.razon << "}";
}

// Records every notice the reader sends during one Extraer pass, in arrival order, so a test can
// compare them whole. Nothing is ever cleared, so each pass needs a Registro of its own.
struct Registro : NotificacionesZip {
  std::vector<std::string> archivos;
  std::vector<int> progresos;
  std::vector<long> terminados;
  std::vector<Omision> omitidos;
  std::function<void(const Omision&)> alOmitir;

  // Consecutive repeats collapse into one entry. The same name reached again after another file is
  // added again, which is how the duplicated entries show up twice in
  // LaterDuplicateReplacesTheEarlierOne.
  void ArchivoActual(const std::string& nombre) override {
    // The reader may repeat a name while it works on one file.
    if (archivos.empty() || archivos.back() != nombre) archivos.push_back(nombre);
  }
  void Progreso(int p) override { progresos.push_back(p); }
  // A finished pass adds its count once. An aborted pass and a package that would not open both
  // leave this empty.
  void Terminado(long n) override { terminados.push_back(n); }
  // Filled in step with omitidos, so causas[i] is always the cause of omitidos[i].
  std::vector<std::string> causas;
  void Omitido(const std::string& nombre, const std::string& enDisco, int razon, const std::string& causa) override {
    omitidos.push_back({nombre, enDisco, razon});
    causas.push_back(causa);
    // Runs after the notice is stored, so the hook sees it as omitidos.back(). AbortFromASkip uses
    // it to call Abortar from inside the callback.
    if (alOmitir) alOmitir(omitidos.back());
  }
};

// Reads the whole file in binary with no line-ending translation, so CR LF content compares byte
// for byte. A missing file reads as an empty string.
std::string Leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}
// Makes any missing parent folders first and truncates, so the same path can be rewritten between
// cases.
void Escribir(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << s;
}

// The same seed gives the same bytes, so a test regenerates the content to compare with instead of
// keeping it. Each mt19937 output is cut to its low byte, and the result does not compress.
std::string Aleatorio(std::size_t n, unsigned semilla) {
  std::mt19937 g(semilla);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(g());
  return s;
}

// Every path under a folder, relative, "/" separated, sorted.
std::set<std::string> Arbol(const fs::path& raiz) {
  std::set<std::string> r;
  // A missing root gives an empty set rather than an exception, which the tests read as "nothing
  // was made".
  if (!fs::exists(raiz)) return r;
  // Links are listed but, by recursive_directory_iterator's default, not followed into.
  for (auto it = fs::recursive_directory_iterator(raiz); it != fs::recursive_directory_iterator(); ++it)
    r.insert(fs::relative(it->path(), raiz).generic_string());
  return r;
}

// Each test gets a fresh folder under the system temp directory. It holds the package path, the
// destination QevTmp and a sibling "fuera" that entries must never reach, and TearDown removes it
// whole.
class ZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string plantilla = (fs::temp_directory_path() / "trelvo-zip-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, so plantilla then holds the created
    // folder's name.
    ASSERT_NE(mkdtemp(plantilla.data()), nullptr);
    // canonical resolves any link in the temp path, so the destination's own path holds no link.
    tmp_ = fs::canonical(plantilla);
    destino_ = tmp_ / "QevTmp";
    fuera_ = tmp_ / "fuera";
    fs::create_directories(destino_);
    fs::create_directories(fuera_);
    paquete_ = tmp_ / "Paquete.upd";
  }
  void TearDown() override { fs::remove_all(tmp_); }

  // Sets the package, destination and password before every pass, so nothing from an earlier call,
  // such as a password or another package, carries over. An empty path means paquete_.
  ResultadoZip Extraer(Registro& r, const std::string& clave = "", const fs::path& paquete = {}) {
    zip_.Archivo(paquete.empty() ? paquete_ : paquete);
    zip_.Destino(destino_);
    zip_.Contrasena(clave);
    return zip_.Extraer(r);
  }

  // After a pass, no name under the destination may contain ".trelvo-", whether its entries
  // installed, were skipped or failed midway.
  void SinTemporales() {
    for (const auto& p : Arbol(destino_)) EXPECT_EQ(p.find(".trelvo-"), std::string::npos) << p;
  }

  fs::path tmp_, destino_, fuera_, paquete_;
  // The reader makes its files through a prefix's file system (host paths).
  trelvo::pruebas::PrefijoTemporal pfx_;
  // Declared after pfx_, so pfx_ is built first and its file system exists when zip_ takes it.
  // Swapping the two members would hand zip_ an unconstructed object.
  ComponenteZip zip_{pfx_.archivos()};
};

// Only files count in escritos and in the notices. The folder entry Vacia is made as a folder but
// counts in neither.
TEST_F(ZipTest, PlainFilesKeepTheirFoldersAndAreReported) {
  CrearPaquete(paquete_, {{"Update.ini", "[Primero]\r\n"},
                          {"Reportes/Ventas.rpt", "ventas"},
                          {"Reportes/Sub/Detalle.rpt", std::string(5000, 'x')},
                          {"Vacia", "", "", false, false, true}});
  Registro r;
  ResultadoZip res = Extraer(r);
  ASSERT_TRUE(res.abierto) << res.error;
  EXPECT_FALSE(res.abortado);
  EXPECT_EQ(res.escritos, 3);
  // Notices use "\\" separators and follow the package's order.
  EXPECT_EQ(r.archivos, (std::vector<std::string>{"Update.ini", "Reportes\\Ventas.rpt", "Reportes\\Sub\\Detalle.rpt"}));
  // Terminado is sent once per pass, with the number of files written.
  EXPECT_EQ(r.terminados, std::vector<long>{3});
  EXPECT_TRUE(r.omitidos.empty());
  EXPECT_EQ(Leer(destino_ / "Update.ini"), "[Primero]\r\n");
  EXPECT_EQ(Leer(destino_ / "Reportes/Ventas.rpt"), "ventas");
  EXPECT_EQ(Leer(destino_ / "Reportes/Sub/Detalle.rpt"), std::string(5000, 'x'));
  EXPECT_TRUE(fs::is_directory(destino_ / "Vacia"));
  EXPECT_EQ(Arbol(destino_), (std::set<std::string>{"Update.ini", "Reportes", "Reportes/Ventas.rpt", "Reportes/Sub",
                                                    "Reportes/Sub/Detalle.rpt", "Vacia"}));
}

TEST_F(ZipTest, ProgressIsAShareOfTheUncompressedBytes) {
  // 1 MiB that does not compress, then a small file: the big one alone
  // must move the bar through intermediate values.
  CrearPaquete(paquete_, {{"grande.bin", Aleatorio(1 << 20, 1)}, {"chico.txt", "hola"}});
  Registro r;
  ASSERT_TRUE(Extraer(r).abierto);
  ASSERT_FALSE(r.progresos.empty());
  // The bar starts at 0, ends at 100 and never goes back. It must also pass through some value
  // strictly between, which, with one file of 1<<20 = 1048576 bytes and one of 4 bytes, can only
  // come from inside the big file.
  EXPECT_EQ(r.progresos.front(), 0);
  EXPECT_EQ(r.progresos.back(), 100);
  EXPECT_TRUE(std::is_sorted(r.progresos.begin(), r.progresos.end()));
  EXPECT_TRUE(std::any_of(r.progresos.begin(), r.progresos.end(), [](int p) { return p > 0 && p < 100; }));
  EXPECT_EQ(Leer(destino_ / "grande.bin"), Aleatorio(1 << 20, 1));
  EXPECT_EQ(r.terminados, std::vector<long>{2});
}

// --- passwords ---------------------------------------------------------------

struct CasoClave {
  const char* nombre;
  std::string claveDada;
  std::vector<std::string> escritos;
  std::vector<std::string> omitidos106;
};

TEST_F(ZipTest, PasswordProtectedEntries) {
  const std::string texto = "contenido protegido, de mas de veinte bytes";
  // The lowercase "secreto1" case shows that the password's letter case counts.
  const std::vector<CasoClave> casos = {
      {"sin clave", "", {"libre.txt"}, {"trad.txt", "Sub\\aes.txt"}},
      {"clave correcta", "Secreto1", {"libre.txt", "trad.txt", "Sub\\aes.txt"}, {}},
      {"clave incorrecta", "otra", {"libre.txt"}, {"trad.txt", "Sub\\aes.txt"}},
      {"clave con otra caja", "secreto1", {"libre.txt"}, {"trad.txt", "Sub\\aes.txt"}},
  };
  // Three entries: one plain, one with traditional encryption and one with AES (fourth field
  // true), the last two under the same password.
  CrearPaquete(paquete_,
               {{"libre.txt", "libre"}, {"trad.txt", texto, "Secreto1"}, {"Sub/aes.txt", texto, "Secreto1", true}});
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    // Each case starts from an empty destination, so an earlier case's files cannot satisfy this
    // one's checks.
    fs::remove_all(destino_);
    fs::create_directories(destino_);
    Registro r;
    ResultadoZip res = Extraer(r, caso.claveDada);
    ASSERT_TRUE(res.abierto);
    EXPECT_EQ(res.escritos, static_cast<long>(caso.escritos.size()));
    EXPECT_EQ(r.terminados, std::vector<long>{static_cast<long>(caso.escritos.size())});
    std::vector<Omision> esperadas;
    // Here a skipped entry gives the same name for the package and the disk.
    for (const auto& n : caso.omitidos106) esperadas.push_back({n, n, 106});
    EXPECT_EQ(r.omitidos, esperadas);
    for (const auto& n : caso.escritos) {
      // Notices use "\\", while the host path needs "/".
      std::string ruta = n;
      std::replace(ruta.begin(), ruta.end(), '\\', '/');
      EXPECT_EQ(Leer(destino_ / ruta), n == "libre.txt" ? "libre" : texto) << n;
    }
    for (const auto& n : caso.omitidos106) {
      std::string ruta = n;
      std::replace(ruta.begin(), ruta.end(), '\\', '/');
      EXPECT_FALSE(fs::exists(destino_ / ruta)) << n;
    }
    // Skipped protected entries leave no temporary behind either.
    SinTemporales();
  }
}

TEST_F(ZipTest, PasswordIsTriedAsWindows1252ThenAsUtf8) {
  // Windows tools store "contraseña" as 1252 bytes, Linux tools as UTF-8;
  // the person types the same word for both.
  const std::string ansi = trelvo::AAnsi("contraseña");
  // ñ is one byte in Windows-1252 and two in UTF-8. The two forms must differ, or the test would
  // only exercise one encoding.
  ASSERT_NE(ansi, "contraseña");
  // The 1252 form protects a traditional and an AES entry, the UTF-8 form one traditional entry.
  // The single typed password must open all three.
  CrearPaquete(paquete_,
               {{"ansi.txt", "uno", ansi}, {"utf8.txt", "dos", "contraseña"}, {"aes.txt", "tres", ansi, true}});
  Registro r;
  ResultadoZip res = Extraer(r, "contraseña");
  EXPECT_EQ(res.escritos, 3);
  EXPECT_TRUE(r.omitidos.empty());
  EXPECT_EQ(Leer(destino_ / "ansi.txt"), "uno");
  EXPECT_EQ(Leer(destino_ / "utf8.txt"), "dos");
  EXPECT_EQ(Leer(destino_ / "aes.txt"), "tres");
}

TEST_F(ZipTest, WrongPasswordThatPassesTheQuickCheckWritesNothing) {
  // Traditional encryption checks one byte of the password: among hundreds
  // of entries a wrong password passes it for some, and their data must then
  // fail (inflate or CRC) instead of landing on disk.
  std::vector<EntradaPaquete> entradas;
  // 600 entries, every even one stored, so wrong data must be caught both where only the CRC can
  // catch it and where inflate may fail first.
  for (int i = 0; i < 600; ++i) {
    EntradaPaquete e{"f" + std::to_string(i) + ".txt", "linea de texto numero " + std::to_string(i), "buena"};
    e.guardado = i % 2 == 0;
    entradas.push_back(e);
  }
  CrearPaquete(paquete_, entradas);
  Registro r;
  ResultadoZip res = Extraer(r, "mala");
  // Every entry is skipped with 106 and none reaches disk, yet Terminado still reports the
  // finished pass, with 0.
  EXPECT_EQ(res.escritos, 0);
  EXPECT_EQ(r.omitidos.size(), entradas.size());
  for (const auto& o : r.omitidos) EXPECT_EQ(o.razon, 106) << o;
  EXPECT_TRUE(Arbol(destino_).empty());
  EXPECT_EQ(r.terminados, std::vector<long>{0});
}

// --- archives written by 7-Zip -------------------------------------------

class Zip7zTest : public ZipTest {
 protected:
  // Builds the source folder origen that 7z packs into paquete_. Comprobar then compares each
  // installed file with its source.
  void SetUp() override {
    ZipTest::SetUp();
    origen_ = tmp_ / "origen";
    Escribir(origen_ / "Update.ini", "[Primero]\r\n[COPIARARCH] a b\r\n[/Primero]\r\n");
    Escribir(origen_ / "corto.txt", "corto");  // under 20 bytes: AE-1 style
    // 300000 random bytes that do not compress, beside 100000 repeated bytes that do.
    Escribir(origen_ / "Datos/grande.bin", Aleatorio(300000, 7));
    Escribir(origen_ / "Datos/texto.txt", std::string(100000, 'a'));
  }
  // Byte comparison of every installed file with the one 7z packed.
  void Comprobar() {
    for (const char* n : {"Update.ini", "corto.txt", "Datos/grande.bin", "Datos/texto.txt"})
      EXPECT_EQ(Leer(destino_ / n), Leer(origen_ / n)) << n;
  }
  fs::path origen_;
};

TEST_F(Zip7zTest, AesPackagesWrittenBy7ZipInstall) {
  // Once with 7z's default compression and once stored (-mx0).
  for (const std::string extra : {"", "-mx0"}) {
    SCOPED_TRACE("7z options: " + extra);
    fs::remove_all(destino_);
    fs::create_directories(destino_);
    // Rewrites paquete_ on each iteration, under the password Clave7z.
    trelvo::pruebas::CrearPaquete7z(paquete_, origen_, "Clave7z", extra);
    Registro r;
    ResultadoZip res = Extraer(r, "Clave7z");
    ASSERT_TRUE(res.abierto) << res.error;
    EXPECT_TRUE(r.omitidos.empty()) << ::testing::PrintToString(r.omitidos);
    EXPECT_EQ(res.escritos, 4);
    Comprobar();
    SinTemporales();

    Registro mala;
    fs::remove_all(destino_);
    fs::create_directories(destino_);
    // The same package with a wrong password, on a fresh destination and a fresh Registro. Every
    // one of the four files must fail, the short one included.
    res = Extraer(mala, "otra");
    EXPECT_EQ(res.escritos, 0);
    EXPECT_EQ(mala.omitidos.size(), 4u);
    for (const auto& o : mala.omitidos) EXPECT_EQ(o.razon, 106) << o;
    EXPECT_EQ(Arbol(destino_), std::set<std::string>{"Datos"});  // the folder entry alone
  }
}

TEST_F(Zip7zTest, DamagedAesEntryIsNotAcceptedAsThe7ZipCrcQuirk) {
  // Stored entries, so a flipped ciphertext byte gives wrong bytes of the
  // same length: only the authentication code can tell.
  trelvo::pruebas::CrearPaquete7z(paquete_, origen_, "Clave7z", "-mx0");
  std::string s = Leer(paquete_);
  std::size_t o = 0, danada = std::string::npos;
  std::string nombre;
  // Walks the local headers from the start of the file for as long as "PK\x03\x04" repeats. It
  // reads the zip local header's little-endian fields: compressed size at 18, name length at 26
  // and extra length at 28. The next header starts 30 + n + e + comp further on.
  while (s.compare(o, 4, "PK\x03\x04") == 0) {
    // Little-endian reads of s, byte by byte. Each char goes through uint8_t first so high bytes
    // do not sign-extend.
    auto le16 = [&](std::size_t p) {
      return std::size_t(std::uint8_t(s[p])) | std::size_t(std::uint8_t(s[p + 1])) << 8;
    };
    auto le32 = [&](std::size_t p) { return le16(p) | le16(p + 2) << 16; };
    std::size_t n = le16(o + 26), e = le16(o + 28), comp = le32(o + 18);
    std::string este = s.substr(o + 30, n);
    if (este == "Datos/texto.txt") {
      // After the 30-byte header, the name and the extra field, the 16 + 2 skip the salt and
      // password verifier that precede AES ciphertext (a 16-byte salt, as for AES-256). Another
      // 50000 bytes then land midway through texto.txt's 100000 stored bytes.
      danada = o + 30 + n + e + 16 + 2 + 50000;  // inside the ciphertext
      nombre = este;
    }
    o += 30 + n + e + comp;
  }
  ASSERT_NE(danada, std::string::npos);
  // Flipping bit 0x20 keeps the length unchanged, so only the authentication check can reject the
  // entry.
  s[danada] = static_cast<char>(s[danada] ^ 0x20);
  Escribir(paquete_, s);
  // An older copy on disk that must survive the rejected entry.
  Escribir(destino_ / "Datos/texto.txt", "version anterior");

  Registro r;
  ResultadoZip res = Extraer(r, "Clave7z");
  EXPECT_EQ(r.omitidos, (std::vector<Omision>{{"Datos\\texto.txt", "Datos\\texto.txt", 106}}));
  // The three undamaged files still install.
  EXPECT_EQ(res.escritos, 3);
  EXPECT_EQ(Leer(destino_ / "Datos/texto.txt"), "version anterior");
  SinTemporales();
}

// --- hostile packages --------------------------------------------------------

TEST_F(ZipTest, EntriesThatWouldLeaveTheDestinationAreRefused) {
  // An absolute host path into fuera_, which must be refused just like the relative climbs.
  const std::string absoluto = (fuera_ / "abs.txt").string();
  // Each way out gets a case: "..", backslashed "..", absolute host and drive paths,
  // drive-relative "C:c.txt", UNC, root-relative, a folder entry climbing out, and two link
  // entries (fifth field true) whose targets lie outside.
  const std::vector<EntradaPaquete> hostiles = {
      {"../x.txt", "malo"},
      {"../../y.txt", "malo"},
      {"a/../../z.txt", "malo"},
      {"..\\w.txt", "malo"},
      {"b\\..\\..\\v.txt", "malo"},
      {absoluto, "malo"},
      {"C:\\c.txt", "malo"},
      {"C:c.txt", "malo"},
      {"d:/d.txt", "malo"},
      {"\\\\srv\\share\\u.txt", "malo"},
      {"\\raiz.txt", "malo"},
      {"../fuera/carpeta", "", "", false, false, true},
      {"enlace", fuera_.string(), "", false, true},
      {"Sub/enlace2", "../../fuera/f.txt", "", false, true},
  };
  // Each entry sits alone in a fresh package between two harmless entries. The pass must skip it
  // and still install the entries on both sides.
  for (const auto& h : hostiles) {
    SCOPED_TRACE(h.nombre);
    fs::remove_all(destino_);
    fs::create_directories(destino_);
    CrearPaquete(paquete_, {{"antes.txt", "1"}, h, {"despues.txt", "2"}});
    Registro r;
    ResultadoZip res = Extraer(r);
    ASSERT_TRUE(res.abierto);
    ASSERT_EQ(r.omitidos.size(), 1u);
    // Folder entries are reported with a final separator and every "/" as "\\", so
    // "../fuera/carpeta" becomes "..\\fuera\\carpeta\\".
    std::string nombre = h.nombre + (h.carpeta ? "/" : "");
    std::replace(nombre.begin(), nombre.end(), '/', '\\');
    EXPECT_EQ(r.omitidos[0].nombre, nombre);
    EXPECT_EQ(r.omitidos[0].razon, 113);
    EXPECT_EQ(res.escritos, 2);
    EXPECT_EQ(r.terminados, std::vector<long>{2});
    EXPECT_EQ(Arbol(destino_), (std::set<std::string>{"antes.txt", "despues.txt"}));
    EXPECT_TRUE(Arbol(fuera_).empty());
    // Beyond the destination and fuera_, nothing new may appear anywhere in the test folder.
    EXPECT_EQ(Arbol(tmp_),
              (std::set<std::string>{"Paquete.upd", "QevTmp", "QevTmp/antes.txt", "QevTmp/despues.txt", "fuera"}));
  }
}

TEST_F(ZipTest, NothingIsWrittenThroughALinkInTheDestination) {
  Escribir(fuera_ / "victima.txt", "original");
  // Before extraction, a folder link Sal is planted pointing at fuera_, and a file link arch.txt
  // pointing at victima.txt.
  fs::create_directory_symlink(fuera_, destino_ / "Sal");
  fs::create_symlink(fuera_ / "victima.txt", destino_ / "arch.txt");
  // The entries reach the links through any case ("Sal", "SAL", "sal/"), and "ARCH.TXT/z.txt"
  // would use the file link as a folder.
  CrearPaquete(paquete_, {{"Sal/x.txt", "malo"},
                          {"SAL/Sub/y.txt", "malo"},
                          {"sal/", "", "", false, false, true},
                          {"arch.txt", "nuevo"},
                          {"ARCH.TXT/z.txt", "malo"},
                          {"bien.txt", "bien"}});
  Registro r;
  ResultadoZip res = Extraer(r);
  ASSERT_TRUE(res.abierto);
  // The folder entry "sal\\" gives its disk name without the final separator.
  EXPECT_EQ(r.omitidos, (std::vector<Omision>{{"Sal\\x.txt", "Sal\\x.txt", 113},
                                              {"SAL\\Sub\\y.txt", "SAL\\Sub\\y.txt", 113},
                                              {"sal\\", "sal", 113},
                                              {"ARCH.TXT\\z.txt", "ARCH.TXT\\z.txt", 113}}));
  EXPECT_EQ(Arbol(fuera_), std::set<std::string>{"victima.txt"});
  EXPECT_EQ(Leer(fuera_ / "victima.txt"), "original");
  // The link itself is replaced by the package's file, not followed.
  EXPECT_FALSE(fs::is_symlink(destino_ / "arch.txt"));
  EXPECT_EQ(Leer(destino_ / "arch.txt"), "nuevo");
  EXPECT_EQ(Leer(destino_ / "bien.txt"), "bien");
  // Only arch.txt and bien.txt count as written.
  EXPECT_EQ(res.escritos, 2);
}

TEST_F(ZipTest, LaterDuplicateReplacesTheEarlierOne) {
  // "DIR/A.TXT" matches "Dir/a.txt" when case is ignored.
  CrearPaquete(paquete_, {{"dup.txt", "primero"}, {"Dir/a.txt", "x"}, {"dup.txt", "segundo"}, {"DIR/A.TXT", "y"}});
  Registro r;
  ResultadoZip res = Extraer(r);
  ASSERT_TRUE(res.abierto) << res.error;
  // All four notices keep the package's order and spelling.
  EXPECT_EQ(r.archivos, (std::vector<std::string>{"dup.txt", "Dir\\a.txt", "dup.txt", "DIR\\A.TXT"}));
  EXPECT_EQ(res.escritos, 4);
  EXPECT_EQ(Leer(destino_ / "dup.txt"), "segundo");
  // The later entry's content wins, but the names on disk keep the first spelling.
  EXPECT_EQ(Leer(destino_ / "Dir/a.txt"), "y");
  EXPECT_EQ(Arbol(destino_), (std::set<std::string>{"dup.txt", "Dir", "Dir/a.txt"}));
}

TEST_F(ZipTest, UnreadablePackagesAreRefusedWhole) {
  // A valid package with 20000 incompressible bytes, from which the damaged copies are cut.
  CrearPaquete(tmp_ / "bueno.upd", {{"a.txt", Aleatorio(20000, 3)}, {"b.txt", "b"}});
  std::string bueno = Leer(tmp_ / "bueno.upd");
  struct Caso {
    const char* nombre;
    std::string bytes;
  };
  // Cut copies, plain text, an empty file and a bare local-header signature must each fail to
  // open.
  const std::vector<Caso> casos = {
      {"cortado a la mitad", bueno.substr(0, bueno.size() / 2)},
      {"sin el final", bueno.substr(0, bueno.size() - 10)},
      {"texto", "Esto no es un paquete\r\n"},
      {"vacio", ""},
      {"solo la firma", "PK\x03\x04"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Escribir(paquete_, c.bytes);
    Registro r;
    ResultadoZip res = Extraer(r);
    EXPECT_FALSE(res.abierto);
    EXPECT_FALSE(res.error.empty());
    // A refused package sends no notice at all, not even Terminado, and writes nothing.
    EXPECT_TRUE(r.archivos.empty());
    EXPECT_TRUE(r.terminados.empty());
    EXPECT_TRUE(Arbol(destino_).empty());
  }
  Registro r;
  // A package file that does not exist fails the same way, with an error text.
  ResultadoZip res = Extraer(r, "", tmp_ / "no-existe.upd");
  EXPECT_FALSE(res.abierto);
  EXPECT_FALSE(res.error.empty());
}

TEST_F(ZipTest, DamagedOrCutEntryIsSkippedAndKeepsTheOldFile) {
  const std::string grande = Aleatorio(40000, 5);
  // All four combinations: stored or deflated last entry, with or without an older file at its
  // place.
  for (bool guardado : {false, true})
    for (bool anterior : {true, false}) {
      SCOPED_TRACE(std::string(guardado ? "stored" : "deflated") + (anterior ? ", old file" : ", new file"));
      fs::remove_all(destino_);
      fs::create_directories(destino_ / "Sub");
      if (anterior) Escribir(destino_ / "Sub/ultimo.bin", "version anterior");
      EntradaPaquete ultimo{"Sub/ultimo.bin", grande};
      ultimo.guardado = guardado;
      CrearPaquete(paquete_, {{"primero.txt", "uno"}, ultimo});
      // CortarDatosDeUltimaEntrada is given 1000 and alters the package. The test then expects the
      // last entry skipped with 108 and the first one installed.
      trelvo::pruebas::CortarDatosDeUltimaEntrada(paquete_, 1000);
      Registro r;
      ResultadoZip res = Extraer(r);
      ASSERT_TRUE(res.abierto) << res.error;
      // Only the altered entry is skipped, and primero.txt still installs.
      EXPECT_EQ(r.omitidos, (std::vector<Omision>{{"Sub\\ultimo.bin", "Sub\\ultimo.bin", 108}}));
      EXPECT_EQ(res.escritos, 1);
      EXPECT_EQ(Leer(destino_ / "primero.txt"), "uno");
      // The part written of a new file goes again.
      if (anterior)
        EXPECT_EQ(Leer(destino_ / "Sub/ultimo.bin"), "version anterior");
      else
        EXPECT_FALSE(fs::exists(destino_ / "Sub/ultimo.bin"));
      SinTemporales();
    }
}

TEST_F(ZipTest, FolderNamesMergeIgnoringCase) {
  // An existing folder "Dir", whose spelling must win over the package's "DIR" and "dir".
  fs::create_directories(destino_ / "Dir");
  Escribir(destino_ / "Dir/viejo.txt", "v");
  // Case folding covers non-ASCII letters too ("Año" and "AÑO"). The folder entry "nueva/" sets
  // the spelling that later files use.
  CrearPaquete(paquete_, {{"DIR/a.txt", "a"},
                          {"dir/Sub/b.txt", "b"},
                          {"DIR/SUB/c.txt", "c"},
                          {"Año/d.txt", "d"},
                          {"AÑO/e.txt", "e"},
                          {"nueva/", "", "", false, false, true},
                          {"NUEVA/f.txt", "f"}});
  Registro r;
  ResultadoZip res = Extraer(r);
  ASSERT_TRUE(res.abierto);
  EXPECT_TRUE(r.omitidos.empty());
  // Six files are written, and viejo.txt stays in place.
  EXPECT_EQ(res.escritos, 6);
  EXPECT_EQ(Arbol(destino_),
            (std::set<std::string>{"Dir", "Dir/viejo.txt", "Dir/a.txt", "Dir/Sub", "Dir/Sub/b.txt", "Dir/Sub/c.txt",
                                   "Año", "Año/d.txt", "Año/e.txt", "nueva", "nueva/f.txt"}));
}

TEST_F(ZipTest, AbortFromASkipEndsThePassAfterThatEntry) {
  // Without a password, p1 is the first skip. Aborting there must stop the pass before p2 and z.
  CrearPaquete(paquete_, {{"a.txt", "a"}, {"p1.txt", "uno", "clave"}, {"p2.txt", "dos", "clave"}, {"z.txt", "z"}});
  Registro r;
  r.alOmitir = [&](const Omision&) { zip_.Abortar(); };
  ResultadoZip res = Extraer(r);
  EXPECT_TRUE(res.abortado);
  // Only a.txt was written, and Terminado is not sent for an aborted pass.
  EXPECT_EQ(res.escritos, 1);
  EXPECT_EQ(r.omitidos, (std::vector<Omision>{{"p1.txt", "p1.txt", 106}}));
  EXPECT_TRUE(r.terminados.empty());
  EXPECT_EQ(Arbol(destino_), std::set<std::string>{"a.txt"});

  // The next pass starts afresh and reads everything.
  Registro r2;
  // The same zip_ is reused: the abort does not persist, and with the password all four files
  // install.
  res = Extraer(r2, "clave");
  EXPECT_FALSE(res.abortado);
  EXPECT_EQ(res.escritos, 4);
  EXPECT_EQ(r2.terminados, std::vector<long>{4});
  EXPECT_EQ(Leer(destino_ / "p2.txt"), "dos");
}

TEST_F(ZipTest, ManyFoldersVisitedOutOfOrder) {
  // More folders than descriptors kept open, each visited twice.
  std::vector<EntradaPaquete> entradas;
  // 600 entries cover 300 folders d0..d299, spread over C0..C6 and visited once per round. Each
  // folder is therefore entered again 300 entries later.
  for (int ronda = 0; ronda < 2; ++ronda)
    for (int i = 0; i < 300; ++i)
      entradas.push_back(
          {"C" + std::to_string(i % 7) + "/d" + std::to_string(i) + "/f" + std::to_string(ronda), std::to_string(i)});
  CrearPaquete(paquete_, entradas);
  Registro r;
  ResultadoZip res = Extraer(r);
  EXPECT_EQ(res.escritos, 600);
  EXPECT_TRUE(r.omitidos.empty());
  // Checks the second-round file of every 37th folder.
  for (int i = 0; i < 300; i += 37)
    EXPECT_EQ(Leer(destino_ / ("C" + std::to_string(i % 7)) / ("d" + std::to_string(i)) / "f1"), std::to_string(i));
}

TEST_F(ZipTest, UnwritableDestinationSkipsEveryEntry) {
  CrearPaquete(paquete_, {{"a.txt", "a"}, {"Sub/b.txt", "b"}});
  zip_.Archivo(paquete_);
  // A destination that does not exist, and that the reader must not create.
  zip_.Destino(tmp_ / "no-existe");
  Registro r;
  ResultadoZip res = zip_.Extraer(r);
  EXPECT_TRUE(res.abierto);
  EXPECT_EQ(res.escritos, 0);
  // Each file is skipped with 113, rather than the package being refused as a whole.
  EXPECT_EQ(r.omitidos, (std::vector<Omision>{{"a.txt", "a.txt", 113}, {"Sub\\b.txt", "Sub\\b.txt", 113}}));
  EXPECT_FALSE(fs::exists(tmp_ / "no-existe"));
}

// Names Windows cannot hold are refused at extraction, each with its cause:
// control characters (a line break would forge status lines), the reserved
// characters (one rule for all: "*" and "?" would later act as wildcards),
// a final dot or blank (a folder of dots alone would name its own parent),
// and names longer than the host allows.
TEST_F(ZipTest, NamesWindowsCannotHoldAreRefused) {
  // One 256-character component plus ".txt".
  const std::string largo(256, 'n');
  std::string profundo;
  // 2100 levels of "d/", which makes 4200 characters of path.
  for (int i = 0; i < 2100; ++i) profundo += "d/";
  // Each name comes with its expected cause. "C:x.txt" is refused as leaving the destination, not
  // as an invalid name.
  const std::pair<std::string, std::string> casos[] = {
      {"cr\rlf.txt", "Nombre de archivo no válido"},
      {"l\nf.txt", "Nombre de archivo no válido"},
      {"tab\t.txt", "Nombre de archivo no válido"},
      {"del\x7f.txt", "Nombre de archivo no válido"},
      {"a<b.txt", "Nombre de archivo no válido"},
      {"a>b.txt", "Nombre de archivo no válido"},
      {"a\"b.txt", "Nombre de archivo no válido"},
      {"a|b.txt", "Nombre de archivo no válido"},
      {"a?b.txt", "Nombre de archivo no válido"},
      {"a*b.txt", "Nombre de archivo no válido"},
      {"sub/a:b.txt", "Nombre de archivo no válido"},
      {"C:x.txt", "La entrada queda fuera de la carpeta temporal"},
      {"punto./x.txt", "Nombre de archivo no válido"},
      {"blanco /x.txt", "Nombre de archivo no válido"},
      {".../x.txt", "Nombre de archivo no válido"},
      {". ./x.txt", "Nombre de archivo no válido"},
      {"final.", "Nombre de archivo no válido"},
      {largo + ".txt", "Nombre de archivo demasiado largo"},
      {profundo + "f.txt", "Nombre de archivo demasiado largo"},
  };
  for (const auto& [nombre, causa] : casos) {
    SCOPED_TRACE(nombre.substr(0, 40));
    fs::remove_all(destino_);
    fs::create_directories(destino_);
    // Each bad name sits between two good entries, which must still install.
    CrearPaquete(paquete_, {{"antes.txt", "1"}, {nombre, "malo"}, {"despues.txt", "2"}});
    Registro r;
    ResultadoZip res = Extraer(r);
    ASSERT_TRUE(res.abierto);
    ASSERT_EQ(r.omitidos.size(), 1u);
    EXPECT_EQ(r.omitidos[0].razon, 113);
    // The cause text is checked exactly, not only the reason.
    EXPECT_EQ(r.causas[0], causa);
    EXPECT_EQ(res.escritos, 2);
    EXPECT_EQ(Arbol(destino_), (std::set<std::string>{"antes.txt", "despues.txt"}));
  }
}

// A disk that fills during extraction: the entry is skipped and the cause
// is the system's text for a full disk.
TEST_F(ZipTest, FullDiskNamesItsCause) {
  // A 1-byte file and 200000 random bytes.
  CrearPaquete(paquete_, {{"chico.txt", "1"}, {"grande.bin", Aleatorio(200000, 9)}});
  // The child runs with 100000 as the file-size limit: the small file fits and the big one cannot.
  // Each failed check returns its own code, so the parent can tell which one it was.
  const int codigo = trelvo::pruebas::EnProcesoHijo(
      [&] {
        Registro r;
        ResultadoZip res = Extraer(r);
        if (!res.abierto || r.omitidos.size() != 1) return 10;
        if (r.omitidos[0].nombre != "grande.bin" || r.omitidos[0].razon != 113) return 11;
        return r.causas[0] == "Disco lleno" ? 0 : 12;
      },
      false, 100000);
  EXPECT_EQ(codigo, 0);
  // No partial grande.bin is left behind.
  EXPECT_FALSE(fs::exists(destino_ / "grande.bin"));
}

// An entry whose method this build cannot decode (here: strong
// encryption) is skipped with a cause that names it, never read as a wrong
// password; the other entries install.
TEST_F(ZipTest, UnsupportedMethodIsNamedNotAWrongPassword) {
  // Three entries; fuerte.bin is the one whose headers are rewritten below.
  CrearPaquete(paquete_, {{"a.txt", "a"}, {"fuerte.bin", "xy", "", false, false, false, true}, {"c.txt", "c"}});
  // Mark the entry as strongly encrypted (general purpose bits 0 and 6), in
  // its local header and in the central directory.
  std::string bytes = Leer(paquete_);
  // Runs for the local signature, then the central one. Each time it finds the first "fuerte.bin",
  // steps back to the signature before it, and sets bits 0 and 6 (0x41) in the flags, at offset 6
  // in a local header or 8 in a central one.
  for (const std::string& firma : {std::string("PK\x03\x04", 4), std::string("PK\x01\x02", 4)}) {
    const std::size_t nombre = bytes.find("fuerte.bin");
    const std::size_t cabecera = bytes.rfind(firma, nombre);
    ASSERT_NE(cabecera, std::string::npos);
    const std::size_t banderas = cabecera + (firma[2] == '\x03' ? 6 : 8);
    bytes[banderas] = static_cast<char>(bytes[banderas] | 0x41);
    // Uppercasing the name just found makes the next find land on the central directory's copy.
    bytes.replace(nombre, 10, "FUERTE.BIN");  // the next search finds the central entry
  }
  Escribir(paquete_, bytes);
  Registro r;
  // A password is given, so the skip must come from the method, not from a password check. That is
  // why the reason is 108 rather than 106.
  ResultadoZip res = Extraer(r, "clave");
  ASSERT_TRUE(res.abierto);
  ASSERT_EQ(r.omitidos.size(), 1u);
  EXPECT_EQ(r.omitidos[0].razon, 108);
  EXPECT_EQ(r.causas[0], "Método de cifrado no admitido");
  EXPECT_EQ(res.escritos, 2);
}

// --- packages written by other tools ----------------------------------------

// Runs a shell script in a folder; true when it ends well.
bool Guion(const fs::path& carpeta, const std::string& guion) {
  // The script's output is discarded, and only its exit status counts.
  const std::string cmd = "cd '" + carpeta.string() + "' && (" + guion + ") >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Writes p.zip from the files of ./src as stored entries, then turns each
// into the given method with the given compressor's output (raw data, CRC
// and size of the original): entries no tool here writes, as other tools do.
const char* kCambiarMetodo = R"PY(
import os, struct, subprocess, sys, zipfile, zlib
metodo, compresor = int(sys.argv[1]), sys.argv[2:]
info = {}
with zipfile.ZipFile("p.zip", "w") as z:
    for raiz, _, archivos in os.walk("src"):
        for a in sorted(archivos):
            ruta = os.path.join(raiz, a)
            datos = open(ruta, "rb").read()
            crudo = subprocess.run(compresor, input=datos, stdout=subprocess.PIPE, check=True).stdout
            nombre = os.path.relpath(ruta, "src")
            z.writestr(zipfile.ZipInfo(nombre), crudo)
            info[nombre] = (zlib.crc32(datos), len(datos))
b = bytearray(open("p.zip", "rb").read())
def poner(o, metodo_en, crc_en, largo_en, nombre):
    crc, largo = info[nombre]
    struct.pack_into("<H", b, o + metodo_en, metodo)
    struct.pack_into("<I", b, o + crc_en, crc)
    struct.pack_into("<I", b, o + largo_en, largo)
with zipfile.ZipFile("p.zip") as z:
    for zi in z.infolist():
        poner(zi.header_offset, 8, 14, 22, zi.filename)
e = b.rfind(b"PK\x05\x06")
n, o = struct.unpack_from("<H", b, e + 10)[0], struct.unpack_from("<I", b, e + 16)[0]
for _ in range(n):
    ln, le, lc = struct.unpack_from("<HHH", b, o + 28)
    poner(o, 10, 16, 24, bytes(b[o + 46:o + 46 + ln]).decode())
    o += 46 + ln + le + lc
open("p.zip", "wb").write(b)
)PY";

// Python's deflated package with every central record giving its local
// header's offset only in a Zip64 extra field (the record's own field all
// ones), as writers do past 4 GiB.
const char* kDesplazamientosZip64 = R"PY(
import os, struct, zipfile
with zipfile.ZipFile("p.zip", "w", zipfile.ZIP_DEFLATED) as z:
    for raiz, _, archivos in os.walk("src"):
        for a in sorted(archivos):
            z.write(os.path.join(raiz, a), os.path.relpath(os.path.join(raiz, a), "src"))
b = bytearray(open("p.zip", "rb").read())
e = b.rfind(b"PK\x05\x06")
n, tam, o = struct.unpack_from("<HII", b, e + 10)
cd, p = bytearray(), o
for _ in range(n):
    ln, le, lc = struct.unpack_from("<HHH", b, p + 28)
    r = bytearray(b[p:p + 46 + ln + le + lc])
    local = struct.unpack_from("<I", r, 42)[0]
    struct.pack_into("<I", r, 42, 0xFFFFFFFF)
    struct.pack_into("<H", r, 30, le + 12)
    cd += r[:46 + ln] + struct.pack("<HHQ", 1, 8, local) + r[46 + ln:]
    p += 46 + ln + le + lc
fin = bytearray(b[o + tam:])
struct.pack_into("<I", fin, 12, len(cd))
open("p.zip", "wb").write(b[:o] + cd + fin)
)PY";

// One package made by another tool: the script that writes it, the entries expected to be skipped
// with their causes, and the source files that must then be absent.
struct CasoHerramienta {
  const char* nombre;
  std::string guion;                                          // writes p.zip in the test's folder, from ./src
  std::vector<std::pair<std::string, std::string>> omitidos;  // name, cause (reason 108)
  std::set<std::string> faltan;                               // files of src not installed
};

// What the common extract tools install from packages that other tools
// write (methods libzip does not decode here, bytes before the archive,
// data descriptors, Zip64, a folder known only by its attributes), this
// installs too; a method that no library here decodes is named.
TEST_F(ZipTest, PackagesOfOtherToolsInstallAsTheCommonToolsDo) {
  // Sources: 62000 bytes of text with 2000 random bytes inside, plus 40000 random bytes and an
  // empty file in Sub.
  const fs::path src = tmp_ / "src";
  Escribir(src / "texto.txt", std::string(30000, 'a') + Aleatorio(2000, 3) + std::string(30000, 'b'));
  Escribir(src / "Sub/datos.bin", Aleatorio(40000, 4));
  Escribir(src / "Sub/vacio.txt", "");
  // The two Python scripts are written next to src so the cases can run them by name.
  std::ofstream(tmp_ / "cambiar.py") << kCambiarMetodo;
  std::ofstream(tmp_ / "zip64.py") << kDesplazamientosZip64;
  // 7000 random bytes put ahead of the archive, where a self-extractor's program would be.
  const std::string stub = "head -c 7000 /dev/urandom > stub && ";
  const std::vector<CasoHerramienta> casos = {
      {"7-Zip LZMA", "cd src && 7z a -tzip -mm=LZMA ../p.zip . ", {}, {}},
      {"7-Zip XZ", "cd src && 7z a -tzip -mm=XZ ../p.zip . ", {}, {}},
      {"7-Zip BZip2", "cd src && 7z a -tzip -mm=BZip2 ../p.zip . ", {}, {}},
      {"Python LZMA (end marker)",
       "cd src && python3 -c 'import zipfile,os; z=zipfile.ZipFile(\"../p.zip\",\"w\",zipfile.ZIP_LZMA); "
       "[z.write(os.path.join(r,f)) for r,_,fs in os.walk(\".\") for f in fs]; z.close()'",
       {},
       {}},
      {"Python BZIP2",
       "cd src && python3 -c 'import zipfile,os; z=zipfile.ZipFile(\"../p.zip\",\"w\",zipfile.ZIP_BZIP2); "
       "[z.write(os.path.join(r,f)) for r,_,fs in os.walk(\".\") for f in fs]; z.close()'",
       {},
       {}},
      {"Zstandard", "python3 cambiar.py 93 zstd -q -c", {}, {}},
      {"XZ from the xz tool", "python3 cambiar.py 95 xz -c", {}, {}},
      {"Info-ZIP behind a self-extractor's stub",
       stub + "cd src && zip -qr ../a.zip . && cd .. && cat stub a.zip > p.zip",
       {},
       {}},
      {"the same with its offsets adjusted (zip -A)",
       stub + "cd src && zip -qr ../a.zip . && cd .. && cat stub a.zip > p.zip && zip -qA p.zip",
       {},
       {}},
      {"Zip64 behind a stub", stub + "cd src && zip -qr -fz ../a.zip . && cd .. && cat stub a.zip > p.zip", {}, {}},
      {"bsdtar (data descriptors)", "cd src && bsdtar --format zip -cf ../p.zip .", {}, {}},
      {"local headers found through Zip64 fields", "python3 zip64.py", {}, {}},
      // PPMd, decoded through libarchive.
      {"7-Zip PPMd", "cd src && 7z a -tzip -m0=PPMd ../p.zip . ", {}, {}},
      {"7-Zip PPMd, strongest", "cd src && 7z a -tzip -m0=PPMd -mx=9 ../p.zip . ", {}, {}},
      // 7-Zip stores what does not compress (the random bytes); the text
      // goes in a method no library here decodes.
      {"7-Zip Deflate64",
       "cd src && 7z a -tzip -mm=Deflate64 ../p.zip . ",
       {{"texto.txt", "Método de compresión no admitido: Deflate64"}},
       {"texto.txt"}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    // zip and 7z a add to an archive that already exists, so the previous case's archives are
    // removed first.
    fs::remove(tmp_ / "p.zip");
    fs::remove(tmp_ / "a.zip");
    ASSERT_TRUE(Guion(tmp_, caso.guion));
    fs::remove_all(destino_);
    fs::create_directories(destino_);
    Registro r;
    ResultadoZip res = Extraer(r, "", tmp_ / "p.zip");
    ASSERT_TRUE(res.abierto) << res.error;
    std::vector<std::pair<std::string, std::string>> omitidos;
    // Every skip must have reason 108. Names and causes are paired and sorted, so the order of the
    // notices does not matter.
    for (std::size_t i = 0; i < r.omitidos.size(); ++i) {
      EXPECT_EQ(r.omitidos[i].razon, 108);
      omitidos.emplace_back(r.omitidos[i].nombre, r.causas[i]);
    }
    auto esperados = caso.omitidos;
    std::sort(omitidos.begin(), omitidos.end());
    std::sort(esperados.begin(), esperados.end());
    EXPECT_EQ(omitidos, esperados);
    // A file listed as missing must not exist, and every other one must equal its source byte for
    // byte.
    for (const char* n : {"texto.txt", "Sub/datos.bin", "Sub/vacio.txt"}) {
      if (caso.faltan.count(n))
        EXPECT_FALSE(fs::exists(destino_ / n)) << n;
      else
        EXPECT_TRUE(Leer(destino_ / n) == Leer(src / n)) << n;
    }
    // Sub must be made in every case.
    EXPECT_TRUE(fs::is_directory(destino_ / "Sub"));
    SinTemporales();
  }
}

// A folder entry known only by its DOS attribute (no final "/") is a
// folder, as the common tools make it, even with nothing inside.
TEST_F(ZipTest, FolderByItsAttributeAlone) {
  // Entries "Carpeta" and "Vacia" carry create_system 0 (MS-DOS) and the directory attribute 0x10
  // but no final "/". Only Carpeta/a.txt holds data.
  ASSERT_TRUE(Guion(tmp_, R"(python3 -c '
import zipfile
with zipfile.ZipFile("p.zip", "w") as z:
    for nombre in ("Carpeta", "Vacia"):
        zi = zipfile.ZipInfo(nombre); zi.create_system = 0; zi.external_attr = 0x10
        z.writestr(zi, b"")
    z.writestr("Carpeta/a.txt", b"hola")
')"));
  Registro r;
  ResultadoZip res = Extraer(r, "", tmp_ / "p.zip");
  ASSERT_TRUE(res.abierto) << res.error;
  EXPECT_TRUE(r.omitidos.empty());
  // Only a.txt counts; the two attribute folders are made as folders.
  EXPECT_EQ(res.escritos, 1);
  EXPECT_EQ(Arbol(destino_), (std::set<std::string>{"Carpeta", "Carpeta/a.txt", "Vacia"}));
  EXPECT_TRUE(fs::is_directory(destino_ / "Vacia"));
  EXPECT_EQ(Leer(destino_ / "Carpeta/a.txt"), "hola");
}

// Empty entries without a final "/" are read as the common tools read them:
// the DOS directory attribute counts for DOS and Windows makers only, the
// mode for Unix ones. An empty file from a Unix tool whose DOS byte is 0xFF
// (mode 0) is a file.
TEST_F(ZipTest, EmptyEntriesByTheirMakersAttributes) {
  // In the zip format, creator systems 0, 10, 14, 3 and 7 are MS-DOS, NTFS, VFAT, Unix and
  // Macintosh. Unix entries carry their mode in the high 16 bits of external_attr.
  ASSERT_TRUE(Guion(tmp_, R"(python3 -c '
import stat, zipfile
casos = [("dos_carpeta", 0, 0x10), ("ntfs_carpeta", 10, 0x10), ("vfat_carpeta", 14, 0x10),
         ("unix_vacio.txt", 3, 0xFF), ("unix_cero.txt", 3, 0x10), ("unix_carpeta", 3, (stat.S_IFDIR | 0o755) << 16),
         ("unix_archivo.txt", 3, (stat.S_IFREG | 0o644) << 16 | 0x10), ("mac_vacio.txt", 7, 0x10),
         ("dos_vacio.txt", 0, 0x20)]
with zipfile.ZipFile("p.zip", "w") as z:
    for nombre, sistema, atributos in casos:
        zi = zipfile.ZipInfo(nombre); zi.create_system = sistema; zi.external_attr = atributos
        z.writestr(zi, b"")
')"));
  Registro r;
  ResultadoZip res = Extraer(r, "", tmp_ / "p.zip");
  ASSERT_TRUE(res.abierto) << res.error;
  EXPECT_TRUE(r.omitidos.empty());
  // Folders: the three DOS-like makers with 0x10, and the Unix entry with S_IFDIR in its mode.
  for (const char* carpeta : {"dos_carpeta", "ntfs_carpeta", "vfat_carpeta", "unix_carpeta"})
    EXPECT_TRUE(fs::is_directory(destino_ / carpeta)) << carpeta;
  // Files: the Unix entries with mode 0 or S_IFREG despite 0x10 or 0xFF in the DOS byte, the
  // Macintosh one with 0x10, and the DOS one with only 0x20.
  for (const char* archivo :
       {"unix_vacio.txt", "unix_cero.txt", "unix_archivo.txt", "mac_vacio.txt", "dos_vacio.txt"}) {
    EXPECT_TRUE(fs::is_regular_file(destino_ / archivo)) << archivo;
    EXPECT_EQ(Leer(destino_ / archivo), "") << archivo;
  }
  // Five files are written; folders do not count.
  EXPECT_EQ(res.escritos, 5);
}

// A package of thousands of entries is read as slices of its directory:
// every entry lands, its notice in the package's order, with Zip64 records
// and bytes before the archive as well.
TEST_F(ZipTest, ManyEntriesReadInSlicesOfTheDirectory) {
  // 2600 small files spread over 13 folders.
  const fs::path src = tmp_ / "src";
  for (int i = 0; i < 2600; ++i)
    Escribir(src / ("c" + std::to_string(i % 13)) / ("f" + std::to_string(i) + ".txt"), "archivo " + std::to_string(i));
  // Once as a plain Info-ZIP package, and once with Zip64 records forced (-fz) behind 5000 random
  // bytes.
  for (const std::string& guion : {std::string("cd src && zip -qr ../p.zip ."),
                                   std::string("head -c 5000 /dev/urandom > stub && cd src && zip -qr -fz ../a.zip . "
                                               "&& cd .. && cat stub a.zip > p.zip")}) {
    SCOPED_TRACE(guion);
    fs::remove(tmp_ / "p.zip");
    fs::remove(tmp_ / "a.zip");
    ASSERT_TRUE(Guion(tmp_, guion));
    fs::remove_all(destino_);
    fs::create_directories(destino_);
    Registro r;
    ResultadoZip res = Extraer(r, "", tmp_ / "p.zip");
    ASSERT_TRUE(res.abierto) << res.error;
    EXPECT_TRUE(r.omitidos.empty());
    EXPECT_EQ(res.escritos, 2600);
    // The notices follow the directory's order, as unzip lists it.
    ASSERT_TRUE(Guion(tmp_, "unzip -Z1 p.zip | grep -v '/$' > orden.txt"));
    std::ifstream orden(tmp_ / "orden.txt");
    std::vector<std::string> esperado;
    for (std::string l; std::getline(orden, l);) {
      std::replace(l.begin(), l.end(), '/', '\\');
      esperado.push_back(l);
    }
    EXPECT_EQ(r.archivos, esperado);
    // Checks the content of every 97th file.
    for (int i = 0; i < 2600; i += 97) {
      const std::string n = "c" + std::to_string(i % 13) + "/f" + std::to_string(i) + ".txt";
      EXPECT_EQ(Leer(destino_ / n), "archivo " + std::to_string(i)) << n;
    }
  }
}

}  // namespace
