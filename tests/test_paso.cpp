// The step rule: what a failing step becomes, whoever runs it.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "base/error.h"
#include "base/paso.h"

using namespace trelvo;

// Each case starts descripcion at "antes" and runs its step through Intentar. A step that returns
// gives true and leaves the text alone. An Error gives false and its own message, and bad_alloc
// gives "Memoria insuficiente". A runtime_error or a system_error gives the fallback.
TEST(Paso, CadaFalloEnPalabrasDelSistema) {
  struct Caso {
    const char* nombre;
    std::function<void()> paso;
    bool funciona;
    std::string descripcion;
  } casos[] = {
      {"works", [] {}, true, "antes"},
      {"Error", [] { throw Error(errores::kArchivoNoEncontrado, "C:\\x.txt"); }, false,
       "No se encontró el archivo: C:\\x.txt"},
      {"memory", [] { throw std::bad_alloc(); }, false, "Memoria insuficiente"},
      // A library's English text never reaches a line: the one fallback.
      {"library", [] { throw std::runtime_error("connection reset by peer"); }, false, "Error interno"},
      {"system", [] { throw std::system_error(std::make_error_code(std::errc::io_error), "read"); }, false,
       "Error interno"},
  };
  for (const Caso& c : casos) {
    // The preset value is how the test proves that a successful step writes nothing into
    // descripcion.
    std::string descripcion = "antes";
    EXPECT_EQ(Intentar(c.paso, descripcion), c.funciona) << c.nombre;
    EXPECT_EQ(descripcion, c.descripcion) << c.nombre;
  }
  // Ties the fallback text seen above to the kFalloDeUnPaso error code, so the two cannot drift
  // apart.
  EXPECT_EQ(TextoDeError(errores::kFalloDeUnPaso), "Error interno");
}
