// Signed packages through the whole run, with keys and signatures made by
// the minisign tool: a valid one installs and shows its signer; every other
// ends the program before anything is extracted and leaves the prefix as
// it was; an older signed version is refused unless allowed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>

#include "app/autenticidad.h"
#include "support/entorno.h"
#include "support/huella.h"
#include "support/minisign.h"
#include "support/paquetes.h"
#include "winsvc/firma.h"

using namespace trelvo;
using namespace trelvo::pruebas;
namespace fs = std::filesystem;

namespace {

bool Contiene(const std::vector<std::string>& lineas, const std::string& linea) {
  return std::find(lineas.begin(), lineas.end(), linea) != lineas.end();
}
bool AlgunaEmpiezaCon(const std::vector<std::string>& lineas, const std::string& inicio) {
  return std::any_of(lineas.begin(), lineas.end(), [&](const std::string& l) { return l.rfind(inicio, 0) == 0; });
}

// The key id as the tool wrote it in the key's comment.
std::string IdDe(const ClavesMinisign& c) {
  const std::string pub = PrefijoTemporal::Leer(c.publica);
  const std::string marca = "minisign public key ";
  const std::size_t desde = pub.find(marca) + marca.size();
  return pub.substr(desde, pub.find('\n', desde) - desde);
}

// A prefix whose machine trusts one vendor's key, and packages of a
// product: each version writes its number to a file and to the registry.
struct Firmado {
  Entorno e;
  fs::path confianza = e.pfx.Raiz() / "confianza";
  fs::path paquetes = e.pfx.EnC("Paq");  // C:\Paq
  ClavesMinisign vendedor = CrearClavesMinisign(e.pfx.Raiz() / "vendedor", "vendedor");

  Firmado() {
    fs::create_directories(confianza);
    fs::create_directories(paquetes);
    fs::copy_file(vendedor.publica, confianza / "vendedor.pub");
    e.ctx.carpetasDeClaves = {(e.pfx.Raiz() / "no-existe").string(), confianza.string()};
  }

