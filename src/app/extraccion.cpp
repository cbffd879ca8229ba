// Unpacking the package into the working folder, with its status lines,
// progress and the password sequence.
#include <map>
#include <set>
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
    if (!IgualesSinCaso(nombre, m_.ultimoArchivo_)) c_.AgregarEstado("->\\" + nombre + " .....OK");
    m_.ultimoArchivo_ = nombre;
    vistos_.insert(Mayusculas(nombre));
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

  void Omitido(const std::string& nombre, const std::string& enDisco, int razon) override {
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
    const std::string enDiscoWin = std::string(kCarpetaTemporal) + "\\" + enDisco;
    if (!mensaje.empty()) c_.AgregarEstado(mensaje + " Error al Extraer el archivo :" + nombre + "  en  " + enDiscoWin);
    omitidos_[Mayusculas(nombre)] = {nombre, mensaje.empty() ? "Constraseña incorrecta" : mensaje};
  }

  // A pass has ended: what it reported and did not skip is on disk.
  void CerrarPasada() {
    for (const std::string& clave : vistos_)
      if (!omitidos_.count(clave)) escritos_.insert(clave);
    for (auto& [clave, f] : omitidos_) fallidos_[clave] = f;
    vistos_.clear();
    omitidos_.clear();
  }

  // Entries skipped and never written by any pass: {name, message}.
  std::vector<std::pair<std::string, std::string>> NoEscritos() const {
    std::vector<std::pair<std::string, std::string>> r;
    for (auto& [clave, f] : fallidos_)
      if (!escritos_.count(clave)) r.push_back(f);
    return r;
  }

 private:
  using Fallo = std::pair<std::string, std::string>;
  Mendral& m_;
  Corrida& c_;
  ComponenteZip& zip_;
  std::set<std::string> vistos_, escritos_;
  std::map<std::string, Fallo> omitidos_, fallidos_;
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
