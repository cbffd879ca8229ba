/*
 * Runs HTTP requests on libcurl: Open validates and escapes the address and records method and
 * host, SetRequestHeader and the proxy setters gather state, and Send builds a fresh easy handle
 * from it. Send runs the transfer under a multi handle, calling the wait callback between rounds,
 * caps the answer's size and decodes its bytes into the text ResponseText returns. Failures become
 * Error codes, most naming the host. Open must precede SetRequestHeader and Send, and a new Open
 * clears the headers.
 */
#include "winsvc/web_curl.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/ajustes.h"
#include "base/error.h"
#include "base/texto.h"

namespace trelvo {

namespace {

// Calls the given C cleanup function, so unique_ptr can own libcurl handles and lists.
template <typename T, void (*Liberar)(T*)>
struct Liberador {
  void operator()(T* p) const { Liberar(p); }
};
using Url = std::unique_ptr<CURLU, Liberador<CURLU, curl_url_cleanup>>;
using ListaCurl = std::unique_ptr<curl_slist, Liberador<curl_slist, curl_slist_free_all>>;
using Facil = std::unique_ptr<CURL, Liberador<CURL, curl_easy_cleanup>>;

// Blanks, control characters and non-ASCII bytes escaped, as the platform's
// request objects send them; everything else as written.
std::string Escapar(std::string_view direccion) {
  static const char* kHex = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : direccion) {
    // Example: a space (0x20) becomes %20 and byte 0xC3 becomes %C3; each byte of a UTF-8 sequence
    // is escaped on its own.
    if (c <= 0x20 || c >= 0x7F) {
      r += '%';
      r += kHex[c >> 4];
      r += kHex[c & 15];
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

// The escaped address and its host; Error when it is no http/https address.
std::string Validar(std::string_view direccion, std::string& host) {
  if (!EmpiezaSinCaso(direccion, "http://") && !EmpiezaSinCaso(direccion, "https://"))
    throw Error(errores::kWebDireccionNoValida);
  const std::string escapada = Escapar(direccion);
  Url u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, escapada.c_str(), 0) != CURLUE_OK)
    throw Error(errores::kWebDireccionNoValida);
  char* h = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &h, 0) != CURLUE_OK || !h) throw Error(errores::kWebDireccionNoValida);
  host = h;
  curl_free(h);
  return escapada;
}

