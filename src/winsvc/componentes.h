// Components: shared libraries exporting DllRegisterServer and
// DllUnregisterServer (C linkage). The entry point runs in a child process
// (load, look up, call) so a component that crashes or hangs never takes the
// program with it; the child is killed when it runs out of time, and always
// reaped.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace trelvo {

// Host path of the library. Results: codigos_dll (base/lanzador.h); a worker
// that dies inside the entry point gives errores::kComponenteInterrumpido.
std::int32_t RegistrarDllHost(const std::string& rutaHost);
std::int32_t DesRegistrarDllHost(const std::string& rutaHost);

// The common work, with its limit.
std::int32_t LlamarPuntoDeEntrada(const std::string& rutaHost, const char* entrada, std::int32_t exito,
                                  std::int32_t agotado, std::chrono::milliseconds limite);

}  // namespace trelvo
