// The prompts' logic; the front ends draw them.
#include "app/mendral.h"
#include "eval/cifrado.h"

namespace trelvo {

namespace {
constexpr const char* kCaptionPass = "Ingrese la contraseña";
constexpr const char* kEtiquetaPass = "Contraseña:";
}  // namespace

bool Mendral::IngresoPass(const std::string& pass) {
  for (;;) {
    if (pass.empty()) return true;
    auto escrito = ctx.persona.Pedir(kCaptionPass, kEtiquetaPass, "", "X");
    if (!escrito) return false;
    if (EncDesEncTexto(*escrito, "", -1) == pass) return true;
    ctx.persona.Mensaje("La contraseña es incorrecta !!", std::string(kTitulo), Icono::Exclamacion,
                        Botones::Aceptar);
  }
}

std::string Mendral::DevolverPass(bool& auxCancel) {
  auto escrito = ctx.persona.Pedir(kCaptionPass, kEtiquetaPass, "", "X");
  auxCancel = !escrito.has_value();
  return escrito.value_or("");
}

std::string Mendral::BrowseForFolder(const std::string& titulo, const std::string& carpetaInicial,
                                     const std::string& caption) {
  auto elegida = ctx.persona.ElegirCarpeta(titulo, carpetaInicial, caption);
  if (!elegida) return carpetaInicial;
  std::string r = *elegida;
  // Without a final separator unless it is a drive root.
  while (r.size() > 1 && (TerminaCon(r, "\\") || TerminaCon(r, "/")) &&
         !(r.size() == 3 && r[1] == ':'))
    r.pop_back();
  return r;
}

}  // namespace trelvo
