// Every call a realistic update makes to the file system, the registry and
// the database fails in its turn (alone, or with every call after it): the
// update never leaves a file, a value or a row half-changed, never ends
// well with a change missing, and a run without faults then completes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "support/actualizacion_realista.h"
#include "support/basedatos_prueba.h"
#include "support/entorno.h"

using namespace trelvo;
using namespace trelvo::pruebas;
namespace fs = std::filesystem;

namespace {

struct Servicio {
  const char* nombre;
  Enesima Fallos::*fallos;
  PlanDeFallos EntornoBase::*plan;
};

constexpr Servicio kServicios[] = {
    {"archivos", &Fallos::archivos, &EntornoBase::planArchivos},
    {"registro", &Fallos::registro, &EntornoBase::planRegistro},
    {"basedatos", &Fallos::basedatos, &EntornoBase::planBasedatos},
};

const char* NombreModo(Enesima::Modo m) { return m == Enesima::Modo::Sola ? "sola" : "desde ahi"; }

// One run with a fault plan, and a run without faults after it.
struct Corrida2 {
  int salida = -1;
  std::string errores;
  EstadoInstalado estado;
  int llamadas = 0;
  int fallidas = 0;
  std::string fallida;
  int salidaReparada = -1;
  std::string erroresReparada;
  EstadoInstalado reparado;
};

// Files in the package (its script aside): a few hundred.
constexpr int kArchivos = 240;

class FallosExhaustivos : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Thousands of runs: their prefixes in memory, where a file's sync costs nothing.
    if (fs::is_directory("/dev/shm")) enMemoria_ = new VariableTemporal("TMPDIR", "/dev/shm");
    almacen_ = new PrefijoTemporal;
    actualizacion_ = new ActualizacionRealista(kArchivos);
    actualizacion_->CrearPaquete(Paquete());
  }
  static void TearDownTestSuite() {
    delete actualizacion_;
    delete almacen_;
    delete enMemoria_;
  }
  static fs::path Paquete() { return almacen_->Raiz() / "actualizacion.upd"; }

  // The update over the old version, with `servicio`'s calls failing as
  // `enesima` says; then (reparar) again without faults.
  static Corrida2 Correr(const Servicio& servicio, Enesima enesima, bool reparar) {
    Fallos fallos;
    fallos.*servicio.fallos = enesima;
    Entorno e(fallos);
    actualizacion_->InstalarVieja(e.pfx);
    Corrida2 r;
    r.salida = e.Correr(ActualizacionRealista::Linea(Paquete()));
    r.errores = e.corrida().TextoErrores();
    PlanDeFallos& plan = e.*servicio.plan;
    r.llamadas = plan.Llamadas();
    r.fallidas = plan.Fallidas();
    r.fallida = plan.PrimeraFallida();
    r.estado = actualizacion_->Leer(e.pfx);
    if (reparar) {
      plan.Detener();
      r.salidaReparada = e.Correr(ActualizacionRealista::Linea(Paquete()));
      r.erroresReparada = e.corrida().TextoErrores();
      r.reparado = actualizacion_->Leer(e.pfx);
    }
    return r;
  }

  // What names a failed call in the error text: the last name of its path
  // ("m001.dll", "Programa", a statement), or the call itself when it has
  // none ("Close"). The working folder's own failures are named by the
  // entries they left out instead.
  static std::string NombreDeLaLlamada(const std::string& llamada) {
    const std::size_t espacio = llamada.find(' ');
    if (espacio == std::string::npos) return llamada;
    const std::string ruta = llamada.substr(espacio + 1);
    const std::size_t barra = ruta.find_last_of("\\/");
    const std::string nombre = barra == std::string::npos ? ruta : ruta.substr(barra + 1);
    return nombre == "QevTmp" ? "" : nombre;
  }

  // What the run with a fault must show; "" when it holds. sola: only the
  // K-th call failed, and an error entry must name it.
  static std::string Revisar(const Corrida2& r, bool sola = false) {
    const ActualizacionRealista& a = *actualizacion_;
    std::string mal;
    auto lineas = [](const std::vector<std::string>& v) {
      std::string t;
      for (std::size_t i = 0; i < v.size() && i < 8; ++i) t += "\n    " + v[i];
      return t;
    };
    if (const auto m = a.Mezclas(r.estado); !m.empty()) mal += "\n  half-changed:" + lineas(m);
    if (r.salida == 0) {
      if (const auto d = ActualizacionRealista::Diferencias(r.estado, a.Nueva()); !d.empty())
        mal += "\n  exit 0 with changes missing:" + lineas(d);
      if (!r.errores.empty()) mal += "\n  exit 0 with error entries: " + r.errores.substr(0, 300);
    } else if (r.salida == kSalidaErrores) {
      // An entry is "<phase>-><step>" and, on the next line, "*****<what failed>".
      if (r.errores.find("->") == std::string::npos || r.errores.find("\r\n*****") == std::string::npos)
        mal += "\n  exit 1 without an entry naming its step";
      else if (const std::string nombre = NombreDeLaLlamada(r.fallida);
               sola && !nombre.empty() && r.errores.find(nombre) == std::string::npos)
        mal += "\n  exit 1, but no entry names " + nombre + ": " + r.errores.substr(0, 300);
    } else {
      mal += "\n  exit " + std::to_string(r.salida);
    }
    if (r.salidaReparada != 0)
      mal += "\n  the run without faults: exit " + std::to_string(r.salidaReparada) + "\n" +
             r.erroresReparada.substr(0, 600);
    if (const auto d = ActualizacionRealista::Diferencias(r.reparado, a.Nueva()); !d.empty())
      mal += "\n  the run without faults left it incomplete:" + lineas(d);
    return mal;
  }

  static VariableTemporal* enMemoria_;
  static PrefijoTemporal* almacen_;
  static ActualizacionRealista* actualizacion_;
};

