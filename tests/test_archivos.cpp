// File-system operations on a temporary prefix: the results the callers
// rely on, the error numbers and descriptions, and what survives a failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "base/error.h"
#include "support/prefijo_temporal.h"
#include "support/variable.h"
#include "winsvc/archivos.h"

namespace fs = std::filesystem;
using trelvo::CoincideComodin;
using trelvo::Error;
using trelvo::SistemaArchivos;
using trelvo::pruebas::EnProcesoHijo;
using trelvo::pruebas::EsRoot;
using trelvo::pruebas::PrefijoTemporal;
using trelvo::pruebas::VariableTemporal;

namespace {

// Number and description of the Error an operation throws; {0, ""} when none.
template <typename F>
std::pair<int, std::string> Fallo(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return {e.Numero(), e.what()};
  }
  return {0, ""};
}

std::set<std::string> Nombres(const fs::path& carpeta) {
  std::set<std::string> r;
  for (const auto& e : fs::directory_iterator(carpeta)) r.insert(e.path().filename().string());
  return r;
}

void SoloLectura(const fs::path& p) { ::chmod(p.c_str(), 0444); }

class Archivos : public ::testing::Test {
 protected:
  PrefijoTemporal t;
  SistemaArchivos& fso = t.archivos();
};

}  // namespace

TEST(Comodines, SeleccionanComoEnWindowsSinDistinguirMayusculas) {
  struct Caso {
    const char* patron;
    const char* nombre;
    bool coincide;
  } casos[] = {
      {"*.tmp", "a.tmp", true},   {"*.tmp", "A.TMP", true},
      {"*.tmp", "a.tmpx", false}, {"*.tmp", "tmp", false},
      {"*.*", "sinpunto", true},  {"*.*", "a.b.c", true},
      {"*", "x", true},           {"a*.*", "abc", true},
      {"x.*", "x", true},         {"x.*", "xy", false},
      {"?.txt", "a.txt", true},   {"?.txt", "ab.txt", false},
      {"??.txt", "a.txt", true},  {"a??", "a", true},
      {"f?.log", "f.log", true},  {"???.txt", "ab.txt", true},
      {"a?.b?.c", "a.b.c", true}, {"?b", "b", false},
      {"a??", "abcd", false},     {"a?c", "abc", true},
      {"a?c", "ac", false},       {"*.", "sinpunto", true},
      {"*.", "con.punto", false}, {"ÑANDÚ*", "ñandú.txt", true},
      {"*b*", "ABC", true},       {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.patron) + " / " + c.nombre);
    EXPECT_EQ(CoincideComodin(c.patron, c.nombre), c.coincide);
  }
}

TEST_F(Archivos, ExistenciaDeArchivosCarpetasYUnidades) {
  PrefijoTemporal::Escribir(t.EnC("Datos/a.txt"), "x");
  struct Caso {
    const char* ruta;
    bool archivo, carpeta;
  } casos[] = {
      {"C:\\Datos\\a.txt", true, false},
      {"c:/DATOS/A.TXT", true, false},
      {"C:\\Datos", false, true},
      {"C:\\datos\\", false, true},
      {"C:\\", false, true},
      {"C:\\Datos\\b.txt", false, false},
      {"C:\\Datos\\*.txt", false, false},
      {"D:\\x", false, false},
      {"\\\\srv\\r\\a.txt", false, false},
      {"relativa", false, false},
      {"", false, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ruta);
    EXPECT_EQ(fso.FileExists(c.ruta), c.archivo);
    EXPECT_EQ(fso.FolderExists(c.ruta), c.carpeta);
  }
  // Host paths too.
  EXPECT_TRUE(fso.FileExists(t.EnC("Datos/a.txt").string()));
  EXPECT_TRUE(fso.FolderExists(t.Raiz().string()));

  struct Unidad {
    const char* ruta;
    bool existe;
  } unidades[] = {{"C:", true},  {"c:\\", true}, {"c", true}, {"C:\\Datos\\x", true},
                  {"D:", false}, {"d", false},   {"", false}, {"1:", false}};
  for (const auto& u : unidades) {
    SCOPED_TRACE(u.ruta);
    EXPECT_EQ(fso.DriveExists(u.ruta), u.existe);
  }
  fs::create_directory(t.Raiz() / "d");
  fs::create_directory_symlink("../d", t.Raiz() / "dosdevices" / "d:");
  EXPECT_TRUE(fso.DriveExists("D:"));
  // A link that leads nowhere is no drive.
  fs::create_directory_symlink("../falta", t.Raiz() / "dosdevices" / "e:");
  EXPECT_FALSE(fso.DriveExists("E:"));
}

TEST_F(Archivos, CreateFolderCreaUnSoloNivel) {
  fso.CreateFolder("C:\\Nueva");
  EXPECT_TRUE(fs::is_directory(t.EnC("Nueva")));
  fso.CreateFolder("C:\\nueva\\Sub\\");
  EXPECT_TRUE(fs::is_directory(t.EnC("Nueva/Sub")));
  PrefijoTemporal::Escribir(t.EnC("archivo.txt"), "x");

  struct Caso {
    const char* ruta;
    int numero;
    const char* descripcion;
  } casos[] = {
      {"C:\\NUEVA", 58, "El archivo ya existe: C:\\NUEVA"},
      {"C:\\archivo.txt", 58, "El archivo ya existe: C:\\archivo.txt"},
      {"C:\\Falta\\Hijo", 76, "Ruta de acceso no encontrada: C:\\Falta\\Hijo"},
      {"D:\\x", 68, "Dispositivo no disponible: D:\\x"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ruta);
    auto [n, d] = Fallo([&] { fso.CreateFolder(c.ruta); });
    EXPECT_EQ(n, c.numero);
    EXPECT_EQ(d, c.descripcion);
  }
  EXPECT_FALSE(fs::exists(t.EnC("Falta")));
}

