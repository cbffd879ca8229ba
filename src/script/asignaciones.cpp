// The [PAR] line: a parameter gets a value while the script loads, a plain
// value or expression, or the result of a value command of the keyword table.
#include "base/conversiones.h"
#include "base/error.h"
#include "eval/evaluador.h"
#include "script/comandos.h"
#include "script/corrida.h"
#include "values/cadenas.h"

namespace trelvo {

namespace {

// Every "[" and "]" removed.
std::string SinCorchetesTodos(std::string_view s) { return Reemplazar(Reemplazar(s, "[", ""), "]", ""); }

// Word n (from 1), or the default when the value has fewer words.
std::string Palabra(const Lista& palabras, std::size_t n, std::string_view porDefecto = "") {
  return n <= palabras.size() ? palabras[n - 1] : std::string(porDefecto);
}

// An expression that failed: its own number and words in the error entry.
class FalloDeExpresion : public Error {
 public:
  FalloDeExpresion(int numero, const std::string& descripcion) : Error(Exacta{}, numero, descripcion) {}
};

}  // namespace

void Corrida::CargarPar(std::string_view resto, std::string_view linea) {
  // Every failing step is one error entry of the line; the next step runs,
  // and the assignment still takes place.
  auto paso = [&](const std::function<void()>& f) { Registrando(kOrigenCarga, linea, f); };

  const Lista piezas = DividirRespetando(resto, "=", "[", "]");
  if (piezas.size() < 2) return;
  const std::string nombre = Recortar(piezas[0]);
  std::string valor;
  paso([&] { valor = Recortar(ReemplazarParametros(piezas[1])); });

  if (!valor.empty() && !IgualesSinCaso(nombre, "CONT")) {
    const Lista palabras = EmpiezaSinCaso(valor, "||-->") && TerminaSinCaso(valor, "<--||")
                               ? LeerSegmentos(valor)
                               : DividirRespetando(valor, " ", "[", "]");
    const Comando* cmd = BuscarComando(BuscarEnArreglo(Palabra(palabras, 1), PalabrasComando(), true, 1));
    if (cmd && cmd->valor) {
      if (palabras.size() >= cmd->minimas) {
        LineaPar v{*this, palabras, linea, std::move(valor)};
        cmd->valor(v);
        valor = std::move(v.valor);
      }
    } else {
      // A plain value: an expression of its one word, or of its second.
      paso([&] {
        const std::string palabra = palabras.size() >= 2 ? palabras[1] : Palabra(palabras, 1);
        const std::uint64_t fallos = estadoEvaluador_.Fallos();
        valor = EvaluarTexto(*this, "#[" + SinCorchetesTodos(palabra) + "]#", 0);
        // The box alone would leave an unattended run reporting success.
        if (estadoEvaluador_.Fallos() != fallos)
          throw FalloDeExpresion(estadoEvaluador_.NumeroUltimoFallo(), estadoEvaluador_.UltimoFallo());
      });
      if (IgualesSinCaso(nombre, "VE")) ctx_.persona.VentanaCompacta();
    }
  }
  paso([&] { parametros_.Agregar(valor, nombre, ""); });
}

}  // namespace trelvo
