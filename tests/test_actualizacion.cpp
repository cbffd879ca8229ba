// The whole run as the window logic carries it out: the run log and the
// final message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "base/registro.h"
#include "db/odbc.h"
#include "support/basedatos_prueba.h"
#include "support/entorno.h"
#include "support/paquetes.h"
#include "winsvc/archivos.h"
#include "winsvc/prefijo.h"
#include "winsvc/registro.h"
#include "winsvc/web_curl.h"
#include "winsvc/zip.h"

using namespace trelvo;
using namespace trelvo::pruebas;
namespace fs = std::filesystem;

namespace {

TEST(Corrida, RegistroYMensajeFinal) {
  Entorno e;
  EXPECT_EQ(e.Correr("ACC=[GUARDARARCH] C:\\ñ.txt año,GL=1,MF=1"), 0);
  const fs::path log = e.CarpetaPrograma() / "Update_05-04-2016 04-37.log";
  ASSERT_TRUE(fs::exists(log));
  const std::string texto = PrefijoTemporal::Leer(log);
  const std::string marca = "[Actualizacion realizada 05-04-2016 14:07]";
  EXPECT_EQ(texto.substr(0, marca.size() + 2), marca + "\r\n");
  EXPECT_EQ(texto.substr(texto.size() - marca.size() - 2), "\r\n" + marca);
  EXPECT_NE(texto.find("Iniciando Actualizaci\xf3n\r\n"), std::string::npos);  // single-byte text
  EXPECT_NE(texto.find("C:\\\xf1.txt"), std::string::npos);
  ASSERT_FALSE(e.persona.mostrado.empty());
  EXPECT_EQ(e.persona.mostrado.back(),
            "mensaje: Mendral|Se actualizdo desde el archivo  satisfactoriamente\r\nse guardo archivo log en " +
                log.string());
  EXPECT_EQ(e.ventana.Resultado().rutaLog, log.string());

  Entorno sinLog;
  EXPECT_EQ(sinLog.Correr("ACC=,GL=0,MF=1"), 0);
  EXPECT_TRUE(fs::is_empty(sinLog.CarpetaPrograma()));
  EXPECT_EQ(sinLog.persona.mostrado.back(), "mensaje: Mendral|Se actualizdo desde el archivo  satisfactoriamente");
}

// After a run with error entries the final box never says "satisfactoriamente":
// it says that the run ended with errors and where the error log is, which
// is written by then (the one the front end then names).
TEST(Corrida, MensajeFinalConErrores) {
  for (const bool conLog : {true, false}) {
    SCOPED_TRACE(conLog);
    Entorno e;
    EXPECT_EQ(e.Correr(std::string("ACC=[BORRARARCH] C:\\NoHay\\x.tmp,MF=1,GL=") + (conLog ? "1" : "0")),
              kSalidaErrores);
    const std::vector<std::string>& m = e.persona.mostrado;
    const auto caja =
        std::find_if(m.begin(), m.end(), [](const std::string& x) { return x.rfind("mensaje: ", 0) == 0; });
    ASSERT_NE(caja, m.end());
    const std::string inicio =
        "mensaje: Mendral|La actualización desde el archivo  terminó con errores\r\nse guardo el registro de errores "
        "en ";
    ASSERT_EQ(caja->rfind(inicio, 0), 0u) << *caja;
    const std::string fin =
        conLog ? "\r\nse guardo archivo log en " + (e.CarpetaPrograma() / "Update_05-04-2016 04-37.log").string() : "";
    ASSERT_GT(caja->size(), inicio.size() + fin.size());
    EXPECT_EQ(caja->substr(caja->size() - fin.size()), fin);
    const std::string registro = caja->substr(inicio.size(), caja->size() - inicio.size() - fin.size());
    EXPECT_NE(DesdeAnsi(PrefijoTemporal::Leer(registro)).find("Borrando Archivo: C:\\NoHay\\x.tmp"), std::string::npos)
        << registro;
    EXPECT_EQ(m.back(), "errores: " + registro);
  }
}

// Two runs in the same minute and second (of another hour or day) draw
// the same name: the second writes its own log, the first stays whole.
TEST(Corrida, UnaCorridaNuncaReemplazaElLogDeOtra) {
  Entorno e;
  EXPECT_EQ(e.Correr("ACC=[GUARDARARCH] C:\\uno.txt primera,GL=1,MF=1"), 0);
  const fs::path primero = e.CarpetaPrograma() / "Update_05-04-2016 04-37.log";
  const std::string texto = PrefijoTemporal::Leer(primero);
  ASSERT_NE(texto.find("C:\\uno.txt"), std::string::npos);
  // The next program started on the same clock's reading.
  EXPECT_EQ(e.Correr("ACC=[GUARDARARCH] C:\\dos.txt segunda,GL=1,MF=1"), 0);
  EXPECT_EQ(PrefijoTemporal::Leer(primero), texto);
  const fs::path segundo = e.CarpetaPrograma() / "Update_05-04-2016 04-37 (2).log";
  EXPECT_NE(PrefijoTemporal::Leer(segundo).find("C:\\dos.txt"), std::string::npos);
  EXPECT_EQ(PrefijoTemporal::Leer(segundo).find("C:\\uno.txt"), std::string::npos);
  EXPECT_EQ(e.ventana.Resultado().rutaLog, segundo.string());
  EXPECT_EQ(e.persona.mostrado.back(),
            "mensaje: Mendral|Se actualizdo desde el archivo  satisfactoriamente\r\nse guardo archivo log en " +
                segundo.string());
}

// Each run's error entries stay beside its own log, whatever Err.Log
// holds after the next run.
TEST(Corrida, LosErroresQuedanConSuCorrida) {
  Entorno e;
  EXPECT_EQ(e.Correr("ACC=[BORRARARCH] C:\\primero.txt,GL=1"), kSalidaErrores);
  EXPECT_EQ(e.Correr("ACC=[BORRARARCH] C:\\segundo.txt,GL=1"), kSalidaErrores);
  const std::string uno = PrefijoTemporal::Leer(e.CarpetaPrograma() / "Update_05-04-2016 04-37.Err.Log");
  const std::string dos = PrefijoTemporal::Leer(e.CarpetaPrograma() / "Update_05-04-2016 04-37 (2).Err.Log");
  EXPECT_EQ(uno.rfind("\r\nEjecutar Ini->Borrando Archivo: C:\\primero.txt\r\n*****", 0), 0u) << uno;
  EXPECT_EQ(uno.find("segundo"), std::string::npos);
  EXPECT_NE(dos.find("Borrando Archivo: C:\\segundo.txt"), std::string::npos) << dos;
  EXPECT_EQ(e.ventana.Resultado().rutaErroresLog,
            (e.CarpetaPrograma() / "Update_05-04-2016 04-37 (2).Err.Log").string());
  // A run without errors leaves no such file.
  Entorno bien;
  EXPECT_EQ(bien.Correr("ACC=,GL=1"), 0);
  EXPECT_EQ(PrefijoTemporal::ArchivosEn(bien.CarpetaPrograma()), 1);
  EXPECT_EQ(bien.ventana.Resultado().rutaErroresLog, "");
}

// Where the platform says the program's folder is not for logs (a system
// folder, another account's), they go to the state folder; the command
// line's file wins over both.
TEST(Corrida, LugarDelLog) {
  Entorno e;
  e.ctx.logJuntoAlPrograma = false;
  EXPECT_EQ(e.Correr("ACC=,GL=1"), 0);
  EXPECT_TRUE(fs::is_empty(e.CarpetaPrograma()));
  EXPECT_TRUE(fs::exists(fs::path(e.ctx.carpetaEstado) / "Update_05-04-2016 04-37.log"));

  Entorno f;
  f.ctx.archivoLog = (f.pfx.Raiz() / "pedido" / "corrida.log").string();
  EXPECT_EQ(f.Correr("ACC=[BORRARARCH] C:\\no.txt,GL=1"), kSalidaErrores);
  EXPECT_TRUE(fs::is_empty(f.CarpetaPrograma()));
  EXPECT_NE(PrefijoTemporal::Leer(f.pfx.Raiz() / "pedido" / "corrida.log").find("Iniciando Actualizaci"),
            std::string::npos);
  EXPECT_NE(PrefijoTemporal::Leer(f.pfx.Raiz() / "pedido" / "corrida.Err.Log").find("C:\\no.txt"), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::path(f.ctx.carpetaEstado) / "Update_05-04-2016 04-37.log"));
}

}  // namespace

