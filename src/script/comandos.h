// The 26 script keywords in one table: each keyword's code is its position
// (1 to 26); the table carries how the loader takes the fields, how the
// executor builds the status line, and what the action does.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/acciones.h"
#include "values/cadenas.h"

namespace trelvo {

class Corrida;
class SistemaArchivos;

enum class Forma { General, TextoEntero, Programa, Registro, Numero, Componente, Parametro };

struct Comando {
  int codigo;  // the row's position, checked at compile time
  std::string_view palabra;
  Forma forma;
  // Work done before the status line is built (destination of copies); a
  // failure there goes through the usual failure handling.
  void (*preparar)(Corrida&, DatosAcciones&);
  // Status line; nullptr for commands the executor passes over.
  std::string (*linea)(Corrida&, const DatosAcciones&);
  void (*accion)(Corrida&, DatosAcciones&);
};

namespace codigos {
inline constexpr int kCopiarArch = 1, kBorrarArch = 2, kCopiarCarp = 3, kBorrarCarp = 4, kEjecutar = 5, kLeerReg = 6,
                     kCrearReg = 7, kBorrarReg = 8, kPar = 9, kEjecutarConsulta = 10, kPausar = 11, kRegDll = 12,
                     kUnRegDll = 13, kLeerBase = 14, kLeerArch = 15, kGuardarArch = 16, kBuscaPath = 17,
                     kExisteArchivo = 18, kRemplazaTexto = 19, kExisteTabla = 20, kExisteCampo = 21, kLeerWeb = 22,
                     kDesencriptar = 23, kIngParametro = 24, kBorrarLinea = 25, kActualizoVista = 26;
}

const std::array<Comando, 26>& TablaComandos();
// The keyword texts as a list indexed from 1, for BuscarEnArreglo.
const ListaOpcional& PalabrasComando();
const Comando& ComandoDe(int codigo);

// A registry root word of a script: a root name (upper-cased), or the
// word's whole-number value. Throws 13 for neither, 6 past 32 bits.
std::int32_t RaizDeRegistro(std::string_view palabra, const Regional& regional);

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
