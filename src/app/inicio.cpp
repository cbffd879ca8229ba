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
#include "icono_trelvo.h"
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

// A desktop entry's string value: backslash escapes.
std::string ValorDeCadena(std::string_view s) {
  std::string r;
  for (char c : s) {
    if (c == '\\')
      r += "\\\\";
    else if (c == '\n')
      r += "\\n";
    else
      r += c;
  }
  return r;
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
  return ValorDeCadena(a);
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

// Writes the file when its content differs. Outside the prefix: only in a
// folder of this account, never through a link (the file system's own
// writer for the program's files). True when it was written; throws Error
// when it could not be.
bool EscribirSiCambia(SistemaArchivos& archivos, const fs::path& ruta, const std::string& contenido) {
  if (archivos.FileExists(ruta.string()) && archivos.LeerBytes(ruta) == contenido) return false;
  archivos.EscribirPropio(
      ruta.parent_path(), ruta.filename().string(),
      [&](const std::function<void(std::string_view)>& poner) { poner(contenido); }, false);
  return true;
}

// A tool that is not installed, or fails, leaves the desktop's caches as
// they were: nothing to report.
void Refrescar(Lanzador& lanzador, const char* herramienta, const fs::path& carpeta) {
  lanzador.EjecutarHerramienta({herramienta, carpeta.string()}, std::chrono::seconds(30));
}

// ---- Desktop integration --------------------------------------------------
// The package installs the desktop entry, the MIME type and the icon; a
// per-user copy is written only where they are missing, and goes again when
// they appear or when the program it names is gone.

constexpr std::string_view kMarcaPropia = "X-Trelvo-Usuario=1";

struct ArchivosDeEscritorio {
  fs::path entrada, mime, icono;
};

ArchivosDeEscritorio DeEscritorio(const fs::path& datos) {
  return {datos / "applications" / "trelvo.desktop", datos / "mime" / "packages" / "trelvo.xml",
          datos / "icons" / "hicolor" / "scalable" / "apps" / "trelvo.svg"};
}

// The file's bytes; "" when it is missing or cannot be read.
std::string Leer(SistemaArchivos& archivos, const fs::path& ruta) {
  if (!archivos.FileExists(ruta.string())) return {};
  std::string texto, descripcion;
  Intentar([&] { texto = archivos.LeerBytes(ruta); }, descripcion);
  return texto;
}

// A desktop entry this program wrote: marked, or the unmarked form that
// earlier versions wrote.
bool EntradaPropia(const std::string& texto) {
  return texto.find("\n" + std::string(kMarcaPropia) + "\n") != std::string::npos ||
         texto.rfind("[Desktop Entry]\nType=Application\nName=Trelvo\nComment=" + std::string(kDescripcion) + "\nExec=",
                     0) == 0;
}

std::string DesdeValorDeCadena(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      r += s[i];
      continue;
    }
    const char n = s[++i];
    r += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
  }
  return r;
}

// The program an entry starts: TryExec, else the first argument of Exec.
fs::path ProgramaDeLaEntrada(const std::string& texto) {
  auto valor = [&](std::string_view clave) -> std::string {
    const std::string buscado = "\n" + std::string(clave) + "=";
    const std::size_t p = texto.find(buscado);
    if (p == std::string::npos) return {};
    const std::size_t desde = p + buscado.size();
    return DesdeValorDeCadena(texto.substr(desde, texto.find('\n', desde) - desde));
  };
  if (std::string programa = valor("TryExec"); !programa.empty()) return programa;
  const std::string exec = valor("Exec");
  std::string programa;
  if (!exec.empty() && exec.front() == '"') {
    for (std::size_t i = 1; i < exec.size() && exec[i] != '"'; ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      programa += exec[i];
    }
  } else {
    programa = exec.substr(0, exec.find(' '));
  }
  return Reemplazar(programa, "%%", "%");
}

// The folders of $XDG_DATA_DIRS (the system's shared data).
std::vector<fs::path> CarpetasDelSistema() {
  std::string dirs = Ajuste("XDG_DATA_DIRS", "");
  if (dirs.empty()) dirs = "/usr/local/share/:/usr/share/";
  std::vector<fs::path> r;
  for (std::size_t i = 0; i <= dirs.size();) {
    std::size_t fin = dirs.find(':', i);
    if (fin == std::string::npos) fin = dirs.size();
    if (fin > i && dirs[i] == '/') r.emplace_back(dirs.substr(i, fin - i));
    i = fin + 1;
  }
  return r;
}

