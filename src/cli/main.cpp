// trelvo-cli: the update tool for terminals, unattended runs and hosts that
// call it with a parameter list.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/mendral.h"
#include "base/ajustes.h"
#include "base/conversiones.h"
#include "base/error.h"
#include "cli/terminal.h"
#include "winsvc/archivos.h"
#include "winsvc/lanzador.h"
#include "winsvc/prefijo.h"
#include "winsvc/registro.h"
#include "winsvc/sistema.h"

namespace fs = std::filesystem;
using namespace trelvo;

namespace {

std::string CarpetaPrograma() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path().string() : exe.parent_path().string();
}

std::string CarpetaEstado() {
  std::string base = Ajuste("XDG_STATE_HOME", "");
  if (base.empty()) base = Ajuste("HOME", "/tmp") + "/.local/state";
  return base + "/trelvo";
}

}  // namespace

int main(int argc, char** argv) {
  std::string linea;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) linea += ' ';
    linea += argv[i];
  }

  PersonaTerminal persona(std::cin, std::cout, std::cerr, isatty(STDIN_FILENO), isatty(STDERR_FILENO));
  try {
    const Regional regional = Regional::DelEntorno();
    Prefijo prefijo(Prefijo::RaizPorDefecto());
    ArchivosDelPrefijo archivos(prefijo);
    RegistroSqlite registro(prefijo.RutaRegistro(), regional);
    RelojDelSistema reloj;
    AzarDelSistema azar;
    LanzadorDelSistema lanzador(prefijo);
    Contexto ctx{persona,
                 reloj,
                 azar,
                 archivos,
                 registro,
                 lanzador,
                 regional,
                 CarpetaPrograma(),
                 CarpetaEstado(),
                 fs::current_path().string()};
    Mendral ventana(ctx);

    const int codigo = EjecutarPrograma(ventana, linea);
    // An unattended run that ended with errors leaves its error log for the caller.
    if (codigo == kSalidaErrores) ventana.VerErrores();
    return codigo;
  } catch (const Error& e) {
    std::cerr << "trelvo-cli: " << e.Descripcion() << '\n';
    return kSalidaTemprana;
  }
}
