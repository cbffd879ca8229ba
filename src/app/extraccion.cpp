// Unpacking the package into the working folder, with its status lines,
// progress and the password sequence.
#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

#include "app/mendral.h"
#include "base/error.h"
#include "base/paquete.h"
#include "winsvc/apartado.h"

namespace trelvo {

namespace {
constexpr int kSinClave = 106, kErrorTamano = 108, kErrorDestino = 113;
}  // namespace

// The package reader's notifications, as the window handles them.
class AvisosDeExtraccion : public NotificacionesZip {
 public:
  AvisosDeExtraccion(Mendral& m, LectorPaquete& zip) : m_(m), c_(m.corrida_), zip_(zip) {}

  void ArchivoActual(const std::string& nombre) override {
    if (!IgualesSinCaso(nombre, m_.ultimoArchivo_)) c_.AgregarEstado("->\\" + ControlesVisibles(nombre) + " .....OK");
    m_.ultimoArchivo_ = nombre;
    Anotar(nombre, false);
    c_.AtenderEventos();
    if (c_.Cancelado()) zip_.Abortar();
  }

  void Progreso(int porcentaje) override {
    c_.MostrarProgreso(porcentaje);
    c_.AtenderEventos();
    if (c_.Cancelado()) zip_.Abortar();
  }

  void Terminado(long archivos) override {
    c_.AgregarEstado(std::to_string(archivos) + " Archvios a Actualizar " + std::string(CRLF));
    m_.extraccionTerminada_ = true;
  }

  void Omitido(const std::string& nombre, const std::string& enDisco, int razon, const std::string& causa) override {
    std::string mensaje;
    switch (razon) {
      case kSinClave:
        if (m_.pideContrasena_) {
          zip_.Abortar();
          m_.extraccionTerminada_ = true;
          mensaje = "Constraseña incorrecta";
        }
        m_.pideContrasena_ = true;
        break;
      case kErrorTamano: mensaje = "Error de tamaño de archivo"; break;
      case kErrorDestino: mensaje = "Error de Acceso a Destino"; break;
      default: return;
    }
    // The cause, when known, says what the person can do about it.
    if (!mensaje.empty() && !causa.empty()) mensaje += " (" + causa + ")";
    // A name from the package is shown as it is, its control characters
    // visible: a line break in it must not forge lines in the list or the logs.
    const std::string visible = ControlesVisibles(nombre);
    const std::string enDiscoWin = std::string(kCarpetaTemporal) + "\\" + ControlesVisibles(enDisco);
    if (!mensaje.empty())
      c_.AgregarEstado(mensaje + " Error al Extraer el archivo :" + visible + "  en  " + enDiscoWin);
    Anotar(nombre, true);
    omitidos_[Mayusculas(nombre)] = {visible, mensaje.empty() ? "Constraseña incorrecta" : mensaje};
  }

  // A pass has ended: what it reported and did not skip is on disk.
  void CerrarPasada() {
    for (auto& [k, f] : omitidos_) fallidos_[k] = f;
    omitidos_.clear();
    ++pasada_;
  }

  // Entries skipped and never written by any pass, in the package's order:
  // {name, message}. Names that differ only in letter case are one file on
  // disk. What each pass reported waits on disk, not in memory (a package
  // may hold many thousands of entries), and is read once here, when
  // something was skipped.
  std::vector<std::pair<std::string, std::string>> NoEscritos() const {
    struct Estado {
      std::uint64_t primera = UINT64_MAX;  // where the name came first
      std::vector<unsigned char> pasadas;  // 1: reported, 2: skipped, in that pass
    };
    std::unordered_map<std::string, Estado> estados;
    for (auto& [k, f] : fallidos_) estados[k];
    if (!estados.empty()) {
      // Read through a window: most notices cost no system call.
      std::string ventana;
      std::uint64_t inicioVentana = 0, desde = 0, numero = 0;
      const std::uint64_t total = notas_.Tamano();
      auto leer = [&](std::size_t n) -> const char* {
        if (desde + n > total) return nullptr;
        if (desde < inicioVentana || desde + n > inicioVentana + ventana.size()) {
          ventana.resize(
              static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(n, 64 * 1024), total - desde)));
          if (!notas_.Leer(desde, ventana.data(), ventana.size())) return nullptr;
          inicioVentana = desde;
        }
        const char* p = ventana.data() + (desde - inicioVentana);
        desde += n;
        return p;
      };
      while (desde < total) {
        const char* c = leer(kCabecera);
        if (c == nullptr) break;
        const unsigned pasada = static_cast<unsigned char>(c[0]);
        const bool omitido = c[1] != 0;
        std::uint32_t largo;
        std::memcpy(&largo, c + 2, 4);
        const char* nombre = leer(largo);
        if (nombre == nullptr) break;
        auto it = estados.find(Mayusculas(std::string_view(nombre, largo)));
        if (it != estados.end()) {
          Estado& e = it->second;
          e.primera = std::min(e.primera, numero);
          if (e.pasadas.size() <= pasada) e.pasadas.resize(pasada + 1, 0);
          e.pasadas[pasada] |= omitido ? 2 : 1;
        }
        ++numero;
      }
    }
    std::vector<std::pair<std::uint64_t, const Fallo*>> orden;
    for (auto& [k, f] : fallidos_) {
      const Estado& e = estados[k];
      const bool escrito = std::any_of(e.pasadas.begin(), e.pasadas.end(), [](unsigned char x) { return x == 1; });
      if (!escrito) orden.emplace_back(e.primera, &f);
    }
    std::sort(orden.begin(), orden.end());
    std::vector<std::pair<std::string, std::string>> r;
    for (auto& [p, f] : orden) r.push_back(*f);
    return r;
  }

 private:
  using Fallo = std::pair<std::string, std::string>;
  static constexpr std::size_t kCabecera = 6;  // pass, skipped, length

  void Anotar(const std::string& nombre, bool omitido) {
    char c[kCabecera] = {static_cast<char>(pasada_), static_cast<char>(omitido ? 1 : 0)};
    const auto largo = static_cast<std::uint32_t>(nombre.size());
    std::memcpy(c + 2, &largo, 4);
    notas_.Agregar(std::string_view(c, kCabecera));
    notas_.Agregar(nombre);
  }

  Mendral& m_;
  Corrida& c_;
  LectorPaquete& zip_;
  Apartado notas_;  // per notice: pass, skipped or reported, the name
  unsigned pasada_ = 0;
  std::map<std::string, Fallo> omitidos_, fallidos_;  // by folded name
};

