// Helper threads for work that several cores can share: inflating entries,
// copying and removing files. They only move bytes; whatever a person or a
// script sees stays on the calling thread, in order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace trelvo {

// Helper threads an operation may start: TRELVO_HILOS when set (0: none,
// everything on the calling thread), else the number of cores.
unsigned HilosDeTrabajo();

// A few threads that run queued tasks, started by the operation that needs
// them and joined when it ends (a process that forks never inherits them).
class Cuadrilla {
 public:
  explicit Cuadrilla(unsigned hilos);
  ~Cuadrilla();  // runs what is queued, then joins
  Cuadrilla(const Cuadrilla&) = delete;
  Cuadrilla& operator=(const Cuadrilla&) = delete;

  unsigned Hilos() const { return static_cast<unsigned>(hilos_.size()); }
  // Without threads the task runs here and now.
  void Enviar(std::function<void()> tarea);

 private:
  void Trabajar();

  std::mutex cerrojo_;
  std::condition_variable hay_;
  std::deque<std::function<void()>> tareas_;
  bool fin_ = false;
  std::vector<std::thread> hilos_;
};

}  // namespace trelvo
