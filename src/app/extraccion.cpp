// Unpacking the package into the working folder, with its status lines,
// progress and the password sequence.
#include <map>
#include <set>
#include <vector>

#include "app/mendral.h"
#include "winsvc/zip.h"
#include "base/error.h"
#include "winsvc/archivos.h"

namespace trelvo {

namespace {

constexpr int kSinClave = 106, kErrorTamano = 108, kErrorDestino = 113;

class Avisos : public NotificacionesZip {
 public:
  Avisos(Mendral& m, ComponenteZip& zip) : m_(m), zip_(zip) {}

  void ArchivoActual(const std::string& nombre) override {
    if (!IgualesSinCaso(nombre, m_.UltimoArchivo))
      m_.AgregarEstado("->\\" + nombre + " .....OK");
    m_.UltimoArchivo = nombre;
    vistos_.insert(Mayusculas(nombre));
    m_.ctx.persona.AtenderEventos();
  }

  void Progreso(int porcentaje) override {
    m_.MostrarProgreso(porcentaje);
    m_.ctx.persona.AtenderEventos();
  }

  void Terminado(long archivos) override {
    m_.AgregarEstado(std::to_string(archivos) + " Archvios a Actualizar " + std::string(CRLF));
    m_.ExtraccionTerminada = true;
  }

  void Omitido(const std::string& nombre, const std::string& enDisco, int razon) override {
    std::string mensaje;
    switch (razon) {
      case kSinClave:
        if (m_.PideContrasena) {
          zip_.Abortar();
          m_.ExtraccionTerminada = true;
          mensaje = "Constraseña incorrecta";
        }
        m_.PideContrasena = true;
        break;
      case kErrorTamano: mensaje = "Error de tamaño de archivo"; break;
      case kErrorDestino: mensaje = "Error de Acceso a Destino"; break;
      default: return;
    }
    const std::string enDiscoWin = std::string(kCarpetaTemporal) + "\\" + enDisco;
    if (!mensaje.empty())
      m_.AgregarEstado(mensaje + " Error al Extraer el archivo :" + nombre + "  en  " + enDiscoWin);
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
  ComponenteZip& zip_;
  std::set<std::string> vistos_, escritos_;
  std::map<std::string, Fallo> omitidos_, fallidos_;
};

}  // namespace

void Mendral::Extraxion() {
  MostrarProgreso(0);
  std::string destino = Parametros.Valor("DST");
  const std::string ori = Parametros.Valor("ORI");
  if (ori.empty() || !ctx.archivos.FileExists(ori)) {
    ctx.persona.Mensaje("Archivo de importación inexistente", std::string(kTitulo),
                        Icono::Exclamacion, Botones::Aceptar);
    return;
  }
  if (TerminaCon(destino, "\\")) destino.pop_back();
  const std::string tmp(kCarpetaTemporal);
  AgregarEstado("Carpeta Temporal: " + tmp);
  AgregarEstado("Carpeta Destino: " + destino);
  try {
    if (!ctx.archivos.FolderExists(destino)) ctx.archivos.CreateFolder(destino);
  } catch (const Error&) {
  }
  try {
    if (ctx.archivos.FolderExists(tmp))
      ctx.archivos.DeleteFile(tmp + "\\*", true);
    else
      ctx.archivos.CreateFolder(tmp);
  } catch (const Error&) {
  }
  AgregarEstado("Extractando contenido en " + destino);

  ComponenteZip zip;
  Avisos avisos(*this, zip);
  ResultadoZip resultado;
  try {
    zip.Archivo(ctx.archivos.AHost(ori));
    zip.Destino(ctx.archivos.AHost(tmp));
  } catch (const Error& e) {
    resultado.error = e.Descripcion();
  }
  ExtraccionTerminada = PideContrasena = false;

  auto pasada = [&] {
    resultado = zip.Extraer(avisos);
    avisos.CerrarPasada();
  };
  if (resultado.error.empty()) pasada();

  if (resultado.abierto && PideContrasena) {
    ExtraccionTerminada = Cancelado = false;
    std::string clave;
    if (Parametros.Existe("INGCONT") && !Parametros.Valor("INGCONT").empty())
      clave = Parametros.Valor("INGCONT");
    else
      clave = DevolverPass(Cancelado);
    zip.Contrasena(clave);
    if (Cancelado) return;
    pasada();
  }

  // What the extraction finally did not write is a failure of the run.
  if (!resultado.abierto) {
    const std::string motivo = resultado.error.empty() ? "No se pudo abrir el paquete" : resultado.error;
    AgregarEstado("Error al Extraer el Paquete " + ori + ": " + motivo);
    AgregarError("Extraer Paquete->", ori, motivo);
    ExtraccionTerminada = true;
    return;
  }
  for (auto& [nombre, mensaje] : avisos.NoEscritos()) AgregarError("Extraer Paquete->", nombre, mensaje);
  if (resultado.abortado)
    AgregarError("Extraer Paquete->", ori, "Extracción interrumpida: Constraseña incorrecta");
}

}  // namespace trelvo
