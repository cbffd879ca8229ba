#include "script/corrida.h"

#include "base/conversiones.h"
#include "base/error.h"
#include "values/referencias.h"

namespace trelvo {

Corrida::Corrida(Contexto& ctx) : ctx_(ctx) {}

void Corrida::Reiniciar() {
  parametros_.BorrarTodo();
  acciones_ = ColAcciones{};
  textoEstado_.clear();
  textoErrores_.clear();
  progresoActual_ = 0;
  cancelado_ = passValidado_ = false;
  lineaActual_.clear();
}

void Corrida::NuevaCorrida() {
  acciones_ = ColAcciones{};
  progresoActual_ = 0;
}

void Corrida::AtenderEventos() {
  ctx_.persona.AtenderEventos();
  if (ctx_.persona.CancelacionPedida()) cancelado_ = true;
}

void Corrida::AgregarEstado(std::string_view texto) {
  if (!textoEstado_.empty()) textoEstado_.append(CRLF);
  textoEstado_.append(texto);
  std::size_t i = 0;
  for (;;) {
    std::size_t p = texto.find(CRLF, i);
    ctx_.persona.LineaEstado(std::string(texto.substr(i, p == std::string_view::npos ? p : p - i)));
    if (p == std::string_view::npos) break;
    i = p + CRLF.size();
  }
  AtenderEventos();
  AtenderEventos();
}

void Corrida::MostrarProgreso(double p) {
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
  textoErrores_.append(item);
  textoErrores_.append(CRLF);
  textoErrores_.append("*****");
  textoErrores_.append(descripcion);
}

bool Corrida::HuboErrores() const { return !Recortar(textoErrores_).empty(); }

bool Corrida::Intentar(const std::function<void()>& paso, std::string& descripcion) {
  try {
    paso();
    return true;
  } catch (const Error& e) {
    descripcion = e.Descripcion();
  } catch (const std::bad_alloc&) {
    descripcion = TextoDeError(errores::kMemoriaInsuficiente);
  } catch (const std::exception&) {
    // A library's own text never reaches the person.
    descripcion = TextoDeError(errores::kErrorInterno);
  }
  return false;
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
  const auto n = static_cast<long>(ctx_.azar.Siguiente() * 1000000.0);
  return std::string(prefijo) + std::to_string(n);
}

}  // namespace trelvo
