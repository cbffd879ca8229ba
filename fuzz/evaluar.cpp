// Fuzz target for the expression evaluator. Input: one byte of switches
// (bit 0: substitution on, bit 1: English settings instead of Spanish), then
// optionally parameters as NAME=VALUE lines ended by a byte 0x01, then the
// expression. Any bytes must give a value or an error message, never a
// crash, a sanitizer report or a hang.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "eval/evaluador.h"

namespace {

using namespace trelvo;

class PersonaMuda : public Persona {
 public:
  int cajas = 0;
  void Ayuda(const std::string&) override {}
  void LineaEstado(const std::string&) override {}
  void Progreso(double, const std::string&) override {}
  void AtenderEventos() override {}
  // Boxes are answered Aceptar and counted, so an error message never blocks the fuzzer.
  Respuesta Mensaje(const std::string&, const std::string&, Icono, Botones) override {
    ++cajas;
    return Respuesta::Aceptar;
  }
  std::string AbrirArchivo(const std::string&, const std::string&, const std::string&) override { return {}; }
  std::optional<std::string> ElegirCarpeta(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> Pedir(const std::string&, const std::string&, const std::string&,
                                   const std::string&) override {
    return std::nullopt;
  }
  bool EsperarInicio() override { return true; }
  void VentanaCompacta() override {}
  void FinDeCorrida(bool, bool) override {}
  void VerErrores(const std::string&) override {}
};

class RelojFijo : public Reloj {
 public:
  FechaHora Ahora() override { return {2016, 4, 5, 14, 7, 37}; }
};

class AzarFijo : public Azar {
 public:
  // This gives a deterministic sequence in [0,1): 0.473, then 0.4541, and so on, so a crash found
  // once reproduces.
  double Siguiente() override {
    x_ = x_ * 0.7 + 0.123;
    if (x_ >= 1) x_ -= 1;
    return x_;
  }

 private:
  double x_ = 0.5;
};

class Anfitrion : public AnfitrionEvaluador {
 public:
  ColParametros parametros;
  PersonaMuda persona;
  RelojFijo reloj;
  AzarFijo azar;
  Regional regional;
  EstadoEvaluador estado;

  ColParametros& ParametrosEval() override { return parametros; }
  Persona& PersonaEval() override { return persona; }
  Reloj& RelojEval() override { return reloj; }
  Azar& AzarEval() override { return azar; }
  const Regional& RegionalEval() override { return regional; }
  EstadoEvaluador& EstadoEval() override { return estado; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  // Empty input has no switch byte, so there is nothing to run.
  if (largo == 0) return 0;
  const std::uint8_t interruptores = datos[0];
  std::string_view resto(reinterpret_cast<const char*>(datos + 1), largo - 1);

  Anfitrion a;
  // Bit 1 picks the English locale's settings instead of the Spanish ones.
  a.regional = (interruptores & 2) ? Regional::DeLocale("en_US.UTF-8") : Regional::Espanol();
  // These fixed parameters exist on every input, so [CLAVE], [FECHA] and [LISTA] always resolve.
  a.parametros.Agregar("5", "CLAVE");
  a.parametros.Agregar("29/03/2016", "FECHA");
  a.parametros.Agregar("ROJO;VERDE", "LISTA");
  // There is a parameter block only if a 0x01 byte appears; without one, the whole rest is the
  // expression. For example, "A=1\nB=2\x01[A]+[B]" defines A and B and then evaluates [A]+[B].
  if (const std::size_t fin = resto.find('\x01'); fin != std::string_view::npos) {
    std::string_view lineas = resto.substr(0, fin);
    resto.remove_prefix(fin + 1);
    while (!lineas.empty()) {
      const std::size_t nl = lineas.find('\n');
      const std::string_view linea = lineas.substr(0, nl);
      // A line without '=' is skipped. The name ends at the first '=', so "A=b=c" sets A to "b=c".
      if (const std::size_t igual = linea.find('='); igual != std::string_view::npos)
        a.parametros.Agregar(linea.substr(igual + 1), linea.substr(0, igual));
      // The last line may have no newline; that case ends the loop here.
      if (nl == std::string_view::npos) break;
      lineas.remove_prefix(nl + 1);
    }
  }
  std::string texto(resto);
  // Bit 0 turns substitution on as flag -1.
  std::int16_t bandera = (interruptores & 1) ? -1 : 0;
  Evaluar(a, texto, bandera);
  // A second outside call on the same host starts afresh.
  EvaluarTexto(a, "[1+2]*3", 0);
  // After the plain call the state's flag must be back to 0; a trap makes the fuzzer report any
  // other value.
  if (a.estado.Bandera() != 0) __builtin_trap();
  // The low four bits of the switch byte are passed as the argument.
  TextoAleatorio(a, interruptores & 15);
  return 0;
}
