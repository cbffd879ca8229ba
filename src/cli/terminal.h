// The person at a terminal: status lines on standard output, boxes,
// prompts and the progress bar on standard error, answers from standard input.
#pragma once

#include <chrono>
#include <iosfwd>
#include <string_view>

#include "base/persona.h"

namespace trelvo {

class PersonaTerminal : public Persona {
 public:
  // lineaALinea: each status line goes out at once (a terminal); otherwise
  // they go in blocks, none held longer than a moment.
  PersonaTerminal(std::istream& entrada, std::ostream& salida, std::ostream& errores, bool terminalEntrada,
                  bool terminalErrores, bool lineaALinea = true);

  void Ayuda(const std::string& texto) override;
  void LineaEstado(const std::string& linea) override;
  void Progreso(double porcentaje, const std::string& leyenda) override;
  void AtenderEventos() override;
  // A hang-up or SIGTERM arrived: the run ends as the cancel button ends it.
  bool CancelacionPedida() const override;
  Respuesta Mensaje(const std::string& texto, const std::string& titulo, Icono icono, Botones botones) override;
  std::string AbrirArchivo(const std::string& titulo, const std::string& filtro,
                           const std::string& nombreInicial) override;
  std::optional<std::string> ElegirCarpeta(const std::string& titulo, const std::string& carpetaInicial,
                                           const std::string& caption) override;
  std::optional<std::string> Pedir(const std::string& caption, const std::string& etiqueta,
                                   const std::string& valorInicial, const std::string& mascara) override;
  bool EsperarInicio() override;
  void VentanaCompacta() override {}
  void FinDeCorrida(bool, bool) override;
  void VerErrores(const std::string& rutaHost) override;

  // Yes/No answers the terminal accepts as Yes.
  static bool EsSi(const std::string& respuesta);
  // A text as the terminal shows it: valid UTF-8 on one line, control
  // characters as their pictures (U+2400...), bytes that are not UTF-8 as U+FFFD.
  static std::string Visible(std::string_view texto);
  // The signals of a caller that went away or asks the run to stop: a closed
  // output and a file-size limit become failed writes, a hang-up and SIGTERM
  // a cancel. Handlers, not SIG_IGN, so programs the run starts get the
  // defaults back.
  static void AtenderSenales();

 private:
  std::optional<std::string> LeerLinea(bool oculto);
  void BorrarBarra();
  // Status lines held for a block go out when they have waited long enough.
  void VaciarSiEsperan(bool ya);

  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  bool ttyIn_;
  bool ttyErr_;
  bool barraVisible_ = false;
  bool lineaALinea_;
  bool pendientes_ = false;
  std::chrono::steady_clock::time_point vaciado_{};
};

}  // namespace trelvo
