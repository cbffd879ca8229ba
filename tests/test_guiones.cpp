// Script-level cases: each file in guiones/ is a package (its Update.ini and
// files), a command line, scripted answers, and what must be seen
// afterwards: status lines, files, registry values, error entries, exit code.
//
//   --- linea                 command line; {PKG} is the built package's path
//   --- paquete NAME [clave=K] [aes]   a package entry; its lines joined by CR LF
//   --- disco C:\PATH         a file present before the run
//   --- respuestas            one answer per line; <cancelar> cancels
//   --- estado                the whole status list, line by line
//   --- archivos              "C:\PATH = content", "C:\PATH existe", "C:\PATH no existe";
//                             {PROGRAMA} is the program's folder (a host path)
//   --- registro              "ROOT\KEY|NAME = value"
//   --- errores               text that each must occur in the error text ("-" alone: none)
//   --- mostrado              text that each must occur, in order, among boxes and prompts
//   --- parametros            "NAME = value" after the run
//   --- salida                exit status
//   --- lanzador real         programs, pauses and components run for real (the
//                             programs see TRELVO_PREFIX naming the test's prefix)
//   --- sqlite C:\PATH        an SQLite file made before the run, one statement a line
//   --- consulta C:\PATH      "SQL => value" afterwards, read through ODBC
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "app/plan.h"
#include "base/error.h"
#include "db/comandos_bd.h"
#include "db/conector.h"
#include "script/comandos.h"
#include "support/basedatos_prueba.h"
#include "support/entorno.h"
#include "support/huella.h"
#include "support/paquetes.h"
#include "winsvc/diario.h"
#include "winsvc/lanzador.h"
#include "winsvc/plan.h"
#include "winsvc/registro.h"

namespace fs = std::filesystem;
using namespace trelvo;
using namespace trelvo::pruebas;

