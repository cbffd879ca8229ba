// The package reader: extracts a ".upd" ZIP archive into the working folder
// and reports its work through notifications the update run listens to
// (per-file line, progress, completion, skipped entry). A platform service:
// the run builds its reader through the context, and the reader writes
// through the file system it is given, so tests can make those writes fail.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace trelvo {

class SistemaArchivos;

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

class LectorPaquete {
 public:
  virtual ~LectorPaquete() = default;
  // Host paths of the package and of the folder it is extracted into.
  virtual void Archivo(std::filesystem::path paquete) = 0;
  // The package already open (it stays the caller's): every pass reads this
  // open file, never the path again.
  virtual void Archivo(int fd) = 0;
  virtual void Destino(std::filesystem::path carpeta) = 0;
  // UTF-8; tried as Windows-1252 bytes first, then as UTF-8 bytes.
  virtual void Contrasena(std::string clave) = 0;
  // Ends the pass after the current entry; safe to call from a notification.
  virtual void Abortar() = 0;
  // One pass over the whole package.
  virtual ResultadoZip Extraer(NotificacionesZip& n) = 0;
};

class FabricaPaquetes {
 public:
  virtual ~FabricaPaquetes() = default;
  // A reader whose files and folders are made through `archivos`.
  virtual std::unique_ptr<LectorPaquete> NuevoLector(SistemaArchivos& archivos) = 0;
};

}  // namespace trelvo
