#include "support/fallos_simulados.h"

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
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

namespace {

// Writes half of its first piece, then finds the disk full.
class ArchivoQueSeLlena : public SistemaArchivos::ArchivoNuevo {
 public:
  explicit ArchivoQueSeLlena(std::unique_ptr<ArchivoNuevo> real) : real_(std::move(real)) {}
  int Escribir(const void* datos, std::size_t n) override {
    if (!lleno_) {
      lleno_ = true;
      if (int e = real_->Escribir(datos, n / 2)) return e;
    }
    return ENOSPC;
  }
  void Fechar(std::int64_t segundos) override { real_->Fechar(segundos); }
  // Never kept: an empty file finds the disk full when it is closed.
  int Terminar(bool conservar) override {
    const int e = real_->Terminar(false);
    return conservar ? ENOSPC : e;
  }

 private:
  std::unique_ptr<ArchivoNuevo> real_;
  bool lleno_ = false;
};

}  // namespace

int ArchivosQueFallan::CrearArchivoDirecto(int padre, const std::string& nombre, unsigned modo, bool ausente,
                                           bool aVista, std::unique_ptr<ArchivoNuevo>* archivo) {
  const int e = real_.CrearArchivoDirecto(padre, nombre, modo, ausente, aVista, archivo);
  if (e == 0 && ++nuevos_ == enesimoNuevo_) *archivo = std::make_unique<ArchivoQueSeLlena>(std::move(*archivo));
  return e;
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
