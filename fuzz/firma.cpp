// Signature and key files on any bytes: each is read as a signature file and
// as a public key file; what reads as a signature is checked against a real
// key (its trusted comment, and a few bytes in both forms), and its trusted
// comment read for a product and version. Nothing may crash, and what is
// read must hold what the format allows.
#include "winsvc/firma.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/autenticidad.h"

namespace {

// A key made by the minisign tool (its public half).
constexpr char kClave[] =
    "untrusted comment: minisign public key 204B14C0570F41E6\n"
    "RWTmQQ9XwBRLIMGRYu8/ejzr5/gdZlhtOAs52tc+ac6tNZJ0RPZbWad5\n";

bool DigitosYPuntos(const std::string& v) {
  for (char c : v)
    if (c != '.' && (c < '0' || c > '9')) return false;
  return !v.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t largo) {
  const std::string_view texto(reinterpret_cast<const char*>(datos), largo);
  static const trelvo::ClavePublica clave = [] {
    std::string motivo;
    auto c = trelvo::LeerClavePublica(kClave, motivo);
    if (!c) std::abort();
    return *c;
  }();
  static const int fd = [] {
    const int m = ::memfd_create("fuzz-firma", MFD_CLOEXEC);
    if (m < 0 || ::write(m, "PK\x05\x06 contenido", 14) != 14) std::abort();
    return m;
  }();

  std::string motivo;
  if (auto k = trelvo::LeerClavePublica(texto, motivo)) {
    if (!motivo.empty()) std::abort();
  } else if (motivo.empty()) {
    std::abort();
  }

  motivo.clear();
  const auto f = trelvo::LeerFirma(texto, motivo);
  if (!f) {
    if (motivo.empty()) std::abort();
    return 0;
  }
  if (f->comentario.find_first_of(std::string("\n\0", 2)) != std::string::npos || f->comentario.size() > largo)
    std::abort();
  (void)trelvo::ComentarioFirmado(*f, clave);
  if (!trelvo::ContenidoFirmado(*f, clave, fd, 14).has_value()) std::abort();

  std::optional<trelvo::VersionDeProducto> version;
  motivo.clear();
  if (trelvo::LeerVersionDelComentario(f->comentario, version, motivo)) {
    if (version && (version->producto.empty() || !DigitosYPuntos(version->version) ||
                    trelvo::CompararVersiones(version->version, version->version) != 0))
      std::abort();
  } else if (motivo.empty()) {
    std::abort();
  }
  return 0;
}
