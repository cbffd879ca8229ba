/*
 * Path texts are split and trimmed as plain strings, never touching the disk, and the default text
 * and piecewise writes are built on the virtual EscribirBytes. The two path functions first drop
 * trailing separators, then split on the last "\" or "/", keeping drive roots and "/" whole.
 * EscribirTexto and EscribirPorPartes both end in EscribirBytes, so whatever an implementation or
 * a failing test wrapper does there applies to them too.
 */
#include "base/archivos.h"

#include "base/texto.h"

namespace trelvo {

namespace {

bool EsSeparador(char c) { return c == '\\' || c == '/'; }

// Drops trailing separators, but never the one of a root ("C:\", "/").
std::string_view SinSeparadorFinal(std::string_view ruta) {
  while (ruta.size() > 1 && EsSeparador(ruta.back())) {
    // "C:\" has size 3 with ':' second, so its separator stays, while "C:\x\" loses only the last
    // one.
    if (ruta.size() == 3 && ruta[1] == ':') break;
    ruta.remove_suffix(1);
  }
  return ruta;
}

std::string_view UltimoNombre(std::string_view ruta) {
  std::size_t p = ruta.find_last_of("\\/");
  if (p != std::string_view::npos) return ruta.substr(p + 1);
  // A drive-relative "C:name" has no separator; its name is what follows the colon.
  if (ruta.size() >= 2 && ruta[1] == ':') return ruta.substr(2);
  return ruta;
}

}  // namespace

void SistemaArchivos::EscribirTexto(std::string_view ruta, std::string_view texto, bool utf8) {
  // ASCII text has the same bytes in either encoding, so only non-ASCII text written without utf8
  // is converted by AAnsi.
  if (utf8 || EsAscii(texto))
    EscribirBytes(ruta, texto);
  else
    EscribirBytes(ruta, AAnsi(texto));
}

void SistemaArchivos::EscribirPorPartes(std::string_view ruta, const Piezas& piezas) {
  std::string todo;
  // Every piece is appended before a single EscribirBytes call, so this default holds the whole
  // file in memory at once.
  piezas([&](std::string_view p) { todo.append(p); });
  EscribirBytes(ruta, todo);
}

std::string SistemaArchivos::GetExtensionName(std::string_view ruta) {
  std::string_view nombre = UltimoNombre(SinSeparadorFinal(ruta));
  std::size_t p = nombre.rfind('.');
  if (p == std::string_view::npos) return "";
  return std::string(nombre.substr(p + 1));
}

std::string SistemaArchivos::GetParentFolderName(std::string_view ruta) {
  std::string_view r = SinSeparadorFinal(ruta);
  // "/" and any drive root ("C:", "C:\") have no parent and give "".
  if (r == "/" || (r.size() <= 3 && r.size() >= 2 && r[1] == ':')) return "";
  std::size_t p = r.find_last_of("\\/");
  if (p == std::string_view::npos) return "";
  std::string_view padre = r.substr(0, p);
  if (padre.empty()) return std::string(r.substr(0, 1));  // "/x" -> "/", "\x" -> "\"
  // "C:\x" splits to "C:", which is returned as the root "C:\".
  if (padre.size() == 2 && padre[1] == ':') return std::string(padre) + "\\";
  return std::string(SinSeparadorFinal(padre));
}

}  // namespace trelvo
