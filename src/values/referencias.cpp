#include "values/referencias.h"

#include <vector>

#include "base/ajustes.h"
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
    texto = ReemplazarAcotado(texto, Referencia(e.Key), "[" + e.Dato + "]");
  }
  return texto;
}

}  // namespace

ValorDemasiadoLargo::ValorDemasiadoLargo(std::size_t maximo)
    : Error(errores::kMemoriaInsuficiente,
            "un valor superaría " + std::to_string(maximo / (1024 * 1024)) + " MB (TRELVO_VALOR_MAXIMO)") {}

std::size_t LargoMaximoDeValor() {
  return static_cast<std::size_t>(AjusteEntero("TRELVO_VALOR_MAXIMO", 16, 1, 64 * 1024)) * 1024 * 1024;
}

std::string ReemplazarAcotado(std::string_view s, std::string_view buscar, std::string_view poner) {
  if (buscar.empty()) return std::string(s);
  // Counted first: text that doubles on every line would otherwise reach
  // sizes no memory holds before any check could see it.
  const std::size_t maximo = LargoMaximoDeValor();
  const std::size_t largo = LargoTrasReemplazar(s, buscar, poner, maximo);
  if (largo > maximo) throw ValorDemasiadoLargo(maximo);
  const std::string plegado = Mayusculas(s), plegadoBuscar = Mayusculas(buscar);
  std::string r;
  r.reserve(largo);
  std::size_t i = 0;
  for (std::size_t p = plegado.find(plegadoBuscar); p != std::string::npos; p = plegado.find(plegadoBuscar, i)) {
    r.append(s.substr(i, p - i)).append(poner);
    i = p + buscar.size();
  }
  r.append(s.substr(i));
  return r;
}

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
  const std::size_t maximo = LargoMaximoDeValor();
  std::string salida;
  salida.reserve(strComando.size());
  while (!pila.empty()) {
    if (salida.size() > maximo) throw ValorDemasiadoLargo(maximo);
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
    std::size_t j =
        parametros.PrimeraReferencia(std::string_view(t.texto).substr(abre + 1, cierra - abre - 1), t.desde);
    if (j == 0) {
      salida.append(t.texto, t.pos, cierra + 1 - t.pos);
      t.pos = cierra + 1;
      continue;
    }
    salida.append(t.texto, t.pos, abre - t.pos);
    t.pos = cierra + 1;
    // A value with no bracket is one word: the entry after it that names
    // it, if any, replaces it whole; no copy of it is read again.
    for (;;) {
      const std::string& v = parametros.Item(j).Dato;
      if (v.find_first_of("[]") != std::string::npos) {
        pila.push_back({"[" + v + "]", 0, j + 1});
        break;
      }
      const std::size_t k = parametros.PrimeraReferencia(v, j + 1);
      if (k == 0) {
        salida.append(1, '[').append(v).append(1, ']');
        break;
      }
      j = k;
    }
  }
  if (salida.size() > maximo) throw ValorDemasiadoLargo(maximo);
  return salida;
}

}  // namespace trelvo