namespace {

struct Seccion {
  std::string tipo, argumento;
  std::vector<std::string> lineas;
};

std::vector<Seccion> LeerCaso(const fs::path& ruta) {
  std::ifstream in(ruta, std::ios::binary);
  std::vector<Seccion> secciones;
  std::string linea;
  while (std::getline(in, linea)) {
    if (linea.rfind("--- ", 0) == 0) {
      Seccion s;
      std::istringstream cabecera(linea.substr(4));
      cabecera >> s.tipo;
      std::getline(cabecera >> std::ws, s.argumento);
      secciones.push_back(s);
    } else if (!secciones.empty()) {
      secciones.back().lineas.push_back(linea);
    }
  }
  // Trailing blank lines of a section are layout, not content.
  for (auto& s : secciones)
    while (!s.lineas.empty() && s.lineas.back().empty() && s.tipo != "estado") s.lineas.pop_back();
  return secciones;
}

std::string Unir(const std::vector<std::string>& lineas, const std::string& sep) {
  std::string r;
  for (std::size_t i = 0; i < lineas.size(); ++i) r += (i ? sep : "") + lineas[i];
  return r;
}

std::pair<std::string, std::string> Partir(const std::string& s, const std::string& sep) {
  auto p = s.find(sep);
  return p == std::string::npos ? std::make_pair(s, std::string())
                                : std::make_pair(s.substr(0, p), s.substr(p + sep.size()));
}

class Guion : public testing::TestWithParam<std::string> {};

// Builds the case's package and disk, queues its answers; returns its
// command line.
std::string Preparar(const std::vector<Seccion>& secciones, Entorno& e, std::optional<LanzadorDelSistema>& lanzadorReal,
                     fs::path& paquete) {
  std::vector<EntradaPaquete> entradas;
  std::string linea;
  for (const auto& s : secciones) {
    if (s.tipo == "paquete") {
      std::istringstream args(s.argumento);
      EntradaPaquete en;
      args >> en.nombre;
      for (std::string op; args >> op;) {
        if (op.rfind("clave=", 0) == 0) en.clave = op.substr(6);
        if (op == "aes") en.aes = true;
      }
      en.contenido = Unir(s.lineas, "\r\n");
      entradas.push_back(en);
    } else if (s.tipo == "disco") {
      PrefijoTemporal::Escribir(e.pfx.archivos().AHost(s.argumento), Unir(s.lineas, "\r\n"));
    } else if (s.tipo == "linea") {
      linea = Unir(s.lineas, "");
    } else if (s.tipo == "respuestas") {
      for (const auto& r : s.lineas)
        e.persona.respuestas.push_back(r == "<cancelar>" ? std::nullopt : std::optional(r));
    } else if (s.tipo == "lanzador" && s.argumento == "real") {
      lanzadorReal.emplace(e.pfx.prefijo());
      e.lanzador.real = &*lanzadorReal;
      e.pfx.FijarEntorno();
    } else if (s.tipo == "sqlite") {
      CrearSqlite(e.pfx.archivos().AHost(s.argumento), s.lineas);
    }
  }
  paquete = e.pfx.Raiz() / "paquete.upd";
  if (!entradas.empty()) CrearPaquete(paquete, entradas);
  for (auto p = linea.find("{PKG}"); p != std::string::npos; p = linea.find("{PKG}"))
    linea.replace(p, 5, paquete.string());
  return linea;
}

TEST_P(Guion, Corre) {
  const auto secciones = LeerCaso(GetParam());
  Entorno e;
  std::optional<LanzadorDelSistema> lanzadorReal;
  fs::path paquete;
  const std::string linea = Preparar(secciones, e, lanzadorReal, paquete);

  const int salida = e.Correr(linea);
  if (getenv("TRELVO_VER_GUION")) {
    for (auto& l : e.persona.lineas) std::cerr << "| " << l << "\n";
    for (auto& l : e.persona.mostrado) std::cerr << "> " << l << "\n";
    std::cerr << e.corrida().TextoErrores() << "\n";
  }

  for (const auto& s : secciones) {
    if (s.tipo == "estado") {
      std::vector<std::string> esperado = s.lineas;
      while (!esperado.empty() && esperado.back() == "<fin>") esperado.pop_back();
      for (auto& l : esperado) l = Reemplazar(l, "{PKG}", paquete.string());
      EXPECT_EQ(Unir(e.persona.lineas, "\n"), Unir(esperado, "\n"));
    } else if (s.tipo == "archivos") {
      for (const auto& crudo : s.lineas) {
        const std::string l =
            Reemplazar(Reemplazar(crudo, "{PKG}", paquete.string()), "{PROGRAMA}", e.CarpetaPrograma().string());
        if (l.size() > 7 && l.substr(l.size() - 7) == " existe" && l.substr(l.size() - 10) != " no existe") {
          EXPECT_TRUE(e.pfx.archivos().FileExists(l.substr(0, l.size() - 7))) << l;
        } else if (l.size() > 10 && l.substr(l.size() - 10) == " no existe") {
          const std::string ruta = l.substr(0, l.size() - 10);
          EXPECT_FALSE(e.pfx.archivos().FileExists(ruta) || e.pfx.archivos().FolderExists(ruta)) << l;
        } else {
          auto [ruta, contenido] = Partir(l, " = ");
          EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.archivos().AHost(ruta)), Reemplazar(contenido, "\\r\\n", "\r\n"))
              << ruta;
        }
      }
    } else if (s.tipo == "registro") {
      for (const auto& l : s.lineas) {
        auto [clave, valor] = Partir(l, " = ");
        auto [ruta, nombre] = Partir(clave, "|");
        auto [raiz, resto] = Partir(ruta, "\\");
        std::int32_t tipo = REG_SZ;
        EXPECT_EQ(e.pfx.registro().LeerValorRegistro(Registro::ResolverRaiz(raiz), resto, tipo, nombre), valor) << l;
      }
    } else if (s.tipo == "errores") {
      if (s.lineas.size() == 1 && s.lineas[0] == "-")
        EXPECT_EQ(e.corrida().TextoErrores(), "");
      else
        for (const auto& l : s.lineas) EXPECT_NE(e.corrida().TextoErrores().find(l), std::string::npos) << l;
    } else if (s.tipo == "mostrado") {
      std::size_t desde = 0;
      for (const auto& l : s.lineas) {
        bool visto = false;
        for (; desde < e.persona.mostrado.size(); ++desde)
          if ((visto = e.persona.mostrado[desde].find(l) != std::string::npos)) break;
        EXPECT_TRUE(visto) << l << "\nshown:\n" << Unir(e.persona.mostrado, "\n");
      }
    } else if (s.tipo == "parametros") {
      for (const auto& l : s.lineas) {
        auto [nombre, valor] = Partir(l, " = ");
        EXPECT_EQ(e.corrida().Parametros().Valor(nombre), Reemplazar(valor, "\\r\\n", "\r\n")) << l;
      }
    } else if (s.tipo == "consulta") {
      EntornoBD entorno = EntornoDe(e.ctx, e.basedatos);
      std::unique_ptr<ConexionBD> con;
      for (const auto& l : s.lineas) {
        auto [sql, valor] = Partir(l, " => ");
        std::string leido;
        try {
          leido = LeerBase(entorno, con, s.argumento, sql, e.pfx.regional());
        } catch (const Error& error) {
          leido = "<" + error.Descripcion() + ">";
        }
        EXPECT_EQ(leido, valor) << sql;
      }
    } else if (s.tipo == "salida") {
      EXPECT_EQ(salida, std::stoi(s.lineas.at(0)));
    }
  }
}

