// The web reader against a real HTTP server and a real proxy with basic
// authentication, both on 127.0.0.1 and started here: what is sent, the
// second attempt, time-outs, redirects, and no credential in any message.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/error.h"
#include "base/texto.h"
#include "support/prefijo_temporal.h"
#include "support/variable.h"
#include "values/lector_web.h"
#include "winsvc/web_curl.h"

namespace fs = std::filesystem;
using namespace trelvo;
using trelvo::pruebas::PrefijoTemporal;
using Cronometro = std::chrono::steady_clock;

namespace {

// Seconds since inicio on the steady clock, as a double, so the time limits below can be checked
// against plain numbers such as 30.0.
double Desde(Cronometro::time_point inicio) {
  return std::chrono::duration<double>(Cronometro::now() - inicio).count();
}

using Variable = trelvo::pruebas::VariableTemporal;

// Binding to port zero lets the kernel pick a free loopback port, which getsockname then reports;
// the socket is closed before returning, so the port can be handed to tinyproxy or used as an
// address where nothing listens.
int PuertoLibre() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t largo = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &largo);
  ::close(s);
  return ntohs(a.sin_port);
}

// True only when a TCP connect to the loopback port succeeds; ProxyLocal polls this until
// tinyproxy is listening.
bool Acepta(int puerto) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(puerto));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// A child process with its standard output on a pipe; stopped on destruction.
class Proceso {
 public:
  // If pipe fails, pid_ and salida_ stay -1: the destructor then does nothing, and PrimeraLinea
  // polls an ignored descriptor until its 20 s pass and returns an empty line, which atoi turns
  // into port 0.
  explicit Proceso(std::vector<std::string> args) {
    int tubo[2];
    if (::pipe(tubo) != 0) return;
    pid_ = ::fork();
    // In the child, stdin and stderr go to /dev/null and stdout to the pipe's write end, so the
    // parent reads only what the program prints.
    if (pid_ == 0) {
      int nulo = ::open("/dev/null", O_RDWR);
      ::dup2(nulo, STDIN_FILENO);
      ::dup2(tubo[1], STDOUT_FILENO);
      ::dup2(nulo, STDERR_FILENO);
      std::vector<char*> argv;
      // The pointers point into the child's copy of args, which stays alive until execvp replaces
      // the process image.
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(tubo[1]);
    salida_ = tubo[0];
  }
  ~Proceso() {
    if (salida_ >= 0) ::close(salida_);
    // pid_ is -1 when fork was never reached or failed; waitpid reaps the stopped child so no
    // zombie is left behind.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The first line it prints, waiting up to 20 s.
  std::string PrimeraLinea() {
    std::string l;
    const auto fin = Cronometro::now() + std::chrono::seconds(20);
    pollfd p{salida_, POLLIN, 0};
    // Polls in 100 ms slices until the deadline, and stops if poll fails; POLLHUP counts, so a
    // child that exited makes read return 0 and end the loop instead of spinning.
    while (Cronometro::now() < fin && ::poll(&p, 1, 100) >= 0) {
      if (!(p.revents & (POLLIN | POLLHUP))) continue;
      char c;
      // One byte per read, so nothing past the newline is consumed; the newline itself is not
      // returned.
      if (::read(salida_, &c, 1) != 1 || c == '\n') break;
      l += c;
    }
    return l;
  }

 private:
  pid_t pid_ = -1;
  int salida_ = -1;
};

// One request as the server script logged it, rebuilt by ServidorHttp::Peticiones.
struct Peticion {
  std::string metodo, ruta, cuerpo;
  std::vector<std::string> cabeceras;  // "Name: value", in order
  // Value of a header (name ignoring case), nullopt when absent.
  std::optional<std::string> Cabecera(std::string_view nombre) const {
    for (const auto& c : cabeceras) {
      // The name ends at the first ": " and the value starts two characters later; the first
      // matching header wins.
      const auto p = c.find(": ");
      if (IgualesSinCaso(c.substr(0, p), nombre)) return c.substr(p + 2);
    }
    return std::nullopt;
  }
  // Index of the first header with that name in the order received, or -1; the tests compare two
  // indexes to check header order.
  int Posicion(std::string_view nombre) const {
    for (std::size_t i = 0; i < cabeceras.size(); ++i)
      if (IgualesSinCaso(cabeceras[i].substr(0, cabeceras[i].find(':')), nombre)) return static_cast<int>(i);
    return -1;
  }
};

class ServidorHttp {
 public:
  // registro_ is declared before proceso_, so the log path is built before the script that needs
  // it starts; a certificate and key make the script serve https.
  ServidorHttp(const fs::path& carpeta, const std::string& certificado = "", const std::string& clave = "")
      : registro_(carpeta / "peticiones.txt"),
        proceso_(certificado.empty()
                     ? std::vector<std::string>{"python3", TRELVO_TESTS_DIR "/servidor_http.py", registro_.string()}
                     : std::vector<std::string>{"python3", TRELVO_TESTS_DIR "/servidor_http.py", registro_.string(),
                                                certificado, clave}) {
    // The script's first printed line is its port; no line within 20 s gives atoi "" and port 0,
    // which SetUp rejects.
    puerto_ = std::atoi(proceso_.PrimeraLinea().c_str());
  }
  int Puerto() const { return puerto_; }
  std::string Url(const std::string& camino, const char* esquema = "http") const {
    return std::string(esquema) + "://127.0.0.1:" + std::to_string(puerto_) + camino;
  }
  // Reads the whole log on every call, so the list holds every request since the server started; a
  // "fin" line closes each request.
  std::vector<Peticion> Peticiones() const {
    std::vector<Peticion> r;
    std::istringstream in(PrefijoTemporal::Leer(registro_));
    std::string l;
    Peticion p;
    while (std::getline(in, l)) {
      if (l.rfind("metodo ", 0) == 0)
        p.metodo = l.substr(7);
      else if (l.rfind("ruta ", 0) == 0)
        p.ruta = l.substr(5);
      else if (l.rfind("cabecera ", 0) == 0)
        p.cabeceras.push_back(l.substr(9));
      else if (l.rfind("cuerpo ", 0) == 0) {
        // The body is logged as hex pairs, for example "cuerpo 3f78" becomes "?x"; the i + 1 bound
        // drops a trailing odd digit.
        for (std::size_t i = 7; i + 1 < l.size(); i += 2)
          p.cuerpo += static_cast<char>(std::stoi(l.substr(i, 2), nullptr, 16));
      } else if (l == "fin") {
        r.push_back(p);
        // Reset so one request's headers and body do not carry over into the next.
        p = Peticion{};
      }
    }
    return r;
  }

 private:
  fs::path registro_;
  Proceso proceso_;
  int puerto_ = 0;
};

// tinyproxy with basic authentication.
class ProxyLocal {
 public:
  // These credentials go into the proxy's config; the tests search error texts for them to show
  // that none leaks.
  static constexpr const char* kUsuario = "usuario";
  static constexpr const char* kClave = "clave-secreta";

  // puerto_ is chosen in the initializer list, before the config that names it is written; the
  // proxy listens only on loopback and requires basic authentication.
  explicit ProxyLocal(const fs::path& carpeta) : puerto_(PuertoLibre()) {
    const fs::path conf = carpeta / "tinyproxy.conf";
    PrefijoTemporal::Escribir(conf, "Port " + std::to_string(puerto_) +
                                        "\nListen 127.0.0.1\nTimeout 600\nMaxClients 20\n"
                                        "BasicAuth " +
                                        kUsuario + " " + kClave + "\nLogLevel Critical\n");
    // -d keeps tinyproxy in the foreground, so the child that Proceso stops is the proxy itself.
    proceso_.emplace(std::vector<std::string>{"tinyproxy", "-d", "-c", conf.string()});
    const auto fin = Cronometro::now() + std::chrono::seconds(10);
    // Retries every 20 ms for up to 10 s; listo_ keeps the last result, so Listo is false only
    // when the port never accepted a connection.
    while (!(listo_ = Acepta(puerto_)) && Cronometro::now() < fin)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  bool Listo() const { return listo_; }
  std::string HostPuerto() const { return "127.0.0.1:" + std::to_string(puerto_); }
  // Fields in order: proxy on, host:port, user, password; passing another password sets up a
  // refused login.
  AjustesProxy Ajustes(const std::string& clave = kClave) const {
    return AjustesProxy{true, HostPuerto(), kUsuario, clave};
  }

 private:
  int puerto_;
  bool listo_ = false;
  // Held in an optional so the process is started only after the config file exists.
  std::optional<Proceso> proceso_;
};

// Each test gets a new temporary folder and its own server; errores collects every reported error
// text, and rondas counts calls to the keep-going callback.
class LectorWebTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(servidor.Puerto(), 0) << "the test server did not start (python3)"; }
  PrefijoTemporal t;
  // Declared after t, so the folder exists before the server writes its log there.
  ServidorHttp servidor{t.Raiz()};
  WebCurl web;
  std::vector<std::string> errores;
  int rondas = 0;

  // The keep-going callback counts each call and always returns true, so a read is never cut
  // short; tests use rondas to see that the window was served during slow reads.
  std::string Leer(const AjustesProxy& proxy, std::optional<std::string> dir,
                   std::optional<std::string> datos = std::nullopt) {
    return LeerWeb(
        web, proxy, dir, datos, [&] { return ++rondas > 0; }, [&](const std::string& e) { errores.push_back(e); });
  }
  // A default AjustesProxy goes directly, which is why the tests below expect no Via header.
  std::string Leer(std::optional<std::string> dir, std::optional<std::string> datos = std::nullopt) {
    return Leer(AjustesProxy{}, std::move(dir), std::move(datos));
  }
  // Adds a newline after each entry, so a single entry compares equal to "text\n".
  std::string TodosLosErrores() const {
    std::string r;
    for (const auto& e : errores) r += e + "\n";
    return r;
  }
};

TEST_F(LectorWebTest, GetYPostComoSeEnvian) {
  // Brackets around the address are dropped.
  EXPECT_EQ(Leer("[" + servidor.Url("/hola") + "]"), "respuesta:GET /hola");
  // An address that reached the line through a reference keeps no brackets.
  EXPECT_EQ(Leer("[[" + servidor.Url("/ref") + "]]"), "respuesta:GET /ref");
  // The data is appended to the path after a '?'.
  EXPECT_EQ(Leer(servidor.Url("/form"), "[a=1&b=2]"), "respuesta:POST /form?a=1&b=2");
  EXPECT_TRUE(errores.empty()) << TodosLosErrores();

  const auto p = servidor.Peticiones();
  // Three reads with answers give exactly three requests: none was repeated.
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].metodo, "GET");
  EXPECT_EQ(p[0].ruta, "/hola");
  EXPECT_EQ(p[0].cuerpo, "");
  EXPECT_EQ(p[2].metodo, "POST");
  EXPECT_EQ(p[2].ruta, "/form?a=1&b=2");
  // The data travels in the address and, as the request objects send it, in the body.
  EXPECT_EQ(p[2].cuerpo, "?a=1&b=2\r\n");
  // Every request, GET included, carries Content-Type and then charset as separate headers, and no
  // Expect header.
  for (const auto& q : p) {
    EXPECT_EQ(q.Cabecera("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(q.Cabecera("charset"), "utf-8");
    EXPECT_LT(q.Posicion("Content-Type"), q.Posicion("charset"));
    EXPECT_EQ(q.Cabecera("Expect"), std::nullopt);
    EXPECT_EQ(q.Cabecera("Via"), std::nullopt);  // no proxy
  }
}

TEST_F(LectorWebTest, ElTextoDeLaRespuesta) {
  // CR LF pairs go; a lone LF or CR stays.
  EXPECT_EQ(Leer(servidor.Url("/lineas")), "unodostres\nfin\r");
  // Both paths must come back as the same text.
  EXPECT_EQ(Leer(servidor.Url("/latin1")), "ñandú");
  EXPECT_EQ(Leer(servidor.Url("/utf8")), "ñandú");
  // The status is not judged: an error page is an answer.
  EXPECT_EQ(Leer(servidor.Url("/error")), "pagina de error");
  // Blanks and letters outside ASCII are escaped in the address.
  EXPECT_EQ(Leer(servidor.Url("/con espacio/ñ")), "respuesta:GET /con%20espacio/%C3%B1");
  EXPECT_TRUE(errores.empty()) << TodosLosErrores();
}

TEST_F(LectorWebTest, RespuestaVaciaUnSegundoIntentoSinProxy) {
  ProxyLocal proxy(t.Raiz());
  ASSERT_TRUE(proxy.Listo()) << "tinyproxy did not start";
  // An empty answer through the proxy leads to a second, direct attempt; an answer that stays
  // empty is returned as "" with no error entry.
  EXPECT_EQ(Leer(proxy.Ajustes(), servidor.Url("/vacio"), "x=1"), "");
  EXPECT_TRUE(errores.empty()) << TodosLosErrores();
  const auto p = servidor.Peticiones();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_NE(p[0].Cabecera("Via"), std::nullopt);  // through the proxy
  // The proxy consumes the credentials, so the server never sees them.
  EXPECT_EQ(p[0].Cabecera("Proxy-Authorization"), std::nullopt);
  EXPECT_EQ(p[1].Cabecera("Via"), std::nullopt);  // then directly
  for (const auto& q : p) {
    EXPECT_EQ(q.metodo, "POST");
    EXPECT_EQ(q.ruta, "/vacio?x=1");
    EXPECT_EQ(q.cuerpo, "?x=1\r\n");
  }
}

TEST_F(LectorWebTest, ProxyConCredenciales) {
  ProxyLocal proxy(t.Raiz());
  ASSERT_TRUE(proxy.Listo()) << "tinyproxy did not start";
  EXPECT_EQ(Leer(proxy.Ajustes(), servidor.Url("/hola")), "respuesta:GET /hola");
  // Proxy variables of the environment change nothing.
  Variable np("NO_PROXY", "127.0.0.1,localhost"), np2("no_proxy", "127.0.0.1,localhost");
  EXPECT_EQ(Leer(proxy.Ajustes(), servidor.Url("/otra")), "respuesta:GET /otra");
  EXPECT_TRUE(errores.empty()) << TodosLosErrores();
  const auto p = servidor.Peticiones();
  ASSERT_EQ(p.size(), 2u);
  for (const auto& q : p) EXPECT_NE(q.Cabecera("Via"), std::nullopt);

  // With the proxy off in the host's settings, none is used.
  AjustesProxy apagado = proxy.Ajustes();
  // With UsaProxy false, the host and credentials are ignored.
  apagado.UsaProxy = false;
  EXPECT_EQ(Leer(apagado, servidor.Url("/directa")), "respuesta:GET /directa");
  EXPECT_EQ(servidor.Peticiones().back().Cabecera("Via"), std::nullopt);
}

TEST_F(LectorWebTest, ClaveDeProxyEquivocada) {
  ProxyLocal proxy(t.Raiz());
  ASSERT_TRUE(proxy.Listo()) << "tinyproxy did not start";
  const auto inicio = Cronometro::now();
  // The proxy's refusal page is the answer, as any page would be.
  const std::string r = Leer(proxy.Ajustes("otra-clave"), servidor.Url("/hola"));
  // A refused login must not loop or hang.
  EXPECT_LT(Desde(inicio), 30.0);
  EXPECT_NE(r.find("401"), std::string::npos) << r;
  // The wrong password stops at the proxy, so the server logs nothing.
  EXPECT_TRUE(servidor.Peticiones().empty());
  for (const auto& e : errores) {
    EXPECT_EQ(e.find("otra-clave"), std::string::npos);
    EXPECT_EQ(e.find(ProxyLocal::kUsuario), std::string::npos);
  }
}

TEST_F(LectorWebTest, ProxyInalcanzableYSegundoIntentoDirecto) {
  // The proxy address is a port where nothing listens.
  AjustesProxy proxy{true, "127.0.0.1:" + std::to_string(PuertoLibre()), "usuario", "clave-secreta"};
  EXPECT_EQ(Leer(proxy, servidor.Url("/hola")), "respuesta:GET /hola");
  ASSERT_FALSE(errores.empty());
  // The first entry is the proxy failure, and the direct attempt then succeeds.
  EXPECT_EQ(errores[0], "No se puede conectar a través del proxy");
  for (const auto& e : errores) {
    EXPECT_EQ(e.find("clave-secreta"), std::string::npos) << e;
    EXPECT_EQ(e.find("usuario"), std::string::npos) << e;
  }
  const auto p = servidor.Peticiones();
  // Only the direct attempt reached the server.
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].Cabecera("Via"), std::nullopt);
}

