// Every setting the program reads is listed: in the usage text's table, the
// manual page and the README. The settings are found in the sources
// themselves, so a new one cannot be missed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "base/ajustes.h"

namespace fs = std::filesystem;

namespace {

const fs::path kRaiz = fs::path(TRELVO_TESTS_DIR).parent_path();

std::string Leer(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// "TRELVO_..." names written whole in the sources.
std::set<std::string> AjustesEnLasFuentes() {
  const std::regex ajuste("\"(TRELVO_[A-Z0-9_]*[A-Z0-9])\"");
  std::set<std::string> r;
  for (const auto& e : fs::recursive_directory_iterator(kRaiz / "src")) {
    const std::string ext = e.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    const std::string texto = Leer(e.path());
    for (std::sregex_iterator it(texto.begin(), texto.end(), ajuste), fin; it != fin; ++it) r.insert((*it)[1]);
  }
  return r;
}

TEST(Documentacion, CadaAjusteEstaListado) {
  const std::set<std::string> ajustes = AjustesEnLasFuentes();
  ASSERT_GT(ajustes.size(), 10u);
  ASSERT_TRUE(ajustes.count("TRELVO_HILOS"));
  std::set<std::string> tabla;
  for (const trelvo::AjusteConocido& a : trelvo::AjustesConocidos()) tabla.insert(a.nombre);
  const std::string manual = Leer(kRaiz / "packaging" / "trelvo-cli.1.in");
  const std::string manualVentana = Leer(kRaiz / "packaging" / "trelvo.1.in");
  const std::string leeme = Leer(kRaiz / "README.md");
  for (const std::string& a : ajustes) {
    EXPECT_TRUE(tabla.count(a)) << a << " is not in AjustesConocidos (the usage text)";
    EXPECT_NE(manual.find(a), std::string::npos) << a << " is not in trelvo-cli(1)";
    EXPECT_NE(manualVentana.find(a), std::string::npos) << a << " is not in trelvo(1)";
    EXPECT_NE(leeme.find("`" + a + "`"), std::string::npos) << a << " is not in the README";
  }
  // And the table names nothing the program does not read.
  for (const std::string& a : tabla) EXPECT_TRUE(ajustes.count(a)) << a;
  for (const char* xdg : {"XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"})
    EXPECT_NE(manual.find(xdg), std::string::npos) << xdg;
}

}  // namespace
