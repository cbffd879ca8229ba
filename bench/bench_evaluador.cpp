// Expressions per second over the kinds a script evaluates: arithmetic,
// SI/COND and comparisons, dates, and names replaced from a table of 50
// parameters. Goal: 1,000,000 typical expressions per second on one core.
//
//   cmake --build build -j2 --target bench_evaluador
//   build/bench/bench_evaluador --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "eval/evaluador.h"

namespace {

using namespace trelvo;

// Every box answers Aceptar and is counted. Correr treats any count above zero as an expression
// that failed.
class PersonaMuda : public Persona {
 public:
  int cajas = 0;
  void Ayuda(const std::string&) override {}
  void LineaEstado(const std::string&) override {}
  void Progreso(double, const std::string&) override {}
  void AtenderEventos() override {}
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

// The clock is stuck at one instant, so HOY() and the other date expressions give the same value
// on every pass.
class RelojFijo : public Reloj {
 public:
  FechaHora Ahora() override { return {2016, 4, 5, 14, 7, 37}; }
};

// It always returns 0.5, so any random draw costs the same on every pass.
class AzarFijo : public Azar {
 public:
  double Siguiente() override { return 0.5; }
};

class Anfitrion : public AnfitrionEvaluador {
 public:
  // This fills the 50 parameters that the kSustitucion expressions name, such as PRECIO, CANTIDAD,
  // NIVEL, RUTA and ARCHIVO.
  Anfitrion() {
    // The command line's parameters, the run's folders, and a script's own.
    const char* tabla[][2] = {
        {"ORI", "C:\\Paquetes\\Act2016.upd"},
        {"DST", "C:\\Program Files\\Gestion"},
        {"CT", "1"},
        {"NP", "1"},
        {"GL", "1"},
        {"ACT", "1"},
        {"NB", "0"},
        {"VE", "1"},
        {"CINI", "1"},
        {"PASS", ""},
        {"ACC", ""},
        {"MF", "1"},
        {"TMP", "C:\\QevTmp"},
        {"WINDOWS", "C:\\windows"},
        {"SYSTEM", "C:\\windows\\system32"},
        {"CARPETAPROGRAMA", "C:\\Program Files\\Trelvo"},
        {"BASEGRAL", "C:\\Datos\\General.mdb"},
        {"EMPRESA", "Comercial del Sur"},
        {"SUCURSAL", "3"},
        {"USUARIO", "ADMIN"},
        {"NIVEL", "5"},
        {"VERSION", "2,5"},
        {"VERSIONNUEVA", "3"},
        {"PRECIO", "12,5"},
        {"CANTIDAD", "4"},
        {"IVA", "21"},
        {"DESCUENTO", "10"},
        {"DIA", "17"},
        {"DIAS", "30"},
        {"FECHAALTA", "29/03/2016"},
        {"FECHABAJA", "31/12/2016"},
        {"RUTA", "C:\\Datos"},
        {"ORIGEN", "C:\\QevTmp\\Datos"},
        {"DESTINO", "C:\\Datos\\Copia"},
        {"ARCHIVO", "Clientes.dbf"},
        {"TABLA", "CLIENTES"},
        {"CAMPO", "CUIT"},
        {"SERVIDOR", "SRV01"},
        {"PUERTO", "3306"},
        {"COLOR", "ROJO"},
        {"COLORES", "ROJO;VERDE;AZUL"},
        {"MODO", "COMPLETO"},
        {"REINTENTOS", "3"},
        {"ESPERA", "5"},
        {"IDIOMA", "ES"},
        {"MONEDA", "ARS"},
        {"CLAVE", "Gh4t"},
        {"LICENCIA", "A1B2-C3D4"},
        {"TOTAL", "0"},
        {"RESULTADO", ""},
    };
    // Agregar takes the value first and the name second, while the table rows are written name
    // first.
    for (const auto& [k, v] : tabla) parametros.Agregar(v, k);
  }
  ColParametros parametros;
  PersonaMuda persona;
  RelojFijo reloj;
  AzarFijo azar;
  Regional regional = Regional::Espanol();
  EstadoEvaluador estado;

