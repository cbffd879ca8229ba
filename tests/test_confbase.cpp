// The connection settings file and its cipher.
#include <gtest/gtest.h>

#include <random>

#include "base/texto.h"
#include "db/confbase.h"
#include "support/basedatos_prueba.h"
#include "support/prefijo_temporal.h"

using namespace trelvo;
using trelvo::pruebas::CampoConf;
using trelvo::pruebas::EscribirConfBase;
using trelvo::pruebas::PrefijoTemporal;
using trelvo::pruebas::VariableTemporal;

namespace {

std::string Cifrar(std::string_view texto, std::string_view clave) {
  clsCryptoTesk c;
  c.Password = clave;
  c.InBuffer = texto;
  c.Encrypt();
  return c.OutBuffer();
}

std::string Descifrar(std::string_view bytes, std::string_view clave) {
  clsCryptoTesk c;
  c.Password = clave;
  c.InBuffer = bytes;
  c.Decrypt();
  return c.OutBuffer();
}

}  // namespace

// Enciphering zero bytes shows the key stream: positions 1, 2, ... L-2, 0.
TEST(CifradoConfBase, PosicionesDeLaClave) {
  struct Caso {
    std::string clave;
    std::string flujo;
  } casos[] = {
      {"abc", "babab"},
      {"ab", "aaaaa"},
      {"a", "aaaaa"},
      {"QrStUv97538264", "rStUv9753826QrS"},  // the last key character never shows
  };
  for (const Caso& c : casos) {
    std::string ceros(c.flujo.size(), '\0');
    EXPECT_EQ(Cifrar(ceros, c.clave), c.flujo) << c.clave;
  }
}

TEST(CifradoConfBase, IdaYVuelta) {
  const std::string clave = ClaveConfBasePorDefecto();
  EXPECT_EQ(clave, "QrStUv97538264");
  std::string cifrado = Cifrar("abc", clave);
  ASSERT_EQ(cifrado.size(), 3u);
  EXPECT_NE(cifrado, "abc");
  EXPECT_EQ(Descifrar(cifrado, clave), "abc");
  // Characters of the code page are one byte each.
  std::string acentos = Cifrar("Año ñandú €", clave);
  EXPECT_EQ(acentos.size(), 11u);
  EXPECT_EQ(Descifrar(acentos, clave), "Año ñandú €");
}

TEST(CifradoConfBase, ClavePorDefectoEsUnAjuste) {
  VariableTemporal v("TRELVO_CLAVE_CONFBASE", "OtraClave1");
  EXPECT_EQ(ClaveConfBasePorDefecto(), "OtraClave1");
}

TEST(LeerConfBase, ArchivoAusenteVacioOAjeno) {
  PrefijoTemporal pfx;
  SistemaArchivos& fs = pfx.archivos();
  fs.CreateFolder("C:\\Datos");
  // No file: an empty record, and no file is left behind.
  DatosConfBase d = LeerConfBase(fs, "C:\\Datos\\ConfBase.cfg", "");
  EXPECT_TRUE(d.TipoBD.empty() && d.Host.empty() && d.Permisos.empty());
  EXPECT_EQ(d.Puerto, 0);
  EXPECT_FALSE(fs.FileExists("C:\\Datos\\ConfBase.cfg"));
  // A drive that does not exist reads as a missing file.
  EXPECT_TRUE(LeerConfBase(fs, "Q:\\ConfBase.cfg", "").Host.empty());

  PrefijoTemporal::Escribir(pfx.EnC("Datos/ConfBase.cfg"), "");
  d = LeerConfBase(fs, "C:\\Datos\\ConfBase.cfg", "");
  EXPECT_TRUE(d.TipoBD.empty() && d.Host.empty());

  // Enciphered with another key: no section marks survive.
  EscribirConfBase(fs, "C:\\Datos\\ConfBase.cfg", {{"TipoBD", "MySQL"}, {"Host", "srv"}}, "ZzYyXx1234");
  d = LeerConfBase(fs, "C:\\Datos\\ConfBase.cfg", "");
  EXPECT_TRUE(d.TipoBD.empty() && d.Host.empty());
  d = LeerConfBase(fs, "C:\\Datos\\ConfBase.cfg", "ZzYyXx1234");
  EXPECT_EQ(d.TipoBD, "MySQL");
  EXPECT_EQ(d.Host, "srv");
}