TEST_F(LectorWebTest, LasVariablesDeProxyDelEntornoNoSeUsan) {
  // Every proxy variable points at a closed port; the read still succeeds with no error, so none
  // of them was used.
  const std::string cerrado = "http://127.0.0.1:" + std::to_string(PuertoLibre());
  Variable a("http_proxy", cerrado.c_str()), b("HTTP_PROXY", cerrado.c_str()), c("ALL_PROXY", cerrado.c_str()),
      d("https_proxy", cerrado.c_str());
  EXPECT_EQ(Leer(servidor.Url("/hola")), "respuesta:GET /hola");
  EXPECT_TRUE(errores.empty()) << TodosLosErrores();
}

TEST_F(LectorWebTest, UnServidorMudoNoCuelgaLaCorrida) {
  // With the no-progress setting at 2, a server that never answers must give up well inside 30 s.
  Variable espera("TRELVO_WEB_SIN_PROGRESO", "2");
  ProxyLocal proxy(t.Raiz());
  ASSERT_TRUE(proxy.Listo()) << "tinyproxy did not start";
  const auto inicio = Cronometro::now();
  EXPECT_EQ(Leer(proxy.Ajustes(), servidor.Url("/silencio")), "");
  EXPECT_LT(Desde(inicio), 30.0);
  EXPECT_GT(rondas, 10);  // the window was served all along
  // Two attempts time out, yet only one entry is reported.
  EXPECT_EQ(TodosLosErrores(), "Se agotó el tiempo de espera del servidor: 127.0.0.1\n");
  // Through the proxy, then directly.
  EXPECT_EQ(servidor.Peticiones().size(), 2u);
}

