// The three list helpers every subsystem cuts its texts with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/conversiones.h"

namespace trelvo {

using Lista = std::vector<std::string>;
// A variable meant to hold a list may hold none (never assigned).
using ListaOpcional = std::optional<Lista>;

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
// Segments of a text written with the marks "||-->" ... "<--||".
Lista LeerSegmentos(std::string_view texto);
}  // namespace trelvo
