// The whole run as the window logic carries it out: the run log and the
// final message.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/entorno.h"

using namespace trelvo;
using namespace trelvo::pruebas;
namespace fs = std::filesystem;

namespace {

TEST(Corrida, RegistroYMensajeFinal) {
  Entorno e;
  EXPECT_EQ(e.Correr("ACC=[GUARDARARCH] C:\\ñ.txt año,GL=1,MF=1"), 0);
  const fs::path log = e.CarpetaPrograma() / "Update_05-04-2016 04-37.log";
  ASSERT_TRUE(fs::exists(log));
  const std::string texto = PrefijoTemporal::Leer(log);
  const std::string marca = "[Actualizacion realizada 05-04-2016 14:07]";
  EXPECT_EQ(texto.substr(0, marca.size() + 2), marca + "\r\n");
  EXPECT_EQ(texto.substr(texto.size() - marca.size() - 2), "\r\n" + marca);
  EXPECT_NE(texto.find("Iniciando Actualizaci\xf3n\r\n"), std::string::npos);  // single-byte text
  EXPECT_NE(texto.find("C:\\\xf1.txt"), std::string::npos);
  ASSERT_FALSE(e.persona.mostrado.empty());
  EXPECT_EQ(e.persona.mostrado.back(),
            "mensaje: Mendral|Se actualizdo desde el archivo  satisfactoriamente\r\nse guardo archivo log en " +
                e.CarpetaPrograma().string() + "/Update_05-04-2016.log");
  EXPECT_EQ(e.ventana.Resultado().rutaLog, log.string());

  Entorno sinLog;
  EXPECT_EQ(sinLog.Correr("ACC=,GL=0,MF=1"), 0);
  EXPECT_TRUE(fs::is_empty(sinLog.CarpetaPrograma()));
  EXPECT_EQ(sinLog.persona.mostrado.back(), "mensaje: Mendral|Se actualizdo desde el archivo  satisfactoriamente");
}

}  // namespace

namespace {

// A registry write that the store refuses fails its step: its status line,
// the error line, an error entry, and the run ends with errors.
TEST(Fallos, RegistroQueRechazaLaEscritura) {
  Entorno e(Fallos{.registroRechaza = true});
  EXPECT_EQ(e.Correr("ACC=[CREARREG] HKLM [SOFTWARE\\X] Version 7,GL=0"), kSalidaErrores);
  const std::vector<std::string>& l = e.persona.lineas;
  const auto paso =
      std::find(l.begin(), l.end(), "Creando clave de registro en :HKLM->SOFTWARE\\X->Version de Valor 7");
  ASSERT_NE(paso, l.end());
  ASSERT_NE(paso + 1, l.end());
  EXPECT_EQ(*(paso + 1), "Error-> Ejecutando comandos->No se pudo escribir en el registro: SOFTWARE\\X");
  EXPECT_NE(e.corrida().TextoErrores().find(
                "Ejecutar Ini->Creando clave de registro en :HKLM->SOFTWARE\\X->Version de Valor 7\r\n*****No se "
                "pudo escribir en el registro"),
            std::string::npos);
  EXPECT_EQ(e.registroQueRechaza.Rechazos(), 1);
  std::int32_t tipo = 0;
  EXPECT_EQ(e.pfx.registro().LeerValorRegistro(raices::HKLM, "SOFTWARE\\X", tipo, "Version"), "");
}

// A write that fails half-way leaves the old file whole, and the step fails.
TEST(Fallos, EscrituraQueFallaAMitadDejaElArchivoAnterior) {
  const std::string viejo = "[A]\r\nuno\r\n[/A]";
  const std::string nuevo(4000, 'n');
  const std::pair<std::string, std::string> casos[] = {
      {"[GUARDARARCH] C:\\Cfg\\cfg.ini " + nuevo + " B U", "Cfg/cfg.ini"},
      {"[COPIARARCH] C:\\Nuevo\\cfg.ini C:\\Cfg\\cfg.ini", "Cfg/cfg.ini"},
  };
  for (const auto& [linea, archivo] : casos) {
    Entorno e(Fallos{.escrituraQueFalla = 1});
    PrefijoTemporal::Escribir(e.pfx.EnC(archivo), viejo);
    PrefijoTemporal::Escribir(e.pfx.EnC("Nuevo/cfg.ini"), nuevo);
    EXPECT_EQ(e.Correr("ACC=" + linea + ",GL=0"), kSalidaErrores) << linea.substr(0, 30);
    EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC(archivo)), viejo);
    EXPECT_EQ(std::distance(fs::directory_iterator(e.pfx.EnC("Cfg")), fs::directory_iterator()), 1)
        << "no temporary file is left";
    EXPECT_NE(e.corrida().TextoErrores().find("Ejecutar Ini->"), std::string::npos);
    EXPECT_NE(e.corrida().TextoErrores().find("Disco lleno"), std::string::npos) << e.corrida().TextoErrores();
  }
}

}  // namespace