namespace {

// A registry write that the store refuses fails its step: its status line,
// the error line, an error entry, and the run ends with errors.
TEST(Fallos, RegistroQueRechazaLaEscritura) {
  Entorno e(Fallos{.registroRechaza = true});
  EXPECT_EQ(e.Correr("ACC=[CREARREG] HKLM [SOFTWARE\\X] Version 7,GL=0"), kSalidaErrores);
  const std::vector<std::string>& l = e.persona.lineas;
  const auto paso =
      std::find(l.begin(), l.end(), "Creando clave de registro en :HKLM->SOFTWARE\\X->Version de Valor 7");
  ASSERT_NE(paso, l.end());
  ASSERT_NE(paso + 1, l.end());
  EXPECT_EQ(*(paso + 1), "Error-> Ejecutando comandos->No se pudo escribir en el registro: SOFTWARE\\X");
  EXPECT_NE(e.corrida().TextoErrores().find(
                "Ejecutar Ini->Creando clave de registro en :HKLM->SOFTWARE\\X->Version de Valor 7\r\n*****No se "
                "pudo escribir en el registro"),
            std::string::npos);
  EXPECT_EQ(e.registroQueRechaza.Rechazos(), 1);
  std::int32_t tipo = 0;
  EXPECT_EQ(e.pfx.registro().LeerValorRegistro(raices::HKLM, "SOFTWARE\\X", tipo, "Version"), "");
}

// A write that fails half-way leaves the old file whole, and the step fails.
TEST(Fallos, EscrituraQueFallaAMitadDejaElArchivoAnterior) {
  const std::string viejo = "[A]\r\nuno\r\n[/A]";
  const std::string nuevo(4000, 'n');
  const std::pair<std::string, std::string> casos[] = {
      {"[GUARDARARCH] C:\\Cfg\\cfg.ini " + nuevo + " B U", "Cfg/cfg.ini"},
      {"[COPIARARCH] C:\\Nuevo\\cfg.ini C:\\Cfg\\cfg.ini", "Cfg/cfg.ini"},
  };
  for (const auto& [linea, archivo] : casos) {
    Entorno e(Fallos{.escrituraQueFalla = 1});
    PrefijoTemporal::Escribir(e.pfx.EnC(archivo), viejo);
    PrefijoTemporal::Escribir(e.pfx.EnC("Nuevo/cfg.ini"), nuevo);
    EXPECT_EQ(e.Correr("ACC=" + linea + ",GL=0"), kSalidaErrores) << linea.substr(0, 30);
    EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC(archivo)), viejo);
    EXPECT_EQ(std::distance(fs::directory_iterator(e.pfx.EnC("Cfg")), fs::directory_iterator()), 1)
        << "no temporary file is left";
    EXPECT_NE(e.corrida().TextoErrores().find("Ejecutar Ini->"), std::string::npos);
    EXPECT_NE(e.corrida().TextoErrores().find("Disco lleno"), std::string::npos) << e.corrida().TextoErrores();
  }
}