// The run journaled as the programs journal it; its exit status.
// The case's run over other services (the rest of its context as the
// case made it), journaled into diario; its exit status.
int CorrerCon(Entorno& e, SistemaArchivos& archivos, Registro& registro, Lanzador& lanzador, FabricaBD& basedatos,
              Web& web, Diario& diario, const std::string& linea) {
  Contexto ctx{e.persona,
               e.reloj,
               e.azar,
               archivos,
               registro,
               lanzador,
               basedatos,
               web,
               e.paquetes,
               e.ctx.regional,
               e.ctx.carpetaPrograma,
               e.ctx.carpetaEstado,
               e.ctx.directorioActual};
  ctx.carpetaPrefijo = e.ctx.carpetaPrefijo;
  Mendral ventana(ctx);
  ventana.UsarDiario(&diario);
  return EjecutarPrograma(ventana, linea);
}

int CorrerConDiario(Entorno& e, Diario& diario, const std::string& linea) {
  ArchivosConDiario archivos(e.ctx.archivos, diario);
  RegistroConDiario registro(e.ctx.registro, diario);
  LanzadorConDiario lanzador(e.ctx.lanzador, diario);
  BaseDatosConDiario basedatos(e.ctx.basedatos, diario);
  WebConDiario web(e.ctx.web, diario);
  return CorrerCon(e, archivos, registro, lanzador, basedatos, web, diario, linea);
}

// Every case again, journaled as the programs journal a run, then undone:
// the prefix is as before the run (its tree and its registry), but for the
// journals themselves, the scratch working folder, the program's own logs,
// the SQLite files the case made (SQL is never undone) and what the steps
// the journal lists as not undoable did.
TEST_P(Guion, SeDeshace) {
  const auto secciones = LeerCaso(GetParam());
  Entorno e;
  std::optional<LanzadorDelSistema> lanzadorReal;
  fs::path paquete;
  const std::string linea = Preparar(secciones, e, lanzadorReal, paquete);
  std::vector<std::string> fuera = {"registry.db", "registry.db-wal", "registry.db-shm", "registry.db-journal",
                                    "estado",      "drive_c/QevTmp",  "paquete.upd",     "corrida.lock",
                                    "programa",    "actual"};
  for (const auto& s : secciones)
    if (s.tipo == "sqlite" || s.tipo == "consulta")
      fuera.push_back(e.pfx.archivos().AHost(s.argumento).lexically_relative(e.pfx.Raiz()).generic_string());
  const std::string arbolAntes = DescribirArbol(e.pfx.Raiz(), fuera);
  const std::string registroAntes = VolcadoRegistro(e.pfx.Raiz() / "registry.db");

  Diario diario(CarpetaDeCorridas(e.pfx.Raiz()), 3);
  CorrerConDiario(e, diario, linea);

  const fs::path corridas = CarpetaDeCorridas(e.pfx.Raiz());
  bool irreversibles = false;
  while (const auto c = CorridaPorDeshacer(corridas)) {
    const ResultadoDeshacer r = Deshacer(corridas, c->id, e.pfx.registro());
    EXPECT_EQ(r.conservados, std::vector<std::string>{});
    irreversibles = irreversibles || !r.irreversibles.empty();
  }
  // Programs run for real may have written anything: only the registry and
  // what the journal kept are compared then.
  if (!lanzadorReal || !irreversibles) {
    EXPECT_EQ(DescribirArbol(e.pfx.Raiz(), fuera), arbolAntes);
  }
  EXPECT_EQ(VolcadoRegistro(e.pfx.Raiz() / "registry.db"), registroAntes);
}

