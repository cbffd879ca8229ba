// The terminal front end as a process: what goes to standard output and
// error, answers from standard input, exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "support/paquetes.h"
#include "support/prefijo_temporal.h"

using namespace trelvo::pruebas;

namespace {

struct Salida {
  int codigo;
  std::string out;
};

// Runs trelvo-cli with the arguments and the given standard input.
Salida Ejecutar(const std::string& args, const std::string& entrada, PrefijoTemporal& pfx) {
  const auto in = pfx.Raiz() / "stdin.txt";
  PrefijoTemporal::Escribir(in, entrada);
  const std::string cmd = "TRELVO_PREFIX='" + pfx.Raiz().string() + "' '" TRELVO_CLI "' " + args + " < '" +
                          in.string() + "' 2>'" + (pfx.Raiz() / "stderr.txt").string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  for (std::size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
  const int estado = pclose(p);
  return {WEXITSTATUS(estado), out};
}

TEST(TrelvoCli, AyudaEnSalidaEstandar) {
  PrefijoTemporal pfx;
  auto r = Ejecutar("'?'", "", pfx);
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(r.out.substr(0, 13), "Parametros \n\n");
  EXPECT_NE(r.out.find("SE=[SI-No,1-0] Sin Error\n"), std::string::npos);
}

TEST(TrelvoCli, CodigosDeSalida) {
  PrefijoTemporal pfx;
  const auto paquete = pfx.Raiz() / "p.upd";
  CrearPaquete(paquete, {{"a.txt", "hola"}});
  // No package and end of input at the file dialog.
  EXPECT_EQ(Ejecutar("", "", pfx).codigo, 2);
  // Confirmation refused, then accepted.
  EXPECT_EQ(Ejecutar("'" + paquete.string() + ",NP=0,GL=0,DST=C:\\D'", "no\n", pfx).codigo, 2);
  auto ok = Ejecutar("'" + paquete.string() + ",NP=0,GL=0,DST=C:\\D'", "Sí\n", pfx);
  EXPECT_EQ(ok.codigo, 0);
  EXPECT_NE(ok.out.find("->\\a.txt .....OK\n"), std::string::npos);
  EXPECT_NE(ok.out.find("***  Actualización Terminada Satisfactoriamente ***"), std::string::npos);
  EXPECT_EQ(PrefijoTemporal::Leer(pfx.EnC("D/a.txt")), "hola");
  // ACT=0 waits for Enter; end of input leaves.
  EXPECT_EQ(Ejecutar("'" + paquete.string() + ",ACT=0,GL=0'", "", pfx).codigo, 2);
  EXPECT_EQ(Ejecutar("'" + paquete.string() + ",ACT=0,GL=0,DST=C:\\E'", "\n", pfx).codigo, 0);
  EXPECT_EQ(Ejecutar("'" + paquete.string() + ",ACT=7'", "", pfx).codigo, 2);
  // An error in the run: exit 1 and the error log path on standard error.
  auto mal = Ejecutar("'ACC=[BORRARARCH] C:\\no.txt,GL=0'", "", pfx);
  EXPECT_EQ(mal.codigo, 1);
  EXPECT_NE(PrefijoTemporal::Leer(pfx.Raiz() / "stderr.txt").find("Err.Log"), std::string::npos);
  EXPECT_NE(PrefijoTemporal::Leer(pfx.EnC("QevTmp/Err.Log")).find("Ejecutar Ini->Borrando Archivo: C:\\no.txt"),
            std::string::npos);
}

TEST(TrelvoCli, PrefijoInutilizableEsUnMensaje) {
  PrefijoTemporal pfx;
  PrefijoTemporal::Escribir(pfx.Raiz() / "archivo", "x");
  const std::string cmd =
      "TRELVO_PREFIX='" + (pfx.Raiz() / "archivo" / "sub").string() + "' '" TRELVO_CLI "' 'ACC=' </dev/null 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::array<char, 4096> buf{};
  std::string out(buf.data(), fread(buf.data(), 1, buf.size(), p));
  EXPECT_EQ(WEXITSTATUS(pclose(p)), 2);
  EXPECT_NE(out.find("trelvo-cli: "), std::string::npos) << out;
}

}  // namespace
