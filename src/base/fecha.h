#pragma once

namespace trelvo {

// A local date and time of day, as the system's clock and dates carry them.
struct FechaHora {
  int anio = 1899;
  int mes = 12;
  int dia = 30;
  int hora = 0;
  int minuto = 0;
  int segundo = 0;
  bool operator==(const FechaHora&) const = default;
};

}  // namespace trelvo
