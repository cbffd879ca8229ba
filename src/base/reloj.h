// The clock and the random source: platform services of their own, so the
// expression evaluator can take them without the rest of the context.
#pragma once

#include "base/fecha.h"

namespace trelvo {

class Reloj {
 public:
  virtual ~Reloj() = default;
  virtual FechaHora Ahora() = 0;  // local time
};

class Azar {
 public:
  virtual ~Azar() = default;
  // Where the system reseeds from the clock. A good generator need not.
  virtual void Sembrar() {}
  // A fraction in [0, 1).
  virtual double Siguiente() = 0;
};

}  // namespace trelvo
