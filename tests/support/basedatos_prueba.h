// Fixtures of the database tests: SQLite files, enciphered settings files,
// a listener that never answers, the test servers' coordinates.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/variable.h"

namespace trelvo {
class SistemaArchivos;
}

namespace trelvo::pruebas {

// Creates (replacing) an SQLite file at a host path and runs the statements.
void CrearSqlite(const std::filesystem::path& archivo, const std::vector<std::string>& sentencias);

// Writes "ConfBase.cfg" content: each pair a section, enciphered with the
// key (empty: the default key), to a Windows or host path.
struct CampoConf {
  std::string nombre;
  std::string valor;
};
void EscribirConfBase(SistemaArchivos& fs, std::string_view ruta, const std::vector<CampoConf>& campos,
                      std::string_view clave = "");

// A socket on 127.0.0.1 that listens and never accepts: the kernel completes
// each connection, and nothing is ever said on it.
class EscuchaMuda {
 public:
  EscuchaMuda();
  ~EscuchaMuda();
  EscuchaMuda(const EscuchaMuda&) = delete;
  EscuchaMuda& operator=(const EscuchaMuda&) = delete;
  int Puerto() const { return puerto_; }

 private:
  int fd_ = -1;
  int puerto_ = 0;
};

// A port of 127.0.0.1 where nothing listens.
int PuertoCerrado();
// Whether something accepts connections on 127.0.0.1:puerto.
bool Escucha(int puerto);

// The servers of tests/servidores/iniciar.sh.
struct ServidorPrueba {
  int puerto;
  std::string base, usuario, clave;
};
ServidorPrueba MariaDbDePrueba();
ServidorPrueba PostgreSqlDePrueba();

}  // namespace trelvo::pruebas
