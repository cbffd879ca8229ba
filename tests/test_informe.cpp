// The run report (--informe) of the terminal program: a successful signed
// run, a run with errors (kept, and undone by all-or-nothing), a run
// cancelled by a signal during a pause. Each report is checked against the
// documented schema (contrib/informe.schema.json, with Debian's JSON Schema
// validator) and for what it must say and what it must never hold: the
// passwords of the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/informe.h"
#include "support/minisign.h"
#include "support/paquetes.h"
#include "support/prefijo_temporal.h"
#include "winsvc/registro.h"

using namespace trelvo;
using namespace trelvo::pruebas;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

const std::string kEsquema = TRELVO_TESTS_DIR "/../contrib/informe.schema.json";

struct Salida {
  int estado = -1;  // raw wait status
  std::string out;
};

// trelvo-cli with its arguments, standard input from `entrada`; `senal` is
// sent once the status line `esperar` appears.
Salida Cli(PrefijoTemporal& pfx, const std::vector<std::string>& args, const std::string& entrada = "",
           const std::vector<std::string>& entorno = {}, int senal = 0, const std::string& esperar = "") {
  const fs::path in = pfx.Raiz() / "stdin.txt";
  PrefijoTemporal::Escribir(in, entrada);
  int tubo[2];
  if (::pipe(tubo) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(tubo[0]);
    const int e = ::open(in.c_str(), O_RDONLY);
    const int nulo = ::open("/dev/null", O_WRONLY);
    ::dup2(e, STDIN_FILENO);
    ::dup2(tubo[1], STDOUT_FILENO);
    ::dup2(nulo, STDERR_FILENO);
    ::setenv("TRELVO_PREFIX", pfx.Raiz().c_str(), 1);
    for (const std::string& v : entorno) ::putenv(const_cast<char*>(v.c_str()));
    std::vector<char*> argv{const_cast<char*>(TRELVO_CLI)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(TRELVO_CLI, argv.data());
    ::_exit(127);
  }
  ::close(tubo[1]);
  Salida r;
  FILE* salida = ::fdopen(tubo[0], "r");
  std::array<char, 8192> linea{};
  while (std::fgets(linea.data(), linea.size(), salida)) {
    r.out += linea.data();
    if (senal && esperar + "\n" == linea.data()) ::kill(pid, senal);
  }
  std::fclose(salida);
  ::waitpid(pid, &r.estado, 0);
  return r;
}

int Codigo(const Salida& s) { return WIFEXITED(s.estado) ? WEXITSTATUS(s.estado) : 128 + WTERMSIG(s.estado); }

std::string Comando(const std::string& cmd) {
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  for (std::size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
  const int estado = pclose(p);
  return (WIFEXITED(estado) && WEXITSTATUS(estado) == 0 ? "ok\n" : "mal\n") + out;
}

// "" when the document holds to the schema, otherwise what the validator said.
std::string Validar(const fs::path& documento) {
  const std::string r = Comando(
      "python3 -c 'import json,sys,jsonschema; s=json.load(open(sys.argv[1])); d=json.load(open(sys.argv[2])); "
      "jsonschema.Draft202012Validator.check_schema(s); jsonschema.Draft202012Validator(s).validate(d)' '" +
      kEsquema + "' '" + documento.string() + "' 2>&1");
  return r.rfind("ok\n", 0) == 0 ? "" : r;
}

Json Leer(const fs::path& archivo) { return Json::parse(PrefijoTemporal::Leer(archivo)); }

bool HayCambio(const Json& informe, const std::string& tipo, const std::string& accion, const std::string& donde) {
  for (const Json& c : informe["cambios"])
    if (c["tipo"] == tipo && c["accion"] == accion &&
        ((c.contains("ruta") && c["ruta"] == donde) ||
         (c.contains("clave") && c["clave"].get<std::string>() + "|" + c.value("nombre", "") == donde)))
      return true;
  return false;
}

bool HayLinea(const Json& informe, const std::string& linea) {
  for (const Json& l : informe["estado"])
    if (l == linea) return true;
  return false;
}

std::string Parametro(const Json& informe, const std::string& nombre) {
  for (const Json& p : informe["parametros"])
    if (p["nombre"] == nombre) return p.contains("secreto") ? "<secreto>" : p["valor"].get<std::string>();
  return "<falta>";
}

// No temporary of the atomic write is left beside the report.
int Temporales(const fs::path& carpeta) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(carpeta)) n += e.path().filename().string().rfind(".", 0) == 0;
  return n;
}

}  // namespace

