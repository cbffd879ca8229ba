// The connector: from a database path to an open connection. It reads the
// connection settings beside the database, builds the connection string of
// the kind, opens it, and falls back to the path as a Jet database. Every
// failure is written to its log beside the program; nothing is shown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/basedatos.h"
#include "db/confbase.h"

namespace trelvo {

class SistemaArchivos;
class Registro;
struct Contexto;

// What the connector needs from the platform.
struct EntornoBD {
  FabricaBD& fabrica;
  SistemaArchivos& archivos;
  std::string carpetaPrograma;   // host path: the connector log goes here ("" when not there)
  std::string carpetaEstado;     // host path: the log when the former cannot be written
  Registro* registro = nullptr;  // only DevHost reads it
};
EntornoBD EntornoDe(Contexto& ctx, FabricaBD& fabrica);

struct datoBienSimple {
  std::string Key;
  std::string Dato;
};

// Keyed values, keys compared ignoring case, in insertion order.
class ColDatosSimples {
 public:
  bool Existe(std::string_view clave) const;
  // Replaces an item of the same key; without a key the key is Cantidad + 1.
  void Agregar(std::string_view dato, std::string_view clave = {});
  void Borrar(std::string_view clave);
  void BorrarTodo();
  std::size_t Cantidad() const { return items_.size(); }
  std::string Keys(std::string_view clave) const;
  std::string Dato(std::string_view clave) const;
  // Changes an existing item only.
  void Dato(std::string_view clave, std::string_view valor);
  const std::vector<datoBienSimple>& LstItms() const { return items_; }

 private:
  std::vector<datoBienSimple>::iterator Buscar(std::string_view clave);
  std::vector<datoBienSimple>::const_iterator Buscar(std::string_view clave) const;
  std::vector<datoBienSimple> items_;
};

// "Error al conec con " + the last two components of the path ("\" and ":"
// handled, ".MDB" removed) + ".LOG".
std::string NombreLogConector(std::string_view base);
// The fallback: the path itself as a Jet database.
std::string CadenaJet(std::string_view base);

class Conector {
 public:
  explicit Conector(EntornoBD& entorno) : entorno_(entorno) {}

  // The settings the connection string is built from, as a settings file
  // gives them (Permisos is the password), taken as they stand.
  void Usar(const DatosConfBase& ajustes);
  // The kind and the host in use; the password is never handed out.
  const std::string& TipoBD() const { return tipoBD_; }
  const std::string& Host() const { return host_; }

  const std::string& CarpetaDatos() const { return carpetaDatos_; }
  const std::string& ArchDeConexion() const { return archDeConexion_; }
  // A value with "\" also sets CarpetaDatos to the part up to the last "\".
  void ArchDeConexion(std::string_view valor);
  // Values that "[key]" in the settings' user, database and string stand for.
  ColDatosSimples& Parametros() { return parametros_; }

  // Opens con (replaced by a new connection) for the database path base.
  // Afterwards con is open, or closed when every attempt failed.
  void Conectar(std::string_view base, std::unique_ptr<ConexionBD>& con);
  std::string ReemplazaConParam(std::string_view texto) const;
  std::string DevHost() const;

  // The connection string of the kind in TipoBD(); the Jet kind also sets
  // the kind and the host as connecting does.
  std::string CadenaDeConexion(std::string_view base);

  // The last failure's description (the log's content), "" when none.
  const std::string& UltimoError() const { return ultimoError_; }
  // Host path of the log written by the last failure, "" when none.
  const std::string& ArchivoLog() const { return archivoLog_; }

 private:
  void Fallo(std::string_view base, const std::string& descripcion);

  EntornoBD& entorno_;
  std::string tipoBD_;
  std::string nombreBD_;
  std::string conStr_;
  std::string host_;
  std::string usuario_;
  std::string password_;
  std::int32_t puerto_ = 0;
  std::string carpetaDatos_;
  std::string archDeConexion_ = "ConfBase.cfg";
  ColDatosSimples parametros_;
  std::string ultimoError_;
  std::string archivoLog_;
};

// Creates the connection when con is empty, closes it when open, and
// connects it for ruta. Never throws; the caller tests State().
void AbrirConexion(EntornoBD& entorno, std::string_view ruta, std::unique_ptr<ConexionBD>& con);

}  // namespace trelvo
