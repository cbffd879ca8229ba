// The platform services handed to the core in one object. Each is an
// interface: the platform layer implements them, tests swap any of them.
#pragma once

#include <string>
#include <vector>

#include "base/archivos.h"
#include "base/basedatos.h"
#include "base/conversiones.h"
#include "base/fecha.h"
#include "base/lanzador.h"
#include "base/persona.h"
#include "base/registro.h"
#include "base/web.h"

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

struct Contexto {
  Persona& persona;
  Reloj& reloj;
  Azar& azar;
  SistemaArchivos& archivos;
  Registro& registro;
  Lanzador& lanzador;
  FabricaBD& basedatos;
  Web& web;
  const Regional& regional;
  // Folder of the running program (host path) and its fallback for logs.
  std::string carpetaPrograma;
  std::string carpetaEstado;
  // Current directory (host path) for a destination that cannot be derived.
  std::string directorioActual;
  // Read at start-up: the host application's proxy and registry path.
  AjustesProxy proxy = {};
  std::string rutaRegistro = {};
  // Folders of trusted signing keys (minisign "*.pub" files, host paths).
  // While none holds a key, packages install unchecked.
  std::vector<std::string> carpetasDeClaves = {};
  // Host folder of the prefix, which keeps its own state (the versions of
  // signed packages installed); "" when there is none to keep.
  std::string carpetaPrefijo = {};
};

}  // namespace trelvo
