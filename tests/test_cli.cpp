// The terminal front end as a process: what goes to standard output and
// error, answers from standard input, exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "base/texto.h"
#include "cli/terminal.h"
#include "support/basedatos_prueba.h"
#include "support/paquetes.h"
#include "support/prefijo_temporal.h"

using namespace trelvo::pruebas;

namespace {

struct Salida {
  int codigo;
  std::string out;
};

// Runs trelvo-cli with the arguments and the given standard input.
Salida Ejecutar(const std::string& args, const std::string& entrada, PrefijoTemporal& pfx) {
  const auto in = pfx.Raiz() / "stdin.txt";
  PrefijoTemporal::Escribir(in, entrada);
  const std::string cmd = "TRELVO_PREFIX='" + pfx.Raiz().string() + "' '" TRELVO_CLI "' " + args + " < '" +
                          in.string() + "' 2>'" + (pfx.Raiz() / "stderr.txt").string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  for (std::size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
  const int estado = pclose(p);
  return {WEXITSTATUS(estado), out};
}

// Runs a shell command; its exit status and what it wrote on both outputs.
Salida Orden(const std::string& orden) {
  FILE* p = popen(("(" + orden + ") 2>&1").c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  for (std::size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
  const int estado = pclose(p);
  return {WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado), out};
}

std::string Comillas(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// --help, -h, --version, -V (and getopt's abbreviations) answer on standard
// output with exit 0, and neither they nor the parameter help make or touch
// a prefix or the desktop's files.
TEST(TrelvoCli, AyudaYVersionSinTocarNada) {
  PrefijoTemporal pfx;
  const auto prefijo = pfx.Raiz() / "no-creado";
  const auto datos = pfx.Raiz() / "datos";
  struct Caso {
    const char* args;
    const char* salida;
  } casos[] = {
      {"--help", "Uso: trelvo-cli [OPCIONES] [PARÁMETROS]\n"},
      {"-h", "Uso: trelvo-cli [OPCIONES] [PARÁMETROS]\n"},
      {"--hel", "Uso: trelvo-cli [OPCIONES] [PARÁMETROS]\n"},
      {"--version", "trelvo-cli " TRELVO_VERSION_PROYECTO "\n"},
      {"-V", "trelvo-cli " TRELVO_VERSION_PROYECTO "\n"},
      {"'?'", "Parametros \n"},
      {"--help 'ORI=C:\\a.upd'", "Uso: trelvo-cli"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.args);
    const Salida r =
        Orden("TRELVO_PREFIX=" + Comillas(prefijo.string()) + " XDG_DATA_HOME=" + Comillas(datos.string()) +
              " '" TRELVO_CLI "' " + c.args + " </dev/null 2>" + Comillas((pfx.Raiz() / "err.txt").string()));
    EXPECT_EQ(r.codigo, 0);
    EXPECT_EQ(r.out.rfind(c.salida, 0), 0u) << r.out;
    EXPECT_EQ(PrefijoTemporal::Leer(pfx.Raiz() / "err.txt"), "");
    EXPECT_FALSE(std::filesystem::exists(prefijo));
    EXPECT_FALSE(std::filesystem::exists(datos));
  }
  // The usage names the parameter text, the options, the exit status and every setting.
  const Salida ayuda = Orden("'" TRELVO_CLI "' --help");
  for (const char* parte : {"PARÁMETROS", "--help", "--version", "--log ARCHIVO", "Estado de salida", "  2  ",
                            "TRELVO_PREFIX", "TRELVO_HILOS", "/var/log/trelvo"})
    EXPECT_NE(ayuda.out.find(parte), std::string::npos) << parte;
}

// Every early end says why on standard error, and the file prompt shows
// its patterns, not the dialog's filter text.
TEST(TrelvoCli, UnFinTempranoDiceElMotivo) {
  PrefijoTemporal pfx;
  const auto paquete = pfx.Raiz() / "p.upd";
  CrearPaquete(paquete, {{"a.txt", "hola"}});
  const std::string p = paquete.string();
  struct Caso {
    std::string args, entrada, motivo;
  } casos[] = {
      {"", "", "trelvo-cli: no se eligió ningún paquete\ntrelvo-cli --help muestra el uso\n"},
      {"/no/existe.upd", "", "trelvo-cli: no existe el paquete /no/existe.upd\n"},
      {"'" + p + ",ACT=2'", "", "trelvo-cli: ACT=2 no es 0 ni 1: la corrida no se inicia\n"},
      {"'" + p + ",NP=0,GL=0'", "no\n", "trelvo-cli: confirmación rechazada\n"},
      {"'" + p + ",ACT=0,GL=0'", "", "trelvo-cli: no se presionó Iniciar (ACT=0)\n"},
      {"--no-existe '" + p + "'", "", "trelvo-cli: opción no válida: --no-existe\n"},
      {"-x '" + p + "'", "", "trelvo-cli: opción no válida: -x\n"},
      {"--log", "", "trelvo-cli: la opción --log necesita un argumento\n"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.args);
    const Salida r = Ejecutar(c.args, c.entrada, pfx);
    EXPECT_EQ(r.codigo, 2);
    const std::string err = PrefijoTemporal::Leer(pfx.Raiz() / "stderr.txt");
    EXPECT_NE(err.find(c.motivo), std::string::npos) << err;
    EXPECT_EQ(err.find('|'), std::string::npos) << err;
  }
  Ejecutar("", "", pfx);
  EXPECT_EQ(PrefijoTemporal::Leer(pfx.Raiz() / "stderr.txt").rfind("Abrir Archivo de Actualización (*.upd, *.*): ", 0),
            0u);
}

// One argument that names an existing file is the package whole, commas
// and all, as the file association passes it; otherwise the text is read
// as always.
TEST(TrelvoCli, UnArgumentoQueNombraUnArchivoEsElPaquete) {
  PrefijoTemporal pfx;
  const auto carpeta = pfx.Raiz() / "mis paquetes";
  const auto paquete = carpeta / "Actualización 1,2.upd";
  std::filesystem::create_directories(carpeta);
  CrearPaquete(paquete, {{"a.txt", "hola"}});
  auto r = Ejecutar(Comillas(paquete.string()), "", pfx);
  EXPECT_EQ(r.codigo, 0) << r.out << PrefijoTemporal::Leer(pfx.Raiz() / "stderr.txt");
  EXPECT_NE(r.out.find("Actualizar desde " + paquete.string() + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(PrefijoTemporal::Leer(carpeta / "a.txt"), "hola");
  // A Windows path inside the prefix, too.
  std::filesystem::create_directories(pfx.EnC("Paq"));
  CrearPaquete(pfx.EnC("Paq/a,b.upd"), {{"b.txt", "chau"}});
  r = Ejecutar("'C:\\Paq\\a,b.upd'", "", pfx);
  EXPECT_EQ(r.codigo, 0) << r.out;
  EXPECT_EQ(PrefijoTemporal::Leer(pfx.EnC("Paq/b.txt")), "chau");
  // Split over two arguments, or naming no file, it is the parameter text.
  r = Ejecutar(Comillas(paquete.string()) + " GL=0", "", pfx);
  EXPECT_EQ(r.codigo, 2);
  EXPECT_NE(PrefijoTemporal::Leer(pfx.Raiz() / "stderr.txt")
                .find("no existe el paquete " + (carpeta / "Actualización 1").string()),
            std::string::npos);
}

// --log names the run log's file; a second run never replaces it; a folder
// that other accounts share is refused before anything is done.
TEST(TrelvoCli, OpcionLog) {
  PrefijoTemporal pfx;
  const auto paquete = pfx.Raiz() / "p.upd";
  CrearPaquete(paquete, {{"a.txt", "hola"}});
  const auto log = pfx.Raiz() / "logs" / "corrida.log";
  const std::string args = "--log " + Comillas(log.string()) + " '" + paquete.string() + ",DST=C:\\D,MF=1'";
  EXPECT_EQ(Ejecutar(args, "", pfx).codigo, 0);
  EXPECT_EQ(Ejecutar(args, "", pfx).codigo, 0);
  EXPECT_EQ(PrefijoTemporal::Leer(log).rfind("[Actualizacion realizada ", 0), 0u);
  EXPECT_EQ(PrefijoTemporal::Leer(pfx.Raiz() / "logs" / "corrida (2).log").rfind("[Actualizacion realizada ", 0), 0u);
  EXPECT_NE(PrefijoTemporal::Leer(pfx.Raiz() / "stderr.txt")
                .find("se guardo archivo log en " + (pfx.Raiz() / "logs" / "corrida (2).log").string()),
            std::string::npos);
  // A relative name is taken from the current folder.
  const Salida relativo =
      Orden("cd " + Comillas(pfx.Raiz().string()) + " && TRELVO_PREFIX=" + Comillas(pfx.Raiz().string()) +
            " '" TRELVO_CLI "' --log rel.log '" + paquete.string() + ",DST=C:\\D' </dev/null");
  EXPECT_EQ(relativo.codigo, 0) << relativo.out;
  EXPECT_TRUE(std::filesystem::exists(pfx.Raiz() / "rel.log"));

  // /tmp: every account may write there.
  const auto compartida = pfx.Raiz() / "compartida";
  std::filesystem::create_directories(compartida);
  ::chmod(compartida.c_str(), 01777);
  const Salida r =
      Ejecutar("--log " + Comillas((compartida / "x.log").string()) + " '" + paquete.string() + "'", "", pfx);
  EXPECT_EQ(r.codigo, 2);
  EXPECT_NE(PrefijoTemporal::Leer(pfx.Raiz() / "stderr.txt").find("la comparten otras cuentas"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(compartida));
}

TEST(TrelvoCli, AyudaEnSalidaEstandar) {
  PrefijoTemporal pfx;
  auto r = Ejecutar("'?'", "", pfx);
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(r.out.substr(0, 13), "Parametros \n\n");
  EXPECT_NE(r.out.find("SE=[SI-No,1-0] Sin Error\n"), std::string::npos);
}

TEST(TrelvoCli, CodigosDeSalida) {
  PrefijoTemporal pfx;
  const auto paquete = pfx.Raiz() / "p.upd";
  CrearPaquete(paquete, {{"a.txt", "hola"}});
  // No package and end of input at the file dialog.
  EXPECT_EQ(Ejecutar("", "", pfx).codigo, 2);
  // Confirmation refused, then accepted.
  EXPECT_EQ(Ejecutar("'" + paquete.string() + ",NP=0,GL=0,DST=C:\\D'", "no\n", pfx).codigo, 2);
  auto ok = Ejecutar("'" + paquete.string() + ",NP=0,GL=0,DST=C:\\D'", "Sí\n", pfx);
  EXPECT_EQ(ok.codigo, 0);
  EXPECT_NE(ok.out.find("->\\a.txt .....OK\n"), std::string::npos);
  EXPECT_NE(ok.out.find("***  Actualización Terminada Satisfactoriamente ***"), std::string::npos);
  EXPECT_EQ(PrefijoTemporal::Leer(pfx.EnC("D/a.txt")), "hola");
  // ACT=0 waits for Enter; end of input leaves.
  EXPECT_EQ(Ejecutar("'" + paquete.string() + ",ACT=0,GL=0'", "", pfx).codigo, 2);
  EXPECT_EQ(Ejecutar("'" + paquete.string() + ",ACT=0,GL=0,DST=C:\\E'", "\n", pfx).codigo, 0);
  EXPECT_EQ(Ejecutar("'" + paquete.string() + ",ACT=7'", "", pfx).codigo, 2);
  // An error in the run: exit 1 and the error log path on standard error.
  auto mal = Ejecutar("'ACC=[BORRARARCH] C:\\no.txt,GL=0'", "", pfx);
  EXPECT_EQ(mal.codigo, 1);
  EXPECT_NE(PrefijoTemporal::Leer(pfx.Raiz() / "stderr.txt").find("Err.Log"), std::string::npos);
  EXPECT_NE(PrefijoTemporal::Leer(pfx.EnC("QevTmp/Err.Log")).find("Ejecutar Ini->Borrando Archivo: C:\\no.txt"),
            std::string::npos);
}

TEST(TrelvoCli, PrefijoInutilizableEsUnMensaje) {
  PrefijoTemporal pfx;
  PrefijoTemporal::Escribir(pfx.Raiz() / "archivo", "x");
  const std::string cmd =
      "TRELVO_PREFIX='" + (pfx.Raiz() / "archivo" / "sub").string() + "' '" TRELVO_CLI "' 'ACC=' </dev/null 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::array<char, 4096> buf{};
  std::string out(buf.data(), fread(buf.data(), 1, buf.size(), p));
  EXPECT_EQ(WEXITSTATUS(pclose(p)), 2);
  EXPECT_NE(out.find("trelvo-cli: "), std::string::npos) << out;
}

// Two runs on one prefix would share the working folder: the second waits
// for the first, says so, and touches nothing until it has its turn.
TEST(TrelvoCli, UnaCorridaALaVezPorPrefijo) {
  PrefijoTemporal pfx;
  const auto paquete = pfx.Raiz() / "p.upd";
  CrearPaquete(paquete, {{"a.txt", "hola"}});
  PrefijoTemporal::Escribir(pfx.EnC("QevTmp/de-la-otra.txt"), "en uso");
  // The other run: a process holding the prefix's lock.
  const int cerrojo = ::open((pfx.Raiz() / "corrida.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(cerrojo, 0);
  ASSERT_EQ(::flock(cerrojo, LOCK_EX), 0);
  const std::string cmd = "TRELVO_PREFIX='" + pfx.Raiz().string() + "' '" TRELVO_CLI "' '" + paquete.string() +
                          ",DST=C:\\D,GL=0' </dev/null 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  std::array<char, 4096> linea{};
  while (fgets(linea.data(), linea.size(), p)) {
    out += linea.data();
    if (out.find("Esperando que termine otra actualización en curso...\n") != std::string::npos) break;
  }
  EXPECT_NE(out.find("Iniciando Actualización\nEsperando que termine otra actualización en curso...\n"),
            std::string::npos)
      << out;
  ::usleep(300000);
  EXPECT_EQ(PrefijoTemporal::Leer(pfx.EnC("QevTmp/de-la-otra.txt")), "en uso");
  ::close(cerrojo);
  while (fgets(linea.data(), linea.size(), p)) out += linea.data();
  EXPECT_EQ(WEXITSTATUS(pclose(p)), 0) << out;
  EXPECT_EQ(PrefijoTemporal::Leer(pfx.EnC("D/a.txt")), "hola");
}

// Standard output carries one list line per output line, always UTF-8: a
// line break in a package's entry name cannot forge a success line, and
// bytes that are not UTF-8 are shown, not passed through.
TEST(TrelvoCli, UnaLineaDeLaListaPorLineaDeSalida) {
  PrefijoTemporal pfx;
  const auto paquete = pfx.Raiz() / "p.upd";
  const std::string falsa = "***  Actualización Terminada Satisfactoriamente ***";
  CrearPaquete(paquete, {{"x\r\n" + falsa + "\r\ny.txt", "1"}, {"a\nb.txt", "2"}, {"ok.txt", "3"}});
  auto r = Ejecutar("'" + paquete.string() + ",DST=C:\\D,GL=0'", "", pfx);
  EXPECT_EQ(r.codigo, 1);
  std::size_t inicio = 0;
  for (std::size_t fin; (fin = r.out.find('\n', inicio)) != std::string::npos; inicio = fin + 1) {
    const std::string l = r.out.substr(inicio, fin - inicio);
    EXPECT_NE(l, falsa);
    EXPECT_EQ(l.find('\r'), std::string::npos) << l;
    EXPECT_TRUE(trelvo::EsUtf8Valido(l)) << l;
  }
  EXPECT_NE(r.out.find("a\u240Ab.txt"), std::string::npos) << r.out;

  const auto arg = pfx.Raiz() / "arg.txt";
  PrefijoTemporal::Escribir(arg, "ACC=,ORI=C:\\\xff\x01.upd,GL=0");
  auto b = Ejecutar("\"$(cat '" + arg.string() + "')\"", "", pfx);
  EXPECT_EQ(b.codigo, 0);
  EXPECT_NE(b.out.find("Actualizar desde C:\\\uFFFD\u2401.upd\n"), std::string::npos) << b.out;
}

// A package named by a relative path is found in the current directory,
// and installs there when no destination is given.
// A program started without waiting gets standard streams of its own: a
// caller that reads the run's standard output and error to their end is done
// when the run is, while the program still runs.
TEST(TrelvoCli, ProgramaSinEsperaNoRetieneLasSalidas) {
  PrefijoTemporal pfx;
  const auto paquete = pfx.Raiz() / "p.upd";
  CrearPaquete(paquete,
               {{"Update.ini",
                 "[EJECUTAR] [/bin/sh -c \"echo $$ > \\\"$TRELVO_PREFIX/pid\\\"; printf %s%s ru ido >&2; exec sleep "
                 "20\"] S\r\n"}});
  const std::string cmd = "TRELVO_PREFIX='" + pfx.Raiz().string() + "' '" TRELVO_CLI "' '" + paquete.string() +
                          ",DST=C:\\D,GL=0' </dev/null 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string salida;
  std::array<char, 4096> buf{};
  for (std::size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) salida.append(buf.data(), n);
  EXPECT_EQ(WEXITSTATUS(pclose(p)), 0) << salida;
  EXPECT_EQ(salida.find("ruido"), std::string::npos) << salida;
  const auto archivoPid = pfx.Raiz() / "pid";
  for (int i = 0; i < 500 && PrefijoTemporal::Leer(archivoPid).empty(); ++i) usleep(10000);
  const pid_t pid = std::atoi(PrefijoTemporal::Leer(archivoPid).c_str());
  ASSERT_GT(pid, 0);
  // Both streams reached their end while the program was still running.
  EXPECT_EQ(kill(pid, 0), 0);
  kill(pid, SIGKILL);
}

TEST(TrelvoCli, PaqueteConRutaRelativa) {
  PrefijoTemporal pfx;
  const auto aqui = pfx.Raiz() / "aqui";
  std::filesystem::create_directories(aqui);
  CrearPaquete(aqui / "paquete.upd", {{"a.txt", "hola"}});
  for (const char* nombre : {"paquete.upd", "./paquete.upd"}) {
    SCOPED_TRACE(nombre);
    std::filesystem::remove(aqui / "a.txt");
    const std::string cmd = "cd '" + aqui.string() + "' && TRELVO_PREFIX='" + pfx.Raiz().string() +
                            "' '" TRELVO_CLI "' '" + nombre + ",GL=0' </dev/null >/dev/null 2>&1";
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 0);
    EXPECT_EQ(PrefijoTemporal::Leer(aqui / "a.txt"), "hola");
  }
}

// [INGPARAMETRO] and [BUSCAPATH] are answered from standard input, one line
// each, like every other prompt; end of input is the cancel answer.
TEST(TrelvoCli, PreguntasDelGuionPorEntradaEstandar) {
  PrefijoTemporal pfx;
  const auto paquete = pfx.Raiz() / "p.upd";
  CrearPaquete(paquete, {{"Update.ini",
                          "[PAR] S = [INGPARAMETRO] Servidor local\r\n[PAR] C = [BUSCAPATH] C:\\Inicio\r\n"
                          "[PAR] P = [INGPARAMETRO] Puerto 1433\r\n"
                          "[GUARDARARCH] C:\\out.ini [[S]:[P]|[C]] A T"}});
  auto r = Ejecutar("'" + paquete.string() + ",DST=C:\\D,GL=0'", "central\nD:\\Elegida\n", pfx);
  EXPECT_EQ(r.codigo, 0) << r.out;
  EXPECT_EQ(PrefijoTemporal::Leer(pfx.EnC("out.ini")), "[A]\r\ncentral:1433|D:\\Elegida\r\n[/A]");
  const std::string err = PrefijoTemporal::Leer(pfx.Raiz() / "stderr.txt");
  EXPECT_NE(err.find("Servidor\nValor de Servidor: [local]"), std::string::npos) << err;
}

// A run killed (SIGKILL) in the middle of the copy to the destination, over
// an older installed version: every file there is its old or its new
// content, never part of one, and the next run completes the install.
TEST(TrelvoCli, MuertoAMitadDeLaCopiaCadaArchivoEsElViejoOElNuevo) {
  PrefijoTemporal pfx;
  const auto paquete = pfx.Raiz() / "p.upd";
  std::vector<EntradaPaquete> entradas;
  std::map<std::string, std::string> nuevo, viejo;
  std::mt19937 azar(7);
  for (int i = 0; i < 1200; ++i) {
    const std::string nombre = "d" + std::to_string(i % 12) + "/f" + std::to_string(i) + ".dat";
    // Some large files, so that copies are under way when the kill comes.
    const unsigned largo = i % 40 == 0 ? (1u << 20) : i % 3 == 0 ? 48000u + i : 3000u + i;
    std::string datos(largo, '\0');
    for (auto& c : datos) c = static_cast<char>(azar());
    EntradaPaquete e{nombre, datos};
    e.guardado = true;
    entradas.push_back(e);
    nuevo[nombre] = datos;
    // Two files in three were installed before, shorter than the new ones.
    if (i % 3 != 0) viejo[nombre] = "version anterior " + std::to_string(i);
  }
  CrearPaquete(paquete, entradas);
  for (const auto& [n, v] : viejo) PrefijoTemporal::Escribir(pfx.EnC("Dest/" + n), v);
  const std::string argumento = paquete.string() + ",DST=C:\\Dest,GL=0";

  int tubo[2];
  ASSERT_EQ(::pipe(tubo), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(tubo[1], STDOUT_FILENO);
    const int nulo = ::open("/dev/null", O_RDWR);
    ::dup2(nulo, STDIN_FILENO);
    ::dup2(nulo, STDERR_FILENO);
    ::setenv("TRELVO_PREFIX", pfx.Raiz().c_str(), 1);
    ::execl(TRELVO_CLI, TRELVO_CLI, argumento.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(tubo[1]);
  FILE* salida = ::fdopen(tubo[0], "r");
  std::array<char, 8192> linea{};
  int copias = 0;
  while (std::fgets(linea.data(), linea.size(), salida)) {
    if (std::strncmp(linea.data(), "Copiando Archivo ", 17) == 0 && ++copias == 300) {
      ::kill(pid, SIGKILL);
      break;
    }
  }
  int estado = 0;
  ::waitpid(pid, &estado, 0);
  std::fclose(salida);
  ASSERT_TRUE(WIFSIGNALED(estado) && WTERMSIG(estado) == SIGKILL) << "the run ended before it was killed";

  int nuevos = 0, viejos = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(pfx.EnC("Dest"))) {
    if (!e.is_regular_file()) continue;
    const std::string rel = std::filesystem::relative(e.path(), pfx.EnC("Dest")).generic_string();
    // A file of a writer that died between naming it and putting it in place.
    if (e.path().filename().string().rfind(".trelvo-", 0) == 0) continue;
    const std::string hay = PrefijoTemporal::Leer(e.path());
    ASSERT_TRUE(nuevo.count(rel)) << rel;
    if (hay == nuevo[rel])
      ++nuevos;
    else if (viejo.count(rel) && hay == viejo[rel])
      ++viejos;
    else
      ADD_FAILURE() << rel << " is neither its old nor its new content (" << hay.size() << " bytes)";
  }
  for (const auto& [n, v] : viejo) EXPECT_TRUE(std::filesystem::exists(pfx.EnC("Dest/" + n))) << n;
  EXPECT_GT(nuevos, 0);
  EXPECT_GT(viejos, 0);

  // The next run installs everything, and leaves nothing else behind.
  PrefijoTemporal::Escribir(pfx.Raiz() / "vacia.txt", "");
  auto r = Ejecutar("'" + argumento + "'", "", pfx);
  EXPECT_EQ(r.codigo, 0);
  std::set<std::string> hay;
  for (const auto& e : std::filesystem::recursive_directory_iterator(pfx.EnC("Dest")))
    if (!e.is_directory()) hay.insert(std::filesystem::relative(e.path(), pfx.EnC("Dest")).generic_string());
  std::set<std::string> esperado;
  for (const auto& [n, v] : nuevo) esperado.insert(n);
  EXPECT_EQ(hay, esperado);
  for (const auto& [n, v] : nuevo)
    if (PrefijoTemporal::Leer(pfx.EnC("Dest/" + n)) != v) ADD_FAILURE() << n << " not installed";
}

}  // namespace

namespace {

// Other accounts on this machine: uids with no entry of their own.
constexpr int kIntrusa = 64101;
constexpr int kVictima = 64102;

// Root, setpriv and a mount namespace of its own are needed to play two
// accounts and to give /tmp and /var/log private stand-ins.
std::string SinCuentas() {
  if (::geteuid() != 0) return "needs root to run as other accounts";
  if (std::system("command -v setpriv >/dev/null && unshare -m true 2>/dev/null") != 0)
    return "needs setpriv and mount namespaces (unshare -m)";
  return {};
}

// A bash script run as root in `raiz`, in a mount namespace of its own where
// `varlog` (and with tmpPropio `tmp`) of `raiz` stand in for /var/log (and
// /tmp): nothing real there is read or written. Once /tmp is covered, the
// script reaches `raiz` through its current folder only.
Salida EnSuNamespace(const std::filesystem::path& raiz, const std::string& guion, bool tmpPropio = false) {
  PrefijoTemporal::Escribir(raiz / "guion.sh", "set -eu\n" + guion);
  return Orden("cd " + Comillas(raiz.string()) + " && unshare -m --propagation private bash -c " +
               Comillas(std::string("mount --bind varlog /var/log && ") +
                        (tmpPropio ? "mount --bind tmp /tmp && " : "") + "exec bash ./guion.sh"));
}

// As another account: setpriv drops root for the rest of the line.
std::string Como(int uid) {
  return "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(uid) + " --clear-groups -- ";
}

// Links named like every run log of this minute's day, planted by the
// intruder in `carpeta`, towards `destino`.
std::string PlantarEnlaces(const std::string& carpeta, const std::string& destino) {
  return Como(kIntrusa) + "bash -c 'd=$(date +%d-%m-%Y); m=$(date +%m); for s in $(seq -w 0 59); do ln -sf " + destino +
         " \"" + carpeta + "/Update_$d $m-$s.log\"; done'\n";
}

struct DosCuentas {
  PrefijoTemporal pfx;
  std::filesystem::path raiz = pfx.Raiz();
  DosCuentas() {
    ::chmod(raiz.c_str(), 0755);
    std::filesystem::create_directories(raiz / "tmp");
    ::chmod((raiz / "tmp").c_str(), 01777);
    std::filesystem::create_directories(raiz / "varlog");
    CrearPaquete(raiz / "p.upd", {{"a.txt", "hola"}});
    ::chmod((raiz / "p.upd").c_str(), 0644);
  }
  int Links(const std::filesystem::path& carpeta) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(carpeta)) {
      if (!e.is_symlink()) return -1000;
      ++n;
    }
    return n;
  }
};

// HOME unset: the state folder was /tmp/.local/state/trelvo, which the
// first account to come creates. An intruder plants links there named like
// the day's logs; the victim's run must not write through them.
TEST(Cuentas, EnlacesPlantadosEnUnaCarpetaCompartida) {
  if (std::string falta = SinCuentas(); !falta.empty()) GTEST_SKIP() << falta;
  DosCuentas c;
  const std::string v = std::to_string(kVictima);
  // A build under /tmp is hidden by the private /tmp: the script runs a
  // copy of the program there, in a folder of root's as the build's is.
  std::string programa = TRELVO_CLI;
  if (programa.rfind("/tmp/", 0) == 0) {
    std::filesystem::create_directories(c.raiz / "tmp" / "bin");
    std::filesystem::copy_file(programa, c.raiz / "tmp" / "bin" / "trelvo-cli");
    programa = "/tmp/bin/trelvo-cli";
  }
  const Salida r = EnSuNamespace(
      c.raiz,
      "mkdir -m 700 /tmp/victima\n"
      "printf 'de la victima' > /tmp/victima/importante.txt\n"
      "cp ./p.upd /tmp/victima/p.upd\n"
      "chown -R " +
          v + ":" + v + " /tmp/victima\n" + Como(kIntrusa) + "mkdir -p -m 777 /tmp/.local/state/trelvo\n" +
          PlantarEnlaces("/tmp/.local/state/trelvo", "/tmp/victima/importante.txt") + Como(kVictima) +
          "env -u HOME -u XDG_STATE_HOME TRELVO_PREFIX=/tmp/victima/prefijo '" + programa +
          "' 'ORI=/tmp/victima/p.upd,DST=C:\\D,MF=1' </dev/null\n",
      true);
  EXPECT_EQ(r.codigo, 0) << r.out;
  EXPECT_NE(r.out.find("no se pudo guardar el archivo log"), std::string::npos) << r.out;
  EXPECT_EQ(PrefijoTemporal::Leer(c.raiz / "tmp" / "victima" / "importante.txt"), "de la victima");
  EXPECT_EQ(c.Links(c.raiz / "tmp" / ".local" / "state" / "trelvo"), 60);
  EXPECT_EQ(PrefijoTemporal::Leer(c.raiz / "tmp" / "victima" / "prefijo" / "drive_c" / "D" / "a.txt"), "hola");
}

// Root runs a program kept in a folder another account owns, where that
// account planted links towards a file only root may write: the log goes
// to /var/log/trelvo, and the links and their target stay as they were.
TEST(Cuentas, RootDesdeLaCarpetaDeOtraCuenta) {
  if (std::string falta = SinCuentas(); !falta.empty()) GTEST_SKIP() << falta;
  DosCuentas c;
  const auto ajena = c.raiz / "ajena";
  std::filesystem::create_directories(ajena);
  std::filesystem::copy_file(TRELVO_CLI, ajena / "trelvo-cli");
  PrefijoTemporal::Escribir(c.raiz / "secreto.txt", "solo root");
  ::chmod((c.raiz / "secreto.txt").c_str(), 0600);
  const std::string i = std::to_string(kIntrusa);
  const Salida r =
      EnSuNamespace(c.raiz, "chown -R " + i + ":" + i + " " + Comillas(ajena.string()) + "\n" +
                                PlantarEnlaces(ajena.string(), (c.raiz / "secreto.txt").string()) +
                                "TRELVO_PREFIX=" + Comillas((c.raiz / "prefijo").string()) + " " +
                                Comillas((ajena / "trelvo-cli").string()) + " " +
                                Comillas("ORI=" + (c.raiz / "p.upd").string() + ",DST=C:\\D,MF=1") + " </dev/null\n");
  EXPECT_EQ(r.codigo, 0) << r.out;
  EXPECT_EQ(PrefijoTemporal::Leer(c.raiz / "secreto.txt"), "solo root");
  int propios = 0;
  for (const auto& e : std::filesystem::directory_iterator(ajena)) propios += !e.is_symlink();
  EXPECT_EQ(propios, 1) << "only the program itself";
  std::vector<std::filesystem::path> logs;
  for (const auto& e : std::filesystem::directory_iterator(c.raiz / "varlog" / "trelvo")) logs.push_back(e.path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(PrefijoTemporal::Leer(logs[0]).rfind("[Actualizacion realizada ", 0), 0u);
  EXPECT_NE(r.out.find("se guardo archivo log en /var/log/trelvo/Update_"), std::string::npos) << r.out;
}

// An ordinary account: its own program folder takes the log; a state
// folder another account made, with links planted in it, takes nothing.
TEST(Cuentas, CuentaComunCarpetaPropiaYAjena) {
  if (std::string falta = SinCuentas(); !falta.empty()) GTEST_SKIP() << falta;
  DosCuentas c;
  const std::string v = std::to_string(kVictima);
  const auto propia = c.raiz / "propia";
  std::filesystem::create_directories(propia / "bin");
  std::filesystem::copy_file(TRELVO_CLI, propia / "bin" / "trelvo-cli");
  PrefijoTemporal::Escribir(propia / "importante.txt", "de la victima");
  const auto estado = c.raiz / "estado";
  const std::string correr = "TRELVO_PREFIX=" + Comillas((propia / "prefijo").string()) +
                             " HOME=" + Comillas(propia.string()) + " XDG_STATE_HOME=" + Comillas(estado.string()) +
                             " ";
  const std::string paquete = Comillas("ORI=" + (c.raiz / "p.upd").string() + ",DST=C:\\D,MF=1");
  const Salida r = EnSuNamespace(
      c.raiz, "chown -R " + v + ":" + v + " " + Comillas(propia.string()) + "\n" + "mkdir -m 777 " +
                  Comillas(estado.string()) + " " + Comillas((estado / "trelvo").string()) + "\nchown -R " +
                  std::to_string(kIntrusa) + " " + Comillas(estado.string()) + "\n" +
                  PlantarEnlaces((estado / "trelvo").string(), (propia / "importante.txt").string()) + Como(kVictima) +
                  "env " + correr + Comillas((propia / "bin" / "trelvo-cli").string()) + " " + paquete +
                  " </dev/null\n" + Como(kVictima) + "env " + correr + "'" TRELVO_CLI "' " + paquete + " </dev/null\n");
  EXPECT_EQ(r.codigo, 0) << r.out;
  int logs = 0;
  for (const auto& e : std::filesystem::directory_iterator(propia / "bin"))
    logs += e.path().filename().string().rfind("Update_", 0) == 0;
  EXPECT_EQ(logs, 1);
  EXPECT_NE(r.out.find("se guardo archivo log en " + (propia / "bin").string() + "/Update_"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("no se pudo guardar el archivo log"), std::string::npos) << r.out;
  EXPECT_EQ(PrefijoTemporal::Leer(propia / "importante.txt"), "de la victima");
  EXPECT_EQ(c.Links(estado / "trelvo"), 60);
}

}  // namespace

namespace {

// How a run is started for the hostile-caller cases below.
struct Arranque {
  bool salidasCerradas = false;  // standard output and error are pipes nobody reads
  rlim_t limiteArchivo = RLIM_INFINITY;
  int senal = 0;  // sent once the status line `esperar` appears
  std::string esperar;
};

// Runs trelvo-cli on one argument; the raw wait status.
int Lanzar(PrefijoTemporal& pfx, const std::string& argumento, const Arranque& a) {
  int tubo[2];
  if (::pipe(tubo) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(tubo[0]);
    const int nulo = ::open("/dev/null", O_RDWR);
    ::dup2(nulo, STDIN_FILENO);
    ::dup2(tubo[1], STDOUT_FILENO);
    ::dup2(a.salidasCerradas ? tubo[1] : nulo, STDERR_FILENO);
    const rlimit limite{a.limiteArchivo, a.limiteArchivo};
    ::setrlimit(RLIMIT_FSIZE, &limite);
    // What a shell does for the programs it starts.
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    sigset_t ninguna;
    sigemptyset(&ninguna);
    ::sigprocmask(SIG_SETMASK, &ninguna, nullptr);
    ::setenv("TRELVO_PREFIX", pfx.Raiz().c_str(), 1);
    ::execl(TRELVO_CLI, TRELVO_CLI, argumento.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(tubo[1]);
  if (a.salidasCerradas) {
    ::close(tubo[0]);
  } else {
    FILE* salida = ::fdopen(tubo[0], "r");
    std::array<char, 8192> linea{};
    while (std::fgets(linea.data(), linea.size(), salida))
      if (a.senal && a.esperar + "\n" == linea.data()) ::kill(pid, a.senal);
    std::fclose(salida);
  }
  int estado = 0;
  ::waitpid(pid, &estado, 0);
  return estado;
}

std::string Estado(int estado) {
  return WIFSIGNALED(estado) ? "killed by " + std::string(strsignal(WTERMSIG(estado)))
                             : "exit " + std::to_string(WEXITSTATUS(estado));
}

// A caller that stops reading, a file-size limit, a hang-up or a polite
// kill never end the run midway: the run goes on to its end, or ends as the
// cancel button does, and says how in its exit status.
TEST(TrelvoCli, LlamadorHostilNoCortaLaCorrida) {
  PrefijoTemporal pfx;
  const auto paquete = pfx.Raiz() / "p.upd";
  std::vector<EntradaPaquete> entradas;
  for (int i = 0; i < 50; ++i) entradas.push_back({"f" + std::to_string(i) + ".txt", std::string(100, 'a' + i % 26)});
  CrearPaquete(paquete, entradas);

  // Nobody reads either output: every file is installed, exit 0.
  Arranque cerradas;
  cerradas.salidasCerradas = true;
  int estado = Lanzar(pfx, paquete.string() + ",DST=C:\\Uno,GL=0", cerradas);
  EXPECT_EQ(Estado(estado), "exit 0");
  EXPECT_EQ(PrefijoTemporal::ArchivosEn(pfx.EnC("Uno")), 50);

  // A file past the size limit is that write's error entry.
  const auto grande = pfx.Raiz() / "g.upd";
  CrearPaquete(grande, {{"Update.ini", "[PAR] A = " + std::string(1000, 'x') +
                                           "\r\n[PAR] B = [A][A][A][A][A][A][A][A]\r\n"
                                           "[PAR] C = [B][B][B][B][B][B][B][B]\r\n"
                                           "[GUARDARARCH] C:\\Dos\\grande.txt [[C][C][C][C]] A T\r\n"
                                           "[GUARDARARCH] C:\\Dos\\chico.txt [hola] A T\r\n"}});
  Arranque limitada;
  limitada.limiteArchivo = 200000;
  estado = Lanzar(pfx, grande.string() + ",DST=C:\\Dos,GL=0", limitada);
  EXPECT_EQ(Estado(estado), "exit 1");
  EXPECT_NE(PrefijoTemporal::Leer(pfx.EnC("QevTmp/Err.Log")).find("grande.txt"), std::string::npos);
  EXPECT_EQ(PrefijoTemporal::Leer(pfx.EnC("Dos/chico.txt")), "[A]\r\nhola\r\n[/A]");

  // A hang-up or SIGTERM during a pause: the run ends as cancelled (exit 2),
  // and what comes after the pause is not done.
  const auto pausa = pfx.Raiz() / "pausa.upd";
  CrearPaquete(pausa, {{"Update.ini", "[PAUSAR] 60\r\n[GUARDARARCH] C:\\Tres\\despues.txt [x] A T\r\n"}});
  for (int senal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(senal));
    Arranque senalada;
    senalada.senal = senal;
    senalada.esperar = "Pausa de 60 Seg.";
    estado = Lanzar(pfx, pausa.string() + ",DST=C:\\Tres,GL=0", senalada);
    EXPECT_EQ(Estado(estado), "exit 2");
    EXPECT_FALSE(std::filesystem::exists(pfx.EnC("Tres/despues.txt")));
  }
}

}  // namespace

namespace {

// A prefix lock that cannot be taken (a folder by that name, or a file of
// another account that this one cannot open) ends the run before it
// touches anything, with a message; a run never goes on unlocked.
TEST(Cuentas, CerrojoQueNoSePuedeTomarTerminaLaCorrida) {
  if (std::string falta = SinCuentas(); !falta.empty()) GTEST_SKIP() << falta;
  struct Caso {
    const char* nombre;
    bool carpeta;
  };
  for (const Caso& caso : {Caso{"carpeta", true}, Caso{"archivo ajeno", false}}) {
    SCOPED_TRACE(caso.nombre);
    DosCuentas c;
    const auto prefijo = c.raiz / "prefijo";
    std::filesystem::create_directories(prefijo);
    const auto cerrojo = prefijo / "corrida.lock";
    if (caso.carpeta) {
      std::filesystem::create_directories(cerrojo);
    } else {
      PrefijoTemporal::Escribir(cerrojo, "");
      ::chmod(cerrojo.c_str(), 0600);
    }
    const std::string v = std::to_string(kVictima);
    const Salida r = Orden("chown " + v + ":" + v + " " + Comillas(c.raiz.string()) + " " + Comillas(prefijo.string()) +
                           " && " + Como(kVictima) + "env HOME=" + Comillas(c.raiz.string()) +
                           " XDG_STATE_HOME=" + Comillas(c.raiz.string()) +
                           " TRELVO_PREFIX=" + Comillas(prefijo.string()) + " '" TRELVO_CLI "' " +
                           Comillas("ORI=" + (c.raiz / "p.upd").string() + ",DST=C:\\D,MF=1") + " </dev/null");
    EXPECT_EQ(r.codigo, 2) << r.out;
    EXPECT_NE(r.out.find("corrida.lock"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(prefijo / "drive_c" / "D" / "a.txt"));
    EXPECT_FALSE(std::filesystem::exists(prefijo / "drive_c" / "QevTmp" / "a.txt"));
  }
}

}  // namespace

namespace {

// A script's prompt texts reach the terminal with their control characters
// made visible: a reset or a bell in a caption is shown, never obeyed.
TEST(TrelvoCli, TextosDePreguntasSinCaracteresDeControl) {
  PrefijoTemporal pfx;
  const auto paquete = pfx.Raiz() / "p.upd";
  CrearPaquete(paquete, {{"Update.ini",
                          "[PAR] S = [INGPARAMETRO] \x1b"
                          "cServ\x07 lo\x1b[2Jcal\r\n"
                          "[PAR] C = [BUSCAPATH] C:\\In\x1b"
                          "cicio\r\n"
                          "[GUARDARARCH] C:\\out.ini [[S]] A T"}});
  auto r = Ejecutar("'" + paquete.string() + ",DST=C:\\D,GL=0'", "central\n\n", pfx);
  EXPECT_EQ(r.codigo, 0) << r.out;
  const std::string err = PrefijoTemporal::Leer(pfx.Raiz() / "stderr.txt");
  for (char c : err) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << static_cast<int>(c) << err;
  EXPECT_NE(err.find("\u241B"
                     "cServ\u2407"),
            std::string::npos)
      << err;
}

}  // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kConAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kConAsan = true;
#else
constexpr bool kConAsan = false;
#endif
#else
constexpr bool kConAsan = false;
#endif

std::size_t Contar(const std::string& texto, std::string_view buscar) {
  std::size_t n = 0;
  for (auto p = texto.find(buscar); p != std::string::npos; p = texto.find(buscar, p + buscar.size())) ++n;
  return n;
}

// A value typed into a masked prompt and used in SQL is executed as typed,
// and shown masked wherever it is written: the status lines, the run log,
// Err.Log and standard error.
TEST(TrelvoCli, ValorDePromptEnmascaradoNoSeEscribe) {
  PrefijoTemporal pfx;
  const auto base = pfx.EnC("Datos/Claves.mdb");
  std::filesystem::create_directories(base.parent_path());
  CrearSqlite(base, {"CREATE TABLE Usuarios (Id INTEGER, Clave TEXT)", "INSERT INTO Usuarios VALUES (1, '')"});
  const auto paquete = pfx.Raiz() / "p.upd";
  CrearPaquete(paquete, {{"Update.ini",
                          "[PAR] BASE = C:\\Datos\\Claves.mdb\r\n"
                          "[PAR] CLAVE = [INGPARAMETRO] [Clave del usuario] [] [*]\r\n"
                          "[EJECUTARCONSULTA] [BASE] [UPDATE Usuarios SET Clave = '[CLAVE]' WHERE Id = 1]\r\n"
                          "[EJECUTARCONSULTA] [BASE] [UPDATE Falta SET Clave = '[CLAVE]']\r\n"}});
  const std::string secreto = "Zq7-secreto";
  const auto log = pfx.Raiz() / "corrida.log";
  auto r = Ejecutar("--log " + Comillas(log.string()) + " '" + paquete.string() + ",DST=C:\\D'", secreto + "\n", pfx);
  EXPECT_EQ(r.codigo, 1) << r.out;

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(base.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT Clave FROM Usuarios WHERE Id = 1", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), secreto);
  sqlite3_finalize(st);
  sqlite3_close(db);

  const std::string errores = PrefijoTemporal::Leer(pfx.EnC("QevTmp/Err.Log"));
  const std::pair<std::string, std::string> escritos[] = {
      {"status lines", r.out},
      {"run log", PrefijoTemporal::Leer(log)},
      {"Err.Log", errores},
      {"standard error", PrefijoTemporal::Leer(pfx.Raiz() / "stderr.txt")},
  };
  for (const auto& [donde, texto] : escritos)
    EXPECT_EQ(texto.find(secreto), std::string::npos) << donde << ": " << texto;
  EXPECT_NE(r.out.find("Comando-> UPDATE Usuarios SET Clave = '********' WHERE Id = 1"), std::string::npos) << r.out;
  EXPECT_NE(PrefijoTemporal::Leer(log).find("Clave = '********' WHERE"), std::string::npos)
      << PrefijoTemporal::Leer(log);
  EXPECT_NE(errores.find("UPDATE Falta SET Clave = '********'"), std::string::npos) << errores;
}

// Values that double on every line stop at the size setting with one error
// entry, and the parameter is left empty; under a 1 GB address space the
// run ends with exit 1, never a crash.
TEST(TrelvoCli, ValoresQueSeDuplicanTerminanConError) {
  constexpr std::size_t kMaximo = 16u << 20;  // TRELVO_VALOR_MAXIMO's default
  PrefijoTemporal pfx;
  std::string reemplazos = "[PAR] A = x\r\n", cuentas;
  for (int i = 0; i < 28; ++i) reemplazos += "[PAR] A = [REMPLAZATEXTO] [A] x xx\r\n";
  // CONT is the script's password: the one the lines leave is given, as
  // its setting, so that the run goes on.
  std::string clave;
  for (int i = 0; i < 31; ++i) {
    cuentas += "[PAR] CONT = [CONT][CONT]\r\n";
    const std::string nueva = "[" + clave + "][" + clave + "]";
    clave = nueva.size() > kMaximo ? "" : nueva;
  }
  ASSERT_FALSE(clave.empty());
  for (const auto& [guion, extra] : {std::pair{reemplazos, std::string()}, std::pair{cuentas, ",INGCONT=" + clave}}) {
    const auto paquete = pfx.Raiz() / "p.upd";
    std::filesystem::remove(paquete);
    std::filesystem::remove_all(pfx.EnC("D"));
    CrearPaquete(paquete, {{"Update.ini", guion + "[GUARDARARCH] C:\\D\\fin.txt [listo] A T\r\n"}});
    std::filesystem::remove(pfx.EnC("QevTmp/Err.Log"));
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int nulo = ::open("/dev/null", O_RDWR);
      for (int fd : {0, 1, 2}) ::dup2(nulo, fd);
      // Sanitizers reserve far more address space than that.
      if (!kConAsan) {
        const rlimit limite{1ul << 30, 1ul << 30};
        ::setrlimit(RLIMIT_AS, &limite);
      }
      ::setenv("TRELVO_PREFIX", pfx.Raiz().c_str(), 1);
      ::unsetenv("TRELVO_VALOR_MAXIMO");
      const std::string argumento = paquete.string() + ",DST=C:\\D,GL=0" + extra;
      ::execl(TRELVO_CLI, TRELVO_CLI, argumento.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int estado = 0;
    ::waitpid(pid, &estado, 0);
    EXPECT_EQ(Estado(estado), "exit 1");
    const std::string errores = PrefijoTemporal::Leer(pfx.EnC("QevTmp/Err.Log"));
    EXPECT_EQ(Contar(errores, "*****"), 1u) << errores;
    EXPECT_NE(errores.find("16 MB (TRELVO_VALOR_MAXIMO)"), std::string::npos) << errores;
    EXPECT_EQ(PrefijoTemporal::Leer(pfx.EnC("D/fin.txt")), "[A]\r\nlisto\r\n[/A]");
  }
}

}  // namespace

// Status lines for a file or a pipe go out in blocks, one write for many
// lines, and a line never waits long for a reader following them; for a
// terminal each goes at once.
TEST(PersonaDeTerminal, LineasEnBloquesSalvoParaUnaTerminal) {
  // Counts the writes that reach it (each flush of the stream is one).
  struct Contador : std::stringbuf {
    int escrituras = 0;
    int sync() override {
      ++escrituras;
      return std::stringbuf::sync();
    }
  };
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "archivo");
    Contador buf;
    std::ostream out(&buf);
    std::istringstream in;
    std::ostringstream err;
    trelvo::PersonaTerminal p(in, out, err, false, false, terminal);
    for (int i = 0; i < 1000; ++i) p.LineaEstado("Copiando Archivo " + std::to_string(i));
    if (terminal) {
      EXPECT_EQ(buf.escrituras, 1000);
    } else {
      EXPECT_LT(buf.escrituras, 10);
      // A reader waiting on the last line gets it once the run attends to
      // its events a moment later (a pause, a program's wait).
      const int antes = buf.escrituras;
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      p.AtenderEventos();
      EXPECT_EQ(buf.escrituras, antes + 1);
      p.LineaEstado("fin");
      p.FinDeCorrida(false, true);
      EXPECT_EQ(buf.escrituras, antes + 2);
    }
    EXPECT_NE(buf.str().find("Copiando Archivo 999\n"), std::string::npos);
  }
}
