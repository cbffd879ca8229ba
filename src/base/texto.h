// Text helpers: UTF-8 inside, Windows-1252 at the boundaries, and the
// Windows notion of "ignoring case" (ASCII and Latin-1 letters fold).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trelvo {

inline constexpr std::string_view CRLF = "\r\n";

// Windows-1252 bytes to UTF-8. Every byte maps to one character.
std::string DesdeAnsi(std::string_view bytes);
// UTF-8 to Windows-1252; characters outside the code page become '?'.
// Bytes that are not valid UTF-8 are taken as Windows-1252 already.
std::string AAnsi(std::string_view utf8);

bool EsUtf8Valido(std::string_view bytes);
bool EsAscii(std::string_view bytes);

// Decodes the text at position i (UTF-8, or one byte taken as Windows-1252
// when the bytes there are not valid UTF-8) and advances i.
char32_t SiguienteCaracter(std::string_view s, std::size_t& i);
void AgregarCaracter(std::string& s, char32_t c);
std::u32string ACodigos(std::string_view utf8);
std::string DesdeCodigos(std::u32string_view codigos);
// Windows-1252 byte of a character, or -1 when the code page lacks it.
int CodigoAnsi(char32_t c);
char32_t DesdeCodigoAnsi(unsigned char b);

// Number of characters (not bytes).
std::size_t Longitud(std::string_view s);

// Case mapping of ASCII and Latin-1 letters only; byte length is kept, so
// positions found in a folded copy are positions in the original.
std::string Mayusculas(std::string_view s);
std::string Minusculas(std::string_view s);

bool IgualesSinCaso(std::string_view a, std::string_view b);
// Byte position of the first occurrence of aguja at or after desde, or npos.
std::size_t BuscarSinCaso(std::string_view pajar, std::string_view aguja, std::size_t desde = 0);
bool ContieneSinCaso(std::string_view pajar, std::string_view aguja);
bool EmpiezaSinCaso(std::string_view s, std::string_view prefijo);
bool TerminaSinCaso(std::string_view s, std::string_view sufijo);
// Replaces every occurrence, left to right, without searching the inserted text.
std::string ReemplazarSinCaso(std::string_view s, std::string_view buscar, std::string_view poner);
// The length ReemplazarSinCaso would give, counted without building it;
// tope + 1 as soon as it would pass tope.
std::size_t LargoTrasReemplazar(std::string_view s, std::string_view buscar, std::string_view poner, std::size_t tope);
std::string Reemplazar(std::string_view s, std::string_view buscar, std::string_view poner);

// Control characters (below 0x20, and 0x7F) as their pictures (U+2400...):
// a text from outside (a name in a package) shown on one line as it is.
std::string ControlesVisibles(std::string_view s);

// Trims blanks (spaces only, as the system's Trim does).
std::string Recortar(std::string_view s);
std::string RecortarIzq(std::string_view s);
std::string RecortarDer(std::string_view s);

bool EmpiezaCon(std::string_view s, std::string_view prefijo);
bool TerminaCon(std::string_view s, std::string_view sufijo);

// Case-insensitive ordering for keyed containers.
struct MenorSinCaso {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
struct HashSinCaso {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const;
};
struct IgualSinCaso {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return IgualesSinCaso(a, b); }
};

}  // namespace trelvo
