/*
 * Keeps the entries in a vector beside two indexes built from it: the upper-cased name to its
 * position, and the upper-cased name without its end brackets to the ascending positions that
 * PrimeraReferencia searches. Appending indexes only the new entry, while an insertion in the
 * middle or a deletion rebuilds both indexes, because later positions shift. Each change to the
 * set of names draws a fresh generation number from one counter shared by every table.
 */
#include "base/parametros.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "base/conversiones.h"
#include "base/error.h"

namespace trelvo {

namespace {

// The name as a reference finds it, without the brackets around it.
std::string_view Interior(std::string_view clave) {
  if (!clave.empty() && clave.front() == '[') clave.remove_prefix(1);
  if (!clave.empty() && clave.back() == ']') clave.remove_suffix(1);
  return clave;
}

// "[A]B]" leaves "A]B" here, so that name is counted in conCorchetes_ and kept out of
// referencias_.
bool CorcheteDentro(std::string_view clave) { return Interior(clave).find_first_of("[]") != std::string_view::npos; }

}  // namespace

void ColParametros::Agregar(std::string_view Dato, std::string_view Clave, std::string_view DespuesDe) {
  if (auto it = indice_.find(Mayusculas(Clave)); it != indice_.end()) {
    entradas_[it->second].Dato = Dato;
    return;
  }
  if (Clave.empty()) return;  // a name that cannot be registered
  std::size_t donde = entradas_.size();
  if (!DespuesDe.empty()) {
    auto it = indice_.find(Mayusculas(DespuesDe));
    // An unknown DespuesDe adds nothing.
    if (it == indice_.end()) return;
    donde = it->second + 1;
  }
  entradas_.insert(entradas_.begin() + static_cast<std::ptrdiff_t>(donde),
                   ClaDatSimple{std::string(Clave), std::string(Dato)});
  generacion_ = NuevaGeneracion();
  // Appending leaves donde + 1 equal to the new size, so only the new entry is indexed; with 3
  // entries and DespuesDe at position 2, donde is 2 and the size 4, and the shifted entry after it
  // needs a full rebuild.
  if (donde + 1 == entradas_.size())
    Indexar(donde);
  else
    Reindexar();
}

const ClaDatSimple& ColParametros::Item(std::size_t posicion) const {
  // posicion counts from 1, so both 0 and Cantidad() + 1 throw.
  if (posicion < 1 || posicion > entradas_.size()) throw Error(errores::kSubindiceFueraDeIntervalo);
  return entradas_[posicion - 1];
}

ClaDatSimple& ColParametros::Item(std::string_view clave) {
  auto it = indice_.find(Mayusculas(clave));
  if (it == indice_.end()) throw Error(errores::kLlamadaNoValida);
  return entradas_[it->second];
}

std::string ColParametros::Valor(std::string_view clave) const {
  auto it = indice_.find(Mayusculas(clave));
  // A missing name and an empty value both give "".
  return it == indice_.end() ? std::string() : entradas_[it->second].Dato;
}

void ColParametros::Valor(std::string_view clave, std::string_view vData) {
  // A missing name is not created, and the generation stays, since no name changed.
  if (auto it = indice_.find(Mayusculas(clave)); it != indice_.end()) entradas_[it->second].Dato = vData;
}

void ColParametros::Borrar(std::string_view clave) {
  auto it = indice_.find(Mayusculas(clave));
  if (it == indice_.end()) return;
  entradas_.erase(entradas_.begin() + static_cast<std::ptrdiff_t>(it->second));
  Reindexar();
  generacion_ = NuevaGeneracion();
}

void ColParametros::BorrarTodo() {
  entradas_.clear();
  indice_.clear();
  referencias_.clear();
  conCorchetes_ = 0;
  largoReferencia_ = 0;
  generacion_ = NuevaGeneracion();
}

bool ColParametros::Existe(std::string_view clave) const {
  return !clave.empty() && indice_.count(Mayusculas(clave)) > 0;
}

std::size_t ColParametros::PrimeraReferencia(std::string_view nombre, std::size_t desde) const {
  // No indexed reference name is longer, so the fold and lookup are skipped.
  if (nombre.size() > largoReferencia_) return 0;
  auto it = referencias_.find(Mayusculas(nombre));
  if (it == referencias_.end()) return 0;
  // desde counts from 1, and 0 counts as 1; with positions {0, 4} and desde 3, lower_bound of 2
  // finds 4 and the answer is 5.
  auto p = std::lower_bound(it->second.begin(), it->second.end(), desde == 0 ? 0 : desde - 1);
  return p == it->second.end() ? 0 : *p + 1;
}

double ColParametros::Numero(std::string_view clave) const {
  try {
    return LeerNumeroLeniente(Valor(clave));
  } catch (const Error&) {
    // An overflowing number is neither 0 nor 1 for any switch.
    return std::numeric_limits<double>::infinity();
  }
}

std::uint64_t ColParametros::NuevaGeneracion() {
  // One counter for all tables, starting at 1, so two tables never share a number.
  static std::atomic<std::uint64_t> ultima{0};
  return ++ultima;
}

void ColParametros::Indexar(std::size_t i) {
  const std::string& clave = entradas_[i].Key;
  indice_.emplace(Mayusculas(clave), i);
  if (CorcheteDentro(clave))
    ++conCorchetes_;
  else {
    const std::string_view nombre = Interior(clave);
    referencias_[Mayusculas(nombre)].push_back(i);
    largoReferencia_ = std::max(largoReferencia_, nombre.size());
  }
}

void ColParametros::Reindexar() {
  indice_.clear();
  referencias_.clear();
  conCorchetes_ = 0;
  largoReferencia_ = 0;
  for (std::size_t i = 0; i < entradas_.size(); ++i) Indexar(i);
}

}  // namespace trelvo