TEST_F(Archivos, DeleteFileConComodinesYSoloLectura) {
  for (const char* n : {"a.tmp", "B.TMP", "c.txt", "d", "e.tmpx"}) PrefijoTemporal::Escribir(t.EnC("X") / n, "x");
  fs::create_directory(t.EnC("X/carpeta.tmp"));

  fso.DeleteFile("C:\\x\\*.TMP", false);
  EXPECT_EQ(Nombres(t.EnC("X")), (std::set<std::string>{"c.txt", "d", "e.tmpx", "carpeta.tmp"}));

  fso.DeleteFile("c:/X/C.TXT", false);
  EXPECT_FALSE(fs::exists(t.EnC("X/c.txt")));

  // "*.*" takes names without a dot too, but never a folder.
  fso.DeleteFile("C:\\X\\*.*", false);
  EXPECT_EQ(Nombres(t.EnC("X")), (std::set<std::string>{"carpeta.tmp"}));

  struct Caso {
    const char* patron;
    int numero;
    const char* descripcion;
  } casos[] = {
      {"C:\\X\\*.tmp", 53, "No se encontró el archivo: C:\\X\\*.tmp"},
      {"C:\\X\\nada.txt", 53, "No se encontró el archivo: C:\\X\\nada.txt"},
      {"C:\\X\\carpeta.tmp", 53, "No se encontró el archivo: C:\\X\\carpeta.tmp"},
      {"C:\\Falta\\*.tmp", 76, "Ruta de acceso no encontrada: C:\\Falta\\*.tmp"},
      {"C:\\Falta\\a.tmp", 76, "Ruta de acceso no encontrada: C:\\Falta\\a.tmp"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.patron);
    auto [n, d] = Fallo([&] { fso.DeleteFile(c.patron, true); });
    EXPECT_EQ(n, c.numero);
    EXPECT_EQ(d, c.descripcion);
  }

  // Read-only: refused without force (the file stays), removed with it.
  PrefijoTemporal::Escribir(t.EnC("X/ro.txt"), "x");
  SoloLectura(t.EnC("X/ro.txt"));
  auto [n, d] = Fallo([&] { fso.DeleteFile("C:\\X\\RO.TXT", false); });
  EXPECT_EQ(n, 70);
  EXPECT_EQ(d, "Permiso denegado: C:\\X\\RO.TXT");
  EXPECT_TRUE(fs::exists(t.EnC("X/ro.txt")));
  auto [n2, d2] = Fallo([&] { fso.DeleteFile("C:\\X\\r?.*", false); });
  EXPECT_EQ(n2, 70);
  EXPECT_EQ(d2, "Permiso denegado: C:\\X\\ro.txt");
  fso.DeleteFile("C:\\X\\*.txt", true);
  EXPECT_FALSE(fs::exists(t.EnC("X/ro.txt")));
}

TEST_F(Archivos, DeleteFolderBorraTodoElContenido) {
  PrefijoTemporal::Escribir(t.EnC("Arbol/a/b/f.txt"), "x");
  PrefijoTemporal::Escribir(t.EnC("Arbol/ro.txt"), "x");
  SoloLectura(t.EnC("Arbol/ro.txt"));
  ::chmod(t.EnC("Arbol/a/b").c_str(), 0555);

  // Without force a read-only file stops it before anything is removed.
  auto [n, d] = Fallo([&] { fso.DeleteFolder("C:\\Arbol", false); });
  EXPECT_EQ(n, 70);
  EXPECT_EQ(d, "Permiso denegado: C:\\Arbol\\ro.txt");
  EXPECT_TRUE(fs::exists(t.EnC("Arbol/a/b/f.txt")));

  fso.DeleteFolder("c:\\ARBOL\\", true);
  EXPECT_FALSE(fs::exists(t.EnC("Arbol")));

  for (const char* c : {"Log1", "log2", "Otro"}) fs::create_directories(t.EnC("Z") / c / "dentro");
  PrefijoTemporal::Escribir(t.EnC("Z/log3"), "un archivo, no una carpeta");
  fso.DeleteFolder("C:\\Z\\LOG*", false);
  EXPECT_EQ(Nombres(t.EnC("Z")), (std::set<std::string>{"Otro", "log3"}));

  struct Caso {
    const char* patron;
    int numero;
  } casos[] = {{"C:\\Z\\log*", 76},  {"C:\\Z\\Nada", 76}, {"C:\\Z\\log3", 76},
               {"C:\\Falta\\*", 76}, {"C:\\", 70},        {"C:", 70}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.patron);
    EXPECT_EQ(Fallo([&] { fso.DeleteFolder(c.patron, true); }).first, c.numero);
  }
  EXPECT_TRUE(fs::exists(t.EnC("windows/system32")));
}

TEST_F(Archivos, DeleteFolderNoSigueEnlaces) {
  PrefijoTemporal::Escribir(t.Raiz() / "fuera" / "valioso.txt", "x");
  fs::create_directories(t.EnC("Carp"));
  fs::create_directory_symlink(t.Raiz() / "fuera", t.EnC("Carp/enlace"));
  fso.DeleteFolder("C:\\Carp", true);
  EXPECT_FALSE(fs::exists(t.EnC("Carp")));
  EXPECT_TRUE(fs::exists(t.Raiz() / "fuera" / "valioso.txt"));
}