// A section written before or after what it holds reads the file first: a
// read that fails fails the step, and the file keeps every line it had.
TEST(Fallos, LecturaQueFallaAlAgregarASeccion) {
  const std::string viejo = "[A]\r\nuno\r\n[/A]\r\n[Sec]\r\nprimera\r\n[/Sec]";
  for (const char* modo : {"P", "U"}) {
    Entorno e(Fallos{.archivos = {1, Enesima::Modo::Sola, "LeerTexto C:\\Cfg\\h.ini"}});
    PrefijoTemporal::Escribir(e.pfx.EnC("Cfg/h.ini"), viejo);
    EXPECT_EQ(e.Correr(std::string("ACC=[GUARDARARCH] C:\\Cfg\\h.ini nueva Sec ") + modo + ",GL=0"), kSalidaErrores)
        << modo;
    EXPECT_EQ(e.planArchivos.Fallidas(), 1) << modo;
    EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("Cfg/h.ini")), viejo) << modo;
    EXPECT_NE(e.corrida().TextoErrores().find("Guardando en archivo: C:\\Cfg\\h.ini"), std::string::npos)
        << e.corrida().TextoErrores();
  }
}

}  // namespace

namespace {

// The program as another user runs it (root gives its rights up in a
// child), on the prefix of `e` with a context of its own: its own registry
// connection, the same folders. Returns what `chequeo` returns.
int ComoOtroUsuario(Entorno& e, const std::string& linea,
                    const std::function<int(int salida, PersonaFalsa&, const Mendral&)>& chequeo, long limite = 0) {
  return EnProcesoHijo(
      [&] {
        Prefijo prefijo(e.pfx.Raiz());
        ArchivosDelPrefijo archivos(prefijo);
        RegistroSqlite registro(prefijo.RutaRegistro(), e.pfx.regional());
        PersonaFalsa persona;
        RelojFijo reloj;
        AzarGuionado azar;
        LanzadorFalso lanzador;
        FabricaOdbc basedatos(archivos);
        WebCurl web;
        FabricaZip paquetes;
        Contexto ctx{persona,
                     reloj,
                     azar,
                     archivos,
                     registro,
                     lanzador,
                     basedatos,
                     web,
                     paquetes,
                     e.pfx.regional(),
                     e.ctx.carpetaPrograma,
                     e.ctx.carpetaEstado,
                     e.ctx.directorioActual};
        Mendral ventana(ctx);
        const int salida = EjecutarPrograma(ventana, linea);
        if (salida == kSalidaErrores) ventana.VerErrores();
        return chequeo(salida, persona, ventana);
      },
      limite == 0, limite);
}

// A registry the user may not write (a read-only store): the write fails its
// step and the run ends with errors, never with the success line.
TEST(Fallos, RegistroDeSoloLecturaTerminaConErrores) {
  Entorno e;
  e.pfx.registro().EscribirValorRegistro(raices::HKCU, "Software\\Previo", 1, "v", "1");
  e.pfx.PermitirATodos();
  for (const char* sufijo : {"", "-wal", "-shm"}) {
    const fs::path p = e.pfx.prefijo().RutaRegistro().string() + sufijo;
    if (fs::exists(p)) ::chmod(p.c_str(), 0444);
  }
  const int codigo = ComoOtroUsuario(
      e, "ACC=[CREARREG] HKLM [SOFTWARE\\X] Version 7,GL=0", [](int salida, PersonaFalsa& p, const Mendral& v) {
        if (salida != kSalidaErrores) return 10 + salida;
        for (const auto& l : p.lineas)
          if (l.find("Satisfactoriamente") != std::string::npos) return 20;
        return v.corrida().TextoErrores().find("No se pudo escribir en el registro") != std::string::npos ? 0 : 30;
      });
  EXPECT_EQ(codigo, 0);
}

// A disk that fills during the extraction: the status line and the error
// entry name the cause.
TEST(Fallos, DiscoLlenoAlExtraerNombraLaCausa) {
  Entorno e;
  const fs::path paquete = e.pfx.Raiz() / "p.upd";
  std::string grande(300000, '\0');
  for (std::size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<char>((i * 7919) >> 3);
  CrearPaquete(paquete, {{"chico.txt", "1"}, {"grande.bin", grande}});
  e.pfx.PermitirATodos();
  const int codigo = ComoOtroUsuario(
      e, paquete.string() + ",DST=C:\\Dest,GL=0",
      [](int salida, PersonaFalsa& p, const Mendral& v) {
        if (salida != kSalidaErrores) return 10 + salida;
        const std::string linea =
            "Error de Acceso a Destino (Disco lleno) Error al Extraer el archivo :grande.bin  en  "
            "C:\\QevTmp\\grande.bin";
        if (std::find(p.lineas.begin(), p.lineas.end(), linea) == p.lineas.end()) return 20;
        return v.corrida().TextoErrores().find("grande.bin\r\n*****Error de Acceso a Destino (Disco lleno)") !=
                       std::string::npos
                   ? 0
                   : 30;
      },
      200000);
  EXPECT_EQ(codigo, 0);
}

// The package reader makes its files through the context's file system: a
// file it cannot finish there (a full disk, through a failing wrapper) is
// named, left out, and the run ends with errors; the others are installed.
TEST(Fallos, ArchivoDelPaqueteQueNoSeTerminaDeEscribir) {
  Entorno e(Fallos{.archivoNuevoQueFalla = 2});
  const fs::path paquete = e.pfx.Raiz() / "p.upd";
  const std::vector<std::string> nombres = {"a.txt", "b.txt", "c.txt"};
  CrearPaquete(paquete, {{nombres[0], std::string(5000, 'a')},
                         {nombres[1], std::string(5000, 'b')},
                         {nombres[2], std::string(5000, 'c')}});
  EXPECT_EQ(e.Correr(paquete.string() + ",DST=C:\\Dest,GL=0"), kSalidaErrores);
  EXPECT_EQ(e.archivosQueFallan.ArchivosNuevos(), 3);
  // The helper threads decide which file is the second made.
  int fallidos = 0;
  for (const std::string& n : nombres) {
    const std::string linea =
        "Error de Acceso a Destino (Disco lleno) Error al Extraer el archivo :" + n + "  en  C:\\QevTmp\\" + n;
    if (std::find(e.persona.lineas.begin(), e.persona.lineas.end(), linea) == e.persona.lineas.end()) {
      EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("Dest/" + n)), std::string(5000, n[0])) << n;
      continue;
    }
    ++fallidos;
    EXPECT_FALSE(fs::exists(e.pfx.EnC("Dest/" + n))) << n;
    EXPECT_NE(
        e.corrida().TextoErrores().find("Extraer Paquete->" + n + "\r\n*****Error de Acceso a Destino (Disco lleno)"),
        std::string::npos)
        << e.corrida().TextoErrores();
  }
  EXPECT_EQ(fallidos, 1);
}

