/*
 * Builds and sends the [LEERWEB] request. CrearOBJXML picks a request object and applies the
 * proxy, and LeerWeb makes up to two attempts. Each attempt is a chain of steps in which a failing
 * step is reported and the next step still runs. The shared flag terminar is set once the person's
 * wait handler declines; from then on waiting stops, no more failures are reported, and the result
 * is "".
 */
#include "values/lector_web.h"

#include "base/error.h"
#include "base/paso.h"
#include "base/texto.h"

namespace trelvo {

namespace {

std::string SinCorchetes(std::string_view s) { return Reemplazar(Reemplazar(s, "[", ""), "]", ""); }

}  // namespace

std::unique_ptr<PeticionHttp> CrearOBJXML(Web& web, std::int16_t PServProxy, std::string_view HostPort,
                                          std::string_view ProxyUsuNombre, std::string_view ProxyPASS) {
  std::unique_ptr<PeticionHttp> obj;
  // The kinds are tried in this order. The first that Crear returns non-null wins, and a throw
  // counts as not created.
  for (std::string_view tipo : {kPeticionServidor60, kPeticionServidor40, kPeticionServidor}) {
    try {
      obj = web.Crear(tipo);
    } catch (const std::exception&) {
      obj.reset();
    }
    if (obj) break;
  }
  // Proxy failures are swallowed, so the object may go out without its proxy.
  if (obj && PServProxy != 0) {
    try {
      obj->SetProxy(2, HostPort, "");
    } catch (const std::exception&) {
    }
    try {
      obj->SetProxyCredentials(ProxyUsuNombre, ProxyPASS);
    } catch (const std::exception&) {
    }
  }
  return obj;
}

std::string LeerWeb(Web& web, const AjustesProxy& proxy, const std::optional<std::string>& direccion,
                    const std::optional<std::string>& datos, const AtenderEspera& atender,
                    const std::function<void(const std::string&)>& error) {
  bool terminar = false;
  // Wraps atender so that once it returns false, every later call returns false without asking
  // again.
  const AtenderEspera atenderYVer = [&] {
    if (terminar) return false;
    if (atender && !atender()) terminar = true;
    return !terminar;
  };
  // One request is one error entry, whatever steps and attempts fail: the
  // first failure, which says why; the rest follow from it.
  bool informado = false;
  // informado is never reset between attempts, so both attempts together give at most one error
  // entry.
  auto paso = [&](const std::function<void()>& f) {
    std::string descripcion;
    if (!Intentar(f, descripcion) && !terminar && error && !informado) {
      informado = true;
      error(descripcion);
    }
  };

  std::string respuesta;
  // A second attempt runs only when the first left respuesta empty.
  for (int intento = 0; intento < 2 && !terminar; ++intento) {
    std::unique_ptr<PeticionHttp> obj;
    if (intento == 0) {
      obj = CrearOBJXML(web, proxy.UsaProxy ? 1 : 0, proxy.ProxyHostPuerto, proxy.ProxyUsuario, proxy.ProxyContrasena);
    } else {
      // The second attempt uses a client request, with no proxy applied.
      paso([&] { obj = web.Crear(kPeticionCliente); });
    }
    // A missing object makes each step throw instead of dereferencing null.
    auto conObjeto = [&]() -> PeticionHttp& {
      if (!obj) throw Error(errores::kObjetoNoEstablecido);
      return *obj;
    };

    std::string dir;
    paso([&] {
      // With no address this step fails, dir stays "", and the later steps still run.
      if (!direccion) throw Error(errores::kSubindiceFueraDeIntervalo);
      dir = SinCorchetes(*direccion);
    });
    if (datos) {
      const std::string d = SinCorchetes(*datos);
      // The data goes into the URL as a query. For example, datos "[a=1]" gives d "a=1" and the
      // URL dir + "?a=1".
      paso([&] { conObjeto().Open("POST", dir + "?" + d, false); });
      paso([&] { conObjeto().SetRequestHeader("Content-Type", "application/x-www-form-urlencoded"); });
      paso([&] { conObjeto().SetRequestHeader("charset", "utf-8"); });
      paso([&] {
        PeticionHttp& o = conObjeto();
        const std::string tipo = o.NombreDeTipo();
        const bool conCuerpo =
            IgualesSinCaso(tipo, kTipoPeticionCliente) || IgualesSinCaso(tipo, kTipoPeticionServidor);
        o.Send(conCuerpo ? "?" + d + std::string(CRLF) : std::string(), atenderYVer);
      });
    } else {
      paso([&] { conObjeto().Open("GET", dir, false); });
      paso([&] { conObjeto().SetRequestHeader("Content-Type", "application/x-www-form-urlencoded"); });
      paso([&] { conObjeto().SetRequestHeader("charset", "utf-8"); });
      paso([&] { conObjeto().Send(std::nullopt, atenderYVer); });
    }
    if (terminar) return "";
    // Pending events are served four more times before the answer is read; a request to end at any
    // of these gives "".
    for (int i = 0; i < 4; ++i)
      if (!atenderYVer()) return "";
    paso([&] { respuesta = conObjeto().ResponseText(); });
    if (!respuesta.empty()) break;
  }
  if (terminar) return "";
  // For example, "ok\r\n" becomes "ok".
  return Reemplazar(respuesta, CRLF, "");
}

}  // namespace trelvo
