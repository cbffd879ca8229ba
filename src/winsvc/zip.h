// The package reader: extracts a ".upd" ZIP archive into the working folder
// over libzip and reports its work through the notifications the update run
// listens to (per-file line, progress, completion, skipped entry).
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "base/archivos.h"
#include "base/paquete.h"

namespace trelvo {

class ComponenteZip : public LectorPaquete {
 public:
  // Files and folders are made through archivos (its direct writes).
  explicit ComponenteZip(SistemaArchivos& archivos) : archivos_(archivos) {}
  void Archivo(std::filesystem::path paquete) override {
    paquete_ = std::move(paquete);
    fd_ = -1;
  }
  void Archivo(int fd) override { fd_ = fd; }
  void Destino(std::filesystem::path carpeta) override { destino_ = std::move(carpeta); }
  void Contrasena(std::string clave) override { clave_ = std::move(clave); }
  void Abortar() override { abortar_ = true; }
  ResultadoZip Extraer(NotificacionesZip& n) override;

 private:
  SistemaArchivos& archivos_;
  std::filesystem::path paquete_;
  int fd_ = -1;
  std::filesystem::path destino_;
  std::string clave_;
  std::atomic<bool> abortar_{false};
};

// The readers of a real run.
class FabricaZip : public FabricaPaquetes {
 public:
  std::unique_ptr<LectorPaquete> NuevoLector(SistemaArchivos& archivos) override {
    return std::make_unique<ComponenteZip>(archivos);
  }
};

}  // namespace trelvo
