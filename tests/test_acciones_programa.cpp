// The script's program, pause, component and database actions as the
// executor carries them out: real programs and components through the
// host's launcher, SQL through the SQLite3 ODBC driver, failures through the
// step rule (line, entry, next step).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/basedatos.h"
#include "db/comandos_bd.h"
#include "db/conector.h"
#include "script/comandos.h"
#include "support/basedatos_prueba.h"
#include "support/entorno_corrida.h"
#include "winsvc/lanzador.h"

using namespace trelvo;
using namespace trelvo::pruebas;
namespace fs = std::filesystem;
using Cronometro = std::chrono::steady_clock;

namespace {

// The run over the host's launcher (calls still recorded).
struct EntornoReal : EntornoCorrida {
  LanzadorDelSistema sistema{pfx.prefijo()};
  EntornoReal() { lanzador.real = &sistema; }
};

// Runs the lines as the whole script; false when the program was ended.
bool Correr(EntornoCorrida& e, const std::vector<std::string>& lineas) {
  std::string texto;
  for (const auto& l : lineas) texto += (texto.empty() ? "" : "\r\n") + l;
  PrefijoTemporal::Escribir(e.pfx.EnC("QevTmp/Update.ini"), texto);
  return !e.corrida.LeerComandos().Termino();
}

// The status list without the loader's own lines.
std::vector<std::string> Estado(const EntornoCorrida& e) {
  std::vector<std::string> r;
  for (const auto& l : e.persona.lineas)
    if (l != "Cargando lineas de comandos") r.push_back(l);
  return r;
}

void Ejecutable(const fs::path& ruta, const std::string& cuerpo) {
  PrefijoTemporal::Escribir(ruta, "#!/bin/sh\n" + cuerpo + "\n");
  ::chmod(ruta.c_str(), 0755);
}

template <typename F>
bool Esperar(F&& cond) {
  const auto fin = Cronometro::now() + std::chrono::seconds(15);
  while (!cond()) {
    if (Cronometro::now() > fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

double Desde(Cronometro::time_point inicio) {
  return std::chrono::duration<double>(Cronometro::now() - inicio).count();
}

constexpr const char* kError = "Error-> Ejecutando comandos->";

TEST(EjecutarEnGuion, EsperaAlProgramaHastaQueTermina) {
  EntornoReal e;
  const fs::path marca = e.pfx.EnC("marca.txt");
  Ejecutable(e.pfx.EnC("Prog/tarde.sh"), "sleep 1; printf hecho > '" + marca.string() + "'");
  int rondas = 0;
  e.persona.alAtender = [&] {
    if (!e.persona.lineas.empty() && e.persona.lineas.back() == "Ejecutando: C:\\Prog\\tarde.sh") ++rondas;
  };
  ASSERT_TRUE(Correr(e, {"[EJECUTAR] C:\\Prog\\tarde.sh", "[COPIARARCH] C:\\marca.txt C:\\Copia\\marca.txt"}));
  // The copy that follows found what the program left behind.
  EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("Copia/marca.txt")), "hecho");
  EXPECT_EQ(Estado(e), (std::vector<std::string>{"Ejecutando: C:\\Prog\\tarde.sh",
                                                 "Copiando Archivo C:\\marca.txt a: C:\\Copia\\marca.txt"}));
  EXPECT_EQ(e.corrida.TextoErrores(), "");
  EXPECT_TRUE(e.persona.mostrado.empty());
  // The window was served while the program ran, beyond the executor's own
  // four rounds after the status line.
  EXPECT_GT(rondas, 4);
}

TEST(EjecutarEnGuion, ConSNoSeEspera) {
  EntornoReal e;
  const fs::path marca = e.pfx.EnC("marca.txt");
  Ejecutable(e.pfx.EnC("Prog/tarde.sh"), "sleep 2; printf hecho > '" + marca.string() + "'");
  ASSERT_TRUE(Correr(e, {"[EJECUTAR] C:\\Prog\\tarde.sh S"}));
  EXPECT_FALSE(fs::exists(marca));  // still running, on its own
  EXPECT_EQ(e.corrida.TextoErrores(), "");
  EXPECT_EQ(e.lanzador.lineas, std::vector<std::string>{"C:\\Prog\\tarde.sh"});
  EXPECT_TRUE(Esperar([&] { return fs::exists(marca); }));
}

// A program that cannot be started was reported as success: now its failure
// is a line and an entry (the box stays), and the next action runs.
TEST(EjecutarEnGuion, ProgramaQueNoArrancaDejaSuError) {
  struct Caso {
    std::string linea, estado, aviso, fallo;
    bool sinErrores;  // SE=1
  } casos[] = {
      {"[EJECUTAR] [C:\\No\\Esta.exe /s]", "Ejecutando: C:\\No\\Esta.exe /s",
       "mensaje: Mendral|No se encontró el archivo: C:\\No\\Esta.exe", "No se encontró el archivo: C:\\No\\Esta.exe",
       false},
      {"[EJECUTAR] C:\\No\\Esta.exe", "Ejecutando: C:\\No\\Esta.exe",
       "mensaje: Mendral|No se encontró el archivo: C:\\No\\Esta.exe", "No se encontró el archivo: C:\\No\\Esta.exe",
       true},
      // Without waiting nothing is shown; neither the start nor the shell could
      // do anything with a drive that does not exist.
      {"[EJECUTAR] Q:\\setup.exe S", "Ejecutando: Q:\\setup.exe", "", "Dispositivo no disponible: Q:\\setup.exe",
       false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.linea);
    EntornoReal e;
    if (c.sinErrores) e.corrida.Parametros().Agregar("1", "SE");
    ASSERT_TRUE(Correr(e, {c.linea, "[GUARDARARCH] C:\\sigue.ini si"}));
    EXPECT_EQ(Estado(e), (std::vector<std::string>{c.estado, kError + c.fallo, "Guardando en archivo: C:\\sigue.ini"}));
    EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("sigue.ini")), "si");
    EXPECT_EQ(e.persona.mostrado, c.aviso.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.aviso});
    EXPECT_EQ(e.corrida.TextoErrores(), c.sinErrores ? "" : "\r\nEjecutar Ini->" + c.estado + "\r\n*****" + c.fallo);
  }
}

