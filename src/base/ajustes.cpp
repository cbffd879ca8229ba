/*
 * Reads settings from the environment: text with a default, integers kept within bounds, and the
 * table of known settings that the usage text lists. Nothing is cached; each call reads the
 * environment again.
 */
#include "base/ajustes.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace trelvo {

std::string Ajuste(const char* nombre, const char* porDefecto) {
  const char* v = std::getenv(nombre);
  // A variable set to the empty string comes back as "", not replaced by the default.
  return v ? std::string(v) : std::string(porDefecto);
}

long AjusteEntero(const char* nombre, long porDefecto, long minimo, long maximo) {
  const char* v = std::getenv(nombre);
  if (v == nullptr) return porDefecto;
  const char* fin = v + std::strlen(v);
  long n = 0;
  const auto [p, ec] = std::from_chars(v, fin, n);
  // Only a whole-string decimal inside [minimo, maximo] is used: "12abc", "", " 5", "+5", or 5000
  // with a maximum of 1000 all give porDefecto. A leading '-' is accepted.
  return ec == std::errc() && p == fin && p != v && n >= minimo && n <= maximo ? n : porDefecto;
}

std::string ClaveTextoPorDefecto() { return Ajuste("TRELVO_CLAVE_TEXTO", "Gh4tRw9pLq2mZx7vBn"); }

std::span<const AjusteConocido> AjustesConocidos() {
  // The defaults in this table are wording for the help text, not the values the code uses; those
  // are passed at each call (3 for TRELVO_CORRIDAS_GUARDADAS in plataforma.cpp), and the two are
  // kept in step by hand.
  static constexpr AjusteConocido kAjustes[] = {
      {"TRELVO_PREFIX", "$XDG_DATA_HOME/trelvo", "carpeta del prefijo: la unidad C: y el registro emulados"},
      {"TRELVO_CLAVE_TEXTO", "la clave original", "clave por defecto del cifrado de textos"},
      {"TRELVO_CLAVE_CONFBASE", "la clave original", "clave del archivo de conexión ConfBase.cfg"},
      {"TRELVO_FRASE_PROXY", "la frase original", "frase de la contraseña del proxy guardada en el registro"},
      {"TRELVO_ODBC_SQLITE", "SQLite3", "controlador ODBC de los archivos SQLite"},
      {"TRELVO_ODBC_MDBTOOLS", "MDBTools", "controlador ODBC de los archivos Access (solo lectura)"},
      {"TRELVO_ODBC_MARIADB", "MariaDB Unicode", "controlador ODBC de MySQL y MariaDB"},
      {"TRELVO_ODBC_POSTGRESQL", "PostgreSQL Unicode", "controlador ODBC de PostgreSQL"},
      {"TRELVO_ODBC_FREETDS", "FreeTDS", "controlador ODBC de SQL Server"},
      {"TRELVO_TDS_VERSION", "7.4", "versión del protocolo TDS para FreeTDS"},
      {"TRELVO_BD_ESPERA_CONEXION", "15", "segundos que puede tardar la conexión a una base"},
      {"TRELVO_BD_ESPERA_CONSULTA", "30", "segundos que puede tardar una sentencia SQL"},
      {"TRELVO_WEB_CONEXION", "60", "segundos que puede tardar en conectar un pedido web"},
      {"TRELVO_WEB_SIN_PROGRESO", "30", "segundos sin avance que terminan un pedido web"},
      {"TRELVO_WEB_MAXIMO", "64", "megabytes que puede tener la respuesta de un pedido web"},
      {"TRELVO_VALOR_MAXIMO", "16", "megabytes que puede tener un valor armado por el guion"},
      {"TRELVO_CLAVES_SISTEMA", "/etc/trelvo/claves", "carpeta del sistema con las claves de firma de confianza"},
      {"TRELVO_CLAVES", "ninguna", "otra carpeta de claves de firma de confianza"},
      {"TRELVO_PERMITIR_ANTERIOR", "0", "1: instala un paquete firmado más viejo que la versión instalada"},
      {"TRELVO_CORRIDAS_GUARDADAS", "3", "corridas cuyo diario se guarda para deshacerlas (0: sin diario)"},
      {"TRELVO_TODO_O_NADA", "0", "1: una corrida con errores se deshace antes de terminar"},
      {"TRELVO_HILOS", "los núcleos", "hilos auxiliares para extraer, copiar y borrar (0: ninguno)"},
  };
  // The array is a function-local static, so the returned span stays valid after return.
  return kAjustes;
}

}  // namespace trelvo
