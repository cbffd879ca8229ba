// Command lines written the Windows way: the program first (up to the next
// blank, or between quotes), then the arguments split by the rules of the
// Windows runtime (quotes group, backslashes escape only before a quote).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trelvo {

struct LineaDeComandos {
  std::string programa;  // quotes removed
  bool entreComillas = false;
  std::string argumentos;  // the text after the program, leading blanks skipped
};

// Cuts the program off the line: a quoted program ends at the next quote,
// whatever follows; an unquoted one at the first blank.
LineaDeComandos CortarPrograma(std::string_view linea);

// The argument rules: blanks (space, tab) separate outside quotes; 2n
// backslashes before a quote give n backslashes and the quote toggles; 2n+1
// give n backslashes and a literal quote; other backslashes are literal; a
// doubled quote inside quotes gives a literal quote. "" is an empty argument.
std::vector<std::string> DividirArgumentos(std::string_view texto);

// The whole line: the program, then its arguments.
std::vector<std::string> DividirLineaDeComandos(std::string_view linea);

}  // namespace trelvo
