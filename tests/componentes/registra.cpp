// A component that registers and unregisters; it also writes to standard
// output, which must not reach the program's own.
#include "marca.h"

extern "C" long DllRegisterServer() {
  Marcar("registrado");
  std::printf("salida del componente\n");
  std::fflush(stdout);
  return 0;
}

extern "C" long DllUnregisterServer() {
  Marcar("desregistrado");
  return 0;
}