TEST(LeerConfBase, CamposYPuerto) {
  PrefijoTemporal pfx;
  SistemaArchivos& fs = pfx.archivos();
  fs.CreateFolder("C:\\Datos");
  EscribirConfBase(fs, "C:\\Datos\\ConfBase.cfg",
                   {{"Permisos", "p4ss"},
                    {"Usuario", "ana"},
                    {"TipoBD", "sqlserver"},
                    {"ConStr", "Option=3"},
                    {"NombreBD", "gestion"},
                    {"Host", "srv01"},
                    {"NombBDUsu", "x"}});
  DatosConfBase d = LeerConfBase(fs, "C:\\Datos\\ConfBase.cfg", "");
  EXPECT_EQ(d.Permisos, "p4ss");
  EXPECT_EQ(d.Usuario, "ana");
  EXPECT_EQ(d.TipoBD, "sqlserver");
  EXPECT_EQ(d.ConStr, "Option=3");
  EXPECT_EQ(d.NombreBD, "gestion");
  EXPECT_EQ(d.Host, "srv01");
  EXPECT_EQ(d.NombBDUsu, "x");
  EXPECT_EQ(d.Puerto, 0);

  struct Caso {
    std::string marcado;
    int puerto;
  } casos[] = {
      {"[PUERTO]\r\n3306\r\n[/puerto]", 3306}, {"[Puerto]3307.5[/Puerto]", 3308},  // halves to even
      {"[Puerto]3306.5[/Puerto]", 3306},       {"[Puerto] 80 abc[/Puerto]", 80},  {"[Puerto]abc[/Puerto]", 0},
      {"[Puerto]99999999999[/Puerto]", 0},  // does not fit 32 bits
  };
  for (const Caso& c : casos) {
    clsCryptoTesk cripto;
    cripto.Password = ClaveConfBasePorDefecto();
    cripto.InBuffer = "[Host]h[/Host]" + c.marcado;
    cripto.Encrypt();
    cripto.GuardoArchBinario(fs, "C:\\Datos\\ConfBase.cfg", cripto.OutBuffer());
    EXPECT_EQ(LeerConfBase(fs, "C:\\Datos\\ConfBase.cfg", "").Puerto, c.puerto) << c.marcado;
  }
}

// A field without its closing mark reads as the whole text less one CR LF at each end.
TEST(LeerConfBase, SinMarcaDeCierre) {
  PrefijoTemporal pfx;
  SistemaArchivos& fs = pfx.archivos();
  clsCryptoTesk cripto;
  cripto.Password = ClaveConfBasePorDefecto();
  cripto.InBuffer = "\r\n[TipoBD]\r\nMySQL\r\n";
  cripto.Encrypt();
  cripto.GuardoArchBinario(fs, "C:\\ConfBase.cfg", cripto.OutBuffer());
  EXPECT_EQ(LeerConfBase(fs, "C:\\ConfBase.cfg", "").TipoBD, "[TipoBD]\r\nMySQL");
}

TEST(LeerConfBase, BytesAlAzarYArchivoEnorme) {
  PrefijoTemporal pfx;
  SistemaArchivos& fs = pfx.archivos();
  std::mt19937 azar(7);
  std::string bytes(64 * 1024, '\0');
  for (char& c : bytes) c = static_cast<char>(azar());
  PrefijoTemporal::Escribir(pfx.EnC("ConfBase.cfg"), bytes);
  DatosConfBase d = LeerConfBase(fs, "C:\\ConfBase.cfg", "");  // no crash, whatever it reads
  EXPECT_LE(d.TipoBD.size(), 3 * bytes.size());

  // 10 MB of filler with the settings at the end: read in full.
  std::string texto(10 * 1024 * 1024, 'x');
  texto += "[TipoBD]DSN[/TipoBD][Host]origen[/Host]";
  clsCryptoTesk cripto;
  cripto.Password = ClaveConfBasePorDefecto();
  cripto.InBuffer = texto;
  cripto.Encrypt();
  cripto.GuardoArchBinario(fs, "C:\\ConfBase.cfg", cripto.OutBuffer());
  d = LeerConfBase(fs, "C:\\ConfBase.cfg", "");
  EXPECT_EQ(d.TipoBD, "DSN");
  EXPECT_EQ(d.Host, "origen");
}

TEST(CifradoConfBase, GuardarReemplazaYVacioNoEscribe) {
  PrefijoTemporal pfx;
  SistemaArchivos& fs = pfx.archivos();
  clsCryptoTesk c;
  c.GuardoArchBinario(fs, "C:\\a.cfg", "");
  EXPECT_FALSE(fs.FileExists("C:\\a.cfg"));
  c.GuardoArchBinario(fs, "C:\\a.cfg", "larguisimo");
  c.GuardoArchBinario(fs, "C:\\a.cfg", "corto");
  // The whole file is the new bytes: no tail of the old content is left.
  EXPECT_EQ(c.LeerArchBinario(fs, "C:\\a.cfg"), "corto");
  EXPECT_EQ(c.LeerArchBinario(fs, "C:\\no.cfg"), "");
}