// An answer beyond the size setting is an error entry, whether the server
// announces its length or not; one within it is read whole.
TEST_F(LectorWebTest, RespuestaMayorQueElMaximo) {
  // With the setting at 1, exactly 1048576 bytes pass and 1048577 fail, so the limit here is 1024
  // × 1024 bytes.
  Variable maximo("TRELVO_WEB_MAXIMO", "1");
  const std::string mega = std::to_string(1024 * 1024);
  EXPECT_EQ(Leer(servidor.Url("/grande?bytes=" + mega)), std::string(1024 * 1024, 'x'));
  EXPECT_EQ(Leer(servidor.Url("/grande?bytes=" + mega + "&sin_largo")), std::string(1024 * 1024, 'x'));
  EXPECT_TRUE(errores.empty()) << TodosLosErrores();
  for (const char* camino :
       {"/grande?bytes=3000000", "/grande?bytes=1048577&sin_largo", "/grande?bytes=50000000&sin_largo"}) {
    SCOPED_TRACE(camino);
    errores.clear();
    EXPECT_EQ(Leer(servidor.Url(camino)), "");
    // Both request kinds tried, each stopped at the setting: one entry.
    EXPECT_EQ(TodosLosErrores(), "La respuesta web supera el tamaño máximo admitido: 127.0.0.1\n");
  }
  // Without the setting, far larger answers than scripts read pass whole.
  Variable sinAjuste("TRELVO_WEB_MAXIMO", "");
  errores.clear();
  EXPECT_EQ(Leer(servidor.Url("/grande?bytes=3000000&sin_largo")).size(), 3000000u);
  EXPECT_TRUE(errores.empty()) << TodosLosErrores();
}

