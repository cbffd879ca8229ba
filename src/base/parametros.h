// The program's store of named text values: ordered, reached by position
// and by name, names unique ignoring case and kept as first written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/texto.h"

namespace trelvo {

struct ClaDatSimple {
  std::string Key;
  std::string Dato;
};

class ColParametros {
 public:
  // Existing name: only its value changes. New name: appended, or inserted
  // right after DespuesDe when that is given. Failures are swallowed.
  void Agregar(std::string_view Dato, std::string_view Clave, std::string_view DespuesDe = "");
  std::size_t Cantidad() const { return entradas_.size(); }
  // Position from 1. Throws Error 9 beyond the end.
  const ClaDatSimple& Item(std::size_t posicion) const;
  // By name. Throws Error 5 when the name has no entry.
  ClaDatSimple& Item(std::string_view clave);
  std::string Valor(std::string_view clave) const;
  void Valor(std::string_view clave, std::string_view vData);
  void Borrar(std::string_view clave);
  void BorrarTodo();
  bool Existe(std::string_view clave) const;
  // References: a name finds "[NAME]" in a text, a bracket it has at
  // either end standing for the one added there. The position from 1 of
  // the first entry from desde on whose reference is "[" + plegado + "]"
  // (nombre without brackets, any case), 0 when there is none.
  std::size_t PrimeraReferencia(std::string_view nombre, std::size_t desde) const;
  // Whether some name has a bracket other than one at its start or end:
  // its reference is not one bracketed word, and PrimeraReferencia does
  // not know it.
  bool HayNombresConCorchetes() const { return conCorchetes_ > 0; }

  // A switch: the value's leading number ("." decimal point, 0 when none).
  double Numero(std::string_view clave) const;

  // A new number for every new table and whenever an entry comes or goes
  // (not when a value changes): what a reader derived from the names stays
  // good while the number stays the same.
  std::uint64_t Generacion() const { return generacion_; }

 private:
  void Indexar(std::size_t posicion);
  void Reindexar();
  std::vector<ClaDatSimple> entradas_;
  std::unordered_map<std::string, std::size_t> indice_;  // folded name -> position
  // folded name without its end brackets -> positions, ascending
  std::unordered_map<std::string, std::vector<std::size_t>> referencias_;
  std::size_t conCorchetes_ = 0;
  std::size_t largoReferencia_ = 0;  // no reference's name is longer
  std::uint64_t generacion_ = NuevaGeneracion();
  static std::uint64_t NuevaGeneracion();
};

}  // namespace trelvo
