// Parameter references in script text and the key test of the command list.
#include "app/mendral.h"

namespace trelvo {

std::string Mendral::ReemplazarParametros(std::string_view strComando) const {
  std::string texto(strComando);
  for (std::size_t i = 1; i <= Parametros.Cantidad(); ++i) {
    const ClaDatSimple& e = Parametros.Item(i);
    const std::string buscar = std::string(EmpiezaCon(e.Key, "[") ? "" : "[") + e.Key +
                               (TerminaCon(e.Key, "]") ? "" : "]");
    texto = ReemplazarSinCaso(texto, buscar, "[" + e.Dato + "]");
  }
  return texto;
}

bool Mendral::ExisteClave(std::string_view clave) const { return Acciones.Existe(clave); }

}  // namespace trelvo
