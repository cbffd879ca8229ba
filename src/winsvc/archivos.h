// The file system over the prefix's path mapping: the FileSystemObject's
// results, written once over std::filesystem and POSIX calls.
#pragma once

#include <string_view>

#include "base/archivos.h"
#include "winsvc/prefijo.h"

namespace trelvo {

// Windows name matching: "*" and "?" ignoring case; "*.*" also matches names
// without a dot, a trailing "." matches names without one, "?" may match
// nothing at the end of the name or just before a ".".
bool CoincideComodin(std::string_view patron, std::string_view nombre);
bool TieneComodines(std::string_view texto);

class ArchivosDelPrefijo : public SistemaArchivos {
 public:
  explicit ArchivosDelPrefijo(const Prefijo& prefijo) : prefijo_(prefijo) {}
  const Prefijo& prefijo() const { return prefijo_; }

  std::filesystem::path AHost(std::string_view ruta) const override { return prefijo_.AHost(ruta); }
  Tipo TipoDe(std::string_view ruta) const override;
  Ubicacion Ubicar(std::string_view ruta) const override;
  std::string AWindows(const std::filesystem::path& host) const override { return prefijo_.AWindows(host); }
  bool DriveExists(std::string_view ruta) const override;
  void CreateFolder(std::string_view ruta) override;
  void DeleteFile(std::string_view patron, bool forzar) override;
  void DeleteFolder(std::string_view patron, bool forzar) override;
  void CopyFile(std::string_view origen, std::string_view destino, bool sobrescribir = true) override;
  void CopiarEnlace(std::string_view origen, std::string_view destino) override;
  std::string GetSpecialFolder(int cual) const override;
  Carpeta GetFolder(std::string_view ruta) const override;
  std::uintmax_t GetFileSize(std::string_view ruta) const override;
  std::string LeerTexto(std::string_view ruta, bool crear, bool* eraUtf8 = nullptr) override;
  void EscribirBytes(std::string_view ruta, std::string_view bytes) override;
  void EscribirPorPartes(std::string_view ruta, const Piezas& piezas) override;
  std::string LeerBytes(const std::filesystem::path& host, std::size_t maximo = SIZE_MAX) override;
  // Direct writes over the system calls themselves (directo.cpp).
  int AbrirCarpetaDirecta(int padre, const std::string& nombre, int* fd) override;
  int CrearCarpetaDirecta(int padre, const std::string& nombre) override;
  int CrearArchivoDirecto(int padre, const std::string& nombre, unsigned modo, bool ausente, bool aVista,
                          std::unique_ptr<ArchivoNuevo>* archivo) override;
  std::filesystem::path EscribirPropio(const std::filesystem::path& carpeta, std::string_view nombre,
                                       const Piezas& piezas, bool nuevo) override;
  // Copies done ahead by helper threads (each in its turn when TRELVO_HILOS is 0).
  std::unique_ptr<CopiasAnticipadas> AnticiparCopias() override;
  // A lock on a file of the prefix (flock: gone with the process).
  std::unique_ptr<Turno> TomarTurno() override;

  // A file of the working folder may go into place as a second name of the
  // same file (a hard link, no byte written): the run empties that folder,
  // and every writer of the program writes a new file and renames it, so no
  // later write reaches the installed file through the name they share.
  // True when `host` really is in that folder, every link on the way followed.
  bool DeLaCarpetaDeTrabajo(const std::filesystem::path& host) const;
  // The working folder's real path, every link followed ("" when it cannot
  // be resolved), and whether a real path lies within it.
  std::string CarpetaDeTrabajoReal() const;
  static bool Dentro(const std::string& real, const std::string& carpetaReal);

 private:
  const Prefijo& prefijo_;
};

}  // namespace trelvo