TEST_F(Archivos, CopyFileDestinosYSobrescritura) {
  PrefijoTemporal::Escribir(t.EnC("Org/Datos.TXT"), "nuevo");
  ::chmod(t.EnC("Org/Datos.TXT").c_str(), 0640);
  fs::create_directories(t.EnC("Dst"));

  // A destination ending in "\" is a folder receiving the file's own name.
  fso.CopyFile("C:\\org\\datos.txt", "C:\\DST\\");
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("Dst/Datos.TXT")), "nuevo");
  EXPECT_EQ(fs::status(t.EnC("Dst/Datos.TXT")).permissions(), fs::status(t.EnC("Org/Datos.TXT")).permissions());
  EXPECT_EQ(fs::last_write_time(t.EnC("Dst/Datos.TXT")), fs::last_write_time(t.EnC("Org/Datos.TXT")));

  // Any other destination is the new file's full name; it is replaced.
  PrefijoTemporal::Escribir(t.EnC("Dst/otro.bin"), "viejo contenido más largo");
  fso.CopyFile("C:\\Org\\Datos.txt", "c:/dst/OTRO.BIN");
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("Dst/otro.bin")), "nuevo");
  EXPECT_EQ(Nombres(t.EnC("Dst")), (std::set<std::string>{"Datos.TXT", "otro.bin"}));

  PrefijoTemporal::Escribir(t.EnC("Dst/ro.txt"), "protegido");
  SoloLectura(t.EnC("Dst/ro.txt"));
  PrefijoTemporal::Escribir(t.EnC("Dst/existe.txt"), "queda");
  fs::create_directories(t.EnC("Dst/LEEME"));

  struct Caso {
    const char* origen;
    const char* destino;
    bool sobrescribir;
    int numero;
    const char* descripcion;
  } casos[] = {
      {"C:\\Org\\Datos.txt", "C:\\Dst\\existe.txt", false, 58, "El archivo ya existe: C:\\Dst\\existe.txt"},
      {"C:\\Org\\Datos.txt", "C:\\Dst\\ro.txt", true, 70, "Permiso denegado: C:\\Dst\\ro.txt"},
      {"C:\\Org\\Datos.txt", "C:\\Dst\\LEEME", true, 70, "Permiso denegado: C:\\Dst\\LEEME"},
      {"C:\\Org\\Falta.txt", "C:\\Dst\\", true, 53, "No se encontró el archivo: C:\\Org\\Falta.txt"},
      {"C:\\Org", "C:\\Dst\\", true, 53, "No se encontró el archivo: C:\\Org"},
      {"C:\\Org\\Datos.txt", "C:\\NoHay\\", true, 76, "Ruta de acceso no encontrada: C:\\NoHay\\"},
      {"C:\\Org\\Datos.txt", "C:\\NoHay\\f.txt", true, 76, "Ruta de acceso no encontrada: C:\\NoHay\\f.txt"},
      {"C:\\Org\\Datos.txt", "C:\\Org\\DATOS.TXT", true, 70, "Permiso denegado: C:\\Org\\DATOS.TXT"},
      {"C:\\Org\\*.nada", "C:\\Dst\\", true, 53, "No se encontró el archivo: C:\\Org\\*.nada"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.origen) + " -> " + c.destino);
    auto [n, d] = Fallo([&] { fso.CopyFile(c.origen, c.destino, c.sobrescribir); });
    EXPECT_EQ(n, c.numero);
    EXPECT_EQ(d, c.descripcion);
  }
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("Dst/ro.txt")), "protegido");
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("Dst/existe.txt")), "queda");
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("Org/Datos.TXT")), "nuevo");
  // No temporary file is left behind by the failures.
  EXPECT_EQ(Nombres(t.EnC("Dst")), (std::set<std::string>{"Datos.TXT", "otro.bin", "ro.txt", "existe.txt", "LEEME"}));
}

// The bytes go through the kernel when it can copy between the two file
// systems, else through a buffer; either way the copy is whole.
TEST_F(Archivos, CopyFileCopiaTodoElContenido) {
  std::string grande(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<char>((i * 7919) >> 5);
  PrefijoTemporal::Escribir(t.EnC("Org/grande.bin"), grande);
  fs::create_directories(t.EnC("Dst"));
  fso.CopyFile("C:\\Org\\grande.bin", "C:\\Dst\\grande.bin");
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("Dst/grande.bin")), grande);

  // Another file system, when the machine has one at hand.
  if (fs::is_directory("/dev/shm")) {
    const fs::path otro = fs::path("/dev/shm") / ("trelvo-prueba-" + std::to_string(::getpid()));
    PrefijoTemporal::Escribir(otro, grande);
    fso.CopyFile(otro.string(), "C:\\Dst\\de-otro.bin");
    fs::remove(otro);
    EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("Dst/de-otro.bin")), grande);
  }

  // A file that reports size 0 but has content is read to its end.
  fso.CopyFile("/proc/self/status", "C:\\Dst\\status.txt");
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("Dst/status.txt")).rfind("Name:", 0), 0u);
}

// The copy has the source's mode whatever the umask would strip from it,
// to a new file and over an old one.
TEST_F(Archivos, CopyFileConservaElModo) {
  const mode_t antes = ::umask(022);
  fs::create_directories(t.EnC("Dst"));
  for (mode_t modo : {0644, 0666, 0755, 0600, 0640, 0777}) {
    SCOPED_TRACE(modo);
    PrefijoTemporal::Escribir(t.EnC("Org/m.bin"), "m");
    ::chmod(t.EnC("Org/m.bin").c_str(), modo);
    for (bool nuevo : {true, false}) {
      if (nuevo) fs::remove(t.EnC("Dst/m.bin"));
      fso.CopyFile("C:\\Org\\m.bin", "C:\\Dst\\m.bin");
      struct stat st {};
      ASSERT_EQ(::stat(t.EnC("Dst/m.bin").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, modo) << (nuevo ? "new file" : "old file");
    }
  }
  ::umask(antes);
}

TEST_F(Archivos, CopyFileConComodinesCopiaCadaCoincidencia) {
  for (const char* n : {"a.dll", "B.DLL", "c.txt"}) PrefijoTemporal::Escribir(t.EnC("Org") / n, n);
  fs::create_directories(t.EnC("Org/sub.dll"));
  fs::create_directories(t.EnC("Dst"));
  fso.CopyFile("C:\\Org\\*.dll", "C:\\Dst");
  EXPECT_EQ(Nombres(t.EnC("Dst")), (std::set<std::string>{"a.dll", "B.DLL"}));
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("Dst/B.DLL")), "B.DLL");
}

TEST_F(Archivos, NombresDeExtensionYCarpetaPadre) {
  struct Caso {
    const char* ruta;
    const char* extension;
    const char* padre;
  } casos[] = {
      {"C:\\a\\b.txt", "txt", "C:\\a"},
      {"C:\\a\\b.tar.GZ", "GZ", "C:\\a"},
      {"C:\\a.d\\LEEME", "", "C:\\a.d"},
      {"C:\\a\\b\\", "", "C:\\a"},
      {"C:\\a", "", "C:\\"},
      {"C:\\", "", ""},
      {"C:", "", ""},
      {"b.txt", "txt", ""},
      {"", "", ""},
      {"/home/ana/p.upd", "upd", "/home/ana"},
      {"/p.upd", "upd", "/"},
      {"c:/x/y.ini", "ini", "c:/x"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ruta);
    EXPECT_EQ(SistemaArchivos::GetExtensionName(c.ruta), c.extension);
    EXPECT_EQ(SistemaArchivos::GetParentFolderName(c.ruta), c.padre);
  }
}

