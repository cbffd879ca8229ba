/*
 * Talks to the person at a terminal through three streams: status lines go to standard output,
 * while boxes, prompts and the progress bar go to standard error, and every answer comes from
 * LeerLinea on standard input. barraVisible_ is shared by all writers to standard error, and each
 * prompt or message erases the bar first so text never lands after it. Status lines may be held
 * and flushed in blocks, with pendientes_ and vaciado_ timing the flush. A flag set by the signal
 * handlers that AtenderSenales installs tells a run it was cancelled. Every outside text passes
 * through Visible before it is printed.
 */
#include "cli/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <istream>
#include <ostream>
#include <string_view>
#include <vector>

#include "base/texto.h"

namespace trelvo {

namespace {
// Set only by the Cancelar handler and read by CancelacionPedida; volatile sig_atomic_t makes that
// handoff from a signal handler well defined.
volatile sig_atomic_t cancelacion = 0;

void Cancelar(int) { cancelacion = 1; }
// Handles SIGPIPE and SIGXFSZ without acting, so the process survives them and the write that
// raised them fails instead.
void Nada(int) {}

// A box's text split at CR LF, one output line each.
std::vector<std::string> DividirEnLineas(std::string_view texto) {
  std::vector<std::string> r;
  std::size_t i = 0;
  for (;;) {
    const std::size_t p = texto.find(CRLF, i);
    // With p at npos, the length npos takes the rest. A text without CR LF gives one line, and a
    // trailing CR LF gives a final empty one; "a\r\nb" splits into "a" and "b".
    r.emplace_back(texto.substr(i, p == std::string_view::npos ? p : p - i));
    if (p == std::string_view::npos) return r;
    i = p + CRLF.size();
  }
}
}  // namespace

PersonaTerminal::PersonaTerminal(std::istream& entrada, std::ostream& salida, std::ostream& errores,
                                 bool terminalEntrada, bool terminalErrores, bool lineaALinea)
    : in_(entrada),
      out_(salida),
      err_(errores),
      ttyIn_(terminalEntrada),
      ttyErr_(terminalErrores),
      lineaALinea_(lineaALinea) {}

std::string PersonaTerminal::Visible(std::string_view texto) {
  std::string r;
  r.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size();) {
    const unsigned char c = static_cast<unsigned char>(texto[i]);
    if (c < 0x20 || c == 0x7F) {
      // Control characters as their pictures: one output line per list line.
      AgregarCaracter(r, c == 0x7F ? char32_t{0x2421} : char32_t{0x2400} + c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      r.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t siguiente = i;
    // Advances over one whole valid sequence, or over a single byte when the bytes there are not
    // valid UTF-8.
    SiguienteCaracter(texto, siguiente);
    const std::string_view trozo = texto.substr(i, siguiente - i);
    // SiguienteCaracter accepts an invalid byte as Windows-1252, so validity is checked again
    // here: C3 A9 stays as it is, a lone E9 becomes U+FFFD.
    if (EsUtf8Valido(trozo))
      r.append(trozo);
    else
      r.append("\uFFFD");  // a byte that is not UTF-8
    i = siguiente;
  }
  return r;
}

void PersonaTerminal::AtenderSenales() {
  // Zero-initialised, so sa_flags lacks SA_RESTART for the two cancel signals.
  struct sigaction a {};
  sigemptyset(&a.sa_mask);
  // No SA_RESTART: a prompt waiting for its line ends as cancelled.
  a.sa_handler = Cancelar;
  sigaction(SIGHUP, &a, nullptr);
  sigaction(SIGTERM, &a, nullptr);
  a.sa_handler = Nada;
  // Interrupted calls resume for these two signals, and the write that hit a closed pipe or the
  // size limit returns an error instead.
  a.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &a, nullptr);
  sigaction(SIGXFSZ, &a, nullptr);
}

bool PersonaTerminal::CancelacionPedida() const { return cancelacion != 0; }

bool PersonaTerminal::EsSi(const std::string& respuesta) {
  // Minusculas also folds Latin-1, so "SÍ" matches "sí"; spaces around the answer are ignored.
  const std::string r = Minusculas(Recortar(respuesta));
  return r == "s" || r == "si" || r == "sí" || r == "y" || r == "yes";
}

void PersonaTerminal::BorrarBarra() {
  if (barraVisible_) {
    // Carriage return then erase to end of line, leaving the cursor at the start of an empty line.
    err_ << "\r\033[K" << std::flush;
    barraVisible_ = false;
  }
}

std::optional<std::string> PersonaTerminal::LeerLinea(bool oculto) {
  BorrarBarra();
  termios antes{};
  // Echo is turned off only for hidden input on a terminal whose settings could be read, so only
  // then is anything restored.
  const bool sinEco = oculto && ttyIn_ && tcgetattr(STDIN_FILENO, &antes) == 0;
  if (sinEco) {
    termios t = antes;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
  }
  std::string linea;
  const bool ok = static_cast<bool>(std::getline(in_, linea));
  if (sinEco) {
    tcsetattr(STDIN_FILENO, TCSANOW, &antes);
    // The Enter of a hidden answer was not echoed, so the line is ended here.
    err_ << '\n';
  }
  if (!ok) return std::nullopt;
  // Drops the CR left by input with CR LF line ends.
  if (!linea.empty() && linea.back() == '\r') linea.pop_back();
  return linea;
}

// Help text ends its lines with CR LF; the terminal takes LF.
void PersonaTerminal::Ayuda(const std::string& texto) { out_ << Reemplazar(texto, CRLF, "\n") << std::flush; }

void PersonaTerminal::LineaEstado(const std::string& linea) {
  BorrarBarra();
  out_ << Visible(linea) << '\n';
  // Held until VaciarSiEsperan flushes it: at once when lineaALinea_ is set, otherwise once enough
  // time has passed.
  pendientes_ = true;
  VaciarSiEsperan(lineaALinea_);
}

// Called while the run waits, so lines held for a block still go out within the limit.
void PersonaTerminal::AtenderEventos() { VaciarSiEsperan(false); }

void PersonaTerminal::VaciarSiEsperan(bool ya) {
  // A file or a pipe takes the lines in blocks (one write per many lines),
  // but a reader following them never waits more than this for one.
  constexpr auto kEspera = std::chrono::milliseconds(50);
  if (!pendientes_) return;
  const auto ahora = std::chrono::steady_clock::now();
  // vaciado_ starts at the clock's epoch, so the first held line flushes at once. With the last
  // flush at 100 ms, a call at 120 ms keeps holding and a call at 160 ms flushes.
  if (!ya && ahora - vaciado_ < kEspera) return;
  out_ << std::flush;
  pendientes_ = false;
  vaciado_ = ahora;
}

void PersonaTerminal::Progreso(double porcentaje, const std::string& leyenda) {
  // Without a terminal on standard error no bar is drawn, so barraVisible_ stays false and nothing
  // needs erasing.
  if (!ttyErr_) return;
  constexpr int kAncho = 30;
  // The bar is 30 columns wide: 50 percent gives 15 '#' and 15 spaces.
  const int llenos = static_cast<int>(kAncho * porcentaje / 100.0);
  err_ << "\r[" << std::string(llenos, '#') << std::string(kAncho - llenos, ' ') << "] " << Visible(leyenda) << "\033[K"
       << std::flush;
  barraVisible_ = true;
}

Respuesta PersonaTerminal::Mensaje(const std::string& texto, const std::string& titulo, Icono, Botones botones) {
  BorrarBarra();
  err_ << Visible(titulo) << '\n';
  for (const std::string& linea : DividirEnLineas(texto)) err_ << Visible(linea) << '\n';
  // An OK-only box needs no answer. Any other box reads one line, where only an EsSi answer counts
  // as Yes and end of input counts as No.
  if (botones == Botones::Aceptar) {
    err_ << std::flush;
    return Respuesta::Aceptar;
  }
  err_ << "[s/n] " << std::flush;
  auto r = LeerLinea(false);
  return r && EsSi(*r) ? Respuesta::Si : Respuesta::No;
}

std::string PersonaTerminal::AbrirArchivo(const std::string& titulo, const std::string& filtro,
                                          const std::string& nombreInicial) {
  // The filter's patterns, not its "description|pattern|..." text.
  std::string patrones;
  std::size_t i = 0;
  for (bool patron = false; i <= filtro.size(); patron = !patron) {
    std::size_t fin = filtro.find('|', i);
    if (fin == std::string::npos) fin = filtro.size();
    if (patron) patrones += (patrones.empty() ? "" : ", ") + filtro.substr(i, fin - i);
    i = fin + 1;
  }
  err_ << Visible(titulo);
  if (!patrones.empty()) err_ << " (" << Visible(patrones) << ")";
  if (!nombreInicial.empty()) err_ << " [" << Visible(nombreInicial) << "]";
  err_ << ": " << std::flush;
  // End of input reads as an empty name.
  return Recortar(LeerLinea(false).value_or(""));
}

std::optional<std::string> PersonaTerminal::ElegirCarpeta(const std::string& titulo, const std::string& carpetaInicial,
                                                          const std::string& caption) {
  if (!caption.empty()) err_ << Visible(caption) << '\n';
  err_ << Visible(titulo);
  if (!carpetaInicial.empty()) err_ << " [" << Visible(carpetaInicial) << "]";
  err_ << ": " << std::flush;
  auto r = LeerLinea(false);
  if (!r) return std::nullopt;
  // An empty answer keeps the folder offered; end of input returns nullopt.
  return Recortar(*r).empty() ? carpetaInicial : Recortar(*r);
}

std::optional<std::string> PersonaTerminal::Pedir(const std::string& caption, const std::string& etiqueta,
                                                  const std::string& valorInicial, const std::string& mascara) {
  err_ << Visible(caption) << '\n' << Visible(etiqueta);
  // A masked prompt does not show its initial value.
  if (!valorInicial.empty() && mascara.empty()) err_ << " [" << Visible(valorInicial) << "]";
  err_ << ' ' << std::flush;
  // A mask means hidden input, with echo off on a terminal.
  auto r = LeerLinea(!mascara.empty());
  if (r && r->empty()) return valorInicial;  // Enter keeps the text already in the box
  return r;
}

bool PersonaTerminal::EsperarInicio() {
  err_ << "Presione Enter para Iniciar" << std::flush;
  auto r = LeerLinea(false);
  if (r) err_ << '\n';
  // False only when input ended before a line was read.
  return r.has_value();
}

void PersonaTerminal::FinDeCorrida(bool, bool) {
  BorrarBarra();
  // Flushes held status lines now, whatever their age.
  VaciarSiEsperan(true);
}

void PersonaTerminal::VerErrores(const std::string& rutaHost) {
  BorrarBarra();
  // An empty path means the error log could not be written.
  if (rutaHost.empty())
    err_ << "No se pudo escribir el registro de errores" << '\n' << std::flush;
  else
    err_ << "Errores: " << Visible(rutaHost) << '\n' << std::flush;
}

}  // namespace trelvo
