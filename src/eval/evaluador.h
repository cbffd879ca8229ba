// The expression language of the scripts: numbers, dates, square-bracket
// groups, parameter names and a fixed set of functions, all on texts. The
// evaluator does no I/O of its own: the parameter table, the message box,
// the clock, the random source and the regional settings come from its host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/conversiones.h"
#include "base/lista.h"
#include "base/parametros.h"
#include "base/persona.h"
#include "base/reloj.h"

namespace trelvo {

class Evaluador;

// Nesting allowed to brackets, parentheses and nested evaluations; past it
// the whole evaluation fails with one message.
inline constexpr int kProfundidadMaxima = 100;

// What one evaluation carries from one nested call to the next. The host
// keeps one for its run; an evaluation started while none is running (an
// outside call) starts from the caller's flag.
class EstadoEvaluador {
 public:
  // The substitution flag as the last evaluation left it (non-zero: on).
  std::int16_t Bandera() const { return bandera_; }
  // Errors shown so far, and the last one's number and description: a
  // caller that must not take an empty value for a result compares counts.
  std::uint64_t Fallos() const { return fallos_; }
  int NumeroUltimoFallo() const { return numeroUltimoFallo_; }
  const std::string& UltimoFallo() const { return ultimoFallo_; }

 private:
  friend class Evaluador;
  std::uint64_t fallos_ = 0;
  int numeroUltimoFallo_ = 0;
  std::string ultimoFallo_;
  std::int16_t bandera_ = 0;
  int profundidad_ = 0;         // nested evaluations running
  int profundidadCalculo_ = 0;  // nested arithmetic within them
  std::uint64_t trabajo_ = 0;   // work done by the running evaluation
  std::uint64_t limiteTrabajo_ = 0;
  bool usaParametros_ = false;       // parameter values were drawn in
  bool parametrosContados_ = false;  // and added to the limit
  // The table's names upper-cased, for the table and generation they were
  // taken from.
  struct Clave {
    std::string mayus;
    bool directa = false;  // no pattern characters, valid UTF-8
  };
  std::vector<Clave> claves_;
  std::vector<std::uint16_t> filtros_;  // their first bytes, for a quick test
  const ColParametros* tablaDeClaves_ = nullptr;
  std::uint64_t generacionDeClaves_ = 0;
};

// Everything the evaluator needs from the run it serves.
class AnfitrionEvaluador {
 public:
  virtual ~AnfitrionEvaluador() = default;
  // The table that parameter names are replaced from and PAR writes into.
  virtual ColParametros& ParametrosEval() = 0;
  // Shows the evaluator's error messages (OK button, title "Mendral").
  virtual Persona& PersonaEval() = 0;
  // Today's date for HOY.
  virtual Reloj& RelojEval() = 0;
  // Random texts.
  virtual Azar& AzarEval() = 0;
  // Number and date formats.
  virtual const Regional& RegionalEval() = 0;
  // The substitution flag and limits shared by nested evaluations.
  virtual EstadoEvaluador& EstadoEval() = 0;
};

// The value of an expression as text. After an error its description has
// been shown in a message box and the value is "". texto comes back as
// processed (trimmed, line breaks removed, parameters and bracket groups
// replaced); bandera (0: no parameter substitution, non-zero: substitution)
// comes back -1 when the expression begins with "PAR(".
std::string Evaluar(AnfitrionEvaluador& anfitrion, std::string& texto, std::int16_t& bandera);

// The same for callers that want neither the processed text nor the flag.
std::string EvaluarTexto(AnfitrionEvaluador& anfitrion, std::string_view texto, std::int16_t bandera);

// cantidad characters drawn from "0"-"9", "A"-"Y" and "a"-"z".
std::string TextoAleatorio(AnfitrionEvaluador& anfitrion, int cantidad);
std::string TextoAleatorio(Azar& azar, int cantidad);

// The readers and the writer of the evaluator: the strict number reading,
// the date recognition and number writing, each with a quick path for the
// common cases. They give what LeerNumeroEstricto, LeerFecha and
// EscribirNumero give.
std::optional<double> NumeroRapido(std::string_view texto, const Regional& r);
std::optional<FechaHora> FechaRapida(std::string_view texto, const Regional& r);
std::string EscribirRapido(double valor, const Regional& r);

// The toolkit's balanced split (DividirRespetando) for one-character marks
// that the separator does not hold, in one pass without a string for every
// separator met: cuts at every separator (ignoring case) before which no
// more opening than closing marks stand.
Lista PartirRespetando(std::string_view texto, std::string_view separador, char abre, char cierra);

// Splits an arithmetic text at an operator outside parentheses; with "-",
// a leading or doubled minus and a minus after "+", "*" or "/" are signs.
// encontrado: more than one operand remains.
Lista DividirOperandos(std::string_view texto, std::string_view operador, bool& encontrado);

}  // namespace trelvo