// The plan of a command line on the case's prefix: its exit status and the
// changes it would make.
std::pair<int, std::vector<CambioAnotado>> Planear(Entorno& e, const std::string& linea) {
  ServiciosDePlan servicios(e.pfx.prefijo(), dynamic_cast<RegistroSqlite&>(e.pfx.registro()), e.web, e.ctx.regional);
  const int salida = CorrerCon(e, servicios.archivos(), servicios.registro(), servicios.lanzador(),
                               servicios.basedatos(), servicios.web(), servicios.diario(), linea);
  return {salida, servicios.Cambios()};
}

// Every case again as a plan first: the plan changes nothing (the prefix's
// tree and registry are as before), ends as the run does, and lists exactly
// the changes the journaled run then makes. Programs are not run in a plan,
// so a case whose programs run for real is compared up to its changes only
// when it has none that cannot be undone.
TEST_P(Guion, SePlanea) {
  const auto secciones = LeerCaso(GetParam());
  Entorno e;
  std::optional<LanzadorDelSistema> lanzadorReal;
  fs::path paquete;
  const std::string linea = Preparar(secciones, e, lanzadorReal, paquete);
  const std::vector<std::string> fuera = {"registry.db-wal", "registry.db-shm", "registry.db-journal", "estado",
                                          "corrida.lock"};
  const std::string arbolAntes = DescribirArbol(e.pfx.Raiz(), fuera);
  const std::string registroAntes = VolcadoRegistro(e.pfx.Raiz() / "registry.db");
  const auto respuestas = e.persona.respuestas;

  const auto [salidaPlan, planHecho] = Planear(e, linea);
  std::vector<CambioAnotado> plan = planHecho;
  EXPECT_EQ(DescribirArbol(e.pfx.Raiz(), fuera), arbolAntes);
  EXPECT_EQ(VolcadoRegistro(e.pfx.Raiz() / "registry.db"), registroAntes);

  e.persona.respuestas = respuestas;
  Diario diario(CarpetaDeCorridas(e.pfx.Raiz()), 3);
  const int salida = CorrerConDiario(e, diario, linea);
  std::vector<CambioAnotado> hechos;
  if (!diario.Carpeta().empty()) hechos = CambiosParaMostrar(CambiosAnotados(diario.Carpeta()), e.pfx.archivos());

  // A plan's notes say what it could not tell; they are not changes.
  std::erase_if(plan, [](const CambioAnotado& c) { return c.clase == CambioAnotado::Clase::Aviso; });
  if (getenv("TRELVO_VER_GUION")) std::cerr << TextoDelPlan(plan) << "---\n" << TextoDelPlan(hechos);
  const bool irreversibles = std::any_of(hechos.begin(), hechos.end(), [](const CambioAnotado& c) {
    return c.clase == CambioAnotado::Clase::Irreversible;
  });
  if (!lanzadorReal || !irreversibles) {
    EXPECT_EQ(salidaPlan, salida);
    EXPECT_EQ(TextoDelPlan(plan), TextoDelPlan(hechos));
  }
}

