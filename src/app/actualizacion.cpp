// The update run: from confirmation to the outcome, the run log and the
// final message.
#include <filesystem>

#include "app/mendral.h"
#include "base/error.h"
#include "base/conversiones.h"
#include "script/comandos.h"
#include "values/cadenas.h"
#include "winsvc/archivos.h"
#include "winsvc/registro.h"
#include "winsvc/secciones.h"

namespace trelvo {

namespace {

template <typename F>
void IgnorandoErrores(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

std::string ConSeparador(std::string carpeta) {
  if (!TerminaCon(carpeta, "\\") && !TerminaCon(carpeta, "/"))
    carpeta += carpeta.find('/') != std::string::npos ? "/" : "\\";
  return carpeta;
}

}  // namespace

void Mendral::VaciarCarpetaTemporal() {
  const std::string patron = std::string(kCarpetaTemporal) + "\\*.*";
  IgnorandoErrores([&] { ctx.archivos.DeleteFile(patron, false); });
  IgnorandoErrores([&] { ctx.archivos.DeleteFolder(patron, true); });
}

bool Mendral::IniciarActualizacion(int boton) {
  if (boton != 1) return false;
  ProgresoActual = 0;
  if (Parametros.Numero("NP") == 0 &&
      ctx.persona.Mensaje("Confirma ejecutar la actualización del archivo '" +
                              Parametros.Valor("ORI") + "'",
                          std::string(kTitulo), Icono::Pregunta, Botones::SiNo) != Respuesta::Si)
    return false;

  AgregarEstado("Iniciando Actualización");
  VaciarCarpetaTemporal();
  {
    const std::string ori = Parametros.Valor("ORI");
    if (ctx.archivos.FileExists(ori) && !Recortar(ori).empty()) Extraxion();
  }
  if (Cancelado) throw FinDelPrograma{kSalidaTemprana};

  std::int32_t tipo = REG_SZ;
  Parametros.Agregar(ctx.registro.LeerValorRegistro(raices::HKLM, "SOFTWARE\\Brovix\\Qev Personal",
                                                    tipo, "BaseGral"),
                     "[General]", "");
  Parametros.Agregar(ctx.archivos.GetSpecialFolder(1), "[System]", "");
  Parametros.Agregar(ctx.archivos.GetSpecialFolder(0), "[Windows]", "");

  Acciones = ColAcciones{};
  if (ctx.archivos.FileExists(std::string(kCarpetaTemporal) + "\\Update.ini"))
    Parametros.Valor("CINI", "1");

  if (Parametros.Existe("ACC")) {
    const std::string acc = Recortar(Parametros.Valor("ACC"));
    if (!acc.empty()) {
      for (const std::string& linea : DividirRespetando(acc, ",", "[", "]"))
        CargarDatosDesdeTexto(linea);
      EjecutarAccionesDeINI();
      BorrarEjecuciones();
    }
  }

  if (Parametros.Numero("CINI") == 1) {
    LeerComandos();
    if (Cancelado) throw FinDelPrograma{kSalidaTemprana};
  }

  // Destination: brackets removed, created when missing, "\\" collapsed.
  std::string local = Reemplazar(Reemplazar(Parametros.Valor("DST"), "[", ""), "]", "");
  Parametros.Valor("DST", local);
  if (!Recortar(local).empty() && !ctx.archivos.FolderExists(local))
    IgnorandoErrores([&] { ctx.archivos.CreateFolder(local); });
  if (TerminaCon(local, "\\")) {
    const std::string rehecha = local.substr(0, 1) + Reemplazar(local.substr(1), "\\\\", "\\");
    Parametros.Valor("DST", rehecha.substr(0, rehecha.size() - 1));
  }

  if (!Recortar(Parametros.Valor("ORI")).empty() && !IgualesSinCaso(local, kCarpetaTemporal) &&
      !Recortar(local).empty()) {
    AgregarEstado("Moviendo a Carpeta Destino (" + local + ")");
    DatosAcciones mover;
    mover.Accion = codigos::kCopiarCarp;
    mover.DatoA = std::string(kCarpetaTemporal);
    mover.DatoB = Parametros.Valor("DST");
    DatosAcciones* ultimo = Acciones.Cantidad() ? Acciones.Item(Acciones.Cantidad()) : nullptr;
    const std::string claveUltima = ultimo ? ultimo->Key : std::string();
    for (;;) {
      mover.Key = ClaveAleatoria("[COPIARCARP]_");
      if (ultimo ? Acciones.InsertarAntes(claveUltima, mover) : Acciones.Agregar(mover)) break;
    }
  }

  EjecutarAccionesDeINI();

  // From here on every error is ignored.
  IgnorandoErrores([&] {
    if (Parametros.Numero("NB") == 0) VaciarCarpetaTemporal();
  });
  const bool errores = HuboErrores();
  const std::string crlf(CRLF);
  if (!errores) {
    AgregarEstado(crlf + "***  Actualización Terminada Satisfactoriamente ***" + crlf);
  } else {
    AgregarEstado(crlf + "***  Actualización Terminada  ***" + crlf);
    AgregarEstado(
        "->Se generaron errores en algunos pasos, si desea ver los errores presione el boton 'Ver "
        "Errores'" +
        crlf);
  }
  MostrarProgreso(100);

  const FechaHora ahora = ctx.reloj.Ahora();
  std::string carpetaLog = ConSeparador(ctx.carpetaPrograma);
  if (Parametros.Numero("GL") == 1) {
    const std::string marca = "[Actualizacion realizada " + FormatearFecha(ahora, "dd-MM-yyyy hh:mm") + "]";
    const std::string contenido = marca + crlf + TextoEstado + crlf + marca;
    const std::string nombre = "Update_" + FormatearFecha(ahora, "dd-MM-yyyy mm-ss") + ".log";
    RutaLog.clear();
    for (const std::string& carpeta : {carpetaLog, ConSeparador(ctx.carpetaEstado)}) {
      if (carpeta.size() <= 1) continue;
      try {
        std::filesystem::create_directories(carpeta);
        ctx.archivos.EscribirTexto(carpeta + nombre, contenido, false);
        RutaLog = carpeta + nombre;
        carpetaLog = carpeta;
        break;
      } catch (const std::exception&) {
      }
    }
  }
  if (Parametros.Numero("MF") == 1) {
    std::string texto = "Se actualizdo desde el archivo " + Parametros.Valor("ORI") + " satisfactoriamente";
    if (Parametros.Numero("GL") == 1)
      texto += crlf + "se guardo archivo log en " + carpetaLog + "Update_" +
               FormatearFecha(ahora, "dd-MM-yyyy") + ".log";
    IgnorandoErrores([&] {
      ctx.persona.Mensaje(texto, std::string(kTitulo), Icono::Informacion, Botones::Aceptar);
    });
  }
  ctx.persona.FinDeCorrida(errores, ExtraccionTerminada);
  return true;
}

std::string Mendral::VerErrores() {
  const std::string ruta = std::string(kCarpetaTemporal) + "\\Err.Log";
  std::string host;
  IgnorandoErrores([&] {
    GuardarSeccion(ctx.archivos, ruta, "*", TextoErrores);
    host = ctx.archivos.AHost(ruta).string();
  });
  ctx.persona.VerErrores(host);
  return host;
}

}  // namespace trelvo

namespace trelvo {

int EjecutarPrograma(Mendral& ventana, std::string_view lineaDeComandos) {
  try {
    ventana.Cargar(lineaDeComandos);
    bool corrio = false;
    if (ventana.InicioPendiente())
      corrio = ventana.IniciarActualizacion(1);
    else if (ventana.Parametros.Numero("ACT") == 0 && ventana.ctx.persona.EsperarInicio())
      corrio = ventana.IniciarActualizacion(1);
    if (!corrio) return kSalidaTemprana;
    if (ventana.HuboErrores()) {
      ventana.VerErrores();
      return kSalidaErrores;
    }
    return kSalidaExito;
  } catch (const FinDelPrograma& fin) {
    return fin.codigo;
  }
}

}  // namespace trelvo
