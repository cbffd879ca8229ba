// The journal of a run and its undo, through the terminal program: a
// realistic update over an older installed version is undone byte for byte;
// a file the host changed afterwards is kept; runs are listed and only the
// last few kept; an all-or-nothing run with errors undoes itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/mendral.h"
#include "db/odbc.h"
#include "support/basedatos_prueba.h"
#include "support/huella.h"
#include "support/paquetes.h"
#include "support/persona_falsa.h"
#include "support/prefijo_temporal.h"
#include "winsvc/diario.h"
#include "winsvc/plan.h"
#include "winsvc/registro.h"
#include "winsvc/web_curl.h"
#include "winsvc/zip.h"

using namespace trelvo::pruebas;
namespace fs = std::filesystem;

namespace {

struct Salida {
  int codigo;
  std::string out, err;
};

Salida Cli(PrefijoTemporal& pfx, const std::string& args, const std::string& entrada = "",
           const std::string& entorno = "") {
  const fs::path in = pfx.Raiz() / "stdin.txt", err = pfx.Raiz() / "stderr.txt";
  PrefijoTemporal::Escribir(in, entrada);
  const std::string cmd = "TRELVO_PREFIX='" + pfx.Raiz().string() + "' " + entorno + " '" TRELVO_CLI "' " + args +
                          " < '" + in.string() + "' 2>'" + err.string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  for (std::size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
  const int estado = pclose(p);
  const Salida r{WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado), out, PrefijoTemporal::Leer(err)};
  fs::remove(in);
  fs::remove(err);
  return r;
}

// The prefix as a run and its undo must leave it: its tree (without the
// runs' own state, the scratch working folder and the files these tests
// write) and its registry's rows.
Huella Estado(PrefijoTemporal& pfx, const std::vector<std::string>& ademas = {}) {
  std::vector<std::string> fuera = {"registry.db", "registry.db-wal", "registry.db-shm", "registry.db-journal",
                                    "estado",      "drive_c/QevTmp",  "paquete.upd",     "corrida.lock"};
  fuera.insert(fuera.end(), ademas.begin(), ademas.end());
  return {DescribirArbol(pfx.Raiz(), fuera), VolcadoRegistro(pfx.Raiz() / "registry.db")};
}

void Iguales(const Huella& a, const Huella& b, const std::string& donde = "") {
  EXPECT_EQ(a.arbol, b.arbol) << donde;
  EXPECT_EQ(a.registro, b.registro) << donde;
}

// An older version installed in C:\App (files, an INI file, registry
// values), and the package of the newer one: a few hundred files, most
// replacing old ones, new folders, deletions, sectioned-file writes, line
// removals, registry writes and deletions, a folder copy.
struct Actualizacion {
  fs::path paquete;
  static constexpr int kArchivos = 300;

