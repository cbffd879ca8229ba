// A run object on a temporary prefix, for the script layer's tests.
#pragma once

#include "script/corrida.h"
#include "support/entorno_base.h"

namespace trelvo::pruebas {

struct EntornoCorrida : EntornoBase {
  using EntornoBase::EntornoBase;
  Corrida corrida{ctx};
};

}  // namespace trelvo::pruebas