TEST_F(Archivos, CarpetasEspecialesYContenidoDeCarpetas) {
  EXPECT_EQ(fso.GetSpecialFolder(0), "C:\\windows");
  EXPECT_EQ(fso.GetSpecialFolder(1), "C:\\windows\\system32");
  EXPECT_TRUE(fso.FolderExists(fso.GetSpecialFolder(1)));
  EXPECT_EQ(Fallo([&] { fso.GetSpecialFolder(7); }).first, 5);

  PrefijoTemporal::Escribir(t.EnC("C1/f1.txt"), "12345");
  PrefijoTemporal::Escribir(t.EnC("C1/F2"), "");
  fs::create_directories(t.EnC("C1/sub/x"));
  auto c = fso.GetFolder("c:\\c1");
  std::sort(c.archivos.begin(), c.archivos.end());
  EXPECT_EQ(c.archivos, (std::vector<std::string>{"F2", "f1.txt"}));
  EXPECT_EQ(c.subcarpetas, (std::vector<std::string>{"sub"}));
  EXPECT_TRUE(fso.GetFolder("C:\\C1\\sub\\x").archivos.empty());
  EXPECT_EQ(Fallo([&] { fso.GetFolder("C:\\Falta"); }),
            (std::pair<int, std::string>{76, "Ruta de acceso no encontrada: C:\\Falta"}));

  EXPECT_EQ(fso.GetFileSize("C:\\C1\\F1.TXT"), 5u);
  EXPECT_EQ(fso.GetFileSize("C:\\C1\\F2"), 0u);
  EXPECT_EQ(Fallo([&] { fso.GetFileSize("C:\\C1\\sub"); }).first, 53);
}

TEST_F(Archivos, TextoEnLaPaginaDeCodigosOEnUtf8) {
  struct Caso {
    std::string bytes;
    std::string texto;
    bool utf8;
  } casos[] = {
      {"hola\r\n", "hola\r\n", false},
      {"a\xf1o \x80", "año €", false},  // Windows-1252
      {"a\xc3\xb1o", "año", true},      // valid UTF-8, not ASCII
      {"\xc3\xb1\xff", "Ã±ÿ", false},   // invalid UTF-8: byte by byte
      {"", "", false},
  };
  int i = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    std::string nombre = "C:\\T\\f" + std::to_string(i++) + ".txt";
    PrefijoTemporal::Escribir(fso.AHost(nombre), c.bytes);
    bool utf8 = !c.utf8;
    EXPECT_EQ(fso.LeerTexto(nombre, false, &utf8), c.texto);
    EXPECT_EQ(utf8, c.utf8);
    // Written back in the encoding it was read in: the same bytes.
    fso.EscribirTexto(nombre, c.texto, utf8);
    EXPECT_EQ(PrefijoTemporal::Leer(fso.AHost(nombre)), c.bytes);
  }
  // Characters outside the code page become "?" in a single-byte file.
  fso.EscribirTexto("C:\\T\\g.txt", "π€");
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("T/g.txt")), "?\x80");

  // crear: a missing file is made empty; without it the read fails.
  EXPECT_EQ(Fallo([&] { fso.LeerTexto("C:\\T\\nuevo.txt", false); }),
            (std::pair<int, std::string>{53, "No se encontró el archivo: C:\\T\\nuevo.txt"}));
  EXPECT_EQ(fso.LeerTexto("C:\\T\\nuevo.txt", true), "");
  EXPECT_TRUE(fs::is_regular_file(t.EnC("T/nuevo.txt")));
  EXPECT_EQ(Fallo([&] { fso.LeerTexto("C:\\Falta\\x.txt", true); }).first, 76);
  EXPECT_EQ(Fallo([&] { fso.LeerTexto("C:\\T", true); }).first, 70);
  EXPECT_EQ(Fallo([&] { fso.EscribirTexto("C:\\T", "x"); }).first, 70);
  EXPECT_EQ(Fallo([&] { fso.EscribirTexto("C:\\Falta\\x.txt", "x"); }).first, 76);
}

TEST_F(Archivos, EscribirTextoConservaPermisosYSigueEnlaces) {
  PrefijoTemporal::Escribir(t.EnC("real.ini"), "viejo");
  ::chmod(t.EnC("real.ini").c_str(), 0640);
  fs::create_symlink("real.ini", t.EnC("enlace.ini"));
  fso.EscribirTexto("C:\\enlace.ini", "nuevo");
  EXPECT_TRUE(fs::is_symlink(t.EnC("enlace.ini")));
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("real.ini")), "nuevo");
  EXPECT_EQ(fs::status(t.EnC("real.ini")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  SoloLectura(t.EnC("real.ini"));
  EXPECT_EQ(Fallo([&] { fso.EscribirTexto("C:\\real.ini", "otro"); }).first, 70);
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("real.ini")), "nuevo");
}

// Faults. As root, permissions do not stop anything: the operations then run
// in a child that gave root up, so the folder and file modes really apply.
TEST_F(Archivos, CarpetaDeSoloLecturaNoPierdeNada) {
  PrefijoTemporal::Escribir(t.EnC("RO/a.txt"), "original");
  PrefijoTemporal::Escribir(t.EnC("fuente.txt"), "fuente");
  t.PermitirATodos();
  ::chmod(t.EnC("RO").c_str(), 0555);
  int codigo = EnProcesoHijo(
      [&] {
        trelvo::ArchivosDelPrefijo f(t.prefijo());
        int fallos = 0;
        auto espera = [&](int numero, auto op) {
          try {
            op();
          } catch (const Error& e) {
            if (e.Numero() == numero) return;
          }
          ++fallos;
        };
        espera(70, [&] { f.DeleteFile("C:\\RO\\a.txt", true); });
        espera(70, [&] { f.DeleteFile("C:\\RO\\*.*", true); });
        espera(70, [&] { f.CopyFile("C:\\fuente.txt", "C:\\RO\\a.txt"); });
        espera(70, [&] { f.CopyFile("C:\\fuente.txt", "C:\\RO\\"); });
        espera(70, [&] { f.EscribirTexto("C:\\RO\\a.txt", "pisado"); });
        espera(70, [&] { f.CreateFolder("C:\\RO\\sub"); });
        espera(70, [&] { f.LeerTexto("C:\\RO\\nuevo.txt", true); });
        return fallos;
      },
      true);
  EXPECT_EQ(codigo, 0) << "operations in a read-only folder did not all give 70";
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("RO/a.txt")), "original");
  EXPECT_EQ(Nombres(t.EnC("RO")), (std::set<std::string>{"a.txt"}));
}