bool EnElSistema(const SistemaArchivos& archivos, const fs::path& relativa) {
  for (const fs::path& c : CarpetasDelSistema())
    if (archivos.FileExists((c / relativa).string())) return true;
  return false;
}

// Removes the per-user copies this program wrote, and refreshes the
// desktop's databases when something went.
void QuitarCopiasPropias(SistemaArchivos& archivos, Lanzador& lanzador, const ArchivosDeEscritorio& a,
                         FallosDeInicio& fallos) {
  auto quitar = [&](const fs::path& ruta) { return Paso(fallos, [&] { archivos.DeleteFile(ruta.string(), true); }); };
  const bool entrada = EntradaPropia(Leer(archivos, a.entrada)) && quitar(a.entrada);
  const bool mime =
      Leer(archivos, a.mime).find("<mime-type type=\"" + std::string(kTipoMimePaquete) + "\">") != std::string::npos &&
      quitar(a.mime);
  if (Leer(archivos, a.icono).find("<svg") != std::string::npos && (entrada || mime)) quitar(a.icono);
  if (mime) Refrescar(lanzador, "update-mime-database", a.mime.parent_path().parent_path());
  if (entrada) Refrescar(lanzador, "update-desktop-database", a.entrada.parent_path());
}

void AsociacionDeEscritorio(SistemaArchivos& archivos, Lanzador& lanzador, const fs::path& ejecutable,
                            const fs::path& datos, FallosDeInicio& fallos) {
  if (datos.empty()) return;
  const ArchivosDeEscritorio a = DeEscritorio(datos);
  if (EnElSistema(archivos, "applications/trelvo.desktop") && EnElSistema(archivos, "mime/packages/trelvo.xml")) {
    // The package's own are there: a per-user copy would only shadow them.
    QuitarCopiasPropias(archivos, lanzador, a, fallos);
    return;
  }
  Paso(fallos, [&] { EscribirSiCambia(archivos, a.icono, std::string(kIconoTrelvo)); });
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
      // Desktops ignore the entry once its program is gone.
      "TryExec=" +
      ValorDeCadena(ejecutable.string()) +
      "\n"
      "Icon=" +
      ValorDeCadena(a.icono.string()) +
      "\n"
      "MimeType=" +
      std::string(kTipoMimePaquete) +
      ";\n"
      "NoDisplay=true\n"
      "Terminal=false\n" +
      std::string(kMarcaPropia) + "\n";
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
      "    <icon name=\"trelvo\"/>\n"
      "    <glob pattern=\"*.upd\"/>\n"
      "  </mime-type>\n"
      "</mime-info>\n";
  bool escrito = false;
  if (Paso(fallos, [&] { escrito = EscribirSiCambia(archivos, a.mime, mime); }) && escrito)
    Refrescar(lanzador, "update-mime-database", datos / "mime");
  if (Paso(fallos, [&] { escrito = EscribirSiCambia(archivos, a.entrada, desktop); }) && escrito)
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

void QuitarEntradaHuerfana(SistemaArchivos& archivos, Lanzador& lanzador, const fs::path& carpetaDatos,
                           FallosDeInicio& fallos) {
  if (carpetaDatos.empty()) return;
  const ArchivosDeEscritorio a = DeEscritorio(carpetaDatos);
  const std::string texto = Leer(archivos, a.entrada);
  if (texto.empty() || !EntradaPropia(texto)) return;
  const fs::path programa = ProgramaDeLaEntrada(texto);
  if (programa.is_absolute() && archivos.TipoDe(programa.string()) == SistemaArchivos::Tipo::Nada)
    QuitarCopiasPropias(archivos, lanzador, a, fallos);
}

DatosDeInicio Main(Registro& registro, SistemaArchivos& archivos, Lanzador& lanzador, const fs::path& ejecutable) {
  DatosDeInicio d;
  // A per-user entry whose program is gone goes, whichever program starts.
  QuitarEntradaHuerfana(archivos, lanzador, CarpetaDatosXdg(), d.Fallos);
  if (Mayusculas(ejecutable.stem().string()) == "TRELVO")
    RegistrarAsociacion(registro, archivos, lanzador, ejecutable, CarpetaDatosXdg(), d.Fallos);
  d.RutaRegistro = LeerRutaRegistro(archivos, ejecutable.parent_path(), d.Fallos);
  d.Proxy = LeerProxy(registro, d.RutaRegistro, d.Fallos);
  return d;
}

}  // namespace trelvo
