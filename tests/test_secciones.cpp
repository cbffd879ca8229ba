// Sectioned text files on a temporary prefix: reading, rewriting, and what
// survives an unreadable file or a disk that fills during a write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>

#include "base/error.h"
#include "support/prefijo_temporal.h"
#include "winsvc/secciones.h"

namespace fs = std::filesystem;
using trelvo::GuardarSeccion;
using trelvo::LeerSeccion;
using trelvo::LeerSeccionDeTexto;
using trelvo::TextoConSeccion;
using trelvo::pruebas::EnProcesoHijo;
using trelvo::pruebas::PrefijoTemporal;

namespace {

class Secciones : public ::testing::Test {
 protected:
  PrefijoTemporal t;
  trelvo::SistemaArchivos& fso = t.archivos();
  fs::path Host(const char* ruta) { return fso.AHost(ruta); }
};

std::set<std::string> Nombres(const fs::path& carpeta) {
  std::set<std::string> r;
  for (const auto& e : fs::directory_iterator(carpeta)) r.insert(e.path().filename().string());
  return r;
}

}  // namespace

TEST(LeerSeccionDeTexto, MarcadoresEnCualquierLugarYSinDistinguirMayusculas) {
  struct Caso {
    const char* texto;
    const char* nombre;
    const char* esperado;
  } casos[] = {
      {"[A]\r\nx\r\n[/A]", "A", "x"},
      {"[A]\r\nx\r\n[/A]", "a", "x"},
      {"[primero]\r\nuno\r\n[/PRIMERO]", "Primero", "uno"},
      {"[PRIMERO]\r\nuno\r\n[/primero]", "Primero", "uno"},
      {"antes [A]medio[/A] después", "A", "medio"},         // markers inside lines
      {"[A]\r\n\r\nx\r\n\r\n[/A]", "A", "\r\nx\r\n"},       // one CR LF off each end only
      {"[A]\r\nsin cierre\r\n", "A", "[A]\r\nsin cierre"},  // no closing marker: whole text
      {"[B]b[/B]", "A", ""},
      {"[A]uno[/A][A]dos[/A]", "A", "uno"},  // the first opening marker counts
      {"[/A][A]x[/A]", "A", "x"},            // closing searched after the opening
      {"\r\ntodo\r\n\r\n", "*", "todo\r\n"},
      {"\r\ntodo\r\n", " * ", "todo"},
      {"[ A ]x[/ A ]", " A ", "x"},  // spaces are part of the name
      {"[ A ]x[/ A ]", "A", ""},
      {"[Año]ñ[/AÑO]", "año", "ñ"},  // Latin-1 letters fold too
      {"", "A", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.nombre) + " in " + c.texto);
    EXPECT_EQ(LeerSeccionDeTexto(c.texto, c.nombre), c.esperado);
  }
}

TEST(TextoConSeccion, ReescrituraComoLaEsperanLosLlamadores) {
  struct Caso {
    const char* antes;
    const char* nombre;
    const char* contenido;
    const char* despues;
  } casos[] = {
      {"", "X", "a", "[X]\r\na\r\n[/X]"},
      {"[A]\r\n1\r\n[/A]\r\n[X]\r\nviejo\r\n[/X]\r\n[B]\r\n2\r\n[/B]", "X", "nuevo",
       // Moves to the end; the gap it leaves goes with the next write.
       "[A]\r\n1\r\n[/A]\r\n\r\n[B]\r\n2\r\n[/B]\r\n[X]\r\nnuevo\r\n[/X]"},
      {"[A]\r\n1\r\n[/A]", "x", "n", "[A]\r\n1\r\n[/A]\r\n[x]\r\nn\r\n[/x]"},
      {"[X]\r\nv\r\n[/x]", "x", "n", "[x]\r\nn\r\n[/x]"},  // found ignoring case
      {"", "X", "\r\nya\r\n", "[X]\r\nya\r\n[/X]"},        // no extra line breaks
      {"", "X", "", "[X]\r\n\r\n[/X]"},
      {"[A]\r\n1\r\n[/A]\r\n\r\n[B]\r\n2\r\n[/B]", "C", "3",
       "[A]\r\n1\r\n[/A]\r\n[B]\r\n2\r\n[/B]\r\n[C]\r\n3\r\n[/C]"},  // blank lines between sections go
      {"[A]x[/A] \r\n\r\n [B]y[/B]", "C", "3", "[A]x[/A]\r\n[B]y[/B]\r\n[C]\r\n3\r\n[/C]"},
      {"suelto\r\n[A]1[/A]", "B", "2", "suelto\r\n[A]1[/A]\r\n[B]\r\n2\r\n[/B]"},  // loose text stays
      {"\r\n[A]1[/A]\r\n", "B", "2", "[A]1[/A]\r\n[B]\r\n2\r\n[/B]"},
      {"  [A]1[/A]  ", "B", "2", "[A]1[/A]  \r\n[B]\r\n2\r\n[/B]"},
      {"[A]1[/A]", " A ", "2", "[A]1[/A]\r\n[ A ]\r\n2\r\n[/ A ]"},
      {"[A]1[/A]", " * ", "\r\ntal cual  ", "\r\ntal cual  "},            // "*": the whole file, untrimmed
      {"[A]\r\nsin cierre", "A", "n", "sin cierre\r\n[A]\r\nn\r\n[/A]"},  // old text kept, new section found
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.nombre) + " in " + c.antes);
    std::string r = TextoConSeccion(c.antes, c.nombre, c.contenido);
    EXPECT_EQ(r, c.despues);
  }
  // What was written reads back, less one CR LF at each end.
  EXPECT_EQ(LeerSeccionDeTexto(TextoConSeccion("", "X", "\r\nya\r\n"), "X"), "ya");
  EXPECT_EQ(LeerSeccionDeTexto(TextoConSeccion("[A]\r\nsin cierre", "A", "n"), "A"), "n");
}

