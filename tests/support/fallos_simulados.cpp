/*
 * Wraps the file system, the registry and the database so that chosen calls fail as the real
 * platform would fail them. Each wrapper forwards to the real service after asking whether this
 * call fails: a shared PlanDeFallos counts the calls, or, for files without a plan, the wrapper's
 * own write counter does. A picked write runs the real call under a file-size limit of half its
 * bytes, so the disk seems to fill part way. Other picked calls throw or return an error before
 * the real call runs. New files, connections and results are wrapped again, so their later writes,
 * closes, moves and reads count in the same plan.
 */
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
  // SIGXFSZ is ignored while f runs: by default a write past RLIMIT_FSIZE raises that signal and
  // ends the process, whereas with the signal ignored the write fails with EFBIG.
  struct sigaction ignorar {
  }, previa{};
  ignorar.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignorar, &previa);
  rlimit limitado = antes;
  // Only the soft limit changes. The limit is process-wide, so other threads writing during f are
  // held to it too. Example: with limite 500 a file may reach 500 bytes, and a write that would
  // take it further is cut at the limit or fails with EFBIG.
  limitado.rlim_cur = static_cast<rlim_t>(limite);
  ::setrlimit(RLIMIT_FSIZE, &limitado);
  // Puts back the old limit and signal disposition on scope exit, so both return even when f
  // throws.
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

// Every call counts in llamadas_, but only calls whose description holds `solo` (every call when
// `solo` is empty) count toward K. Example with k = 3: Sola fails the third eligible call alone;
// DesdeAhi fails the third and every later one. After Detener nothing fails, but counting goes on.
bool PlanDeFallos::Toca(std::string_view llamada) {
  ++llamadas_;
  if (!e_.solo.empty() && llamada.find(e_.solo) == std::string_view::npos) return false;
  const int n = ++elegibles_;
  const bool falla = !detenido_ && e_.k > 0 && (e_.modo == Enesima::Modo::Sola ? n == e_.k : n >= e_.k);
  // Only the thread whose increment finds fallidas_ at 0 records its description, so primera_
  // holds the first failure; the mutex guards the string against a concurrent PrimeraFallida.
  if (falla && fallidas_++ == 0) {
    std::lock_guard<std::mutex> cerrojo(m_);
    primera_ = std::string(llamada);
  }
  return falla;
}

std::string PlanDeFallos::PrimeraFallida() const {
  std::lock_guard<std::mutex> cerrojo(m_);
  return primera_;
}

// Without a plan this is always false; with one, the call is described as its name and path, for
// `solo` and for the report.
bool ArchivosQueFallan::Cae(std::string_view llamada, std::string_view ruta) const {
  return plan_ && plan_->Toca(std::string(llamada) + " " + std::string(ruta));
}

namespace {

// A failure of the disk before the call could act.
[[noreturn]] void FallaEntradaSalida(std::string_view ruta) { throw Error(errores::kErrorEntradaSalida, ruta); }

}  // namespace

// Like the other calls that carry no bytes, a picked call throws before the real one runs, so the
// disk is left as it was.
void ArchivosQueFallan::CreateFolder(std::string_view ruta) {
  if (Cae("CreateFolder", ruta)) FallaEntradaSalida(ruta);
  real_.CreateFolder(ruta);
}

void ArchivosQueFallan::DeleteFile(std::string_view patron, bool forzar) {
  if (Cae("DeleteFile", patron)) FallaEntradaSalida(patron);
  real_.DeleteFile(patron, forzar);
}

void ArchivosQueFallan::DeleteFolder(std::string_view patron, bool forzar) {
  if (Cae("DeleteFolder", patron)) FallaEntradaSalida(patron);
  real_.DeleteFolder(patron, forzar);
}

// Counted and reported under the destination, the path the link is made at.
void ArchivosQueFallan::CopiarEnlace(std::string_view origen, std::string_view destino) {
  if (Cae("CopiarEnlace", destino)) FallaEntradaSalida(destino);
  real_.CopiarEnlace(origen, destino);
}

SistemaArchivos::Carpeta ArchivosQueFallan::GetFolder(std::string_view ruta) const {
  if (Cae("GetFolder", ruta)) FallaEntradaSalida(ruta);
  return real_.GetFolder(ruta);
}

std::uintmax_t ArchivosQueFallan::GetFileSize(std::string_view ruta) const {
  if (Cae("GetFileSize", ruta)) FallaEntradaSalida(ruta);
  return real_.GetFileSize(ruta);
}

std::string ArchivosQueFallan::LeerTexto(std::string_view ruta, bool crear, bool* eraUtf8) {
  if (Cae("LeerTexto", ruta)) FallaEntradaSalida(ruta);
  return real_.LeerTexto(ruta, crear, eraUtf8);
}