// A name needs at least one byte and no blanks, controls, colons or DEL; a value may not hold CR,
// LF or NUL, which would split or cut the header line. Open reuses this for the method with an
// empty value.
bool CabeceraValida(std::string_view nombre, std::string_view valor) {
  if (nombre.empty()) return false;
  for (char c : nombre)
    if (static_cast<unsigned char>(c) <= 0x20 || c == ':' || c == 0x7F) return false;
  for (char c : valor)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

// The answer's bytes as text: the charset the server names, UTF-8 by
// default, Windows-1252 for bytes that are not UTF-8.
std::string Decodificar(std::string bytes, std::string_view tipoContenido) {
  // Example: "text/html; Charset=\"Windows-1252\"" is lowered, cut after charset= at the first ';'
  // or blank and stripped of quotes, so the bytes are read as Windows-1252. Any other named
  // charset falls through to the UTF-8 check.
  const std::string tipo = Minusculas(tipoContenido);
  const std::size_t p = tipo.find("charset=");
  if (p != std::string::npos) {
    std::string juego = tipo.substr(p + 8);
    juego = juego.substr(0, juego.find_first_of("; "));
    std::erase(juego, '"');
    if (juego == "iso-8859-1" || juego == "latin1" || juego == "windows-1252" || juego == "cp1252")
      return DesdeAnsi(bytes);
  }
  // The UTF-8 byte order mark is dropped, so it never reaches the text.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  return EsUtf8Valido(bytes) ? bytes : DesdeAnsi(bytes);
}

// The answer as it arrives, never beyond the size setting.
struct Recibido {
  std::string bytes;
  std::size_t maximo = 0;
  bool excedido = false;
};

size_t Escribir(char* datos, size_t tam, size_t n, void* destino) {
  Recibido& r = *static_cast<Recibido*>(destino);
  // Compared as room left rather than size plus chunk, so the sum cannot overflow; bytes.size()
  // never passes maximo, so the subtraction stays non-negative. A short count makes libcurl end
  // the transfer with an error, which Send reports as too large through excedido.
  if (tam * n > r.maximo - r.bytes.size()) {
    r.excedido = true;
    return 0;  // libcurl ends the transfer
  }
  // Room grows by doubling, never beyond the cap (a string's own growth
  // could reach twice the cap).
  if (r.bytes.size() + tam * n > r.bytes.capacity()) {
    std::string mayor;
    // Example: capacity and size 1 MiB, a 16 KiB chunk and a 64 MiB cap reserve 2 MiB; near the
    // cap the reservation stops at maximo.
    mayor.reserve(std::min(r.maximo, std::max(2 * r.bytes.capacity(), r.bytes.size() + tam * n)));
    mayor.append(r.bytes);
    r.bytes.swap(mayor);
  }
  r.bytes.append(datos, tam * n);
  return tam * n;
}

class PeticionCurl : public PeticionHttp {
 public:
  explicit PeticionCurl(std::string_view tipo) : tipo_(tipo) {}

  std::string NombreDeTipo() const override { return tipo_; }

  void Open(std::string_view metodo, std::string_view direccion, bool asincrono) override {
    abierta_ = false;
    respondida_ = false;
    cabeceras_.clear();
    // The previous request's state is cleared first, so an Open that throws leaves the object
    // closed.
    if (asincrono) throw Error(errores::kLlamadaNoValida);
    if (!CabeceraValida(metodo, "")) throw Error(errores::kLlamadaNoValida);
    url_ = Validar(direccion, host_);
    metodo_ = Mayusculas(metodo);
    abierta_ = true;
  }

  void SetRequestHeader(std::string_view nombre, std::string_view valor) override {
    if (!abierta_) throw Error(errores::kWebNoAbierta);
    if (!CabeceraValida(nombre, valor)) throw Error(errores::kLlamadaNoValida);
    cabeceras_.push_back(std::string(nombre) + ": " + std::string(valor));
  }

  void SetProxy(int ajuste, std::string_view servidor, std::string_view excepciones) override {
    // Setting 2 uses the given server; 0 and 1 both go direct. The exceptions become
    // comma-separated, the form CURLOPT_NOPROXY takes.
    if (ajuste < 0 || ajuste > 2) throw Error(errores::kLlamadaNoValida);
    usaProxy_ = ajuste == 2;
    servidorProxy_ = servidor;
    excepciones_ = Reemplazar(excepciones, ";", ",");
  }

  void SetProxyCredentials(std::string_view usuario, std::string_view contrasena) override {
    usuarioProxy_ = usuario;
    claveProxy_ = contrasena;
  }

  void Send(std::optional<std::string_view> cuerpo, const AtenderEspera& atender) override {
    if (!abierta_) throw Error(errores::kWebNoAbierta);
    respondida_ = false;
    respuesta_.clear();
    Recibido recibido;
    recibido.maximo = static_cast<std::size_t>(BytesMaximosWeb());
    Facil h(curl_easy_init());
    if (!h) throw Error(errores::kWebFallo);
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
    // Keeps libcurl from raising or catching signals, which its time-outs may otherwise use.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, SegundosDeConexionWeb());
    // Together these end a transfer that moves under 1 byte per second for SegundosSinProgresoWeb
    // seconds.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, SegundosSinProgresoWeb());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Escribir);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &recibido);
    // An answer that announces a larger size is refused before its body.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(recibido.maximo));
    if (usaProxy_) {
      curl_easy_setopt(c, CURLOPT_PROXY, servidorProxy_.c_str());
      curl_easy_setopt(c, CURLOPT_NOPROXY, excepciones_.c_str());
      if (!usuarioProxy_.empty() || !claveProxy_.empty()) {
        curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, usuarioProxy_.c_str());
        curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, claveProxy_.c_str());
        curl_easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
      }
    } else {
      // An empty proxy also keeps http_proxy and friends out.
      curl_easy_setopt(c, CURLOPT_PROXY, "");
    }
    // datos outlives the transfer because CURLOPT_POSTFIELDS keeps only the pointer; a missing
    // body is sent as an empty one.
    const std::string datos = cuerpo ? std::string(*cuerpo) : std::string();
    if (metodo_ == "GET") {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (metodo_ == "HEAD") {
      curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
      // Any other method, such as PUT, goes out as a POST with its name replaced, carrying the
      // body.
      if (metodo_ != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, metodo_.c_str());
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, datos.c_str());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(datos.size()));
    }
    ListaCurl lista;
    // curl_slist_append returns the list's head, so ownership leaves through release and returns
    // through reset.
    for (const auto& cab : cabeceras_) lista.reset(curl_slist_append(lista.release(), cab.c_str()));
    // The request objects never ask the server to confirm a body first.
    lista.reset(curl_slist_append(lista.release(), "Expect:"));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, lista.get());

    const CURLcode rc = Realizar(c, atender);
    if (rc != CURLE_OK) {
      // The partial answer is dropped; excedido covers bodies cut by Escribir,
      // CURLE_FILESIZE_EXCEEDED those whose announced size was too large.
      recibido.bytes = std::string();
      if (recibido.excedido || rc == CURLE_FILESIZE_EXCEEDED) throw Error(errores::kWebRespuestaGrande, host_);
      Fallo(rc);
    }
    char* tipo = nullptr;
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &tipo);
    // The content type, when the server sent one, picks the decoding; libcurl's pointer is used
    // before the handle goes.
    respuesta_ = Decodificar(std::move(recibido.bytes), tipo ? tipo : "");
    respondida_ = true;
  }

  std::string ResponseText() const override {
    if (!respondida_) throw Error(errores::kWebSinRespuesta);
    return respuesta_;
  }

 private:
  // The transfer, with the window served about every 50 ms.
  CURLcode Realizar(CURL* c, const AtenderEspera& atender) {
    // A multi handle serves the one easy handle so atender can run between waits; its false answer
    // cancels the transfer.
    CURLM* m = curl_multi_init();
    if (!m) return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(m, c);
    CURLcode rc = CURLE_OK;
    bool cancelada = false;
    for (;;) {
      int activas = 0;
      if (curl_multi_perform(m, &activas) != CURLM_OK) {
        rc = CURLE_FAILED_INIT;
        break;
      }
      if (activas == 0) break;
      if (atender && !atender()) {
        cancelada = true;
        break;
      }
      curl_multi_poll(m, nullptr, 0, 50, nullptr);
    }
    if (!cancelada && rc == CURLE_OK) {
      int quedan = 0;
      // The result is taken from this handle's DONE message; without one it stays a failure.
      rc = CURLE_FAILED_INIT;
      while (CURLMsg* msg = curl_multi_info_read(m, &quedan))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) rc = msg->data.result;
    }
    curl_multi_remove_handle(m, c);
    curl_multi_cleanup(m);
    return cancelada ? CURLE_ABORTED_BY_CALLBACK : rc;
  }

  [[noreturn]] void Fallo(CURLcode rc) const {
    switch (rc) {
      case CURLE_UNSUPPORTED_PROTOCOL: throw Error(errores::kWebProtocolo, host_);
      case CURLE_URL_MALFORMAT: throw Error(errores::kWebDireccionNoValida);
      case CURLE_COULDNT_RESOLVE_PROXY: throw Error(errores::kWebProxy);
      case CURLE_COULDNT_RESOLVE_HOST: throw Error(errores::kWebNombreNoResuelto, host_);
      case CURLE_COULDNT_CONNECT:
        // With a proxy set, a refused connection is the proxy's, since libcurl connects only to
        // it.
        if (usaProxy_ && !servidorProxy_.empty()) throw Error(errores::kWebProxy);
        throw Error(errores::kWebSinConexion, host_);
      case CURLE_OPERATION_TIMEDOUT: throw Error(errores::kWebTiempoAgotado, host_);
      case CURLE_TOO_MANY_REDIRECTS: throw Error(errores::kWebRedirecciones, host_);
      case CURLE_ABORTED_BY_CALLBACK: throw Error(errores::kWebCancelada);
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CIPHER:
      case CURLE_SSL_CACERT_BADFILE:
      case CURLE_SSL_ISSUER_ERROR:
      case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      case CURLE_SSL_INVALIDCERTSTATUS: throw Error(errores::kWebConexionSegura, host_);
      case CURLE_RECV_ERROR:
      case CURLE_PROXY:
        // A tunnel the proxy refused ends here too.
        if (usaProxy_ && !servidorProxy_.empty()) throw Error(errores::kWebProxy);
        throw Error(errores::kWebFallo, host_);
      default: throw Error(errores::kWebFallo, host_);
    }
  }

  std::string tipo_;
  bool abierta_ = false;
  bool respondida_ = false;
  std::string metodo_, url_, host_;
  std::vector<std::string> cabeceras_;
  bool usaProxy_ = false;
  std::string servidorProxy_, excepciones_, usuarioProxy_, claveProxy_;
  std::string respuesta_;
};

}  // namespace