TEST(PausarEnGuion, SegundosComoLosEscribioElCargador) {
  EntornoCorrida e;
  ASSERT_TRUE(Correr(e, {"[PAUSAR] 2.5", "[PAUSAR] 60", "[PAUSAR] nada", "[PAUSAR] -3"}));
  EXPECT_EQ(e.lanzador.pausas, (std::vector<float>{2.5f, 60.0f, 0.0f, -3.0f}));
  EXPECT_EQ(Estado(e),
            (std::vector<std::string>{"Pausa de 2,5 Seg.", "Pausa de 60 Seg.", "Pausa de 0 Seg.", "Pausa de -3 Seg."}));
  EXPECT_EQ(e.corrida.TextoErrores(), "");
}

TEST(PausarEnGuion, NuncaMasDeDiezSegundosYLaVentanaAtendida) {
  EntornoReal e;
  int rondas = 0;
  e.persona.alAtender = [&] {
    if (!e.persona.lineas.empty() && e.persona.lineas.back() == "Pausa de 60 Seg.") ++rondas;
  };
  const auto inicio = Cronometro::now();
  ASSERT_TRUE(Correr(e, {"[PAUSAR] 60", "[GUARDARARCH] C:\\despues.ini si"}));
  const double d = Desde(inicio);
  EXPECT_GT(d, 10.0);
  EXPECT_LT(d, 30.0);
  EXPECT_GT(rondas, 100);
  EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("despues.ini")), "si");
}

TEST(PausarEnGuion, CancelarCortaLaPausaYLaCorrida) {
  EntornoReal e;
  int rondas = 0;
  e.persona.alAtender = [&] {
    if (!e.persona.lineas.empty() && e.persona.lineas.back() == "Pausa de 8 Seg." && ++rondas > 10)
      e.persona.cancelar = true;
  };
  const auto inicio = Cronometro::now();
  EXPECT_FALSE(Correr(e, {"[PAUSAR] 8", "[GUARDARARCH] C:\\despues.ini si"}));
  EXPECT_LT(Desde(inicio), 8.0);
  EXPECT_FALSE(e.pfx.archivos().FileExists("C:\\despues.ini"));
}

// What the test components noted, in order (TRELVO_PRUEBA_MARCA).
std::vector<std::string> Marcas(const fs::path& marca) {
  std::istringstream in(PrefijoTemporal::Leer(marca));
  std::vector<std::string> r;
  std::string que;
  long pid = 0;
  while (in >> que >> pid) r.push_back(que);
  return r;
}