// Described by its host path, the only path this call is given.
std::string ArchivosQueFallan::LeerBytes(const std::filesystem::path& host, std::size_t maximo) {
  if (Cae("LeerBytes", host.string())) FallaEntradaSalida(host.string());
  return real_.LeerBytes(host, maximo);
}

// The direct calls report errors as return codes instead of throwing, so a picked call returns EIO
// without reaching the real one.
int ArchivosQueFallan::AbrirCarpetaDirecta(int padre, const std::string& nombre, int* fd) {
  if (Cae("AbrirCarpetaDirecta", nombre)) return EIO;
  return real_.AbrirCarpetaDirecta(padre, nombre, fd);
}

int ArchivosQueFallan::CrearCarpetaDirecta(int padre, const std::string& nombre) {
  if (Cae("CrearCarpetaDirecta", nombre)) return EIO;
  return real_.CrearCarpetaDirecta(padre, nombre);
}

std::unique_ptr<SistemaArchivos::Turno> ArchivosQueFallan::TomarTurno() {
  // As the lock that cannot be made: a turn without it.
  if (Cae("TomarTurno", "")) return std::make_unique<Turno>();
  return real_.TomarTurno();
}

void ArchivosQueFallan::CopyFile(std::string_view origen, std::string_view destino, bool sobrescribir) {
  // With a plan the plan decides; without one the write counter does, so the two modes never count
  // the same call.
  if (plan_ ? !Cae("CopyFile", destino) : !Toca()) return real_.CopyFile(origen, destino, sobrescribir);
  // The source's size sets the cut. If that size cannot be read, the limit stays 0 and no byte of
  // the copy can be written. Example: a 1000-byte source gets a 500-byte limit.
  std::uintmax_t tamano = 0;
  try {
    tamano = real_.GetFileSize(origen);
  } catch (const Error&) {
  }
  ConLimiteDeTamano(tamano / 2, [&] { real_.CopyFile(origen, destino, sobrescribir); });
}

void ArchivosQueFallan::EscribirBytes(std::string_view ruta, std::string_view bytes) {
  // The limit is half the new bytes: a 10-byte write may grow the file to 5 before the disk seems
  // full.
  if (plan_ ? !Cae("EscribirBytes", ruta) : !Toca()) return real_.EscribirBytes(ruta, bytes);
  ConLimiteDeTamano(bytes.size() / 2, [&] { real_.EscribirBytes(ruta, bytes); });
}

void ArchivosQueFallan::EscribirPorPartes(std::string_view ruta, const Piezas& piezas) {
  // Without a plan, the base class's own version runs on this object rather than on the real
  // service.
  if (!plan_) return SistemaArchivos::EscribirPorPartes(ruta, piezas);
  if (!Cae("EscribirPorPartes", ruta)) return real_.EscribirPorPartes(ruta, piezas);
  // All pieces are gathered first to learn the total size, then handed to the real call as a
  // single piece under half that size.
  std::string todo;
  piezas([&](std::string_view p) { todo.append(p); });
  ConLimiteDeTamano(todo.size() / 2, [&] {
    real_.EscribirPorPartes(ruta, [&](const std::function<void(std::string_view)>& poner) { poner(todo); });
  });
}

namespace {

// Writes half of its first piece, then finds the disk full.
class ArchivoQueSeLlena : public SistemaArchivos::ArchivoNuevo {
 public:
  explicit ArchivoQueSeLlena(std::unique_ptr<ArchivoNuevo> real) : real_(std::move(real)) {}
  // Only the first write touches the disk, and only with half its bytes. It and every later write
  // report ENOSPC, unless the real half-write already failed, in which case that error is passed
  // on. Example: 4096 bytes asked, 2048 written, ENOSPC.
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
    // The real file is always dropped. A caller that asked to keep it gets ENOSPC; one that asked
    // to drop it gets the real result.
    const int e = real_->Terminar(false);
    return conservar ? ENOSPC : e;
  }

 private:
  std::unique_ptr<ArchivoNuevo> real_;
  bool lleno_ = false;
};

// Each write and the close count in the plan: a write picked writes half
// its bytes and finds the disk full; a close picked drops the file and
// reports an input/output error.
class ArchivoNuevoContado : public SistemaArchivos::ArchivoNuevo {
 public:
  ArchivoNuevoContado(std::unique_ptr<ArchivoNuevo> real, PlanDeFallos& plan, std::string nombre)
      : real_(std::move(real)), plan_(plan), nombre_(std::move(nombre)) {}
  int Escribir(const void* datos, std::size_t n) override {
    // Every write counts; a picked write of n = 1 writes no byte before ENOSPC.
    if (!plan_.Toca("ArchivoNuevo::Escribir " + nombre_)) return real_->Escribir(datos, n);
    if (int e = real_->Escribir(datos, n / 2)) return e;
    return ENOSPC;
  }
  void Fechar(std::int64_t segundos) override { real_->Fechar(segundos); }
  int Terminar(bool conservar) override {
    // Only a close that keeps the file counts; a close that drops it passes through uncounted.
    if (!conservar || !plan_.Toca("ArchivoNuevo::Terminar " + nombre_)) return real_->Terminar(conservar);
    real_->Terminar(false);
    return EIO;
  }

