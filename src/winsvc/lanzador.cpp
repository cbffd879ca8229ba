/*
 * Starts Windows-style programs and documents on the host. Command lines are split into a program
 * and arguments, Windows paths are mapped through the optional Prefijo, and processes are started
 * detached or waited for. Waits poll on short sleeps and consult the caller's atender callback. A
 * process still running when a wait ends is handed to huerfanos_, which is swept at the start of
 * Iniciar, IniciarLinea and EjecutarYEsperar. Describir turns a thrown Error into a description
 * and a false result.
 */
#include "winsvc/lanzador.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "base/error.h"
#include "winsvc/componentes.h"
#include "winsvc/linea_comandos.h"
#include "winsvc/prefijo.h"
#include "winsvc/ventanas.h"

namespace trelvo {

namespace {

using Cronometro = std::chrono::steady_clock;

constexpr std::size_t kRutaMaxima = 4096;

bool EsBlanco(char c) { return c == ' ' || c == '\t'; }

// A text with a separator or a drive names a path; anything else is a name.
bool EsRuta(std::string_view p) {
  // A colon as the second character counts as a drive, so C:x.exe is a path even without a
  // separator.
  return p.find('/') != std::string_view::npos || p.find('\\') != std::string_view::npos ||
         (p.size() >= 2 && p[1] == ':');
}

// Only Error is caught; any other exception leaves the step and reaches the caller.
bool Describir(std::string& error, const auto& paso) {
  try {
    paso();
    return true;
  } catch (const Error& e) {
    error = e.Descripcion();
  }
  return false;
}

}  // namespace

std::string LanzadorDelSistema::RutaDePrograma(std::string_view programa) const {
  if (!EsRuta(programa)) return std::string(programa);
  // A host path, or the lack of a prefix to map through, leaves the text as written.
  if (EsRutaHost(programa) || !prefijo_) return std::string(programa);
  return prefijo_->AHost(programa).string();
}

bool LanzadorDelSistema::EsArchivo(std::string_view programa) const {
  try {
    struct stat st {};
    const std::string host = RutaDePrograma(programa);
    // A bare name never counts as a file here, and a path the prefix cannot map counts as no file.
    return EsRuta(programa) && ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  } catch (const Error&) {
    return false;
  }
}

std::vector<std::string> LanzadorDelSistema::Argumentos(std::string_view linea) const {
  LineaDeComandos l = CortarPrograma(linea);
  // A quoted program, or a first word that already names a file, is kept as CortarPrograma split
  // it.
  if (!l.entreComillas && !EsArchivo(l.programa)) {
    // C:\Archivos de programa\x.exe /s: the shortest run of words that names
    // an existing file is the program.
    std::size_t i = 0;
    while (i < linea.size() && EsBlanco(linea[i])) ++i;
    const std::string_view resto = linea.substr(i);
    bool primera = true;
    // For C:\Archivos de programa\x.exe /s the tries are C:\Archivos de, then C:\Archivos de
    // programa\x.exe, which is taken with /s left as arguments. The first word alone is skipped
    // because it already failed above. When no prefix matches, the first split stands.
    for (std::size_t k = 0; k < resto.size();) {
      while (k < resto.size() && !EsBlanco(resto[k])) ++k;
      if (k > kRutaMaxima) break;  // no path is longer: the search stays linear
      if (!primera && EsArchivo(resto.substr(0, k))) {
        l.programa = std::string(resto.substr(0, k));
        while (k < resto.size() && EsBlanco(resto[k])) ++k;
        l.argumentos = std::string(resto.substr(k));
        break;
      }
      primera = false;
      while (k < resto.size() && EsBlanco(resto[k])) ++k;
    }
  }
  // Only the chosen program is mapped; the arguments are split and passed as written.
  std::vector<std::string> args{RutaDePrograma(l.programa)};
  for (auto& a : DividirArgumentos(l.argumentos)) args.push_back(std::move(a));
  return args;
}

bool LanzadorDelSistema::Iniciar(const std::string& rutaHost, std::string& error) {
  huerfanos_.Recoger();
  return Describir(error, [&] { IniciarDesligado({rutaHost}, ""); });
}

bool LanzadorDelSistema::Abrir(const std::string& rutaHost) {
  std::string error;
  // A file's viewer starts in the file's folder.
  const std::size_t barra = rutaHost.rfind('/');
  // Only an absolute path gives a folder: /tmp/a.txt gives /tmp, /a.txt gives /, and a relative
  // path gives none.
  const std::string carpeta = !rutaHost.empty() && rutaHost[0] == '/' && barra != std::string::npos
                                  ? rutaHost.substr(0, barra == 0 ? 1 : barra)
                                  : std::string();
  return Describir(error, [&] { IniciarDesligado({"xdg-open", rutaHost}, rutaHost, carpeta); });
}

bool LanzadorDelSistema::IniciarLinea(const std::string& linea, std::string& error) {
  huerfanos_.Recoger();
  return Describir(error, [&] {
    const LineaDeComandos l = CortarPrograma(linea);
    // An empty program is refused before any process starts.
    if (l.programa.empty()) throw Error(errores::kLlamadaNoValida);
    IniciarDesligado(Argumentos(linea), l.programa);
  });
}

bool LanzadorDelSistema::AbrirConShell(const std::string& documento) {
  std::string destino = documento;
  // Texts with :// and bare names go to xdg-open untouched; only other paths are mapped through
  // the prefix, and a failed mapping returns false.
  if (EsRuta(documento) && documento.find("://") == std::string::npos) {
    try {
      destino = RutaDePrograma(documento);
    } catch (const Error&) {
      return false;
    }
  }
  // Never an option for xdg-open.
  if (destino.empty() || destino.front() == '-') return false;
  return Abrir(destino);
}

bool LanzadorDelSistema::EjecutarYEsperar(const std::string& linea, const AtenderEspera& atender, std::string& error) {
  huerfanos_.Recoger();
  // An empty line counts as done without starting anything.
  if (linea.empty()) return true;
  pid_t pid = 0;
  const bool iniciado = Describir(error, [&] {
    const LineaDeComandos l = CortarPrograma(linea);
    if (l.programa.empty()) throw Error(errores::kLlamadaNoValida);
    pid = IniciarProceso(Argumentos(linea), l.programa);
  });
  if (!iniciado) return false;

  // While the process runs; with a display, no longer than its top-level
  // window, once it has shown one.
  Ventanas ventanas;
  std::uint32_t ventana = 0;
  auto proximaBusqueda = Cronometro::now();
  for (;;) {
    // A false from atender ends the wait but not the process, which huerfanos_ keeps from then on.
    if (atender && !atender()) {
      huerfanos_.Agregar(pid);
      return true;
    }
    if (Terminado(pid)) return true;
    if (ventanas.HayPantalla()) {
      // Until a window is found, the search runs at most every 200 ms. After that, each 10 ms
      // round only checks that the window still exists, and its closing ends the wait.
      if (ventana == 0 && Cronometro::now() >= proximaBusqueda) {
        ventana = ventanas.BuscarVentanaDeProceso(pid);
        proximaBusqueda = Cronometro::now() + std::chrono::milliseconds(200);
      } else if (ventana != 0 && !ventanas.ExisteVentana(ventana)) {
        huerfanos_.Agregar(pid);
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void LanzadorDelSistema::EsperarSegundos(float segundos, const AtenderEspera& atender) {
  const auto inicio = Cronometro::now();
  for (;;) {
    if (atender && !atender()) return;
    const float transcurrido = std::chrono::duration<float>(Cronometro::now() - inicio).count();
    // kPausaMaximaSegundos caps every pause; a zero or negative request returns after the first
    // atender call.
    if (transcurrido >= segundos || transcurrido > kPausaMaximaSegundos) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string LanzadorDelSistema::RutaDeComponente(std::string_view archivo) const {
  try {
    // Host paths are returned even without a prefix; every other form needs one.
    if (EsRutaHost(archivo)) return std::string(archivo);
    if (!prefijo_) return "";
    if (EsRuta(archivo)) return prefijo_->AHost(archivo).string();
    // A bare name is looked for where the system keeps its components; the
    // host's library search never sees it.
    for (const char* carpeta : {"C:\\windows\\system32\\", "C:\\windows\\"}) {
      const std::string host = prefijo_->AHost(std::string(carpeta) + std::string(archivo)).string();
      struct stat st {};
      if (::stat(host.c_str(), &st) == 0) return host;
    }
  } catch (const Error&) {
  }
  return "";
}

std::int32_t LanzadorDelSistema::RegistrarDll(const std::string& archivo) {
  // An empty name and a name that cannot be mapped get distinct codes; only a found host path
  // reaches RegistrarDllHost.
  if (archivo.empty()) return codigos_dll::kNombreVacio;
  const std::string host = RutaDeComponente(archivo);
  return host.empty() ? codigos_dll::kNoCargado : RegistrarDllHost(host);
}

std::int32_t LanzadorDelSistema::DesRegistrarDll(const std::string& archivo) {
  if (archivo.empty()) return codigos_dll::kNombreVacio;
  const std::string host = RutaDeComponente(archivo);
  return host.empty() ? codigos_dll::kNoCargado : DesRegistrarDllHost(host);
}

}  // namespace trelvo