TEST(ComponentesEnGuion, RegistroRecuperacionYFallos) {
  const std::string kFiltro = "|Librerias |*.ocx;*.dll|Todos|*.*|";
  struct Caso {
    std::vector<std::string> lineas;
    std::vector<std::optional<std::string>> respuestas;
    std::vector<std::string> marcas, dialogos, fallos;
  } casos[] = {
      // Registered and unregistered: only the status lines.
      {{"[REGDLL] C:\\Componentes\\Kelmo.ocx", "[UNREGDLL] c:\\componentes\\KELMO.OCX"},
       {},
       {"registrado", "desregistrado"},
       {},
       {}},
      // A missing file, replaced by the person: registered, no error.
      {{"[REGDLL] C:\\Componentes\\Falta.ocx"},
       {"C:\\Componentes\\Kelmo.ocx"},
       {"registrado"},
       {"abrir: Archivo No Encontrato: Registrar C:\\Componentes\\Falta.ocx" + kFiltro + "C:\\Componentes\\Falta.ocx"},
       {}},
      // The replacement fails too: the failure named after it, one dialog.
      {{"[REGDLL] C:\\Componentes\\Falta.ocx"},
       {"C:\\Componentes\\Otra.dll"},
       {},
       {"abrir: Archivo No Encontrato: Registrar C:\\Componentes\\Falta.ocx"},
       {"Error Registrando C:\\Componentes\\Otra.dll"}},
      // No replacement, or a file that is there and does not register: the
      // component is not registered, and that is recorded.
      {{"[REGDLL] C:\\Componentes\\Falta.ocx"},
       {std::nullopt},
       {},
       {"abrir: Archivo No Encontrato: Registrar C:\\Componentes\\Falta.ocx"},
       {"Error Registrando C:\\Componentes\\Falta.ocx"}},
      {{"[REGDLL] C:\\Componentes\\Otra.dll"}, {}, {}, {}, {"Error Registrando C:\\Componentes\\Otra.dll"}},
      {{"[UNREGDLL] C:\\Componentes\\Falta.ocx"},
       {std::nullopt},
       {},
       {"abrir: Archivo No Encontrato: Des-Registrar C:\\Componentes\\Falta.ocx"},
       {"Error Des-Registrando C:\\Componentes\\Falta.ocx"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.lineas[0]);
    EntornoReal e;
    const fs::path marca = e.pfx.Raiz() / "marca.txt";
    VariableTemporal v("TRELVO_PRUEBA_MARCA", marca.c_str());
    fs::create_directories(e.pfx.EnC("Componentes"));
    fs::copy_file(TRELVO_COMPONENTE_REGISTRA, e.pfx.EnC("Componentes/Kelmo.ocx"));
    fs::copy_file(TRELVO_COMPONENTE_SIN_ENTRADA, e.pfx.EnC("Componentes/Otra.dll"));
    e.persona.respuestas.assign(c.respuestas.begin(), c.respuestas.end());

    ASSERT_TRUE(Correr(e, c.lineas));
    EXPECT_EQ(Marcas(marca), c.marcas);
    ASSERT_EQ(e.persona.mostrado.size(), c.dialogos.size());
    for (std::size_t i = 0; i < c.dialogos.size(); ++i)
      EXPECT_EQ(e.persona.mostrado[i].rfind(c.dialogos[i], 0), 0u) << e.persona.mostrado[i];
    std::vector<std::string> errores;
    for (const auto& l : Estado(e))
      if (l.rfind(kError, 0) == 0) errores.push_back(l.substr(std::string(kError).size()));
    EXPECT_EQ(errores, c.fallos);
    for (const auto& f : c.fallos) EXPECT_NE(e.corrida.TextoErrores().find("*****" + f), std::string::npos) << f;
    EXPECT_EQ(e.corrida.HuboErrores(), !c.fallos.empty());
  }
}

// [EJECUTARCONSULTA] over the run's one connection: each of its three steps
// fails on its own, and the connection is closed after every record.
TEST(ConsultaEnGuion, PasosYConexionCompartida) {
  struct Caso {
    std::string linea;
    std::vector<std::string> fallos;
    std::string cuenta;
  } casos[] = {
      {"[EJECUTARCONSULTA] C:\\Datos\\Empresa.mdb [INSERT INTO Clientes VALUES (3, 'Eva')]", {}, "3"},
      {"[EJECUTARCONSULTA] C:\\Datos\\Empresa.mdb [SELECT * FROM Clientes]", {}, "2"},
      {"[EJECUTARCONSULTA] C:\\Datos\\Empresa.mdb [INSERT INTO Nada VALUES (1)]", {"Error de la base de datos"}, "2"},
      {"[EJECUTARCONSULTA] C:\\Datos\\Otra.mdb [DELETE FROM Clientes]",
       {"No se permite realizar la operación si el objeto está cerrado"},
       "2"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.linea);
    EntornoCorrida e;
    CrearSqlite(e.pfx.EnC("Datos/Empresa.mdb"),
                {"CREATE TABLE Clientes (Id INTEGER PRIMARY KEY, Nombre TEXT)",
                 "INSERT INTO Clientes VALUES (1, 'Ana')", "INSERT INTO Clientes VALUES (2, 'Luis')"});
    ASSERT_TRUE(Correr(e, {c.linea}));
    std::vector<std::string> errores;
    for (const auto& l : Estado(e))
      if (l.rfind(kError, 0) == 0) errores.push_back(l.substr(std::string(kError).size()));
    ASSERT_EQ(errores.size(), c.fallos.size());
    for (std::size_t i = 0; i < errores.size(); ++i) EXPECT_EQ(errores[i].rfind(c.fallos[i], 0), 0u) << errores[i];
    EXPECT_EQ(e.corrida.HuboErrores(), !c.fallos.empty());
    ASSERT_TRUE(e.corrida.ConexionBaseDatos());
    EXPECT_EQ(e.corrida.ConexionBaseDatos()->State(), kEstadoCerrado);
    // Read back over the run's own connection.
    EntornoBD entorno = EntornoDe(e.ctx, e.basedatos);
    EXPECT_EQ(LeerBase(entorno, e.corrida.ConexionBaseDatos(), "C:\\Datos\\Empresa.mdb",
                       "SELECT COUNT(*) FROM Clientes", e.pfx.regional()),
              c.cuenta);
  }
}

}  // namespace
