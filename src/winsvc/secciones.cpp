#include "winsvc/secciones.h"

#include "base/error.h"
#include "base/texto.h"

namespace trelvo {

namespace {

bool EsTodo(std::string_view nombre) { return Recortar(nombre) == "*"; }

void QuitarCrLfFinal(std::string& t) {
  if (TerminaCon(t, CRLF)) t.erase(t.size() - 2);
}
void QuitarCrLfInicial(std::string& t) {
  if (EmpiezaCon(t, CRLF)) t.erase(0, 2);
}

}  // namespace

std::string LeerSeccionDeTexto(std::string_view texto, std::string_view nombre) {
  std::string r;
  if (EsTodo(nombre)) {
    r = texto;
  } else {
    // Folding keeps byte positions: one folded copy serves both searches.
    const std::string plegado = Mayusculas(texto);
    const std::string abre = Mayusculas("[" + std::string(nombre) + "]");
    std::size_t p = plegado.find(abre);
    if (p == std::string::npos) return "";
    std::size_t s = p + abre.size();
    std::size_t q = plegado.find(Mayusculas("[/" + std::string(nombre) + "]"), s);
    // Without a closing marker the whole text is the result.
    r = q == std::string::npos ? std::string(texto) : std::string(texto.substr(s, q - s));
  }
  QuitarCrLfFinal(r);
  QuitarCrLfInicial(r);
  return r;
}

std::string LeerSeccion(SistemaArchivos& fs, std::string_view archivo, std::string_view nombre) {
  std::string texto;
  try {
    texto = fs.LeerTexto(archivo, true);
  } catch (const Error&) {
    // An unreadable or locked file reads as empty.
  }
  return LeerSeccionDeTexto(texto, nombre);
}

std::string TextoConSeccion(std::string_view texto, std::string_view nombre, std::string_view contenido) {
  if (EsTodo(nombre)) return std::string(contenido);
  std::string t(texto);
  QuitarCrLfInicial(t);
  QuitarCrLfFinal(t);
  // Blank lines between sections go, in this order, compared exactly.
  for (std::string_view hueco : {"]\r\n\r\n[", "] \r\n\r\n[", "] \r\n\r\n [", "]\r\n\r\n ["}) {
    if (t.find(hueco) != std::string::npos) t = Reemplazar(t, hueco, "]\r\n[");
  }

  const std::string abre = "[" + std::string(nombre) + "]";
  const std::string cierra = "[/" + std::string(nombre) + "]";
  const std::string plegado = Mayusculas(t);
  std::size_t p = plegado.find(Mayusculas(abre));
  if (p != std::string::npos) {
    std::size_t q = plegado.find(Mayusculas(cierra), p);
    if (q != std::string::npos) {
      const std::string bloque = t.substr(p, q + cierra.size() - p);
      t = ReemplazarSinCaso(t, bloque, "");
    } else {
      // An old section without its closing marker: only its opening marker
      // goes, so its text is kept and the new section is the one found.
      t.erase(p, abre.size());
    }
    QuitarCrLfInicial(t);
    QuitarCrLfFinal(t);
    if (!TerminaCon(t, CRLF)) t += CRLF;
  } else {
    t += CRLF;
  }
  t += abre;
  if (!EmpiezaCon(contenido, CRLF)) t += CRLF;
  t += contenido;
  if (!TerminaCon(contenido, CRLF)) t += CRLF;
  t += cierra;

  t = Recortar(t);
  QuitarCrLfInicial(t);
  QuitarCrLfFinal(t);
  return t;
}

void GuardarSeccion(SistemaArchivos& fs, std::string_view archivo, std::string_view nombre,
                    std::string_view contenido) {
  std::string texto;
  bool utf8 = false;
  if (EsTodo(nombre)) {
    // The whole file is replaced: what it held does not matter, only its encoding.
    try {
      texto = fs.LeerTexto(archivo, true, &utf8);
    } catch (const Error&) {
    }
  } else {
    // A file that exists but cannot be read is not replaced: writing would
    // lose every other section it holds. The read's failure is the step's.
    texto = fs.LeerTexto(archivo, true, &utf8);
  }
  fs.AnotarSeccion(archivo, nombre, EsTodo(nombre) ? texto : LeerSeccionDeTexto(texto, nombre), contenido);
  fs.EscribirTexto(archivo, TextoConSeccion(texto, nombre, contenido), utf8);
}

}  // namespace trelvo
