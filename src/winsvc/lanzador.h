// The launcher over the host's process services.
#pragma once

#include "base/lanzador.h"

namespace trelvo {

class LanzadorDelSistema : public Lanzador {
 public:
  bool Iniciar(const std::string& rutaHost, std::string& error) override;
  bool Abrir(const std::string& rutaHost) override;
};

}  // namespace trelvo
