// The prompts' logic; the front ends draw them.
#include "eval/cifrado.h"
#include "script/corrida.h"

namespace trelvo {

namespace {
constexpr const char* kCaptionPass = "Ingrese la contraseña";
constexpr const char* kEtiquetaPass = "Contraseña:";
}  // namespace

// Keeps asking until the typed text, passed through EncDesEncTexto with an empty key and mode -1,
// equals pass, and then returns true. A cancelled prompt returns false, and each wrong entry shows
// a message before asking again. An empty pass is accepted before any prompt.
bool Corrida::IngresoPass(const std::string& pass) {
  for (;;) {
    if (pass.empty()) return true;
    auto escrito = ctx_.persona.Pedir(kCaptionPass, kEtiquetaPass, "", "X");
    if (!escrito) return false;
    if (EncDesEncTexto(*escrito, "", -1) == pass) return true;
    ctx_.persona.Mensaje("La contraseña es incorrecta !!", std::string(kTitulo), Icono::Exclamacion, Botones::Aceptar);
  }
}

std::string Corrida::DevolverPass(bool& auxCancel) {
  auto escrito = ctx_.persona.Pedir(kCaptionPass, kEtiquetaPass, "", "X");
  // A cancelled prompt sets auxCancel and returns an empty string, so a caller can tell a cancel
  // from an empty entry only by the flag.
  auxCancel = !escrito.has_value();
  return escrito.value_or("");
}

std::string Corrida::BrowseForFolder(const std::string& titulo, const std::string& carpetaInicial,
                                     const std::string& caption, bool* cancelado) {
  return ElegirCarpeta(ctx_.persona, titulo, carpetaInicial, caption, cancelado);
}

}  // namespace trelvo
