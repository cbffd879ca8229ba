/*
 * Sizes and runs a pool of worker threads that take tasks from one queue guarded by cerrojo_ and
 * signalled through hay_. The destructor sets fin_ and wakes every worker, and a worker exits only
 * once the queue is empty, so tasks queued before destruction still run before the joins.
 */
#include "winsvc/hilos.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "base/ajustes.h"

namespace trelvo {

unsigned HilosDeTrabajo() {
  const long n = AjusteEntero("TRELVO_HILOS", -1, 0);
  // A non-negative setting wins, capped at 64: 100 gives 64, and 0 gives no threads, so Enviar
  // runs each task inline.
  if (n >= 0) return static_cast<unsigned>(n > 64 ? 64 : n);
  const unsigned nucleos = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when it cannot tell; that becomes one thread.
  return nucleos == 0 ? 1 : (nucleos > 64 ? 64 : nucleos);
}

Cuadrilla::Cuadrilla(unsigned hilos) {
  hilos_.reserve(hilos);
  for (unsigned i = 0; i < hilos; ++i) {
    try {
      hilos_.emplace_back([this] { Trabajar(); });
    } catch (const std::system_error&) {
      break;  // fewer threads than asked: the work still gets done
    }
  }
}

Cuadrilla::~Cuadrilla() {
  {
    std::lock_guard<std::mutex> l(cerrojo_);
    fin_ = true;
  }
  hay_.notify_all();
  for (std::thread& h : hilos_) h.join();
}

void Cuadrilla::Enviar(std::function<void()> tarea) {
  if (hilos_.empty()) {
    tarea();
    return;
  }
  {
    std::lock_guard<std::mutex> l(cerrojo_);
    tareas_.push_back(std::move(tarea));
  }
  hay_.notify_one();
}

void Cuadrilla::Trabajar() {
  for (;;) {
    std::function<void()> tarea;
    {
      std::unique_lock<std::mutex> l(cerrojo_);
      hay_.wait(l, [this] { return fin_ || !tareas_.empty(); });
      // By the wait predicate, an empty queue here means fin_ is set.
      if (tareas_.empty()) return;
      tarea = std::move(tareas_.front());
      tareas_.pop_front();
    }
    tarea();
  }
}

}  // namespace trelvo
