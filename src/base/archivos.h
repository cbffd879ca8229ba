// The file system as the program sees it: Windows paths with the
// FileSystemObject's results. A platform service: the platform layer
// implements it over the prefix, tests wrap it to make writes fail.
#pragma once

#include <sys/stat.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trelvo {

class SistemaArchivos {
 public:
  virtual ~SistemaArchivos() = default;

  // Host path of a Windows path (or a host path, which passes through).
  virtual std::filesystem::path AHost(std::string_view ruta) const = 0;

  enum class Tipo { Nada, Archivo, Carpeta, Otro };
  // What a path leads to, links followed, in one look; never throws.
  // Wildcards and paths that cannot be mapped give Nada.
  virtual Tipo TipoDe(std::string_view ruta) const = 0;
  bool FileExists(std::string_view ruta) const { return TipoDe(ruta) == Tipo::Archivo; }
  bool FolderExists(std::string_view ruta) const { return TipoDe(ruta) == Tipo::Carpeta; }
  virtual bool DriveExists(std::string_view ruta) const = 0;  // "C:", "C:\", "c", a full path
  // The host path and what it leads to, in one look; throws where AHost does.
  struct Ubicacion {
    std::filesystem::path host;
    Tipo tipo = Tipo::Nada;
  };
  virtual Ubicacion Ubicar(std::string_view ruta) const = 0;
  // For display: a host path inside a drive as "C:\..."; any other stays a host path.
  virtual std::string AWindows(const std::filesystem::path& host) const = 0;

  // Every operation below throws Error naming the path as the caller wrote it.
  // One level; 58 when it exists, 76 when the parent is missing.
  virtual void CreateFolder(std::string_view ruta) = 0;
  // Wildcards in the last component; force deletes read-only files.
  // 53 when nothing matches, 70 for a read-only file without force.
  virtual void DeleteFile(std::string_view patron, bool forzar) = 0;
  // Matching folders with all their contents; 76 when nothing matches.
  virtual void DeleteFolder(std::string_view patron, bool forzar) = 0;
  // A destination ending in "\" or "/" is a folder that receives the file
  // under its own name. A failed copy leaves the old destination in place.
  // 58 (exists, no overwrite), 70 (read-only destination, or a destination
  // that is a folder), 53 (no source), 76 (no folder).
  virtual void CopyFile(std::string_view origen, std::string_view destino, bool sobrescribir = true) = 0;
  // A link at destino that leads where the link origen leads (the link
  // itself is copied, as cp -r copies links). An existing file or link
  // there is replaced; a folder is not.
  virtual void CopiarEnlace(std::string_view origen, std::string_view destino) = 0;
  // 0 -> "C:\windows", 1 -> "C:\windows\system32"; other values throw 5.
  virtual std::string GetSpecialFolder(int cual) const = 0;

  struct Carpeta {
    std::vector<std::string> archivos;  // names only, file-system order
    std::vector<std::string> subcarpetas;
    std::vector<std::string> enlaces;  // links of any kind, never followed
  };
  virtual Carpeta GetFolder(std::string_view ruta) const = 0;           // 76 when missing
  virtual std::uintmax_t GetFileSize(std::string_view ruta) const = 0;  // 53 when missing

  // The whole file decoded: UTF-8 when its bytes are valid UTF-8 and not
  // plain ASCII, else Windows-1252. crear: a missing file is created empty.
  virtual std::string LeerTexto(std::string_view ruta, bool crear, bool* eraUtf8 = nullptr) = 0;
  // The bytes exactly as given, through a temporary file renamed over the
  // target: a failure never leaves a truncated file.
  virtual void EscribirBytes(std::string_view ruta, std::string_view bytes) = 0;
  // Text as UTF-8 (utf8) or in the system's code page.
  void EscribirTexto(std::string_view ruta, std::string_view texto, bool utf8 = false);
  // The bytes `piezas` hands, piece by piece, to the function it receives,
  // written as EscribirBytes writes them, without holding them all at once.
  using Piezas = std::function<void(const std::function<void(std::string_view)>&)>;
  virtual void EscribirPorPartes(std::string_view ruta, const Piezas& piezas);
  // Before a section of a sectioned file is rewritten: what it held and what
  // it will hold, for a journal of the run (a plan shows them). Nothing here.
  virtual void AnotarSeccion(std::string_view /*archivo*/, std::string_view /*seccion*/, std::string_view /*antes*/,
                             std::string_view /*despues*/) {}
  // A file of the program's own outside the prefix (a log), in the host
  // folder `carpeta`, created when missing. Only a folder of the person
  // running the program (or of root) that no other account may write is
  // used, and nothing is opened through a link. nuevo: no file is ever
  // replaced; when the name is taken, " (2)", " (3)", ... go before its
  // extension. Otherwise it takes the place of what had the name. Returns
  // the host path written.
  virtual std::filesystem::path EscribirPropio(const std::filesystem::path& carpeta, std::string_view nombre,
                                               const Piezas& piezas, bool nuevo) = 0;