  explicit Actualizacion(PrefijoTemporal& pfx, const std::string& scriptExtra = "") {
    for (int i = 0; i < kArchivos; i += 2)
      PrefijoTemporal::Escribir(pfx.EnC("App/mod" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".dat"),
                                "viejo " + std::to_string(i));
    PrefijoTemporal::Escribir(pfx.EnC("App/viejo.txt"), "se borra");
    PrefijoTemporal::Escribir(pfx.EnC("App/Basura/a.tmp"), "basura a");
    PrefijoTemporal::Escribir(pfx.EnC("App/Basura/sub/b.tmp"), "basura b");
    PrefijoTemporal::Escribir(pfx.EnC("App/conf.ini"), "[Gen]\r\nversion=1\r\n[/Gen]\r\nlinea uno\r\nlinea dos\r\n");
    PrefijoTemporal::Escribir(pfx.EnC("Compartido/lib.dll"), "lib vieja");
    fs::create_directories(pfx.EnC("Copia"));
    {
      // Closed before any test forks: a connection never crosses a fork.
      trelvo::RegistroSqlite registro(pfx.Raiz() / "registry.db", pfx.regional());
      registro.EscribirValorRegistro(trelvo::raices::HKLM, "SOFTWARE\\Brovix\\App", trelvo::REG_SZ, "Version", "1.0");
      registro.EscribirValorRegistro(trelvo::raices::HKLM, "SOFTWARE\\Brovix\\App", trelvo::REG_DWORD, "Nivel", "3");
      registro.EscribirValorRegistro(trelvo::raices::HKCU, "Software\\Vieja\\Borrar", trelvo::REG_SZ, "x", "y");
    }

    std::vector<EntradaPaquete> entradas;
    for (int i = 0; i < kArchivos; ++i)
      entradas.push_back({"mod" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".dat",
                          "nuevo " + std::to_string(i) + std::string(static_cast<std::size_t>(i), 'x')});
    entradas.push_back({"nuevo/sub/n.txt", "carpeta nueva"});
    entradas.push_back({"lib.dll", "lib nueva"});
    const std::string script =
        "[COPIARARCH] C:\\QevTmp\\lib.dll C:\\Compartido\\lib.dll\r\n"
        "[BORRARARCH] C:\\App\\viejo.txt\r\n"
        "[BORRARCARP] C:\\App\\Basura\r\n"
        "[GUARDARARCH] C:\\App\\conf.ini 2 Gen version\r\n"
        "[GUARDARARCH] C:\\App\\otro.ini hola Sec T\r\n"
        "[BORRARLINEA] C:\\App\\conf.ini \"\" 4 MF\r\n"
        "[CREARREG] hklm [SOFTWARE\\Brovix\\App] Version 2.0\r\n"
        "[CREARREG] hklm [SOFTWARE\\Brovix\\App\\Nueva\\Mas] Clave uno\r\n"
        "[BORRARREG] hkcu [Software\\Vieja\\Borrar] x\r\n"
        "[COPIARCARP] C:\\App\\mod1 C:\\Copia\\mod1\r\n" +
        scriptExtra;
    entradas.push_back({"Update.ini", script});
    paquete = pfx.Raiz() / "paquete.upd";
    CrearPaquete(paquete, entradas);
  }
  std::string Linea() const { return "'ORI=" + paquete.string() + ",DST=C:\\App,GL=0'"; }
};

TEST(Diario, DeshacerDevuelveElPrefijoAsuEstadoAnterior) {
  PrefijoTemporal pfx;
  // The host's SQLite database, changed by the script: the one step the
  // undo cannot reverse.
  const fs::path base = pfx.EnC("Datos/App.db");
  CrearSqlite(base,
              {"CREATE TABLE Clientes (Id INTEGER PRIMARY KEY, Saldo REAL)", "INSERT INTO Clientes VALUES (1, 10)"});
  Actualizacion act(pfx, "[EJECUTARCONSULTA] C:\\Datos\\App.db [UPDATE Clientes SET Saldo = 20 WHERE Id = 1]\r\n");
  const std::vector<std::string> sinBase = {"drive_c/Datos/App.db"};
  const Huella antes = Estado(pfx, sinBase);
  const std::string baseAntes = PrefijoTemporal::Leer(base);
  const Salida corrida = Cli(pfx, act.Linea());
  ASSERT_EQ(corrida.codigo, 0) << corrida.out << corrida.err;
  ASSERT_NE(PrefijoTemporal::Leer(base), baseAntes);
  // The run did change what it should.
  const Huella despues = Estado(pfx, sinBase);
  ASSERT_NE(despues.arbol, antes.arbol);
  ASSERT_NE(despues.registro, antes.registro);
  EXPECT_EQ(PrefijoTemporal::Leer(pfx.EnC("Compartido/lib.dll")), "lib nueva");
  EXPECT_FALSE(fs::exists(pfx.EnC("App/Basura")));

  const Salida lista = Cli(pfx, "--corridas");
  EXPECT_EQ(lista.codigo, 0);
  EXPECT_NE(lista.out.find(act.paquete.string()), std::string::npos) << lista.out;
  EXPECT_NE(lista.out.find("\tcorrecta\tno deshecha\n"), std::string::npos) << lista.out;

  const Salida deshacer = Cli(pfx, "--deshacer NP=1");
  EXPECT_EQ(deshacer.codigo, 0) << deshacer.out << deshacer.err;
  EXPECT_NE(deshacer.out.find("No se puede deshacer-> sql: UPDATE Clientes SET Saldo = 20 WHERE Id = 1\n"),
            std::string::npos)
      << deshacer.out;
  const Huella final = Estado(pfx, sinBase);
  EXPECT_EQ(final.arbol, antes.arbol);
  EXPECT_EQ(final.registro, antes.registro);
  EXPECT_NE(Cli(pfx, "--corridas").out.find("\tdeshecha\n"), std::string::npos);

  // Undone once: a second undo finds nothing left and changes nothing.
  const Salida otra = Cli(pfx, "--deshacer NP=1");
  EXPECT_EQ(otra.codigo, 2);
  EXPECT_EQ(otra.out, "No hay corridas para deshacer\n");
  Iguales(Estado(pfx, sinBase), antes);
}

// The plan of the realistic update changes nothing (not even the SQLite
// file its SQL runs on) and lists, in order, exactly the changes the run
// then makes, as its journal records them.
TEST(Plan, ListaLoQueLaCorridaHaceYNoCambiaNada) {
  PrefijoTemporal pfx;
  const fs::path base = pfx.EnC("Datos/App.db");
  CrearSqlite(base,
              {"CREATE TABLE Clientes (Id INTEGER PRIMARY KEY, Saldo REAL)", "INSERT INTO Clientes VALUES (1, 10)"});
  // Later values see the plan's own SQL (run while loading, before the
  // [PAR] line): the plan's copy of the file has the new saldo.
  Actualizacion act(
      pfx,
      "[Primero]\r\n[EJECUTARCONSULTA] C:\\Datos\\App.db [UPDATE Clientes SET Saldo = 20 WHERE Id = 1]\r\n"
      "[/Primero]\r\n"
      "[PAR] SALDO = [LEERBASE] C:\\Datos\\App.db [SELECT Saldo FROM Clientes WHERE Id = 1] Saldo\r\n"
      "[CREARREG] hklm [SOFTWARE\\Brovix\\App] Saldo [SALDO]\r\n"
      "[EJECUTAR] /bin/sh -c \"echo x > /tmp/trelvo-plan-no-corre-" +
          std::to_string(::getpid()) + "\"\r\n");
  const fs::path marca = "/tmp/trelvo-plan-no-corre-" + std::to_string(::getpid());
  const Huella antes = Estado(pfx);
  const std::string baseAntes = PrefijoTemporal::Leer(base);

  const Salida plan = Cli(pfx, "--plan " + act.Linea());
  EXPECT_EQ(plan.codigo, 0) << plan.out << plan.err;
  Iguales(Estado(pfx), antes, "el plan cambió el prefijo");
  EXPECT_EQ(PrefijoTemporal::Leer(base), baseAntes);
  EXPECT_FALSE(fs::exists(marca)) << "el plan ejecutó un programa";
  EXPECT_TRUE(fs::is_empty(pfx.Raiz() / "estado")) << "el plan dejó su carpeta";
  EXPECT_NE(plan.out.find("registro: HKEY_LOCAL_MACHINE\\SOFTWARE\\Brovix\\App\\Saldo: (no existe) -> \"20\"\n"),
            std::string::npos)
      << plan.out;

  const Salida corrida = Cli(pfx, act.Linea());
  ASSERT_EQ(corrida.codigo, 0) << corrida.out << corrida.err;
  fs::remove(marca);
  const auto ids = trelvo::ListarCorridas(trelvo::CarpetaDeCorridas(pfx.Raiz()));
  ASSERT_EQ(ids.size(), 1u);
  const auto hechos = trelvo::CambiosParaMostrar(
      trelvo::CambiosAnotados(trelvo::CarpetaDeCorridas(pfx.Raiz()) / ids.back().id), pfx.archivos());
  // Hundreds of files, folders, registry values and keys, sections, SQL, a program.
  ASSERT_GT(hechos.size(), 300u);
  const std::string esperado = trelvo::TextoDelPlan(hechos);
  ASSERT_GE(plan.out.size(), esperado.size());
  EXPECT_EQ(plan.out.substr(plan.out.size() - esperado.size()), esperado);
}

TEST(Diario, UnArchivoQueElAnfitrionCambioSeConservaYSeInforma) {
  PrefijoTemporal pfx;
  Actualizacion act(pfx);
  const std::vector<std::string> tocados = {"drive_c/App/mod3/f10.dat", "drive_c/App/mod5/f5.dat"};
  const Huella antes = Estado(pfx, tocados);
  ASSERT_EQ(Cli(pfx, act.Linea()).codigo, 0);
  // The host application writes two files after the run: one the run
  // replaced, one it created.
  PrefijoTemporal::Escribir(pfx.EnC("App/mod3/f10.dat"), "del anfitrión");
  PrefijoTemporal::Escribir(pfx.EnC("App/mod5/f5.dat"), "también");
  const Salida r = Cli(pfx, "--deshacer NP=1");
  EXPECT_EQ(r.codigo, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Conservado (cambió después de la corrida)-> C:\\App\\mod3\\f10.dat\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Conservado (cambió después de la corrida)-> C:\\App\\mod5\\f5.dat\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(PrefijoTemporal::Leer(pfx.EnC("App/mod3/f10.dat")), "del anfitrión");
  EXPECT_EQ(PrefijoTemporal::Leer(pfx.EnC("App/mod5/f5.dat")), "también");
  // Everything else is as before.
  Iguales(Estado(pfx, tocados), antes);
}

TEST(Diario, LoQueNoSePuedeDeshacerSeListaYSePregunta) {
  PrefijoTemporal pfx;
  Actualizacion act(pfx, "[EJECUTAR] C:\\no\\existe.exe\r\n");
  const Huella antes = Estado(pfx);
  Cli(pfx, act.Linea());
  // Answered No (and end of input): nothing restored.
  for (const std::string& respuesta : {std::string("no\n"), std::string()}) {
    const Salida no = Cli(pfx, "--deshacer", respuesta);
    EXPECT_EQ(no.codigo, 2);
    EXPECT_NE(no.out.find("No se puede deshacer-> programa: "), std::string::npos) << no.out;
    EXPECT_NE(no.err.find("Estos pasos no se pueden deshacer:"), std::string::npos) << no.err;
    EXPECT_NE(Estado(pfx).arbol, antes.arbol);
  }
  const Salida si = Cli(pfx, "--deshacer", "s\n");
  EXPECT_EQ(si.codigo, 0) << si.out << si.err;
  Iguales(Estado(pfx), antes);
}

TEST(Diario, SeGuardanLasUltimasCorridasSegunElAjuste) {
  struct Caso {
    std::string entorno;
    std::size_t guardadas;
  };
  for (const Caso& c :
       std::vector<Caso>{{"", 3}, {"TRELVO_CORRIDAS_GUARDADAS=2", 2}, {"TRELVO_CORRIDAS_GUARDADAS=0", 0}}) {
    PrefijoTemporal pfx;
    Actualizacion act(pfx);
    // The later runs find the old files gone: their errors do not matter here.
    for (int i = 0; i < 4; ++i) ASSERT_NE(Cli(pfx, act.Linea(), "", c.entorno).codigo, 2);
    const std::string lista = Cli(pfx, "--corridas", "", c.entorno).out;
    EXPECT_EQ(static_cast<std::size_t>(std::count(lista.begin(), lista.end(), '\n')), c.guardadas) << c.entorno << "\n"
                                                                                                   << lista;
  }
}

TEST(Diario, TodoONadaDeshaceUnaCorridaConErrores) {
  // The option and the setting alike.
  for (const std::string& forma : {std::string("--todo-o-nada "), std::string()}) {
    PrefijoTemporal pfx;
    Actualizacion act(pfx, "[COPIARARCH] C:\\no\\hay.txt C:\\App\\x.txt\r\n");
    const Huella antes = Estado(pfx);
    const Salida r = Cli(pfx, forma + act.Linea(), "", forma.empty() ? "TRELVO_TODO_O_NADA=1" : "");
    EXPECT_EQ(r.codigo, 1);
    EXPECT_NE(r.out.find("(todo o nada)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("deshecha\n"), std::string::npos) << r.out;
    Iguales(Estado(pfx), antes);
  }
  // Without it, the same run stays as it ended.
  PrefijoTemporal pfx;
  Actualizacion act(pfx, "[COPIARARCH] C:\\no\\hay.txt C:\\App\\x.txt\r\n");
  const Huella antes = Estado(pfx);
  EXPECT_EQ(Cli(pfx, act.Linea()).codigo, 1);
  EXPECT_NE(Estado(pfx).arbol, antes.arbol);
}

// Below the journal: the process kills itself at the Nth change that
// reaches the platform (before it, or just after it), as a power cut or an
// impatient administrator would.
std::atomic<int> gCambios{0};
int gMatarEn = 0;
bool gDespues = false;

void Cambio(const std::function<void()>& f) {
  const bool toca = ++gCambios == gMatarEn;
  if (toca && !gDespues) ::raise(SIGKILL);
  f();
  if (toca) ::raise(SIGKILL);
}

class ArchivosQueMueren : public trelvo::SistemaArchivos {
 public:
  explicit ArchivosQueMueren(trelvo::SistemaArchivos& real) : real_(real) {}
  fs::path AHost(std::string_view ruta) const override { return real_.AHost(ruta); }
  Tipo TipoDe(std::string_view ruta) const override { return real_.TipoDe(ruta); }
  Ubicacion Ubicar(std::string_view ruta) const override { return real_.Ubicar(ruta); }
  std::string AWindows(const fs::path& host) const override { return real_.AWindows(host); }
  bool DriveExists(std::string_view ruta) const override { return real_.DriveExists(ruta); }
  void CreateFolder(std::string_view ruta) override {
    Cambio([&] { real_.CreateFolder(ruta); });
  }
  void DeleteFile(std::string_view patron, bool forzar) override {
    Cambio([&] { real_.DeleteFile(patron, forzar); });
  }
  void DeleteFolder(std::string_view patron, bool forzar) override {
    Cambio([&] { real_.DeleteFolder(patron, forzar); });
  }
  void CopyFile(std::string_view origen, std::string_view destino, bool sobrescribir) override {
    Cambio([&] { real_.CopyFile(origen, destino, sobrescribir); });
  }
  void CopiarEnlace(std::string_view origen, std::string_view destino) override {
    Cambio([&] { real_.CopiarEnlace(origen, destino); });
  }
  std::string GetSpecialFolder(int cual) const override { return real_.GetSpecialFolder(cual); }
  Carpeta GetFolder(std::string_view ruta) const override { return real_.GetFolder(ruta); }
  std::uintmax_t GetFileSize(std::string_view ruta) const override { return real_.GetFileSize(ruta); }
  std::string LeerTexto(std::string_view ruta, bool crear, bool* eraUtf8) override {
    std::string r;
    Cambio([&] { r = real_.LeerTexto(ruta, crear, eraUtf8); });
    return r;
  }
  void EscribirBytes(std::string_view ruta, std::string_view bytes) override {
    Cambio([&] { real_.EscribirBytes(ruta, bytes); });
  }
  fs::path EscribirPropio(const fs::path& carpeta, std::string_view nombre, const Piezas& piezas, bool nuevo) override {
    return real_.EscribirPropio(carpeta, nombre, piezas, nuevo);
  }
  // A folder copy's copies die when one is taken (others may be done ahead).
  class Copias : public CopiasAnticipadas {
   public:
    explicit Copias(std::unique_ptr<CopiasAnticipadas> real) : real_(std::move(real)) {}
    std::size_t Adelanto() const override { return real_->Adelanto(); }
    void MoverOrigenes() override { real_->MoverOrigenes(); }
    void Anunciar(std::string_view o, std::string_view d, bool solo) override { real_->Anunciar(o, d, solo); }
    bool Dejado(struct stat& st) const override { return real_->Dejado(st); }
    bool Tomar() override {
      bool r = false;
      Cambio([&] { r = real_->Tomar(); });
      return r;
    }

   private:
    std::unique_ptr<CopiasAnticipadas> real_;
  };
  std::unique_ptr<CopiasAnticipadas> AnticiparCopias() override {
    auto r = real_.AnticiparCopias();
    if (!r) return r;
    return std::make_unique<Copias>(std::move(r));
  }
  std::string LeerBytes(const fs::path& host, std::size_t maximo) override { return real_.LeerBytes(host, maximo); }
  int AbrirCarpetaDirecta(int padre, const std::string& nombre, int* fd) override {
    return real_.AbrirCarpetaDirecta(padre, nombre, fd);
  }
  int CrearCarpetaDirecta(int padre, const std::string& nombre) override {
    return real_.CrearCarpetaDirecta(padre, nombre);
  }
  int CrearArchivoDirecto(int padre, const std::string& nombre, unsigned modo, bool ausente, bool aVista,
                          std::unique_ptr<ArchivoNuevo>* archivo) override {
    return real_.CrearArchivoDirecto(padre, nombre, modo, ausente, aVista, archivo);
  }
  std::unique_ptr<Turno> TomarTurno() override { return real_.TomarTurno(); }

 private:
  trelvo::SistemaArchivos& real_;
};

class RegistroQueMuere : public trelvo::Registro {
 public:
  explicit RegistroQueMuere(trelvo::Registro& real) : real_(real) {}
  void EscribirValorRegistro(int32_t raiz, std::string_view ruta, int32_t tipo, std::string_view nombre,
                             std::string_view valor) override {
    Cambio([&] { real_.EscribirValorRegistro(raiz, ruta, tipo, nombre, valor); });
  }
  std::string LeerValorRegistro(int32_t raiz, std::string_view ruta, int32_t& tipo, std::string_view nombre) override {
    return real_.LeerValorRegistro(raiz, ruta, tipo, nombre);
  }
  void BorrarValorRegistro(int32_t raiz, std::string_view ruta, std::string_view nombre) override {
    Cambio([&] { real_.BorrarValorRegistro(raiz, ruta, nombre); });
  }
  void BorrarClaveRegistro(int32_t raiz, std::string_view ruta) override {
    Cambio([&] { real_.BorrarClaveRegistro(raiz, ruta); });
  }
  void EscribirBytes(int32_t raiz, std::string_view ruta, int32_t tipo, std::string_view nombre,
                     std::string_view bytes) override {
    Cambio([&] { real_.EscribirBytes(raiz, ruta, tipo, nombre, bytes); });
  }
  bool ExisteClave(int32_t raiz, std::string_view ruta) override { return real_.ExisteClave(raiz, ruta); }
  std::optional<ClaveGuardada> LeerClave(int32_t raiz, std::string_view ruta) override {
    return real_.LeerClave(raiz, ruta);
  }

 private:
  trelvo::Registro& real_;
};

// The whole run in a child process, journaled as the programs journal it;
// the child dies at the Nth change (0: never). Returns the child's status;
// the number of changes it saw goes to `cambios` when it lives.
int CorridaEnHijo(PrefijoTemporal& pfx, const fs::path& paquete, int matarEn, bool despues, int* cambios = nullptr) {
  const fs::path cuenta = pfx.Raiz() / "cuenta.txt";
  const int r = EnProcesoHijo([&] {
    gCambios = 0;
    gMatarEn = matarEn;
    gDespues = despues;
    trelvo::RegistroSqlite registroReal(pfx.Raiz() / "registry.db", pfx.regional());
    ArchivosQueMueren archivos(pfx.archivos());
    RegistroQueMuere registro(registroReal);
    trelvo::Diario diario(trelvo::CarpetaDeCorridas(pfx.Raiz()), 3);
    trelvo::ArchivosConDiario conDiario(archivos, diario);
    trelvo::RegistroConDiario registroConDiario(registro, diario);
    PersonaFalsa persona;
    RelojFijo reloj;
    AzarGuionado azar;
    LanzadorFalso lanzador;
    trelvo::FabricaOdbc basedatos(conDiario);
    trelvo::WebCurl web;
    trelvo::FabricaZip paquetes;
    trelvo::Contexto ctx{persona,        reloj, azar, conDiario, registroConDiario, lanzador, basedatos, web, paquetes,
                         pfx.regional(), "",    "",   ""};
    ctx.carpetaPrefijo = pfx.Raiz().string();
    trelvo::Mendral ventana(ctx);
    ventana.UsarDiario(&diario);
    const int salida = trelvo::EjecutarPrograma(ventana, "ORI=" + paquete.string() + ",DST=C:\\App,GL=0,MF=0");
    PrefijoTemporal::Escribir(cuenta, std::to_string(gCambios.load()));
    return salida;
  });
  if (cambios) *cambios = std::atoi(PrefijoTemporal::Leer(cuenta).c_str());
  fs::remove(cuenta);
  return r;
}

void DeshacerTodo(PrefijoTemporal& pfx) {
  const fs::path carpeta = trelvo::CarpetaDeCorridas(pfx.Raiz());
  trelvo::RegistroSqlite registro(pfx.Raiz() / "registry.db", pfx.regional());
  while (auto c = trelvo::CorridaPorDeshacer(carpeta)) trelvo::Deshacer(carpeta, c->id, registro);
}

TEST(Diario, UnaCorridaMuertaEnVeintePuntosSeDeshaceEntera) {
  int total = 0;
  {
    PrefijoTemporal pfx;
    Actualizacion act(pfx);
    ASSERT_EQ(CorridaEnHijo(pfx, act.paquete, 0, false, &total), 0);
    ASSERT_GT(total, 40);
  }
  for (int punto = 1; punto <= 20; ++punto) {
    PrefijoTemporal pfx;
    Actualizacion act(pfx);
    const Huella antes = Estado(pfx);
    // Spread over the run, before and after a change by turns.
    const int en = 1 + (punto - 1) * (total - 1) / 19;
    EXPECT_EQ(CorridaEnHijo(pfx, act.paquete, en, punto % 2 == 0), 128 + SIGKILL) << en;
    DeshacerTodo(pfx);
    Iguales(Estado(pfx), antes,
            "killed at change " + std::to_string(en) + (punto % 2 ? " (before it)" : " (after it)"));
  }
}

// A package with no script into folders that are not there yet: the
// working folder's folders go into place whole, ahead of their copies'
// turns. Killed anywhere, the undo still finds every file it put there.
TEST(Diario, UnaInstalacionSinGuionMuertaSeDeshaceEntera) {
  auto preparar = [](PrefijoTemporal& pfx) {
    PrefijoTemporal::Escribir(pfx.EnC("App/viejo/v.dat"), "viejo");
    { trelvo::RegistroSqlite registro(pfx.Raiz() / "registry.db", pfx.regional()); }
    std::vector<EntradaPaquete> entradas;
    // More copies than the journal takes in its first batches, so that
    // batches end inside folders.
    for (int i = 0; i < 600; ++i)
      entradas.push_back(
          {(i % 3 == 0 ? "viejo/" : "nuevo/c" + std::to_string(i % 30) + "/") + "f" + std::to_string(i) + ".dat",
           "nuevo " + std::to_string(i)});
    const fs::path paquete = pfx.Raiz() / "paquete.upd";
    CrearPaquete(paquete, entradas);
    return paquete;
  };
  int total = 0;
  {
    PrefijoTemporal pfx;
    const fs::path paquete = preparar(pfx);
    ASSERT_EQ(CorridaEnHijo(pfx, paquete, 0, false, &total), 0);
    EXPECT_EQ(PrefijoTemporal::Leer(pfx.EnC("App/nuevo/c1/f1.dat")), "nuevo 1");
    EXPECT_EQ(PrefijoTemporal::Leer(pfx.EnC("App/viejo/f3.dat")), "nuevo 3");
    ASSERT_GE(total, 600);
  }
  for (int punto = 1; punto <= 12; ++punto) {
    PrefijoTemporal pfx;
    const fs::path paquete = preparar(pfx);
    const Huella antes = Estado(pfx);
    const int en = 1 + (punto - 1) * (total - 1) / 11;
    EXPECT_EQ(CorridaEnHijo(pfx, paquete, en, punto % 2 == 0), 128 + SIGKILL) << en;
    DeshacerTodo(pfx);
    Iguales(Estado(pfx), antes,
            "killed at change " + std::to_string(en) + (punto % 2 ? " (before it)" : " (after it)"));
  }
}

TEST(Diario, UnDeshacerMuertoEnVeintePuntosSeCompletaAlRepetirlo) {
  for (int punto = 1; punto <= 20; ++punto) {
    PrefijoTemporal pfx;
    Actualizacion act(pfx);
    const Huella antes = Estado(pfx);
    ASSERT_EQ(CorridaEnHijo(pfx, act.paquete, 0, false), 0);
    const fs::path carpeta = trelvo::CarpetaDeCorridas(pfx.Raiz());
    // The undo's steps: the journal's records of what was there (not the
    // notes of what a change left, nor the irreversible ones). Spread over them.
    const std::string id = trelvo::CorridaPorDeshacer(carpeta)->id;
    const std::string diario = PrefijoTemporal::Leer(carpeta / id / "diario");
    int pasos = 0;
    for (std::size_t i = 0; i < diario.size(); i = diario.find('\n', i) + 1)
      if (i + 1 < diario.size() && diario[i + 1] == '\t' &&
          std::string_view("ACTVKB").find(diario[i]) != std::string_view::npos)
        ++pasos;
    ASSERT_GT(pasos, 300);
    const int paso = 1 + (punto - 1) * (pasos - 1) / 19;
    EXPECT_EQ(EnProcesoHijo([&] {
                trelvo::RegistroSqlite registro(pfx.Raiz() / "registry.db", pfx.regional());
                trelvo::Deshacer(carpeta, trelvo::CorridaPorDeshacer(carpeta)->id, registro, [&](std::size_t n) {
                  if (static_cast<int>(n) == paso) ::raise(SIGKILL);
                });
                return 0;
              }),
              128 + SIGKILL)
        << paso;
    DeshacerTodo(pfx);
    Iguales(Estado(pfx), antes, "undo killed before step " + std::to_string(paso));
  }
}

}  // namespace
