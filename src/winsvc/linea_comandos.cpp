/*
 * Splits Windows command lines. CortarPrograma takes the program, quoted or up to the first blank,
 * and leaves the rest as one string; DividirArgumentos splits that rest with the backslash and
 * quote rules; DividirLineaDeComandos chains the two.
 */
#include "winsvc/linea_comandos.h"

namespace trelvo {

namespace {
bool EsBlanco(char c) { return c == ' ' || c == '\t'; }
}  // namespace

LineaDeComandos CortarPrograma(std::string_view linea) {
  LineaDeComandos r;
  std::size_t i = 0;
  while (i < linea.size() && EsBlanco(linea[i])) ++i;
  if (i < linea.size() && linea[i] == '"') {
    r.entreComillas = true;
    ++i;
    while (i < linea.size() && linea[i] != '"') r.programa += linea[i++];
    // With no closing quote, the rest of the line becomes the program and no arguments are left.
    if (i < linea.size()) ++i;  // the closing quote
  } else {
    while (i < linea.size() && !EsBlanco(linea[i])) r.programa += linea[i++];
  }
  while (i < linea.size() && EsBlanco(linea[i])) ++i;
  r.argumentos = std::string(linea.substr(i));
  return r;
}

std::vector<std::string> DividirArgumentos(std::string_view s) {
  std::vector<std::string> args;
  std::string actual;
  bool empezado = false;  // a quote alone starts an (empty) argument
  int comillas = 0;       // 1 inside quotes
  std::size_t barras = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (EsBlanco(c) && comillas == 0) {
      if (empezado) args.push_back(actual);
      actual.clear();
      empezado = false;
      barras = 0;
      while (i < s.size() && EsBlanco(s[i])) ++i;
      continue;
    }
    empezado = true;
    if (c == '\\') {
      actual += c;
      ++barras;
      ++i;
    } else if (c == '"') {
      if (barras % 2 == 0) {
        // Before a quote, 2n backslashes become n and the quote toggles quoting, while 2n+1 become
        // n plus a literal quote. For example, a\\\"b gives a\"b.
        actual.resize(actual.size() - barras / 2);
        ++comillas;
      } else {
        actual.resize(actual.size() - barras / 2 - 1);
        actual += '"';
      }
      ++i;
      barras = 0;
      // Runs of quotes: every third one is literal.
      while (i < s.size() && s[i] == '"') {
        if (++comillas == 3) {
          actual += '"';
          comillas = 0;
        }
        ++i;
      }
      // For a lone "" the count reaches 2 and resets: quoting is off again, and an empty argument
      // has started.
      if (comillas == 2) comillas = 0;
    } else {
      actual += c;
      barras = 0;
      ++i;
    }
  }
  if (empezado) args.push_back(actual);
  return args;
}

std::vector<std::string> DividirLineaDeComandos(std::string_view linea) {
  const LineaDeComandos l = CortarPrograma(linea);
  std::vector<std::string> args;
  // An unquoted empty program means a blank line, which gives nothing, while "" still yields one
  // empty program.
  if (l.programa.empty() && !l.entreComillas) return args;
  args.push_back(l.programa);
  for (auto& a : DividirArgumentos(l.argumentos)) args.push_back(std::move(a));
  return args;
}

}  // namespace trelvo
