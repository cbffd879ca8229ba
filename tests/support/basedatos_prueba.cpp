/*
 * Fixtures for the database tests. CrearSqlite builds a fresh SQLite file, and EscribirConfBase
 * writes sectioned text enciphered with a key. The socket helpers work on the loopback address: a
 * listener that never accepts, a port with nothing listening, and a connect probe. The test
 * servers' coordinates take their port from an environment variable, with a fixed default.
 */
#include "support/basedatos_prueba.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "db/confbase.h"

namespace trelvo::pruebas {

// The file is removed first so the statements run on an empty database; errors from
// create_directories and remove are ignored. A failing statement throws with its text, and earlier
// statements stay applied.
void CrearSqlite(const std::filesystem::path& archivo, const std::vector<std::string>& sentencias) {
  std::error_code ec;
  std::filesystem::create_directories(archivo.parent_path(), ec);
  std::filesystem::remove(archivo, ec);
  sqlite3* db = nullptr;
  if (sqlite3_open(archivo.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  for (const std::string& s : sentencias) {
    char* error = nullptr;
    if (sqlite3_exec(db, s.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string e = error ? error : "?";
      sqlite3_free(error);
      sqlite3_close(db);
      throw std::runtime_error("sqlite: " + e + " in " + s);
    }
  }
  sqlite3_close(db);
}

// Sections are joined by "\r\n", with none after the last one.
void EscribirConfBase(SistemaArchivos& fs, std::string_view ruta, const std::vector<CampoConf>& campos,
                      std::string_view clave) {
  std::string texto;
  for (const CampoConf& c : campos) {
    if (!texto.empty()) texto += "\r\n";
    texto += "[" + c.nombre + "]\r\n" + c.valor + "\r\n[/" + c.nombre + "]";
  }
  clsCryptoTesk cripto;
  cripto.Password = clave.empty() ? ClaveConfBasePorDefecto() : std::string(clave);
  cripto.InBuffer = texto;
  cripto.Encrypt();
  cripto.GuardoArchBinario(fs, ruta, cripto.OutBuffer());
}

namespace {

// Port 0 lets the kernel choose one at bind; the descriptor is returned as the socket call gave
// it, -1 included.
int SocketLocal(int puerto, sockaddr_in& dir) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  dir = {};
  dir.sin_family = AF_INET;
  dir.sin_port = htons(static_cast<uint16_t>(puerto));
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return fd;
}

// Reads the bound port back, which turns a requested port 0 into the real number.
int PuertoDe(int fd) {
  sockaddr_in dir{};
  socklen_t largo = sizeof dir;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&dir), &largo);
  return ntohs(dir.sin_port);
}

// An unset or empty variable gives the default; atoi turns non-numeric text into 0.
int EnteroDeEntorno(const char* nombre, int porDefecto) {
  const char* v = std::getenv(nombre);
  return v && *v ? std::atoi(v) : porDefecto;
}

}  // namespace

// The kernel completes up to the backlog of 64 connections without accept ever being called.
EscuchaMuda::EscuchaMuda() {
  sockaddr_in dir;
  fd_ = SocketLocal(0, dir);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 || ::listen(fd_, 64) != 0)
    throw std::runtime_error("listener");
  puerto_ = PuertoDe(fd_);
}

EscuchaMuda::~EscuchaMuda() {
  if (fd_ >= 0) ::close(fd_);
}

// The kernel chooses a free port at bind, and closing the socket then leaves nothing listening on
// it.
int PuertoCerrado() {
  sockaddr_in dir;
  int fd = SocketLocal(0, dir);
  ::bind(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir);
  int p = PuertoDe(fd);
  ::close(fd);
  return p;
}

bool Escucha(int puerto) {
  sockaddr_in dir;
  int fd = SocketLocal(puerto, dir);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0;
  ::close(fd);
  return ok;
}

// TRELVO_PRUEBA_MARIADB_PUERTO overrides the default port.
ServidorPrueba MariaDbDePrueba() {
  return {EnteroDeEntorno("TRELVO_PRUEBA_MARIADB_PUERTO", 47306), "trelvo_prueba", "trelvo", "S3creto;Mdb=9"};
}

ServidorPrueba PostgreSqlDePrueba() {
  return {EnteroDeEntorno("TRELVO_PRUEBA_PG_PUERTO", 47432), "trelvo_prueba", "trelvo", "S3creto;Pg=7"};
}

}  // namespace trelvo::pruebas