 private:
  std::unique_ptr<ArchivoNuevo> real_;
  PlanDeFallos& plan_;
  std::string nombre_;
};

}  // namespace

int ArchivosQueFallan::CrearArchivoDirecto(int padre, const std::string& nombre, unsigned modo, bool ausente,
                                           bool aVista, std::unique_ptr<ArchivoNuevo>* archivo) {
  // With a plan, the creation itself counts, and a created file is wrapped so its writes and
  // keeping close count in the same plan.
  if (plan_) {
    if (Cae("CrearArchivoDirecto", nombre)) return EIO;
    const int e = real_.CrearArchivoDirecto(padre, nombre, modo, ausente, aVista, archivo);
    if (e == 0) *archivo = std::make_unique<ArchivoNuevoContado>(std::move(*archivo), *plan_, nombre);
    return e;
  }
  const int e = real_.CrearArchivoDirecto(padre, nombre, modo, ausente, aVista, archivo);
  // Without a plan, only successful creations count, and the enesimoNuevo_-th is wrapped to fill
  // the disk; with enesimoNuevo_ at 0 nothing matches, since the count starts at 1.
  if (e == 0 && ++nuevos_ == enesimoNuevo_) *archivo = std::make_unique<ArchivoQueSeLlena>(std::move(*archivo));
  return e;
}

std::filesystem::path ArchivosQueFallan::EscribirPropio(const std::filesystem::path& carpeta, std::string_view nombre,
                                                        const Piezas& piezas, bool nuevo) {
  if (plan_ ? !Cae("EscribirPropio", nombre) : !Toca()) return real_.EscribirPropio(carpeta, nombre, piezas, nuevo);
  std::string todo;
  piezas([&](std::string_view p) { todo.append(p); });
  // escrito gets the real call's path if the cut write returns rather than throws; a throw leaves
  // with the limit already restored.
  std::filesystem::path escrito;
  ConLimiteDeTamano(todo.size() / 2, [&] {
    escrito = real_.EscribirPropio(
        carpeta, nombre, [&](const std::function<void(std::string_view)>& poner) { poner(todo); }, nuevo);
  });
  return escrito;
}

// Each refusal counts in Rechazos before the throw.
void RegistroQueRechaza::Rechazar(std::string_view ruta) {
  ++rechazos_;
  throw Error(errores::kRegistroNoEscrito, ruta);
}

bool RegistroQueRechaza::Rechaza(std::string_view llamada, std::string_view ruta, bool escritura) {
  // Without a plan, writes are refused and reads pass; with one, the plan picks, reads and writes
  // alike.
  if (!plan_) return escritura;
  return plan_->Toca(std::string(llamada) + " " + std::string(ruta));
}

void RegistroQueRechaza::EscribirValorRegistro(int32_t raiz, std::string_view ruta, int32_t tipo,
                                               std::string_view nombre, std::string_view valor) {
  if (Rechaza("EscribirValorRegistro", ruta, true)) Rechazar(ruta);
  real_.EscribirValorRegistro(raiz, ruta, tipo, nombre, valor);
}

std::string RegistroQueRechaza::LeerValorRegistro(int32_t raiz, std::string_view ruta, int32_t& tipo,
                                                  std::string_view nombre) {
  // A refused read throws kRegistroNoDisponible rather than kRegistroNoEscrito, and it also counts
  // in Rechazos.
  if (Rechaza("LeerValorRegistro", ruta, false)) {
    ++rechazos_;
    throw Error(errores::kRegistroNoDisponible, ruta);
  }
  return real_.LeerValorRegistro(raiz, ruta, tipo, nombre);
}

void RegistroQueRechaza::BorrarValorRegistro(int32_t raiz, std::string_view ruta, std::string_view nombre) {
  if (Rechaza("BorrarValorRegistro", ruta, true)) Rechazar(ruta);
  real_.BorrarValorRegistro(raiz, ruta, nombre);
}

void RegistroQueRechaza::BorrarClaveRegistro(int32_t raiz, std::string_view ruta) {
  if (Rechaza("BorrarClaveRegistro", ruta, true)) Rechazar(ruta);
  real_.BorrarClaveRegistro(raiz, ruta);
}

