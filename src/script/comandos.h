// The 26 script keywords in one table: each keyword's code is its position
// (1 to 26); the table carries how the loader takes the fields, how the
// executor builds the status line, and what the action does.
#pragma once

#include <array>
#include <string>
#include <string_view>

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
                     kUnRegDll = 13, kGuardarArch = 16, kBorrarLinea = 25, kActualizoVista = 26;
}

const std::array<Comando, 26>& TablaComandos();
// The keyword texts as a list indexed from 1, for BuscarEnArreglo.
const ListaOpcional& PalabrasComando();
const Comando& ComandoDe(int codigo);

// Actions that live with the file and folder commands.
namespace acciones_archivo {
// Makes a destination ready: deletes a file standing there (when asked),
// creates the missing parents and, without an extension, the folder itself.
bool PrepararRuta(SistemaArchivos& fs, const std::string& ruta, bool borrarArchivo);
// Every file below the folder as a relative path, CR LF separated; an empty
// subfolder is listed as its path followed by "\".
std::string ListarArchivos(SistemaArchivos& fs, const std::string& carpeta, const std::string& prefijo);
void PrepararCopiaArchivo(Corrida& m, DatosAcciones& r);
void CopiarArchivo(Corrida& m, DatosAcciones& r);
void BorrarArchivo(Corrida& m, DatosAcciones& r);
void PrepararCopiaCarpeta(Corrida& m, DatosAcciones& r);
void CopiarCarpeta(Corrida& m, DatosAcciones& r);
void BorrarCarpeta(Corrida& m, DatosAcciones& r);
}  // namespace acciones_archivo

}  // namespace trelvo
