// Writing a file that takes the place of another: the old one stays whole
// until the new one is complete.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>

namespace trelvo {

// A fresh name for a temporary file of this process: ".trelvo-<pid>-<n>.tmp".
// A later run removes the ones whose process is gone.
std::string NombreTemporal();

// Writes all n bytes to fd; 0, or the errno that stopped it.
int EscribirTodo(int fd, const void* datos, std::size_t n);

// A new file for `nombre`, relative to the folder descriptor dfd (AT_FDCWD
// for a path). It is written under a temporary name beside `nombre` and
// renamed over it by Terminar. When the caller saw nothing at `nombre` it is
// created there directly: nothing to keep, a rename less per file. Nothing
// is opened through a link. A file not put in place is removed again.
class Reemplazo {
 public:
  Reemplazo(int dfd, std::string nombre) : dfd_(dfd), nombre_(std::move(nombre)) {}
  Reemplazo(const Reemplazo&) = delete;
  Reemplazo& operator=(const Reemplazo&) = delete;
  ~Reemplazo() { Terminar(false); }

  // 0, or the errno of the creation.
  int Abrir(mode_t modo, bool ausente);
  int fd() const { return fd_; }
  // Closes the file and, with conservar, puts it in place; 0, or the errno
  // of the close or the rename. On any failure, and without conservar, what
  // was written is removed.
  int Terminar(bool conservar);

 private:
  int dfd_;
  std::string nombre_;
  std::string temporal_;  // empty: written under nombre_ itself
  int fd_ = -1;
};

}  // namespace trelvo
