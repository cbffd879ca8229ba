// The [PAR] line: a parameter gets a value while the script loads, a plain
// value or expression, or the result of a value command.
#include <cmath>
#include <limits>

#include "base/conversiones.h"
#include "base/error.h"
#include "db/comandos_bd.h"
#include "db/conector.h"
#include "eval/cifrado.h"
#include "eval/evaluador.h"
#include "script/comandos.h"
#include "script/corrida.h"
#include "values/cadenas.h"
#include "values/lector_web.h"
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

// Word n (from 1), or the default when the value has fewer words.
std::string Palabra(const Lista& palabras, std::size_t n, std::string_view porDefecto = "") {
  return n <= palabras.size() ? palabras[n - 1] : std::string(porDefecto);
}

// How many words each value command needs; 0: not a value command.
std::size_t PalabrasMinimas(int codigo) {
  switch (codigo) {
    case codigos::kLeerReg: return 4;
    case codigos::kLeerBase: return 3;
    case codigos::kLeerArch: return 2;
    case codigos::kBuscaPath: return 2;
    case codigos::kExisteArchivo: return 2;
    case codigos::kRemplazaTexto: return 3;
    case codigos::kExisteTabla: return 3;
    case codigos::kExisteCampo: return 4;
    case codigos::kLeerWeb: return 1;
    case codigos::kDesencriptar: return 1;
    case codigos::kIngParametro: return 2;
    case codigos::kBorrarLinea: return 2;
    default: return 0;
  }
}

// [REMPLAZATEXTO]'s stand-ins for the square brackets.
std::string ConCorchetes(std::string_view s) {
  return ReemplazarSinCaso(ReemplazarSinCaso(s, "&AparRec", "["), "&CparRec", "]");
}

}  // namespace

void Corrida::CargarPar(std::string_view resto, std::string_view linea) {
  // Every failing step is one error entry of the line; the next step runs,
  // and the assignment still takes place.
  auto paso = [&](const std::function<void()>& f) { Registrando(kOrigenCarga, linea, f); };

  const Lista piezas = DividirRespetando(resto, "=", "[", "]");
  if (piezas.size() < 2) return;
  const std::string nombre = Recortar(piezas[0]);
  std::string valor = Recortar(ReemplazarParametros(piezas[1]));

  if (!valor.empty() && !IgualesSinCaso(nombre, "CONT")) {
    const Lista palabras = EmpiezaSinCaso(valor, "||-->") && TerminaSinCaso(valor, "<--||")
                               ? LeerSegmentos(valor)
                               : DividirRespetando(valor, " ", "[", "]");
    const int codigo = BuscarEnArreglo(Palabra(palabras, 1), PalabrasComando(), true, 1);
    const std::size_t minimas = PalabrasMinimas(codigo);
    if (minimas > 0) {
      if (palabras.size() >= minimas) valor = ValorDeComando(codigo, palabras, linea, valor);
    } else {
      // A plain value: an expression of its one word, or of its second.
      paso([&] {
        const std::string palabra = palabras.size() >= 2 ? palabras[1] : Palabra(palabras, 1);
        valor = EvaluarTexto(*this, "#[" + SinCorchetesTodos(palabra) + "]#", 0);
      });
      if (IgualesSinCaso(nombre, "VE")) ctx_.persona.VentanaCompacta();
    }
  }
  paso([&] { parametros_.Agregar(valor, nombre, ""); });
}

