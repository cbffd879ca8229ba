#include "app/informe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <ctime>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/opciones.h"
#include "base/constantes.h"
#include "base/error.h"
#include "base/texto.h"
#include "winsvc/fallos.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace trelvo {

namespace {

constexpr std::string_view kTachado = "********";

std::vector<std::string> Lineas(std::string_view texto) {
  std::vector<std::string> r;
  std::size_t i = 0;
  for (std::size_t j; (j = texto.find(CRLF, i)) != std::string_view::npos; i = j + CRLF.size())
    r.emplace_back(texto.substr(i, j - i));
  r.emplace_back(texto.substr(i));
  return r;
}

bool EsTachado(const std::string& valor, const std::vector<std::string>& secretos) {
  for (const std::string& s : secretos)
    if (!s.empty() && (valor == s || (s.size() >= kLargoTachable && valor.find(s) != std::string::npos))) return true;
  return false;
}

bool EsEspacio(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<std::string> PersonaQueGuardaSecretos::Pedir(const std::string& caption, const std::string& etiqueta,
                                                           const std::string& valorInicial,
                                                           const std::string& mascara) {
  std::optional<std::string> r = real_.Pedir(caption, etiqueta, valorInicial, mascara);
  if (!mascara.empty()) {
    if (r && !r->empty()) secretos_.push_back(*r);
    // What the box showed hidden is a secret too, typed or not.
    if (!valorInicial.empty()) secretos_.push_back(valorInicial);
  }
  return r;
}

bool EsNombreSecreto(std::string_view nombre) {
  if (IgualesSinCaso(nombre, "CONT") || IgualesSinCaso(nombre, "INGCONT")) return true;
  for (std::string_view p : {"PASS", "PWD", "CONTRASE", "CLAVE", "SECRET", "TOKEN"})
    if (ContieneSinCaso(nombre, p)) return true;
  return false;
}

std::string Tachar(std::string_view texto, const std::vector<std::string>& secretos) {
  std::string r(texto);
  // "Pwd=" and "Password=" in connection strings: the value up to ";" (or
  // its quotes) goes.
  for (std::string_view clave : {"password", "pwd"}) {
    for (std::size_t i = 0; (i = BuscarSinCaso(r, clave, i)) != std::string::npos;) {
      std::size_t j = i + clave.size();
      while (j < r.size() && EsEspacio(r[j])) ++j;
      if (j >= r.size() || r[j] != '=') {
        i += clave.size();
        continue;
      }
      ++j;
      while (j < r.size() && EsEspacio(r[j])) ++j;
      std::size_t fin = j;
      if (j < r.size() && (r[j] == '\'' || r[j] == '"' || r[j] == '{')) {
        // Quoted: up to the closing quote; a doubled quote is one inside.
        const char cierre = r[j] == '{' ? '}' : r[j];
        fin = j + 1;
        for (;;) {
          fin = r.find(cierre, fin);
          if (fin == std::string::npos || cierre == '}' || fin + 1 >= r.size() || r[fin + 1] != cierre) break;
          fin += 2;
        }
        fin = fin == std::string::npos ? r.size() : fin + 1;
      } else {
        fin = r.find_first_of(";\r\n", j);
        if (fin == std::string::npos) fin = r.size();
      }
      if (fin > j) r.replace(j, fin - j, kTachado);
      i = j + kTachado.size();
    }
  }
  // "scheme://user:password@host": the password goes.
  for (std::size_t i = 0; (i = r.find("://", i)) != std::string::npos;) {
    const std::size_t inicio = i + 3;
    const std::size_t fin = r.find_first_of("/ \t\r\n", inicio);
    const std::size_t arroba = r.rfind('@', fin == std::string::npos ? std::string::npos : fin);
    if (arroba != std::string::npos && arroba > inicio) {
      const std::size_t dos = r.find(':', inicio);
      if (dos != std::string::npos && dos < arroba && r.compare(dos + 1, arroba - dos - 1, kTachado) != 0) {
        r.replace(dos + 1, arroba - dos - 1, kTachado);
        i = dos + 1 + kTachado.size();
        continue;
      }
    }
    i = inicio;
  }
  for (const std::string& s : secretos) {
    if (s.size() < kLargoTachable) continue;
    for (std::size_t i = 0; (i = r.find(s, i)) != std::string::npos; i += kTachado.size())
      r.replace(i, s.size(), kTachado);
  }
  return r;
}

Informe::Informe(std::string archivo, std::string programa)
    : archivo_(std::move(archivo)), programa_(std::move(programa)), inicio_(FechaUtc()) {}

void Informe::Recoger(const Mendral& ventana, Contexto& ctx, const Diario* diario,
                      const std::vector<std::string>& secretosTecleados, int codigo) {
  const Corrida& corrida = ventana.corrida();
  const ColParametros& parametros = corrida.Parametros();

  // Every secret first: what the person typed hidden, the proxy's password,
  // the password parameters' values.
  std::vector<std::string> secretos = secretosTecleados;
  if (!ctx.proxy.ProxyContrasena.empty()) secretos.push_back(ctx.proxy.ProxyContrasena);
  for (std::size_t i = 1; i <= parametros.Cantidad(); ++i) {
    const ClaDatSimple& p = parametros.Item(i);
    if (EsNombreSecreto(p.Key) && !p.Dato.empty()) secretos.push_back(p.Dato);
  }

  paquete_.clear();
  if (const std::string ori = Recortar(parametros.Valor("ORI")); !ori.empty()) {
    std::string descripcion;
    Corrida::Intentar([&] { paquete_ = ctx.archivos.AHost(ori).string(); }, descripcion);
  }
  sha256_ = Sha256DeArchivo(paquete_);
  firmante_ = ventana.FirmanteDelPaquete();

  parametros_.clear();
  for (std::size_t i = 1; i <= parametros.Cantidad(); ++i) {
    const ClaDatSimple& p = parametros.Item(i);
    Parametro q{p.Key, std::nullopt};
    if (!EsNombreSecreto(p.Key) && !EsTachado(p.Dato, secretos)) q.valor = Tachar(p.Dato, secretos);
    parametros_.push_back(std::move(q));
  }

  codigo_ = codigo;
  const ResultadoCorrida& r = ventana.Resultado();
  motivo_ = Tachar(r.motivo, secretos);
  if (corrida.Cancelado() || ctx.persona.CancelacionPedida()) {
    resultado_ = "cancelada";
    if (motivo_.empty()) motivo_ = "cancelado";
  } else if (codigo == kSalidaExito && r.corrio) {
    resultado_ = "correcta";
  } else if (codigo == kSalidaErrores) {
    resultado_ = "con errores";
  } else {
    resultado_ = "terminada antes";
  }

  estado_.clear();
  for (std::string& l : Lineas(corrida.TextoEstado())) estado_.push_back(Tachar(l, secretos));
  if (estado_.size() == 1 && estado_.front().empty()) estado_.clear();

  // The error text: CR LF, origin and item, CR LF, "*****" and the
  // description; a description's own line breaks go with it.
  errores_.clear();
  const std::vector<std::string> l = Lineas(corrida.TextoErrores());
  for (std::size_t i = 0; i < l.size(); ++i) {
    if (i + 1 < l.size() && !EmpiezaCon(l[i], "*****") && EmpiezaCon(l[i + 1], "*****")) {
      errores_.push_back({Tachar(l[i], secretos), Tachar(l[i + 1].substr(5), secretos)});
      ++i;
    } else if (!errores_.empty()) {
      errores_.back().descripcion += "\n" + Tachar(l[i], secretos);
    } else if (!Recortar(l[i]).empty()) {
      errores_.push_back({"", Tachar(l[i], secretos)});
    }
  }

  // The changes, as the run's journal recorded them.
  corrida_.clear();
  deshecha_ = false;
  cambios_.clear();
  irreversibles_.clear();
  if (diario == nullptr || diario->Id().empty()) return;
  corrida_ = diario->Id();
  const fs::path carpeta = diario->Carpeta().parent_path();
  for (const DatosCorrida& d : ListarCorridas(carpeta))
    if (d.id == corrida_) deshecha_ = d.deshecha;
  std::vector<CambioAnotado> anotados;
  std::string descripcion;
  if (!Corrida::Intentar([&] { anotados = CambiosAnotados(diario->Carpeta()); }, descripcion)) {
    errores_.push_back({"Informe->", "No se pudo leer el diario de la corrida " + corrida_ + ": " + descripcion});
    return;
  }
  auto windows = [&](const std::string& host) {
    std::string w;
    Corrida::Intentar([&] { w = ctx.archivos.AWindows(host); }, descripcion);
    return w;
  };
  using C = CambioAnotado::Clase;
  for (const CambioAnotado& a : anotados) {
    switch (a.clase) {
      case C::ArchivoCreado: cambios_.push_back({"archivo", "creado", a.objeto, windows(a.objeto), "", ""}); break;
      case C::ArchivoReemplazado:
        cambios_.push_back({"archivo", "reemplazado", a.objeto, windows(a.objeto), "", ""});
        break;
      case C::ArchivoBorrado: cambios_.push_back({"archivo", "borrado", a.objeto, windows(a.objeto), "", ""}); break;
      case C::CarpetaCreada: cambios_.push_back({"carpeta", "creada", a.objeto, windows(a.objeto), "", ""}); break;
      case C::CarpetaBorrada: cambios_.push_back({"carpeta", "borrada", a.objeto, windows(a.objeto), "", ""}); break;
      case C::ValorDeRegistro: {
        const std::string accion = a.antes.empty() ? "creado" : a.despues.empty() ? "borrado" : "reemplazado";
        cambios_.push_back({"valor de registro", accion, "", "", a.clave, a.nombre});
        break;
      }
      case C::ClaveCreada: cambios_.push_back({"clave de registro", "creada", "", "", a.clave, ""}); break;
      case C::ClaveBorrada: cambios_.push_back({"clave de registro", "borrada", "", "", a.clave, ""}); break;
      case C::Irreversible: irreversibles_.push_back({a.objeto, Tachar(a.antes, secretos)}); break;
      // A section's rewrite is its file's replacement, listed as such.
      case C::Seccion:
      case C::Aviso: break;
    }
  }
}

std::vector<CambioPlaneado> CambiosPlaneados(const std::vector<CambioAnotado>& cambios,
                                             const std::vector<std::string>& secretos) {
  using C = CambioAnotado::Clase;
  auto tamano = [](const std::string& t) -> std::optional<std::uintmax_t> {
    if (t.empty()) return std::nullopt;
    return std::strtoumax(t.c_str(), nullptr, 10);
  };
  std::vector<CambioPlaneado> r;
  for (const CambioAnotado& c : cambios) {
    CambioPlaneado p;
    p.objeto = c.objeto;
    switch (c.clase) {
      case C::ArchivoCreado: p = {"archivo", "crear", c.objeto, "", "", std::nullopt, tamano(c.despues)}; break;
      case C::ArchivoReemplazado:
        p = {"archivo", "reemplazar", c.objeto, "", "", tamano(c.antes), tamano(c.despues)};
        break;
      case C::ArchivoBorrado: p = {"archivo", "borrar", c.objeto, "", "", tamano(c.antes), std::nullopt}; break;
      case C::CarpetaCreada: p = {"carpeta", "crear", c.objeto, "", "", std::nullopt, std::nullopt}; break;
      case C::CarpetaBorrada: p = {"carpeta", "borrar", c.objeto, "", "", std::nullopt, std::nullopt}; break;
      case C::ValorDeRegistro:
        p = {"valor de registro",
             c.antes.empty()     ? "crear"
             : c.despues.empty() ? "borrar"
                                 : "cambiar",
             c.objeto,
             Tachar(c.antes, secretos),
             Tachar(c.despues, secretos),
             std::nullopt,
             std::nullopt};
        break;
      case C::ClaveCreada: p = {"clave de registro", "crear", c.objeto, "", "", std::nullopt, std::nullopt}; break;
      case C::ClaveBorrada: p = {"clave de registro", "borrar", c.objeto, "", "", std::nullopt, std::nullopt}; break;
      case C::Seccion:
        p = {"seccion",
             "cambiar",
             c.objeto + " [" + c.seccion + "]",
             Tachar(c.antes, secretos),
             Tachar(c.despues, secretos),
             std::nullopt,
             std::nullopt};
        break;
      case C::Irreversible:
        p = {c.objeto, "no se ejecuta", Tachar(c.antes, secretos), "", "", std::nullopt, std::nullopt};
        break;
      case C::Aviso: p = {"aviso", "aviso", Tachar(c.antes, secretos), "", "", std::nullopt, std::nullopt}; break;
    }
    r.push_back(std::move(p));
  }
  return r;
}

void Informe::Fallo(const std::string& motivo, int codigo) {
  codigo_ = codigo;
  resultado_ = "fallida";
  motivo_ = Tachar(motivo, {});
}

void Informe::Plan(std::vector<CambioPlaneado> cambios) { plan_ = std::move(cambios); }

std::string Informe::Texto() const {
  auto nulo = [](const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); };
  Json j;
  j["esquema"] = kEsquemaInforme;
  j["programa"] = programa_;
  {
    // " 1.2.3\n": the project's version alone.
    std::string v = TextoDeVersion("");
    while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
    j["version"] = Recortar(v);
  }
  j["modo"] = plan_ ? "plan" : "corrida";
  Json paquete;
  paquete["ruta"] = nulo(paquete_);
  paquete["sha256"] = nulo(sha256_);
  if (firmante_)
    paquete["firmante"] = {
        {"clave", firmante_->clave}, {"archivo", firmante_->archivo}, {"comentario", firmante_->comentario}};
  else
    paquete["firmante"] = nullptr;
  j["paquete"] = paquete;
  Json ps = Json::array();
  for (const Parametro& p : parametros_) {
    if (p.valor)
      ps.push_back({{"nombre", p.nombre}, {"valor", *p.valor}});
    else
      ps.push_back({{"nombre", p.nombre}, {"secreto", true}});
  }
  j["parametros"] = ps;
  j["inicio"] = inicio_;
  j["fin"] = fin_.empty() ? FechaUtc() : fin_;
  j["codigo"] = codigo_;
  j["resultado"] = resultado_;
  j["motivo"] = motivo_;
  j["estado"] = estado_;
  Json es = Json::array();
  for (const EntradaError& e : errores_) es.push_back({{"paso", e.paso}, {"descripcion", e.descripcion}});
  j["errores"] = es;
  if (corrida_.empty())
    j["corrida"] = nullptr;
  else
    j["corrida"] = {{"id", corrida_}, {"deshecha", deshecha_}};
  Json cs = Json::array();
  for (const Cambio& c : cambios_) {
    Json x;
    x["tipo"] = c.tipo;
    x["accion"] = c.accion;
    if (!c.ruta.empty()) {
      x["ruta"] = c.ruta;
      x["windows"] = c.windows;
    } else {
      x["clave"] = c.clave;
      if (c.tipo == "valor de registro") x["nombre"] = c.nombre;
    }
    cs.push_back(std::move(x));
  }
  j["cambios"] = cs;
  Json is = Json::array();
  for (const Irreversible& i : irreversibles_) is.push_back({{"clase", i.clase}, {"texto", i.texto}});
  j["irreversibles"] = is;
  if (plan_) {
    Json pl = Json::array();
    for (const CambioPlaneado& c : *plan_) {
      Json x{{"tipo", c.tipo}, {"accion", c.accion}, {"objeto", c.objeto}, {"antes", c.antes}, {"despues", c.despues}};
      x["tamano_antes"] = c.tamanoAntes ? Json(*c.tamanoAntes) : Json(nullptr);
      x["tamano_despues"] = c.tamanoDespues ? Json(*c.tamanoDespues) : Json(nullptr);
      pl.push_back(std::move(x));
    }
    j["plan"] = pl;
  } else {
    j["plan"] = nullptr;
  }
  // Bytes that are not UTF-8 (a host path's) become U+FFFD: the document
  // stays valid JSON.
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string Informe::Escribir() {
  if (archivo_.empty()) return {};
  fin_ = FechaUtc();
  const std::string texto = Texto();
  const fs::path destino(archivo_);
  const fs::path carpeta = destino.parent_path();
  std::string plantilla = (carpeta / ("." + destino.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(plantilla.data(), O_CLOEXEC);
  auto fallo = [&](int err) {
    return "no se pudo escribir el informe " + archivo_ + ": " + std::string(TextoDeError(NumeroDeErrno(err)));
  };
  if (fd < 0) return fallo(errno);
  std::size_t hecho = 0;
  int err = 0;
  while (hecho < texto.size()) {
    const ssize_t n = ::write(fd, texto.data() + hecho, texto.size() - hecho);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    hecho += static_cast<std::size_t>(n);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(plantilla.c_str(), archivo_.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(plantilla.c_str());
    return fallo(err);
  }
  const int dir = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace trelvo
