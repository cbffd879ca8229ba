/*
 * Describes one update from an old install to a new one and checks a prefix against it. The
 * constructor fills the package entries, the old files, the watched registry values and queries,
 * and derives the expected old and new states; every other method reads these members.
 * InstalarVieja lays the old state on a prefix and CrearPaquete writes the package. Leer reads
 * back the files under Programa and Comun, the watched registry values and one value per query.
 * Mezclas judges a state key by key against old and new, while Diferencias compares two read
 * states.
 */
#include "support/actualizacion_realista.h"

#include <sqlite3.h>

#include <cstdio>
#include <set>
#include <stdexcept>

#include "base/registro.h"
#include "support/basedatos_prueba.h"
#include "support/paquetes.h"
#include "support/prefijo_temporal.h"

namespace fs = std::filesystem;

namespace trelvo::pruebas {

namespace {

constexpr const char* kBase = "Datos/Empresa.mdb";

// Pads n to at least three digits, so ("bin/m", 7, ".dll") gives "bin/m007.dll"; the 16-byte
// buffer holds any int.
std::string Numerado(const std::string& prefijo, int n, const std::string& extension) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", n);
  return prefijo + buf + extension;
}

// Small contents that tell the versions and the files apart.
std::string Contenido(const std::string& version, const std::string& nombre) {
  std::string t;
  for (int i = 0; i < 3; ++i) t += version + " " + nombre + " linea " + std::to_string(i) + "\r\n";
  return t;
}

// Gives "[S]\r\nvalue\r\n[/S]" with no final line break; expected files join two sections with
// "\r\n", so this text must match the installer's output byte for byte.
std::string Seccionado(const std::string& seccion, const std::string& valor) {
  return "[" + seccion + "]\r\n" + valor + "\r\n[/" + seccion + "]";
}

// The script is joined with CRLF into Update.ini by the constructor, and its effects are mirrored
// by hand in nueva_, so a line changed here needs the matching change there.
const char* const kScript[] = {
    "[Primero]",
    "[CREARREG] HKLM [SOFTWARE\\Mendral\\Programa] Version 2.0",
    "[CREARREG] HKLM [SOFTWARE\\Mendral\\Programa] Ruta C:\\Programa",
    "[CREARREG] HKCU [Software\\Mendral\\Programa\\Opciones] Idioma es",
    "[BORRARREG] HKLM [SOFTWARE\\Mendral\\Programa] Obsoleto",
    "[EJECUTARCONSULTA] C:\\Datos\\Empresa.mdb [UPDATE Empresa SET Version = '2.0']",
    "[EJECUTARCONSULTA] C:\\Datos\\Empresa.mdb [INSERT OR REPLACE INTO Parametros (Nombre, Valor) VALUES ('Moneda', "
    "'EUR')]",
    "[EJECUTARCONSULTA] C:\\Datos\\Empresa.mdb [INSERT OR REPLACE INTO Parametros (Nombre, Valor) VALUES ('Idioma', "
    "'es')]",
    "[EJECUTARCONSULTA] C:\\Datos\\Empresa.mdb [UPDATE Clientes SET Saldo = 0 WHERE Id = 2]",
    "[EJECUTARCONSULTA] C:\\Datos\\Empresa.mdb [DELETE FROM Clientes WHERE Id = 1]",
    "[COPIARARCH] C:\\QevTmp\\extra\\comun.dll C:\\Comun\\comun.dll",
    "[COPIARCARP] C:\\QevTmp\\plantillas C:\\Comun\\Plantillas",
    "[/Primero]",
    // Deletions guarded, so that the update can run again over itself.
    "[PAR] QUEDAN1 = [EXISTEARCHIVO] C:\\Programa\\cache\\indice.dat",
    "SI(QUEDAN1=1;[BORRARARCH] C:\\Programa\\cache\\indice.dat;[PAR] NADA = 0)",
    "[PAR] QUEDAN2 = [EXISTEARCHIVO] C:\\Programa\\obsoleto",
    "SI(QUEDAN2=1;[BORRARCARP] C:\\Programa\\obsoleto;[PAR] NADA = 0)",
    "[Ultimo]",
    "[GUARDARARCH] C:\\Programa\\config\\programa.ini 2.0 Version T",
    "[GUARDARARCH] C:\\Programa\\config\\rutas.ini C:\\Programa\\datos Datos T",
    "[/Ultimo]",
};

// Leer walks only these folders below C:, so files written anywhere else never enter a state.
const char* const kCarpetas[] = {"Programa", "Comun"};

}  // namespace