void RegistroQueRechaza::EscribirBytes(int32_t raiz, std::string_view ruta, int32_t tipo, std::string_view nombre,
                                       std::string_view bytes) {
  if (Rechaza("EscribirBytes", ruta, true)) Rechazar(ruta);
  real_.EscribirBytes(raiz, ruta, tipo, nombre, bytes);
}

bool RegistroQueRechaza::ExisteClave(int32_t raiz, std::string_view ruta) {
  if (Rechaza("ExisteClave", ruta, false)) {
    ++rechazos_;
    throw Error(errores::kRegistroNoDisponible, ruta);
  }
  return real_.ExisteClave(raiz, ruta);
}

std::optional<Registro::ClaveGuardada> RegistroQueRechaza::LeerClave(int32_t raiz, std::string_view ruta) {
  if (Rechaza("LeerClave", ruta, false)) {
    ++rechazos_;
    throw Error(errores::kRegistroNoDisponible, ruta);
  }
  return real_.LeerClave(raiz, ruta);
}

namespace {

// A broken connection: the driver is never reached.
[[noreturn]] void FallaLaBase(std::string_view llamada) { throw Error(errores::kBdComunicacion, llamada); }

// Only moves, searches and field reads count; state, end-of-data, field counts and field names
// pass through uncounted.
class ResultadoQueFalla : public ResultadoBD {
 public:
  ResultadoQueFalla(std::unique_ptr<ResultadoBD> real, PlanDeFallos& plan) : real_(std::move(real)), plan_(plan) {}
  bool Abierto() const override { return real_->Abierto(); }
  bool Eof() const override { return real_->Eof(); }
  void MoveNext() override {
    if (plan_.Toca("MoveNext")) FallaLaBase("MoveNext");
    real_->MoveNext();
  }
  void Find(std::string_view criterio) override {
    if (plan_.Toca("Find")) FallaLaBase("Find");
    real_->Find(criterio);
  }
  int CantidadCampos() const override { return real_->CantidadCampos(); }
  std::string NombreCampo(int posicion) const override { return real_->NombreCampo(posicion); }
  ValorBD ValorCampo(int posicion) override {
    if (plan_.Toca("ValorCampo")) FallaLaBase("ValorCampo");
    return real_->ValorCampo(posicion);
  }

 private:
  std::unique_ptr<ResultadoBD> real_;
  PlanDeFallos& plan_;
};

// Opening, closing, statements and schema reads count, while state and connection-string calls
// pass through. Execute's description carries the statement text, so `solo` can pick out one
// statement.
class ConexionQueFalla : public ConexionBD {
 public:
  ConexionQueFalla(std::unique_ptr<ConexionBD> real, PlanDeFallos& plan) : real_(std::move(real)), plan_(plan) {}
  int State() const override { return real_->State(); }
  void Close() override {
    if (plan_.Toca("Close")) FallaLaBase("Close");
    real_->Close();
  }
  void CursorLocation(int ubicacion) override { real_->CursorLocation(ubicacion); }
  void ConnectionString(std::string_view cadena) override { real_->ConnectionString(cadena); }
  const std::string& ConnectionString() const override { return real_->ConnectionString(); }
  void Open(std::string_view usuario, std::string_view password) override {
    if (plan_.Toca("Open")) FallaLaBase("Open");
    real_->Open(usuario, password);
  }
  std::unique_ptr<ResultadoBD> Execute(std::string_view comando, TipoComando tipo) override {
    if (plan_.Toca("Execute " + std::string(comando))) FallaLaBase("Execute");
    return Envolver(real_->Execute(comando, tipo));
  }
  std::unique_ptr<ResultadoBD> OpenSchemaTablas() override {
    if (plan_.Toca("OpenSchemaTablas")) FallaLaBase("OpenSchemaTablas");
    return Envolver(real_->OpenSchemaTablas());
  }

 private:
  // A null result stays null; any other result is wrapped so its moves and reads count in the
  // connection's plan.
  std::unique_ptr<ResultadoBD> Envolver(std::unique_ptr<ResultadoBD> r) {
    if (!r) return r;
    return std::make_unique<ResultadoQueFalla>(std::move(r), plan_);
  }
  std::unique_ptr<ConexionBD> real_;
  PlanDeFallos& plan_;
};

}  // namespace

// Creation counts too, and every connection and result shares one plan, so K runs across all of
// them in call order. Example: with k = 2 in Sola mode and no `solo`, NuevaConexion is call 1 and
// the new connection's Open, call 2, fails.
std::unique_ptr<ConexionBD> BaseDatosQueFalla::NuevaConexion() {
  if (plan_.Toca("NuevaConexion")) FallaLaBase("NuevaConexion");
  return std::make_unique<ConexionQueFalla>(real_.NuevaConexion(), plan_);
}

}  // namespace trelvo::pruebas
