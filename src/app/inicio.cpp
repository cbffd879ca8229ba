#include "app/inicio.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "base/ajustes.h"
#include "base/conversiones.h"
#include "base/error.h"
#include "base/texto.h"
#include "eval/cifrado.h"
#include "winsvc/archivos.h"
#include "winsvc/procesos.h"
#include "winsvc/registro.h"
#include "winsvc/secciones.h"

namespace fs = std::filesystem;

namespace trelvo {

namespace {

constexpr std::string_view kClase = "MendralKelmo";
constexpr std::string_view kDescripcion = "Actualización Kelmo";

// Registry writes that are refused leave the association as it was.
void Escribir(Registro& r, std::string_view clave, std::string_view valor) {
  try {
    r.EscribirValorRegistro(raices::HKCR, clave, REG_SZ, "", valor);
  } catch (const std::exception&) {
  }
}

// The program folder as the registry shows it: a Windows path inside a
// drive, else the host path, with its separator at the end.
std::string CarpetaEnRegistro(const SistemaArchivos& archivos, const fs::path& carpeta) {
  std::string c = archivos.AWindows(carpeta);
  const bool host = EsRutaHost(c);
  const char sep = host ? '/' : '\\';
  if (c.empty() || c.back() != sep) c += sep;
  return c;
}

// One argument of a desktop entry's Exec key, quoted when it must be, then
// escaped as the key's string value.
std::string ArgumentoExec(const std::string& arg) {
  static const std::string kReservados = " \t\n\"'\\><~|&;$*?#()`";
  std::string a;
  for (char c : arg) {
    if (c == '%')
      a += "%%";
    else
      a += c;
  }
  if (a.find_first_of(kReservados) != std::string::npos) {
    std::string q = "\"";
    for (char c : a) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
      q += c;
    }
    a = q + "\"";
  }
  std::string r;
  for (char c : a) {
    if (c == '\\')
      r += "\\\\";
    else if (c == '\n')
      r += "\\n";
    else
      r += c;
  }
  return r;
}

std::string XmlEscapado(std::string_view s) {
  std::string r;
  for (char c : s) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      default: r += c;
    }
  }
  return r;
}

// Writes the file when its content differs, through a temporary file renamed
// over it. True when it was written.
bool EscribirSiCambia(const fs::path& ruta, const std::string& contenido) {
  std::error_code ec;
  {
    std::ifstream f(ruta, std::ios::binary);
    if (f) {
      std::ostringstream ss;
      ss << f.rdbuf();
      if (ss.str() == contenido) return false;
    }
  }
  fs::create_directories(ruta.parent_path(), ec);
  const fs::path temporal = ruta.string() + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream f(temporal, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f << contenido;
    f.flush();
    if (!f) {
      f.close();
      fs::remove(temporal, ec);
      return false;
    }
  }
  fs::rename(temporal, ruta, ec);
  if (ec) {
    fs::remove(temporal, ec);
    return false;
  }
  return true;
}

void Refrescar(const char* herramienta, const fs::path& carpeta) {
  EjecutarCallado({herramienta, carpeta.string()}, std::chrono::seconds(30));
}

void AsociacionDeEscritorio(const fs::path& ejecutable, const fs::path& datos) {
  if (datos.empty()) return;
  const std::string desktop =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Trelvo\n"
      "Comment=" +
      std::string(kDescripcion) +
      "\n"
      "Exec=" +
      ArgumentoExec(ejecutable.string()) +
      " %f\n"
      "MimeType=" +
      std::string(kTipoMimePaquete) +
      ";\n"
      "NoDisplay=true\n"
      "Terminal=false\n";
  const std::string mime =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"" +
      std::string(kTipoMimePaquete) +
      "\">\n"
      "    <comment>" +
      XmlEscapado(kDescripcion) +
      "</comment>\n"
      "    <sub-class-of type=\"application/zip\"/>\n"
      "    <glob pattern=\"*.upd\"/>\n"
      "  </mime-type>\n"
      "</mime-info>\n";
  if (EscribirSiCambia(datos / "mime" / "packages" / "trelvo.xml", mime))
    Refrescar("update-mime-database", datos / "mime");
  if (EscribirSiCambia(datos / "applications" / "trelvo.desktop", desktop))
    Refrescar("update-desktop-database", datos / "applications");
}

}  // namespace

