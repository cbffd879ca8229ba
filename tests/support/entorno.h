// The whole program on a temporary prefix, for the window logic's tests.
#pragma once

#include <string>

#include "app/mendral.h"
#include "support/entorno_base.h"

namespace trelvo::pruebas {

struct Entorno : EntornoBase {
  using EntornoBase::EntornoBase;
  Mendral ventana{ctx};

  // The program from the command line on, as the terminal front end runs
  // it (the error log written when the run ends with errors); returns the
  // exit status.
  int Correr(const std::string& linea) {
    const int codigo = EjecutarPrograma(ventana, linea);
    if (codigo == kSalidaErrores) ventana.VerErrores();
    return codigo;
  }
  const Corrida& corrida() const { return ventana.corrida(); }
};

}  // namespace trelvo::pruebas
