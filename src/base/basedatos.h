// The platform's database service: a factory of connections, and the
// connection and result-set operations the program calls (the subset of
// an ADO connection it relies on). Implemented over ODBC in db/; script
// tests that need no database never load a driver.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/fecha.h"

namespace trelvo {

struct Regional;

// One database value as the driver gives it.
struct ValorBD {
  enum class Tipo { Nulo, Texto, Entero, Real, Simple, Decimal, Logico, Fecha };
  Tipo tipo = Tipo::Nulo;
  std::string texto;  // Texto; Decimal as the driver writes it ("-12.50")
  std::int64_t entero = 0;
  double real = 0;  // Real, and Simple (single precision)
  bool logico = false;
  FechaHora fecha;
};

// The text form of a value in the regional format: numbers with the
// regional decimal separator, dates as short dates, "Verdadero"/"Falso".
// A null value throws Error 94, as reading it into a text does.
std::string TextoDeValor(const ValorBD& valor, const Regional& regional);

// A result set, positioned on its first row when it has one.
class ResultadoBD {
 public:
  virtual ~ResultadoBD() = default;
  // A statement that returns no rows gives a closed result: its fields and
  // rows cannot be read (Error 3704).
  virtual bool Abierto() const = 0;
  virtual bool Eof() const = 0;
  virtual void MoveNext() = 0;
  // Criterion "CAMPO='valor'": moves forward from the current row to the
  // first whose field equals the value ignoring case, or to the end. A
  // criterion that cannot be read throws Error 3001.
  virtual void Find(std::string_view criterio) = 0;
  virtual int CantidadCampos() const = 0;
  // Position from 0; beyond the fields throws Error 3265.
  virtual std::string NombreCampo(int posicion) const = 0;
  // The field of the current row; at the end throws Error 3021.
  virtual ValorBD ValorCampo(int posicion) = 0;
};

enum class TipoComando : int {
  NoEspecificado = -1,  // the text is a statement
  Tabla = 2,            // the text is a table name
};

inline constexpr int kEstadoCerrado = 0;
inline constexpr int kEstadoAbierto = 1;
inline constexpr int kCursorCliente = 3;

class ConexionBD {
 public:
  virtual ~ConexionBD() = default;
  virtual int State() const = 0;  // kEstadoAbierto or kEstadoCerrado
  // On a closed connection throws Error 3704. Releases every result.
  virtual void Close() = 0;
  virtual void CursorLocation(int ubicacion) = 0;
  virtual void ConnectionString(std::string_view cadena) = 0;
  virtual const std::string& ConnectionString() const = 0;
  // Opens with the connection string set before; user and password are
  // passed apart from it. Throws Error with a Spanish description; the
  // description never holds the string or the password.
  virtual void Open(std::string_view usuario, std::string_view password) = 0;
  // A statement runs as written. A table command lists the table's fields
  // through the driver's catalogue (the name is data, never SQL text); its
  // rows are not read, so the result is at its end. A table that does not
  // exist throws.
  virtual std::unique_ptr<ResultadoBD> Execute(std::string_view comando, TipoComando tipo) = 0;
  // One row per table, view or system table, with the field TABLE_NAME.
  virtual std::unique_ptr<ResultadoBD> OpenSchemaTablas() = 0;
};

class FabricaBD {
 public:
  virtual ~FabricaBD() = default;
  // A new, closed connection.
  virtual std::unique_ptr<ConexionBD> NuevaConexion() = 0;
};

}  // namespace trelvo