TEST_F(LectorWebTest, Redirecciones) {
  // The redirect is followed to /hola.
  EXPECT_EQ(Leer(servidor.Url("/redir")), "respuesta:GET /hola");
  EXPECT_TRUE(errores.empty()) << TodosLosErrores();
  EXPECT_EQ(Leer(servidor.Url("/bucle")), "");
  ASSERT_FALSE(errores.empty());
  EXPECT_EQ(errores[0], "Demasiadas redirecciones: 127.0.0.1");
  // 1 + 10 redirects per attempt, two attempts.
  int bucles = 0;
  // Only /bucle requests are counted, so requests to other paths do not change the 22.
  for (const auto& p : servidor.Peticiones()) bucles += p.ruta == "/bucle";
  EXPECT_EQ(bucles, 22);
  errores.clear();
  // Only http and https, also after a redirect.
  EXPECT_EQ(Leer(servidor.Url("/archivo")), "");
  EXPECT_FALSE(errores.empty());
  // Addresses that are neither http nor https give an empty answer from the start.
  EXPECT_EQ(Leer("file:///etc/passwd"), "");
  EXPECT_EQ(Leer("ftp://127.0.0.1/x"), "");
}

TEST_F(LectorWebTest, SinDireccionOConDireccionInvalida) {
  // No address at all reports the subscript error; text that is not an address reports the
  // invalid-address error.
  EXPECT_EQ(Leer(std::nullopt), "");
  EXPECT_NE(TodosLosErrores().find("Subíndice fuera del intervalo"), std::string::npos) << TodosLosErrores();
  errores.clear();
  EXPECT_EQ(Leer("no es una direccion"), "");
  EXPECT_NE(TodosLosErrores().find("La dirección web no es válida"), std::string::npos) << TodosLosErrores();
  // Neither case sends anything to the server.
  EXPECT_TRUE(servidor.Peticiones().empty());
}

