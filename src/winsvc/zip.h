// The package reader: extracts a ".upd" ZIP archive into the working folder
// over libzip and reports its work through the notifications the update run
// listens to (per-file line, progress, completion, skipped entry).
#pragma once

#include <atomic>
#include <filesystem>
#include <string>

namespace trelvo {

// Reasons of a skipped entry, as the run's handlers know them.
inline constexpr int kRazonContrasena = 106;  // password missing or wrong
inline constexpr int kRazonTamano = 108;      // damaged or cut data
inline constexpr int kRazonDestino = 113;     // destination not writable, or unsafe entry

// Notifications, called synchronously from inside Extraer, in order.
class NotificacionesZip {
 public:
  virtual ~NotificacionesZip() = default;
  // Entry name with "\" as separator; may come more than once per file.
  virtual void ArchivoActual(const std::string& nombre) = 0;
  // 0..100 of the uncompressed bytes of the whole package processed so far.
  virtual void Progreso(int porcentaje) = 0;
  // Number of files written in this operation.
  virtual void Terminado(long archivos) = 0;
  // A skipped entry: name in the package, relative name on disk ("\"),
  // reason, and the cause in the system's words when one is known ("" else).
  virtual void Omitido(const std::string& nombre, const std::string& nombreEnDisco, int razon,
                       const std::string& causa) = 0;
};

struct ResultadoZip {
  bool abierto = false;   // the archive could be read at all
  std::string error;      // why not, when abierto is false
  long escritos = 0;      // files written
  bool abortado = false;  // the pass ended through Abortar()
};

class ComponenteZip {
 public:
  void Archivo(std::filesystem::path paquete) {
    paquete_ = std::move(paquete);
    fd_ = -1;
  }
  // The package already open (it stays the caller's): every pass reads this
  // open file, never the path again.
  void Archivo(int fd) { fd_ = fd; }
  void Destino(std::filesystem::path carpeta) { destino_ = std::move(carpeta); }
  // UTF-8; tried as Windows-1252 bytes first, then as UTF-8 bytes.
  void Contrasena(std::string clave) { clave_ = std::move(clave); }
  // Ends the pass after the current entry; safe to call from a notification.
  void Abortar() { abortar_ = true; }
  // One pass over the whole package.
  ResultadoZip Extraer(NotificacionesZip& n);

 private:
  std::filesystem::path paquete_;
  int fd_ = -1;
  std::filesystem::path destino_;
  std::string clave_;
  std::atomic<bool> abortar_{false};
};

}  // namespace trelvo
