// The file copies a folder copy runs after itself. As records in the
// command list they would take memory for every file of the tree; they are
// kept aside on disk instead, as the listing they come from, and each is
// made into a record only when its turn comes: the last listed first, as
// the records would have run. Copies further down the list are done ahead
// by the file system's helpers when it has them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "base/archivos.h"
#include "script/acciones.h"
#include "winsvc/apartado.h"

namespace trelvo {

class Corrida;

class LoteDeCopias {
 public:
  // Source and destination folders, each with its final "\".
  // mover: the source files are not needed after their copy.
  LoteDeCopias(std::string origen, std::string destino, bool mover = false)
      : origen_(std::move(origen)), destino_(std::move(destino)), mover_(mover) {}

  // The listing, in its order: a file or link to copy, or an empty folder
  // (its path ends in "\").
  void AgregarArchivo(std::string_view ruta, bool enlace);
  void AgregarCarpetaVacia(std::string_view ruta);
  std::uint64_t Archivos() const { return archivos_; }
  // The empty folders, in listing order, with their source and destination paths.
  void RecorrerCarpetasVacias(
      const std::function<void(const std::string& origen, const std::string& destino)>& f) const;

  // The next copy's record, in run order; false when none is left.
  bool Siguiente(Corrida& m, DatosAcciones& r);
  // Carries out the copy of the record Siguiente gave last.
  void Copiar(Corrida& m, DatosAcciones& r);
  // No more copies: the helpers stop and the listing goes.
  void Terminar();

 private:
  struct Pendiente {
    std::string ruta;
    bool enlace;
    std::uint64_t posicion;
  };
  bool LeerAnterior(Pendiente& p);

  std::string origen_, destino_;
  bool mover_ = false;
  Apartado lista_;   // [path][4-byte length][link flag], one after the other
  Apartado vacias_;  // paths ending in NUL
  std::uint64_t archivos_ = 0, leidos_ = 0;
  std::uint64_t finLectura_ = 0;  // read backwards from here
  bool empezado_ = false;
  std::string ventana_;
  std::uint64_t desdeVentana_ = 0;
  std::deque<Pendiente> adelante_;
  std::unique_ptr<SistemaArchivos::CopiasAnticipadas> motor_;
};

}  // namespace trelvo