// With the default 240: bin 96, datos 72, plantillas 24, docs 240-96-72-24-1 = 47, plus
// extra/comun.dll makes 240. With 0, docs is -1, its loop runs zero times, and the package still
// holds comun.dll and Update.ini.
ActualizacionRealista::ActualizacionRealista(int archivos) {
  // The package: program modules, data tables, templates, documents.
  const int bin = archivos * 2 / 5, datos = archivos * 3 / 10, plantillas = archivos / 10;
  const int docs = archivos - bin - datos - plantillas - 1;
  for (int i = 1; i <= bin; ++i) paquete_[Numerado("bin/m", i, ".dll")] = "";
  for (int i = 1; i <= datos; ++i) paquete_[Numerado("datos/t", i, ".dat")] = "";
  for (int i = 1; i <= plantillas; ++i) paquete_[Numerado("plantillas/p", i, ".txt")] = "";
  for (int i = 1; i <= docs; ++i) paquete_[Numerado("docs/d", i, ".txt")] = "";
  paquete_["extra/comun.dll"] = "";
  // Contents are set after all names exist, so each file's text carries its own name; Update.ini
  // is added afterwards and keeps the script.
  for (auto& [nombre, bytes] : paquete_) bytes = Contenido("2.0", nombre);
  std::string script;
  for (const char* l : kScript) script += std::string(l) + "\r\n";
  paquete_["Update.ini"] = script;

  // The older version: two thirds of the modules and half of the tables,
  // a cache and an obsolete folder the script deletes, files the update
  // leaves alone, the old script.
  for (int i = 1; i <= bin * 2 / 3; ++i) viejos_["Programa/" + Numerado("bin/m", i, ".dll")] = "";
  // With 240 files the old version has 64 modules (96*2/3) and 36 tables (72/2), so the rest of
  // the package's modules and tables are new files.
  for (int i = 1; i <= datos / 2; ++i) viejos_["Programa/" + Numerado("datos/t", i, ".dat")] = "";
  for (int i = 1; i <= 12; ++i) viejos_["Programa/" + Numerado("cache/c", i, ".tmp")] = "";
  for (int i = 1; i <= 15; ++i) viejos_["Programa/" + Numerado("obsoleto/o", i, ".txt")] = "";
  viejos_["Programa/obsoleto/sub/s.txt"] = "";
  viejos_["Programa/cache/indice.dat"] = "";
  viejos_["Programa/leeme.txt"] = "";
  viejos_["Comun/comun.dll"] = "";
  for (int i = 1; i <= plantillas / 2; ++i) viejos_["Comun/" + Numerado("Plantillas/p", i, ".txt")] = "";
  viejos_["Comun/Plantillas/propia.txt"] = "";
  // Old contents carry "1.0" and the full path, so each old file differs from its new counterpart;
  // the script and the two config files are assigned after this loop and keep their own text.
  for (auto& [ruta, bytes] : viejos_) bytes = Contenido("1.0", ruta);
  viejos_["Programa/Update.ini"] =
      "[Primero]\r\n[CREARREG] HKLM [SOFTWARE\\Mendral\\Programa] Version 1.0\r\n[/Primero]";
  viejos_["Programa/config/programa.ini"] = Seccionado("Version", "1.0") + "\r\n" + Seccionado("Otra", "queda");
  viejos_["Programa/config/rutas.ini"] = Seccionado("Datos", "C:\\Viejo\\datos");

  // InstalarVieja writes and Leer reads exactly these values; the script never touches "Instalado"
  // or "Ruta" keeps its value, so both must read the same old and new.
  valores_ = {{"HKLM", "SOFTWARE\\Mendral\\Programa", "Version"},
              {"HKLM", "SOFTWARE\\Mendral\\Programa", "Ruta"},
              {"HKLM", "SOFTWARE\\Mendral\\Programa", "Obsoleto"},
              {"HKLM", "SOFTWARE\\Mendral\\Programa", "Instalado"},
              {"HKCU", "Software\\Mendral\\Programa\\Opciones", "Idioma"}};
  // vieja_.filas and nueva_.filas are keyed through these indexes, so the order must stay; the
  // "Pais" row is never touched by the script.
  consultas_ = {"SELECT Version FROM Empresa",
                "SELECT Valor FROM Parametros WHERE Nombre = 'Moneda'",
                "SELECT Valor FROM Parametros WHERE Nombre = 'Idioma'",
                "SELECT Valor FROM Parametros WHERE Nombre = 'Pais'",
                "SELECT Saldo FROM Clientes WHERE Id = 2",
                "SELECT Nombre FROM Clientes WHERE Id = 1",
                "SELECT COUNT(*) FROM Clientes"};

  // The "" for Idioma means the value is absent: InstalarVieja skips empty values, and Leer
  // reports a missing one as "".
  vieja_.archivos = viejos_;
  vieja_.registro = {{"HKLM\\SOFTWARE\\Mendral\\Programa|Version", "1.0"},
                     {"HKLM\\SOFTWARE\\Mendral\\Programa|Ruta", "C:\\Programa"},
                     {"HKLM\\SOFTWARE\\Mendral\\Programa|Obsoleto", "si"},
                     {"HKLM\\SOFTWARE\\Mendral\\Programa|Instalado", "1"},
                     {"HKCU\\Software\\Mendral\\Programa\\Opciones|Idioma", ""}};
  // "20.0" is how SQLite renders the REAL 20 as text; Idioma has no row yet, hence "<ninguna>".
  vieja_.filas = {{consultas_[0], "1.0"},  {consultas_[1], "ARS"}, {consultas_[2], "<ninguna>"}, {consultas_[3], "AR"},
                  {consultas_[4], "20.0"}, {consultas_[5], "Ana"}, {consultas_[6], "2"}};

  // The new state starts from the old one; the guarded deletions remove only cache/indice.dat and
  // the whole obsoleto folder, so the twelve cache/c*.tmp files stay.
  nueva_ = vieja_;
  for (auto i = nueva_.archivos.begin(); i != nueva_.archivos.end();) {
    const bool borrado = i->first == "Programa/cache/indice.dat" || i->first.rfind("Programa/obsoleto/", 0) == 0;
    i = borrado ? nueva_.archivos.erase(i) : std::next(i);
  }
  // Each package entry, Update.ini and extra/comun.dll included, is expected under Programa/,
  // replacing the old Update.ini there.
  for (const auto& [nombre, bytes] : paquete_) nueva_.archivos["Programa/" + nombre] = bytes;
  nueva_.archivos["Comun/comun.dll"] = paquete_.at("extra/comun.dll");
  // substr(11) drops "plantillas/", so "plantillas/p003.txt" becomes "Comun/Plantillas/p003.txt";
  // old templates such as propia.txt are kept.
  for (const auto& [nombre, bytes] : paquete_)
    if (nombre.rfind("plantillas/", 0) == 0) nueva_.archivos["Comun/Plantillas/" + nombre.substr(11)] = bytes;
  // A section written again goes to the end of its file.
  nueva_.archivos["Programa/config/programa.ini"] = Seccionado("Otra", "queda") + "\r\n" + Seccionado("Version", "2.0");
  // rutas.ini has only the one section, so rewriting it leaves a single section with the new path.
  nueva_.archivos["Programa/config/rutas.ini"] = Seccionado("Datos", "C:\\Programa\\datos");
  nueva_.registro["HKLM\\SOFTWARE\\Mendral\\Programa|Version"] = "2.0";
  // Obsoleto is deleted by the script; Leer reports a missing value as "".
  nueva_.registro["HKLM\\SOFTWARE\\Mendral\\Programa|Obsoleto"] = "";
  nueva_.registro["HKCU\\Software\\Mendral\\Programa\\Opciones|Idioma"] = "es";
  // SET Saldo = 0 reads back as "0.0", deleting Id 1 leaves no row and a count of "1"; the "Pais"
  // row keeps "AR".
  nueva_.filas[consultas_[0]] = "2.0";
  nueva_.filas[consultas_[1]] = "EUR";
  nueva_.filas[consultas_[2]] = "es";
  nueva_.filas[consultas_[4]] = "0.0";
  nueva_.filas[consultas_[5]] = "<ninguna>";
  nueva_.filas[consultas_[6]] = "1";
}

