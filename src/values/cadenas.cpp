/*
 * List helpers over Lista: splitting that respects bracket marks, editing and searching arrays,
 * and cutting out lines and marked segments. ComoNumero decides whether an element counts as a
 * number. BuscarEnArreglo uses it for exact matches, and ModificarArreglo uses it to recognise the
 * {"-1"} marker that stands for an emptied list.
 */
#include "values/cadenas.h"

#include <cstdint>

#include "base/texto.h"

namespace trelvo {

namespace {

long ContarMarcas(std::string_view pieza, std::string_view marca) {
  if (pieza.empty() || marca.empty()) return 0;
  long n = 0;
  // Counts non-overlapping matches, because the search resumes after each match: "aa" is found
  // once in "aaa".
  for (std::size_t p = pieza.find(marca); p != std::string_view::npos; p = pieza.find(marca, p + marca.size())) ++n;
  return n;
}

// The element reads as a number: then its value is the leading number.
std::optional<double> ComoNumero(std::string_view s, const Regional& r) {
  if (!EsNumero(s, r)) return std::nullopt;
  return LeerNumeroLeniente(s);
}

bool EsMarcaVacia(const Lista& l, const Regional& r) {
  if (l.empty()) return true;
  auto n = ComoNumero(l.front(), r);
  return n && *n == -1;
}

}  // namespace

Lista DividirRespetando(std::string_view texto, std::string_view separador, std::string_view abre,
                        std::string_view cierra) {
  Lista piezas;
  if (texto.empty()) return piezas;
  if (separador.empty()) return {std::string(texto)};

  // Separators are found in upper-cased copies so case is ignored, and the positions found there
  // cut the original text.
  const std::string plegado = Mayusculas(texto);
  const std::string sepPlegado = Mayusculas(separador);
  std::size_t i = 0;
  for (std::size_t p = plegado.find(sepPlegado); p != std::string::npos; p = plegado.find(sepPlegado, i)) {
    piezas.emplace_back(texto.substr(i, p - i));
    i = p + separador.size();
  }
  piezas.emplace_back(texto.substr(i));
  if (piezas.size() < 2) return piezas;

  // Join forward while more marks are open than closed, never resetting.
  Lista resultado;
  resultado.reserve(piezas.size());
  long balance = 0;
  for (std::size_t k = 0; k < piezas.size(); ++k) {
    const long cuenta = ContarMarcas(piezas[k], abre) - ContarMarcas(piezas[k], cierra);
    // balance is the opens minus the closes seen so far, and while it is positive each piece is
    // glued back with its separator. For example, "a (b c) d" split on spaces with "(" and ")":
    // "(b" raises balance to 1, so "c)" joins it to give "(b c)". Balance then returns to 0 and
    // "d" stands alone.
    if (k > 0 && balance > 0) {
      resultado.back().append(separador);
      resultado.back().append(piezas[k]);
    } else {
      resultado.push_back(std::move(piezas[k]));
    }
    balance += cuenta;
  }
  return resultado;
}

void ModificarArreglo(ListaOpcional& lista, std::string_view valor, int posicion, bool agregar, const Regional& r) {
  if (agregar) {
    // Appending to a missing list, or to the {"-1"} marker, replaces it with a list of one
    // element.
    if (!lista || EsMarcaVacia(*lista, r))
      lista = Lista{std::string(valor)};
    else
      lista->emplace_back(valor);
    return;
  }
  if (posicion == -1) {
    lista = Lista{"-1"};
    return;
  }
  if (!lista || posicion < 0 || static_cast<std::size_t>(posicion) >= lista->size()) return;
  // Removing the only element leaves the marker rather than an empty list.
  if (lista->size() == 1) {
    lista = Lista{"-1"};
    return;
  }
  lista->erase(lista->begin() + posicion);
}

int BuscarEnArreglo(std::string_view valor, const ListaOpcional& lista, bool parcial, int base, const Regional& r) {
  if (!lista) return -1;
  // In an exact search, two elements that both read as numbers compare by value, and if only one
  // of them does they never match. A partial search skips numbers and looks for valor inside each
  // element, ignoring case. The scan stops after index INT16_MAX.
  const auto numValor = parcial ? std::nullopt : ComoNumero(valor, r);
  for (std::size_t k = 0; k < lista->size() && k <= INT16_MAX; ++k) {
    const std::string& e = (*lista)[k];
    bool igual;
    if (parcial) {
      igual = ContieneSinCaso(e, valor);
    } else {
      auto numElem = ComoNumero(e, r);
      if (numValor || numElem)
        igual = numValor && numElem && *numValor == *numElem;
      else
        igual = e == valor;
    }
    if (igual) return base + static_cast<int>(k);
  }
  return -1;
}

}  // namespace trelvo

namespace trelvo {

Lista LeerSegmentos(std::string_view texto) {
  constexpr std::string_view kAbre = "||-->", kCierra = "<--||";
  Lista segmentos;
  std::size_t p = BuscarSinCaso(texto, kAbre);
  while (p != std::string_view::npos) {
    const std::size_t inicio = p + kAbre.size();
    std::size_t q = BuscarSinCaso(texto, kCierra, inicio);
    // Without a closing mark the segment stops before the last character.
    std::size_t fin = q != std::string_view::npos ? q : (texto.empty() ? 0 : texto.size() - 1);
    segmentos.emplace_back(fin > inicio ? texto.substr(inicio, fin - inicio) : std::string_view());
    // With no closing mark, the next search starts at the text's end, so the loop stops.
    if (q == std::string_view::npos) q = texto.size();
    p = BuscarSinCaso(texto, kAbre, q);
  }
  return segmentos;
}

std::string QuitarLineas(std::string_view texto, std::optional<double> numero, std::string_view patron) {
  Lista lineas = DividirRespetando(texto, CRLF, "", "");
  if (numero) {
    if (*numero > 0) {
      // Position n - 1, halves to the even one; -1 is the toolkit's "clear".
      const double pos = RedondearPar(*numero - 1);
      // For example, numero 2.5 gives 1.5, which rounds to 2, so the third line is removed.
      if (pos < 0)
        lineas.clear();
      else if (pos < static_cast<double>(lineas.size()))
        lineas.erase(lineas.begin() + static_cast<long>(pos));
    }
  } else {
    std::erase_if(lineas, [&](const std::string& l) { return ContieneSinCaso(l, patron); });
  }
  std::string resultado;
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    if (i) resultado.append(CRLF);
    resultado.append(lineas[i]);
  }
  return resultado;
}

}  // namespace trelvo
