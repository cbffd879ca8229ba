// The update run: from confirmation to the outcome, the run log and the
// final message.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "app/mendral.h"
#include "base/conversiones.h"
#include "base/error.h"
#include "script/comandos.h"
#include "values/cadenas.h"
#include "winsvc/secciones.h"

namespace trelvo {

namespace {

// Where the run's sequence ignores failures.
void IgnorandoErrores(const std::function<void()>& f) {
  // Corrida::Intentar reports a failure by returning false and filling the description. Both are
  // dropped here, so a failed step simply ends that step and the sequence goes on.
  std::string descripcion;
  Corrida::Intentar(f, descripcion);
}

}  // namespace

void Mendral::VaciarCarpetaTemporal() {
  // The same wildcard is given first to DeleteFile and then to DeleteFolder. Each call is guarded
  // on its own, so a failure removing files still lets the subfolders be tried.
  const std::string patron = std::string(kCarpetaTemporal) + "\\*.*";
  IgnorandoErrores([&] { ctx_.archivos.DeleteFile(patron, false); });
  IgnorandoErrores([&] { ctx_.archivos.DeleteFolder(patron, true); });
}

// Only button 1 starts anything; any other value returns Sigue untouched. The order matters: turn,
// signature check, journal, emptying, extraction, unchanged-package check, actions, cleanup,
// version record, journal end, log and message.
Curso Mendral::IniciarActualizacion(int boton) {
  if (boton != 1) return Curso::Sigue();
  ColParametros& parametros = corrida_.Parametros();
  corrida_.NuevaCorrida();
  // NP other than 0 skips the question. A refusal returns Sigue without setting resultado_.corrio,
  // and the reason stays in motivo.
  if (parametros.Numero("NP") == 0 &&
      ctx_.persona.Mensaje("Confirma ejecutar la actualización del archivo '" + parametros.Valor("ORI") + "'",
                           std::string(kTitulo), Icono::Pregunta, Botones::SiNo) != Respuesta::Si) {
    resultado_.motivo = "confirmación rechazada";
    return Curso::Sigue();
  }
  // Cleared so that EjecutarPrograma can supply its own reason when the run ends early and no step
  // has set one.
  resultado_.motivo.clear();

  corrida_.AgregarEstado("Iniciando Actualización");
  // The turn is taken before the package is checked, so the working folder is not shared while it
  // is emptied and filled.
  if (Curso c = EsperarTurno(); c.Termino()) return c;
  // Before anything changes: the package's signature (autenticidad.cpp).
  if (Curso c = ComprobarPaquete(); c.Termino()) return c;
  // From here on every change is journaled; a run ended early keeps its
  // journal, marked with errors, so that it can be undone.
  struct FinDelDiario {
    Diario* d;
    ~FinDelDiario() {
      // It runs on every return from here on. It ends a journal that is still active, marked with
      // errors.
      if (d && d->Activo()) d->Terminar(true);
    }
  } finDelDiario{diario_};
  // With no journal, nothing is recorded. The package path is left "" when ORI is blank or cannot
  // be turned into a host path.
  if (diario_) {
    std::string paquete;
    IgnorandoErrores([&] {
      const std::string ori = Recortar(parametros.Valor("ORI"));
      if (!ori.empty()) paquete = ctx_.archivos.AHost(ori).string();
    });
    diario_->Empezar(paquete);
  }
  // The working folder is emptied before extraction, so files left by an earlier run are not
  // copied to the destination with this package's files.
  VaciarCarpetaTemporal();
  {
    const std::string ori = parametros.Valor("ORI");
    if (ctx_.archivos.FileExists(ori) && !Recortar(ori).empty()) Extraxion();
  }
  // A cancel during extraction ends the run before the unchanged-package check and before any
  // actions.
  if (corrida_.Cancelado()) return corrida_.Fin();
  // This runs after extraction: a signed package written to while it was read ends the run here.
  if (Curso c = ConfirmarPaquete(); c.Termino()) return c;

  std::int32_t tipo = REG_SZ;
  std::string general;
  // When the registry read fails, general stays "" and [General] is added empty.
  IgnorandoErrores([&] {
    general = ctx_.registro.LeerValorRegistro(raices::HKLM, "SOFTWARE\\Brovix\\Qev Personal", tipo, "BaseGral");
  });
  parametros.Agregar(general, "[General]", "");
  parametros.Agregar(ctx_.archivos.GetSpecialFolder(1), "[System]", "");
  parametros.Agregar(ctx_.archivos.GetSpecialFolder(0), "[Windows]", "");

  // CINI=1 marks an extracted Update.ini; it is the case that reads script commands below.
  if (ctx_.archivos.FileExists(std::string(kCarpetaTemporal) + "\\Update.ini")) parametros.Valor("CINI", "1");

  if (parametros.Existe("ACC")) {
    const std::string acc = Recortar(parametros.Valor("ACC"));
    if (!acc.empty()) {
      // Commas inside brackets do not split. The executions are cleared after this pass, so the
      // same entries are not run again at the later EjecutarAccionesDeINI.
      for (const std::string& linea : DividirRespetando(acc, ",", "[", "]")) corrida_.CargarDatosDesdeTexto(linea);
      if (Curso c = corrida_.EjecutarAccionesDeINI(); c.Termino()) return c;
      corrida_.BorrarEjecuciones();
    }
  }

  if (parametros.Numero("CINI") == 1) {
    if (Curso c = corrida_.LeerComandos(); c.Termino()) return c;
  }

  // Destination: brackets removed, created when missing, "\\" collapsed.
  std::string local = Reemplazar(Reemplazar(parametros.Valor("DST"), "[", ""), "]", "");
  parametros.Valor("DST", local);
  if (!Recortar(local).empty() && !ctx_.archivos.FolderExists(local))
    IgnorandoErrores([&] { ctx_.archivos.CreateFolder(local); });
  if (TerminaCon(local, "\\")) {
    // The first character is kept apart so a UNC start survives, then the trailing separator is
    // dropped. For example, "\\\\srv\\\\x\\" becomes "\\\\srv\\x". The variable local keeps its
    // original form for the checks and messages below.
    const std::string rehecha = local.substr(0, 1) + Reemplazar(local.substr(1), "\\\\", "\\");
    parametros.Valor("DST", rehecha.substr(0, rehecha.size() - 1));
  }

  // A move needs a package and a non-blank destination other than the working folder itself. The
  // name comparison ignores case.
  const bool mover = !Recortar(parametros.Valor("ORI")).empty() && !IgualesSinCaso(local, kCarpetaTemporal) &&
                     !Recortar(local).empty();
  if (mover && DentroDeLaCarpetaTemporal(local)) {
    // Its files would be copied there, then emptied with the working folder.
    const std::string descripcion = Error(errores::kDestinoEnTemporal, local).Descripcion();
    corrida_.AgregarEstado("Error-> Ejecutando comandos->" + descripcion);
    corrida_.AgregarError(kOrigenEjecucion, "Moviendo a Carpeta Destino (" + local + ")", descripcion);
  } else if (mover) {
    corrida_.AgregarEstado("Moviendo a Carpeta Destino (" + local + ")");
    DatosAcciones mover;
    mover.Accion = codigos::kCopiarCarp;
    mover.DatoA = std::string(kCarpetaTemporal);
    mover.DatoB = parametros.Valor("DST");
    ColAcciones& acciones = corrida_.Acciones();
    // Item is indexed from 1, so Item(Cantidad()) is the last action. The copy goes just before
    // it, or is appended when the list is empty.
    DatosAcciones* ultimo = acciones.Cantidad() ? acciones.Item(acciones.Cantidad()) : nullptr;
    const std::string claveUltima = ultimo ? ultimo->Key : std::string();
    // Nothing runs between the move and the emptying of the working folder:
    // its files can be moved rather than linked and removed after.
    mover.moverOrigenes = ultimo == nullptr && parametros.Numero("NB") == 0;
    for (;;) {
      mover.Key = corrida_.ClaveAleatoria("[COPIARCARP]_");
      // A false return from the insert draws a fresh random key and tries again; the loop has no
      // other exit.
      if (ultimo ? acciones.InsertarAntes(claveUltima, mover) : acciones.Agregar(mover)) break;
    }
  }

  // This runs the queued actions, including the copy to the destination when one was added.
  if (Curso c = corrida_.EjecutarAccionesDeINI(); c.Termino()) return c;

  // From here on every error is ignored.
  IgnorandoErrores([&] {
    // NB other than 0 keeps the working folder's contents.
    if (parametros.Numero("NB") == 0) VaciarCarpetaTemporal();
  });
  // This comes before HuboErrores: a failure to record the version adds an error entry that this
  // run counts.
  RegistrarVersion();
  const bool errores = corrida_.HuboErrores();
  if (diario_ && diario_->Activo()) {
    diario_->Terminar(errores);
    // The undo runs only in all-or-nothing mode and only for a journal that has an id. It uses the
    // journal just ended with errors.
    if (errores && todoONada_ && !diario_->Id().empty()) DeshacerEstaCorrida();
  }
  const std::string crlf(CRLF);
  if (!errores) {
    corrida_.AgregarEstado(crlf + "***  Actualización Terminada Satisfactoriamente ***" + crlf);
  } else {
    corrida_.AgregarEstado(crlf + "***  Actualización Terminada  ***" + crlf);
    corrida_.AgregarEstado(
        "->Se generaron errores en algunos pasos, si desea ver los errores presione el boton 'Ver "
        "Errores'" +
        crlf);
  }
  corrida_.MostrarProgreso(100);
  // A cancel after the progress reaches 100 still ends the run through Fin, before the log and
  // message.
  if (corrida_.Cancelado()) return corrida_.Fin();

  const FechaHora ahora = ctx_.reloj.Ahora();
  // Cleared so that the message below reports only a log file written by this run.
  resultado_.rutaLog.clear();
  if (parametros.Numero("GL") == 1) {
    const std::string marca = "[Actualizacion realizada " + FormatearFecha(ahora, "dd-MM-yyyy hh:mm") + "]";
    // Single-byte text, written as the status text is read back: piece by
    // piece, never all of it in memory.
    const SistemaArchivos::Piezas contenido = [&](const std::function<void(std::string_view)>& poner) {
      poner(AAnsi(marca + crlf));
      corrida_.RecorrerTextoEstado([&](std::string_view t) { poner(AAnsi(t)); });
      poner(AAnsi(crlf + marca));
    };
    // The file name carries the day plus minutes and seconds, while the marker inside carries
    // hours and minutes.
    GuardarLogDeCorrida("Update_" + FormatearFecha(ahora, "dd-MM-yyyy mm-ss") + ".log", contenido);
  }
  if (parametros.Numero("MF") == 1) {
    // A run with error entries is never called a success: the box says so
    // and where the error log is.
    std::string texto;
    if (!errores) {
      texto = "Se actualizdo desde el archivo " + parametros.Valor("ORI") + " satisfactoriamente";
    } else {
      std::string registro;
      // Writing the error log can fail; registro then stays "" and the message says so.
      IgnorandoErrores([&] { registro = EscribirRegistroDeErrores(); });
      texto = "La actualización desde el archivo " + parametros.Valor("ORI") + " terminó con errores" + crlf +
              (registro.empty() ? std::string("no se pudo guardar el registro de errores")
                                : "se guardo el registro de errores en " + registro);
    }
    // The file really written, wherever it went.
    if (parametros.Numero("GL") == 1)
      texto += crlf + (resultado_.rutaLog.empty() ? std::string("no se pudo guardar el archivo log")
                                                  : "se guardo archivo log en " + resultado_.rutaLog);
    IgnorandoErrores([&] { ctx_.persona.Mensaje(texto, std::string(kTitulo), Icono::Informacion, Botones::Aceptar); });
  }
  resultado_.corrio = true;
  resultado_.huboErrores = errores;
  resultado_.extraccionTerminada = extraccionTerminada_;
  // The person is told the outcome after the result fields are set.
  ctx_.persona.FinDeCorrida(errores, extraccionTerminada_);
  return Curso::Sigue();
}

void Mendral::DeshacerEstaCorrida() {
  const std::string id = diario_->Id();
  corrida_.AgregarEstado("Deshaciendo la corrida " + id + " (todo o nada)");
  std::string descripcion;
  ResultadoDeshacer r;
  // The journal's folder's parent is taken as the folder holding journals. A failed undo is only
  // reported in the status text, not added as an error entry.
  if (!Corrida::Intentar([&] { r = Deshacer(diario_->Carpeta().parent_path(), id, ctx_.registro); }, descripcion)) {
    corrida_.AgregarEstado("Error-> No se pudo deshacer la corrida " + id + ": " + descripcion);
    return;
  }
  // Steps that cannot be reversed, and targets changed after the run, are listed rather than
  // treated as failures.
  for (const std::string& paso : r.irreversibles) corrida_.AgregarEstado("No se puede deshacer-> " + paso);
  for (const std::string& c : r.conservados) corrida_.AgregarEstado("Conservado (cambió después de la corrida)-> " + c);
  corrida_.AgregarEstado("Corrida " + id + " deshecha");
}

// The candidate places are tried in order, and the first successful write ends the method. If all
// fail, rutaLog stays "", which the final message reports.
void Mendral::GuardarLogDeCorrida(const std::string& nombre, const SistemaArchivos::Piezas& contenido) {
  namespace fs = std::filesystem;
  // The file the command line names, or the day's name in the first folder
  // that takes it. A run never replaces another run's log.
  std::vector<std::pair<fs::path, std::string>> lugares;
  if (!ctx_.archivoLog.empty()) {
    const fs::path archivo(ctx_.archivoLog);
    lugares.emplace_back(archivo.parent_path(), archivo.filename().string());
  } else {
    if (ctx_.logJuntoAlPrograma && !ctx_.carpetaPrograma.empty()) lugares.emplace_back(ctx_.carpetaPrograma, nombre);
    if (!ctx_.carpetaEstado.empty()) lugares.emplace_back(ctx_.carpetaEstado, nombre);
  }
  for (const auto& [carpeta, archivo] : lugares) {
    std::string descripcion;
    fs::path escrito;
    if (!Corrida::Intentar([&] { escrito = ctx_.archivos.EscribirPropio(carpeta, archivo, contenido, true); },
                           descripcion))
      continue;
    resultado_.rutaLog = escrito.string();
    // The run's error entries stay with its log: Err.Log is replaced by
    // the next run.
    if (corrida_.HuboErrores()) {
      std::string base = escrito.filename().string();
      // A trailing ".log" of any case is cut: "Update_x.LOG" gives "Update_x.Err.Log", while a
      // name without it keeps its whole name. A failure writing this file is ignored.
      if (base.size() > 4 && IgualesSinCaso(std::string_view(base).substr(base.size() - 4), ".log"))
        base.resize(base.size() - 4);
      const std::string errores = AAnsi(corrida_.TextoErrores());
      Corrida::Intentar(
          [&] {
            resultado_.rutaErroresLog =
                ctx_.archivos
                    .EscribirPropio(
                        carpeta, base + ".Err.Log",
                        [&](const std::function<void(std::string_view)>& poner) { poner(errores); }, true)
                    .string();
          },
          descripcion);
    }
    return;
  }
}

std::string Mendral::VerErrores() {
  const std::string host = EscribirRegistroDeErrores();
  ctx_.persona.VerErrores(host);
  return host;
}

// The error text goes into the "*" section of Err.Log in the working folder. The host path is
// taken only after that write succeeds.
std::string Mendral::EscribirRegistroDeErrores() {
  // The working folder first, as the system names it; the state folder when
  // that cannot be written. "" when no error log could be written at all.
  const std::string ruta = std::string(kCarpetaTemporal) + "\\Err.Log";
  std::string host;
  std::string descripcion;
  const bool enTemporal = Corrida::Intentar(
      [&] {
        GuardarSeccion(ctx_.archivos, ruta, "*", corrida_.TextoErrores());
        host = ctx_.archivos.AHost(ruta).string();
      },
      descripcion);
  if (!enTemporal) {
    // This drops any partial result before the fallback write. With no state folder, "" is
    // returned.
    host.clear();
    const std::string texto = AAnsi(corrida_.TextoErrores());
    if (!ctx_.carpetaEstado.empty())
      Corrida::Intentar(
          [&] {
            host = ctx_.archivos
                       .EscribirPropio(
                           ctx_.carpetaEstado, "Err.Log",
                           [&](const std::function<void(std::string_view)>& poner) { poner(texto); }, false)
                       .string();
          },
          descripcion);
  }
  return host;
}

Curso Mendral::EsperarTurno() {
  // A turn already held by an earlier call is kept, and no second turn is taken.
  if (turno_) return Curso::Sigue();
  try {
    turno_ = ctx_.archivos.TomarTurno();
    if (turno_) return Curso::Sigue();
    // Two runs on one prefix would share the working folder: this one waits.
    corrida_.AgregarEstado("Esperando que termine otra actualización en curso...");
    // This polls every 100 ms and handles events between tries, so a cancel ends the wait.
    while (!(turno_ = ctx_.archivos.TomarTurno())) {
      corrida_.AtenderEventos();
      if (corrida_.Cancelado()) return corrida_.Fin();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  } catch (const Error& e) {
    corrida_.AgregarEstado(e.Descripcion());
    MotivoDelFin(e.Descripcion());
    // An Error from taking the turn becomes the run's reason and an early exit.
    return Curso::Termina(kSalidaTemprana);
  }
  return Curso::Sigue();
}

bool Mendral::DentroDeLaCarpetaTemporal(const std::string& ruta) const {
  std::string descripcion;
  bool dentro = false;
  Corrida::Intentar(
      [&] {
        std::error_code ec;
        // Conversion errors in ec are not checked; an exception inside ends with dentro false.
        // Example: with the working folder "/x/tmp", "/x/tmp/a" is inside, while "/x/tmp" itself
        // and "/x/tmp/" (whose last part is empty) are not.
        const auto temporal = std::filesystem::weakly_canonical(ctx_.archivos.AHost(kCarpetaTemporal), ec);
        const auto destino = std::filesystem::weakly_canonical(ctx_.archivos.AHost(ruta), ec);
        const auto [fin, resto] = std::mismatch(temporal.begin(), temporal.end(), destino.begin(), destino.end());
        dentro = fin == temporal.end() && resto != destino.end() && !resto->empty();
      },
      descripcion);
  return dentro;
}

// Load first; a pending start runs at once; ACT=0 waits for the person to press Start; any other
// ACT value does not run. A run that finished gives an exit code for success or errors; one that
// never ran gives kSalidaTemprana.
int EjecutarPrograma(Mendral& ventana, std::string_view lineaDeComandos, bool argumentoUnico) {
  if (Curso c = ventana.Cargar(lineaDeComandos, argumentoUnico); c.Termino()) return c.Codigo();
  Curso c = Curso::Sigue();
  const ColParametros& parametros = ventana.corrida().Parametros();
  if (ventana.InicioPendiente()) {
    c = ventana.IniciarActualizacion(1);
  } else if (parametros.Numero("ACT") == 0) {
    if (ventana.corrida().ctx().persona.EsperarInicio())
      c = ventana.IniciarActualizacion(1);
    else
      ventana.MotivoDelFin("no se presionó Iniciar (ACT=0)");
  } else {
    ventana.MotivoDelFin("ACT=" + parametros.Valor("ACT") + " no es 0 ni 1: la corrida no se inicia");
  }
  if (c.Termino()) {
    // Only a cancel and a script password not given end a run early.
    if (ventana.Resultado().motivo.empty())
      ventana.MotivoDelFin(ventana.corrida().Cancelado() ? "cancelado" : "la contraseña del guion no fue validada");
    return c.Codigo();
  }
  if (!ventana.Resultado().corrio) return kSalidaTemprana;
  return ventana.Resultado().huboErrores ? kSalidaErrores : kSalidaExito;
}

}  // namespace trelvo