TEST_F(Secciones, LeerUnArchivoQueFaltaLoCreaVacio) {
  EXPECT_EQ(LeerSeccion(fso, "C:\\QevTmp\\DatosConf.ini", "RutaDeRegistro"), "");
  EXPECT_TRUE(fs::is_directory(t.EnC("QevTmp")) == false);  // the folder is not created
  fs::create_directories(t.EnC("QevTmp"));
  EXPECT_EQ(LeerSeccion(fso, "C:\\QevTmp\\DatosConf.ini", "RutaDeRegistro"), "");
  ASSERT_TRUE(fs::is_regular_file(t.EnC("QevTmp/DatosConf.ini")));
  EXPECT_EQ(fs::file_size(t.EnC("QevTmp/DatosConf.ini")), 0u);
  EXPECT_EQ(LeerSeccion(fso, "C:\\QevTmp\\Otro.ini", "*"), "");
  EXPECT_TRUE(fs::exists(t.EnC("QevTmp/Otro.ini")));
}

TEST_F(Secciones, LeerYGuardarEnArchivos) {
  PrefijoTemporal::Escribir(t.EnC("QevTmp/Update.ini"),
                            "[primero]\r\n[COPIARARCH] a b\r\n[/PRIMERO]\r\n\r\n[Medio]\r\nm\r\n[/Medio]\r\n");
  EXPECT_EQ(LeerSeccion(fso, "C:\\QEVTMP\\update.INI", "Primero"), "[COPIARARCH] a b");
  EXPECT_EQ(LeerSeccion(fso, "c:/qevtmp/update.ini", "*"),
            "[primero]\r\n[COPIARARCH] a b\r\n[/PRIMERO]\r\n\r\n[Medio]\r\nm\r\n[/Medio]");

  GuardarSeccion(fso, "C:\\QevTmp\\Update.ini", "Primero", "nuevo");
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("QevTmp/Update.ini")),
            "[Medio]\r\nm\r\n[/Medio]\r\n[Primero]\r\nnuevo\r\n[/Primero]");

  // A new file in a folder that exists is created.
  GuardarSeccion(fso, "C:\\QevTmp\\Nuevo.ini", "X", "a");
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("QevTmp/Nuevo.ini")), "[X]\r\na\r\n[/X]");

  // "*" replaces the whole file with the content as given.
  GuardarSeccion(fso, "C:\\QevTmp\\Err.Log", " * ", "\r\nCargar Prametros->x\r\n*****desc");
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("QevTmp/Err.Log")), "\r\nCargar Prametros->x\r\n*****desc");

  // A folder that does not exist: nothing is created, and the caller is told.
  EXPECT_THROW(GuardarSeccion(fso, "C:\\NoHay\\f.ini", "X", "a"), trelvo::Error);
  EXPECT_THROW(GuardarSeccion(fso, "D:\\f.ini", "X", "a"), trelvo::Error);
  EXPECT_FALSE(fs::exists(t.EnC("NoHay")));
  EXPECT_EQ(LeerSeccion(fso, "D:\\f.ini", "X"), "");
}

TEST_F(Secciones, ElArchivoConservaSuCodificacion) {
  // A single-byte file stays single-byte; a UTF-8 file stays UTF-8.
  PrefijoTemporal::Escribir(t.EnC("ansi.ini"), "[A]\r\nA\xf1o\r\n[/A]");
  EXPECT_EQ(LeerSeccion(fso, "C:\\ansi.ini", "A"), "Año");
  GuardarSeccion(fso, "C:\\ansi.ini", "B", "Camión");
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("ansi.ini")), "[A]\r\nA\xf1o\r\n[/A]\r\n[B]\r\nCami\xf3n\r\n[/B]");

  PrefijoTemporal::Escribir(t.EnC("utf8.ini"), "[A]\r\nAño\r\n[/A]");
  GuardarSeccion(fso, "C:\\utf8.ini", "B", "Camión");
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("utf8.ini")), "[A]\r\nAño\r\n[/A]\r\n[B]\r\nCamión\r\n[/B]");
  GuardarSeccion(fso, "C:\\utf8.ini", "*", "€");
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("utf8.ini")), "€");
}

