// A realistic update, for the tests that run it whole many times over: an
// older version installed on a prefix (program files, registry values,
// sectioned files, an SQLite database), a package of a few hundred small
// files whose script writes registry values and sectioned files, copies
// and deletes files and folders and runs SQL, and what "all old" and "all
// new" look like afterwards.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trelvo::pruebas {

class PrefijoTemporal;

// What the update may change, as read from a prefix.
struct EstadoInstalado {
  // Every file under the folders the update writes, by its path below the
  // C: drive ("Programa/bin/m001.dll"), with its bytes.
  std::map<std::string, std::string> archivos;
  // "ROOT\KEY|NAME" -> value ("" when missing).
  std::map<std::string, std::string> registro;
  // An SQL query on the database -> its one value ("<nulo>", "<ninguna>").
  std::map<std::string, std::string> filas;
  bool operator==(const EstadoInstalado&) const = default;
};

class ActualizacionRealista {
 public:
  // archivos: how many files the package holds (Update.ini aside).
  explicit ActualizacionRealista(int archivos = 240);

  // Lays the older version on the prefix: its files, its registry values,
  // its database.
  void InstalarVieja(PrefijoTemporal& pfx) const;
  // Writes the package (a ZIP archive) to a host path.
  void CrearPaquete(const std::filesystem::path& destino) const;
  // The command line that installs a package at that host path.
  static std::string Linea(const std::filesystem::path& paquete);

  // What the prefix holds now.
  EstadoInstalado Leer(PrefijoTemporal& pfx) const;
  // Before any run, and after a complete one.
  const EstadoInstalado& Vieja() const { return vieja_; }
  const EstadoInstalado& Nueva() const { return nueva_; }

  // How a state departs from "each thing entirely old or entirely new": one
  // line per file, value or row that is neither (or that should not be
  // there); empty when none does.
  std::vector<std::string> Mezclas(const EstadoInstalado& estado) const;
  // The lines in which two states differ (empty when they are equal).
  static std::vector<std::string> Diferencias(const EstadoInstalado& a, const EstadoInstalado& b);

 private:
  struct ValorReg {
    std::string raiz, clave, nombre;
  };
  std::map<std::string, std::string> paquete_;  // entry name -> bytes
  std::map<std::string, std::string> viejos_;   // path below C: -> bytes, before
  std::vector<ValorReg> valores_;
  std::vector<std::string> consultas_;
  EstadoInstalado vieja_, nueva_;
};

}  // namespace trelvo::pruebas
