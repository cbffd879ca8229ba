// The whole run as the window logic carries it out: the run log and the
// final message.
#include <gtest/gtest.h>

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