long SegundosDeConexionWeb() { return AjusteEntero("TRELVO_WEB_CONEXION", 60); }
long SegundosSinProgresoWeb() { return AjusteEntero("TRELVO_WEB_SIN_PROGRESO", 30); }
// Example: 10 megabytes give 10 × 1024 × 1024 = 10485760 bytes.
long long BytesMaximosWeb() {
  // In megabytes; at most 64 GiB keeps the bytes within any size type here.
  return static_cast<long long>(AjusteEntero("TRELVO_WEB_MAXIMO", 64, 1, 64 * 1024)) * 1024 * 1024;
}

WebCurl::WebCurl() {
  static std::once_flag una;
  // libcurl's global setup runs once per process, the first time any WebCurl is built, before any
  // handle is made.
  std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::unique_ptr<PeticionHttp> WebCurl::Crear(std::string_view tipo) {
  // Each of the three server type names makes a server-kind request, the client name a client-kind
  // one; any other name gives null.
  for (std::string_view servidor : {kPeticionServidor60, kPeticionServidor40, kPeticionServidor})
    if (IgualesSinCaso(tipo, servidor)) return std::make_unique<PeticionCurl>(kTipoPeticionServidor);
  if (IgualesSinCaso(tipo, kPeticionCliente)) return std::make_unique<PeticionCurl>(kTipoPeticionCliente);
  return nullptr;
}

}  // namespace trelvo
