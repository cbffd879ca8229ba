// The run report (--informe ARCHIVO): one JSON document per run, with a
// schema version, for the tools that drive many machines. It is written at
// the program's end, whatever way the run ended (errors, cancel, a signal
// that asks the program to stop), by a temporary file renamed over the
// target, so a reader finds the old report or the new one, never half.
// Secrets stay out of it: password parameters, answers to masked prompts,
// passwords in connection strings and addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/mendral.h"
#include "base/persona.h"

namespace trelvo {

// The version of the document's layout; readers check it first.
inline constexpr int kEsquemaInforme = 1;

// One change plan mode says a real run would make, written under "plan".
struct CambioPlaneado {
  // "archivo", "carpeta", "valor de registro", "clave de registro",
  // "seccion", "sql", "programa", "componente", "web"
  std::string tipo;
  // "crear", "reemplazar", "borrar", "cambiar", "no se ejecuta"...
  std::string accion;
  std::string objeto;                                        // what it touches, as the script names it
  std::string antes, despues;                                // old and new value, "" when there is none
  std::optional<std::uintmax_t> tamanoAntes, tamanoDespues;  // bytes, for files
};

// The person, passed on whole; the answers typed into masked prompts are
// kept, so that the report can leave them out.
class PersonaQueGuardaSecretos : public Persona {
 public:
  explicit PersonaQueGuardaSecretos(Persona& real) : real_(real) {}
  void Ayuda(const std::string& texto) override { real_.Ayuda(texto); }
  void LineaEstado(const std::string& linea) override { real_.LineaEstado(linea); }
  void Progreso(double porcentaje, const std::string& leyenda) override { real_.Progreso(porcentaje, leyenda); }
  void AtenderEventos() override { real_.AtenderEventos(); }
  bool CancelacionPedida() const override { return real_.CancelacionPedida(); }
  Respuesta Mensaje(const std::string& texto, const std::string& titulo, Icono icono, Botones botones) override {
    return real_.Mensaje(texto, titulo, icono, botones);
  }
  std::string AbrirArchivo(const std::string& titulo, const std::string& filtro,
                           const std::string& nombreInicial) override {
    return real_.AbrirArchivo(titulo, filtro, nombreInicial);
  }
  std::optional<std::string> ElegirCarpeta(const std::string& titulo, const std::string& carpetaInicial,
                                           const std::string& caption) override {
    return real_.ElegirCarpeta(titulo, carpetaInicial, caption);
  }
  std::optional<std::string> Pedir(const std::string& caption, const std::string& etiqueta,
                                   const std::string& valorInicial, const std::string& mascara) override;
  bool EsperarInicio() override { return real_.EsperarInicio(); }
  void VentanaCompacta() override { real_.VentanaCompacta(); }
  void FinDeCorrida(bool hayErrores, bool extraccionTerminada) override {
    real_.FinDeCorrida(hayErrores, extraccionTerminada);
  }
  void VerErrores(const std::string& rutaHost) override { real_.VerErrores(rutaHost); }

  const std::vector<std::string>& Secretos() const { return secretos_; }

 private:
  Persona& real_;
  std::vector<std::string> secretos_;
};

// A parameter's name that says it holds a password (CONT, INGCONT, ...PASS...).
bool EsNombreSecreto(std::string_view nombre);
// The text with the passwords of connection strings ("Pwd=", "Password=")
// and of addresses ("user:pass@") masked, and every secret of at least
// kLargoTachable characters replaced; shorter ones would wreck the text and
// are only kept out where they stand whole (a parameter's value).
inline constexpr std::size_t kLargoTachable = 4;
std::string Tachar(std::string_view texto, const std::vector<std::string>& secretos);

class Informe {
 public:
  // archivo: an absolute host path, "" when no report was asked for. The
  // start time is taken now.
  Informe(std::string archivo, std::string programa);
  bool Pedido() const { return !archivo_.empty(); }

  // What the run left: the window logic's state, the package, the journal.
  // secretos: values the person typed into masked prompts.
  void Recoger(const Mendral& ventana, Contexto& ctx, const Diario* diario, const std::vector<std::string>& secretos,
               int codigo);
  // The program could not run at all (the prefix cannot be opened...).
  void Fallo(const std::string& motivo, int codigo);

  // Plan mode: the changes the plan lists. A report with a plan says so
  // ("modo": "plan") and writes them under "plan".
  void Plan(std::vector<CambioPlaneado> cambios);

  // The document, as it is written.
  std::string Texto() const;
  // Written atomically; "" or why it could not be.
  std::string Escribir();

 private:
  struct EntradaError {
    std::string paso, descripcion;
  };
  struct Parametro {
    std::string nombre;
    std::optional<std::string> valor;  // nothing: a secret, left out
  };
  struct Cambio {
    std::string tipo, accion, ruta, windows, clave, nombre;
  };
  struct Irreversible {
    std::string clase, texto;
  };
  std::string archivo_, programa_;
  std::string inicio_, fin_;
  std::string paquete_, sha256_;
  std::optional<Mendral::Firmante> firmante_;
  std::vector<Parametro> parametros_;
  int codigo_ = 0;
  std::string resultado_ = "fallida", motivo_;
  std::vector<std::string> estado_;
  std::vector<EntradaError> errores_;
  std::string corrida_;
  bool deshecha_ = false;
  std::vector<Cambio> cambios_;
  std::vector<Irreversible> irreversibles_;
  std::optional<std::vector<CambioPlaneado>> plan_;
};

// The plan's changes as the report writes them, secrets masked.
std::vector<CambioPlaneado> CambiosPlaneados(const std::vector<CambioAnotado>& cambios,
                                             const std::vector<std::string>& secretos);

}  // namespace trelvo