// The run log and the error log name the file really written, wherever it
// went: the state folder when the program's or the working folder cannot be
// written; and when none could be written, they say so.
TEST(Fallos, LosRegistrosNombranElArchivoEscrito) {
  Entorno e;
  PrefijoTemporal::Escribir(e.pfx.EnC("QevTmp/viejo.txt"), "x");
  e.pfx.PermitirATodos();
  ::chmod(e.CarpetaPrograma().c_str(), 0555);
  ::chmod(e.pfx.EnC("QevTmp").c_str(), 0555);
  const fs::path estado = e.ctx.carpetaEstado;
  const int codigo = ComoOtroUsuario(
      e, "ACC=[BORRARARCH] C:\\NoHay.txt,GL=1,MF=1", [&](int salida, PersonaFalsa& p, const Mendral& v) {
        if (salida != kSalidaErrores) return 10 + salida;
        const std::string log = (estado / "Update_05-04-2016 04-37.log").string();
        if (v.Resultado().rutaLog != log || !fs::exists(log)) return 20;
        bool mensaje = false, errores = false;
        for (const auto& m : p.mostrado) {
          mensaje = mensaje || m.find("se guardo archivo log en " + log) != std::string::npos;
          errores = errores || m == "errores: " + (estado / "Err.Log").string();
        }
        if (!mensaje) return 30;
        if (!errores || !fs::exists(estado / "Err.Log")) return 40;
        return 0;
      });
  EXPECT_EQ(codigo, 0);

  // No folder at all: both say that nothing was written.
  Entorno f;
  f.pfx.PermitirATodos();
  ::chmod(f.CarpetaPrograma().c_str(), 0555);
  ::chmod(f.pfx.EnC("QevTmp").c_str(), 0555);
  f.ctx.carpetaEstado = "/proc/trelvo-no";
  const int otro = ComoOtroUsuario(
      f, "ACC=[BORRARARCH] C:\\NoHay.txt,GL=1,MF=1", [&](int salida, PersonaFalsa& p, const Mendral& v) {
        if (salida != kSalidaErrores || !v.Resultado().rutaLog.empty()) return 10;
        bool mensaje = false, errores = false;
        for (const auto& m : p.mostrado) {
          mensaje = mensaje || m.find("no se pudo guardar el archivo log") != std::string::npos;
          errores = errores || m == "errores: ";
        }
        return mensaje && errores ? 0 : 20;
      });
  EXPECT_EQ(otro, 0);
}

