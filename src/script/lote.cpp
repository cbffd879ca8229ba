/*
 * Holds a folder copy's file listing and turns it into copy records one at a time, last added
 * first. Each file is stored as its path followed by a five-byte tail, so LeerAnterior can walk
 * lista_ backwards from its end. That end is fixed on Siguiente's first call. Siguiente keeps a
 * lookahead queue that is announced to the copy helper when there is one. After Terminar, every
 * later Siguiente call returns false.
 */
#include "script/lote.h"

#include <algorithm>
#include <cstring>

#include "script/comandos.h"
#include "script/corrida.h"

namespace trelvo {

namespace {
constexpr std::size_t kCola = 5;  // length and flag after each path
constexpr std::size_t kVentana = 64 * 1024;
}  // namespace

void LoteDeCopias::AgregarArchivo(std::string_view ruta, bool enlace) {
  char cola[kCola];
  const std::uint32_t n = static_cast<std::uint32_t>(ruta.size());
  // The length goes after the path, so a backward reader meets it first and learns how far back
  // the path starts. It is copied in the host's byte order.
  std::memcpy(cola, &n, 4);
  cola[4] = enlace ? 1 : 0;
  lista_.Agregar(ruta);
  lista_.Agregar(std::string_view(cola, kCola));
  ++archivos_;
}

void LoteDeCopias::AgregarCarpetaVacia(std::string_view ruta) {
  vacias_.Agregar(ruta);
  vacias_.Agregar(std::string_view("\0", 1));
}

void LoteDeCopias::RecorrerCarpetasVacias(
    const std::function<void(const std::string& origen, const std::string& destino)>& f) const {
  std::string pieza, ruta;
  const std::uint64_t total = vacias_.Tamano();
  for (std::uint64_t desde = 0; desde < total;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kVentana, total - desde));
    pieza.resize(n);
    if (!vacias_.Leer(desde, pieza.data(), n)) return;
    desde += n;
    for (char c : pieza) {
      if (c != '\0') {
        ruta.push_back(c);
        continue;
      }
      f(origen_ + ruta, destino_ + ruta);
      ruta.clear();
    }
  }
}

// The entry before finLectura_, read through a window of the listing so that
// most entries cost no system call.
bool LoteDeCopias::LeerAnterior(Pendiente& p) {
  if (leidos_ == archivos_ || finLectura_ < kCola) return false;
  // tomar copies the n bytes that end at offset hasta, refilling the window when they lie outside
  // it. The new window ends at hasta and reaches back kVentana bytes, or n if that is larger,
  // stopping at the start. For example, hasta 100000 with n 5 reads bytes 34464 to 100000, so the
  // paths before it come from memory.
  auto tomar = [&](std::uint64_t hasta, std::size_t n, char* destino) {
    if (hasta < desdeVentana_ + n || hasta > desdeVentana_ + ventana_.size()) {
      const std::uint64_t desde = hasta - std::min<std::uint64_t>(hasta, std::max(kVentana, n));
      ventana_.resize(static_cast<std::size_t>(hasta - desde));
      if (!lista_.Leer(desde, ventana_.data(), ventana_.size())) return false;
      desdeVentana_ = desde;
    }
    std::memcpy(destino, ventana_.data() + (hasta - n - desdeVentana_), n);
    return true;
  };
  char cola[kCola];
  if (!tomar(finLectura_, kCola, cola)) return false;
  std::uint32_t n;
  std::memcpy(&n, cola, 4);
  if (finLectura_ < kCola + n) return false;
  p.ruta.resize(n);
  if (!tomar(finLectura_ - kCola, n, p.ruta.data())) return false;
  p.enlace = cola[4] != 0;
  finLectura_ -= kCola + n;
  // posicion counts from the front of the listing. The first entry read, which is the last added,
  // gets archivos_ - 1, and the last entry read gets 0.
  p.posicion = archivos_ - 1 - leidos_;
  ++leidos_;
  return true;
}

bool LoteDeCopias::Siguiente(Corrida& m, DatosAcciones& r) {
  if (!empezado_) {
    empezado_ = true;
    finLectura_ = lista_.Tamano();
    motor_ = m.ctx().archivos.AnticiparCopias();
    if (motor_ && mover_) motor_->MoverOrigenes();
  }
  const std::size_t adelanto = motor_ ? motor_->Adelanto() : 0;
  // The queue is filled up to Adelanto() + 1 entries: the one returned now plus those the helper
  // may start ahead. Without a helper it holds one.
  while (adelante_.size() <= adelanto) {
    Pendiente p;
    if (!LeerAnterior(p)) break;
    if (motor_) motor_->Anunciar(origen_ + p.ruta, destino_ + p.ruta, p.enlace);
    adelante_.push_back(std::move(p));
  }
  if (adelante_.empty()) {
    Terminar();
    return false;
  }
  Pendiente p = std::move(adelante_.front());
  adelante_.pop_front();
  r = DatosAcciones{};
  r.Accion = codigos::kCopiarArch;
  r.Key = m.ClaveAleatoria(std::to_string(p.posicion) + "[COPIARARCH]_");
  r.DatoA = origen_ + p.ruta;
  r.DatoB = destino_ + p.ruta;
  r.copiaDeCarpeta = true;
  r.enlace = p.enlace;
  return true;
}

void LoteDeCopias::Copiar(Corrida& m, DatosAcciones& r) {
  if (motor_ && motor_->Tomar()) return;
  acciones_archivo::CopiarArchivo(m, r);
}

void LoteDeCopias::Terminar() {
  motor_.reset();
  adelante_.clear();
  leidos_ = archivos_;
  lista_.Vaciar();
  vacias_.Vaciar();
  ventana_.clear();
  ventana_.shrink_to_fit();
}

}  // namespace trelvo