TEST_F(LectorWebTest, LaVentanaSigueAtendidaYElFinPedidoCorta) {
  // A slow answer is still read whole, and the window is served many times while waiting.
  EXPECT_EQ(Leer(servidor.Url("/lento")), "lento");
  EXPECT_GT(rondas, 10);
  // The person ends the program: no answer, no second request, no entry.
  int vueltas = 0;
  // The callback returns true twice and false on its third call, which is the request to stop.
  const std::string r = LeerWeb(
      web, AjustesProxy{}, servidor.Url("/lento"), std::nullopt, [&] { return ++vueltas < 3; },
      [&](const std::string& e) { errores.push_back(e); });
  EXPECT_EQ(r, "");
  EXPECT_TRUE(errores.empty()) << TodosLosErrores();
  // The pause lets the server log any request still in flight before the count; at most the first
  // read's request and the cut one appear.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LE(servidor.Peticiones().size(), 2u);
}

TEST_F(LectorWebTest, CertificadoNoVerificadoEsUnError) {
  const fs::path cert = t.Raiz() / "cert.pem", clave = t.Raiz() / "clave.pem";
  const std::string orden = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" +
                            clave.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
  if (std::system(orden.c_str()) != 0) GTEST_SKIP() << "openssl is not available";
  fs::create_directories(t.Raiz() / "seguro");
  // Its own subfolder keeps this server's log apart from the fixture server's log.
  ServidorHttp seguro(t.Raiz() / "seguro", cert.string(), clave.string());
  ASSERT_NE(seguro.Puerto(), 0);
  EXPECT_EQ(Leer(seguro.Url("/hola", "https")), "");
  ASSERT_FALSE(errores.empty());
  EXPECT_EQ(errores[0], "No se puede establecer una conexión segura con el servidor: 127.0.0.1");
  // The certificate is refused during the TLS handshake, so no request is logged.
  EXPECT_TRUE(seguro.Peticiones().empty());
}

