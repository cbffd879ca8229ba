#include "values/referencias.h"

#include <vector>

#include "base/texto.h"

namespace trelvo {

namespace {

// The name as a reference: "[NAME]", keeping a bracket the name has at
// either end.
std::string Referencia(const std::string& clave) {
  return std::string(EmpiezaCon(clave, "[") ? "" : "[") + clave + (TerminaCon(clave, "]") ? "" : "]");
}

// One entry after another over the whole text.
std::string EntradaPorEntrada(const ColParametros& parametros, std::string_view strComando) {
  std::string texto(strComando);
  for (std::size_t i = 1; i <= parametros.Cantidad(); ++i) {
    const ClaDatSimple& e = parametros.Item(i);
    texto = ReemplazarSinCaso(texto, Referencia(e.Key), "[" + e.Dato + "]");
  }
  return texto;
}

// The first entry from position desde on whose reference is "[palabra]".
std::size_t EntradaDe(const ColParametros& parametros, const std::string& palabra, std::size_t desde) {
  std::size_t mejor = 0;
  for (const std::string& clave : {palabra, "[" + palabra, palabra + "]", "[" + palabra + "]"}) {
    const std::size_t p = parametros.Posicion(clave);
    if (p >= desde && (mejor == 0 || p < mejor)) mejor = p;
  }
  return mejor;
}

}  // namespace

std::string ReemplazarParametros(const ColParametros& parametros, std::string_view strComando) {
  if (parametros.HayNombresConCorchetes()) return EntradaPorEntrada(parametros, strComando);

  // Every name is then one bracketed word with no bracket inside, so a
  // reference can only be a "[...]" with no bracket inside, and those never
  // overlap nor cross the edges of a replaced value (it starts with "[" and
  // ends with "]"). One pass gives what entry after entry gives: a word is
  // replaced by the first entry of its name, and the value put in its place
  // is read on at once, by the entries after that one only.
  struct Tramo {
    std::string texto;
    std::size_t pos;
    std::size_t desde;  // first entry that may still replace in it
  };
  std::vector<Tramo> pila;
  pila.push_back({std::string(strComando), 0, 1});
  std::string salida;
  salida.reserve(strComando.size());
  while (!pila.empty()) {
    Tramo& t = pila.back();
    const std::size_t abre = t.texto.find('[', t.pos);
    const std::size_t cierra = abre == std::string::npos ? std::string::npos : t.texto.find_first_of("[]", abre + 1);
    if (cierra == std::string::npos) {
      salida.append(t.texto, t.pos);
      pila.pop_back();
      continue;
    }
    if (t.texto[cierra] == '[') {
      salida.append(t.texto, t.pos, cierra - t.pos);
      t.pos = cierra;
      continue;
    }
    const std::size_t j = EntradaDe(parametros, t.texto.substr(abre + 1, cierra - abre - 1), t.desde);
    if (j == 0) {
      salida.append(t.texto, t.pos, cierra + 1 - t.pos);
      t.pos = cierra + 1;
      continue;
    }
    salida.append(t.texto, t.pos, abre - t.pos);
    t.pos = cierra + 1;
    pila.push_back({"[" + parametros.Item(j).Dato + "]", 0, j + 1});
  }
  return salida;
}

}  // namespace trelvo