std::string Corrida::ValorDeComando(int codigo, const Lista& palabras, std::string_view linea, std::string valor) {
  auto paso = [&](const std::function<void()>& f) { Registrando(kOrigenCarga, linea, f); };
  auto palabra = [&](std::size_t n, std::string_view porDefecto = "") { return Palabra(palabras, n, porDefecto); };

  switch (codigo) {
    case codigos::kLeerReg: {
      std::int32_t raiz = -1;
      paso([&] { raiz = RaizDeRegistro(Mayusculas(palabra(2)), ctx_.regional); });
      paso([&] {
        std::int32_t tipo = REG_SZ;
        valor =
            ctx_.registro.LeerValorRegistro(raiz, SinCorchetesTodos(palabra(3)), tipo, SinCorchetesTodos(palabra(4)));
      });
      break;
    }
    case codigos::kLeerArch:
      paso([&] {
        valor = LeerSeccion(ctx_.archivos, SinCorchetesTodos(palabra(2)), SinCorchetesTodos(palabra(3, "*")));
      });
      break;
    case codigos::kBuscaPath:
      paso([&] { valor = BrowseForFolder(SinCorchetesTodos(palabra(3)), SinCorchetesTodos(palabra(2)), ""); });
      break;
    case codigos::kExisteArchivo:
      paso([&] {
        const std::string ruta = SinCorchetesTodos(palabra(2));
        SistemaArchivos& fs = ctx_.archivos;
        // A path that names a drive ("C", "C:", "C:\\"); a path on a drive
        // does not name it, or every path would exist.
        const bool unidad =
            (ruta.size() == 1 || (ruta.size() >= 2 && ruta[1] == ':' &&
                                  (ruta.size() == 2 || (ruta.size() == 3 && (ruta[2] == '\\' || ruta[2] == '/'))))) &&
            fs.DriveExists(ruta);
        valor = !ruta.empty() && (fs.FileExists(ruta) || fs.FolderExists(ruta) || unidad) ? "1" : "0";
      });
      break;
    case codigos::kRemplazaTexto:
      paso([&] {
        std::string texto = SinCorchetesExteriores(palabra(2));
        for (std::size_t k = 3; k <= palabras.size(); k += 2)
          texto = ReemplazarSinCaso(texto, ConCorchetes(palabras[k - 1]), ConCorchetes(palabra(k + 1)));
        valor = texto;
      });
      break;
    case codigos::kDesencriptar:
      if (palabras.size() == 1) {
        paso([&] { valor = TextoAleatorio(*this, 7); });
        break;
      }
      paso([&] {
        std::string texto = palabra(2);
        if (Longitud(texto) < 2) {
          // The word is taken whole, and the line says why.
          paso([&] { throw Error(errores::kLlamadaNoValida, texto); });
        } else {
          const std::u32string c = ACodigos(texto);
          texto = DesdeCodigos(c.substr(1, c.size() - 2));
        }
        const std::string clave = SinCorchetesTodos(palabra(3));
        double modo = -1;
        if (palabras.size() >= 4) modo = RedondearPar(LeerNumeroLeniente(SinCorchetesTodos(palabra(4))));
        if (!(modo >= std::numeric_limits<std::int16_t>::min() && modo <= std::numeric_limits<std::int16_t>::max()))
          throw Error(errores::kDesbordamiento);
        valor = EncDesEncTexto(texto, clave, static_cast<std::int16_t>(modo));
      });
      break;
    case codigos::kIngParametro:
      paso([&] {
        const std::string nombre = SinCorchetesTodos(palabra(2));
        const std::string porDefecto = SinCorchetesTodos(palabra(3));
        auto escrito =
            ctx_.persona.Pedir(nombre, "Valor de " + nombre + ":", porDefecto, SinCorchetesTodos(palabra(4)));
        valor = escrito.value_or(porDefecto);
      });
      break;
    case codigos::kBorrarLinea:
      paso([&] {
        Lista lineas = DividirRespetando(SinCorchetesExteriores(palabra(2)), CRLF, "", "");
        if (palabras.size() >= 4) {
          const double n = LeerNumeroLeniente(palabra(4));
          if (n > 0) {
            // Position n - 1, halves to the even one; -1 is the toolkit's "clear".
            const double pos = RedondearPar(n - 1);
            if (pos < 0)
              lineas.clear();
            else if (pos < static_cast<double>(lineas.size()))
              lineas.erase(lineas.begin() + static_cast<long>(pos));
          }
        } else {
          const std::string patron = SinCorchetesExteriores(palabra(3));
          std::erase_if(lineas, [&](const std::string& l) { return ContieneSinCaso(l, patron); });
        }
        std::string texto;
        for (std::size_t i = 0; i < lineas.size(); ++i) {
          if (i) texto.append(CRLF);
          texto.append(lineas[i]);
        }
        valor = texto;
      });
      break;
    case codigos::kLeerBase:
    case codigos::kExisteTabla:
    case codigos::kExisteCampo: {
      // The value is empty unless the command gives one.
      valor.clear();
      EntornoBD entorno = EntornoDe(ctx_, ctx_.basedatos);
      paso([&] {
        if (codigo == codigos::kLeerBase)
          valor = LeerBase(entorno, conexionBD_, palabra(2), palabra(3), ctx_.regional);
        else if (codigo == codigos::kExisteTabla)
          valor = ExisteTabla(entorno, conexionBD_, palabra(2), palabra(3));
        else
          valor = ExisteCampo(entorno, conexionBD_, palabra(2), palabra(3), palabra(4));
      });
      break;
    }
    case codigos::kLeerWeb: {
      std::optional<std::string> direccion, datos;
      if (palabras.size() >= 2) direccion = palabras[1];
      if (palabras.size() >= 3) datos = palabras[2];
      valor.clear();
      paso([&] {
        valor = LeerWeb(
            ctx_.web, ctx_.proxy, direccion, datos,
            [&] {
              AtenderEventos();
              return !cancelado_;
            },
            [&](const std::string& descripcion) { AgregarError(kOrigenCarga, linea, descripcion); });
      });
      break;
    }
    default: break;
  }
  return valor;
}

std::int32_t RaizDeRegistro(std::string_view palabra, const Regional& regional) {
  if (auto h = Registro::HandleDeRaiz(palabra)) return *h;
  auto n = LeerNumeroEstricto(palabra, regional);
  if (!n) throw Error(errores::kTipoNoCoincide);
  const double v = RedondearPar(*n);
  // A handle is 32 bits: a wider number is an overflow, not a root.
  if (!(v >= INT32_MIN && v <= INT32_MAX)) throw Error(errores::kDesbordamiento);
  return static_cast<std::int32_t>(v);
}

}  // namespace trelvo