// The platform's kinds, for what the real client cannot show: a kind that
// cannot be created, a type name of another kind.
class WebGrabada : public Web {
 public:
  // Every kind Crear was asked for, in order.
  std::vector<std::string> pedidos;
  std::vector<std::string> creables;  // kinds that can be created
  // By default the objects report the server kind's name; another name makes them pass for another
  // kind.
  std::string nombreDeTipo = std::string(kTipoPeticionServidor);
  std::vector<std::string> llamadas;  // what the objects were asked
  // Send throws only after logging its call, so the log still shows how far the reader got.
  bool sendLanza = false;             // Send fails with a library's own exception

  // Logs every call as text, prefixed with the kind it was created as, so a test can compare the
  // whole sequence.
  class Objeto : public PeticionHttp {
   public:
    Objeto(WebGrabada& w, std::string tipo) : w_(w), tipo_(std::move(tipo)) {}
    std::string NombreDeTipo() const override { return w_.nombreDeTipo; }
    void Open(std::string_view m, std::string_view d, bool a) override {
      w_.llamadas.push_back(tipo_ + " open " + std::string(m) + " " + std::string(d) + (a ? " async" : ""));
    }
    void SetRequestHeader(std::string_view n, std::string_view v) override {
      w_.llamadas.push_back(tipo_ + " header " + std::string(n) + "=" + std::string(v));
    }
    void SetProxy(int a, std::string_view s, std::string_view e) override {
      w_.llamadas.push_back(tipo_ + " proxy " + std::to_string(a) + " " + std::string(s) + " [" + std::string(e) + "]");
    }
    void SetProxyCredentials(std::string_view u, std::string_view c) override {
      w_.llamadas.push_back(tipo_ + " credenciales " + std::string(u) + " " + std::string(c));
    }
    void Send(std::optional<std::string_view> c, const AtenderEspera&) override {
      w_.llamadas.push_back(tipo_ + " send " + (c ? "[" + std::string(*c) + "]" : "nada"));
      if (w_.sendLanza) throw std::runtime_error("connection reset by peer");
    }
    std::string ResponseText() const override { return ""; }

