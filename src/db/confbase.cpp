#include "db/confbase.h"

#include <cmath>
#include <limits>

#include "base/ajustes.h"
#include "base/conversiones.h"
#include "base/texto.h"
#include "winsvc/archivos.h"
#include "winsvc/prefijo.h"
#include "winsvc/secciones.h"

namespace trelvo {

std::string ClaveConfBasePorDefecto() { return Ajuste("TRELVO_CLAVE_CONFBASE", "QrStUv97538264"); }

std::string clsCryptoTesk::LeerArchBinario(SistemaArchivos& fs, std::string_view ruta) const {
  try {
    // One look at the disk: most databases have no settings file.
    SistemaArchivos::Ubicacion u = fs.Ubicar(ruta);
    if (u.tipo != SistemaArchivos::Tipo::Archivo) return "";
    return fs.LeerBytes(u.host);
  } catch (const std::exception&) {
    // A path that cannot be mapped, or a file that cannot be read, reads as
    // a missing file.
    return "";
  }
}

void clsCryptoTesk::GuardoArchBinario(SistemaArchivos& fs, std::string_view ruta, std::string_view bytes) const {
  if (bytes.empty()) return;
  try {
    fs.EscribirBytes(ruta, bytes);
  } catch (const std::exception&) {
    // Nothing reported, as every step of this class.
  }
}

std::string clsCryptoTesk::Xor(std::string_view bytes) const {
  const std::string clave = AAnsi(Password);
  const std::size_t l = clave.size();
  std::string out(bytes);
  if (l == 0) return out;
  // Positions 1, 2, ..., L-2, 0, 1, ...: the last key byte is never used.
  std::size_t p = l >= 2 ? 1 % (l - 1) : 0;
  for (char& c : out) {
    c = static_cast<char>(static_cast<unsigned char>(c) ^ static_cast<unsigned char>(clave[p]));
    if (l >= 2 && ++p == l - 1) p = 0;
  }
  return out;
}

void clsCryptoTesk::Decrypt() { outBuffer_ = DesdeAnsi(Xor(InBuffer)); }

void clsCryptoTesk::Encrypt() { outBuffer_ = Xor(AAnsi(InBuffer)); }

namespace {

// The longest numeric prefix, rounded half to even to 32 bits; 0 when there
// is none or it does not fit.
std::int32_t PuertoDe(std::string_view texto) {
  double v = 0;
  try {
    v = RedondearPar(LeerNumeroLeniente(texto));
  } catch (const std::exception&) {
    return 0;
  }
  if (!std::isfinite(v) || v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return 0;
  return static_cast<std::int32_t>(v);
}

}  // namespace

DatosConfBase LeerConfBase(SistemaArchivos& fs, std::string_view ruta, std::string_view clave) {
  DatosConfBase d;
  clsCryptoTesk cripto;
  std::string bytes = cripto.LeerArchBinario(fs, ruta);
  if (bytes.empty()) return d;
  cripto.Password = clave.empty() ? ClaveConfBasePorDefecto() : std::string(clave);
  cripto.InBuffer = std::move(bytes);
  cripto.Decrypt();
  const std::string& t = cripto.OutBuffer();
  if (t.empty()) return d;
  d.Permisos = LeerSeccionDeTexto(t, "Permisos");
  d.Usuario = LeerSeccionDeTexto(t, "Usuario");
  d.TipoBD = LeerSeccionDeTexto(t, "TipoBD");
  d.ConStr = LeerSeccionDeTexto(t, "ConStr");
  d.NombreBD = LeerSeccionDeTexto(t, "NombreBD");
  d.Host = LeerSeccionDeTexto(t, "Host");
  d.Puerto = PuertoDe(LeerSeccionDeTexto(t, "Puerto"));
  d.NombBDUsu = LeerSeccionDeTexto(t, "NombBDUsu");
  return d;
}

}  // namespace trelvo
