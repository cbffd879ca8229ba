// Databases in a plan: a database file (a Jet data source) is the mirror's
// own copy, where the script's statements run; a server is only read, on a
// read-only connection and only by a plain SELECT. Any other statement to a
// server is not sent: its result is empty and the plan says so.
#pragma once

#include <memory>
#include <string_view>

#include "base/basedatos.h"
#include "winsvc/diario.h"

namespace trelvo {

// A SELECT that cannot write: one statement, no INTO.
bool ConsultaQueSoloLee(std::string_view sql);

class BaseDatosEnPlan : public FabricaBD {
 public:
  BaseDatosEnPlan(FabricaBD& real, Diario& diario) : real_(real), diario_(diario) {}
  std::unique_ptr<ConexionBD> NuevaConexion() override;

 private:
  FabricaBD& real_;
  Diario& diario_;
};

}  // namespace trelvo