   private:
    WebGrabada& w_;
    std::string tipo_;
  };

  // Returns an object only for a kind listed in creables, otherwise nullptr.
  std::unique_ptr<PeticionHttp> Crear(std::string_view tipo) override {
    pedidos.emplace_back(tipo);
    for (const auto& c : creables)
      if (c == tipo) return std::make_unique<Objeto>(*this, c);
    return nullptr;
  }
};

TEST(LectorWebTipos, SinNingunObjetoDosIntentosYNadaMas) {
  WebGrabada w;
  std::vector<std::string> errores;
  // With nothing creatable, no request is made and the answer is empty.
  const std::string r = LeerWeb(
      w, AjustesProxy{true, "p:1", "u", "c"}, "http://x/", "a=1", [] { return true; },
      [&](const std::string& e) { errores.push_back(e); });
  EXPECT_EQ(r, "");
  // Each of the four kinds is asked once, in this order.
  EXPECT_EQ(w.pedidos, (std::vector<std::string>{"Msxml2.ServerXMLHTTP.6.0", "Msxml2.ServerXMLHTTP.4.0",
                                                 "msxml2.serverXMLHTTP", "Microsoft.XMLHTTP"}));
  ASSERT_FALSE(errores.empty());
  // Every entry is the object-not-set error.
  for (const auto& e : errores) EXPECT_EQ(e, "Variable de objeto o bloque With no establecido");
}

