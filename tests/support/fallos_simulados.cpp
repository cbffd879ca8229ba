#include "support/fallos_simulados.h"

#include <signal.h>
#include <sys/resource.h>

#include <functional>

#include "base/error.h"

namespace trelvo::pruebas {

namespace {

// Runs f with no file allowed to grow beyond `limite` bytes: a write past it
// fails with EFBIG, as a full disk fails it.
void ConLimiteDeTamano(std::uintmax_t limite, const std::function<void()>& f) {
  rlimit antes{};
  ::getrlimit(RLIMIT_FSIZE, &antes);
  struct sigaction ignorar {
  }, previa{};
  ignorar.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignorar, &previa);
  rlimit limitado = antes;
  limitado.rlim_cur = static_cast<rlim_t>(limite);
  ::setrlimit(RLIMIT_FSIZE, &limitado);
  struct Restaurar {
    rlimit& antes;
    struct sigaction& previa;
    ~Restaurar() {
      ::setrlimit(RLIMIT_FSIZE, &antes);
      ::sigaction(SIGXFSZ, &previa, nullptr);
    }
  } restaurar{antes, previa};
  f();
}

}  // namespace

void ArchivosQueFallan::CopyFile(std::string_view origen, std::string_view destino, bool sobrescribir) {
  if (!Toca()) return real_.CopyFile(origen, destino, sobrescribir);
  std::uintmax_t tamano = 0;
  try {
    tamano = real_.GetFileSize(origen);
  } catch (const Error&) {
  }
  ConLimiteDeTamano(tamano / 2, [&] { real_.CopyFile(origen, destino, sobrescribir); });
}

void ArchivosQueFallan::EscribirBytes(std::string_view ruta, std::string_view bytes) {
  if (!Toca()) return real_.EscribirBytes(ruta, bytes);
  ConLimiteDeTamano(bytes.size() / 2, [&] { real_.EscribirBytes(ruta, bytes); });
}

std::filesystem::path ArchivosQueFallan::EscribirPropio(const std::filesystem::path& carpeta, std::string_view nombre,
                                                        const Piezas& piezas, bool nuevo) {
  if (!Toca()) return real_.EscribirPropio(carpeta, nombre, piezas, nuevo);
  std::string todo;
  piezas([&](std::string_view p) { todo.append(p); });
  std::filesystem::path escrito;
  ConLimiteDeTamano(todo.size() / 2, [&] {
    escrito = real_.EscribirPropio(
        carpeta, nombre, [&](const std::function<void(std::string_view)>& poner) { poner(todo); }, nuevo);
  });
  return escrito;
}

void RegistroQueRechaza::Rechazar(std::string_view ruta) {
  ++rechazos_;
  throw Error(errores::kRegistroNoEscrito, ruta);
}

}  // namespace trelvo::pruebas