// The write was refused with an error, as every failed write must be.
bool Falla(const std::function<void()>& f) {
  try {
    f();
  } catch (const trelvo::Error&) {
    return true;
  }
  return false;
}

TEST_F(Secciones, UnArchivoIlegibleNoSePierde) {
  const std::string original = "[A]\r\nuno\r\n[/A]\r\n[B]\r\ndos\r\n[/B]";
  PrefijoTemporal::Escribir(t.EnC("Cfg/cfg.ini"), original);
  t.PermitirATodos();
  // Write-only: the child gives root up, so the read really fails while the
  // file and its folder stay writable; only the code keeps the file from
  // being replaced by a text that lost every other section.
  ::chmod(t.EnC("Cfg/cfg.ini").c_str(), 0222);
  int codigo = EnProcesoHijo(
      [&] {
        trelvo::ArchivosDelPrefijo f(t.prefijo());
        if (LeerSeccion(f, "C:\\Cfg\\cfg.ini", "A") != "") return 1;
        return Falla([&] { GuardarSeccion(f, "C:\\Cfg\\cfg.ini", "A", "pisado"); }) ? 0 : 2;
      },
      true);
  EXPECT_EQ(codigo, 0);
  ::chmod(t.EnC("Cfg/cfg.ini").c_str(), 0644);
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("Cfg/cfg.ini")), original);

  // A folder standing where the file should be reads as empty and stays.
  fs::create_directories(t.EnC("Cfg/carpeta.ini/dentro"));
  EXPECT_EQ(LeerSeccion(fso, "C:\\Cfg\\carpeta.ini", "A"), "");
  EXPECT_TRUE(Falla([&] { GuardarSeccion(fso, "C:\\Cfg\\carpeta.ini", "A", "x"); }));
  EXPECT_TRUE(Falla([&] { GuardarSeccion(fso, "C:\\Cfg\\carpeta.ini", "*", "x"); }));
  EXPECT_TRUE(fs::is_directory(t.EnC("Cfg/carpeta.ini/dentro")));
}

TEST_F(Secciones, CarpetaDeSoloLecturaDejaElArchivoComoEstaba) {
  const std::string original = "[A]\r\nuno\r\n[/A]";
  PrefijoTemporal::Escribir(t.EnC("RO/cfg.ini"), original);
  t.PermitirATodos();
  ::chmod(t.EnC("RO").c_str(), 0555);
  int codigo = EnProcesoHijo(
      [&] {
        trelvo::ArchivosDelPrefijo f(t.prefijo());
        if (!Falla([&] { GuardarSeccion(f, "C:\\RO\\cfg.ini", "B", "dos"); })) return 2;
        if (!Falla([&] { GuardarSeccion(f, "C:\\RO\\cfg.ini", "*", "todo"); })) return 3;
        return LeerSeccion(f, "C:\\RO\\cfg.ini", "A") == "uno" ? 0 : 1;
      },
      true);
  EXPECT_EQ(codigo, 0);
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("RO/cfg.ini")), original);
  EXPECT_EQ(Nombres(t.EnC("RO")), (std::set<std::string>{"cfg.ini"}));
}

TEST_F(Secciones, DiscoLlenoDuranteGuardarSeccionDejaElArchivoAnterior) {
  std::string original;
  for (int i = 0; i < 100; ++i)
    original += "[S" + std::to_string(i) + "]\r\nvalor\r\n[/S" + std::to_string(i) + "]\r\n";
  original += "[Fin]\r\nx\r\n[/Fin]";
  PrefijoTemporal::Escribir(t.EnC("Lleno/Update.ini"), original);
  const auto limite = static_cast<long>(original.size() + 100);
  // In the child no file may grow past the old size plus a little: the new
  // text does not fit, as on a disk that fills during the write.
  int codigo = EnProcesoHijo(
      [&] {
        trelvo::ArchivosDelPrefijo f(t.prefijo());
        if (!Falla([&] { GuardarSeccion(f, "C:\\Lleno\\Update.ini", "Nueva", std::string(8000, 'n')); })) return 2;
        if (!Falla([&] { GuardarSeccion(f, "C:\\Lleno\\Update.ini", "*", std::string(8000, 'n')); })) return 3;
        return 0;
      },
      false, limite);
  EXPECT_EQ(codigo, 0) << "the write on a full disk must not crash";
  EXPECT_EQ(PrefijoTemporal::Leer(t.EnC("Lleno/Update.ini")), original);
  EXPECT_EQ(Nombres(t.EnC("Lleno")), (std::set<std::string>{"Update.ini"}));

  // The same write with room succeeds.
  GuardarSeccion(fso, "C:\\Lleno\\Update.ini", "Nueva", "n");
  EXPECT_EQ(LeerSeccion(fso, "C:\\Lleno\\Update.ini", "Nueva"), "n");
  EXPECT_EQ(LeerSeccion(fso, "C:\\Lleno\\Update.ini", "S42"), "valor");
}