TEST(LectorWebTipos, ElPrimerTipoQueSePuedeCrearConSuProxy) {
  WebGrabada w;
  w.creables = {"msxml2.serverXMLHTTP", "Microsoft.XMLHTTP"};
  // Null callbacks are accepted.
  LeerWeb(w, AjustesProxy{true, "proxy:8080", "ana", "clave"}, "[http://x/a]", "[d=1]", nullptr, nullptr);
  // The first creatable kind gets the proxy (mode 2, host, empty bypass list) and the credentials
  // before open; ResponseText is empty, so the second kind makes a direct attempt with no proxy
  // calls.
  EXPECT_EQ(w.llamadas, (std::vector<std::string>{
                            "msxml2.serverXMLHTTP proxy 2 proxy:8080 []",
                            "msxml2.serverXMLHTTP credenciales ana clave",
                            "msxml2.serverXMLHTTP open POST http://x/a?d=1",
                            "msxml2.serverXMLHTTP header Content-Type=application/x-www-form-urlencoded",
                            "msxml2.serverXMLHTTP header charset=utf-8",
                            "msxml2.serverXMLHTTP send [?d=1\r\n]",
                            "Microsoft.XMLHTTP open POST http://x/a?d=1",
                            "Microsoft.XMLHTTP header Content-Type=application/x-www-form-urlencoded",
                            "Microsoft.XMLHTTP header charset=utf-8",
                            "Microsoft.XMLHTTP send [?d=1\r\n]",
                        }));
  // The proxy off: no proxy settings; a type of another name: an empty body.
  w.llamadas.clear();
  // Entry 0 is open, entries 1 and 2 are the headers, and entry 3 is send; with the proxy off
  // there are no proxy calls before open.
  w.nombreDeTipo = "OtroTipo";
  LeerWeb(w, AjustesProxy{false, "proxy:8080", "ana", "clave"}, "http://x/a", "d=1", nullptr, nullptr);
  EXPECT_EQ(w.llamadas[0], "msxml2.serverXMLHTTP open POST http://x/a?d=1");
  EXPECT_EQ(w.llamadas[3], "msxml2.serverXMLHTTP send []");
  // A GET sends no body at all.
  w.llamadas.clear();
  LeerWeb(w, AjustesProxy{}, "http://x/a", std::nullopt, nullptr, nullptr);
  // A GET passes no body to Send.
  EXPECT_EQ(w.llamadas[3], "msxml2.serverXMLHTTP send nada");
}

}  // namespace

// A failure that is not the platform's own Error is the step rule's one
// fallback, never the library's text.
TEST(LectorWebTipos, UnFalloAjenoEsElDeLaReglaDelPaso) {
  WebGrabada w;
  // Both kinds can be created, and each send throws a runtime_error.
  w.creables = {"Msxml2.ServerXMLHTTP.6.0", "Microsoft.XMLHTTP"};
  w.sendLanza = true;
  std::vector<std::string> errores;
  const std::string r = LeerWeb(
      w, AjustesProxy{}, "http://x/", std::nullopt, [] { return true; },
      [&](const std::string& e) { errores.push_back(e); });
  EXPECT_EQ(r, "");
  // Both attempts fail, yet only the one fallback text is reported, without the exception's
  // message.
  EXPECT_EQ(errores, (std::vector<std::string>{"Error interno"}));
}

namespace {

// However many steps and attempts a failed request takes, it is one error
// entry: the first failure, the one that says why.
TEST_F(LectorWebTest, UnaPeticionFallidaEsUnaEntrada) {
  // A closed port, used once as a GET and once as a POST.
  const std::string cerrado = "http://127.0.0.1:" + std::to_string(PuertoLibre()) + "/x";
  struct Caso {
    std::optional<std::string> datos;
  };
  for (const Caso& caso : {Caso{std::nullopt}, Caso{"a=1"}}) {
    SCOPED_TRACE(caso.datos.value_or("GET"));
    errores.clear();
    EXPECT_EQ(Leer(cerrado, caso.datos), "");
    EXPECT_EQ(errores.size(), 1u) << TodosLosErrores();
  }
  errores.clear();
  // The redirect loop spans two attempts and twenty-two requests, yet gives one entry.
  EXPECT_EQ(Leer(servidor.Url("/bucle")), "");
  EXPECT_EQ(TodosLosErrores(), "Demasiadas redirecciones: 127.0.0.1\n");
}

}  // namespace
