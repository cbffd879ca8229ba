// Test components note what was called, and in which process, in the file
// named by TRELVO_PRUEBA_MARCA.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

inline void Marcar(const char* que) {
  const char* ruta = std::getenv("TRELVO_PRUEBA_MARCA");
  if (!ruta) return;
  if (std::FILE* f = std::fopen(ruta, "a")) {
    std::fprintf(f, "%s %ld\n", que, static_cast<long>(::getpid()));
    std::fclose(f);
  }
}