VariableTemporal* FallosExhaustivos::enMemoria_ = nullptr;
PrefijoTemporal* FallosExhaustivos::almacen_ = nullptr;
ActualizacionRealista* FallosExhaustivos::actualizacion_ = nullptr;

// The run without faults installs exactly the new version, and again over
// itself; the fixture's expectations are what the program really does.
TEST_F(FallosExhaustivos, LaActualizacionLimpia) {
  VariableTemporal hilos("TRELVO_HILOS", "0");
  const Corrida2 r = Correr(kServicios[0], {Enesima::kContar}, true);
  EXPECT_EQ(r.salida, 0) << r.errores;
  EXPECT_EQ(ActualizacionRealista::Diferencias(r.estado, actualizacion_->Nueva()), std::vector<std::string>{});
  EXPECT_EQ(r.salidaReparada, 0) << r.erroresReparada;
  EXPECT_EQ(ActualizacionRealista::Diferencias(r.reparado, actualizacion_->Nueva()), std::vector<std::string>{});
  EXPECT_GT(actualizacion_->Nueva().archivos.size(), static_cast<std::size_t>(kArchivos));
  EXPECT_GT(ActualizacionRealista::Diferencias(actualizacion_->Vieja(), actualizacion_->Nueva()).size(), 100u);
}

// Faults the turn-by-turn runs found, each as the calls that failed: K is
// where the whole count met it (on the code before its fix), `enesima`
// picks the same calls by name so the case stays put when the count moves.
struct Encontrado {
  int servicio;  // position in kServicios
  int k;
  Enesima enesima;
  const char* mal;
};

const Encontrado kEncontrados[] = {
    {0,
     742,
     {1, Enesima::Modo::DesdeAhi, "LeerTexto C:\\QevTmp\\Update.ini"},
     "the script could not be read: its phases ran empty, the run ended well with every change missing"},
};

TEST_F(FallosExhaustivos, LosFallosEncontrados) {
  VariableTemporal hilos("TRELVO_HILOS", "0");
  for (const Encontrado& f : kEncontrados) {
    const Corrida2 r = Correr(kServicios[f.servicio], f.enesima, true);
    EXPECT_GE(r.fallidas, 1) << f.mal;
    EXPECT_EQ(Revisar(r), "") << "K=" << f.k << ": " << f.mal;
  }
}

// The sanitizer build is many times slower: there a long count tries every
// 7th call.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kPaso = 7;
#else
constexpr int kPaso = 1;
#endif

class CadaLlamada : public FallosExhaustivos, public ::testing::WithParamInterface<int> {};

TEST_P(CadaLlamada, FallaEnSuTurno) {
  VariableTemporal hilos("TRELVO_HILOS", "0");
  const Servicio& s = kServicios[GetParam()];
  const Corrida2 limpia = Correr(s, {Enesima::kContar}, false);
  ASSERT_EQ(limpia.salida, 0) << limpia.errores;
  const int n = limpia.llamadas;
  ASSERT_GT(n, 0) << s.nombre;
  for (const Enesima::Modo modo : {Enesima::Modo::Sola, Enesima::Modo::DesdeAhi}) {
    int corridas = 0, conError = 0;
    // Only a long count is sampled; a short one is tried whole in every build.
    const int paso = n > 60 ? kPaso : 1;
    for (int k = 1; k <= n; k += paso) {
      const Corrida2 r = Correr(s, {k, modo}, true);
      ++corridas;
      if (r.salida != 0) ++conError;
      EXPECT_GE(r.fallidas, 1) << s.nombre << " " << NombreModo(modo) << " K=" << k;
      EXPECT_EQ(Revisar(r, modo == Enesima::Modo::Sola), "")
          << s.nombre << " " << NombreModo(modo) << " K=" << k << " (" << r.fallida << ")";
    }
    std::cout << "[ fallos ] " << s.nombre << ", " << NombreModo(modo) << ": " << corridas << " of " << n
              << " calls failed in turn (" << conError << " runs ended with errors)\n";
  }
}

INSTANTIATE_TEST_SUITE_P(Servicios, CadaLlamada, ::testing::Range(0, 3), [](const ::testing::TestParamInfo<int>& i) {
  return std::string(kServicios[i.param].nombre);
});

}  // namespace
