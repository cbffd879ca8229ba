// Everything a run needs, on a temporary prefix with the scripted person.
#pragma once

#include <memory>
#include <string>

#include "app/mendral.h"
#include "support/persona_falsa.h"
#include "support/prefijo_temporal.h"

namespace trelvo::pruebas {

struct Entorno {
  PrefijoTemporal pfx;
  PersonaFalsa persona;
  RelojFijo reloj;
  AzarGuionado azar;
  LanzadorFalso lanzador;
  Contexto ctx;
  Mendral ventana;

  Entorno();
  // The program from the command line on; returns the exit status.
  int Correr(const std::string& linea) { return EjecutarPrograma(ventana, linea); }
  // Host path of the program folder (run logs land there).
  std::filesystem::path CarpetaPrograma() const { return pfx.Raiz() / "programa"; }
};

}  // namespace trelvo::pruebas
