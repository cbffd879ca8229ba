// An environment variable set (or, with nullptr, unset) for one test and put
// back afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace trelvo::pruebas {

class VariableTemporal {
 public:
  VariableTemporal(const char* nombre, const char* valor) : nombre_(nombre) {
    if (const char* v = std::getenv(nombre)) anterior_ = v;
    if (valor)
      ::setenv(nombre, valor, 1);
    else
      ::unsetenv(nombre);
  }
  ~VariableTemporal() {
    if (anterior_)
      ::setenv(nombre_, anterior_->c_str(), 1);
    else
      ::unsetenv(nombre_);
  }
  VariableTemporal(const VariableTemporal&) = delete;
  VariableTemporal& operator=(const VariableTemporal&) = delete;

 private:
  const char* nombre_;
  std::optional<std::string> anterior_;
};

}  // namespace trelvo::pruebas
