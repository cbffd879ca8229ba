// Writing a file that takes the place of another: the old one stays whole
// until the new one is complete.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>

namespace trelvo {

// A fresh name for a temporary file of this process: ".trelvo-<pid>-<n>.tmp".
// A later run removes the ones whose process is gone.
std::string NombreTemporal();

// Writes all n bytes to fd; 0, or the errno that stopped it.
int EscribirTodo(int fd, const void* datos, std::size_t n);

// The process umask, read without changing it (umask() would, for every
// thread, for a moment); all bits when it cannot be read.
mode_t MascaraDeCreacion();

// Copies the bytes of in to out, both at their start: by a reflink where the
// file system shares blocks, else in the kernel where the file systems allow
// it, else through a buffer. Stops at the size
// the source had when opened (a 0 size reads to the end); returns an errno,
// with *deLectura telling a read failure from a write failure. detener, when
// given, is looked at between pieces: ECANCELED once it is set.
int CopiarContenido(int in, int out, off_t tamano, bool* deLectura, const std::atomic<bool>* detener = nullptr);

// Removes from the folder open at `carpeta` (the descriptor is taken) the
// temporaries of writers killed half-way: ".trelvo-<pid>-<n>.tmp" whose
// process is gone.
void QuitarTemporalesHuerfanos(int carpeta);

// Gives the file `origen` (relative to the folder descriptor dorigen; a
// link there is linked itself, never followed) the name `nombre` relative to
// dfd as well (a hard link: no byte written), the way Reemplazo puts a file
// in place: at the name itself when the caller saw nothing there, else under
// a temporary name renamed over what is there, so the name holds the old file
// or this one. The caller has made sure that `nombre` is not already this
// file. 0, or the errno that stopped it (EXDEV: another file system); nothing
// is left behind.
int EnlazarEnSuLugar(int dorigen, const std::string& origen, int dfd, const std::string& nombre, bool ausente);

// A new file for `nombre`, relative to the folder descriptor dfd (AT_FDCWD
// for a path). It is written as a file without a name in that folder and
// given its name by Terminar: linked there when the caller saw nothing at
// `nombre`, else linked under a temporary name beside it and renamed over it.
// A process that dies half-way leaves nothing behind, never part of a file
// under its final name. Where the file system has no unnamed files, the file
// is written under the temporary name (or, when nothing was there, under
// `nombre` itself). Nothing is opened through a link. A file not put in
// place is removed again.
class Reemplazo {
 public:
  Reemplazo(int dfd, std::string nombre) : dfd_(dfd), nombre_(std::move(nombre)) {}
  Reemplazo(const Reemplazo&) = delete;
  Reemplazo& operator=(const Reemplazo&) = delete;
  ~Reemplazo() { Terminar(false); }

  // 0, or the errno of the creation. aVista: a new file may be written
  // under its own name from the start, where no one looks at a part of it
  // (the working folder, emptied before every run): a system call less.
  int Abrir(mode_t modo, bool ausente, bool aVista = false);
  int fd() const { return fd_; }
  // Closes the file and, with conservar, puts it in place; 0, or the errno
  // of the close or the rename. On any failure, and without conservar, what
  // was written is removed.
  int Terminar(bool conservar);

 private:
  // The folder part of nombre_, with its final "/" ("" for none).
  std::string Carpeta() const;
  int TerminarSinNombre(bool conservar);

  int dfd_;
  std::string nombre_;
  std::string temporal_;  // empty: written under nombre_ itself
  int fd_ = -1;
  bool sinNombre_ = false;  // an unnamed file (O_TMPFILE)
  bool ausente_ = false;
};

}  // namespace trelvo
