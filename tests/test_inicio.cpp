// Start-up: the ".upd" association in the registry and on the desktop, the
// host's registry path and its proxy settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/inicio.h"
#include "eval/cifrado.h"
#include "support/fallos_simulados.h"
#include "support/persona_falsa.h"
#include "support/prefijo_temporal.h"
#include "support/variable.h"
#include "winsvc/lanzador.h"
#include "winsvc/registro.h"

namespace fs = std::filesystem;
using namespace trelvo;
using trelvo::pruebas::PrefijoTemporal;

namespace {

using Variable = trelvo::pruebas::VariableTemporal;

class InicioTest : public ::testing::Test {
 protected:
  PrefijoTemporal t;
  Registro& reg = t.registro();
  fs::path xdg = t.Raiz() / "xdg";
  Variable datos{"XDG_DATA_HOME", xdg.c_str()};
  // The desktop's tools run for real.
  LanzadorDelSistema lanzador{t.prefijo()};
  FallosDeInicio fallos;
  // The system's data folders: whatever this machine has installed stays out.
  fs::path sistema = t.Raiz() / "sistema";
  Variable datosDelSistema{"XDG_DATA_DIRS", sistema.c_str()};

  std::string Hkcr(const std::string& clave, int32_t* tipo = nullptr) {
    int32_t ti = 0;
    std::string v = reg.LeerValorRegistro(raices::HKCR, clave, ti, "");
    if (tipo) *tipo = ti;
    return v;
  }
  void Hklm(const std::string& ruta, const char* nombre, const std::string& valor) {
    reg.EscribirValorRegistro(raices::HKLM, ruta, REG_SZ, nombre, valor);
  }
};

TEST_F(InicioTest, AsociacionEnElRegistro) {
  const fs::path exe = t.EnC("Qev/Programa/trelvo");
  const std::string p = "C:\\Qev\\Programa\\Trelvo.exe";
  struct Caso {
    std::string antes, despues;
  } casos[] = {
      {"", p + " %1"},
      {"C:\\Viejo\\Trelvo.exe %1 NP=0", p + " %1 NP=0"},
      {"C:\\Viejo\\Trelvo.exe", p + " %1"},
      // The opening quote goes with what stood before "%1"; the closing one stays.
      {"\"C:\\Viejo\\Trelvo.exe\" \"%1\"", p + " %1\""},
      {"x %1 %1", p + " %1 %1"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.antes);
    reg.BorrarValorRegistro(raices::HKCR, "MendralKelmo\\shell\\open\\command", "");
    if (!c.antes.empty())
      reg.EscribirValorRegistro(raices::HKCR, "MendralKelmo\\shell\\open\\command", REG_SZ, "", c.antes);
    DatosDeInicio d = Main(reg, t.archivos(), lanzador, exe);
    EXPECT_EQ(d.Fallos, FallosDeInicio{});
    int32_t tipo = 0;
    EXPECT_EQ(Hkcr("MendralKelmo\\shell\\open\\command", &tipo), c.despues);
    EXPECT_EQ(tipo, REG_SZ);
  }
  int32_t tipo = 0;
  EXPECT_EQ(Hkcr(".upd", &tipo), "MendralKelmo");
  EXPECT_EQ(tipo, REG_SZ);
  EXPECT_EQ(Hkcr("MendralKelmo"), "Actualización Kelmo");
  EXPECT_EQ(Hkcr("MendralKelmo\\DefaultIcon"), p + " ,0");
}

TEST_F(InicioTest, ProgramaFueraDeLasUnidades) {
  const fs::path exe = t.Raiz() / "bin" / "Trelvo.exe";
  Main(reg, t.archivos(), lanzador, exe);
  EXPECT_EQ(Hkcr("MendralKelmo\\DefaultIcon"), (t.Raiz() / "bin").string() + "/Trelvo.exe ,0");
  EXPECT_EQ(Hkcr("MendralKelmo\\shell\\open\\command"), (t.Raiz() / "bin").string() + "/Trelvo.exe %1");
}

TEST_F(InicioTest, AsociacionEnElEscritorio) {
  const fs::path exe = t.Raiz() / "mis programas" / "100%" / "TRELVO";
  EXPECT_EQ(Main(reg, t.archivos(), lanzador, exe).Fallos, FallosDeInicio{});
  const std::string desktop = PrefijoTemporal::Leer(xdg / "applications" / "trelvo.desktop");
  EXPECT_NE(desktop.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(desktop.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(desktop.find("\nExec=\"" + (t.Raiz() / "mis programas" / "100%%" / "TRELVO").string() + "\" %f\n"),
            std::string::npos)
      << desktop;
  EXPECT_NE(desktop.find("\nMimeType=application/x-trelvo-upd;\n"), std::string::npos);
  // Its icon, and the program it names for desktops that check it.
  const fs::path icono = xdg / "icons" / "hicolor" / "scalable" / "apps" / "trelvo.svg";
  EXPECT_NE(desktop.find("\nIcon=" + icono.string() + "\n"), std::string::npos) << desktop;
  EXPECT_NE(PrefijoTemporal::Leer(icono).find("<svg"), std::string::npos);
  EXPECT_NE(desktop.find("\nTryExec=" + exe.string() + "\n"), std::string::npos) << desktop;
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
    const std::string orden = "desktop-file-validate '" + (xdg / "applications" / "trelvo.desktop").string() + "'";
    EXPECT_EQ(std::system(orden.c_str()), 0);
  }
  const std::string mime = PrefijoTemporal::Leer(xdg / "mime" / "packages" / "trelvo.xml");
  EXPECT_NE(mime.find("<mime-type type=\"application/x-trelvo-upd\">"), std::string::npos) << mime;
  EXPECT_NE(mime.find("<glob pattern=\"*.upd\"/>"), std::string::npos);
  // The desktop's own databases were refreshed when their tools are here.
  if (std::system("command -v update-mime-database >/dev/null 2>&1") == 0) {
    const std::string globs = PrefijoTemporal::Leer(xdg / "mime" / "globs2");
    EXPECT_NE(globs.find("application/x-trelvo-upd:*.upd"), std::string::npos) << globs;
  }
  if (std::system("command -v update-desktop-database >/dev/null 2>&1") == 0) {
    const std::string cache = PrefijoTemporal::Leer(xdg / "applications" / "mimeinfo.cache");
    EXPECT_NE(cache.find("application/x-trelvo-upd=trelvo.desktop;"), std::string::npos) << cache;
  }
}

// The package's desktop entry and MIME type are in the system's data
// folders: no per-user copy shadows them, and one written before goes.
TEST_F(InicioTest, ConLosDelSistemaNoHayCopiasPorUsuario) {
  const fs::path exe = t.Raiz() / "bin" / "trelvo";
  PrefijoTemporal::Escribir(exe, "#!/bin/sh\n");
  const fs::path entrada = xdg / "applications" / "trelvo.desktop";
  const fs::path mime = xdg / "mime" / "packages" / "trelvo.xml";
  Main(reg, t.archivos(), lanzador, exe);
  ASSERT_TRUE(fs::exists(entrada));
  ASSERT_TRUE(fs::exists(mime));
  PrefijoTemporal::Escribir(sistema / "applications" / "trelvo.desktop", "[Desktop Entry]\nExec=trelvo %f\n");
  PrefijoTemporal::Escribir(sistema / "mime" / "packages" / "trelvo.xml", "<mime-info/>\n");
  Main(reg, t.archivos(), lanzador, exe);
  EXPECT_FALSE(fs::exists(entrada));
  EXPECT_FALSE(fs::exists(mime));
  EXPECT_FALSE(fs::exists(xdg / "icons" / "hicolor" / "scalable" / "apps" / "trelvo.svg"));
  if (std::system("command -v update-desktop-database >/dev/null 2>&1") == 0) {
    EXPECT_EQ(PrefijoTemporal::Leer(xdg / "applications" / "mimeinfo.cache").find("trelvo.desktop"), std::string::npos);
  }
  // Nothing is written again, and the association in the registry stays.
  Main(reg, t.archivos(), lanzador, exe);
  EXPECT_FALSE(fs::exists(entrada));
  EXPECT_EQ(Hkcr(".upd"), "MendralKelmo");

  // The unmarked entry earlier versions wrote goes too; a person's own stays.
  PrefijoTemporal::Escribir(
      entrada,
      "[Desktop Entry]\nType=Application\nName=Trelvo\nComment=Actualización Kelmo\nExec=/usr/bin/"
      "trelvo %f\nMimeType=application/x-trelvo-upd;\nNoDisplay=true\nTerminal=false\n");
  Main(reg, t.archivos(), lanzador, exe);
  EXPECT_FALSE(fs::exists(entrada));
  const std::string propia = "[Desktop Entry]\nType=Application\nName=Mi Trelvo\nExec=/opt/mio/trelvo %f\n";
  PrefijoTemporal::Escribir(entrada, propia);
  Main(reg, t.archivos(), lanzador, exe);
  EXPECT_EQ(PrefijoTemporal::Leer(entrada), propia);
}

// A per-user entry whose program is gone goes at the next start of either
// program; one whose program is there stays.
TEST_F(InicioTest, LaEntradaSinSuProgramaSeQuita) {
  const fs::path exe = t.Raiz() / "compilado" / "trelvo";
  PrefijoTemporal::Escribir(exe, "#!/bin/sh\n");
  fs::permissions(exe, fs::perms::owner_all);
  const fs::path entrada = xdg / "applications" / "trelvo.desktop";
  Main(reg, t.archivos(), lanzador, exe);
  ASSERT_TRUE(fs::exists(entrada));
  Main(reg, t.archivos(), lanzador, t.Raiz() / "otro" / "trelvo-cli");
  EXPECT_TRUE(fs::exists(entrada));
  fs::remove(exe);
  Main(reg, t.archivos(), lanzador, t.Raiz() / "otro" / "trelvo-cli");
  EXPECT_FALSE(fs::exists(entrada));
  EXPECT_FALSE(fs::exists(xdg / "mime" / "packages" / "trelvo.xml"));
  // The form without TryExec: the program is Exec's first argument.
  PrefijoTemporal::Escribir(entrada,
                            "[Desktop Entry]\nType=Application\nName=Trelvo\nComment=Actualización Kelmo\nExec=\"" +
                                (t.Raiz() / "ya no" / "trelvo").string() + "\" %f\nNoDisplay=true\n");
  QuitarEntradaHuerfana(t.archivos(), lanzador, xdg, fallos);
  EXPECT_FALSE(fs::exists(entrada));
}

TEST_F(InicioTest, ConOtroNombreNoSeEscribeNada) {
  for (const char* nombre : {"Trelvo2", "trelvo-cli", "xtrelvo", "Mendral"}) {
    SCOPED_TRACE(nombre);
    Main(reg, t.archivos(), lanzador, t.EnC("Programa") / nombre);
    EXPECT_FALSE(reg.ExisteClave(raices::HKCR, ".upd"));
    EXPECT_FALSE(reg.ExisteClave(raices::HKCR, "MendralKelmo"));
    EXPECT_FALSE(fs::exists(xdg));
  }
}

TEST_F(InicioTest, RutaDelRegistroDesdeDatosConf) {
  const fs::path programa = t.EnC("Qev/Programa");
  fs::create_directories(programa);
  // No settings file: the default, and none is left behind.
  EXPECT_EQ(LeerRutaRegistro(t.archivos(), programa, fallos), "SOFTWARE\\Brovix\\QEV Personal");
  EXPECT_FALSE(fs::exists(t.EnC("Qev/DatosConf.ini")));
  // The name matched ignoring case, as Windows finds it.
  PrefijoTemporal::Escribir(t.EnC("Qev/datosconf.INI"),
                            "[Otra]\r\nx\r\n[/Otra]\r\n[RutaDeRegistro]\r\n"
                            "SOFTWARE\\Cliente\\Qev\r\n[/RutaDeRegistro]");
  EXPECT_EQ(LeerRutaRegistro(t.archivos(), programa, fallos), "SOFTWARE\\Cliente\\Qev");
  PrefijoTemporal::Escribir(t.EnC("Qev/datosconf.INI"), "[RutaDeRegistro]\r\n[/RutaDeRegistro]");
  EXPECT_EQ(LeerRutaRegistro(t.archivos(), programa, fallos), "SOFTWARE\\Brovix\\QEV Personal");
  EXPECT_EQ(fallos, FallosDeInicio{});
}

TEST_F(InicioTest, AjustesDelProxy) {
  const std::string ruta = "SOFTWARE\\Brovix\\QEV Personal";
  const std::string frase = "la frase de control fija del 1999";
  struct Caso {
    const char *usa, *clave;
    bool usaProxy;
  } casos[] = {
      {nullptr, "secreto", false}, {"1", "secreto", true},  {" 1.0", "secreto", true},   {"1", nullptr, true},
      {"SI", "secreto", false},    {"2", "secreto", false}, {"1e999", "secreto", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.usa ? c.usa : "(ninguno)");
    reg.BorrarClaveRegistro(raices::HKLM, ruta);
    if (c.usa) Hklm(ruta, "ProxyUsa", c.usa);
    Hklm(ruta, "ProxyHosyPuerto", "proxy.local:3128");
    Hklm(ruta, "ProxyUsu", "ana");
    if (c.clave) Hklm(ruta, "ProxyPass", EncDesEncTexto(c.clave, frase, -1));
    const AjustesProxy p = LeerProxy(reg, ruta, fallos);
    EXPECT_EQ(p.UsaProxy, c.usaProxy);
    EXPECT_EQ(p.ProxyHostPuerto, c.usaProxy ? "proxy.local:3128" : "");
    EXPECT_EQ(p.ProxyUsuario, c.usaProxy ? "ana" : "");
    EXPECT_EQ(p.ProxyContrasena, c.usaProxy && c.clave ? c.clave : "");
  }
  // The pass phrase is a setting.
  Hklm(ruta, "ProxyUsa", "1");
  Hklm(ruta, "ProxyPass", EncDesEncTexto("otra", "frase nueva", -1));
  Variable f("TRELVO_FRASE_PROXY", "frase nueva");
  EXPECT_EQ(LeerProxy(reg, ruta, fallos).ProxyContrasena, "otra");
  EXPECT_EQ(fallos, FallosDeInicio{});
}

TEST_F(InicioTest, MainLeeElProxyDondeDiceDatosConf) {
  PrefijoTemporal::Escribir(t.EnC("Qev/DatosConf.ini"), "[RutaDeRegistro]\r\nSOFTWARE\\Cliente\r\n[/RutaDeRegistro]");
  Hklm("SOFTWARE\\Brovix\\QEV Personal", "ProxyUsa", "0");
  Hklm("SOFTWARE\\Cliente", "ProxyUsa", "1");
  Hklm("SOFTWARE\\Cliente", "ProxyHosyPuerto", "10.0.0.1:8080");
  Hklm("SOFTWARE\\Cliente", "ProxyUsu", "luis");
  Hklm("SOFTWARE\\Cliente", "ProxyPass", EncDesEncTexto("clave", "la frase de control fija del 1999", -1));
  const DatosDeInicio d = Main(reg, t.archivos(), lanzador, t.EnC("Qev/Programa/Trelvo"));
  EXPECT_EQ(d.RutaRegistro, "SOFTWARE\\Cliente");
  EXPECT_TRUE(d.Proxy.UsaProxy);
  EXPECT_EQ(d.Proxy.ProxyHostPuerto, "10.0.0.1:8080");
  EXPECT_EQ(d.Proxy.ProxyUsuario, "luis");
  EXPECT_EQ(d.Proxy.ProxyContrasena, "clave");
}

// The desktop's tools run through the launcher, and only when a file changed.
TEST_F(InicioTest, HerramientasDelEscritorioPorElLanzador) {
  pruebas::LanzadorFalso falso;
  const fs::path exe = t.EnC("Qev/Programa/Trelvo");
  PrefijoTemporal::Escribir(exe, "programa");  // an entry whose program is gone would go again
  EXPECT_EQ(Main(reg, t.archivos(), falso, exe).Fallos, FallosDeInicio{});
  EXPECT_EQ(falso.herramientas,
            (std::vector<std::string>{"update-mime-database " + (xdg / "mime").string(),
                                      "update-desktop-database " + (xdg / "applications").string()}));
  EXPECT_TRUE(fs::is_regular_file(xdg / "applications" / "trelvo.desktop"));
  Main(reg, t.archivos(), falso, exe);
  EXPECT_EQ(falso.herramientas.size(), 2u) << ::testing::PrintToString(falso.herramientas);
}

// What start-up cannot do is kept, in the system's words, and the rest is
// done: a registry that refuses writes, a data folder that is a file.
TEST_F(InicioTest, LoQueNoSePudoQuedaAnotado) {
  pruebas::RegistroQueRechaza rechaza(reg);
  pruebas::LanzadorFalso falso;
  PrefijoTemporal::Escribir(xdg, "no es una carpeta");
  Hklm("SOFTWARE\\Brovix\\QEV Personal", "ProxyUsa", "1");
  Hklm("SOFTWARE\\Brovix\\QEV Personal", "ProxyUsu", "ana");
  const DatosDeInicio d = Main(rechaza, t.archivos(), falso, t.EnC("Qev/Programa/Trelvo"));
  ASSERT_EQ(d.Fallos.size(), 7u) << ::testing::PrintToString(d.Fallos);
  for (const char* clave : {".upd", "MendralKelmo", "MendralKelmo\\DefaultIcon", "MendralKelmo\\shell\\open\\command"})
    EXPECT_NE(std::find(d.Fallos.begin(), d.Fallos.end(), std::string("No se pudo escribir en el registro: ") + clave),
              d.Fallos.end())
        << clave;
  EXPECT_EQ(rechaza.Rechazos(), 4);
  // None of the desktop files (icon, MIME type, entry) could be written, nor a tool run for them.
  EXPECT_EQ(std::count_if(d.Fallos.begin(), d.Fallos.end(),
                          [](const std::string& f) { return f.rfind("No se pudo escribir", 0) != 0; }),
            3);
  EXPECT_TRUE(falso.herramientas.empty());
  EXPECT_EQ(PrefijoTemporal::Leer(xdg), "no es una carpeta");
  // The host's settings are still read.
  EXPECT_EQ(d.RutaRegistro, "SOFTWARE\\Brovix\\QEV Personal");
  EXPECT_TRUE(d.Proxy.UsaProxy);
  EXPECT_EQ(d.Proxy.ProxyUsuario, "ana");
}

}  // namespace
