// The one error model of the program: a number and the system's own text,
// kept side by side in one table. An Error carries a number from the table
// and, when the caller has one, a detail (a path, a name) after ": ".
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace trelvo {

namespace errores {
// The runtime's own numbers, where the platform would raise them.
inline constexpr int kLlamadaNoValida = 5;
inline constexpr int kDesbordamiento = 6;
inline constexpr int kMemoriaInsuficiente = 7;
inline constexpr int kSubindiceFueraDeIntervalo = 9;
inline constexpr int kTipoNoCoincide = 13;
inline constexpr int kArchivoNoEncontrado = 53;
inline constexpr int kErrorEntradaSalida = 57;
inline constexpr int kArchivoYaExiste = 58;
inline constexpr int kDiscoLleno = 61;
inline constexpr int kFinDeArchivo = 62;
inline constexpr int kDispositivoNoDisponible = 68;
inline constexpr int kPermisoDenegado = 70;
inline constexpr int kRutaNoEncontrada = 76;

// The program's own failures, numbered above the runtime's range.
inline constexpr int kRegistroNoDisponible = 1001;   // the store cannot be opened
inline constexpr int kRegistroNoEscrito = 1002;      // the store refused a write
inline constexpr int kPrefijoNoCreado = 1003;
inline constexpr int kPrefijoNoEscribible = 1004;
inline constexpr int kPaqueteNoAbierto = 1010;       // the package file cannot be opened
inline constexpr int kPaqueteNoZip = 1011;           // not a ZIP archive
inline constexpr int kPaqueteDanado = 1012;          // damaged archive
inline constexpr int kPaqueteSinMemoria = 1013;
inline constexpr int kPaqueteMetodo = 1014;          // compression method not supported
inline constexpr int kPaqueteLectura = 1015;         // read error

// The expression evaluator. Its own codes are 1, 3 and 5; 5 already is the
// runtime's invalid call, so the missing term of COND sits at 1105.
inline constexpr int kFaltaUnParentesis = 1;          // a "(" or "[" without its closing mark
inline constexpr int kFaltaUnParametro = 3;           // a function with too few arguments
inline constexpr int kFaltaUnTermino = 1105;          // COND with an odd number of arguments
inline constexpr int kExpresionMuyAnidada = 1100;     // past the evaluator's nesting limit
inline constexpr int kExpresionMuyCompleja = 1101;    // past its size or work limit
}  // namespace errores

struct FilaError {
  int numero;
  std::string_view texto;
};

// Every number the program raises, with its text. Spanish: these texts reach
// status lines and error entries.
inline constexpr FilaError kTablaErrores[] = {
    {errores::kLlamadaNoValida, "Argumento o llamada a procedimiento no válida"},
    {errores::kDesbordamiento, "Desbordamiento"},
    {errores::kMemoriaInsuficiente, "Memoria insuficiente"},
    {errores::kSubindiceFueraDeIntervalo, "Subíndice fuera del intervalo"},
    {errores::kTipoNoCoincide, "No coinciden los tipos"},
    {errores::kArchivoNoEncontrado, "No se encontró el archivo"},
    {errores::kErrorEntradaSalida, "Error de entrada/salida"},
    {errores::kArchivoYaExiste, "El archivo ya existe"},
    {errores::kDiscoLleno, "Disco lleno"},
    {errores::kFinDeArchivo, "Se sobrepasó el final del archivo"},
    {errores::kDispositivoNoDisponible, "Dispositivo no disponible"},
    {errores::kPermisoDenegado, "Permiso denegado"},
    {errores::kRutaNoEncontrada, "Ruta de acceso no encontrada"},
    {errores::kRegistroNoDisponible, "No se puede abrir el registro"},
    {errores::kRegistroNoEscrito, "No se pudo escribir en el registro"},
    {errores::kPrefijoNoCreado, "No se puede crear el prefijo"},
    {errores::kPrefijoNoEscribible, "No se puede escribir en el prefijo"},
    {errores::kPaqueteNoAbierto, "No se puede abrir el paquete"},
    {errores::kPaqueteNoZip, "El archivo no es un paquete ZIP"},
    {errores::kPaqueteDanado, "El paquete está dañado"},
    {errores::kPaqueteSinMemoria, "Memoria insuficiente"},
    {errores::kPaqueteMetodo, "Método de compresión no admitido"},
    {errores::kPaqueteLectura, "Error de lectura del paquete"},
    {errores::kFaltaUnParentesis, "Falta un )"},
    {errores::kFaltaUnParametro, "Falta uno de los parametros"},
    {errores::kFaltaUnTermino, "Falta un termino en la funcion Condicion"},
    {errores::kExpresionMuyAnidada, "La expresión tiene demasiados niveles anidados"},
    {errores::kExpresionMuyCompleja, "La expresión es demasiado larga o compleja para evaluarla"},
};

// The text of a number; numbers outside the table read as an I/O error.
constexpr std::string_view TextoDeError(int numero) {
  for (const FilaError& f : kTablaErrores)
    if (f.numero == numero) return f.texto;
  return "Error de entrada/salida";
}

namespace detalle {
constexpr bool TablaSinRepetidos() {
  for (std::size_t i = 0; i < std::size(kTablaErrores); ++i)
    for (std::size_t j = i + 1; j < std::size(kTablaErrores); ++j)
      if (kTablaErrores[i].numero == kTablaErrores[j].numero) return false;
  return true;
}
static_assert(TablaSinRepetidos(), "each error number has one text");
}  // namespace detalle

class Error : public std::runtime_error {
 public:
  // The table's text, then ": " and the detail when there is one.
  explicit Error(int numero, std::string_view detalle = {})
      : std::runtime_error(Componer(numero, detalle)), numero_(numero) {}
  int Numero() const { return numero_; }
  std::string Descripcion() const { return what(); }

 private:
  static std::string Componer(int numero, std::string_view detalle) {
    std::string t(TextoDeError(numero));
    if (!detalle.empty()) {
      t += ": ";
      t += detalle;
    }
    return t;
  }
  int numero_;
};

}  // namespace trelvo
