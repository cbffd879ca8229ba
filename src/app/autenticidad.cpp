// Authentic packages: when the machine trusts signing keys, a package is
// installed only with a valid signature by one of them, checked on the open
// file the extraction then reads; a signed package older than the version
// of its product already installed in the same destination is refused.
#include "app/autenticidad.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "app/mendral.h"
#include "base/error.h"
#include "base/texto.h"
#include "winsvc/fallos.h"
#include "winsvc/firma.h"

namespace trelvo {

namespace {

// An errno in the system's words.
std::string Causa(int err) { return std::string(TextoDeError(NumeroDeErrno(err))); }

bool VersionValida(std::string_view v) {
  // The front check also keeps v[i - 1] in range below. "1.20.3" passes; "1..2", ".1", "1." and
  // "1.a" fail.
  if (v.empty() || v.front() == '.' || v.back() == '.') return false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '.' ? v[i - 1] == '.' : (c < '0' || c > '9')) return false;
  }
  return true;
}

// The record of signed versions: one line per product and destination,
// "product TAB version TAB destination", every byte outside printable ASCII
// (and "%") written as %XX, so the file is plain ASCII whatever it names.
constexpr std::string_view kCabeceraVersiones = "# producto\tversion\tdestino";

// Space and tab are escaped too, so the tab separators and line breaks never appear inside a
// field. For example, "a b%" becomes "a%20b%25".
std::string Escapar(std::string_view s) {
  std::string r;
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == '%') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", u);
      r += hex;
    } else {
      r.push_back(c);
    }
  }
  return r;
}

// This is the inverse of Escapar, accepting only uppercase hex. A "%" without two following
// characters fails: in "a%4", i=1 and i+2=3 is not below the size 3.
std::optional<std::string> Desescapar(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      r.push_back(s[i]);
      continue;
    }
    // This rejects a "%" that has fewer than two characters after it.
    if (i + 2 >= s.size()) return std::nullopt;
    unsigned v = 0;
    for (int k = 1; k <= 2; ++k) {
      const char c = s[i + k];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<unsigned>(c - '0');
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<unsigned>(c - 'A' + 10);
      else
        return std::nullopt;
    }
    r.push_back(static_cast<char>(v));
    i += 2;
  }
  return r;
}

class VersionesFirmadas {
 public:
  // An empty prefix gives empty paths; Leer then throws and Escribir is never reached.
  explicit VersionesFirmadas(std::string carpetaPrefijo)
      : carpeta_(carpetaPrefijo.empty() ? std::string() : carpetaPrefijo + "/firmas"),
        ruta_(carpeta_.empty() ? std::string() : carpeta_ + "/versiones.txt") {}

  // Throws Error when the record exists and cannot be read, or is damaged:
  // a record that cannot be trusted refuses, it never lets an old version by.
  void Leer(SistemaArchivos& archivos) {
    if (ruta_.empty()) throw Error(errores::kVersionesIlegibles, "no hay prefijo");
    filas_.clear();
    // A missing record is an empty one, not a damaged one: no version is known yet.
    if (!archivos.FileExists(ruta_)) return;
    std::string texto;
    std::string descripcion;
    if (!Corrida::Intentar([&] { texto = archivos.LeerTexto(ruta_, false); }, descripcion))
      throw Error(errores::kVersionesIlegibles, ruta_ + " (" + descripcion + ")");
    std::size_t numero = 0;
    for (std::size_t i = 0; i < texto.size();) {
      std::size_t p = texto.find('\n', i);
      if (p == std::string::npos) p = texto.size();
      std::string_view linea = std::string_view(texto).substr(i, p - i);
      i = p + 1;
      // numero counts every line, comments and blanks included, so the error names the file's own
      // line.
      ++numero;
      if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
      if (linea.empty() || linea.front() == '#') continue;
      const std::size_t a = linea.find('\t'), b = a == std::string_view::npos ? a : linea.find('\t', a + 1);
      std::optional<std::string> producto, version, destino;
      // Exactly two tabs are required; any other count leaves the fields empty and the line is
      // refused.
      if (b != std::string_view::npos && linea.find('\t', b + 1) == std::string_view::npos) {
        producto = Desescapar(linea.substr(0, a));
        version = Desescapar(linea.substr(a + 1, b - a - 1));
        destino = Desescapar(linea.substr(b + 1));
      }
      // The destination may be empty; the product may not, and the version must pass
      // VersionValida.
      if (!producto || !version || !destino || producto->empty() || !VersionValida(*version))
        throw Error(errores::kVersionesIlegibles, ruta_ + " (línea " + std::to_string(numero) + ")");
      Poner(*producto, *version, *destino);
    }
  }

