// The [PAR] value commands: each a free function over the narrow host the
// run gives it, named by its row in the one keyword table
// (script/comandos.cpp). A new value command is that row and one function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/basedatos.h"
#include "values/cadenas.h"

namespace trelvo {

struct Contexto;
class ColParametros;
class Persona;
struct Regional;

// What a value command needs from the run it serves: the parameter table,
// the platform services, the run's one database connection, its error sink
// and the serving of pending events.
class AnfitrionValores {
 public:
  virtual ~AnfitrionValores() = default;
  virtual Contexto& ctx() const = 0;
  virtual ColParametros& Parametros() = 0;
  // Opened by the first command that needs it, closed when the program ends.
  virtual std::unique_ptr<ConexionBD>& ConexionBaseDatos() = 0;
  // The rule "record an entry and go on": a failing step adds an error
  // entry of that origin and item. True when the step worked.
  virtual bool Registrando(std::string_view origen, std::string_view item, const std::function<void()>& paso) = 0;
  virtual void AgregarError(std::string_view origen, std::string_view item, std::string_view descripcion) = 0;
  // A value typed into a masked prompt: from now on it is written out
  // masked wherever it appears (status lines, run log, error entries).
  virtual void AgregarSecreto(std::string_view secreto) = 0;
  // Lets pending window events run; a cancel pressed meanwhile is taken.
  virtual void AtenderEventos() = 0;
  virtual bool Cancelado() const = 0;
};

// One value command at work on its [PAR] line.
struct LineaPar {
  AnfitrionValores& anfitrion;
  const Lista& palabras;   // the value's words, the keyword first
  std::string_view linea;  // the whole line, for its error entries
  std::string valor;       // the working value: a failing step leaves it as it stood

  // Word n (from 1), or the default when the value has fewer words.
  std::string Palabra(std::size_t n, std::string_view porDefecto = "") const;
  // One step: a failure is one error entry of the line; the next step runs.
  bool Paso(const std::function<void()>& f);
};

using FuncionValor = void (*)(LineaPar&);

namespace valores {
void LeerReg(LineaPar& v);
void LeerBase(LineaPar& v);
void LeerArch(LineaPar& v);
void BuscaPath(LineaPar& v);
void ExisteArchivo(LineaPar& v);
void RemplazaTexto(LineaPar& v);
void ExisteTabla(LineaPar& v);
void ExisteCampo(LineaPar& v);
void LeerWeb(LineaPar& v);
void Desencriptar(LineaPar& v);
void IngParametro(LineaPar& v);
void BorrarLinea(LineaPar& v);
}  // namespace valores

// A registry root word of a script: a root name (upper-cased), or the
// word's whole-number value. Throws 13 for neither, 6 past 32 bits.
std::int32_t RaizDeRegistro(std::string_view palabra, const Regional& regional);

// The folder chooser of the prompts: the chosen folder without a final
// separator (unless a drive root), or carpetaInicial when cancelled
// (cancelado tells).
std::string ElegirCarpeta(Persona& persona, const std::string& titulo, const std::string& carpetaInicial,
                          const std::string& caption, bool* cancelado = nullptr);

}  // namespace trelvo
