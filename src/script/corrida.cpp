/*
 * Holds the state one update run shares: parameters, command list, status text, error text,
 * secrets and cancel flag. Status, progress and window events go to the person interface in the
 * context. Every status or error text passes through secret masking before it is kept or shown, so
 * a secret added later masks only later text. ClaveNueva draws key numbers until one is free in
 * the command list.
 */
#include "script/corrida.h"

#include <algorithm>

#include "base/conversiones.h"
#include "base/error.h"
#include "base/paso.h"
#include "values/referencias.h"

namespace trelvo {

Corrida::Corrida(Contexto& ctx) : ctx_(ctx) {}

// Secrets, the database connection and the evaluator state survive this reset.
void Corrida::Reiniciar() {
  parametros_.BorrarTodo();
  acciones_ = ColAcciones{};
  textoEstado_.Vaciar();
  textoErrores_.clear();
  progresoActual_ = 0;
  cancelado_ = passValidado_ = false;
  lineaActual_.clear();
}

// Parameters, status text and error text are kept across runs.
void Corrida::NuevaCorrida() {
  acciones_ = ColAcciones{};
  progresoActual_ = 0;
}

void Corrida::AtenderEventos() {
  ctx_.persona.AtenderEventos();
  // Cancelling is sticky: nothing here clears it once set.
  if (ctx_.persona.CancelacionPedida()) cancelado_ = true;
}

void Corrida::AgregarSecreto(std::string_view secreto) {
  // Empty and already-known secrets are ignored; the duplicate check is case-sensitive.
  if (secreto.empty() || std::find(secretos_.begin(), secretos_.end(), secreto) != secretos_.end()) return;
  secretos_.emplace_back(secreto);
  // The longest first, so that a secret inside another is not left half shown.
  std::stable_sort(secretos_.begin(), secretos_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string Corrida::SinSecretos(std::string_view texto) const {
  std::string t(texto);
  // Each secret becomes eight asterisks, matched case-insensitively. With "abc" and "abcdef"
  // known, "xabcdefx" gives "x********x", not a leftover "def".
  for (const std::string& s : secretos_) t = ReemplazarSinCaso(t, s, "********");
  return t;
}

void Corrida::AgregarEstado(std::string_view entrada) {
  // With no secrets the input is used as is, without a copy.
  const std::string enmascarado = secretos_.empty() ? std::string() : SinSecretos(entrada);
  const std::string_view texto = secretos_.empty() ? entrada : std::string_view(enmascarado);
  // One list line per CR LF piece. A lone CR or LF inside a piece (a name in
  // the package, a script with other line ends) is shown, never obeyed: it
  // would forge lines in the list and the run log.
  std::size_t i = 0;
  for (bool primera = true;; primera = false) {
    const std::size_t p = texto.find(CRLF, i);
    // When no CR LF remains, npos as the length takes the rest of the text.
    std::string linea(texto.substr(i, p == std::string_view::npos ? p : p - i));
    if (linea.find_first_of("\r\n") != std::string::npos)
      linea = Reemplazar(Reemplazar(linea, "\r", "\u240D"), "\n", "\u240A");
    // A CR LF goes before each piece except the first piece of an empty text, so the text never
    // starts with a separator.
    if (!primera || textoEstado_.Tamano() > 0) textoEstado_.Agregar(CRLF);
    textoEstado_.Agregar(linea);
    ctx_.persona.LineaEstado(linea);
    if (p == std::string_view::npos) break;
    i = p + CRLF.size();
  }
  AtenderEventos();
  AtenderEventos();
}

void Corrida::AnotarEnRegistro(std::string_view linea) {
  if (textoEstado_.Tamano() > 0) textoEstado_.Agregar(CRLF);
  textoEstado_.Agregar(ControlesVisibles(SinSecretos(linea)));
}

std::string Corrida::TextoEstado() const {
  std::string r;
  RecorrerTextoEstado([&](std::string_view pieza) { r.append(pieza); });
  return r;
}

void Corrida::RecorrerTextoEstado(const std::function<void(std::string_view)>& pieza) const {
  // Pieces of at most 64 KiB keep memory flat however long the on-disk text grows.
  constexpr std::size_t kPieza = 64 * 1024;
  std::string buf;
  const std::uint64_t total = textoEstado_.Tamano();
  for (std::uint64_t desde = 0; desde < total;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPieza, total - desde));
    buf.resize(n);
    // A failed read stops quietly; the pieces already handed over stand.
    if (!textoEstado_.Leer(desde, buf.data(), n)) return;
    // A piece never ends inside a character: the next one starts with it.
    if (desde + n < total) {
      std::size_t corte = n;
      while (corte > 0 && (static_cast<unsigned char>(buf[corte - 1]) & 0xC0) == 0x80) --corte;
      if (corte > 0 && static_cast<unsigned char>(buf[corte - 1]) >= 0xC0) --corte;
      // If the whole piece is continuation bytes, corte reaches 0 and the piece is kept whole so
      // the walk still advances.
      if (corte > 0) n = corte;
    }
    pieza(std::string_view(buf.data(), n));
    desde += n;
  }
}

void Corrida::MostrarProgreso(float p) {
  // Written as a negation so NaN is rejected too.
  if (!(p <= 100)) return;
  progresoActual_ = p;
  AtenderEventos();
  const std::string leyenda = "Actualizando " + EscribirNumero(RedondearPar(p, 2), ctx_.regional) + " %";
  ctx_.persona.Progreso(p, leyenda);
  AtenderEventos();
}

void Corrida::AgregarError(std::string_view origen, std::string_view item, std::string_view descripcion) {
  textoErrores_.append(CRLF);
  textoErrores_.append(origen);
  // The origin is kept as given; only item and description are masked.
  textoErrores_.append(SinSecretos(item));
  textoErrores_.append(CRLF);
  textoErrores_.append("*****");
  textoErrores_.append(SinSecretos(descripcion));
}

// An error text of nothing but whitespace counts as no errors.
bool Corrida::HuboErrores() const { return !Recortar(textoErrores_).empty(); }

bool Corrida::Intentar(const std::function<void()>& paso, std::string& descripcion) {
  return trelvo::Intentar(paso, descripcion);
}

bool Corrida::Registrando(std::string_view origen, std::string_view item, const std::function<void()>& paso) {
  std::string descripcion;
  if (Intentar(paso, descripcion)) return true;
  AgregarError(origen, item, descripcion);
  return false;
}

std::string Corrida::ReemplazarParametros(std::string_view strComando) const {
  return trelvo::ReemplazarParametros(parametros_, strComando);
}

std::string Corrida::ClaveAleatoria(std::string_view prefijo) {
  // The draw is scaled by 1000000 and truncated toward zero.
  const auto n = static_cast<long>(ctx_.azar.Siguiente() * 1000000.0);
  return std::string(prefijo) + std::to_string(n);
}

std::string Corrida::ClaveNueva(std::string_view prefijo) {
  // Drawing again until the key is free keeps the key's form; past a few
  // draws the numbers are walked, so even a full range ends.
  constexpr int kSorteos = 64;
  for (int i = 0; i < kSorteos; ++i) {
    std::string clave = ClaveAleatoria(prefijo);
    if (!acciones_.Existe(clave)) return clave;
  }
  const auto inicio = static_cast<long>(ctx_.azar.Siguiente() * 1000000.0);
  // The walk wraps modulo 1000000 from a random start, so every key number is tried once before
  // giving up.
  for (long k = 0; k < 1000000; ++k) {
    std::string clave = std::string(prefijo) + std::to_string((inicio + k) % 1000000);
    if (!acciones_.Existe(clave)) return clave;
  }
  throw Error(errores::kSinClavesLibres, prefijo);
}

}  // namespace trelvo
