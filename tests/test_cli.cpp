// The terminal front end as a process: what goes to standard output and
// error, answers from standard input, exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "base/texto.h"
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
