// Unpacking the package into the working folder, with its status lines,
// progress and the password sequence.
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "app/mendral.h"
#include "base/error.h"
#include "winsvc/zip.h"

namespace trelvo {

namespace {
constexpr int kSinClave = 106, kErrorTamano = 108, kErrorDestino = 113;
}  // namespace

// The package reader's notifications, as the window handles them.
class AvisosDeExtraccion : public NotificacionesZip {
 public:
  AvisosDeExtraccion(Mendral& m, ComponenteZip& zip) : m_(m), c_(m.corrida_), zip_(zip) {}

  void ArchivoActual(const std::string& nombre) override {
    if (!IgualesSinCaso(nombre, m_.ultimoArchivo_)) c_.AgregarEstado("->\\" + ControlesVisibles(nombre) + " .....OK");
    m_.ultimoArchivo_ = nombre;
    vistos_.insert(Posicion(nombre));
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
    omitidos_[Posicion(nombre)] = {visible, mensaje.empty() ? "Constraseña incorrecta" : mensaje};
  }

  // A pass has ended: what it reported and did not skip is on disk.
  void CerrarPasada() {
    for (std::size_t p : vistos_)
      if (!omitidos_.count(p)) escritos_.insert(p);
    for (auto& [p, f] : omitidos_) fallidos_[p] = f;
    vistos_.clear();
    omitidos_.clear();
  }

  // Entries skipped and never written by any pass, in the package's order:
  // {name, message}.
  std::vector<std::pair<std::string, std::string>> NoEscritos() const {
    std::vector<std::pair<std::string, std::string>> r;
    for (auto& [p, f] : fallidos_)
      if (!escritos_.count(p)) r.push_back(f);
    return r;
  }

 private:
  using Fallo = std::pair<std::string, std::string>;

  // Where an entry first came, the passes reading the package in order.
  // Names that differ only in letter case are one file on disk.
  std::size_t Posicion(const std::string& nombre) {
    return posiciones_.emplace(Mayusculas(nombre), posiciones_.size()).first->second;
  }

  Mendral& m_;
  Corrida& c_;
  ComponenteZip& zip_;
  std::unordered_map<std::string, std::size_t> posiciones_;
  std::set<std::size_t> vistos_, escritos_;
  std::map<std::size_t, Fallo> omitidos_, fallidos_;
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

  ComponenteZip zip;
  AvisosDeExtraccion avisos(*this, zip);
  ResultadoZip resultado;
  Corrida::Intentar(
      [&] {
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