  std::optional<std::string> Version(const std::string& producto, const std::string& destino) const {
    // The product is matched ignoring case through Mayusculas; the destination must match byte for
    // byte.
    auto it = filas_.find({Mayusculas(producto), destino});
    if (it == filas_.end()) return std::nullopt;
    return it->second.second;
  }

  // Keeps the highest version of each product and destination.
  void Poner(const std::string& producto, const std::string& version, const std::string& destino) {
    // For a new key, the signed spelling and version are stored. For an existing key, only a
    // strictly higher version replaces the row. Example: stored "1.9", new "1.10" gives 1 from
    // CompararVersiones and is replaced. An equal version keeps the first spelling.
    auto [it, nuevo] = filas_.try_emplace({Mayusculas(producto), destino}, producto, version);
    if (!nuevo && CompararVersiones(version, it->second.second) > 0) it->second = {producto, version};
  }

  // Written whole beside the old one and renamed over it.
  void Escribir(SistemaArchivos& archivos) const {
    std::string texto(kCabeceraVersiones);
    texto += '\n';
    // Rows come out in the map's key order, so the file holds one line per key, whatever order
    // they were read or added in.
    for (const auto& [clave, fila] : filas_)
      texto += Escapar(fila.first) + '\t' + Escapar(fila.second) + '\t' + Escapar(clave.second) + '\n';
    std::string descripcion;
    if (!Corrida::Intentar(
            [&] {
              if (!archivos.FolderExists(carpeta_)) archivos.CreateFolder(carpeta_);
              // Any failure creating the folder or writing becomes kVersionesNoEscritas with the
              // cause.
              archivos.EscribirBytes(ruta_, texto);
            },
            descripcion))
      throw Error(errores::kVersionesNoEscritas, ruta_ + " (" + descripcion + ")");
  }

 private:
  std::string carpeta_, ruta_;
  // (folded product, destination) -> (product as signed, version)
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> filas_;
};

}  // namespace

// The comment is split on spaces and tabs into key=value pieces. Keys are matched ignoring case,
// and the value is everything after the first "=". Unknown keys and pieces without "=" are
// skipped. Example: "Producto=Qev version=2.1 nota" gives producto "Qev" and version "2.1".
bool LeerVersionDelComentario(std::string_view comentario, std::optional<VersionDeProducto>& datos,
                              std::string& motivo) {
  datos.reset();
  std::optional<std::string> producto, version;
  for (std::size_t i = 0; i < comentario.size();) {
    const std::size_t inicio = comentario.find_first_not_of(" \t", i);
    if (inicio == std::string_view::npos) break;
    std::size_t fin = comentario.find_first_of(" \t", inicio);
    if (fin == std::string_view::npos) fin = comentario.size();
    i = fin;
    const std::string_view pieza = comentario.substr(inicio, fin - inicio);
    const std::size_t igual = pieza.find('=');
    if (igual == std::string_view::npos) continue;
    const std::string clave = Minusculas(pieza.substr(0, igual));
    std::optional<std::string>* destino = clave == "producto" ? &producto : clave == "version" ? &version : nullptr;
    if (destino == nullptr) continue;
    // Two values for one name: the person would be shown one and the check
    // would read the other.
    if (destino->has_value()) {
      motivo = "\"" + clave + "\" aparece dos veces en el comentario de confianza";
      return false;
    }
    *destino = std::string(pieza.substr(igual + 1));
    if ((*destino)->empty()) {
      motivo = "\"" + clave + "\" sin valor en el comentario de confianza";
      return false;
    }
  }
  // A comment without either key is valid and leaves datos empty: a signed package with no version
  // to check.
  if (!producto && !version) return true;
  if (!producto || !version) {
    motivo = std::string("el comentario de confianza tiene \"") + (producto ? "producto" : "version") + "\" sin \"" +
             (producto ? "version" : "producto") + "\"";
    return false;
  }
  if (!VersionValida(*version)) {
    motivo = "versión no válida en el comentario de confianza: " + *version;
    return false;
  }
  datos = VersionDeProducto{std::move(*producto), std::move(*version)};
  return true;
}

