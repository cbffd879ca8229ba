// The platform services of a run on a temporary prefix, with the scripted
// person, a fixed clock and a scripted random source.
#pragma once

#include <filesystem>

#include "base/contexto.h"
#include "db/odbc.h"
#include "support/fallos_simulados.h"
#include "support/persona_falsa.h"
#include "support/prefijo_temporal.h"
#include "winsvc/web_curl.h"
#include "winsvc/zip.h"

namespace trelvo::pruebas {

// Faults to put between the run and the prefix's own services.
struct Fallos {
  int escrituraQueFalla = 0;     // the Nth file write fails half-way (0: none)
  int archivoNuevoQueFalla = 0;  // the Nth file the package reader makes fails half-way (0: none)
  bool registroRechaza = false;  // every registry write is refused
  // The K-th call (or every call from the K-th on) of each service fails.
  Enesima archivos = {};
  Enesima registro = {};
  Enesima basedatos = {};
};

struct EntornoBase {
  PrefijoTemporal pfx;
  // Each service's count of calls, and which of them fail.
  PlanDeFallos planArchivos, planRegistro, planBasedatos;
  ArchivosQueFallan archivosQueFallan;
  RegistroQueRechaza registroQueRechaza;
  PersonaFalsa persona;
  RelojFijo reloj;
  AzarGuionado azar;
  LanzadorFalso lanzador;
  // The run's file system: the failing one when a fault is asked for it.
  SistemaArchivos& archivos;
  // The real database and web clients: nothing runs until a script asks.
  FabricaOdbc basedatos{archivos};
  BaseDatosQueFalla basedatosQueFalla{basedatos, planBasedatos};
  WebCurl web;
  FabricaZip paquetes;
  Contexto ctx;

  explicit EntornoBase(Fallos fallos = {});
  // Host path of the program folder (run logs land there).
  std::filesystem::path CarpetaPrograma() const { return pfx.Raiz() / "programa"; }
};

}  // namespace trelvo::pruebas