// Refused entries keep the name the package gives them, and their error
// entries follow the package's order.
TEST(Extraccion, EntradasRechazadasEnElOrdenDelPaquete) {
  Entorno e;
  const fs::path paquete = e.pfx.Raiz() / "p.upd";
  CrearPaquete(paquete, {{"zeta/../../x.txt", "1"}, {"b.txt", "2"}, {"Alfa|1.txt", "3"}, {"m\nn.txt", "4"}});
  EXPECT_EQ(e.Correr(paquete.string() + ",DST=C:\\Dest,GL=0"), kSalidaErrores);
  const std::string& t = e.corrida().TextoErrores();
  const auto a = t.find("Extraer Paquete->zeta\\..\\..\\x.txt");
  const auto b = t.find("Extraer Paquete->Alfa|1.txt");
  const auto c = t.find("Extraer Paquete->m\u240An.txt");
  ASSERT_NE(a, std::string::npos) << t;
  ASSERT_NE(b, std::string::npos) << t;
  ASSERT_NE(c, std::string::npos) << t;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  // The line break in the name is shown, never obeyed, in the status list.
  bool visible = false;
  for (const auto& l : e.persona.lineas) {
    EXPECT_EQ(l.find('\n'), std::string::npos);
    visible = visible || l.find("m\u240An.txt") != std::string::npos;
  }
  EXPECT_TRUE(visible);
}

