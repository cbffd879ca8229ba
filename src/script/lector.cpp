// Loading the script: phases, line recognition and the command records.
#include <cmath>

#include "base/conversiones.h"
#include "base/error.h"
#include "script/comandos.h"
#include "script/corrida.h"
#include "winsvc/secciones.h"

namespace trelvo {

namespace {

const std::string kScript = std::string(kCarpetaTemporal) + "\\Update.ini";

std::string SinCorchetes(std::string_view s) { return Reemplazar(Reemplazar(s, "[", ""), "]", ""); }
std::string LlavesDeCorchetes(std::string_view s) { return Reemplazar(Reemplazar(s, "[", "{"), "]", "}"); }
std::string LlavesACorchetes(std::string_view s) { return Reemplazar(Reemplazar(s, "{", "["), "}", "]"); }
Lista Palabras(std::string_view s) { return DividirRespetando(s, " ", "[", "]"); }

}  // namespace

Curso Corrida::LeerComandos() {
  // Read once: a script that cannot be read is a failed step, never an
  // empty phase that lets the run end well with its changes missing.
  std::string script;
  if (!Registrando(kOrigenCarga, kScript, [&] { script = ctx_.archivos.LeerTexto(kScript, true); })) return Fin();
  const std::string primero = LeerSeccionDeTexto(script, "Primero");
  std::string medio = LeerSeccionDeTexto(script, "Medio");
  const std::string ultimo = LeerSeccionDeTexto(script, "Ultimo");
  if (medio.empty()) {
    medio = LeerSeccionDeTexto(script, "*");
    medio = ReemplazarSinCaso(medio, primero, "");
    medio = ReemplazarSinCaso(medio, ultimo, "");
  }

  auto cargar = [&](const std::string& texto) {
    AgregarEstado("Cargando lineas de comandos");
    const Lista lineas = DividirRespetando(texto, CRLF, "(", ")");
    const float paso = 100.0f / static_cast<float>(lineas.size());
    for (const std::string& linea : lineas) {
      if (!Recortar(linea).empty()) CargarDatosDesdeTexto(linea);
      MostrarProgreso(progresoActual_ + paso);
    }
  };
  auto correr = [&] {
    Curso c = EjecutarAccionesDeINI();
    if (c.Termino()) return c;
    MostrarProgreso(0);
    BorrarEjecuciones();
    return Fin();
  };

  MostrarProgreso(0);
  if (!primero.empty()) cargar(primero);
  if (Curso c = correr(); c.Termino()) return c;
  if (!medio.empty()) cargar(medio);
  if (Curso c = correr(); c.Termino()) return c;
  if (!ultimo.empty()) cargar(ultimo);
  return Fin();
}

void Corrida::BorrarEjecuciones() {
  for (auto it = acciones_.begin(); it != acciones_.end();) {
    auto siguiente = std::next(it);
    if (it->Accion != codigos::kPar) acciones_.Quitar(it->Key);
    it = siguiente;
  }
}

void Corrida::CargarDatosDesdeTexto(std::string_view linea) {
  // A NUL would cut every name and value taken from the line short of what
  // it shows: the line is refused whole.
  if (linea.find('\0') != std::string_view::npos) {
    AgregarError(kOrigenCarga, Reemplazar(linea, std::string_view("\0", 1), "\u2400"),
                 TextoDeError(errores::kLineaConNulo));
    return;
  }
  // A failing step adds an error entry and loading goes on with the next.
  auto paso = [&](const std::function<void()>& f) { Registrando(kOrigenCarga, linea, f); };

  const Lista palabras = Palabras(linea);
  std::string primera = palabras.empty() ? std::string() : palabras.front();
  int codigo = BuscarEnArreglo(primera, PalabrasComando(), true, 1);
  std::string resto = Recortar(ReemplazarSinCaso(linea, primera + " ", ""));

  if (codigo < 1) {
    // An expression line: evaluated with substitution on, its value may be
    // a command line (the result of a conditional, say). Its own brackets
    // travel as braces.
    paso([&] {
      std::string texto = "#[" + LlavesDeCorchetes(linea) + "]#";
      std::int16_t bandera = -1;
      const std::string valor = Recortar(LlavesACorchetes(Evaluar(*this, texto, bandera)));
      const Lista w = Palabras(valor);
      primera = w.empty() ? std::string() : w.front();
      codigo = BuscarEnArreglo(primera, PalabrasComando(), true, 1);
      resto = Recortar(ReemplazarSinCaso(valor, primera, ""));
    });
  }
  if (codigo < 1 || resto.empty()) return;
  const Comando& cmd = *BuscarComando(codigo);
  if (cmd.forma == Forma::Parametro) {
    CargarPar(resto, linea);
    return;
  }

  DatosAcciones r;
  r.Accion = codigo;
  paso([&] {
    switch (cmd.forma) {
      case Forma::TextoEntero: {
        // The rest's bracket groups are evaluated; the rest itself is taken
        // as a literal, so a pattern or a name with "*" or "-" in it is never
        // read as arithmetic (C:\X\*.tmp would be "0", another file), nor a
        // name with "(" as a function call (Copia(1).txt would be "1"): a call
        // is evaluated only in brackets. A rest that is already a "#" literal
        // stays one literal.
        const std::string t = ReemplazarParametros(resto);
        const std::string recortado = Recortar(t);
        const bool literal = recortado.size() >= 2 && recortado.front() == '#' && recortado.back() == '#';
        r.DatoA = EvaluarTexto(*this, literal ? recortado : "#" + t + "#", 0);
        break;
      }
      case Forma::Programa: {
        const Lista w = Palabras(ReemplazarParametros(resto));
        if (!w.empty()) r.DatoA = SinCorchetes(w[0]);
        if (w.size() > 1) r.DatoB = w[1];
        break;
      }
      case Forma::Registro:
      case Forma::RegistroValor: {
        const Lista w = Palabras(ReemplazarParametros(resto));
        r.DatoA = "-1";
        paso([&] {
          const std::string raiz = w.empty() ? std::string() : Mayusculas(w[0]);
          r.DatoA = std::to_string(RaizDeRegistro(raiz, ctx_.regional));
        });
        if (w.size() < 2) throw Error(errores::kSubindiceFueraDeIntervalo);
        r.DatoB = SinCorchetes(w[1]);
        if (w.size() > 2) r.DatoC = SinCorchetes(w[2]);
        if (cmd.forma == Forma::RegistroValor && w.size() > 3) r.DatoD = SinCorchetes(w[3]);
        break;
      }
      case Forma::Numero:
        // A reference gives its value in brackets ("[0,5]"), and a value the
        // evaluator wrote keeps its regional decimals.
        r.DatoA = EscribirNumero(LeerNumeroLeniente(Recortar(SinCorchetes(ReemplazarParametros(resto))), ctx_.regional),
                                 ctx_.regional);
        break;
      case Forma::Componente: r.DatoA = SinCorchetes(ReemplazarParametros(resto)); break;
      case Forma::General: {
        const std::string t = ReemplazarParametros(resto);
        if (EmpiezaSinCaso(t, "||-->") && TerminaSinCaso(t, "<--||")) {
          const Lista s = LeerSegmentos(t);
          if (!s.empty()) r.DatoA = Recortar(SinCorchetes(s[0]));
          if (s.size() > 1) {
            const std::string& b = s[1];
            r.DatoB = b.size() >= 2 ? b.substr(1, b.size() - 2) : std::string();
          }
          if (s.size() > 2) r.DatoC = Recortar(s[2]);
        } else {
          const Lista w = Palabras(t);
          if (w.size() >= 2) {
            std::string* campos[] = {&r.DatoA, &r.DatoB, &r.DatoC, &r.DatoD};
            for (std::size_t i = 0; i < 4 && i < w.size(); ++i) *campos[i] = Recortar(SinCorchetes(w[i]));
            r.DatoB = LlavesACorchetes(r.DatoB);
            r.DatoC = LlavesACorchetes(r.DatoC);
          }
        }
        break;
      }
      case Forma::Parametro: break;
    }
  });

  ctx_.azar.Sembrar();
  paso([&] {
    r.Key = ClaveNueva(std::string(cmd.palabra) + "_");
    acciones_.Agregar(std::move(r));
  });
}

}  // namespace trelvo
