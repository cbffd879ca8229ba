/*
 * Runs the external minisign command to make key pairs and signatures for tests. A private helper
 * starts minisign with its input from /dev/null and sends both its output and its error stream to
 * one file. When minisign fails, the helper throws with the command line and that file's text;
 * when it succeeds, it deletes the file. CrearClavesMinisign and FirmarConMinisign only build the
 * argument lists for it.
 */
#include "support/minisign.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace trelvo::pruebas {

namespace {

// Runs minisign with its input from /dev/null and its output kept in a
// file, so a failure can say what the tool said.
void Minisign(std::vector<std::string> args, const std::filesystem::path& salida) {
  // argv[0] must be the program name, and putting it in args also makes the error message show the
  // full command.
  args.insert(args.begin(), "minisign");
  std::vector<char*> argv;
  // The pointers point into the strings of args, which outlive the spawn; the final nullptr ends
  // argv as posix_spawnp requires.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 1, salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The error stream becomes a copy of the output just opened, so everything the tool says lands
  // in one file.
  posix_spawn_file_actions_adddup2(&acciones, 1, 2);
  pid_t pid = 0;
  // posix_spawnp searches PATH and returns an error number when the process cannot be started at
  // all, for example when minisign is not installed.
  const int e = posix_spawnp(&pid, "minisign", &acciones, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  if (e != 0) throw std::runtime_error("cannot start minisign (apt-get install minisign)");
  int estado = 0;
  while (::waitpid(pid, &estado, 0) < 0) {
  }
  // A run counts as a failure if it was killed by a signal or exited with a nonzero code.
  if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
    std::ifstream f(salida);
    const std::string dicho{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    std::string linea;
    for (const std::string& a : args) linea += a + " ";
    throw std::runtime_error("minisign failed: " + linea + "\n" + dicho);
  }
  // This line is reached only on success, so a failed run leaves its output file on disk.
  std::filesystem::remove(salida);
}

}  // namespace

ClavesMinisign CrearClavesMinisign(const std::filesystem::path& carpeta, const std::string& nombre) {
  std::filesystem::create_directories(carpeta);
  ClavesMinisign c{carpeta / (nombre + ".pub"), carpeta / (nombre + ".key")};
  // -W makes a key without a password, and -f lets an earlier pair with the same name be
  // overwritten.
  Minisign({"-G", "-W", "-f", "-p", c.publica.string(), "-s", c.secreta.string()}, carpeta / (nombre + ".salida"));
  return c;
}

void FirmarConMinisign(const ClavesMinisign& claves, const std::filesystem::path& archivo,
                       const std::string& comentario, bool legado, const std::filesystem::path& firma) {
  std::vector<std::string> args{"-S", "-s", claves.secreta.string(), "-m", archivo.string(), "-t", comentario};
  if (legado) args.push_back("-l");
  if (!firma.empty()) {
    args.push_back("-x");
    args.push_back(firma.string());
  }
  // The output file is named after the signed file, so it sits next to it.
  Minisign(args, archivo.string() + ".salida-minisign");
}

}  // namespace trelvo::pruebas
