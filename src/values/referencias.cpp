// Parameter references in script text and the key test of the command list.
#include "app/mendral.h"

namespace trelvo {

std::string Mendral::ReemplazarParametros(std::string_view strComando) const {
  std::string texto(strComando);
  for (std::size_t i = 1; i <= Parametros.Cantidad(); ++i) {
    const ClaDatSimple& e = Parametros.Item(i);
    std::string buscar = e.Key;
    if (!EmpiezaCon(buscar, "[")) buscar.insert(0, "[");
    if (!TerminaCon(buscar, "]")) buscar.append("]");
    texto = ReemplazarSinCaso(texto, buscar, "[" + e.Dato + "]");
  }
  return texto;
}

bool Mendral::ExisteClave(std::string_view clave) const { return Acciones.Existe(clave); }

}  // namespace trelvo
