// trelvo-cli: the update tool for terminals, unattended runs and hosts that
// call it with a parameter list.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/corridas.h"
#include "app/informe.h"
#include "app/mendral.h"
#include "app/opciones.h"
#include "app/plataforma.h"
#include "base/ajustes.h"
#include "base/error.h"
#include "cli/terminal.h"
#include "winsvc/plan.h"
#include "winsvc/procesos.h"

using namespace trelvo;

int main(int argc, char** argv) {
  FijarZonaHoraria();
  PersonaTerminal::AtenderSenales();
  // Help and version before anything else: no prefix is made or touched.
  const Opciones opciones = LeerLineaDeComandos(argc, argv);
  if (!opciones.error.empty()) {
    std::cerr << "trelvo-cli: " << PersonaTerminal::Visible(opciones.error) << "\n"
              << "trelvo-cli --help muestra el uso\n";
    return kSalidaTemprana;
  }
  if (opciones.ayuda) {
    std::cout << TextoDeUso("trelvo-cli") << std::flush;
    return kSalidaExito;
  }
  if (opciones.version) {
    std::cout << TextoDeVersion("trelvo-cli") << std::flush;
    return kSalidaExito;
  }

  PersonaTerminal persona(std::cin, std::cout, std::cerr, isatty(STDIN_FILENO), isatty(STDERR_FILENO),
                          isatty(STDOUT_FILENO));
  // The parameter help needs no prefix either.
  if (opciones.parametros == "?") {
    persona.Ayuda(TextoAyuda());
    return kSalidaExito;
  }
  // The run's report, when asked for: written however the run ends.
  Informe informe(opciones.corridas || opciones.deshacer ? std::string() : opciones.informe, "trelvo-cli");
  auto conInforme = [&informe](int codigo) {
    if (!informe.Pedido()) return codigo;
    if (const std::string e = informe.Escribir(); !e.empty()) {
      std::cerr << "trelvo-cli: " << PersonaTerminal::Visible(e) << '\n';
      // The caller asked for it: a run without its report is not a success.
      if (codigo == kSalidaExito) return kSalidaErrores;
    }
    return codigo;
  };
  PersonaQueGuardaSecretos conSecretos(persona);
  try {
    Plataforma plataforma(conSecretos, opciones.plan);
    plataforma.ctx().archivoLog = opciones.log;
    if (opciones.corridas) {
      std::cout << TextoDeCorridas(plataforma.CarpetaCorridas()) << std::flush;
      return kSalidaExito;
    }
    if (opciones.deshacer) {
      // One undo or run at a time per prefix.
      auto turno = plataforma.archivos().TomarTurno();
      if (!turno) {
        std::cerr << "trelvo-cli: otra actualización está en curso en este prefijo\n";
        return kSalidaTemprana;
      }
      return DeshacerUltimaCorrida(plataforma.ctx(), plataforma.CarpetaCorridas(), !SinPreguntar(opciones.parametros));
    }
    Mendral ventana(plataforma.ctx());
    ventana.UsarDiario(plataforma.diario(),
                       !opciones.plan && (opciones.todoONada || AjusteEntero("TRELVO_TODO_O_NADA", 0, 0, 1) == 1));
    if (opciones.permitirAnterior) ventana.PermitirVersionAnterior(true);
    const int codigo = EjecutarPrograma(ventana, opciones.parametros, opciones.argumentoUnico);
    if (opciones.plan && codigo != kSalidaTemprana) {
      // After the run's status lines, the plan itself; a plan that found
      // errors is still a plan.
      const std::vector<CambioAnotado> cambios = plataforma.CambiosDelPlan();
      std::cout << "\n";
      std::string texto = TextoDelPlan(cambios);
      for (std::size_t i = 0, j; (j = texto.find('\n', i)) != std::string::npos; i = j + 1)
        std::cout << PersonaTerminal::Visible(texto.substr(i, j - i)) << '\n';
      std::cout << std::flush;
      if (informe.Pedido()) {
        informe.Recoger(ventana, plataforma.ctx(), nullptr, conSecretos.Secretos(), kSalidaExito);
        informe.Plan(CambiosPlaneados(cambios, conSecretos.Secretos()));
      }
      return conInforme(kSalidaExito);
    }
    // An unattended run that ended with errors leaves its error log for the caller.
    if (codigo == kSalidaErrores) ventana.VerErrores();
    if (codigo == kSalidaTemprana && !ventana.Resultado().motivo.empty()) {
      std::cerr << "trelvo-cli: " << PersonaTerminal::Visible(ventana.Resultado().motivo) << '\n';
      // Started with nothing at all: someone trying the program out.
      if (opciones.parametros.empty()) std::cerr << "trelvo-cli --help muestra el uso\n";
    }
    // A plan's journal holds no change made.
    if (informe.Pedido())
      informe.Recoger(ventana, plataforma.ctx(), opciones.plan ? nullptr : plataforma.diario(), conSecretos.Secretos(),
                      codigo);
    return conInforme(codigo);
  } catch (const Error& e) {
    std::cerr << "trelvo-cli: " << PersonaTerminal::Visible(e.Descripcion()) << '\n';
    informe.Fallo(e.Descripcion(), kSalidaTemprana);
    return conInforme(kSalidaTemprana);
  }
}
