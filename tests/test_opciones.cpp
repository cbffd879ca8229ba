// The command line's options, read in front of the parameter text, and the
// usage text that lists them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/opciones.h"
#include "base/ajustes.h"
#include "support/prefijo_temporal.h"

namespace fs = std::filesystem;
using namespace trelvo;
using trelvo::pruebas::PrefijoTemporal;

namespace {

// Builds argv the way a real program receives it: the program name first, a pointer into each
// string of the by-value args (which stays alive until the call returns), and a closing null
// pointer that argc does not count.
Opciones Leer(std::vector<std::string> args) {
  args.insert(args.begin(), "trelvo-cli");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return LeerLineaDeComandos(static_cast<int>(args.size()), argv.data());
}

// The parameter text is every argument left after the options, joined with single spaces.
// argumentoUnico is true only when exactly one argument forms it, so "NP=0," plus "C:\\a b.upd"
// gives false. "--he" is accepted as an abbreviated --help, and "-hV" sets both flags.
TEST(Opciones, DelanteDelTextoDeParametros) {
  PrefijoTemporal t;
  const std::string log = (t.Raiz() / "corrida.log").string();
  struct Caso {
    std::vector<std::string> args;
    bool ayuda, version;
    std::string log, parametros;
    bool unico;
  } casos[] = {
      {{}, false, false, "", "", false},
      {{"--help"}, true, false, "", "", false},
      {{"-h"}, true, false, "", "", false},
      {{"--he"}, true, false, "", "", false},
      {{"--version"}, false, true, "", "", false},
      {{"-V"}, false, true, "", "", false},
      {{"-hV"}, true, true, "", "", false},
      {{"--log", log, "/a/Actualización 1,2.upd"}, false, false, log, "/a/Actualización 1,2.upd", true},
      {{"--log=" + log, "NP=0,", "C:\\a b.upd"}, false, false, log, "NP=0, C:\\a b.upd", false},
      // The parameter text starts at the first argument that is not an option.
      {{"ORI=C:\\a.upd", "--help"}, false, false, "", "ORI=C:\\a.upd --help", false},
      {{"--", "-raro.upd"}, false, false, "", "-raro.upd", true},
      {{"?"}, false, false, "", "?", true},
  };
  // The trace name joins the arguments with a trailing space. Every case here must parse with an
  // empty error.
  for (const Caso& c : casos) {
    std::string nombre;
    for (const auto& a : c.args) nombre += a + " ";
    SCOPED_TRACE(nombre);
    const Opciones o = Leer(c.args);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.ayuda, c.ayuda);
    EXPECT_EQ(o.version, c.version);
    EXPECT_EQ(o.log, c.log);
    EXPECT_EQ(o.parametros, c.parametros);
    EXPECT_EQ(o.argumentoUnico, c.unico);
  }
}

// Each expected text only needs to appear somewhere inside o.error, so messages may carry more
// detail, such as the offending path.
TEST(Opciones, LasQueNoSirvenDicenPorQue) {
  PrefijoTemporal t;
  fs::create_directories(t.Raiz() / "carpeta");
  const fs::path compartida = t.Raiz() / "compartida";
  // The next line sets mode 01777 (writable by every account, sticky bit), which is what makes a
  // log inside this folder be refused.
  fs::create_directories(compartida);
  ::chmod(compartida.c_str(), 01777);
  struct Caso {
    std::vector<std::string> args;
    std::string error;
  } casos[] = {
      {{"--desconocida", "a.upd"}, "opción no válida: --desconocida"},
      {{"-z"}, "opción no válida: -z"},
      {{"--log"}, "la opción --log necesita un argumento"},
      {{"--log="}, "--log necesita el nombre de un archivo"},
      {{"--log", (t.Raiz() / "carpeta").string()}, "no es el nombre de un archivo"},
      {{"--log", (compartida / "x.log").string()}, "la comparten otras cuentas"},
      {{"--help=si"}, "opción no válida: --help=si"},
  };
  // Only the first argument names the trace, which is enough to tell these cases apart.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.args[0]);
    const Opciones o = Leer(c.args);
    EXPECT_NE(o.error.find(c.error), std::string::npos) << o.error;
  }
}

// A relative log file is taken from the current folder, as a shell user means it.
TEST(Opciones, LogRelativo) {
  // The current folder belongs to the whole process, so it is put back before the expectations
  // run. The "logs" folder is never created, yet "logs/../corrida.log" must still come back as the
  // absolute Raiz()/corrida.log.
  PrefijoTemporal t;
  const fs::path antes = fs::current_path();
  fs::current_path(t.Raiz());
  const Opciones o = Leer({"--log", "logs/../corrida.log"});
  fs::current_path(antes);
  EXPECT_EQ(o.log, (t.Raiz() / "corrida.log").string());
}

// rfind(..., 0) == 0 is a starts-with test. Every long option and its help text from
// TablaDeOpciones must appear, as must each known setting's name, plus the padded "0", "1" and "2"
// lines and the fixed phrases.
TEST(Opciones, ElUsoNombraTodo) {
  const std::string uso = TextoDeUso("trelvo");
  EXPECT_EQ(uso.rfind("Uso: trelvo [OPCIONES] [PARÁMETROS]\n", 0), 0u);
  for (const OpcionDeLinea& f : TablaDeOpciones()) {
    EXPECT_NE(uso.find("--" + std::string(f.larga)), std::string::npos) << f.larga;
    EXPECT_NE(uso.find(f.ayuda), std::string::npos) << f.larga;
  }
  for (const AjusteConocido& a : AjustesConocidos()) EXPECT_NE(uso.find(a.nombre), std::string::npos) << a.nombre;
  for (const char* parte : {"  0  ", "  1  ", "  2  ", "'?'", "NOMBRE=valor", "/var/log/trelvo"})
    EXPECT_NE(uso.find(parte), std::string::npos) << parte;
  // TRELVO_VERSION_PROYECTO is pasted by literal concatenation, so it must expand to a string
  // literal.
  EXPECT_EQ(TextoDeVersion("trelvo-cli"), "trelvo-cli " TRELVO_VERSION_PROYECTO "\n");
}

}  // namespace
