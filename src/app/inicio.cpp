#include "app/inicio.h"

#include <chrono>
#include <functional>

#include "base/ajustes.h"
#include "base/archivos.h"
#include "base/conversiones.h"
#include "base/error.h"
#include "base/lanzador.h"
#include "base/paso.h"
#include "base/registro.h"
#include "base/texto.h"
#include "eval/cifrado.h"
#include "winsvc/prefijo.h"
#include "winsvc/secciones.h"

namespace fs = std::filesystem;

namespace trelvo {

namespace {

constexpr std::string_view kClase = "MendralKelmo";
constexpr std::string_view kDescripcion = "Actualización Kelmo";

// The step rule of start-up: a failing step is kept in fallos, and the next
// one runs.
bool Paso(FallosDeInicio& fallos, const std::function<void()>& paso) {
  std::string descripcion;
  if (Intentar(paso, descripcion)) return true;
  fallos.push_back(descripcion);
  return false;
}

// Registry writes that are refused leave the association as it was.
void Escribir(Registro& r, std::string_view clave, std::string_view valor, FallosDeInicio& fallos) {
  Paso(fallos, [&] { r.EscribirValorRegistro(raices::HKCR, clave, REG_SZ, "", valor); });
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

// The folder and its missing parents (host paths), made through the file
// system.
void CrearCarpetas(SistemaArchivos& archivos, const fs::path& carpeta) {
  std::vector<fs::path> faltan;
  for (fs::path p = carpeta; !p.empty() && !archivos.FolderExists(p.string()); p = p.parent_path()) {
    faltan.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = faltan.rbegin(); it != faltan.rend(); ++it) archivos.CreateFolder(it->string());
}

// Writes the file through the file system (a temporary file renamed over
// it) when its content differs. True when it was written; throws Error when
// it could not be.
bool EscribirSiCambia(SistemaArchivos& archivos, const fs::path& ruta, const std::string& contenido) {
  if (archivos.FileExists(ruta.string()) && archivos.LeerBytes(ruta) == contenido) return false;
  CrearCarpetas(archivos, ruta.parent_path());
  archivos.EscribirBytes(ruta.string(), contenido);
  return true;
}

// A tool that is not installed, or fails, leaves the desktop's caches as
// they were: nothing to report.
void Refrescar(Lanzador& lanzador, const char* herramienta, const fs::path& carpeta) {
  lanzador.EjecutarHerramienta({herramienta, carpeta.string()}, std::chrono::seconds(30));
}

void AsociacionDeEscritorio(SistemaArchivos& archivos, Lanzador& lanzador, const fs::path& ejecutable,
                            const fs::path& datos, FallosDeInicio& fallos) {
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
  bool escrito = false;
  if (Paso(fallos, [&] { escrito = EscribirSiCambia(archivos, datos / "mime" / "packages" / "trelvo.xml", mime); }) &&
      escrito)
    Refrescar(lanzador, "update-mime-database", datos / "mime");
  if (Paso(fallos, [&] { escrito = EscribirSiCambia(archivos, datos / "applications" / "trelvo.desktop", desktop); }) &&
      escrito)
    Refrescar(lanzador, "update-desktop-database", datos / "applications");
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

void RegistrarAsociacion(Registro& registro, SistemaArchivos& archivos, Lanzador& lanzador, const fs::path& ejecutable,
                         const fs::path& carpetaDatos, FallosDeInicio& fallos) {
  const std::string programa = CarpetaEnRegistro(archivos, ejecutable.parent_path()) + "Trelvo.exe";
  const std::string clase(kClase);
  Escribir(registro, ".upd", clase, fallos);
  Escribir(registro, clase, kDescripcion, fallos);
  Escribir(registro, clase + "\\DefaultIcon", programa + " ,0", fallos);
  const std::string rutaComando = clase + "\\shell\\open\\command";
  std::string actual;
  Paso(fallos, [&] {
    std::int32_t tipo = REG_SZ;
    actual = registro.LeerValorRegistro(raices::HKCR, rutaComando, tipo, "");
  });
  if (!actual.empty()) {
    // What follows "%1" (further parameters for the tool) stays.
    const std::size_t p = actual.find("%1");
    Escribir(registro, rutaComando, programa + " " + (p == std::string::npos ? "%1" : actual.substr(p)), fallos);
  } else {
    Escribir(registro, rutaComando, programa + " %1", fallos);
  }
  AsociacionDeEscritorio(archivos, lanzador, ejecutable, carpetaDatos, fallos);
}

std::string LeerRutaRegistro(SistemaArchivos& archivos, const fs::path& carpetaPrograma, FallosDeInicio& fallos) {
  std::string texto;
  Paso(fallos, [&] {
    const fs::path padre = (carpetaPrograma / "").parent_path().parent_path();
    if (!archivos.FolderExists(padre.string())) return;
    // A link that leads to a file counts as the file.
    const SistemaArchivos::Carpeta c = archivos.GetFolder(padre.string());
    for (const auto* nombres : {&c.archivos, &c.enlaces})
      for (const std::string& nombre : *nombres)
        if (IgualesSinCaso(nombre, "DatosConf.ini") && archivos.FileExists((padre / nombre).string())) {
          texto = archivos.LeerTexto((padre / nombre).string(), false);
          return;
        }
  });
  const std::string ruta = LeerSeccionDeTexto(texto, "RutaDeRegistro");
  return ruta.empty() ? std::string(kRutaRegistroPorDefecto) : ruta;
}

AjustesProxy LeerProxy(Registro& registro, std::string_view rutaRegistro, FallosDeInicio& fallos) {
  AjustesProxy p;
  auto leer = [&](const char* nombre) {
    std::string valor;
    Paso(fallos, [&] {
      std::int32_t tipo = REG_SZ;
      valor = registro.LeerValorRegistro(raices::HKLM, rutaRegistro, tipo, nombre);
    });
    return valor;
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

DatosDeInicio Main(Registro& registro, SistemaArchivos& archivos, Lanzador& lanzador, const fs::path& ejecutable) {
  DatosDeInicio d;
  if (Mayusculas(ejecutable.stem().string()) == "TRELVO")
    RegistrarAsociacion(registro, archivos, lanzador, ejecutable, CarpetaDatosXdg(), d.Fallos);
  d.RutaRegistro = LeerRutaRegistro(archivos, ejecutable.parent_path(), d.Fallos);
  d.Proxy = LeerProxy(registro, d.RutaRegistro, d.Fallos);
  return d;
}

}  // namespace trelvo
