// The one error type of the core: a number and a description side by side,
// like the runtime errors the callers handle by their own rules.
#pragma once

#include <stdexcept>
#include <string>

namespace trelvo {

class Error : public std::runtime_error {
 public:
  Error(int numero, const std::string& descripcion)
      : std::runtime_error(descripcion), numero_(numero) {}
  int Numero() const { return numero_; }
  std::string Descripcion() const { return what(); }

 private:
  int numero_;
};

// Numbers used where the platform's own error would be raised.
namespace errores {
inline constexpr int kArchivoNoEncontrado = 53;
inline constexpr int kPermisoDenegado = 70;
inline constexpr int kRutaNoEncontrada = 76;
inline constexpr int kArchivoYaExiste = 58;
inline constexpr int kDispositivoNoDisponible = 68;
inline constexpr int kErrorEntradaSalida = 57;
inline constexpr int kDiscoLleno = 61;
inline constexpr int kTipoNoCoincide = 13;
inline constexpr int kDesbordamiento = 6;
inline constexpr int kLlamadaNoValida = 5;
inline constexpr int kSubindiceFueraDeIntervalo = 9;
inline constexpr int kFinDeArchivo = 62;
}  // namespace errores

}  // namespace trelvo