// A signed package, a password typed into a masked prompt, a password
// parameter and a password in a program's command line: the report says
// who signed, what changed (a file created, one replaced, one deleted, a
// registry value), and holds none of the passwords.
TEST(Informe, CorridaCorrectaFirmadaSinSecretos) {
  PrefijoTemporal pfx;
  const fs::path confianza = pfx.Raiz() / "confianza", informes = pfx.Raiz() / "informes";
  fs::create_directories(confianza);
  fs::create_directories(informes);
  const ClavesMinisign vendedor = CrearClavesMinisign(pfx.Raiz() / "vendedor", "vendedor");
  fs::copy_file(vendedor.publica, confianza / "vendedor.pub");
  PrefijoTemporal::Escribir(pfx.EnC("Dest/viejo.txt"), "version 1");
  PrefijoTemporal::Escribir(pfx.EnC("Dest/borrar.txt"), "se va");
  const fs::path paquete = pfx.Raiz() / "p.upd";
  CrearPaquete(paquete, {{"Update.ini",
                          "[PAR] ACCESO = [INGPARAMETRO] Acceso [] *\r\n"
                          "[GUARDARARCH] C:\\Dest\\c.ini [[ACCESO]] Con T\r\n"
                          "[BORRARARCH] C:\\Dest\\borrar.txt\r\n"
                          "[CREARREG] hklm [SOFTWARE\\Demo] Version 2.0\r\n"
                          "[EJECUTAR] [/bin/true Password=Pwd-5521] S\r\n"},
                         {"viejo.txt", "version 2"}});
  FirmarConMinisign(vendedor, paquete, "producto=Demo version=2.0");
  // A report left by an earlier run is replaced whole.
  const fs::path archivo = informes / "informe.json";
  PrefijoTemporal::Escribir(archivo, "de antes");

  const Salida s =
      Cli(pfx, {"--informe", archivo.string(), "ORI=" + paquete.string() + ",DST=C:\\Dest,GL=0,INGCONT=Ingreso-8812"},
          "Rosal-4471\n", {"TRELVO_CLAVES_SISTEMA=" + confianza.string()});
  ASSERT_EQ(Codigo(s), 0) << s.out;
  // The secrets were used by the run.
  EXPECT_NE(PrefijoTemporal::Leer(pfx.EnC("Dest/c.ini")).find("Rosal-4471"), std::string::npos);

  EXPECT_EQ(Validar(archivo), "");
  const std::string texto = PrefijoTemporal::Leer(archivo);
  for (const char* secreto : {"Rosal-4471", "Ingreso-8812", "Pwd-5521"})
    EXPECT_EQ(texto.find(secreto), std::string::npos) << secreto;
  EXPECT_EQ(Temporales(informes), 0);

  const Json j = Leer(archivo);
  EXPECT_EQ(j["esquema"], 1);
  EXPECT_EQ(j["programa"], "trelvo-cli");
  EXPECT_EQ(j["modo"], "corrida");
  EXPECT_EQ(j["codigo"], 0);
  EXPECT_EQ(j["resultado"], "correcta");
  EXPECT_EQ(j["paquete"]["ruta"], paquete.string());
  EXPECT_EQ(j["paquete"]["sha256"].get<std::string>() + "  " + paquete.string() + "\n",
            Comando("sha256sum '" + paquete.string() + "'").substr(3));
  ASSERT_TRUE(j["paquete"]["firmante"].is_object());
  EXPECT_EQ(j["paquete"]["firmante"]["comentario"], "producto=Demo version=2.0");
  EXPECT_EQ(j["paquete"]["firmante"]["archivo"], (confianza / "vendedor.pub").string());
  EXPECT_TRUE(HayLinea(j, "Paquete firmado por la clave " + j["paquete"]["firmante"]["clave"].get<std::string>() +
                              ": producto=Demo version=2.0"));
  EXPECT_EQ(Parametro(j, "DST"), "C:\\Dest");
  EXPECT_EQ(Parametro(j, "INGCONT"), "<secreto>");
  EXPECT_EQ(Parametro(j, "ACCESO"), "<secreto>");
  EXPECT_TRUE(HayLinea(j, "***  Actualización Terminada Satisfactoriamente ***"));
  EXPECT_TRUE(j["errores"].empty());
  EXPECT_LE(j["inicio"].get<std::string>(), j["fin"].get<std::string>());

  // The changes are the journal's: the run's id is the one listed.
  ASSERT_TRUE(j["corrida"].is_object());
  EXPECT_EQ(Cli(pfx, {"--corridas"}).out.substr(0, j["corrida"]["id"].get<std::string>().size() + 1),
            j["corrida"]["id"].get<std::string>() + "\t");
  EXPECT_FALSE(j["corrida"]["deshecha"]);
  EXPECT_TRUE(HayCambio(j, "archivo", "creado", pfx.EnC("Dest/c.ini").string()));
  EXPECT_TRUE(HayCambio(j, "archivo", "reemplazado", pfx.EnC("Dest/viejo.txt").string()));
  EXPECT_TRUE(HayCambio(j, "archivo", "borrado", pfx.EnC("Dest/borrar.txt").string()));
  EXPECT_TRUE(HayCambio(j, "valor de registro", "creado", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Demo|Version"));
  EXPECT_TRUE(HayCambio(j, "clave de registro", "creada", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Demo|"));
  // Only changes that took place: every file listed is there now, or gone
  // because the run deleted it.
  for (const Json& c : j["cambios"]) {
    if (c["tipo"] == "archivo") {
      EXPECT_EQ(fs::exists(c["ruta"].get<std::string>()), c["accion"] != "borrado") << c.dump();
    }
  }
  ASSERT_EQ(j["irreversibles"].size(), 1u);
  EXPECT_EQ(j["irreversibles"][0]["clase"], "programa");
  EXPECT_NE(j["irreversibles"][0]["texto"].get<std::string>().find("Password=********"), std::string::npos);
  EXPECT_TRUE(j["plan"].is_null());
}

// A run with error entries: its errors, exit 1; kept as it is, or undone
// by all-or-nothing, when the report still lists what it had changed.
TEST(Informe, CorridaConErrores) {
  for (const bool todoONada : {false, true}) {
    SCOPED_TRACE(todoONada ? "todo o nada" : "sin deshacer");
    PrefijoTemporal pfx;
    const fs::path paquete = pfx.Raiz() / "p.upd";
    CrearPaquete(paquete, {{"Update.ini",
                            "[GUARDARARCH] C:\\Dest\\nuevo.ini hola Sec T\r\n"
                            "[BORRARARCH] C:\\no\\existe.txt\r\n"}});
    const fs::path archivo = pfx.Raiz() / "informe.json";
    std::vector<std::string> args{"--informe", archivo.string()};
    if (todoONada) args.push_back("--todo-o-nada");
    args.push_back("ORI=" + paquete.string() + ",DST=C:\\Dest,GL=0");
    const Salida s = Cli(pfx, args);
    ASSERT_EQ(Codigo(s), 1) << s.out;
    EXPECT_EQ(Validar(archivo), "");
    const Json j = Leer(archivo);
    EXPECT_EQ(j["codigo"], 1);
    EXPECT_EQ(j["resultado"], "con errores");
    ASSERT_EQ(j["errores"].size(), 1u) << j["errores"].dump();
    EXPECT_EQ(j["errores"][0]["paso"], "Ejecutar Ini->Borrando Archivo: C:\\no\\existe.txt");
    EXPECT_EQ(j["errores"][0]["descripcion"], "Ruta de acceso no encontrada: C:\\no\\existe.txt");
    EXPECT_TRUE(HayLinea(j, "***  Actualización Terminada  ***"));
    ASSERT_TRUE(j["corrida"].is_object());
    EXPECT_EQ(j["corrida"]["deshecha"], todoONada);
    EXPECT_EQ(fs::exists(pfx.EnC("Dest/nuevo.ini")), !todoONada);
    EXPECT_TRUE(HayCambio(j, "archivo", "creado", pfx.EnC("Dest/nuevo.ini").string()));
    EXPECT_TRUE(HayCambio(j, "carpeta", "creada", pfx.EnC("Dest").string()));
    EXPECT_EQ(HayLinea(j, "Corrida " + j["corrida"]["id"].get<std::string>() + " deshecha"), todoONada);
  }
}

// SIGTERM or a hang-up during a pause: the run ends as cancelled (exit 2)
// and the report is written all the same, with what was changed before.
TEST(Informe, CorridaCanceladaPorUnaSenal) {
  for (const int senal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(senal));
    PrefijoTemporal pfx;
    const fs::path paquete = pfx.Raiz() / "p.upd";
    CrearPaquete(paquete, {{"Update.ini",
                            "[CREARREG] hkcu [Software\\Demo] Paso antes\r\n"
                            "[PAUSAR] 60\r\n"
                            "[GUARDARARCH] C:\\Dest\\despues.txt x A T\r\n"}});
    const fs::path archivo = pfx.Raiz() / "informe.json";
    const Salida s = Cli(pfx, {"--informe", archivo.string(), "ORI=" + paquete.string() + ",DST=C:\\Dest,GL=0"}, "", {},
                         senal, "Pausa de 60 Seg.");
    ASSERT_EQ(Codigo(s), 2) << s.out;
    EXPECT_FALSE(fs::exists(pfx.EnC("Dest/despues.txt")));
    EXPECT_EQ(Validar(archivo), "");
    const Json j = Leer(archivo);
    EXPECT_EQ(j["codigo"], 2);
    EXPECT_EQ(j["resultado"], "cancelada");
    EXPECT_EQ(j["motivo"], "cancelado");
    EXPECT_TRUE(HayLinea(j, "Pausa de 60 Seg."));
    EXPECT_FALSE(HayLinea(j, "***  Actualización Terminada Satisfactoriamente ***"));
    EXPECT_TRUE(HayCambio(j, "valor de registro", "creado", "HKEY_CURRENT_USER\\Software\\Demo|Paso"));
    EXPECT_EQ(Temporales(pfx.Raiz()), 0);
  }
}

// The option is checked before anything runs; and the schema is strict
// enough to refuse a document that breaks it.
TEST(Informe, OpcionYEsquema) {
  PrefijoTemporal pfx;
  PrefijoTemporal otro;
  const Salida s = Cli(otro, {"--informe", (pfx.Raiz() / "no-existe" / "i.json").string(), "ORI=x.upd"});
  EXPECT_EQ(Codigo(s), 2);
  EXPECT_EQ(s.out, "");
  EXPECT_FALSE(fs::exists(pfx.Raiz() / "no-existe"));

  // A valid report, then broken three ways.
  const fs::path paquete = pfx.Raiz() / "p.upd";
  CrearPaquete(paquete, {{"a.txt", "hola"}});
  const fs::path archivo = pfx.Raiz() / "i.json";
  ASSERT_EQ(Codigo(Cli(pfx, {"--informe", archivo.string(), paquete.string()})), 0);
  ASSERT_EQ(Validar(archivo), "");
  const Json bueno = Leer(archivo);
  for (const auto& [nombre, romper] : std::vector<std::pair<std::string, std::function<void(Json&)>>>{
           {"esquema como texto", [](Json& j) { j["esquema"] = "1"; }},
           {"sin cambios", [](Json& j) { j.erase("cambios"); }},
           {"fecha local", [](Json& j) { j["fin"] = "2026-01-01 10:00:00"; }},
           {"parametro con secreto y valor", [](Json& j) { j["parametros"][0]["secreto"] = true; }},
       }) {
    Json j = bueno;
    romper(j);
    PrefijoTemporal::Escribir(archivo, j.dump());
    EXPECT_NE(Validar(archivo), "") << nombre;
  }
}

// Passwords in connection strings and addresses, and long secrets
// anywhere, are masked; short ones only where they stand whole.
TEST(Informe, Tachar) {
  const std::vector<std::string> secretos{"Rosal-4471", "ab"};
  const struct {
    const char* entrada;
    const char* esperado;
  } casos[] = {
      {"Provider=SQLOLEDB;Password=abc;User Id=x", "Provider=SQLOLEDB;Password=********;User Id=x"},
      {"DSN=a;UID=u;PWD={p;q};", "DSN=a;UID=u;PWD=********;"},
      {"Jet OLEDB:Database Password='it''s';", "Jet OLEDB:Database Password=********;"},
      {"Pwd = \"x y\" ; resto", "Pwd = ******** ; resto"},
      {"http://ana:clave@servidor/x?a=1", "http://ana:********@servidor/x?a=1"},
      {"https://servidor/ruta@algo", "https://servidor/ruta@algo"},
      {"clave Rosal-4471 en medio", "clave ******** en medio"},
      {"abril y abedul", "abril y abedul"},
      {"password sin igual", "password sin igual"},
  };
  for (const auto& c : casos) EXPECT_EQ(Tachar(c.entrada, secretos), c.esperado) << c.entrada;
  for (const char* n : {"CONT", "ingcont", "ClaveBD", "DB_PASSWORD", "Pwd"}) EXPECT_TRUE(EsNombreSecreto(n)) << n;
  for (const char* n : {"ORI", "DST", "NP", "Servidor"}) EXPECT_FALSE(EsNombreSecreto(n)) << n;
}

// A report that cannot be written is said, and a run that would end with 0
// ends with 1: the caller asked for it. Here the script itself removes the
// report's folder.
TEST(Informe, SinInformeNoHayExito) {
  PrefijoTemporal pfx;
  fs::create_directories(pfx.EnC("Informes"));
  const fs::path paquete = pfx.Raiz() / "p.upd";
  CrearPaquete(paquete, {{"Update.ini", "[BORRARCARP] C:\\Informes\r\n"}});
  const fs::path archivo = pfx.EnC("Informes/i.json");
  const Salida s = Cli(pfx, {"--informe", archivo.string(), "ORI=" + paquete.string() + ",DST=C:\\Dest,GL=0"});
  EXPECT_NE(s.out.find("***  Actualización Terminada Satisfactoriamente ***"), std::string::npos) << s.out;
  EXPECT_EQ(Codigo(s), 1);
  EXPECT_FALSE(fs::exists(archivo));
}

// The plan's changes, which plan mode hands over, go under "plan" and hold
// to the schema.
TEST(Informe, ElPlanVaBajoPlan) {
  PrefijoTemporal pfx;
  const fs::path archivo = pfx.Raiz() / "plan.json";
  Informe informe(archivo.string(), "trelvo-cli");
  informe.Plan({{"archivo", "reemplazar", "C:\\App\\a.txt", "", "", 4, 7},
                {"valor de registro", "cambiar", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Demo\\Version", "1.0", "2.0",
                 std::nullopt, std::nullopt},
                {"sql", "no se ejecuta", "UPDATE t SET a = 1", "", "", std::nullopt, std::nullopt}});
  ASSERT_EQ(informe.Escribir(), "");
  EXPECT_EQ(Validar(archivo), "");
  const Json j = Leer(archivo);
  EXPECT_EQ(j["modo"], "plan");
  ASSERT_EQ(j["plan"].size(), 3u);
  EXPECT_EQ(j["plan"][0]["tamano_antes"], 4);
  EXPECT_EQ(j["plan"][0]["tamano_despues"], 7);
  EXPECT_EQ(j["plan"][1]["antes"], "1.0");
  EXPECT_EQ(j["plan"][1]["despues"], "2.0");
  EXPECT_TRUE(j["plan"][2]["tamano_antes"].is_null());
}

// A plan through the terminal program: its report holds the plan, in the
// order the plan prints it, with sizes and old -> new values, holds to the
// schema, lists no change made, and the prefix is as before.
TEST(Informe, PlanDeLaTerminal) {
  PrefijoTemporal pfx;
  PrefijoTemporal::Escribir(pfx.EnC("Dest/viejo.txt"), "viejo");
  const fs::path paquete = pfx.Raiz() / "p.upd";
  CrearPaquete(paquete, {{"viejo.txt", "nuevo!!"},
                         {"Update.ini",
                          "[CREARREG] hklm [SOFTWARE\\Demo] Version 2.0\r\n"
                          "[GUARDARARCH] C:\\Dest\\c.ini hola Sec T\r\n"
                          "[EJECUTAR] /bin/true\r\n"}});
  const fs::path archivo = pfx.Raiz() / "plan.json";
  const Salida s =
      Cli(pfx, {"--plan", "--informe", archivo.string(), "ORI=" + paquete.string() + ",DST=C:\\Dest,GL=0"});
  ASSERT_EQ(Codigo(s), 0) << s.out;
  EXPECT_EQ(Validar(archivo), "");
  const Json j = Leer(archivo);
  EXPECT_EQ(j["modo"], "plan");
  EXPECT_TRUE(j["cambios"].empty()) << j["cambios"].dump();
  EXPECT_EQ(PrefijoTemporal::Leer(pfx.EnC("Dest/viejo.txt")), "viejo");
  EXPECT_FALSE(fs::exists(pfx.EnC("Dest/c.ini")));
  std::vector<std::string> vistos;
  for (const Json& c : j["plan"]) vistos.push_back(c["tipo"].get<std::string>() + " " + c["accion"].get<std::string>());
  // SOFTWARE and SOFTWARE\Demo are both new keys in a new prefix.
  const std::vector<std::string> esperados = {
      "clave de registro crear", "clave de registro crear", "valor de registro crear",
      "archivo crear",           "seccion cambiar",         "archivo reemplazar",
      "programa no se ejecuta",  "archivo reemplazar",      "archivo crear"};
  EXPECT_EQ(vistos, esperados) << j["plan"].dump(1);
  for (const Json& c : j["plan"])
    if (c["objeto"] == "C:\\Dest\\viejo.txt") {
      EXPECT_EQ(c["tamano_antes"], 5);
      EXPECT_EQ(c["tamano_despues"], 7);
    }
}
