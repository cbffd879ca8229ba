#include "support/persona_falsa.h"

namespace trelvo::pruebas {

std::optional<std::string> PersonaFalsa::Siguiente() {
  if (respuestas.empty()) return std::nullopt;
  auto r = respuestas.front();
  respuestas.pop_front();
  return r;
}

Respuesta PersonaFalsa::Mensaje(const std::string& texto, const std::string& titulo, Icono, Botones botones) {
  mostrado.push_back("mensaje: " + titulo + "|" + texto);
  // A box with only an Aceptar button takes no answer, so the queue stays lined up with the
  // dialogs that actually ask something.
  if (botones == Botones::Aceptar) return Respuesta::Aceptar;
  auto r = Siguiente();
  // Only the text "si" gives Si; any other text, a nullopt or an empty queue gives No.
  return r && *r == "si" ? Respuesta::Si : Respuesta::No;
}

std::string PersonaFalsa::AbrirArchivo(const std::string& titulo, const std::string& filtro,
                                       const std::string& inicial) {
  mostrado.push_back("abrir: " + titulo + "|" + filtro + "|" + inicial);
  return Siguiente().value_or("");
}

std::optional<std::string> PersonaFalsa::ElegirCarpeta(const std::string& titulo, const std::string& inicial,
                                                       const std::string& caption) {
  mostrado.push_back("carpeta: " + titulo + "|" + inicial + "|" + caption);
  return Siguiente();
}

std::optional<std::string> PersonaFalsa::Pedir(const std::string& caption, const std::string& etiqueta,
                                               const std::string& inicial, const std::string& mascara) {
  mostrado.push_back("pedir: " + caption + "|" + etiqueta + "|" + inicial + "|" + mascara);
  return Siguiente();
}

double AzarGuionado::Siguiente() {
  if (!valores.empty()) {
    double v = valores.front();
    valores.pop_front();
    return v;
  }
  // Starting from 0.1, the first generated value is 0.100013; when the sequence reaches 1 it
  // starts again at 0.1, so values stay in [0.1, 1).
  siguiente_ += 0.000013;
  if (siguiente_ >= 1) siguiente_ = 0.1;
  return siguiente_;
}

}  // namespace trelvo::pruebas
