/*
 * Reads the host's local calendar time, and gives random doubles in [0, 1) from a 64-bit Mersenne
 * Twister.
 */
#include "winsvc/sistema.h"

#include <chrono>
#include <ctime>

namespace trelvo {

FechaHora RelojDelSistema::Ahora() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm counts years from 1900 and months from 0, hence the offsets.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

AzarDelSistema::AzarDelSistema() {
  std::random_device rd;
  auto t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  motor_.seed((static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^ t);
}

double AzarDelSistema::Siguiente() { return std::uniform_real_distribution<double>(0.0, 1.0)(motor_); }

}  // namespace trelvo
