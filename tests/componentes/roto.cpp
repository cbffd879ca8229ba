// A component that crashes inside its registration.
#include "marca.h"

extern "C" long DllRegisterServer() {
  Marcar("registrando");
  volatile int* nada = nullptr;
  *nada = 1;
  return 0;
}
