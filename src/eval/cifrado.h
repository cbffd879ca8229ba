// The reversible text cipher that keeps the tool's short secrets: the proxy
// password, the script password and the values of [DESENCRIPTAR].
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trelvo {

// Texts are UTF-8; the cipher works on their Windows-1252 codes (a character
// outside the code page contributes the lower 8 bits of its code point).
// modo -1: XOR with the key repeated (its own inverse). Any other modo:
// reverse the text and shift the codes alternately up and down by modo;
// texts over 10480 characters come back unchanged, and a shift that leaves
// 0..255 gives "". An empty key means ClaveTextoPorDefecto(). Never throws.
// The result may hold the character of code 0 and control characters.
std::string EncDesEncTexto(std::string_view texto, std::string_view clave, int16_t modo);

}  // namespace trelvo
