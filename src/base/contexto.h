// The platform services handed to the core in one object, so tests can
// swap any of them (clock, random source, person, file system, registry).
#pragma once

#include <memory>
#include <random>
#include <string>

#include "base/fecha.h"
#include "base/lanzador.h"
#include "base/persona.h"

namespace trelvo {

class SistemaArchivos;
class Registro;
struct Regional;

class Reloj {
 public:
  virtual ~Reloj() = default;
  virtual FechaHora Ahora() = 0;  // local time
};

class RelojDelSistema : public Reloj {
 public:
  FechaHora Ahora() override;
};

class Azar {
 public:
  virtual ~Azar() = default;
  // Where the system reseeds from the clock. A good generator need not.
  virtual void Sembrar() {}
  // A fraction in [0, 1).
  virtual double Siguiente() = 0;
};

class AzarDelSistema : public Azar {
 public:
  AzarDelSistema();
  double Siguiente() override;

 private:
  std::mt19937_64 motor_;
};

struct Contexto {
  Persona& persona;
  Reloj& reloj;
  Azar& azar;
  SistemaArchivos& archivos;
  Registro& registro;
  Lanzador& lanzador;
  const Regional& regional;
  // Folder of the running program (host path) and its fallback for logs.
  std::string carpetaPrograma;
  std::string carpetaEstado;
  // Current directory (host path) for a destination that cannot be derived.
  std::string directorioActual;
};

}  // namespace trelvo
