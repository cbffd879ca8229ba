// Command records and the keyed, ordered list that holds them between
// loading and execution. Lookup and insertion next to a record are
// constant time, so a folder copy of many files stays linear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/texto.h"

namespace trelvo {

class LoteDeCopias;

struct DatosAcciones {
  std::string Key;
  std::int32_t Accion = 0;
  std::string DatoA, DatoB, DatoC, DatoD;
  // A file copy made by a folder copy: DatoB always names the file.
  bool copiaDeCarpeta = false;
  // ... of a link, copied as a link.
  bool enlace = false;
  // A folder copy whose source the run empties right after it, with nothing
  // run in between: its files may be moved rather than given a second name.
  bool moverOrigenes = false;
  // The person gave the record up in error recovery: its action is not run.
  bool abandonado = false;
  // Not a command but the file copies of the folder copy before it, made
  // into records one at a time when the executor reaches them.
  std::shared_ptr<LoteDeCopias> lote;
};

class ColAcciones {
 public:
  using Lista = std::list<DatosAcciones>;
  using iterator = Lista::iterator;

  // Each returns false, changing nothing, when the key is taken or the
  // reference key does not exist.
  bool Agregar(DatosAcciones d);
  bool InsertarDespues(std::string_view claveRef, DatosAcciones d);
  bool InsertarAntes(std::string_view claveRef, DatosAcciones d);
  bool Quitar(std::string_view clave);
  DatosAcciones* Buscar(std::string_view clave);
  bool Existe(std::string_view clave) const { return indice_.count(Mayusculas(clave)) > 0; }
  std::size_t Cantidad() const { return lista_.size(); }
  // Position from 1; linear, for callers outside the executor's walk.
  DatosAcciones* Item(std::size_t posicion);

  iterator begin() { return lista_.begin(); }
  iterator end() { return lista_.end(); }

 private:
  bool Insertar(iterator donde, DatosAcciones d);
  Lista lista_;
  std::unordered_map<std::string, iterator> indice_;  // folded key -> record
};

}  // namespace trelvo
