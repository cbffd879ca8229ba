/*
 * Turns argv into Opciones by a single table, kOpciones. LeerLineaDeComandos builds getopt_long's
 * long-option array and short-option string from the table, then hands each option found to its
 * row's aplicar function, which sets a field or refuses the value. Whatever follows the options is
 * joined into the parameter text. TextoDeUso reads the same table, so a row appears in both
 * parsing and help. The output-file options are checked at once by ArchivoDeSalida, and the first
 * refusal ends parsing with o.error set.
 */
#include "app/opciones.h"

#include <getopt.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "base/ajustes.h"
#include "winsvc/propios.h"

#ifndef TRELVO_VERSION
#error "TRELVO_VERSION comes from the project's version"
#endif

namespace fs = std::filesystem;

namespace trelvo {

namespace {

// Each flag setter ignores its value, since its row takes no argument, and never refuses: it
// returns "" so parsing goes on.
std::string AplicarAyuda(Opciones& o, const char*) {
  o.ayuda = true;
  return {};
}

std::string AplicarVersion(Opciones& o, const char*) {
  o.version = true;
  return {};
}

std::string AplicarPermitirAnterior(Opciones& o, const char*) {
  o.permitirAnterior = true;
  return {};
}

std::string AplicarDeshacer(Opciones& o, const char*) {
  o.deshacer = true;
  return {};
}

std::string AplicarCorridas(Opciones& o, const char*) {
  o.corridas = true;
  return {};
}

std::string AplicarPlan(Opciones& o, const char*) {
  o.plan = true;
  return {};
}

std::string AplicarTodoONada(Opciones& o, const char*) {
  o.todoONada = true;
  return {};
}

// A file the program writes for the caller: checked now, so that a run is
// not made for a file that could never be written where it was asked for.
// "" and the absolute path in archivo, or why it is refused.
std::string ArchivoDeSalida(const char* opcion, const char* valor, std::string& archivo) {
  // A null value is treated as empty and refused with the option's name, e.g. "--log necesita el
  // nombre de un archivo".
  const std::string texto = valor ? valor : "";
  if (texto.empty()) return std::string(opcion) + " necesita el nombre de un archivo";
  std::error_code ec;
  // fs::absolute resolves against the current directory, and lexically_normal folds "." and ".."
  // without touching the disk: "../x.log" run from /tmp/a becomes /tmp/x.log.
  const fs::path ruta = fs::absolute(texto, ec).lexically_normal();
  // A name ending in a separator normalizes to an empty filename ("logs/" stays ".../logs/"), and
  // an existing directory cannot be written as a file; both are refused.
  if (ec || ruta.filename().empty() || fs::is_directory(ruta, ec))
    return std::string(opcion) + " " + texto + ": no es el nombre de un archivo";
  const fs::path carpeta = ruta.parent_path();
  // The folder is only examined when it exists; a missing folder passes here, and only --informe
  // goes on to demand it.
  if (fs::exists(carpeta, ec)) {
    if (std::string motivo = MotivoCarpetaAjena(carpeta); !motivo.empty())
      return std::string(opcion) + " " + texto + ": " + motivo;
    // Write plus search permission on the folder is what creating a new entry in it needs; the
    // check uses the real user ids.
    if (::access(carpeta.c_str(), W_OK | X_OK) != 0)
      return std::string(opcion) + " " + texto + ": no se puede escribir en la carpeta " + carpeta.string();
  }
  // archivo is only assigned on success; on any refusal it keeps its earlier value.
  archivo = ruta.string();
  return {};
}

std::string AplicarLog(Opciones& o, const char* valor) { return ArchivoDeSalida("--log", valor, o.log); }

// The report is written by a temporary file renamed over it: its folder
// must exist.
std::string AplicarInforme(Opciones& o, const char* valor) {
  std::string archivo;
  // A local is filled instead of o.informe, so the field stays empty unless both checks pass;
  // valor cannot be null past this point, because ArchivoDeSalida refuses a null value.
  if (std::string e = ArchivoDeSalida("--informe", valor, archivo); !e.empty()) return e;
  std::error_code ec;
  // The error code is ignored: a missing parent and one that cannot be examined both make
  // is_directory false and are both reported as not existing.
  if (!fs::is_directory(fs::path(archivo).parent_path(), ec))
    return "--informe " + std::string(valor) + ": la carpeta " + fs::path(archivo).parent_path().string() +
           " no existe";
  o.informe = archivo;
  return {};
}

// Row order is the order of the usage text. A row without a short letter is known to getopt_long
// as kSinLetra plus its index, e.g. "log" at index 2 returns 258.
constexpr OpcionDeLinea kOpciones[] = {
    {"help", 'h', nullptr, "muestra esta ayuda y termina", &AplicarAyuda},
    {"version", 'V', nullptr, "muestra la versión y termina", &AplicarVersion},
    {"log", 0, "ARCHIVO", "el log de la corrida, en una carpeta propia y no compartida (si existe: ARCHIVO (2)...)",
     &AplicarLog},
    {"permitir-anterior", 0, nullptr, "instala un paquete firmado aunque sea más viejo que la versión instalada",
     &AplicarPermitirAnterior},
    {"deshacer", 0, nullptr,
     "deshace la última corrida no deshecha (antes lista lo que no se puede deshacer y pide confirmación; NP=1: sin "
     "preguntar) y termina",
     &AplicarDeshacer},
    {"corridas", 0, nullptr,
     "lista las corridas guardadas (id, fecha, paquete, SHA-256, resultado, deshecha) y termina", &AplicarCorridas},
    {"plan", 0, nullptr,
     "muestra lo que la actualización cambiaría (archivos, carpetas, registro, secciones; SQL, programas y "
     "componentes que no se ejecutan) sin cambiar nada",
     &AplicarPlan},
    {"todo-o-nada", 0, nullptr, "una corrida que termina con errores se deshace antes de terminar", &AplicarTodoONada},
    {"informe", 0, "ARCHIVO",
     "escribe el informe de la corrida en ARCHIVO (JSON, \"esquema\": 1), también si termina con errores o se "
     "cancela",
     &AplicarInforme},
};

// getopt_long's value for a row without a short letter.
constexpr int kSinLetra = 256;

}  // namespace

// The span views a static table, so it stays valid for the whole program.
std::span<const OpcionDeLinea> TablaDeOpciones() { return kOpciones; }

Opciones LeerLineaDeComandos(int argc, char* const argv[]) {
  Opciones o;
  std::vector<option> largas;
  // With "+", "a.upd --log x" leaves all three words as parameters, since scanning stops at
  // "a.upd".
  std::string cortas = "+:";  // stop at the parameter text; report a missing argument apart
  for (std::size_t i = 0; i < std::size(kOpciones); ++i) {
    const OpcionDeLinea& f = kOpciones[i];
    // A row with a letter returns that letter from its long form too, so -h and --help reach the
    // same row.
    largas.push_back({f.larga, f.argumento ? required_argument : no_argument, nullptr,
                      f.corta ? f.corta : kSinLetra + static_cast<int>(i)});
    if (f.corta) {
      cortas += f.corta;
      if (f.argumento) cortas += ':';
    }
  }
  // getopt_long finds the end of the array by this all-zero row.
  largas.push_back({nullptr, 0, nullptr, 0});

  // With opterr at 0, getopt prints nothing itself; every problem reaches the caller only through
  // o.error.
  opterr = 0;
  optind = 0;  // a fresh scan (glibc)
  for (int c; (c = getopt_long(argc, argv, cortas.c_str(), largas.data(), nullptr)) != -1;) {
    // After a long option, or a value given as its own word, optind has moved past that word, so
    // argv[optind - 1] is the word as typed; the bounds test keeps the index inside argv.
    const std::string actual = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    if (c == '?') {
      // A long option as written (unknown, ambiguous, or given a value it
      // does not take); a short one by its letter.
      const bool larga = actual.rfind("--", 0) == 0;
      // optopt is 0 for an unknown long option and the row's code (kSinLetra or more) for a long
      // option given a value it does not take. In those cases, and for any word starting with
      // "--", the word as typed is reported; otherwise the bad letter, as in "-x".
      o.error =
          "opción no válida: " +
          (larga || optopt == 0 || optopt >= kSinLetra ? actual : "-" + std::string(1, static_cast<char>(optopt)));
      return o;
    }
    if (c == ':') {
      // Reached for a value-taking option left with nothing after it, e.g. a final "--log"; actual
      // is then the option's own word.
      o.error = "la opción " + actual + " necesita un argumento";
      return o;
    }
    // The row is found by recomputing the code used when building largas. The first refusal from
    // aplicar stops parsing, and options applied before it stay set in o.
    for (std::size_t i = 0; i < std::size(kOpciones); ++i) {
      const OpcionDeLinea& f = kOpciones[i];
      if (c != (f.corta ? f.corta : kSinLetra + static_cast<int>(i))) continue;
      if (std::string e = f.aplicar(o, optarg); !e.empty()) {
        o.error = e;
        return o;
      }
      break;
    }
  }
  // Remaining words are joined with single spaces, so a quoted 'a b' and the two words a b give
  // the same text "a b".
  for (int i = optind; i < argc; ++i) {
    if (i > optind) o.parametros += ' ';
    o.parametros += argv[i];
  }
  // True for exactly one leftover word, such as a path with commas passed whole; zero or several
  // words give false.
  o.argumentoUnico = argc - optind == 1;
  return o;
}

// TRELVO_VERSION must be a string literal, because it is joined to " " and "\n" by literal
// concatenation; the #error above stops the build when it is not defined.
std::string TextoDeVersion(std::string_view programa) { return std::string(programa) + " " TRELVO_VERSION "\n"; }

std::string TextoDeUso(std::string_view programa) {
  const std::string p(programa);
  std::string t;
  t += "Uso: " + p + " [OPCIONES] [PARÁMETROS]\n";
  t += "Instala un paquete de actualización (.upd): lo extrae en C:\\QevTmp, ejecuta su guion Update.ini\n"
       "y copia sus archivos a la carpeta destino.\n\n";
  t += "PARÁMETROS: los argumentos se unen con espacios y se leen como una lista de piezas\n"
       "NOMBRE=valor separadas por comas; una pieza sin nombre es el paquete (la primera) o la\n"
       "carpeta destino (la segunda). Un único argumento que nombra un archivo existente es el\n"
       "paquete entero, con comas y todo. Las rutas se escriben como en Windows (C:\\Datos\\a.upd)\n"
       "o como rutas del sistema (/home/ana/a.upd).\n";
  t += "  " + p + " /home/ana/paquete.upd\n";
  t += "  " + p + " 'ORI=C:\\Paq\\a.upd,DST=C:\\Programa,NP=0'\n";
  t += "  " + p + " '?'    lista los parámetros: ORI, DST, ACT, NP, VE, MF, CT, GL, SE, ACC...\n\n";
  t += "Opciones (antes de los parámetros; -- termina las opciones):\n";
  for (const OpcionDeLinea& f : kOpciones) {
    // Rows without a letter get four spaces where "-h, " would stand, so the long names line up.
    std::string izquierda = f.corta ? std::string("-") + f.corta + ", " : std::string("    ");
    izquierda += "--" + std::string(f.larga);
    if (f.argumento) izquierda += " " + std::string(f.argumento);
    // The left column is padded to 20 characters: "    --log ARCHIVO" (17) gets 3 spaces, while a
    // longer one such as "    --permitir-anterior" (23) gets one.
    t += "  " + izquierda + std::string(izquierda.size() < 20 ? 20 - izquierda.size() : 1, ' ') + f.ayuda + "\n";
  }
  t += "\nEstado de salida:\n"
       "  0  la corrida terminó satisfactoriamente, o se mostró la ayuda\n"
       "  1  la corrida terminó con errores: se escribe el registro de errores C:\\QevTmp\\Err.Log\n"
       "  2  el programa terminó antes (dice por qué en la salida de errores): cancelado, contraseña\n"
       "     rechazada, sin paquete, paquete autoextraíble entregado, confirmación rechazada, ACT ni 0\n"
       "     ni 1, opciones no válidas, paquete rechazado por su firma o su versión\n\n";
  t += "Log de la corrida (GL=1): Update_<fecha>.log junto al programa cuando su carpeta es de quien lo\n"
       "ejecuta; si no, en $XDG_STATE_HOME/trelvo (~/.local/state/trelvo), y para root en\n"
       "/var/log/trelvo. Una corrida nunca reemplaza el log de otra; sus errores quedan al lado en\n"
       "Update_<fecha>.Err.Log.\n\n";
  t += "Ajustes (variables de entorno):\n";
  // The settings section is generated from AjustesConocidos, so a setting added to that table
  // shows up here as well.
  for (const AjusteConocido& a : AjustesConocidos())
    t += "  " + std::string(a.nombre) + ": " + a.descripcion + " (por defecto: " + a.porDefecto + ")\n";
  t += "  XDG_DATA_HOME, XDG_DATA_DIRS, XDG_STATE_HOME, HOME: carpetas del usuario y del escritorio\n"
       "  LC_ALL, LC_NUMERIC, LC_TIME, LANG: configuración regional (C: la española)\n";
  return t;
}

}  // namespace trelvo
