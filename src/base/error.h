// The one error model of the program: a number and the system's own text,
// kept side by side in one table. An Error carries a number from the table
// and, when the caller has one, a detail (a path, a name) after ": ".
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace trelvo {

namespace errores {
// The runtime's own numbers, where the platform would raise them.
inline constexpr int kLlamadaNoValida = 5;
inline constexpr int kDesbordamiento = 6;
inline constexpr int kMemoriaInsuficiente = 7;
inline constexpr int kSubindiceFueraDeIntervalo = 9;
inline constexpr int kTipoNoCoincide = 13;
inline constexpr int kErrorInterno = 51;
inline constexpr int kArchivoNoEncontrado = 53;
inline constexpr int kErrorEntradaSalida = 57;
inline constexpr int kArchivoYaExiste = 58;
inline constexpr int kDiscoLleno = 61;
inline constexpr int kFinDeArchivo = 62;
inline constexpr int kDispositivoNoDisponible = 68;
inline constexpr int kPermisoDenegado = 70;
inline constexpr int kRutaNoEncontrada = 76;
// The one fallback of the step rule (base/paso.h): a failure that is not an
// Error of the table.
inline constexpr int kFalloDeUnPaso = kErrorInterno;

// The program's own failures, numbered above the runtime's range.
// The platform.
inline constexpr int kRegistroNoDisponible = 1001;  // the store cannot be opened
inline constexpr int kRegistroNoEscrito = 1002;     // the store refused a write
inline constexpr int kPrefijoNoCreado = 1003;
inline constexpr int kPrefijoNoEscribible = 1004;
// A folder of another account, one that other accounts may write, or a link:
// the program's own files (logs) are never written there.
inline constexpr int kCarpetaAjena = 1005;
// The prefix's lock cannot be opened: a run never goes on without it.
inline constexpr int kTurnoNoTomado = 1006;
// The package.
inline constexpr int kPaqueteNoAbierto = 1010;       // the package file cannot be opened
inline constexpr int kPaqueteNoZip = 1011;           // not a ZIP archive
inline constexpr int kPaqueteDanado = 1012;          // damaged archive
inline constexpr int kPaqueteMetodo = 1014;          // compression method not supported
inline constexpr int kPaqueteLectura = 1015;         // read error
inline constexpr int kCifradoNoAdmitido = 1016;      // encryption method not supported
inline constexpr int kEntradaFueraDeCarpeta = 1020;  // an entry that leaves the working folder
inline constexpr int kNombreNoValido = 1021;         // a name Windows cannot hold
inline constexpr int kNombreDemasiadoLargo = 1022;
inline constexpr int kEntradaEnlace = 1023;  // a link entry, never written
// The run.
inline constexpr int kLineaConNulo = 1030;       // a script line holding NUL
inline constexpr int kSinClavesLibres = 1031;    // every record key of a keyword is taken
inline constexpr int kDestinoEnTemporal = 1032;  // DST inside the working folder
inline constexpr int kNoCopiado = 1033;          // an entry of a folder copy left behind
inline constexpr int kAccionFallida = 1034;      // an action that failed, in its own words
// Signed packages.
inline constexpr int kFirmaAusente = 1040;           // no signature file beside the package
inline constexpr int kFirmaClaveDesconocida = 1041;  // signed by a key that is not trusted
inline constexpr int kFirmaNoValida = 1042;          // the signature does not match
inline constexpr int kFirmaMalFormada = 1043;        // the signature file cannot be read as one
inline constexpr int kClaveMalFormada = 1044;        // a trusted key file cannot be read as one
inline constexpr int kClavesIlegibles = 1045;        // a folder of trusted keys cannot be read
inline constexpr int kFirmaIlegible = 1046;          // the signature file cannot be read
inline constexpr int kVersionAnterior = 1047;        // older than the version installed
inline constexpr int kVersionesIlegibles = 1048;     // the record of signed versions cannot be read
inline constexpr int kVersionesNoEscritas = 1049;    // nor written
inline constexpr int kPaqueteCambiado = 1050;        // the package changed after its check
inline constexpr int kDiarioNoEscrito = 1060;        // the run's journal refused a record: no change made

// Database: the runtime's and the data layer's own numbers, then ours.
inline constexpr int kUsoNoValidoDeNull = 94;
inline constexpr int kBdArgumentos = 3001;         // a criterion that cannot be read
inline constexpr int kBdSinRegistroActual = 3021;  // BOF or EOF
inline constexpr int kBdElementoNoEncontrado = 3265;
inline constexpr int kBdObjetoCerrado = 3704;
inline constexpr int kBdObjetoAbierto = 3705;
inline constexpr int kBdProveedorNoEncontrado = 3706;
inline constexpr int kBdArchivoNoEncontrado = 1100;  // a Jet data source that does not exist
inline constexpr int kBdFormatoNoReconocido = 1101;
inline constexpr int kBdControladorNoInstalado = 1102;
inline constexpr int kBdControladorNoCarga = 1103;
inline constexpr int kBdOrigenNoEncontrado = 1104;  // no such data source name
inline constexpr int kBdArchivoDsn = 1105;          // a file data source that cannot be read
inline constexpr int kBdSinConexion = 1106;
inline constexpr int kBdTiempoAgotado = 1107;
inline constexpr int kBdComunicacion = 1108;
inline constexpr int kBdAutorizacion = 1109;
inline constexpr int kBdSintaxis = 1110;
inline constexpr int kBdTablaNoExiste = 1111;
inline constexpr int kBdCampoNoExiste = 1112;
inline constexpr int kBdRestriccion = 1113;
inline constexpr int kBdDatos = 1114;
inline constexpr int kBdNoAdmitido = 1115;
inline constexpr int kBdSoloLectura = 1116;
inline constexpr int kBdGeneral = 1117;

// Programs, components and the web client.
inline constexpr int kObjetoNoEstablecido = 91;       // no request object to work on
inline constexpr int kProgramaNoEjecutable = 1200;    // not a program this system can run
inline constexpr int kProgramaNoIniciado = 1201;      // the process cannot be created
inline constexpr int kComponenteInterrumpido = 1202;  // the component's worker died
inline constexpr int kWebDireccionNoValida = 1210;
inline constexpr int kWebNoAbierta = 1211;     // header or send before open
inline constexpr int kWebSinRespuesta = 1212;  // answer asked before it arrived
inline constexpr int kWebNombreNoResuelto = 1213;
inline constexpr int kWebSinConexion = 1214;
inline constexpr int kWebTiempoAgotado = 1215;
inline constexpr int kWebConexionSegura = 1216;  // TLS handshake or certificate
inline constexpr int kWebRedirecciones = 1217;
inline constexpr int kWebProtocolo = 1218;
inline constexpr int kWebProxy = 1219;  // the proxy refused or cannot be reached
inline constexpr int kWebCancelada = 1220;
inline constexpr int kWebFallo = 1221;
inline constexpr int kWebRespuestaGrande = 1222;  // the answer passed the size setting

// The expression evaluator. Its own codes are 1, 3 and 5; 5 already is the
// runtime's invalid call, so the missing term of COND sits at 1305.
inline constexpr int kFaltaUnParentesis = 1;        // a "(" or "[" without its closing mark
inline constexpr int kFaltaUnParametro = 3;         // a function with too few arguments
inline constexpr int kFaltaUnTermino = 1305;        // COND with an odd number of arguments
inline constexpr int kExpresionMuyAnidada = 1300;   // past the evaluator's nesting limit
inline constexpr int kExpresionMuyCompleja = 1301;  // past its size or work limit
}  // namespace errores

struct FilaError {
  int numero;
  std::string_view texto;
};

// Every number the program raises, with its text. Spanish: these texts reach
// status lines and error entries.
inline constexpr FilaError kTablaErrores[] = {
    {errores::kLlamadaNoValida, "Argumento o llamada a procedimiento no válida"},
    {errores::kDesbordamiento, "Desbordamiento"},
    {errores::kMemoriaInsuficiente, "Memoria insuficiente"},
    {errores::kSubindiceFueraDeIntervalo, "Subíndice fuera del intervalo"},
    {errores::kTipoNoCoincide, "No coinciden los tipos"},
    {errores::kArchivoNoEncontrado, "No se encontró el archivo"},
    {errores::kErrorEntradaSalida, "Error de entrada/salida"},
    {errores::kArchivoYaExiste, "El archivo ya existe"},
    {errores::kDiscoLleno, "Disco lleno"},
    {errores::kFinDeArchivo, "Se sobrepasó el final del archivo"},
    {errores::kDispositivoNoDisponible, "Dispositivo no disponible"},
    {errores::kPermisoDenegado, "Permiso denegado"},
    {errores::kRutaNoEncontrada, "Ruta de acceso no encontrada"},
    {errores::kRegistroNoDisponible, "No se puede abrir el registro"},
    {errores::kRegistroNoEscrito, "No se pudo escribir en el registro"},
    {errores::kPrefijoNoCreado, "No se puede crear el prefijo"},
    {errores::kPrefijoNoEscribible, "No se puede escribir en el prefijo"},
    {errores::kCarpetaAjena, "La carpeta es de otra cuenta, la comparten otras cuentas o es un vínculo"},
    {errores::kTurnoNoTomado, "No se puede tomar el cerrojo que impide dos actualizaciones a la vez"},
    {errores::kPaqueteNoAbierto, "No se puede abrir el paquete"},
    {errores::kPaqueteNoZip, "El archivo no es un paquete ZIP"},
    {errores::kPaqueteDanado, "El paquete está dañado"},
    {errores::kPaqueteMetodo, "Método de compresión no admitido"},
    {errores::kPaqueteLectura, "Error de lectura del paquete"},
    {errores::kCifradoNoAdmitido, "Método de cifrado no admitido"},
    {errores::kEntradaFueraDeCarpeta, "La entrada queda fuera de la carpeta temporal"},
    {errores::kNombreNoValido, "Nombre de archivo no válido"},
    {errores::kNombreDemasiadoLargo, "Nombre de archivo demasiado largo"},
    {errores::kEntradaEnlace, "La entrada es un vínculo"},
    {errores::kLineaConNulo, "La línea contiene caracteres nulos"},
    {errores::kSinClavesLibres, "No quedan claves libres para el comando"},
    {errores::kDestinoEnTemporal, "La carpeta destino está dentro de la carpeta temporal"},
    {errores::kNoCopiado, "No se pudo copiar"},
    {errores::kAccionFallida, "La acción no se pudo realizar"},
    {errores::kFirmaAusente, "El paquete no está firmado"},
    {errores::kFirmaClaveDesconocida, "El paquete está firmado con una clave que no es de confianza"},
    {errores::kFirmaNoValida, "La firma del paquete no es válida"},
    {errores::kFirmaMalFormada, "El archivo de firma está mal formado"},
    {errores::kClaveMalFormada, "El archivo de clave está mal formado"},
    {errores::kClavesIlegibles, "No se puede leer la carpeta de claves de confianza"},
    {errores::kFirmaIlegible, "No se puede leer el archivo de firma"},
    {errores::kVersionAnterior, "Ya se instaló una versión más nueva de este producto"},
    {errores::kVersionesIlegibles, "No se puede leer el registro de versiones firmadas"},
    {errores::kVersionesNoEscritas, "No se pudo guardar el registro de versiones firmadas"},
    {errores::kPaqueteCambiado, "El paquete cambió después de verificar su firma"},
    {errores::kDiarioNoEscrito, "No se pudo anotar el cambio en el diario de la corrida; no se hizo"},
    {errores::kErrorInterno, "Error interno"},
    {errores::kUsoNoValidoDeNull, "Uso no válido de Null"},
    {errores::kBdArgumentos,
     "Los argumentos son de tipo incorrecto, están fuera del intervalo aceptable o están en conflicto con los demás"},
    {errores::kBdSinRegistroActual,
     "BOF o EOF es True, o el registro actual se eliminó. La operación solicitada requiere un registro actual"},
    {errores::kBdElementoNoEncontrado,
     "No se encontró el elemento en la colección que corresponde con el nombre o el ordinal solicitado"},
    {errores::kBdObjetoCerrado, "No se permite realizar la operación si el objeto está cerrado"},
    {errores::kBdObjetoAbierto, "No se permite realizar la operación si el objeto está abierto"},
    {errores::kBdProveedorNoEncontrado,
     "No se puede encontrar el proveedor. Es posible que no esté instalado correctamente"},
    {errores::kBdArchivoNoEncontrado, "No se pudo encontrar el archivo"},
    {errores::kBdFormatoNoReconocido, "Formato de base de datos no reconocido"},
    {errores::kBdControladorNoInstalado, "No está instalado el controlador ODBC"},
    {errores::kBdControladorNoCarga, "No se puede cargar el controlador ODBC"},
    {errores::kBdOrigenNoEncontrado, "No se encuentra el origen de datos"},
    {errores::kBdArchivoDsn, "No se puede leer el archivo DSN"},
    {errores::kBdSinConexion, "No se puede conectar con el servidor de la base de datos"},
    {errores::kBdTiempoAgotado, "Se agotó el tiempo de espera de la base de datos"},
    {errores::kBdComunicacion, "Se perdió la comunicación con el servidor de la base de datos"},
    {errores::kBdAutorizacion, "El usuario o la contraseña de la base de datos no son válidos"},
    {errores::kBdSintaxis, "Error de sintaxis o infracción de acceso en la instrucción SQL"},
    {errores::kBdTablaNoExiste, "No se encuentra la tabla o la vista"},
    {errores::kBdCampoNoExiste, "No se encuentra la columna"},
    {errores::kBdRestriccion, "La instrucción infringe una restricción de integridad"},
    {errores::kBdDatos, "Error en los datos de la instrucción"},
    {errores::kBdNoAdmitido, "El controlador no admite la operación"},
    {errores::kBdSoloLectura, "La base de datos es de solo lectura"},
    {errores::kBdGeneral, "Error de la base de datos"},

    {errores::kObjetoNoEstablecido, "Variable de objeto o bloque With no establecido"},
    {errores::kProgramaNoEjecutable, "El archivo no es un programa que se pueda ejecutar"},
    {errores::kProgramaNoIniciado, "No se puede iniciar el programa"},
    {errores::kComponenteInterrumpido, "El componente terminó de forma anormal"},
    {errores::kWebDireccionNoValida, "La dirección web no es válida"},
    {errores::kWebNoAbierta, "La petición web no está abierta"},
    {errores::kWebSinRespuesta, "La respuesta web aún no está disponible"},
    {errores::kWebNombreNoResuelto, "No se puede resolver el nombre del servidor"},
    {errores::kWebSinConexion, "No se puede conectar con el servidor"},
    {errores::kWebTiempoAgotado, "Se agotó el tiempo de espera del servidor"},
    {errores::kWebConexionSegura, "No se puede establecer una conexión segura con el servidor"},
    {errores::kWebRedirecciones, "Demasiadas redirecciones"},
    {errores::kWebProtocolo, "Protocolo no admitido"},
    {errores::kWebProxy, "No se puede conectar a través del proxy"},
    {errores::kWebCancelada, "Petición web cancelada"},
    {errores::kWebFallo, "Error en la petición web"},
    {errores::kWebRespuestaGrande, "La respuesta web supera el tamaño máximo admitido"},
    {errores::kFaltaUnParentesis, "Falta un )"},
    {errores::kFaltaUnParametro, "Falta uno de los parametros"},
    {errores::kFaltaUnTermino, "Falta un termino en la funcion Condicion"},
    {errores::kExpresionMuyAnidada, "La expresión tiene demasiados niveles anidados"},
    {errores::kExpresionMuyCompleja, "La expresión es demasiado larga o compleja para evaluarla"},
};

// The text of a number; numbers outside the table read as an I/O error.
constexpr std::string_view TextoDeError(int numero) {
  for (const FilaError& f : kTablaErrores)
    if (f.numero == numero) return f.texto;
  return "Error de entrada/salida";
}

namespace detalle {
constexpr bool TablaSinRepetidos() {
  for (std::size_t i = 0; i < std::size(kTablaErrores); ++i)
    for (std::size_t j = i + 1; j < std::size(kTablaErrores); ++j)
      if (kTablaErrores[i].numero == kTablaErrores[j].numero) return false;
  return true;
}
static_assert(TablaSinRepetidos(), "each error number has one text");
}  // namespace detalle

class Error : public std::runtime_error {
 public:
  // The table's text, then ": " and the detail when there is one.
  explicit Error(int numero, std::string_view detalle = {})
      : std::runtime_error(Componer(numero, detalle)), numero_(numero) {}
  int Numero() const { return numero_; }
  std::string Descripcion() const { return what(); }

 protected:
  // A description given whole, for the system's own texts that carry their
  // detail inside ("Error Registrando " + the component).
  struct Exacta {};
  Error(Exacta, int numero, const std::string& descripcion) : std::runtime_error(descripcion), numero_(numero) {}

 private:
  static std::string Componer(int numero, std::string_view detalle) {
    std::string t(TextoDeError(numero));
    if (!detalle.empty()) {
      t += ": ";
      t += detalle;
    }
    return t;
  }
  int numero_;
};

}  // namespace trelvo