  fs::path Paquete(const std::string& nombre, const std::string& version) {
    const fs::path p = paquetes / nombre;
    // Stored random bytes make a package whose middle is data, not headers.
    std::string datos(200000, '\0');
    for (std::size_t i = 0; i < datos.size(); ++i) datos[i] = static_cast<char>((i * 2654435761u) >> 13);
    CrearPaquete(p, {{"Update.ini", "[CREARREG] HKLM [SOFTWARE\\Qev] Version " + version + "\r\n"},
                     {"programa.txt", "version " + version},
                     {"datos.bin", datos, "", false, false, false, true}});
    return p;
  }
  fs::path Firmar(const fs::path& p, const std::string& comentario, bool legado = false) {
    FirmarConMinisign(vendedor, p, comentario, legado);
    return p;
  }
  int Correr(const fs::path& p, const std::string& resto = ",DST=C:\\Qev,GL=0") {
    e.persona.lineas.clear();
    e.persona.mostrado.clear();
    return e.Correr(p.string() + resto);
  }
  std::string Instalado() { return PrefijoTemporal::Leer(e.pfx.EnC("Qev/programa.txt")); }
  std::string EnRegistro() {
    std::int32_t tipo = 0;
    return e.pfx.registro().LeerValorRegistro(raices::HKLM, "SOFTWARE\\Qev", tipo, "Version");
  }
};

TEST(PaqueteFirmado, ValidoSeInstalaYMuestraSuFirmante) {
  for (const bool legado : {false, true}) {
    SCOPED_TRACE(legado ? "legacy signature" : "prehashed signature");
    Firmado f;
    const fs::path p = f.Firmar(f.Paquete("qev.upd", "2.4"), "producto=Qev version=2.4\tpor Brovix", legado);
    ASSERT_EQ(f.Correr(p, ",DST=C:\\Qev,GL=1"), kSalidaExito) << f.e.corrida().TextoErrores();
    const std::string firmante =
        "Paquete firmado por la clave " + IdDe(f.vendedor) + ": producto=Qev version=2.4\u2409por Brovix";
    const auto& l = f.e.persona.lineas;
    EXPECT_TRUE(Contiene(l, firmante)) << ::testing::PrintToString(l);
    // Checked before the working folder is touched.
    EXPECT_LT(std::find(l.begin(), l.end(), firmante), std::find(l.begin(), l.end(), "Carpeta Temporal: C:\\QevTmp"));
    EXPECT_EQ(f.Instalado(), "version 2.4");
    EXPECT_EQ(f.EnRegistro(), "2.4");
    // And in the run log (single-byte text).
    const std::string log = PrefijoTemporal::Leer(f.e.ventana.Resultado().rutaLog);
    EXPECT_NE(log.find("\r\nPaquete firmado por la clave " + IdDe(f.vendedor) + ": producto=Qev"), std::string::npos);
  }
}

TEST(PaqueteFirmado, SinClavesDeConfianzaSeInstalaYElRegistroLoDice) {
  Firmado f;
  f.e.ctx.carpetasDeClaves = {(f.e.pfx.Raiz() / "vacia").string(), ""};
  fs::create_directories(f.e.pfx.Raiz() / "vacia");
  const fs::path p = f.Paquete("qev.upd", "1.0");
  ASSERT_EQ(f.Correr(p, ",DST=C:\\Qev,GL=1"), kSalidaExito) << f.e.corrida().TextoErrores();
  EXPECT_EQ(f.Instalado(), "version 1.0");
  // The status list as before; the run log says it.
  EXPECT_FALSE(AlgunaEmpiezaCon(f.e.persona.lineas, "Paquete"));
  const std::string log = PrefijoTemporal::Leer(f.e.ventana.Resultado().rutaLog);
  EXPECT_NE(
      log.find("Iniciando Actualizaci\xf3n\r\nPaquete sin firmar: no hay claves de confianza para verificarlo\r\n"),
      std::string::npos)
      << log;
}

// Every way a package can fail its check ends the program before anything
// is extracted, with its cause, and leaves the prefix as it was.
TEST(PaqueteFirmado, RechazadoAntesDeExtraerYSinCambiarNada) {
  struct Caso {
    std::string nombre;
    std::function<fs::path(Firmado&)> preparar;  // returns the package to run
    std::string causa;
  };
  const auto cambiarByte = [](std::size_t (*donde)(std::size_t)) {
    return [donde](Firmado& f) {
      const fs::path p = f.Firmar(f.Paquete("nuevo.upd", "2.5"), "producto=Qev version=2.5");
      std::string bytes = PrefijoTemporal::Leer(p);
      const std::size_t i = donde(bytes.size());
      bytes[i] = static_cast<char>(bytes[i] ^ 0x20);
      PrefijoTemporal::Escribir(p, bytes);
      return p;
    };
  };
  const std::string sinFirma = "El paquete no está firmado";
  const std::string ajena = "El paquete está firmado con una clave que no es de confianza";
  const std::string noValida = "La firma del paquete no es válida";
  const std::string malFormada = "El archivo de firma está mal formado";
  const std::vector<Caso> casos = {
      {"no signature file", [](Firmado& f) { return f.Paquete("nuevo.upd", "2.5"); }, sinFirma},
      {"another key",
       [](Firmado& f) {
         const ClavesMinisign otra = CrearClavesMinisign(f.e.pfx.Raiz() / "otra", "otra");
         const fs::path p = f.Paquete("nuevo.upd", "2.5");
         FirmarConMinisign(otra, p, "producto=Qev version=2.5");
         return p;
       },
       ajena},
      {"first byte", cambiarByte([](std::size_t) -> std::size_t { return 0; }), noValida},
      {"byte in the data", cambiarByte([](std::size_t n) { return n / 2; }), noValida},
      {"byte in the directory", cambiarByte([](std::size_t n) { return n - 60; }), noValida},
      {"last byte", cambiarByte([](std::size_t n) { return n - 1; }), noValida},
      {"legacy form, byte in the data",
       [](Firmado& f) {
         const fs::path p = f.Firmar(f.Paquete("nuevo.upd", "2.5"), "producto=Qev version=2.5", true);
         std::string bytes = PrefijoTemporal::Leer(p);
         bytes[bytes.size() / 3] ^= 1;
         PrefijoTemporal::Escribir(p, bytes);
         return p;
       },
       noValida},
      {"trusted comment changed",
       [](Firmado& f) {
         const fs::path p = f.Firmar(f.Paquete("nuevo.upd", "2.5"), "producto=Qev version=2.5");
         std::string firma = PrefijoTemporal::Leer(p.string() + ".minisig");
         firma[firma.find("version=2.5") + 10] = '6';
         PrefijoTemporal::Escribir(p.string() + ".minisig", firma);
         return p;
       },
       noValida},
      {"truncated signature",
       [](Firmado& f) {
         const fs::path p = f.Firmar(f.Paquete("nuevo.upd", "2.5"), "producto=Qev version=2.5");
         const std::string firma = PrefijoTemporal::Leer(p.string() + ".minisig");
         PrefijoTemporal::Escribir(p.string() + ".minisig", firma.substr(0, firma.size() / 2));
         return p;
       },
       malFormada},
      {"10 MB signature",
       [](Firmado& f) {
         const fs::path p = f.Firmar(f.Paquete("nuevo.upd", "2.5"), "producto=Qev version=2.5");
         std::string firma = PrefijoTemporal::Leer(p.string() + ".minisig");
         firma.resize(10 * 1024 * 1024, '\n');
         PrefijoTemporal::Escribir(p.string() + ".minisig", firma);
         return p;
       },
       malFormada + ": C:\\Paq\\nuevo.upd.minisig (demasiado grande)"},
      {"trusted key of the wrong length",
       [](Firmado& f) {
         const fs::path p = f.Firmar(f.Paquete("nuevo.upd", "2.5"), "producto=Qev version=2.5");
         std::string pub = PrefijoTemporal::Leer(f.confianza / "vendedor.pub");
         pub.insert(pub.size() - 9, "AAAA");
         PrefijoTemporal::Escribir(f.confianza / "vendedor.pub", pub);
         return p;
       },
       "El archivo de clave está mal formado"},
      {"a version that is not one",
       [](Firmado& f) { return f.Firmar(f.Paquete("nuevo.upd", "2.5"), "producto=Qev version=2.5b"); }, malFormada},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Firmado f;
    // An installed version, its working folder kept (NB=1).
    const fs::path viejo = f.Firmar(f.Paquete("viejo.upd", "2.4"), "producto=Qev version=2.4");
    ASSERT_EQ(f.Correr(viejo, ",DST=C:\\Qev,GL=0,NB=1"), kSalidaExito) << f.e.corrida().TextoErrores();
    ASSERT_TRUE(fs::exists(f.e.pfx.EnC("QevTmp/programa.txt")));

    fs::path p = c.preparar(f);
    const Huella antes = TomarHuella(f.e.pfx.Raiz());
    const std::string ori = "C:\\Paq\\" + p.filename().string();
    f.e.persona.lineas.clear();
    f.e.persona.mostrado.clear();
    EXPECT_EQ(f.e.Correr(ori + ",DST=C:\\Qev,GL=1"), kSalidaTemprana);
    const Huella despues = TomarHuella(f.e.pfx.Raiz());
    EXPECT_EQ(antes.arbol, despues.arbol);
    EXPECT_EQ(antes.registro, despues.registro);
    EXPECT_EQ(f.Instalado(), "version 2.4");
    EXPECT_EQ(f.EnRegistro(), "2.4");

    // The cause: a status line, an error entry, a message box.
    const std::string errores = f.e.corrida().TextoErrores();
    EXPECT_NE(errores.find("Verificar Firma->" + ori + "\r\n*****" + c.causa), std::string::npos) << errores;
    EXPECT_TRUE(AlgunaEmpiezaCon(f.e.persona.lineas, "Paquete rechazado: " + c.causa));
    EXPECT_FALSE(AlgunaEmpiezaCon(f.e.persona.lineas, "Carpeta Temporal"));
    ASSERT_FALSE(f.e.persona.mostrado.empty());
    EXPECT_EQ(
        f.e.persona.mostrado.back().rfind("mensaje: Mendral|No se instaló el paquete " + ori + "\r\n" + c.causa, 0), 0u)
        << f.e.persona.mostrado.back();
  }
}

TEST(PaqueteFirmado, VersionAnteriorRechazadaSalvoPermisoExpreso) {
  Firmado f;
  const fs::path v24 = f.Firmar(f.Paquete("qev-2.4.upd", "2.4"), "producto=Qev version=2.4");
  const fs::path v23 = f.Firmar(f.Paquete("qev-2.3.upd", "2.3"), "producto=Qev version=2.3");
  ASSERT_EQ(f.Correr(v24), kSalidaExito) << f.e.corrida().TextoErrores();

  const Huella antes = TomarHuella(f.e.pfx.Raiz());
  EXPECT_EQ(f.Correr(v23), kSalidaTemprana);
  EXPECT_EQ(TomarHuella(f.e.pfx.Raiz()), antes);
  EXPECT_EQ(f.Instalado(), "version 2.4");
  EXPECT_NE(f.e.corrida().TextoErrores().find(
                "*****Ya se instaló una versión más nueva de este producto: Qev 2.3, instalada 2.4 en C:\\Qev"),
            std::string::npos)
      << f.e.corrida().TextoErrores();

  // Another destination, or another product, is another record.
  EXPECT_EQ(f.Correr(v23, ",DST=C:\\Otra,GL=0"), kSalidaExito);
  const fs::path otro = f.Firmar(f.Paquete("otro.upd", "1.0"), "producto=Otro version=1.0");
  EXPECT_EQ(f.Correr(otro), kSalidaExito);
  // The same version again, and the same folder written another way, are the same record.
  EXPECT_EQ(f.Correr(v24, ",DST=c:\\QEV\\,GL=0"), kSalidaExito);
  EXPECT_EQ(f.Correr(v23, ",DST=c:\\qev,GL=0"), kSalidaTemprana);

  // Allowed explicitly: it installs, says so, and 2.4 stays the highest.
  f.e.ventana.PermitirVersionAnterior(true);
  EXPECT_EQ(f.Correr(v23), kSalidaExito) << f.e.corrida().TextoErrores();
  EXPECT_EQ(f.Instalado(), "version 2.3");
  EXPECT_EQ(f.EnRegistro(), "2.3");
  EXPECT_TRUE(AlgunaEmpiezaCon(f.e.persona.lineas,
                               "Se instala una versión anterior por indicación expresa: Qev 2.3, instalada 2.4"));
  f.e.ventana.PermitirVersionAnterior(false);
  EXPECT_EQ(f.Correr(v23), kSalidaTemprana);

  // Newer numbers compare as numbers: 2.10 is after 2.4.
  const fs::path v210 = f.Firmar(f.Paquete("qev-2.10.upd", "2.10"), "producto=QEV version=2.10");
  EXPECT_EQ(f.Correr(v210), kSalidaExito);
  EXPECT_EQ(f.Correr(v24), kSalidaTemprana);

  // The record, plain text in the prefix.
  const std::string registro = PrefijoTemporal::Leer(f.e.pfx.Raiz() / "firmas/versiones.txt");
  EXPECT_NE(registro.find("QEV\t2.10\t" + f.e.pfx.EnC("Qev").string() + "\n"), std::string::npos) << registro;
  EXPECT_NE(registro.find("Qev\t2.3\t" + f.e.pfx.EnC("Otra").string() + "\n"), std::string::npos) << registro;
}

// A record that cannot be trusted refuses a versioned package; a record that
// cannot be written is an error of the run, never a success.
TEST(PaqueteFirmado, RegistroDeVersionesDanadoOImposible) {
  Firmado f;
  const fs::path v24 = f.Firmar(f.Paquete("qev.upd", "2.4"), "producto=Qev version=2.4");
  PrefijoTemporal::Escribir(f.e.pfx.Raiz() / "firmas/versiones.txt", "Qev\t2.x\t/opt\n");
  EXPECT_EQ(f.Correr(v24), kSalidaTemprana);
  EXPECT_NE(f.e.corrida().TextoErrores().find("No se puede leer el registro de versiones firmadas"), std::string::npos);

  fs::remove(f.e.pfx.Raiz() / "firmas/versiones.txt");
  fs::create_directory(f.e.pfx.Raiz() / "firmas/versiones.txt");  // a folder where the file goes
  PrefijoTemporal::Escribir(f.e.pfx.Raiz() / "firmas/versiones.txt/x", "");
  EXPECT_EQ(f.Correr(v24), kSalidaErrores);
  EXPECT_NE(f.e.corrida().TextoErrores().find("No se pudo guardar el registro de versiones firmadas"),
            std::string::npos)
      << f.e.corrida().TextoErrores();
}

// The bytes checked are the bytes installed: a package put in the place of
// the checked one after its check is never read; one written in place is
// caught before its files leave the working folder.
TEST(PaqueteFirmado, ElPaqueteSeAbreUnaVez) {
  Firmado f;
  const fs::path p = f.Firmar(f.Paquete("qev.upd", "2.4"), "producto=Qev version=2.4");
  // Another package under the same path: its folder moved away and a new
  // one in its place (the checked file itself untouched).
  const fs::path aparte = f.e.pfx.Raiz() / "aparte";
  f.Paquete("otro.upd", "6.6");
  fs::rename(f.paquetes / "otro.upd", aparte.string() + ".upd");
  bool hecho = false;
  f.e.persona.alAtender = [&] {
    if (!hecho && AlgunaEmpiezaCon(f.e.persona.lineas, "Paquete firmado por")) {
      fs::rename(f.paquetes, aparte);
      fs::create_directory(f.paquetes);
      fs::rename(aparte.string() + ".upd", p);
      hecho = true;
    }
  };
  ASSERT_EQ(f.Correr(p), kSalidaExito) << f.e.corrida().TextoErrores();
  EXPECT_TRUE(hecho);
  EXPECT_EQ(f.Instalado(), "version 2.4");
  EXPECT_EQ(f.EnRegistro(), "2.4");

  Firmado g;
  const fs::path q = g.Firmar(g.Paquete("qev.upd", "2.4"), "producto=Qev version=2.4");
  hecho = false;
  g.e.persona.alAtender = [&] {
    if (!hecho && AlgunaEmpiezaCon(g.e.persona.lineas, "Extractando contenido")) {
      // The change time moves in steps of the kernel's clock tick.
      ::usleep(20000);
      const int fd = ::open(q.c_str(), O_WRONLY);
      const char c = 'P';  // the byte that is there: the file is written, not changed
      if (fd >= 0 && ::pwrite(fd, &c, 1, 0) == 1) hecho = true;
      if (fd >= 0) ::close(fd);
    }
  };
  EXPECT_EQ(g.Correr(q), kSalidaTemprana);
  EXPECT_TRUE(hecho);
  EXPECT_NE(g.e.corrida().TextoErrores().find("El paquete cambió después de verificar su firma"), std::string::npos);
  EXPECT_FALSE(fs::exists(g.e.pfx.EnC("Qev/programa.txt")));
  EXPECT_EQ(PrefijoTemporal::ArchivosEn(g.e.pfx.EnC("QevTmp")), 0);
  EXPECT_EQ(g.EnRegistro(), "");
}

// A self-extracting package is handed over to run, not extracted: with
// trusted keys it too must carry a valid signature first.
TEST(PaqueteFirmado, AutoextraibleSoloFirmado) {
  Firmado f;
  const fs::path exe = f.paquetes / "instalar.exe";
  PrefijoTemporal::Escribir(exe, "MZ un programa");
  EXPECT_EQ(f.Correr(exe), kSalidaTemprana);
  EXPECT_TRUE(f.e.lanzador.iniciados.empty());
  EXPECT_NE(f.e.corrida().TextoErrores().find("El paquete no está firmado"), std::string::npos);

  // Its signature found as Windows finds names, whatever their case.
  f.Firmar(exe, "producto=Qev version=1.0", false);
  fs::rename(exe.string() + ".minisig", f.paquetes / "INSTALAR.EXE.MINISIG");
  f.e.persona.lineas.clear();
  EXPECT_EQ(f.e.Correr("C:\\paq\\Instalar.exe,GL=0"), kSalidaTemprana) << f.e.corrida().TextoErrores();
  ASSERT_EQ(f.e.lanzador.iniciados.size(), 1u);
  EXPECT_EQ(f.e.lanzador.iniciados[0], exe.string());
  EXPECT_TRUE(AlgunaEmpiezaCon(f.e.persona.lineas, "Paquete firmado por la clave " + IdDe(f.vendedor)));
  EXPECT_FALSE(fs::exists(f.e.pfx.Raiz() / "firmas")) << "nothing was installed: no version is recorded";
}

TEST(PaqueteFirmado, ProductoYVersionDelComentario) {
  const struct {
    std::string comentario;
    bool valido;
    std::string producto, version;
  } casos[] = {
      {"timestamp:1797474059\tfile:qev.upd\thashed", true, "", ""},
      {"producto=Qev version=2.4", true, "Qev", "2.4"},
      {"  Version=10.0.1\tPRODUCTO=Qev Personal=1 ", true, "Qev", "10.0.1"},
      {"producto=Qev", false, "", ""},
      {"version=2.4", false, "", ""},
      {"producto=Qev version=2.4 version=2.5", false, "", ""},
      {"producto= version=2.4", false, "", ""},
      {"producto=Qev version=2..4", false, "", ""},
      {"producto=Qev version=.4", false, "", ""},
      {"producto=Qev version=2.4-rc1", false, "", ""},
  };
  for (const auto& c : casos) {
    std::optional<VersionDeProducto> datos;
    std::string motivo;
    EXPECT_EQ(LeerVersionDelComentario(c.comentario, datos, motivo), c.valido) << c.comentario;
    EXPECT_EQ(!motivo.empty(), !c.valido) << c.comentario;
    EXPECT_EQ(datos.has_value(), !c.producto.empty()) << c.comentario;
    if (datos) {
      EXPECT_EQ(datos->producto, c.producto);
      EXPECT_EQ(datos->version, c.version);
    }
  }
  const struct {
    std::string a, b;
    int r;
  } versiones[] = {{"2.4", "2.3", 1},     {"2.3", "2.4", -1},
                   {"2.10", "2.9", 1},    {"2.4", "2.4.0", 0},
                   {"2.04", "2.4", 0},    {"2.4.1", "2.4", 1},
                   {"10", "9.99", 1},     {"0", "0.0.0", 0},
                   {"1.0.0.0.1", "1", 1}, {"99999999999999999999.1", "99999999999999999999", 1}};
  for (const auto& v : versiones) EXPECT_EQ(CompararVersiones(v.a, v.b), v.r) << v.a << " vs " << v.b;
}

// The terminal program reads the keys of its three folders and says why a
// package is refused on standard error; the setting allows an older version.
struct SalidaCli {
  int codigo;
  std::string out, err;
};
SalidaCli Cli(const std::string& entorno, const std::string& args, const fs::path& raiz) {
  const std::string cmd = entorno + " TRELVO_PREFIX='" + raiz.string() + "' '" TRELVO_CLI "' " + args +
                          " </dev/null 2>'" + (raiz / "stderr.txt").string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  for (std::size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
  const int estado = pclose(p);
  return {WEXITSTATUS(estado), out, PrefijoTemporal::Leer(raiz / "stderr.txt")};
}

TEST(PaqueteFirmado, ElProgramaDeTerminalLeeLasTresCarpetas) {
  Firmado f;
  const fs::path raiz = f.e.pfx.Raiz();
  const fs::path sistema = raiz / "etc", config = raiz / "config", otra = raiz / "otra";
  for (const fs::path& d : {sistema, config / "trelvo/claves", otra}) fs::create_directories(d);
  const std::string entorno = "TRELVO_CLAVES_SISTEMA='" + sistema.string() + "' XDG_CONFIG_HOME='" + config.string() +
                              "' TRELVO_CLAVES='" + otra.string() + "'";
  const fs::path firmado = f.Firmar(f.Paquete("qev.upd", "2.4"), "producto=Qev version=2.4");
  const fs::path sinFirma = f.Paquete("libre.upd", "1.0");

  // No key in any: unsigned packages install.
  EXPECT_EQ(Cli(entorno, "'" + sinFirma.string() + ",DST=C:\\Libre,GL=0'", raiz).codigo, 0);
  for (const fs::path& carpeta : {sistema, config / "trelvo/claves", otra}) {
    SCOPED_TRACE(carpeta.string());
    fs::copy_file(f.vendedor.publica, carpeta / "vendedor.pub");
    const SalidaCli bien = Cli(entorno, "'" + firmado.string() + ",DST=C:\\Qev,GL=0'", raiz);
    EXPECT_EQ(bien.codigo, 0) << bien.out << bien.err;
    EXPECT_NE(bien.out.find("\nPaquete firmado por la clave " + IdDe(f.vendedor) + ": producto=Qev version=2.4\n"),
              std::string::npos)
        << bien.out;
    const SalidaCli mal = Cli(entorno, "'" + sinFirma.string() + ",DST=C:\\Libre,GL=0'", raiz);
    EXPECT_EQ(mal.codigo, 2);
    EXPECT_NE(mal.out.find("\nPaquete rechazado: El paquete no está firmado: " + sinFirma.string() + ".minisig\n"),
              std::string::npos)
        << mal.out;
    EXPECT_NE(mal.err.find("El paquete no está firmado"), std::string::npos) << mal.err;
    fs::remove(carpeta / "vendedor.pub");
  }

  fs::copy_file(f.vendedor.publica, otra / "vendedor.pub");
  const fs::path v23 = f.Firmar(f.Paquete("qev-2.3.upd", "2.3"), "producto=Qev version=2.3");
  const std::string args = "'" + v23.string() + ",DST=C:\\Qev,GL=0'";
  EXPECT_EQ(Cli(entorno, args, raiz).codigo, 2);
  EXPECT_EQ(Cli(entorno + " TRELVO_PERMITIR_ANTERIOR=1", args, raiz).codigo, 0);
  EXPECT_EQ(PrefijoTemporal::Leer(f.e.pfx.EnC("Qev/programa.txt")), "version 2.3");
}

}  // namespace