void Mendral::Extraxion() {
  ColParametros& parametros = corrida_.Parametros();
  corrida_.MostrarProgreso(0);
  std::string destino = parametros.Valor("DST");
  const std::string ori = parametros.Valor("ORI");
  if (ori.empty() || !ctx_.archivos.FileExists(ori)) {
    ctx_.persona.Mensaje("Archivo de importación inexistente", std::string(kTitulo), Icono::Exclamacion,
                         Botones::Aceptar);
    return;
  }
  if (TerminaCon(destino, "\\")) destino.pop_back();
  const std::string tmp(kCarpetaTemporal);
  corrida_.AgregarEstado("Carpeta Temporal: " + tmp);
  corrida_.AgregarEstado("Carpeta Destino: " + destino);
  std::string ignorada;
  Corrida::Intentar(
      [&] {
        if (!ctx_.archivos.FolderExists(destino)) ctx_.archivos.CreateFolder(destino);
      },
      ignorada);
  Corrida::Intentar(
      [&] {
        if (ctx_.archivos.FolderExists(tmp))
          ctx_.archivos.DeleteFile(tmp + "\\*", true);
        else
          ctx_.archivos.CreateFolder(tmp);
      },
      ignorada);
  corrida_.AgregarEstado("Extractando contenido en " + destino);

  // Built through the context: its writes go through the context's file system.
  const std::unique_ptr<LectorPaquete> lector = ctx_.paquetes.NuevoLector(ctx_.archivos);
  LectorPaquete& zip = *lector;
  AvisosDeExtraccion avisos(*this, zip);
  ResultadoZip resultado;
  Corrida::Intentar(
      [&] {
        // The file the signature check read, when it was opened.
        if (paquete_.Abierto())
          zip.Archivo(paquete_.fd());
        else
          zip.Archivo(ctx_.archivos.AHost(ori));
        zip.Destino(ctx_.archivos.AHost(tmp));
      },
      resultado.error);
  extraccionTerminada_ = pideContrasena_ = false;

  auto pasada = [&] {
    resultado = zip.Extraer(avisos);
    avisos.CerrarPasada();
  };
  if (resultado.error.empty()) pasada();
  if (corrida_.Cancelado()) return;

  if (resultado.abierto && pideContrasena_) {
    extraccionTerminada_ = false;
    std::string clave;
    if (parametros.Existe("INGCONT") && !parametros.Valor("INGCONT").empty()) {
      clave = parametros.Valor("INGCONT");
    } else {
      bool cancelada = false;
      clave = corrida_.DevolverPass(cancelada);
      if (cancelada) {
        corrida_.Cancelar();
        return;
      }
    }
    zip.Contrasena(clave);
    pasada();
    if (corrida_.Cancelado()) return;
  }

  // What the extraction finally did not write is a failure of the run.
  if (!resultado.abierto) {
    const std::string motivo = resultado.error.empty() ? "No se pudo abrir el paquete" : resultado.error;
    corrida_.AgregarEstado("Error al Extraer el Paquete " + ori + ": " + motivo);
    corrida_.AgregarError(kOrigenExtraccion, ori, motivo);
    extraccionTerminada_ = true;
    return;
  }
  for (auto& [nombre, mensaje] : avisos.NoEscritos()) corrida_.AgregarError(kOrigenExtraccion, nombre, mensaje);
  if (resultado.abortado)
    corrida_.AgregarError(kOrigenExtraccion, ori, "Extracción interrumpida: Constraseña incorrecta");
}

}  // namespace trelvo