  ColParametros& ParametrosEval() override { return parametros; }
  Persona& PersonaEval() override { return persona; }
  Reloj& RelojEval() override { return reloj; }
  Azar& AzarEval() override { return azar; }
  const Regional& RegionalEval() override { return regional; }
  EstadoEvaluador& EstadoEval() override { return estado; }
};

// One case is an expression text plus the flag handed to Evaluar. The kSustitucion lines whose
// [NAME]s are to be replaced use -1, and every other line uses 0.
struct Expresion {
  const char* texto;
  std::int16_t bandera;
};

const std::vector<Expresion> kAritmetica = {
    {"10-2+3", 0},      {"[1+2]*3", 0},     {"2*-3", 0}, {"REDONDEO(2.345;2)", 0},
    {"ENTERO(7/2)", 0}, {"PROM(1;2;4)", 0}, {"1024", 0}, {"#Texto literal#", 0},
};
const std::vector<Expresion> kCondiciones = {
    {"SI(1;A;B)", 0},
    {"SI(2>1;[2*3];0)", 0},
    {"COND(0;A;1;B)", 0},
    {"EVAL(2>1 AND 3>4)", 0},
    {"EVAL(ROJO ENLIST VERDE;ROJO)", 0},
    {"ENTRE(5;1;10)", 0},
};
const std::vector<Expresion> kFechas = {
    {"29/03/2016", 0},
    {"HOY()", 0},
    {"AGREGOFECHA(d;30;29/03/2016)", 0},
    {"CFECHA(HOY())", 0},
    {"MES(#05/03/2016#)", 0},
    {"ANIO(29/03/2016)", 0},
};
// Names in brackets come from Anfitrion's table. The PAR line assigns TOTAL and is the only one
// here with flag 0.
const std::vector<Expresion> kSustitucion = {
    {"[PRECIO]*[CANTIDAD]", -1},           {"SI([NIVEL]>3;completo;basico)", -1},
    {"#[[RUTA]\\[ARCHIVO]]#", -1},         {"[DIAS]+1", -1},
    {"PAR(TOTAL=[PRECIO]*[CANTIDAD])", 0}, {"#[{COPIARARCH} [ORIGEN]\\a.txt [DESTINO]]#", -1},
};

// A fresh Anfitrion serves each benchmark run. Each iteration evaluates the whole table once, so
// items per second is the expressions-per-second figure to compare with the goal.
void Correr(benchmark::State& state, const std::vector<Expresion>& tabla) {
  Anfitrion a;
  std::size_t cantidad = 0;
  for (auto _ : state) {
    for (const Expresion& e : tabla) {
      // Fresh copies are made on every pass, so whatever Evaluar does to its text and flag
      // arguments never carries over into the next pass.
      std::string texto = e.texto;
      std::int16_t bandera = e.bandera;
      benchmark::DoNotOptimize(Evaluar(a, texto, bandera));
    }
    // The count rises by the table size per pass. For example, BM_Tipicas adds 8+6+6+6 = 26
    // expressions per iteration.
    cantidad += tabla.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(cantidad));
  // Only evaluations that succeed are measured.
  if (a.persona.cajas > 0) state.SkipWithError("an expression showed an error");
}

// The four tables are joined in order into one list of 26 cases.
std::vector<Expresion> Todas() {
  std::vector<Expresion> r;
  for (const auto* t : {&kAritmetica, &kCondiciones, &kFechas, &kSustitucion}) r.insert(r.end(), t->begin(), t->end());
  return r;
}

void BM_Aritmetica(benchmark::State& s) { Correr(s, kAritmetica); }
void BM_Condiciones(benchmark::State& s) { Correr(s, kCondiciones); }
void BM_Fechas(benchmark::State& s) { Correr(s, kFechas); }
void BM_Sustitucion(benchmark::State& s) { Correr(s, kSustitucion); }
// Todas() is built once per benchmark call, before the timed loop starts.
void BM_Tipicas(benchmark::State& s) { Correr(s, Todas()); }

BENCHMARK(BM_Aritmetica);
BENCHMARK(BM_Condiciones);
BENCHMARK(BM_Fechas);
BENCHMARK(BM_Sustitucion);
BENCHMARK(BM_Tipicas);

}  // namespace

BENCHMARK_MAIN();