TEST_F(Archivos, ArchivoIlegibleDaPermisoDenegado) {
  PrefijoTemporal::Escribir(t.EnC("Secreto/clave.txt"), "contenido");
  t.PermitirATodos();
  ::chmod(t.EnC("Secreto/clave.txt").c_str(), 0000);
  int codigo = EnProcesoHijo(
      [&] {
        trelvo::ArchivosDelPrefijo f(t.prefijo());
        try {
          f.LeerTexto("C:\\Secreto\\clave.txt", true);
          return 1;
        } catch (const Error& e) {
          if (e.Numero() != 70 || std::string(e.what()) != "Permiso denegado: C:\\Secreto\\clave.txt") return 2;
        }
        try {
          f.CopyFile("C:\\Secreto\\clave.txt", "C:\\copia.txt");
          return 3;
        } catch (const Error& e) {
          if (e.Numero() != 70) return 4;
        }
        return f.FileExists("C:\\copia.txt") ? 5 : 0;
      },
      true);
  EXPECT_EQ(codigo, 0);
  ::chmod(t.EnC("Secreto/clave.txt").c_str(), 0644);
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("Secreto/clave.txt")), "contenido");
}

TEST_F(Archivos, DiscoLlenoDejaElArchivoAnteriorIntacto) {
  const std::string viejo(1000, 'v');
  PrefijoTemporal::Escribir(t.EnC("Lleno/destino.dat"), viejo);
  PrefijoTemporal::Escribir(t.EnC("Lleno/grande.dat"), std::string(64 * 1024, 'g'));
  // Files may not grow past 4 KiB in the child: every write beyond fails.
  int codigo = EnProcesoHijo(
      [&] {
        trelvo::ArchivosDelPrefijo f(t.prefijo());
        int r = 0;
        try {
          f.EscribirTexto("C:\\Lleno\\destino.dat", std::string(20000, 'n'));
          r |= 1;
        } catch (const Error& e) {
          if (e.Numero() != 61 || std::string(e.what()) != "Disco lleno: C:\\Lleno\\destino.dat") r |= 2;
        }
        try {
          f.CopyFile("C:\\Lleno\\grande.dat", "C:\\Lleno\\destino.dat");
          r |= 4;
        } catch (const Error& e) {
          if (e.Numero() != 61) r |= 8;
        }
        // A new file is written in place: the part written must go again.
        try {
          f.CopyFile("C:\\Lleno\\grande.dat", "C:\\Lleno\\nuevo.dat");
          r |= 16;
        } catch (const Error& e) {
          if (e.Numero() != 61) r |= 32;
        }
        return r;
      },
      false, 4096);
  EXPECT_EQ(codigo, 0);
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("Lleno/destino.dat")), viejo);
  EXPECT_EQ(Nombres(t.EnC("Lleno")), (std::set<std::string>{"destino.dat", "grande.dat"}));
}

namespace {

// Makes a chain of `niveles` folders named "a" below `raiz` with a file at
// the bottom, one level at a time from descriptors (the whole path is far
// longer than the host accepts in one call).
void CadenaProfunda(const fs::path& raiz, int niveles) {
  fs::create_directories(raiz);
  int fd = ::open(raiz.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < niveles; ++i) {
    ASSERT_EQ(::mkdirat(fd, "a", 0755), 0);
    const int sig = ::openat(fd, "a", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(sig, 0);
    fd = sig;
  }
  const int f = ::openat(fd, "fondo.txt", O_WRONLY | O_CREAT, 0644);
  ::close(f);
  ::close(fd);
}

// A tree of any depth goes, in time and memory linear in the tree: no
// recursion on the stack, no whole paths held for every level.
TEST_F(Archivos, DeleteFolderDeUnArbolMuyProfundo) {
  // Drive D: in memory when the host has it: folders go faster there.
  const fs::path d = t.UnidadEnMemoria('d');
  CadenaProfunda(d / "QevTmp/hondo", 20000);
  PrefijoTemporal::Escribir(d / "QevTmp/hermano/b.txt", "b");
  fso.DeleteFolder("D:\\QevTmp\\*.*", true);
  EXPECT_TRUE(fs::is_empty(d / "QevTmp"));
}

// Links inside a folder are listed as links and never followed: a link back
// up the tree is no loop.
TEST_F(Archivos, GetFolderDaLosEnlacesSinSeguirlos) {
  fs::create_directories(t.EnC("L/sub"));
  PrefijoTemporal::Escribir(t.EnC("L/f.txt"), "f");
  fs::create_directory_symlink(".", t.EnC("L/yo"));
  fs::create_directory_symlink("..", t.EnC("L/sub/padre"));
  fs::create_symlink("f.txt", t.EnC("L/aF"));
  fs::create_symlink("no-existe", t.EnC("L/roto"));
  auto c = fso.GetFolder("C:\\L");
  std::sort(c.enlaces.begin(), c.enlaces.end());
  EXPECT_EQ(c.archivos, std::vector<std::string>{"f.txt"});
  EXPECT_EQ(c.subcarpetas, std::vector<std::string>{"sub"});
  EXPECT_EQ(c.enlaces, (std::vector<std::string>{"aF", "roto", "yo"}));

  // A link copied is a link to the same place; one standing there is replaced.
  fs::create_directories(t.EnC("M"));
  fs::create_symlink("viejo", t.EnC("M/yo"));
  fso.CopiarEnlace("C:\\L\\yo", "C:\\M\\yo");
  fso.CopiarEnlace("C:\\L\\roto", "C:\\M\\roto");
  EXPECT_EQ(fs::read_symlink(t.EnC("M/yo")), ".");
  EXPECT_EQ(fs::read_symlink(t.EnC("M/roto")), "no-existe");
  fs::create_directories(t.EnC("M/carpeta"));
  EXPECT_EQ(Fallo([&] { fso.CopiarEnlace("C:\\L\\yo", "C:\\M\\carpeta"); }).first, 70);
  EXPECT_EQ(Nombres(t.EnC("M")), (std::set<std::string>{"carpeta", "roto", "yo"}));
}

// A writer killed in the middle of a replacement leaves its temporary file
// beside the destination; a later run that writes there removes the ones
// whose process is gone, and keeps those of a live process.
TEST_F(Archivos, UnaCorridaPosteriorQuitaLosTemporalesHuerfanos) {
  PrefijoTemporal::Escribir(t.EnC("D/a.txt"), "viejo");
  PrefijoTemporal::Escribir(t.EnC("src/a.txt"), "nuevo");
  const std::string huerfano = ".trelvo-999999999-7.tmp";
  const std::string vivo = ".trelvo-" + std::to_string(::getppid()) + "-3.tmp";
  PrefijoTemporal::Escribir(t.EnC("D") / huerfano, "a medias");
  PrefijoTemporal::Escribir(t.EnC("D") / vivo, "de otro proceso");
  fso.CopyFile("C:\\src\\a.txt", "C:\\D\\a.txt", true);
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("D/a.txt")), "nuevo");
  EXPECT_EQ(Nombres(t.EnC("D")), (std::set<std::string>{"a.txt", vivo}));
}

}  // namespace

