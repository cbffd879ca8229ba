// Status lines into the shown window, as the core sends them: each line
// followed by the two pending-events points of AgregarEstado, and a
// progress update every fourth line as the extraction does.
//   QT_QPA_PLATFORM=offscreen build/bench/gui/bench_ventana
// or on an X server (xvfb-run -a ...) to count the real drawing too.
// LineasDeEstado sends the lines back to back; LineasConTrabajo spends a
// few microseconds of work before each line, as a real run does, so the
// window repaints many times, and compares with a person that draws nothing.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <string>

#include "gui/persona_ventana.h"

namespace {

using trelvo::Botones;
using trelvo::Icono;
using trelvo::Respuesta;

// The same calls, nothing drawn.
class PersonaNula : public trelvo::Persona {
 public:
  std::size_t lineas = 0;
  void Ayuda(const std::string&) override {}
  void LineaEstado(const std::string& l) override { lineas += l.size(); }
  void Progreso(double, const std::string&) override {}
  void AtenderEventos() override {}
  Respuesta Mensaje(const std::string&, const std::string&, Icono, Botones) override { return Respuesta::Aceptar; }
  std::string AbrirArchivo(const std::string&, const std::string&, const std::string&) override { return {}; }
  std::optional<std::string> ElegirCarpeta(const std::string&, const std::string&, const std::string&) override {
    return {};
  }
  std::optional<std::string> Pedir(const std::string&, const std::string&, const std::string&,
                                   const std::string&) override {
    return {};
  }
  bool EsperarInicio() override { return true; }
  void VentanaCompacta() override {}
  void FinDeCorrida(bool, bool) override {}
  void VerErrores(const std::string&) override {}
};

void Trabajo(int microsegundos) {
  const auto hasta = std::chrono::steady_clock::now() + std::chrono::microseconds(microsegundos);
  while (std::chrono::steady_clock::now() < hasta) {
  }
}

void Enviar(trelvo::Persona& persona, int lineas, int trabajo) {
  for (int i = 0; i < lineas; ++i) {
    if (trabajo) Trabajo(trabajo);
    persona.LineaEstado("->\\d" + std::to_string(i / 1000) + "\\e\\f" + std::to_string(i) + ".txt .....OK");
    persona.AtenderEventos();
    persona.AtenderEventos();
    if (i % 4 == 0) {
      const double p = 100.0 * i / lineas;
      persona.Progreso(p, "Actualizando " + std::to_string(static_cast<int>(p)) + " %");
      persona.AtenderEventos();
    }
  }
  persona.FinDeCorrida(false, true);
}

void LineasDeEstado(benchmark::State& estado) {
  const int lineas = static_cast<int>(estado.range(0));
  for (auto _ : estado) {
    estado.PauseTiming();
    trelvo::gui::PersonaVentana persona;
    persona.Mostrar(false);
    estado.ResumeTiming();
    Enviar(persona, lineas, 0);
    benchmark::DoNotOptimize(persona.Ventana().Modelo->rowCount());
  }
  estado.SetItemsProcessed(estado.iterations() * lineas);
}
BENCHMARK(LineasDeEstado)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void LineasConTrabajo(benchmark::State& estado) {
  const int lineas = static_cast<int>(estado.range(0));
  const int trabajo = static_cast<int>(estado.range(1));
  const bool ventana = estado.range(2) != 0;
  for (auto _ : estado) {
    estado.PauseTiming();
    auto persona = std::make_unique<trelvo::gui::PersonaVentana>();
    PersonaNula nula;
    if (ventana) persona->Mostrar(false);
    estado.ResumeTiming();
    if (ventana)
      Enviar(*persona, lineas, trabajo);
    else
      Enviar(nula, lineas, trabajo);
  }
  estado.SetItemsProcessed(estado.iterations() * lineas);
}
// 100,000 lines with 20 µs of work each (a 2 s run), without and with the window.
BENCHMARK(LineasConTrabajo)
    ->Args({100000, 20, 0})
    ->Args({100000, 20, 1})
    ->ArgNames({"lineas", "us", "ventana"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