// Each action (and each value command that may change something) changes
// only what its row of the command table says, as its plan shows it.
TEST(TablaDeComandos, CadaComandoCambiaLoQueSuFilaDice) {
  using C = CambioAnotado::Clase;
  const std::map<Cambio, std::set<C>> permitidos = {
      {Cambio::Ninguno, {}},
      {Cambio::Archivos,
       {C::ArchivoCreado, C::ArchivoReemplazado, C::ArchivoBorrado, C::CarpetaCreada, C::CarpetaBorrada}},
      {Cambio::Registro, {C::ValorDeRegistro, C::ClaveCreada, C::ClaveBorrada}},
      {Cambio::Seccion, {C::Seccion, C::ArchivoCreado, C::ArchivoReemplazado}},
      {Cambio::Irreversible, {C::Irreversible, C::Aviso}},
  };
  struct Muestra {
    int codigo;
    std::string acc;  // script lines, separated by ";"
  };
  const std::vector<Muestra> muestras = {
      {codigos::kCopiarArch, "[COPIARARCH] C:\\D\\a.txt C:\\D\\c.txt"},
      {codigos::kBorrarArch, "[BORRARARCH] C:\\D\\a.txt"},
      {codigos::kCopiarCarp, "[COPIARCARP] C:\\D\\sub C:\\D\\sub2"},
      {codigos::kBorrarCarp, "[BORRARCARP] C:\\D\\sub"},
      {codigos::kEjecutar, "[EJECUTAR] /bin/true"},
      {codigos::kCrearReg, "[CREARREG] hklm [SOFTWARE\\T] V 2"},
      {codigos::kBorrarReg, "[BORRARREG] hklm [SOFTWARE\\T] V"},
      {codigos::kEjecutarConsulta, "[EJECUTARCONSULTA] C:\\D\\b.db [UPDATE T SET x = 2]"},
      {codigos::kPausar, "[PAUSAR] 0"},
      {codigos::kRegDll, "[REGDLL] C:\\D\\a.txt"},
      {codigos::kUnRegDll, "[UNREGDLL] C:\\D\\a.txt"},
      {codigos::kGuardarArch, "[GUARDARARCH] C:\\D\\s.ini hola Sec T"},
      {codigos::kBorrarLinea, "[PAR] X = uno;[BORRARLINEA] [X] \"\" 1 X"},
      {codigos::kLeerArch, "[PAR] X = [LEERARCH] C:\\D\\nuevo.ini Sec"},
      {codigos::kLeerBase, "[PAR] X = [LEERBASE] C:\\D\\b.db [DELETE FROM T] x"},
      {codigos::kLeerReg, "[PAR] X = [LEERREG] hklm [SOFTWARE\\T] V"},
      {codigos::kExisteArchivo, "[PAR] X = [EXISTEARCHIVO] C:\\D\\a.txt"},
  };
  // Every action row has its sample.
  for (const Comando& c : TablaComandos()) {
    if (!c.accion) continue;
    EXPECT_TRUE(std::any_of(muestras.begin(), muestras.end(), [&](const Muestra& m) { return m.codigo == c.codigo; }))
        << c.palabra;
  }
  for (const Muestra& m : muestras) {
    Entorno e;
    PrefijoTemporal::Escribir(e.pfx.archivos().AHost("C:\\D\\a.txt"), "a");
    PrefijoTemporal::Escribir(e.pfx.archivos().AHost("C:\\D\\sub\\b.txt"), "b");
    PrefijoTemporal::Escribir(e.pfx.archivos().AHost("C:\\D\\s.ini"), "[Sec]\r\nviejo\r\n[/Sec]\r\n");
    CrearSqlite(e.pfx.archivos().AHost("C:\\D\\b.db"), {"CREATE TABLE T (x)", "INSERT INTO T VALUES (1)"});
    e.pfx.registro().EscribirValorRegistro(raices::HKLM, "SOFTWARE\\T", REG_SZ, "V", "1");
    // The script in a package extracted into the working folder itself: no
    // move, so the plan holds only the script's own changes.
    std::string guion = m.acc;
    for (std::size_t p; (p = guion.find(';')) != std::string::npos;) guion.replace(p, 1, "\r\n");
    const fs::path paquete = e.pfx.Raiz() / "paquete.upd";
    CrearPaquete(paquete, {{"Update.ini", guion}});
    const auto [salida, cambios] = Planear(e, "ORI=" + paquete.string() + ",DST=C:\\QevTmp,GL=0");
    const Cambio cambio = ComandoDe(m.codigo).cambio;
    for (const CambioAnotado& c : cambios)
      EXPECT_EQ(permitidos.at(cambio).count(c.clase), 1u)
          << m.acc << ": " << NombreDeCambio(c.clase) << " " << c.objeto;
    EXPECT_EQ(cambios.empty(), cambio == Cambio::Ninguno) << m.acc << ": " << TextoDelPlan(cambios);
  }
}

std::vector<std::string> Casos() {
  std::vector<std::string> r;
  for (const auto& f : fs::directory_iterator(fs::path(TRELVO_TESTS_DIR) / "guiones"))
    if (f.path().extension() == ".caso") r.push_back(f.path().string());
  std::sort(r.begin(), r.end());
  return r;
}

INSTANTIATE_TEST_SUITE_P(Guiones, Guion, testing::ValuesIn(Casos()), [](const testing::TestParamInfo<std::string>& i) {
  std::string n = fs::path(i.param).stem().string();
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

}  // namespace