// The direct writes of the package reader: folders as descriptors, never
// through a link below the first; a new file takes its name only when kept;
// a bad descriptor stays bad (nothing lands in the current folder).
TEST_F(Archivos, EscriturasDirectas) {
  const fs::path raiz = t.EnC("Directo");
  fs::create_directories(raiz);
  fs::create_directories(t.EnC("Fuera"));
  fs::create_symlink(t.EnC("Fuera"), raiz / "enlace");
  PrefijoTemporal::Escribir(raiz / "viejo.txt", "viejo");

  int fd = -1;
  ASSERT_EQ(fso.AbrirCarpetaDirecta(SistemaArchivos::kRutaHost, raiz.string(), &fd), 0);
  EXPECT_EQ(fso.CrearCarpetaDirecta(fd, "Sub"), 0);
  EXPECT_EQ(fso.CrearCarpetaDirecta(fd, "Sub"), EEXIST);
  int sub = -1;
  EXPECT_EQ(fso.AbrirCarpetaDirecta(fd, "Sub", &sub), 0);
  int enlace = -1;
  const int porEnlace = fso.AbrirCarpetaDirecta(fd, "enlace", &enlace);
  EXPECT_TRUE(porEnlace == ENOTDIR || porEnlace == ELOOP) << porEnlace;
  EXPECT_LT(enlace, 0);

  std::unique_ptr<SistemaArchivos::ArchivoNuevo> nuevo;
  ASSERT_EQ(fso.CrearArchivoDirecto(sub, "a.txt", 0644, true, true, &nuevo), 0);
  EXPECT_EQ(nuevo->Escribir("hola", 4), 0);
  nuevo->Fechar(1000000000);
  EXPECT_EQ(nuevo->Terminar(true), 0);
  EXPECT_EQ(PrefijoTemporal::Leer(raiz / "Sub" / "a.txt"), "hola");
  struct stat st {};
  ASSERT_EQ(::stat((raiz / "Sub" / "a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);

  // Over an old file: the old one stays whole until the new one is kept.
  ASSERT_EQ(fso.CrearArchivoDirecto(fd, "viejo.txt", 0644, false, false, &nuevo), 0);
  EXPECT_EQ(nuevo->Escribir("nuevo", 5), 0);
  EXPECT_EQ(PrefijoTemporal::Leer(raiz / "viejo.txt"), "viejo");
  EXPECT_EQ(nuevo->Terminar(false), 0);
  EXPECT_EQ(PrefijoTemporal::Leer(raiz / "viejo.txt"), "viejo");
  ASSERT_EQ(fso.CrearArchivoDirecto(fd, "viejo.txt", 0644, false, false, &nuevo), 0);
  EXPECT_EQ(nuevo->Escribir("nuevo", 5), 0);
  EXPECT_EQ(nuevo->Terminar(true), 0);
  EXPECT_EQ(PrefijoTemporal::Leer(raiz / "viejo.txt"), "nuevo");
  EXPECT_EQ(Nombres(raiz), (std::set<std::string>{"Sub", "enlace", "viejo.txt"}));
  ::close(sub);
  ::close(fd);

  // A folder that could not be opened (-1) is no folder: nothing is made in
  // the current one.
  const fs::path actual = fs::current_path();
  fs::current_path(t.EnC("Fuera"));
  EXPECT_EQ(fso.CrearCarpetaDirecta(-1, "x"), EBADF);
  EXPECT_EQ(fso.CrearArchivoDirecto(-1, "x.txt", 0644, true, true, &nuevo), EBADF);
  EXPECT_EQ(fso.AbrirCarpetaDirecta(-1, ".", &fd), EBADF);
  fs::current_path(actual);
  EXPECT_TRUE(fs::is_empty(t.EnC("Fuera")));

  // Bytes as they are, at most as many as asked.
  PrefijoTemporal::Escribir(raiz / "bytes.bin", std::string("a\0b\xff", 4));
  EXPECT_EQ(fso.LeerBytes(raiz / "bytes.bin"), std::string("a\0b\xff", 4));
  EXPECT_EQ(fso.LeerBytes(raiz / "bytes.bin", 2), std::string("a\0", 2));
  try {
    fso.LeerBytes(raiz / "falta.bin");
    ADD_FAILURE() << "a missing file read";
  } catch (const Error& e) {
    EXPECT_EQ(e.Numero(), trelvo::errores::kArchivoNoEncontrado);
  }
}

// A file of the working folder goes into place as a second name of the same
// file, and nothing done later to the working folder's name reaches the
// installed one: a rewrite gives the working folder a new file, a forced
// delete of a read-only copy leaves the installed file read-only.
TEST_F(Archivos, LaCarpetaDeTrabajoSeEnlazaYNadaLaCambiaDespues) {
  PrefijoTemporal::Escribir(t.EnC("QevTmp/a.txt"), "uno");
  PrefijoTemporal::Escribir(t.EnC("QevTmp/b.txt"), "b");
  SoloLectura(t.EnC("QevTmp/b.txt"));
  fs::create_directories(t.EnC("Dest"));
  fso.CopyFile("C:\\QevTmp\\a.txt", "C:\\Dest\\a.txt");
  fso.CopyFile("C:\\QevTmp\\b.txt", "C:\\Dest\\");
  EXPECT_TRUE(fs::equivalent(t.EnC("QevTmp/a.txt"), t.EnC("Dest/a.txt")));
  EXPECT_TRUE(fs::equivalent(t.EnC("QevTmp/b.txt"), t.EnC("Dest/b.txt")));
  // Copied again: already in place. The source onto itself is still refused.
  EXPECT_EQ(Fallo([&] { fso.CopyFile("C:\\QevTmp\\a.txt", "C:\\Dest\\a.txt"); }).first, 0);
  EXPECT_EQ(Fallo([&] { fso.CopyFile("C:\\QevTmp\\a.txt", "C:\\QevTmp\\a.txt"); }).first,
            trelvo::errores::kPermisoDenegado);
  // Outside the working folder a copy is a copy.
  fso.CopyFile("C:\\Dest\\a.txt", "C:\\Otra.txt");
  EXPECT_FALSE(fs::equivalent(t.EnC("Dest/a.txt"), t.EnC("Otra.txt")));

  // What a link in the working folder leads to is copied, never linked.
  PrefijoTemporal::Escribir(t.EnC("Fuera/f.txt"), "fuera");
  fs::create_symlink(t.EnC("Fuera/f.txt"), t.EnC("QevTmp/enlace.txt"));
  fs::create_directory_symlink(t.EnC("Fuera"), t.EnC("QevTmp/carpeta"));
  fso.CopyFile("C:\\QevTmp\\enlace.txt", "C:\\Dest\\enlace.txt");
  fso.CopyFile("C:\\QevTmp\\carpeta\\f.txt", "C:\\Dest\\f.txt");
  for (const char* copia : {"Dest/enlace.txt", "Dest/f.txt"}) {
    EXPECT_FALSE(fs::is_symlink(t.EnC(copia))) << copia;
    EXPECT_FALSE(fs::equivalent(t.EnC("Fuera/f.txt"), t.EnC(copia))) << copia;
    EXPECT_EQ(PrefijoTemporal::Leer(t.EnC(copia)), "fuera") << copia;
  }

  fso.EscribirBytes("C:\\QevTmp\\a.txt", "dos");
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("Dest/a.txt")), "uno");
  fso.DeleteFile("C:\\QevTmp\\b.txt", true);
  EXPECT_FALSE(fs::exists(t.EnC("QevTmp/b.txt")));
  struct stat st {};
  ASSERT_EQ(::stat(t.EnC("Dest/b.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// When nothing reads the sources after their copies, a file of the working
// folder is moved into place (the same file, no name left behind); anything
// else is still copied, and without the word a working-folder file keeps
// its name. What each copy left is told to the journal, as lstat tells it.
TEST_F(Archivos, LaCarpetaDeTrabajoSeMueveSoloSiNadieLaLeeDespues) {
  for (const char* hilos : {"0", "2"})
    for (const bool mover : {true, false}) {
      SCOPED_TRACE(std::string(hilos) + (mover ? " mover" : " enlazar"));
      VariableTemporal v("TRELVO_HILOS", hilos);
      PrefijoTemporal p;
      SistemaArchivos& f = p.archivos();
      PrefijoTemporal::Escribir(p.EnC("QevTmp/m/a.txt"), "uno");
      PrefijoTemporal::Escribir(p.EnC("Fuera/b.txt"), "b");
      PrefijoTemporal::Escribir(p.EnC("Dest/a.txt"), "viejo");
      struct stat antes {};
      ASSERT_EQ(::lstat(p.EnC("QevTmp/m/a.txt").c_str(), &antes), 0);
      std::vector<ino_t> dejados;
      {
        auto copias = f.AnticiparCopias();
        ASSERT_TRUE(copias);
        if (mover) copias->MoverOrigenes();
        copias->Anunciar("C:\\QevTmp\\m\\a.txt", "C:\\Dest\\a.txt", false);
        copias->Anunciar("C:\\Fuera\\b.txt", "C:\\Dest\\sub\\b.txt", false);
        for (int i = 0; i < 2; ++i) {
          ASSERT_TRUE(copias->Tomar()) << i;
          struct stat st {};
          ASSERT_TRUE(copias->Dejado(st)) << i;
          dejados.push_back(st.st_ino);
        }
      }
      EXPECT_EQ(PrefijoTemporal::Leer(p.EnC("Dest/a.txt")), "uno");
      EXPECT_EQ(PrefijoTemporal::Leer(p.EnC("Dest/sub/b.txt")), "b");
      EXPECT_EQ(fs::exists(p.EnC("QevTmp/m/a.txt")), !mover);
      EXPECT_TRUE(fs::exists(p.EnC("Fuera/b.txt")));
      EXPECT_FALSE(fs::equivalent(p.EnC("Fuera/b.txt"), p.EnC("Dest/sub/b.txt")));
      struct stat a {
      }, b{};
      ASSERT_EQ(::lstat(p.EnC("Dest/a.txt").c_str(), &a), 0);
      ASSERT_EQ(::lstat(p.EnC("Dest/sub/b.txt").c_str(), &b), 0);
      EXPECT_EQ(a.st_ino, antes.st_ino);
      EXPECT_EQ(a.st_nlink, mover ? 1u : 2u);
      EXPECT_EQ(dejados, (std::vector<ino_t>{a.st_ino, b.st_ino}));
    }
}

// When nothing reads the sources after their copies, a folder of the
// working folder whose every file goes, under the same name, into a folder
// not there yet is moved there whole, with the mode a new folder gets; each
// copy still says what it left. Anything else goes file by file and ends as
// it would have: a folder already there, one holding a link, two names that
// differ only in case, a file copied under another name, a copy taken before
// its folder's other files were announced, new folders that take a
// set-group-ID bit from their parent.
TEST_F(Archivos, UnaCarpetaDeTrabajoEnteraSeMueveDeUnaVez) {
  VariableTemporal v("TRELVO_HILOS", "2");
  PrefijoTemporal p;
  SistemaArchivos& f = p.archivos();
  auto inodo = [](const fs::path& x) {
    struct stat st {};
    return ::lstat(x.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  auto modo = [](const fs::path& x) {
    struct stat st {};
    return ::lstat(x.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  const mode_t mascara = ::umask(022);
  ::umask(mascara);
  for (const char* c : {"entera", "existe", "enlace", "caso", "otro", "tarde", "gid"}) {
    PrefijoTemporal::Escribir(p.EnC(std::string("QevTmp/") + c + "/a.txt"), std::string(c) + " a");
    PrefijoTemporal::Escribir(p.EnC(std::string("QevTmp/") + c + "/b.txt"), std::string(c) + " b");
  }
  ::chmod(p.EnC("QevTmp/entera").c_str(), 0700);
  PrefijoTemporal::Escribir(p.EnC("Dest/existe/a.txt"), "viejo");
  fs::create_symlink("a.txt", p.EnC("QevTmp/enlace/l.txt"));
  fs::remove(p.EnC("QevTmp/caso/b.txt"));
  PrefijoTemporal::Escribir(p.EnC("QevTmp/caso/A.txt"), "caso A");
  fs::create_directories(p.EnC("Dest/g"));
  ::chmod(p.EnC("Dest/g").c_str(), 02775);

  struct Copia {
    std::string origen, destino;  // below the working folder and C:\Dest
    bool enSuTurno;
    bool hecha;  // by the helpers; false: left to the caller
  };
  struct Caso {
    std::string carpeta, destino;
    std::vector<Copia> copias;
    std::size_t antesDeTomar;  // announced before the first is taken
    bool entera;
  };
  const std::vector<Caso> casos = {
      {"entera",
       "entera",
       {{"entera\\a.txt", "entera\\a.txt", false, true}, {"entera\\b.txt", "entera\\b.txt", false, true}},
       2,
       true},
      {"existe",
       "existe",
       {{"existe\\a.txt", "existe\\a.txt", false, true}, {"existe\\b.txt", "existe\\b.txt", false, true}},
       2,
       false},
      {"enlace",
       "enlace",
       {{"enlace\\a.txt", "enlace\\a.txt", false, true},
        {"enlace\\b.txt", "enlace\\b.txt", false, true},
        {"enlace\\l.txt", "enlace\\l.txt", true, false}},
       3,
       false},
      {"caso",
       "caso",
       {{"caso\\A.txt", "caso\\A.txt", false, true}, {"caso\\a.txt", "caso\\a.txt", false, false}},
       2,
       false},
      {"otro",
       "otro",
       {{"otro\\a.txt", "otro\\a.txt", false, true}, {"otro\\b.txt", "otro\\c.txt", false, true}},
       2,
       false},
      {"tarde",
       "tarde",
       {{"tarde\\a.txt", "tarde\\a.txt", false, true}, {"tarde\\b.txt", "tarde\\b.txt", false, true}},
       1,
       false},
      {"gid",
       "g\\gid",
       {{"gid\\a.txt", "g\\gid\\a.txt", false, true}, {"gid\\b.txt", "g\\gid\\b.txt", false, true}},
       2,
       false},
  };
  auto host = [&](const std::string& base, std::string ruta) {
    std::replace(ruta.begin(), ruta.end(), '\\', '/');
    return p.EnC(base + "/" + ruta);
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.carpeta);
    const ino_t carpeta = inodo(host("QevTmp", caso.carpeta));
    std::vector<ino_t> archivos;
    std::vector<std::string> contenidos;
    for (const Copia& c : caso.copias) {
      archivos.push_back(inodo(host("QevTmp", c.origen)));
      contenidos.push_back(PrefijoTemporal::Leer(host("QevTmp", c.origen)));
    }
    auto motor = f.AnticiparCopias();
    ASSERT_TRUE(motor);
    motor->MoverOrigenes();
    std::size_t anunciadas = 0;
    auto anunciar = [&] {
      const Copia& c = caso.copias[anunciadas++];
      motor->Anunciar("C:\\QevTmp\\" + c.origen, "C:\\Dest\\" + c.destino, c.enSuTurno);
    };
    while (anunciadas < caso.antesDeTomar) anunciar();
    for (std::size_t i = 0; i < caso.copias.size(); ++i) {
      if (i > 0 && anunciadas < caso.copias.size()) anunciar();
      ASSERT_EQ(motor->Tomar(), caso.copias[i].hecha) << i;
      if (!caso.copias[i].hecha) continue;
      struct stat st {};
      ASSERT_TRUE(motor->Dejado(st)) << i;
      EXPECT_EQ(st.st_ino, archivos[i]) << i;
      EXPECT_EQ(inodo(host("Dest", caso.copias[i].destino)), archivos[i]) << i;
      EXPECT_EQ(PrefijoTemporal::Leer(host("Dest", caso.copias[i].destino)), contenidos[i]) << i;
    }
    motor.reset();
    EXPECT_EQ(inodo(host("Dest", caso.destino)) == carpeta, caso.entera);
    EXPECT_EQ(fs::exists(host("QevTmp", caso.carpeta)), !caso.entera);
    if (caso.entera) {
      EXPECT_EQ(modo(host("Dest", caso.destino)), 0777 & ~mascara);
    }
  }
  EXPECT_EQ(modo(p.EnC("Dest/g/gid")) & S_ISGID, static_cast<unsigned>(S_ISGID));
  EXPECT_EQ(Nombres(p.EnC("QevTmp/otro")), (std::set<std::string>{}));
  EXPECT_EQ(Nombres(p.EnC("Dest/enlace")), (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(Nombres(p.EnC("QevTmp/caso")), (std::set<std::string>{"a.txt"}));
}

// A folder the caller wrote into is read again for the copies after it,
// even while others into it are still in flight: a name already there in
// another case is still found (and a read-only one still refused in its
// turn), never written beside it.
TEST_F(Archivos, UnaCarpetaReleidaConCopiasEnCursoConservaSusNombres) {
  VariableTemporal v("TRELVO_HILOS", "2");
  PrefijoTemporal p;
  SistemaArchivos& f = p.archivos();
  for (const char* n : {"a.txt", "b.txt", "x.txt"}) PrefijoTemporal::Escribir(p.EnC(std::string("Fuera/") + n), n);
  PrefijoTemporal::Escribir(p.EnC("Dest/X.TXT"), "viejo");
  SoloLectura(p.EnC("Dest/X.TXT"));
  auto motor = f.AnticiparCopias();
  ASSERT_TRUE(motor);
  motor->Anunciar("C:\\Fuera\\a.txt", "C:\\Dest\\a.txt", true);
  motor->Anunciar("C:\\Fuera\\b.txt", "C:\\Dest\\b.txt", false);
  EXPECT_FALSE(motor->Tomar());  // the caller's, who writes into Dest
  motor->Anunciar("C:\\Fuera\\x.txt", "C:\\Dest\\x.txt", false);
  EXPECT_TRUE(motor->Tomar());
  EXPECT_FALSE(motor->Tomar());  // over a read-only file: the caller's answer
  motor.reset();
  EXPECT_EQ(Nombres(p.EnC("Dest")), (std::set<std::string>{"X.TXT", "b.txt"}));
  EXPECT_EQ(PrefijoTemporal::Leer(p.EnC("Dest/X.TXT")), "viejo");
}
