/*
 * Wraps each connection a factory makes so that, in a plan, statements reach a database only when
 * they cannot change a server. BaseDatosEnPlan::NuevaConexion wraps the real connection in
 * ConexionEnPlan. On Open, ConexionEnPlan reads the Provider key to tell a Jet or ACE file from a
 * server, and for a server it tries to make the session read only. Execute then forwards every
 * statement to a file, but to a server only table opens and statements ConsultaQueSoloLee accepts.
 * Any other statement is noted in the Diario and answered with a ResultadoVacio.
 */
#include "db/plan_bd.h"

#include <string>

#include "base/error.h"
#include "base/texto.h"
#include "db/traduccion.h"
#include "winsvc/plan.h"

namespace trelvo {

namespace {

// The words of a statement outside its quoted texts, upper case.
std::string SinTextos(std::string_view sql) {
  std::string r;
  // The quote mark that opened the current text, 0 outside one; a text ends at the same mark, so
  // 'it''s' reads as two texts with nothing between them.
  char comilla = 0;
  for (char c : sql) {
    if (comilla) {
      if (c == comilla) comilla = 0;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      comilla = c;
      // The whole text becomes one blank so the words on either side stay apart: SELECT'a'FROM
      // gives SELECT FROM.
      r += ' ';
      continue;
    }
    r += c;
  }
  // Upper case, because TienePalabra and the SELECT test compare against upper-case words.
  return Mayusculas(r);
}

// True when palabra occurs in t as a whole word, with neither neighbour a letter, digit or
// underscore; letra knows only A-Z, so t must already be upper case. In SELECT INTOX, INTO is
// followed by X and does not count; in SELECT A INTO B it does.
bool TienePalabra(const std::string& t, std::string_view palabra) {
  auto letra = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; };
  // Each occurrence is tried, since an earlier one may sit inside a longer word.
  for (std::size_t p = t.find(palabra); p != std::string::npos; p = t.find(palabra, p + 1)) {
    const bool antes = p == 0 || !letra(t[p - 1]);
    // A match that reaches the end of t has no following character to check.
    const bool despues = p + palabra.size() >= t.size() || !letra(t[p + palabra.size()]);
    if (antes && despues) return true;
  }
  return false;
}

// What a statement not sent gives: one row of one empty text, so that a
// value read from it is "" as the plan promises.
class ResultadoVacio : public ResultadoBD {
 public:
  bool Abierto() const override { return true; }
  bool Eof() const override { return fin_; }
  // The single row is used up by one MoveNext; a second call finds no current row and throws.
  void MoveNext() override {
    if (fin_) throw Error(errores::kBdSinRegistroActual);
    fin_ = true;
  }
  // Find has nothing to search in a one-row result, so the position stays as it is.
  void Find(std::string_view) override {}
  int CantidadCampos() const override { return 1; }
  // The one field has an empty name; any other position throws.
  std::string NombreCampo(int posicion) const override {
    if (posicion != 0) throw Error(errores::kBdElementoNoEncontrado);
    return "";
  }
  ValorBD ValorCampo(int posicion) override {
    if (fin_) throw Error(errores::kBdSinRegistroActual);
    if (posicion != 0) throw Error(errores::kBdElementoNoEncontrado);
    // Only the type is set; the rest stays as ValorBD's default, which the class comment takes as
    // the empty text.
    ValorBD v;
    v.tipo = ValorBD::Tipo::Texto;
    return v;
  }

 private:
  bool fin_ = false;
};

// Forwards every call to the real connection except two. Open decides whether the source is a file
// and, for a server, tries to make the session read only. Execute holds back any statement that
// could write to a server.
class ConexionEnPlan : public ConexionBD {
 public:
  // Takes ownership of the real connection; the Diario is held by reference and must outlive this
  // object.
  ConexionEnPlan(std::unique_ptr<ConexionBD> real, Diario& diario) : real_(std::move(real)), diario_(diario) {}
  int State() const override { return real_->State(); }
  void Close() override { real_->Close(); }
  void CursorLocation(int ubicacion) override { real_->CursorLocation(ubicacion); }
  void ConnectionString(std::string_view cadena) override { real_->ConnectionString(cadena); }
  const std::string& ConnectionString() const override { return real_->ConnectionString(); }
  void Open(std::string_view usuario, std::string_view password) override {
    // A Jet data source is a file, which the mirror hands out as its own copy.
    const std::vector<ParCadena> pares = PartirCadena(real_->ConnectionString(), true);
    // Reset on each Open, because the connection string may have changed since the last one; if
    // the string has several Provider keys, the last one decides.
    archivo_ = false;
    for (const ParCadena& p : pares)
      if (IgualesSinCaso(Recortar(p.clave), "Provider"))
        archivo_ = EmpiezaSinCaso(p.valor, "Microsoft.Jet.OLEDB") || EmpiezaSinCaso(p.valor, "Microsoft.ACE.OLEDB");
    // The real connection must be open before the read-only statements can be sent.
    real_->Open(usuario, password);
    if (archivo_) return;
    // A server's session that cannot write, in the dialects that have one.
    for (const char* sql :
         {"SET SESSION TRANSACTION READ ONLY", "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"}) {
      // Both dialects' forms are tried in turn. A server that rejects one raises an Error, which
      // is ignored here. A server that knows neither form keeps a writable session, but still
      // receives only what Execute lets through.
      try {
        real_->Execute(sql, TipoComando::NoEspecificado);
      } catch (const Error&) {
      }
    }
  }
  std::unique_ptr<ResultadoBD> Execute(std::string_view comando, TipoComando tipo) override {
    // Table opens always pass. On a file every statement passes; on a server only a statement that
    // ConsultaQueSoloLee accepts.
    if (archivo_ || tipo == TipoComando::Tabla || ConsultaQueSoloLee(comando)) return real_->Execute(comando, tipo);
    AnotarEnPlan(diario_,
                 "una sentencia a un servidor no se envió; su resultado queda vacío y los valores que sigan pueden "
                 "diferir de los de la actualización");
    return std::make_unique<ResultadoVacio>();
  }
  std::unique_ptr<ResultadoBD> OpenSchemaTablas() override { return real_->OpenSchemaTablas(); }

 private:
  std::unique_ptr<ConexionBD> real_;
  Diario& diario_;
  bool archivo_ = false;
};

}  // namespace

// Accepts a statement whose words outside quoted texts begin with SELECT, hold no ';' other than
// trailing ones, and contain neither INTO nor FOR as whole words. "select * from t;" passes;
// "SELECT * FROM t; DELETE FROM t" keeps an inner ';' and fails; "SELECT * FROM t FOR UPDATE"
// fails on FOR.
bool ConsultaQueSoloLee(std::string_view sql) {
  const std::string t = Recortar(SinTextos(sql));
  std::string_view v = t;
  // Trailing semicolons and blanks are stripped, so one closing ';' is not taken for a second
  // statement.
  while (!v.empty() && (v.back() == ';' || v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
    v.remove_suffix(1);
  if (!EmpiezaCon(v, "SELECT") || v.find(';') != std::string_view::npos) return false;
  const std::string s(v);
  return !TienePalabra(s, "INTO") && !TienePalabra(s, "FOR");
}

// A null connection from the real factory is returned unwrapped.
std::unique_ptr<ConexionBD> BaseDatosEnPlan::NuevaConexion() {
  std::unique_ptr<ConexionBD> c = real_.NuevaConexion();
  if (!c) return c;
  return std::make_unique<ConexionEnPlan>(std::move(c), diario_);
}

}  // namespace trelvo
