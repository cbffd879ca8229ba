#include "values/referencias.h"

#include "base/texto.h"

namespace trelvo {

std::string ReemplazarParametros(const ColParametros& parametros, std::string_view strComando) {
  std::string texto(strComando);
  for (std::size_t i = 1; i <= parametros.Cantidad(); ++i) {
    const ClaDatSimple& e = parametros.Item(i);
    const std::string buscar =
        std::string(EmpiezaCon(e.Key, "[") ? "" : "[") + e.Key + (TerminaCon(e.Key, "]") ? "" : "]");
    texto = ReemplazarSinCaso(texto, buscar, "[" + e.Dato + "]");
  }
  return texto;
}

}  // namespace trelvo
