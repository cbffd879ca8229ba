// trelvo-cli: the update tool for terminals, unattended runs and hosts that
// call it with a parameter list.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/mendral.h"
#include "app/plataforma.h"
#include "base/error.h"
#include "cli/terminal.h"

using namespace trelvo;

int main(int argc, char** argv) {
  std::string linea;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) linea += ' ';
    linea += argv[i];
  }

  PersonaTerminal persona(std::cin, std::cout, std::cerr, isatty(STDIN_FILENO), isatty(STDERR_FILENO));
  try {
    Plataforma plataforma(persona);
    Mendral ventana(plataforma.ctx());
    const int codigo = EjecutarPrograma(ventana, linea);
    // An unattended run that ended with errors leaves its error log for the caller.
    if (codigo == kSalidaErrores) ventana.VerErrores();
    return codigo;
  } catch (const Error& e) {
    std::cerr << "trelvo-cli: " << PersonaTerminal::Visible(e.Descripcion()) << '\n';
    return kSalidaTemprana;
  }
}
