// The host's clock and random source.
#pragma once

#include <random>

#include "base/contexto.h"

namespace trelvo {

class RelojDelSistema : public Reloj {
 public:
  FechaHora Ahora() override;
};

class AzarDelSistema : public Azar {
 public:
  AzarDelSistema();
  double Siguiente() override;

 private:
  std::mt19937_64 motor_;
};

}  // namespace trelvo