// Each part is compared as a number without leading zeros: first by length, then by text. A
// missing part counts as an empty part, so "1.0" equals "1" because "0" strips to "". Example:
// "1.10" against "1.9" compares "10" with "9", and the longer one wins, giving 1.
int CompararVersiones(std::string_view a, std::string_view b) {
  auto parte = [](std::string_view& v) {
    const std::size_t p = v.find('.');
    std::string_view r = v.substr(0, p);
    v = p == std::string_view::npos ? std::string_view() : v.substr(p + 1);
    const std::size_t ceros = std::min(r.find_first_not_of('0'), r.size());
    return r.substr(ceros);
  };
  while (!a.empty() || !b.empty()) {
    const std::string_view x = parte(a), y = parte(b);
    // Without leading zeros, a longer number is a larger one.
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    if (const int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
  }
  return 0;
}

Curso Mendral::RechazarPaquete(const std::string& descripcion) {
  // This clears everything a partial check may have set, so a refused package leaves no signer and
  // no version to record.
  paquete_.Cerrar();
  firmado_ = false;
  firmante_.reset();
  versionPorRegistrar_.reset();
  const std::string ori = corrida_.Parametros().Valor("ORI");
  corrida_.AgregarEstado("Paquete rechazado: " + descripcion);
  corrida_.AgregarError(kOrigenFirma, ori, descripcion);
  ctx_.persona.Mensaje("No se instaló el paquete " + ori + std::string(CRLF) + descripcion, std::string(kTitulo),
                       Icono::Critico, Botones::Aceptar);
  return Curso::Termina(kSalidaTemprana);
}

// Each call starts from a closed package and no signer. Keys come from every key folder: with
// none, any package passes unsigned; with some, the package must be open, regular, and signed by
// one of them. The version check and recording happen only when instalar is set and the comment
// names a version.
Curso Mendral::ComprobarPaquete(bool instalar) {
  paquete_.Cerrar();
  firmado_ = false;
  firmante_.reset();
  versionPorRegistrar_.reset();
  ColParametros& parametros = corrida_.Parametros();
  const std::string ori = parametros.Valor("ORI");
  // No package (a run of command lines alone): nothing to check.
  if (Recortar(ori).empty() || !ctx_.archivos.FileExists(ori)) return Curso::Sigue();

  std::filesystem::path host;
  std::string descripcion;
  Corrida::Intentar([&] { host = ctx_.archivos.AHost(ori); }, descripcion);
  // The package is opened before the keys are read, but its open error only counts when keys
  // exist. A host path that cannot be formed counts as ENOENT.
  const int errApertura = host.empty() ? ENOENT : paquete_.Abrir(host);

  std::vector<ClavePublica> claves;
  if (!Corrida::Intentar(
          [&] {
            for (const std::string& carpeta : ctx_.carpetasDeClaves) {
              if (carpeta.empty()) continue;
              for (ClavePublica& c : ClavesEnCarpeta(carpeta)) claves.push_back(std::move(c));
            }
          },
          descripcion))
    return RechazarPaquete(descripcion);
  if (claves.empty()) {
    corrida_.AnotarEnRegistro("Paquete sin firmar: no hay claves de confianza para verificarlo");
    return Curso::Sigue();
  }

  if (errApertura != 0)
    return RechazarPaquete(Error(errores::kPaqueteNoAbierto, ori + " (" + Causa(errApertura) + ")").Descripcion());
  if (!paquete_.EsRegular()) return RechazarPaquete(Error(errores::kPaqueteNoZip, ori).Descripcion());

  // Beside the package, its name matched ignoring case as any Windows path.
  const std::string rutaFirma = ori + ".minisig";
  // This is the fallback host name when AHost cannot convert the signature's path.
  std::filesystem::path hostFirma = host.string() + ".minisig";
  Corrida::Intentar([&] { hostFirma = ctx_.archivos.AHost(rutaFirma); }, descripcion);
  std::string texto, motivo;
  int err = 0;
  // The file is read with a size limit, and each way the read can fail gets its own refusal.
  switch (LeerArchivoPequeno(hostFirma, kMaximoArchivoFirma, texto, err)) {
    case Lectura::Leido: break;
    case Lectura::NoExiste: return RechazarPaquete(Error(errores::kFirmaAusente, rutaFirma).Descripcion());
    case Lectura::NoRegular:
      return RechazarPaquete(Error(errores::kFirmaMalFormada, rutaFirma + " (no es un archivo)").Descripcion());
    case Lectura::DemasiadoGrande:
      return RechazarPaquete(Error(errores::kFirmaMalFormada, rutaFirma + " (demasiado grande)").Descripcion());
    case Lectura::Fallo:
      return RechazarPaquete(Error(errores::kFirmaIlegible, rutaFirma + " (" + Causa(err) + ")").Descripcion());
  }
  const std::optional<FirmaMinisign> firma = LeerFirma(texto, motivo);
  if (!firma) return RechazarPaquete(Error(errores::kFirmaMalFormada, rutaFirma + " (" + motivo + ")").Descripcion());

  std::vector<const ClavePublica*> suyas;
  for (const ClavePublica& c : claves)
    if (c.id == firma->id) suyas.push_back(&c);
  if (suyas.empty())
    return RechazarPaquete(
        Error(errores::kFirmaClaveDesconocida, "clave " + TextoDeId(firma->id) + ", " + rutaFirma).Descripcion());
  // The comment first: it costs nothing, the package's hash does.
  std::erase_if(suyas, [&](const ClavePublica* c) { return !ComentarioFirmado(*firma, *c); });
  if (suyas.empty())
    return RechazarPaquete(
        Error(errores::kFirmaNoValida, rutaFirma + " (el comentario de confianza no es el firmado)").Descripcion());

  corrida_.AgregarEstado("Verificando la firma del paquete (clave " + TextoDeId(firma->id) + ")");
  const ClavePublica* firmante = nullptr;
  bool cancelada = false;
  if (!Corrida::Intentar(
          [&] {
            for (const ClavePublica* c : suyas) {
              // The callback handles events and returns false on cancel. The check then yields no
              // value, and the run ends through Fin, not as a refusal. Keys are tried in order
              // until one validates.
              const std::optional<bool> valida = ContenidoFirmado(*firma, *c, paquete_.fd(), paquete_.Tamano(), [&] {
                corrida_.AtenderEventos();
                return !corrida_.Cancelado();
              });
              if (!valida) {
                cancelada = true;
                return;
              }
              if (*valida) {
                firmante = c;
                return;
              }
            }
          },
          descripcion))
    return RechazarPaquete(descripcion);
  if (cancelada) return corrida_.Fin();
  if (firmante == nullptr)
    return RechazarPaquete(Error(errores::kFirmaNoValida, ori + " (su contenido no es el firmado)").Descripcion());

  std::optional<VersionDeProducto> datos;
  if (!LeerVersionDelComentario(firma->comentario, datos, motivo))
    return RechazarPaquete(Error(errores::kFirmaMalFormada, rutaFirma + " (" + motivo + ")").Descripcion());

  // Shown as signed: other text as it is, its control characters visible.
  const std::string comentario =
      ControlesVisibles(EsUtf8Valido(firma->comentario) ? firma->comentario : DesdeAnsi(firma->comentario));
  corrida_.AgregarEstado("Paquete firmado por la clave " + TextoDeId(firma->id) + ": " + comentario);

  if (datos && instalar) {
    // The destination as the host names it, so that two spellings of one
    // folder are one destination.
    std::string destino = Reemplazar(Reemplazar(parametros.Valor("DST"), "[", ""), "]", "");
    Corrida::Intentar(
        [&] {
          std::error_code ec;
          // When canonical resolution fails, the lexical form is used instead. Trailing "/"
          // characters are cut, keeping a single one, so "D:/app/" and "D:/app" are one key.
          std::filesystem::path d = std::filesystem::weakly_canonical(ctx_.archivos.AHost(destino), ec);
          if (ec) d = ctx_.archivos.AHost(destino).lexically_normal();
          std::string s = d.string();
          while (s.size() > 1 && s.back() == '/') s.pop_back();
          destino = s;
        },
        descripcion);
    VersionesFirmadas versiones(ctx_.carpetaPrefijo);
    // A record that cannot be read, or is damaged, refuses the package rather than skipping the
    // check.
    if (!Corrida::Intentar([&] { versiones.Leer(ctx_.archivos); }, descripcion)) return RechazarPaquete(descripcion);
    if (const auto instalada = versiones.Version(datos->producto, destino);
        instalada && CompararVersiones(datos->version, *instalada) < 0) {
      const std::string detalle =
          datos->producto + " " + datos->version + ", instalada " + *instalada + " en " + parametros.Valor("DST");
      // Only an older version is refused; an equal one passes. permitirAnterior_ lets it through
      // with a status line.
      if (!permitirAnterior_) return RechazarPaquete(Error(errores::kVersionAnterior, detalle).Descripcion());
      corrida_.AgregarEstado("Se instala una versión anterior por indicación expresa: " + detalle);
    }
    // The version is held here and recorded only by RegistrarVersion, after the actions have run.
    versionPorRegistrar_ = VersionFirmada{datos->producto, datos->version, destino};
  }
  firmado_ = true;
  firmante_ = Firmante{TextoDeId(firma->id), firmante->archivo, comentario};
  return Curso::Sigue();
}

Curso Mendral::ConfirmarPaquete() {
  // This applies only to signed packages that pass; an unsigned run is not checked again.
  // SinCambios false means the open file changed since it was verified.
  if (!firmado_ || paquete_.SinCambios()) return Curso::Sigue();
  // Written in place while it was read: what was extracted may not be what
  // was checked. The working folder goes, and so does the run.
  const std::string descripcion = Error(errores::kPaqueteCambiado, corrida_.Parametros().Valor("ORI")).Descripcion();
  VaciarCarpetaTemporal();
  // The extraction is no longer counted as finished, since its files have been removed.
  extraccionTerminada_ = false;
  return RechazarPaquete(descripcion);
}

void Mendral::RegistrarVersion() {
  if (!versionPorRegistrar_) return;
  const VersionFirmada v = *versionPorRegistrar_;
  // The pending version is cleared first, so a second call records nothing.
  versionPorRegistrar_.reset();
  VersionesFirmadas versiones(ctx_.carpetaPrefijo);
  std::string descripcion;
  // Read, merge and write run as one attempt, so a damaged record is never overwritten. Any
  // failure adds an error entry under kOrigenFirma.
  if (!Corrida::Intentar(
          [&] {
            versiones.Leer(ctx_.archivos);
            versiones.Poner(v.producto, v.version, v.destino);
            versiones.Escribir(ctx_.archivos);
          },
          descripcion)) {
    // The next run could not refuse an older package: not a success.
    corrida_.AgregarEstado("Error-> " + descripcion);
    corrida_.AgregarError(kOrigenFirma, corrida_.Parametros().Valor("ORI"), descripcion);
  }
}

}  // namespace trelvo
