// A component whose registration takes 15 seconds.
#include "marca.h"

extern "C" long DllRegisterServer() {
  Marcar("registrando");
  ::sleep(15);
  Marcar("registrado");
  return 0;
}

extern "C" long DllUnregisterServer() {
  Marcar("desregistrando");
  ::sleep(15);
  Marcar("desregistrado");
  return 0;
}
