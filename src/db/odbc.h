// The database service over unixODBC: connections take the connector's
// strings, translated for the drivers installed here.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/basedatos.h"
#include "base/error.h"

namespace trelvo {

class SistemaArchivos;

class FabricaOdbc : public FabricaBD {
 public:
  // fs maps the Windows paths of Jet data sources and file DSNs.
  explicit FabricaOdbc(SistemaArchivos& fs);
  ~FabricaOdbc() override;
  FabricaOdbc(const FabricaOdbc&) = delete;
  FabricaOdbc& operator=(const FabricaOdbc&) = delete;

  std::unique_ptr<ConexionBD> NuevaConexion() override;

  // Whether unixODBC lists a driver of that name (odbcinst.ini).
  bool Instalado(std::string_view controlador);
  // Whether a driver (odbcinst.ini name or library path) has the wide entry
  // points; true when that cannot be told.
  bool Ancho(std::string_view controlador);

 private:
  void* entorno_ = nullptr;  // SQLHENV
  std::map<std::string, bool> anchos_;
  SistemaArchivos& fs_;
};

// The description of the diagnostics of an ODBC handle, as an Error of the
// table: never the driver's own text, which is English and may quote the
// connection string.
struct DiagnosticoOdbc {
  std::string estado;  // SQLSTATE
  long nativo = 0;
};
Error ErrorDeDiagnostico(const std::vector<DiagnosticoOdbc>& diagnosticos, bool deMariaDb);

}  // namespace trelvo
