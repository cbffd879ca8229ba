// The three list helpers every subsystem cuts its texts with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/conversiones.h"
#include "base/lista.h"

namespace trelvo {

// Splits at the separator (ignoring case) except where more opening than
// closing marks precede it; the balance runs over the whole text.
Lista DividirRespetando(std::string_view texto, std::string_view separador, std::string_view abre,
                        std::string_view cierra);

// Append (agregar true, posicion -1), clear (false, -1) or remove one
// element (false, posicion). An emptied list is the marker list {"-1"}.
void ModificarArreglo(ListaOpcional& lista, std::string_view valor, int posicion, bool agregar,
                      const Regional& r = Regional{});

// Index of the first element equal to valor (numbers as numbers) or, when
// parcial, containing it ignoring case; -1 when none. Indexes start at base.
int BuscarEnArreglo(std::string_view valor, const ListaOpcional& lista, bool parcial, int base = 0,
                    const Regional& r = Regional{});

}  // namespace trelvo

namespace trelvo {
// [BORRARLINEA]'s work, for its action and its value command: the CR LF
// lines of the text without the line at position numero (from 1, halves to
// the even one; a number up to one half clears them all), or, without a
// number, without every line that holds patron ignoring case. A number not
// above 0 removes nothing.
std::string QuitarLineas(std::string_view texto, std::optional<double> numero, std::string_view patron);

// Segments of a text written with the marks "||-->" ... "<--||".
Lista LeerSegmentos(std::string_view texto);
}  // namespace trelvo