// A tree of any depth left in the working folder never blocks a later run.
TEST(Extraccion, UnArbolProfundoDejadoAtrasNoBloqueaLaCorrida) {
  Entorno e;
  const fs::path c = e.pfx.UnidadEnMemoria('c');
  fs::create_directories(c / "windows/system32");
  fs::create_directories(c / "QevTmp");
  int fd = ::open((c / "QevTmp").c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 17000 && fd >= 0; ++i) {
    ::mkdirat(fd, "a", 0755);
    const int sig = ::openat(fd, "a", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = sig;
  }
  ::close(fd);
  EXPECT_EQ(e.Correr("ACC=[GUARDARARCH] C:\\f.txt hola,GL=0"), kSalidaExito);
  EXPECT_EQ(PrefijoTemporal::Leer(c / "f.txt"), "hola");
  EXPECT_TRUE(fs::is_empty(c / "QevTmp"));
}

// The cancel button in the middle of the copy to the destination ends the
// run at once, the helpers still copying ahead or not: no line after the one
// it was pressed on, no error, and every file there whole.
TEST(Corrida, CancelarAMitadDeLaCopiaLaTerminaEnSeguida) {
  Entorno e;
  const fs::path paquete = e.pfx.Raiz() / "p.upd";
  std::vector<EntradaPaquete> entradas;
  for (int i = 0; i < 400; ++i)
    entradas.push_back({"c" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".txt",
                        std::string(20000 + i, static_cast<char>('a' + i % 26))});
  CrearPaquete(paquete, entradas);
  int copias = 0;
  e.persona.alAtender = [&] {
    if (!e.persona.lineas.empty() && e.persona.lineas.back().rfind("Copiando Archivo ", 0) == 0 && ++copias >= 100)
      e.persona.cancelar = true;
  };
  EXPECT_EQ(e.Correr(paquete.string() + ",DST=C:\\Dest,GL=0"), kSalidaTemprana);
  ASSERT_FALSE(e.persona.lineas.empty());
  EXPECT_EQ(e.persona.lineas.back().rfind("Copiando Archivo ", 0), 0u) << e.persona.lineas.back();
  EXPECT_EQ(e.corrida().TextoErrores(), "");
  int presentes = 0;
  for (const auto& en : entradas) {
    const fs::path p = e.pfx.EnC("Dest/" + en.nombre);
    if (!fs::exists(p)) continue;
    ++presentes;
    EXPECT_EQ(PrefijoTemporal::Leer(p), en.contenido) << en.nombre;
  }
  EXPECT_GT(presentes, 0);
  EXPECT_LT(presentes, 400);
}

}  // namespace