std::string FraseProxy() {
  const std::string f = Ajuste("TRELVO_FRASE_PROXY", "");
  return f.empty() ? std::string("la frase de control fija del 1999") : f;
}

fs::path CarpetaDatosXdg() {
  const std::string xdg = Ajuste("XDG_DATA_HOME", "");
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  const std::string home = Ajuste("HOME", "");
  if (home.empty()) return {};
  return fs::path(home) / ".local" / "share";
}

void RegistrarAsociacion(Registro& registro, const SistemaArchivos& archivos, const fs::path& ejecutable,
                         const fs::path& carpetaDatos) {
  const std::string programa = CarpetaEnRegistro(archivos, ejecutable.parent_path()) + "Trelvo.exe";
  const std::string clase(kClase);
  Escribir(registro, ".upd", clase);
  Escribir(registro, clase, kDescripcion);
  Escribir(registro, clase + "\\DefaultIcon", programa + " ,0");
  const std::string rutaComando = clase + "\\shell\\open\\command";
  std::string actual;
  try {
    std::int32_t tipo = REG_SZ;
    actual = registro.LeerValorRegistro(raices::HKCR, rutaComando, tipo, "");
  } catch (const std::exception&) {
  }
  if (!actual.empty()) {
    // What follows "%1" (further parameters for the tool) stays.
    const std::size_t p = actual.find("%1");
    Escribir(registro, rutaComando, programa + " " + (p == std::string::npos ? "%1" : actual.substr(p)));
  } else {
    Escribir(registro, rutaComando, programa + " %1");
  }
  try {
    AsociacionDeEscritorio(ejecutable, carpetaDatos);
  } catch (const std::exception&) {
  }
}

std::string LeerRutaRegistro(SistemaArchivos& archivos, const fs::path& carpetaPrograma) {
  std::string texto;
  try {
    const fs::path padre = (carpetaPrograma / "").parent_path().parent_path();
    std::error_code ec;
    for (fs::directory_iterator it(padre, ec), fin; !ec && it != fin; it.increment(ec)) {
      if (IgualesSinCaso(it->path().filename().string(), "DatosConf.ini") && it->is_regular_file(ec)) {
        texto = archivos.LeerTexto(it->path().string(), false);
        break;
      }
    }
  } catch (const std::exception&) {
    texto.clear();
  }
  const std::string ruta = LeerSeccionDeTexto(texto, "RutaDeRegistro");
  return ruta.empty() ? std::string(kRutaRegistroPorDefecto) : ruta;
}

AjustesProxy LeerProxy(Registro& registro, std::string_view rutaRegistro) {
  AjustesProxy p;
  auto leer = [&](const char* nombre) {
    try {
      std::int32_t tipo = REG_SZ;
      return registro.LeerValorRegistro(raices::HKLM, rutaRegistro, tipo, nombre);
    } catch (const std::exception&) {
      return std::string();
    }
  };
  try {
    p.UsaProxy = LeerNumeroLeniente(leer("ProxyUsa")) == 1;
  } catch (const Error&) {
    p.UsaProxy = false;  // an overflowing number is not 1
  }
  if (!p.UsaProxy) return p;
  p.ProxyHostPuerto = leer("ProxyHosyPuerto");
  p.ProxyUsuario = leer("ProxyUsu");
  p.ProxyContrasena = EncDesEncTexto(leer("ProxyPass"), FraseProxy(), -1);
  return p;
}

DatosDeInicio Main(Registro& registro, SistemaArchivos& archivos, const fs::path& ejecutable) {
  DatosDeInicio d;
  if (Mayusculas(ejecutable.stem().string()) == "TRELVO")
    RegistrarAsociacion(registro, archivos, ejecutable, CarpetaDatosXdg());
  d.RutaRegistro = LeerRutaRegistro(archivos, ejecutable.parent_path());
  d.Proxy = LeerProxy(registro, d.RutaRegistro);
  return d;
}

}  // namespace trelvo
