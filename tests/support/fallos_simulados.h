// Platform services that fail on purpose, for the fault tests: a file
// system whose Nth write (or Nth file the package reader makes) fails
// half-way, a registry that refuses writes.
#pragma once

#include <atomic>

#include "base/archivos.h"
#include "base/registro.h"

namespace trelvo::pruebas {

// Forwards to the real file system. Its Nth write of file contents (a file
// written or copied, counted from 1) fails half-way through the real
// implementation: the process may write no more than half the new bytes, as
// on a disk that fills up.
class ArchivosQueFallan : public SistemaArchivos {
 public:
  // enesimoNuevo: the Nth file made through CrearArchivoDirecto (counted
  // from 1, from any thread; 0: none) fails half-way through its first
  // write with a full disk.
  ArchivosQueFallan(SistemaArchivos& real, int enesima, int enesimoNuevo = 0)
      : real_(real), enesima_(enesima), enesimoNuevo_(enesimoNuevo) {}
  int Escrituras() const { return escrituras_; }
  int ArchivosNuevos() const { return nuevos_; }

  std::filesystem::path AHost(std::string_view ruta) const override { return real_.AHost(ruta); }
  Tipo TipoDe(std::string_view ruta) const override { return real_.TipoDe(ruta); }
  Ubicacion Ubicar(std::string_view ruta) const override { return real_.Ubicar(ruta); }
  std::string AWindows(const std::filesystem::path& host) const override { return real_.AWindows(host); }
  bool DriveExists(std::string_view ruta) const override { return real_.DriveExists(ruta); }
  void CreateFolder(std::string_view ruta) override { real_.CreateFolder(ruta); }
  void DeleteFile(std::string_view patron, bool forzar) override { real_.DeleteFile(patron, forzar); }
  void DeleteFolder(std::string_view patron, bool forzar) override { real_.DeleteFolder(patron, forzar); }
  void CopyFile(std::string_view origen, std::string_view destino, bool sobrescribir = true) override;
  void CopiarEnlace(std::string_view origen, std::string_view destino) override { real_.CopiarEnlace(origen, destino); }
  std::string GetSpecialFolder(int cual) const override { return real_.GetSpecialFolder(cual); }
  Carpeta GetFolder(std::string_view ruta) const override { return real_.GetFolder(ruta); }
  std::uintmax_t GetFileSize(std::string_view ruta) const override { return real_.GetFileSize(ruta); }
  std::string LeerTexto(std::string_view ruta, bool crear, bool* eraUtf8 = nullptr) override {
    return real_.LeerTexto(ruta, crear, eraUtf8);
  }
  void EscribirBytes(std::string_view ruta, std::string_view bytes) override;
  std::string LeerBytes(const std::filesystem::path& host, std::size_t maximo) override {
    return real_.LeerBytes(host, maximo);
  }
  // The package reader's direct writes pass through uncounted.
  int AbrirCarpetaDirecta(int padre, const std::string& nombre, int* fd) override {
    return real_.AbrirCarpetaDirecta(padre, nombre, fd);
  }
  int CrearCarpetaDirecta(int padre, const std::string& nombre) override {
    return real_.CrearCarpetaDirecta(padre, nombre);
  }
  int CrearArchivoDirecto(int padre, const std::string& nombre, unsigned modo, bool ausente, bool aVista,
                          std::unique_ptr<ArchivoNuevo>* archivo) override;
  std::filesystem::path EscribirPropio(const std::filesystem::path& carpeta, std::string_view nombre,
                                       const Piezas& piezas, bool nuevo) override;
  std::unique_ptr<Turno> TomarTurno() override { return real_.TomarTurno(); }

 private:
  // Counts a write; true when this one must fail.
  bool Toca() { return ++escrituras_ == enesima_; }
  SistemaArchivos& real_;
  int enesima_;
  int escrituras_ = 0;
  int enesimoNuevo_;
  std::atomic<int> nuevos_{0};
};

// Reads pass through; every write or delete is refused as a store that
// cannot be written refuses it.
class RegistroQueRechaza : public Registro {
 public:
  explicit RegistroQueRechaza(Registro& real) : real_(real) {}
  int Rechazos() const { return rechazos_; }

  void EscribirValorRegistro(int32_t, std::string_view ruta, int32_t, std::string_view, std::string_view) override {
    Rechazar(ruta);
  }
  std::string LeerValorRegistro(int32_t raiz, std::string_view ruta, int32_t& tipo, std::string_view nombre) override {
    return real_.LeerValorRegistro(raiz, ruta, tipo, nombre);
  }
  void BorrarValorRegistro(int32_t, std::string_view ruta, std::string_view) override { Rechazar(ruta); }
  void BorrarClaveRegistro(int32_t, std::string_view ruta) override { Rechazar(ruta); }
  void EscribirBytes(int32_t, std::string_view ruta, int32_t, std::string_view, std::string_view) override {
    Rechazar(ruta);
  }
  bool ExisteClave(int32_t raiz, std::string_view ruta) override { return real_.ExisteClave(raiz, ruta); }
  std::optional<ClaveGuardada> LeerClave(int32_t raiz, std::string_view ruta) override {
    return real_.LeerClave(raiz, ruta);
  }

 private:
  void Rechazar(std::string_view ruta);
  Registro& real_;
  int rechazos_ = 0;
};

}  // namespace trelvo::pruebas
