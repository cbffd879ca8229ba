/*
 * Keeps the records in a std::list, in order, plus an unordered_map from each key after Mayusculas
 * to its list iterator. List iterators survive inserts and erases of other elements, so the index
 * never needs rebuilding. Every insertion goes through Insertar, which rejects a key whose folded
 * form is already indexed.
 */
#include "script/acciones.h"

namespace trelvo {

bool ColAcciones::Insertar(iterator donde, DatosAcciones d) {
  std::string clave = Mayusculas(d.Key);
  if (indice_.count(clave)) return false;
  auto it = lista_.insert(donde, std::move(d));
  indice_.emplace(std::move(clave), it);
  return true;
}

bool ColAcciones::Agregar(DatosAcciones d) { return Insertar(lista_.end(), std::move(d)); }

bool ColAcciones::InsertarDespues(std::string_view claveRef, DatosAcciones d) {
  auto ref = indice_.find(Mayusculas(claveRef));
  if (ref == indice_.end()) return false;
  // When the reference record is last, std::next yields end(), so the new record is appended.
  return Insertar(std::next(ref->second), std::move(d));
}

bool ColAcciones::InsertarAntes(std::string_view claveRef, DatosAcciones d) {
  auto ref = indice_.find(Mayusculas(claveRef));
  if (ref == indice_.end()) return false;
  return Insertar(ref->second, std::move(d));
}

bool ColAcciones::Quitar(std::string_view clave) {
  auto it = indice_.find(Mayusculas(clave));
  if (it == indice_.end()) return false;
  lista_.erase(it->second);
  indice_.erase(it);
  return true;
}

DatosAcciones* ColAcciones::Buscar(std::string_view clave) {
  auto it = indice_.find(Mayusculas(clave));
  return it == indice_.end() ? nullptr : &*it->second;
}

DatosAcciones* ColAcciones::Item(std::size_t posicion) {
  // Positions start at 1, so both 0 and anything past the size return null.
  if (posicion < 1 || posicion > lista_.size()) return nullptr;
  auto it = lista_.begin();
  std::advance(it, posicion - 1);
  return &*it;
}

}  // namespace trelvo
