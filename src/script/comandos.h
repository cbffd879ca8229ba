// The script keywords in one table: each keyword's code is its position
// (from 1). A row carries everything the loader, the executor and the
// [PAR] line need to know of its keyword: how the loader takes the fields,
// the words a value command needs, how the executor builds the status line,
// and what the action does or what value the command gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/acciones.h"
#include "values/cadenas.h"
#include "values/comandos_valor.h"

namespace trelvo {

class Corrida;
class SistemaArchivos;

// How the loader takes an action line's fields.
enum class Forma {
  General,        // up to four words, or "||-->" segments
  TextoEntero,    // the whole rest, its bracket groups evaluated
  Programa,       // a program and its arguments
  Registro,       // root, key, value name
  RegistroValor,  // root, key, value name, data
  Numero,         // a number
  Componente,     // a component's path
  Parametro,      // the [PAR] line itself
};

// A column of the table that holds a function or nullptr. Whether it holds
// one is known at compile time: a function's address compared with null is
// not a constant expression in every build (the sanitizers').
template <typename F>
struct Funcion {
  F* f = nullptr;
  bool hay = false;
  constexpr Funcion(std::nullptr_t) {}
  constexpr Funcion(F* funcion) : f(funcion), hay(true) {}
  constexpr explicit operator bool() const { return hay; }
  template <typename... A>
  decltype(auto) operator()(A&&... a) const {
    return f(std::forward<A>(a)...);
  }
};

// How a row's change is journaled, undone and shown in a plan.
enum class Cambio {
  SinDecir,      // no row may leave it so
  Ninguno,       // reads, prompts, pauses, parameters: nothing to journal
  Archivos,      // files and folders: old files kept, new ones and folders noted
  Registro,      // values and keys: old data, type or absence
  Seccion,       // a sectioned file: kept as a file; a plan shows the section old -> new
  Irreversible,  // programs, SQL, components, requests that send data: noted, never undone, not run in a plan
};

struct Comando {
  int codigo;  // the row's position, checked at compile time
  std::string_view palabra;
  // A value command: the words its value needs, the keyword included (with
  // fewer, the [PAR] line keeps the value as written). 0 for the rest.
  std::size_t minimas;
  Forma forma;
  // Status line of an action; nullptr for keywords the executor passes over.
  Funcion<std::string(Corrida&, const DatosAcciones&)> linea;
  // The action and the value command ([BORRARLINEA] is both).
  Funcion<void(Corrida&, DatosAcciones&)> accion;
  Funcion<void(LineaPar&)> valor;
  // Work done before the status line is built (destination of copies); a
  // failure there goes through the usual failure handling.
  Funcion<void(Corrida&, DatosAcciones&)> preparar;
  Cambio cambio = Cambio::SinDecir;
};

namespace codigos {
inline constexpr int kCopiarArch = 1, kBorrarArch = 2, kCopiarCarp = 3, kBorrarCarp = 4, kEjecutar = 5, kLeerReg = 6,
                     kCrearReg = 7, kBorrarReg = 8, kPar = 9, kEjecutarConsulta = 10, kPausar = 11, kRegDll = 12,
                     kUnRegDll = 13, kLeerBase = 14, kLeerArch = 15, kGuardarArch = 16, kBuscaPath = 17,
                     kExisteArchivo = 18, kRemplazaTexto = 19, kExisteTabla = 20, kExisteCampo = 21, kLeerWeb = 22,
                     kDesencriptar = 23, kIngParametro = 24, kBorrarLinea = 25, kActualizoVista = 26;
}

std::span<const Comando> TablaComandos();
// The keyword texts as a list indexed from 1, for BuscarEnArreglo.
const ListaOpcional& PalabrasComando();
// The row of a code; nullptr outside the table.
const Comando* BuscarComando(int codigo);
const Comando& ComandoDe(int codigo);

// Actions that live with the file and folder commands.
namespace acciones_archivo {
// Makes a destination ready: creates the missing parents and, without an
// extension, the folder itself. Nothing that exists is deleted.
bool PrepararRuta(SistemaArchivos& fs, const std::string& ruta);
// Every file below the folder as a relative path, subfolders' entries first;
// an empty subfolder is listed as its path followed by "\". Links are listed,
// never followed. No recursion: any depth.
struct EntradaListada {
  std::string ruta;
  bool carpetaVacia;
  bool enlace;
};
struct Listado {
  std::vector<EntradaListada> entradas;
  // What could not be listed (a name no path can reach, a subfolder that
  // cannot be read): relative path and why. The rest is listed anyway.
  std::vector<std::pair<std::string, std::string>> omitidas;
};
Listado ListarArbol(SistemaArchivos& fs, const std::string& carpeta);
// The same walk handing each entry over as it is found (what could not be
// listed goes to omitidas): memory does not grow with the tree.
void RecorrerArbol(SistemaArchivos& fs, const std::string& carpeta,
                   const std::function<void(EntradaListada&&)>& entrada,
                   std::vector<std::pair<std::string, std::string>>& omitidas);
// The same, CR LF separated, each path after prefijo + "\".
std::string ListarArchivos(SistemaArchivos& fs, const std::string& carpeta, const std::string& prefijo);
void PrepararCopiaArchivo(Corrida& m, DatosAcciones& r);
void CopiarArchivo(Corrida& m, DatosAcciones& r);
void BorrarArchivo(Corrida& m, DatosAcciones& r);
void PrepararCopiaCarpeta(Corrida& m, DatosAcciones& r);
void CopiarCarpeta(Corrida& m, DatosAcciones& r);
void BorrarCarpeta(Corrida& m, DatosAcciones& r);
}  // namespace acciones_archivo

// Programs, pauses, components and SQL on the host's database.
namespace acciones_programa {
void Ejecutar(Corrida& m, DatosAcciones& r);
void Pausar(Corrida& m, DatosAcciones& r);
void RegistrarDll(Corrida& m, DatosAcciones& r);
void DesRegistrarDll(Corrida& m, DatosAcciones& r);
void EjecutarConsulta(Corrida& m, DatosAcciones& r);
}  // namespace acciones_programa

}  // namespace trelvo