// Values that are empty in vieja_ are not written, so they stay missing and read back as "".
void ActualizacionRealista::InstalarVieja(PrefijoTemporal& pfx) const {
  for (const auto& [ruta, bytes] : viejos_) PrefijoTemporal::Escribir(pfx.EnC(ruta), bytes);
  for (const auto& v : valores_) {
    const std::string valor = vieja_.registro.at(v.raiz + "\\" + v.clave + "|" + v.nombre);
    if (!valor.empty())
      pfx.registro().EscribirValorRegistro(*Registro::HandleDeRaiz(v.raiz), v.clave, 1, v.nombre, valor);
  }
  fs::create_directories(pfx.EnC("Datos"));
  // The tables are built so each query in consultas_ yields vieja_.filas: Version '1.0', Moneda
  // 'ARS', no Idioma row, Pais 'AR', Saldo 20, two clients.
  CrearSqlite(pfx.EnC(kBase),
              {"CREATE TABLE Empresa (Nombre TEXT, Version TEXT)", "INSERT INTO Empresa VALUES ('Mendral SA', '1.0')",
               "CREATE TABLE Parametros (Nombre TEXT PRIMARY KEY, Valor TEXT)",
               "INSERT INTO Parametros VALUES ('Moneda', 'ARS')", "INSERT INTO Parametros VALUES ('Pais', 'AR')",
               "CREATE TABLE Clientes (Id INTEGER PRIMARY KEY, Nombre TEXT, Saldo REAL)",
               "INSERT INTO Clientes VALUES (1, 'Ana', 10)", "INSERT INTO Clientes VALUES (2, 'Luis', 20)"});
}