namespace {

struct stat Estado(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st;
}

// A file of the package goes into the destination as a second name of its
// extracted copy, so no byte is written twice; and nothing written later
// through the working folder's name reaches the installed file: not the
// script's writers after the move, not the next run's extraction. Both with
// the copies done ahead by helpers and one at a time.
TEST(Instalacion, CadaByteSeEscribeUnaVezYNadaLoCambiaDespues) {
  for (const char* hilos : {"0", "2"}) {
    VariableTemporal v("TRELVO_HILOS", hilos);
    Entorno e;
    const fs::path uno = e.pfx.Raiz() / "uno.upd", dos = e.pfx.Raiz() / "dos.upd";
    // The move goes before the last phase's last command, which rewrites
    // the working folder's copy of a file already installed.
    CrearPaquete(uno, {{"a.txt", "uno"},
                       {"sub/b.txt", "uno b"},
                       {"conf.ini", "[S]\r\nk=1\r\n"},
                       {"Update.ini",
                        "[Ultimo]\r\n[GUARDARARCH] C:\\QevTmp\\otro.ini 1 S T\r\n"
                        "[GUARDARARCH] C:\\QevTmp\\conf.ini 2 S T\r\n[/Ultimo]\r\n"}});
    CrearPaquete(dos, {{"a.txt", "dos"}, {"sub/b.txt", "dos b"}});
    // NB=1 keeps the working folder, and with it the second names.
    ASSERT_EQ(e.Correr(uno.string() + ",DST=C:\\Dest,GL=0,NB=1"), kSalidaExito) << hilos;
    for (const char* f : {"a.txt", "sub/b.txt"}) {
      const struct stat instalado = Estado(e.pfx.EnC(std::string("Dest/") + f));
      const struct stat extraido = Estado(e.pfx.EnC(std::string("QevTmp/") + f));
      EXPECT_EQ(instalado.st_ino, extraido.st_ino) << f << " " << hilos;
    }
    EXPECT_NE(PrefijoTemporal::Leer(e.pfx.EnC("QevTmp/conf.ini")), "[S]\r\nk=1\r\n") << hilos;
    EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("Dest/conf.ini")), "[S]\r\nk=1\r\n") << hilos;

    ASSERT_EQ(e.Correr(dos.string() + ",DST=C:\\Otro,GL=0"), kSalidaExito) << hilos;
    EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("Otro/a.txt")), "dos") << hilos;
    EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("Dest/a.txt")), "uno") << hilos;
    EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("Dest/sub/b.txt")), "uno b") << hilos;
    EXPECT_EQ(Estado(e.pfx.EnC("Dest/a.txt")).st_nlink, 1u) << hilos;
  }
}

// The move takes the working folder's files away only when nothing can read
// them after it: a command after the move still finds them, and NB=1 keeps
// them (as second names of the installed files).
TEST(Instalacion, LaCarpetaDeTrabajoQuedaParaLoQueLaLeeDespues) {
  struct Caso {
    const char* guion;  // "" : a package without a script
    const char* nb;
    bool quedan;  // the working folder still holds a.txt at the end
  };
  const Caso casos[] = {
      {"", "0", false},
      {"", "1", true},
      {"[Ultimo]\r\n[COPIARARCH] C:\\QevTmp\\a.txt C:\\Copia\\a.txt\r\n[/Ultimo]\r\n", "0", false},
      {"[Ultimo]\r\n[COPIARARCH] C:\\QevTmp\\a.txt C:\\Copia\\a.txt\r\n[/Ultimo]\r\n", "1", true},
  };
  for (const char* hilos : {"0", "2"}) {
    for (const Caso& c : casos) {
      SCOPED_TRACE(std::string(hilos) + " NB=" + c.nb + " " + c.guion);
      VariableTemporal v("TRELVO_HILOS", hilos);
      Entorno e;
      const fs::path paquete = e.pfx.Raiz() / "p.upd";
      std::vector<EntradaPaquete> archivos{{"a.txt", "uno"}, {"sub/b.txt", "b"}};
      if (*c.guion) archivos.push_back({"Update.ini", c.guion});
      CrearPaquete(paquete, archivos);
      ASSERT_EQ(e.Correr(paquete.string() + ",DST=C:\\Dest,GL=0,NB=" + c.nb), kSalidaExito);
      EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("Dest/a.txt")), "uno");
      EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("Dest/sub/b.txt")), "b");
      if (*c.guion) {
        EXPECT_EQ(PrefijoTemporal::Leer(e.pfx.EnC("Copia/a.txt")), "uno");
      }
      EXPECT_EQ(fs::exists(e.pfx.EnC("QevTmp/a.txt")), c.quedan);
      if (c.quedan) {
        EXPECT_TRUE(fs::equivalent(e.pfx.EnC("QevTmp/a.txt"), e.pfx.EnC("Dest/a.txt")));
      }
    }
  }
}

}  // namespace
