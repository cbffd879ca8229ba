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
#include "base/paquete.h"
#include "base/persona.h"
#include "base/registro.h"
#include "base/reloj.h"
#include "base/web.h"

namespace trelvo {

struct Contexto {
  Persona& persona;
  Reloj& reloj;
  Azar& azar;
  SistemaArchivos& archivos;
  Registro& registro;
  Lanzador& lanzador;
  FabricaBD& basedatos;
  Web& web;
  FabricaPaquetes& paquetes;
  const Regional& regional;
  // Folder of the running program (host path). The program's logs go there
  // when logJuntoAlPrograma says so; otherwise, and when it cannot be
  // written, to carpetaEstado (host path, "" for none).
  std::string carpetaPrograma;
  std::string carpetaEstado;
  // Current directory (host path) for a destination that cannot be derived.
  std::string directorioActual;
  // Read at start-up: the host application's proxy and registry path.
  AjustesProxy proxy = {};
  std::string rutaRegistro = {};
  bool logJuntoAlPrograma = true;
  // The run log's host path when the command line names it ("" otherwise).
  std::string archivoLog = {};
  // Folders of trusted signing keys (minisign "*.pub" files, host paths).
  // While none holds a key, packages install unchecked.
  std::vector<std::string> carpetasDeClaves = {};
  // Host folder of the prefix, which keeps its own state (the versions of
  // signed packages installed); "" when there is none to keep.
  std::string carpetaPrefijo = {};
};

}  // namespace trelvo