// Entries go in std::map order, byte-wise by name, so "Update.ini" precedes the lowercase folders.
void ActualizacionRealista::CrearPaquete(const fs::path& destino) const {
  std::vector<EntradaPaquete> entradas;
  for (const auto& [nombre, bytes] : paquete_) entradas.push_back({nombre, bytes});
  pruebas::CrearPaquete(destino, entradas);
}

std::string ActualizacionRealista::Linea(const fs::path& paquete) {
  return paquete.string() + ",DST=C:\\Programa,GL=0";
}

// A missing folder is skipped, so a prefix without Comun still reads; keys are relative to drive C
// with '/' separators, matching the "Programa/..." keys of vieja_ and nueva_.
EstadoInstalado ActualizacionRealista::Leer(PrefijoTemporal& pfx) const {
  EstadoInstalado e;
  for (const char* carpeta : kCarpetas) {
    const fs::path raiz = pfx.EnC(carpeta);
    if (!fs::exists(raiz)) continue;
    for (const auto& entrada : fs::recursive_directory_iterator(raiz)) {
      if (entrada.is_directory()) continue;
      e.archivos[fs::relative(entrada.path(), pfx.DriveC()).generic_string()] = PrefijoTemporal::Leer(entrada.path());
    }
  }
  for (const auto& v : valores_) {
    // The value's type is read back but not kept.
    std::int32_t tipo = 0;
    e.registro[v.raiz + "\\" + v.clave + "|" + v.nombre] =
        pfx.registro().LeerValorRegistro(*Registro::HandleDeRaiz(v.raiz), v.clave, tipo, v.nombre);
  }
  sqlite3* db = nullptr;
  // The handle is closed even on failure, since SQLite can return one when opening fails.
  if (sqlite3_open_v2(pfx.EnC(kBase).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open the database");
  }
  for (const std::string& q : consultas_) {
    sqlite3_stmt* st = nullptr;
    // A query that cannot be prepared, such as one on a missing table, is recorded as "<error>
    // ..." instead of throwing, so it shows up as a row that is neither old nor new.
    if (sqlite3_prepare_v2(db, q.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      e.filas[q] = std::string("<error> ") + sqlite3_errmsg(db);
      continue;
    }
    // Only the first column of the first row is read; a step that yields no row gives "<ninguna>"
    // and an SQL NULL gives "<nulo>".
    if (sqlite3_step(st) != SQLITE_ROW)
      e.filas[q] = "<ninguna>";
    else if (sqlite3_column_type(st, 0) == SQLITE_NULL)
      e.filas[q] = "<nulo>";
    else
      e.filas[q] = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return e;
}

namespace {

// The std::set gives the sorted union of keys of the three maps, and each key is passed with
// std::nullopt for each map lacking it, so a key present in just one map is still visited.
template <typename F>
void PorClave(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b,
              const std::map<std::string, std::string>& c, F f) {
  std::set<std::string> claves;
  for (const auto* m : {&a, &b, &c})
    for (const auto& par : *m) claves.insert(par.first);
  auto valor = [](const std::map<std::string, std::string>& m, const std::string& k) -> std::optional<std::string> {
    auto i = m.find(k);
    if (i == m.end()) return std::nullopt;
    return i->second;
  };
  for (const std::string& k : claves) f(k, valor(a, k), valor(b, k), valor(c, k));
}

// A missing value shows unquoted as "<no existe>"; a value over 40 bytes shows its first 40
// followed by "...".
std::string Mostrar(const std::optional<std::string>& v) {
  if (!v) return "<no existe>";
  return v->size() > 40 ? "\"" + v->substr(0, 40) + "...\"" : "\"" + *v + "\"";
}

}  // namespace

// A key is reported only when the read value equals neither the old nor the new one, with absence
// compared as nullopt: a deleted obsoleto file is absent in new, so it passes, while a file found
// in neither state, or missing from both, is reported.
std::vector<std::string> ActualizacionRealista::Mezclas(const EstadoInstalado& estado) const {
  std::vector<std::string> r;
  auto revisar = [&](const char* que, const std::map<std::string, std::string>& actual,
                     const std::map<std::string, std::string>& viejo, const std::map<std::string, std::string>& nuevo) {
    PorClave(actual, viejo, nuevo, [&](const std::string& k, const auto& a, const auto& v, const auto& n) {
      if (a != v && a != n) r.push_back(std::string(que) + " " + k + ": " + Mostrar(a));
    });
  };
  revisar("archivo", estado.archivos, vieja_.archivos, nueva_.archivos);
  revisar("registro", estado.registro, vieja_.registro, nueva_.registro);
  revisar("fila", estado.filas, vieja_.filas, nueva_.filas);
  return r;
}

// The empty third map adds no keys, so every key of either state is visited and both sides are
// printed.
std::vector<std::string> ActualizacionRealista::Diferencias(const EstadoInstalado& a, const EstadoInstalado& b) {
  std::vector<std::string> r;
  const std::map<std::string, std::string> nada;
  auto revisar = [&](const char* que, const std::map<std::string, std::string>& x,
                     const std::map<std::string, std::string>& y) {
    PorClave(x, y, nada, [&](const std::string& k, const auto& u, const auto& v, const auto&) {
      if (u != v) r.push_back(std::string(que) + " " + k + ": " + Mostrar(u) + " / " + Mostrar(v));
    });
  };
  revisar("archivo", a.archivos, b.archivos);
  revisar("registro", a.registro, b.registro);
  revisar("fila", a.filas, b.filas);
  return r;
}

}  // namespace trelvo::pruebas
