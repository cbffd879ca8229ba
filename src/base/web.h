// The platform's web client: synchronous HTTP request objects asked for by
// kind (the names scripts' hosts knew them by), each reporting its type
// name. The reader of web answers sits above it; tests may swap it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/lanzador.h"

namespace trelvo {

// The four kinds of request object, in the order the reader asks for them.
inline constexpr std::string_view kPeticionServidor60 = "Msxml2.ServerXMLHTTP.6.0";
inline constexpr std::string_view kPeticionServidor40 = "Msxml2.ServerXMLHTTP.4.0";
inline constexpr std::string_view kPeticionServidor = "msxml2.serverXMLHTTP";
inline constexpr std::string_view kPeticionCliente = "Microsoft.XMLHTTP";

// Type names the kinds report.
inline constexpr std::string_view kTipoPeticionServidor = "IServerXMLHTTPRequest2";
inline constexpr std::string_view kTipoPeticionCliente = "IXMLHTTPRequest";

// The host application's proxy, as read at start-up; the password already
// deciphered. Never written to a status line, log or error entry.
struct AjustesProxy {
  bool UsaProxy = false;
  std::string ProxyHostPuerto;
  std::string ProxyUsuario;
  std::string ProxyContrasena;
};

// One request. Every operation that fails throws Error with a number of the
// error table; no library text and no credential reaches its description.
class PeticionHttp {
 public:
  virtual ~PeticionHttp() = default;
  virtual std::string NombreDeTipo() const = 0;
  // Only synchronous requests are made.
  virtual void Open(std::string_view metodo, std::string_view direccion, bool asincrono) = 0;
  virtual void SetRequestHeader(std::string_view nombre, std::string_view valor) = 0;
  // ajuste 2: through the named proxy server; 1: directly.
  virtual void SetProxy(int ajuste, std::string_view servidor, std::string_view excepciones) = 0;
  virtual void SetProxyCredentials(std::string_view usuario, std::string_view contrasena) = 0;
  // Sends and waits for the whole answer; atender runs while it waits.
  // The HTTP status is not judged: an error page is an answer too.
  virtual void Send(std::optional<std::string_view> cuerpo, const AtenderEspera& atender) = 0;
  // The answer as text (UTF-8); throws while there is none.
  virtual std::string ResponseText() const = 0;
};

// A request that sends data (a body, or a method other than GET and HEAD):
// what a journal cannot undo and a plan does not send. metodo in upper case.
inline bool EnviaDatos(std::string_view metodo, std::optional<std::string_view> cuerpo) {
  return (cuerpo && !cuerpo->empty()) || (metodo != "GET" && metodo != "HEAD");
}

// A request that passes everything on to another one: a wrapper overrides
// only what it changes.
class PeticionReenviada : public PeticionHttp {
 public:
  explicit PeticionReenviada(std::unique_ptr<PeticionHttp> real) : real_(std::move(real)) {}
  std::string NombreDeTipo() const override { return real_->NombreDeTipo(); }
  void Open(std::string_view metodo, std::string_view direccion, bool asincrono) override {
    real_->Open(metodo, direccion, asincrono);
  }
  void SetRequestHeader(std::string_view nombre, std::string_view valor) override {
    real_->SetRequestHeader(nombre, valor);
  }
  void SetProxy(int ajuste, std::string_view servidor, std::string_view excepciones) override {
    real_->SetProxy(ajuste, servidor, excepciones);
  }
  void SetProxyCredentials(std::string_view usuario, std::string_view contrasena) override {
    real_->SetProxyCredentials(usuario, contrasena);
  }
  void Send(std::optional<std::string_view> cuerpo, const AtenderEspera& atender) override {
    real_->Send(cuerpo, atender);
  }
  std::string ResponseText() const override { return real_->ResponseText(); }

 private:
  std::unique_ptr<PeticionHttp> real_;
};

class Web {
 public:
  virtual ~Web() = default;
  // A new request object of the kind named (ignoring case); nullptr when
  // that kind cannot be created.
  virtual std::unique_ptr<PeticionHttp> Crear(std::string_view tipo) = 0;
};

}  // namespace trelvo
