// The command line of both programs: Linux-style long options first, parsed
// by getopt_long from one table, then the system's own parameter text, whose
// meaning no option changes. A new option is one row of the table and one
// field of Opciones.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace trelvo {

struct Opciones {
  bool ayuda = false;    // --help: usage on standard output
  bool version = false;  // --version
  std::string log;       // --log ARCHIVO: the run log's file (an absolute host path)
  // --permitir-anterior: a signed package older than the version installed
  // of its product is installed anyway.
  bool permitirAnterior = false;
  bool deshacer = false;   // --deshacer: undo the newest run not undone
  bool corridas = false;   // --corridas: list the recorded runs
  bool todoONada = false;  // --todo-o-nada: a run with errors undoes itself
  bool plan = false;       // --plan: what the run would change, changing nothing
  std::string informe;     // --informe ARCHIVO: the run's JSON report (an absolute host path)
  // The remaining arguments joined with single spaces, as the parameter
  // grammar reads them.
  std::string parametros;
  // They were one argument: when it names an existing file, it is the
  // package whole (what a file association passes, commas and all).
  bool argumentoUnico = false;
  // Why the command line cannot be used ("" when it can).
  std::string error;
};

struct OpcionDeLinea {
  const char* larga;      // used as "--" + larga
  char corta;             // 0: none
  const char* argumento;  // name of its argument in the usage text; nullptr: takes none
  const char* ayuda;      // its line in the usage text
  // Takes the option into Opciones; returns "" or why its value is refused.
  std::string (*aplicar)(Opciones&, const char* valor);
};

std::span<const OpcionDeLinea> TablaDeOpciones();

// argv[0] is the program; argv is not changed.
Opciones LeerLineaDeComandos(int argc, char* const argv[]);

// --help: the parameter text, the options, the exit status, the settings.
std::string TextoDeUso(std::string_view programa);
// --version: the program and the project's version.
std::string TextoDeVersion(std::string_view programa);

}  // namespace trelvo