  // The file copies of a folder copy, done ahead of their turn by helper
  // threads where nothing can tell: each is the plain case of CopyFile (a
  // file onto a file or onto nothing, missing folders on the way created as
  // the copy's preparation creates them). The caller announces the copies in
  // order and takes their outcomes in the same order; a copy not done ahead
  // is the caller's to do, the usual way, when Tomar says so.
  class CopiasAnticipadas {
   public:
    virtual ~CopiasAnticipadas() = default;
    // How many copies may wait announced beyond the one being taken.
    virtual std::size_t Adelanto() const = 0;
    // soloEnSuTurno: never done ahead (the caller does it; it only reserves
    // the destination's name).
    virtual void Anunciar(std::string_view origen, std::string_view destino, bool soloEnSuTurno) = 0;
    // The oldest announced copy not yet taken: true when it was done; false
    // when the caller must do it now (before announcing another).
    virtual bool Tomar() = 0;
    // The sources are not needed after their copies (nothing reads them
    // before they are removed): a file of the working folder may be moved
    // into place instead of linked there. Said before the first Anunciar.
    virtual void MoverOrigenes() {}
    // After a Tomar that said true: what the copy left at the destination,
    // as lstat would tell it, when the copy saw it (false: look yourself).
    virtual bool Dejado(struct stat& st) const {
      (void)st;
      return false;
    }
  };
  // nullptr: this file system copies one file at a time.
  virtual std::unique_ptr<CopiasAnticipadas> AnticiparCopias() { return nullptr; }

  // The bytes of a host file (as Ubicar found it) exactly as they are on
  // disk, at most `maximo` of them from its start. Throws Error naming the
  // path: 53 when nothing is there, 70 when it is not a file, 57 for a read
  // failure.
  virtual std::string LeerBytes(const std::filesystem::path& host, std::size_t maximo = SIZE_MAX) = 0;

  // --- Direct writes: many new files below one host folder at the speed of
  // the system calls themselves (the package reader's extraction into the
  // working folder). Folders are descriptors: `padre` is one these calls
  // gave, or kRutaHost with a whole host path in `nombre`. Each call returns
  // 0 or the errno that stopped it, so a failing wrapper can fail any of
  // them; they may be called from several threads at once.
  // Never a descriptor: a failed open's -1 stays a bad descriptor.
  static constexpr int kRutaHost = INT_MIN;
  // The folder `nombre` inside padre, never through a link (a whole host
  // path is taken as it stands); *fd receives its descriptor, the caller's
  // to close.
  virtual int AbrirCarpetaDirecta(int padre, const std::string& nombre, int* fd) = 0;
  // A new folder `nombre` inside padre; EEXIST when something is there.
  virtual int CrearCarpetaDirecta(int padre, const std::string& nombre) = 0;
  // A new file that takes the place of `nombre` only when complete: the old
  // one stays whole until then, and one not put in place leaves nothing.
  class ArchivoNuevo {
   public:
    virtual ~ArchivoNuevo() = default;
    // Appends the bytes: 0, or the errno that stopped the write.
    virtual int Escribir(const void* datos, std::size_t n) = 0;
    // Its modification time, in seconds since the epoch (best effort).
    virtual void Fechar(std::int64_t segundos) = 0;
    // Closes it and, with conservar, puts it in place: 0, or the errno of the
    // close or the rename. On any failure, and without conservar, what was
    // written is removed. Going without Terminar is Terminar(false).
    virtual int Terminar(bool conservar) = 0;
  };
  // ausente: nothing was seen at `nombre`; aVista: a new file may be written
  // under its own name from the start, where no one looks at a part of it
  // (the working folder, emptied before every run). *archivo receives it.
  virtual int CrearArchivoDirecto(int padre, const std::string& nombre, unsigned modo, bool ausente, bool aVista,
                                  std::unique_ptr<ArchivoNuevo>* archivo) = 0;

  // One run at a time per prefix. The run's turn is held until the object
  // goes (or the process ends); nothing when another run holds it now.
  class Turno {
   public:
    virtual ~Turno() = default;
  };
  virtual std::unique_ptr<Turno> TomarTurno() = 0;

  // Path texts, the FileSystemObject's way; no disk involved.
  static std::string GetExtensionName(std::string_view ruta);
  static std::string GetParentFolderName(std::string_view ruta);
};

}  // namespace trelvo
