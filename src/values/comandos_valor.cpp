/*
 * Value commands of parameter lines. Each function in valores reads the line's words through
 * LineaPar and computes v.valor inside v.Paso. Paso hands the work to the host's Registrando with
 * kOrigenCarga and the line, so a failure is recorded against that line. RaizDeRegistro turns a
 * root name or a number into a 32-bit handle, and ElegirCarpeta wraps the person's folder chooser.
 */
#include "values/comandos_valor.h"

#include <cmath>
#include <limits>

#include "base/constantes.h"
#include "base/contexto.h"
#include "base/conversiones.h"
#include "base/error.h"
#include "base/texto.h"
#include "db/comandos_bd.h"
#include "db/conector.h"
#include "eval/cifrado.h"
#include "eval/evaluador.h"
#include "values/lector_web.h"
#include "values/referencias.h"
#include "winsvc/secciones.h"

namespace trelvo {

namespace {

// Every "[" and "]" removed.
std::string SinCorchetesTodos(std::string_view s) { return Reemplazar(Reemplazar(s, "[", ""), "]", ""); }

// The first and the last character removed when the word is "[...]".
std::string SinCorchetesExteriores(std::string_view s) {
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') return std::string(s.substr(1, s.size() - 2));
  return std::string(s);
}

// [REMPLAZATEXTO]'s stand-ins for the square brackets.
std::string ConCorchetes(std::string_view s) {
  return ReemplazarSinCaso(ReemplazarSinCaso(s, "&AparRec", "["), "&CparRec", "]");
}

}  // namespace

std::string LineaPar::Palabra(std::size_t n, std::string_view porDefecto) const {
  // Words count from 1, so Palabra(2) is the first word after the command word. Past the last
  // word, porDefecto is returned.
  return n <= palabras.size() ? palabras[n - 1] : std::string(porDefecto);
}

bool LineaPar::Paso(const std::function<void()>& f) { return anfitrion.Registrando(kOrigenCarga, linea, f); }

namespace valores {

void LeerReg(LineaPar& v) {
  Contexto& ctx = v.anfitrion.ctx();
  // If the root cannot be read, raiz stays -1 and the read step still runs with it.
  std::int32_t raiz = -1;
  v.Paso([&] { raiz = RaizDeRegistro(Mayusculas(v.Palabra(2)), ctx.regional); });
  v.Paso([&] {
    std::int32_t tipo = REG_SZ;
    v.valor =
        ctx.registro.LeerValorRegistro(raiz, SinCorchetesTodos(v.Palabra(3)), tipo, SinCorchetesTodos(v.Palabra(4)));
  });
}

void LeerArch(LineaPar& v) {
  v.Paso([&] {
    v.valor =
        LeerSeccion(v.anfitrion.ctx().archivos, SinCorchetesTodos(v.Palabra(2)), SinCorchetesTodos(v.Palabra(3, "*")));
  });
}

void BuscaPath(LineaPar& v) {
  v.Paso([&] {
    // Word 3 is the title and word 2 the start folder, the reverse of the order in the line. A
    // cancel returns the start folder.
    v.valor =
        ElegirCarpeta(v.anfitrion.ctx().persona, SinCorchetesTodos(v.Palabra(3)), SinCorchetesTodos(v.Palabra(2)), "");
  });
}

void ExisteArchivo(LineaPar& v) {
  v.Paso([&] {
    const std::string ruta = SinCorchetesTodos(v.Palabra(2));
    SistemaArchivos& fs = v.anfitrion.ctx().archivos;
    // A path that names a drive ("C", "C:", "C:\\"); a path on a drive
    // does not name it, or every path would exist.
    const bool unidad =
        (ruta.size() == 1 || (ruta.size() >= 2 && ruta[1] == ':' &&
                              (ruta.size() == 2 || (ruta.size() == 3 && (ruta[2] == '\\' || ruta[2] == '/'))))) &&
        fs.DriveExists(ruta);
    // For example, "C:" exists only through DriveExists, while "C:\Temp" must exist as a file or a
    // folder.
    const bool existe = !ruta.empty() && (fs.FileExists(ruta) || fs.FolderExists(ruta) || unidad);
    v.valor.assign(1, existe ? '1' : '0');
  });
}

void RemplazaTexto(LineaPar& v) {
  v.Paso([&] {
    std::string texto = SinCorchetesExteriores(v.Palabra(2));
    try {
      // Words from 3 on come in pairs: a search text and its replacement. An odd last word gets an
      // empty replacement. Each pair works on the result of the previous one.
      for (std::size_t k = 3; k <= v.palabras.size(); k += 2)
        texto = ReemplazarAcotado(texto, ConCorchetes(v.palabras[k - 1]), ConCorchetes(v.Palabra(k + 1)));
    } catch (const ValorDemasiadoLargo&) {
      // Not the line's text either: it holds the value that grew, and the
      // next line would start again from there.
      v.valor.clear();
      throw;
    }
    v.valor = texto;
  });
}

void Desencriptar(LineaPar& v) {
  // With only the command word, the value is seven random characters.
  if (v.palabras.size() == 1) {
    v.Paso([&] { v.valor = TextoAleatorio(v.anfitrion.ctx().azar, 7); });
    return;
  }
  v.Paso([&] {
    std::string texto = v.Palabra(2);
    if (Longitud(texto) < 2) {
      // The word is taken whole, and the line says why.
      v.Paso([&] { throw Error(errores::kLlamadaNoValida, texto); });
    } else {
      // The first and last characters are dropped by code point, so a multibyte delimiter is
      // removed whole.
      const std::u32string c = ACodigos(texto);
      texto = DesdeCodigos(c.substr(1, c.size() - 2));
    }
    const std::string clave = SinCorchetesTodos(v.Palabra(3));
    double modo = -1;
    // The mode is rounded half to even, so 2.5 gives 2. A NaN fails the range test and raises the
    // overflow error.
    if (v.palabras.size() >= 4) modo = RedondearPar(LeerNumeroLeniente(SinCorchetesTodos(v.Palabra(4))));
    if (!(modo >= std::numeric_limits<std::int16_t>::min() && modo <= std::numeric_limits<std::int16_t>::max()))
      throw Error(errores::kDesbordamiento);
    v.valor = EncDesEncTexto(texto, clave, static_cast<std::int16_t>(modo));
  });
}

void IngParametro(LineaPar& v) {
  v.Paso([&] {
    const std::string nombre = SinCorchetesTodos(v.Palabra(2));
    const std::string porDefecto = SinCorchetesTodos(v.Palabra(3));
    const std::string mascara = SinCorchetesTodos(v.Palabra(4));
    auto escrito = v.anfitrion.ctx().persona.Pedir(nombre, "Valor de " + nombre + ":", porDefecto, mascara);
    // A masked, non-empty answer is handed to AgregarSecreto. A cancelled prompt gives the
    // default.
    if (escrito && !mascara.empty() && !escrito->empty()) v.anfitrion.AgregarSecreto(*escrito);
    v.valor = escrito.value_or(porDefecto);
  });
}

void BorrarLinea(LineaPar& v) {
  v.Paso([&] {
    std::optional<double> numero;
    // Only a fourth word turns this into a removal by position. Otherwise every line that holds
    // word 3 is removed.
    if (v.palabras.size() >= 4) numero = LeerNumeroLeniente(v.Palabra(4));
    v.valor = QuitarLineas(SinCorchetesExteriores(v.Palabra(2)), numero, SinCorchetesExteriores(v.Palabra(3)));
  });
}

// The database commands: the value is empty unless the command gives one.
void LeerBase(LineaPar& v) {
  // The value is cleared before the step, so a failing query leaves it empty.
  v.valor.clear();
  Contexto& ctx = v.anfitrion.ctx();
  EntornoBD entorno = EntornoDe(ctx, ctx.basedatos);
  v.Paso([&] {
    v.valor = trelvo::LeerBase(entorno, v.anfitrion.ConexionBaseDatos(), v.Palabra(2), v.Palabra(3), ctx.regional);
  });
}

void ExisteTabla(LineaPar& v) {
  v.valor.clear();
  Contexto& ctx = v.anfitrion.ctx();
  EntornoBD entorno = EntornoDe(ctx, ctx.basedatos);
  v.Paso([&] { v.valor = trelvo::ExisteTabla(entorno, v.anfitrion.ConexionBaseDatos(), v.Palabra(2), v.Palabra(3)); });
}

void ExisteCampo(LineaPar& v) {
  v.valor.clear();
  Contexto& ctx = v.anfitrion.ctx();
  EntornoBD entorno = EntornoDe(ctx, ctx.basedatos);
  v.Paso([&] {
    v.valor = trelvo::ExisteCampo(entorno, v.anfitrion.ConexionBaseDatos(), v.Palabra(2), v.Palabra(3), v.Palabra(4));
  });
}

void LeerWeb(LineaPar& v) {
  std::optional<std::string> direccion, datos;
  if (v.palabras.size() >= 2) direccion = v.palabras[1];
  if (v.palabras.size() >= 3) datos = v.palabras[2];
  v.valor.clear();
  AnfitrionValores& a = v.anfitrion;
  v.Paso([&] {
    v.valor = trelvo::LeerWeb(
        a.ctx().web, a.ctx().proxy, direccion, datos,
        [&] {
          // The first callback handles pending events and returns false once the run is cancelled.
          // The second records each reported problem against this line.
          a.AtenderEventos();
          return !a.Cancelado();
        },
        [&](const std::string& descripcion) { a.AgregarError(kOrigenCarga, v.linea, descripcion); });
  });
}

}  // namespace valores

std::int32_t RaizDeRegistro(std::string_view palabra, const Regional& regional) {
  // Root names known to Registro come first. Otherwise the word must be a strict number, rounded
  // half to even, so "3.5" gives 4, and a non-number raises a type mismatch.
  if (auto h = Registro::HandleDeRaiz(palabra)) return *h;
  auto n = LeerNumeroEstricto(palabra, regional);
  if (!n) throw Error(errores::kTipoNoCoincide);
  const double v = RedondearPar(*n);
  // A handle is 32 bits: a wider number is an overflow, not a root.
  if (!(v >= INT32_MIN && v <= INT32_MAX)) throw Error(errores::kDesbordamiento);
  return static_cast<std::int32_t>(v);
}

std::string ElegirCarpeta(Persona& persona, const std::string& titulo, const std::string& carpetaInicial,
                          const std::string& caption, bool* cancelado) {
  auto elegida = persona.ElegirCarpeta(titulo, carpetaInicial, caption);
  if (cancelado) *cancelado = !elegida;
  if (!elegida) return carpetaInicial;
  std::string r = *elegida;
  // Without a final separator unless it is a drive root.
  while (r.size() > 1 && (TerminaCon(r, "\\") || TerminaCon(r, "/")) && !(r.size() == 3 && r[1] == ':')) r.pop_back();
  return r;
}

}  // namespace trelvo
