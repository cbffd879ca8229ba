// The minisign format against keys and signatures made by the minisign tool
// itself: both signature forms verify, a changed byte anywhere does not,
// damaged files are refused by their form, large ones unread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "support/minisign.h"
#include "support/paquetes.h"
#include "support/prefijo_temporal.h"
#include "winsvc/firma.h"
#include "winsvc/paquete.h"
#include "winsvc/zip.h"

namespace fs = std::filesystem;
using namespace trelvo;
using namespace trelvo::pruebas;

namespace {

// Bytes that do not repeat, past the 1 MiB piece the hash reads at a time.
std::string Bytes(std::size_t n, unsigned semilla = 1) {
  // Each byte is the top eight bits of a linear congruential step, because the low bits of such a
  // step repeat after a short period; the seed only picks the starting state, so seed 0 still
  // starts from 1 and different seeds give different streams.
  std::string s(n, '\0');
  std::uint32_t x = semilla * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// Members are built in declaration order, so the temporary prefix exists before dir is derived
// from it and before the tool writes a fresh key pair there; each test gets its own prefix and
// keys.
class Firma : public ::testing::Test {
 protected:
  PrefijoTemporal pfx;
  fs::path dir = pfx.Raiz() / "firma";
  ClavesMinisign claves = CrearClavesMinisign(dir / "vendedor", "vendedor");

  // Reads the tool's public key file; a parse failure is a non-fatal failure with its reason, and
  // a default key is returned so the test goes on and fails on its checks.
  ClavePublica Clave() {
    std::string motivo;
    auto c = LeerClavePublica(PrefijoTemporal::Leer(claves.publica), motivo);
    EXPECT_TRUE(c) << motivo;
    return c.value_or(ClavePublica{});
  }
  // Same pattern for a signature file: the reason is printed on failure and a default signature
  // comes back.
  static FirmaMinisign LeerFirmaDe(const fs::path& archivo) {
    std::string motivo;
    auto f = LeerFirma(PrefijoTemporal::Leer(archivo), motivo);
    EXPECT_TRUE(f) << motivo;
    return f.value_or(FirmaMinisign{});
  }
  // The signature over the file, checked through an open descriptor.
  static bool Verifica(const FirmaMinisign& f, const ClavePublica& c, const fs::path& archivo) {
    // The package is opened first and verified through its descriptor and size, as the program
    // does, not by path; the verdict is ContenidoFirmado's result unwrapped with value().
    PaqueteAbierto p;
    EXPECT_EQ(p.Abrir(archivo), 0);
    return ContenidoFirmado(f, c, p.fd(), p.Tamano()).value();
  }
};

// Worked example: bytes E6 41 0F 57 C0 14 4B 20 read as a little-endian 64-bit number give
// 0x204B14C0570F41E6.
TEST(FirmaId, ComoLoMuestraLaHerramienta) {
  // Little-endian, upper-case hex, no leading zeros (minisign's "%" PRIX64).
  EXPECT_EQ(TextoDeId({0xE6, 0x41, 0x0F, 0x57, 0xC0, 0x14, 0x4B, 0x20}), "204B14C0570F41E6");
  // Here the top byte is 0x0F, so the leading zero nibble is dropped and only 15 digits are
  // printed.
  EXPECT_EQ(TextoDeId({0xF8, 0xBD, 0x82, 0x71, 0x4B, 0x82, 0x9E, 0x0F}), "F9E824B7182BDF8");
  EXPECT_EQ(TextoDeId({0x01, 0, 0, 0, 0, 0, 0, 0}), "1");
  // An id with no bytes prints as a single 0.
  EXPECT_EQ(TextoDeId({}), "0");
}

TEST_F(Firma, LasDosFormasFirmadasPorLaHerramientaSeVerifican) {
  const ClavePublica clave = Clave();
  // The id as the tool wrote it in the key's comment.
  const std::string pub = PrefijoTemporal::Leer(claves.publica);
  // The key file's first line must carry the id exactly as TextoDeId renders it, which ties the
  // rendering to the tool's own output.
  EXPECT_NE(pub.find("minisign public key " + TextoDeId(clave.id) + "\n"), std::string::npos) << pub;
  for (const bool legado : {false, true}) {
    // Lengths cover an empty file, one shorter than a hash piece, and 2 MiB plus 12345 bytes,
    // which crosses two 1 MiB piece boundaries and ends in a partial piece.
    for (const std::size_t largo : {std::size_t{0}, std::size_t{100}, std::size_t{(1 << 20) * 2 + 12345}}) {
      SCOPED_TRACE(std::string(legado ? "legacy" : "prehashed") + ", " + std::to_string(largo) + " bytes");
      const fs::path archivo = dir / ("p" + std::to_string(largo) + ".upd");
      PrefijoTemporal::Escribir(archivo, Bytes(largo));
      FirmarConMinisign(claves, archivo, "producto=Qev version=2.4", legado);
      const FirmaMinisign f = LeerFirmaDe(archivo.string() + ".minisig");
      // The tool's default form is prehashed; the legacy form signs the raw bytes.
      EXPECT_EQ(f.prehash, !legado);
      EXPECT_EQ(f.id, clave.id);
      EXPECT_EQ(f.comentario, "producto=Qev version=2.4");
      // The trusted comment has its own global signature, checked apart from the content.
      EXPECT_TRUE(ComentarioFirmado(f, clave));
      EXPECT_TRUE(Verifica(f, clave, archivo));
    }
  }
}

TEST_F(Firma, UnByteCambiadoEnCualquierLugarNoVerifica) {
  const ClavePublica clave = Clave();
  const std::size_t largo = (1 << 20) * 2 + 777;
  const std::string original = Bytes(largo, 7);
  for (const bool legado : {false, true}) {
    // The same file is rewritten for each form because the inner loop leaves it altered.
    const fs::path archivo = dir / "p.upd";
    PrefijoTemporal::Escribir(archivo, original);
    FirmarConMinisign(claves, archivo, "c", legado);
    const FirmaMinisign f = LeerFirmaDe(archivo.string() + ".minisig");
    ASSERT_TRUE(Verifica(f, clave, archivo));
    // Positions hit the first byte, both sides of the first 1 MiB boundary, the middle and the
    // last byte, so every piece of the hash is exercised.
    for (const std::size_t pos :
         {std::size_t{0}, std::size_t{1} << 20, (std::size_t{1} << 20) - 1, largo / 3, largo - 1}) {
      SCOPED_TRACE(std::string(legado ? "legacy" : "prehashed") + ", byte " + std::to_string(pos));
      std::string cambiado = original;
      // Flipping the lowest bit is the smallest possible change to one byte.
      cambiado[pos] = static_cast<char>(cambiado[pos] ^ 0x01);
      PrefijoTemporal::Escribir(archivo, cambiado);
      EXPECT_FALSE(Verifica(f, clave, archivo));
    }
    // A byte more or less.
    PrefijoTemporal::Escribir(archivo, original + "x");
    // A trailing extra byte must also fail, so the length is covered by the signature.
    EXPECT_FALSE(Verifica(f, clave, archivo));
    PrefijoTemporal::Escribir(archivo, original.substr(0, largo - 1));
    EXPECT_FALSE(Verifica(f, clave, archivo));
  }
}

TEST_F(Firma, ComentarioDeConfianzaAlterado) {
  const ClavePublica clave = Clave();
  const fs::path archivo = dir / "p.upd";
  PrefijoTemporal::Escribir(archivo, Bytes(1000));
  FirmarConMinisign(claves, archivo, "producto=Qev version=2.3");
  const std::string texto = PrefijoTemporal::Leer(archivo.string() + ".minisig");
  ASSERT_TRUE(ComentarioFirmado(LeerFirmaDe(archivo.string() + ".minisig"), clave));
  // The comment text is located in the raw signature file so it can be edited in place; it must
  // occur there.
  const std::size_t pos = texto.find("version=2.3");
  ASSERT_NE(pos, std::string::npos);
  for (const std::string& cambio :
       {std::string("version=2.4"), std::string("version=2.3 "), std::string("Version=2.3")}) {
    std::string alterado = texto;
    // Eleven is the length of "version=2.3"; the variants change the value, add a trailing space,
    // and change case.
    alterado.replace(pos, 11, cambio);
    std::string motivo;
    // The altered file still parses, so only ComentarioFirmado catches the tampering.
    const auto f = LeerFirma(alterado, motivo);
    ASSERT_TRUE(f) << motivo;
    EXPECT_FALSE(ComentarioFirmado(*f, clave)) << cambio;
    // The package's own signature still holds: the comment alone gives it away.
    EXPECT_TRUE(Verifica(*f, clave, archivo));
  }
}

TEST_F(Firma, ArchivosMalFormadosSeRechazanConSuMotivo) {
  const fs::path archivo = dir / "p.upd";
  PrefijoTemporal::Escribir(archivo, "x");
  FirmarConMinisign(claves, archivo, "comentario");
  const std::string firma = PrefijoTemporal::Leer(archivo.string() + ".minisig");
  std::string motivo;
  ASSERT_TRUE(LeerFirma(firma, motivo)) << motivo;
  // The lines as the tool wrote them.
  std::vector<std::string> l;
  // Splits on newline without the terminator; the tool ends its file with one, so the loop stops
  // exactly at the end.
  for (std::size_t i = 0; i < firma.size();) {
    const std::size_t p = firma.find('\n', i);
    l.push_back(firma.substr(i, p - i));
    i = p + 1;
  }
  // The tool writes four lines: the untrusted comment, the signature, the trusted comment and the
  // global signature.
  ASSERT_EQ(l.size(), 4u);
  auto unir = [](const std::vector<std::string>& ls) {
    std::string r;
    for (const auto& x : ls) r += x + "\n";
    return r;
  };
  // A base64 line for other bytes of the same kind.
  const std::string otroAlgoritmo = "WFg" + l[1].substr(3);  // "XX" instead of "ED"
  // Each case pairs a damaged text with the exact reason LeerFirma must give, so a file refused
  // for the wrong cause still fails the test.
  const struct {
    std::string nombre, texto, motivo;
  } casos[] = {
      {"empty", "", "falta la línea del comentario"},
      {"cut in line 2", firma.substr(0, l[0].size() + 1 + 40), "está incompleto"},
      {"cut after line 3", unir({l[0], l[1], l[2]}), "está incompleto"},
      {"cut in line 4", firma.substr(0, firma.size() - 30), "la firma global no tiene la longitud esperada"},
      {"line 2 a byte short", unir({l[0], l[1].substr(0, l[1].size() - 4) + "AA==", l[2], l[3]}),
       "la firma no tiene la longitud esperada"},
      {"line 2 not base64", unir({l[0], std::string(l[1].size(), '*'), l[2], l[3]}),
       "la firma no tiene la longitud esperada"},
      {"unknown algorithm", unir({l[0], otroAlgoritmo, l[2], l[3]}), "algoritmo de firma desconocido"},
      {"no untrusted comment", unir({"comment: x", l[1], l[2], l[3]}), "falta la línea del comentario"},
      {"no trusted comment prefix", unir({l[0], l[1], "comment: x", l[3]}), "falta el comentario de confianza"},
      {"extra line", unir({l[0], l[1], l[2], l[3], "más"}), "tiene líneas de más"},
      {"NUL in the comment", unir({l[0], l[1], l[2] + std::string(1, '\0') + "x", l[3]}),
       "el comentario de confianza contiene caracteres nulos"},
  };
  // The reason is cleared each time so one left by an earlier case cannot match.
  for (const auto& c : casos) {
    motivo.clear();
    EXPECT_FALSE(LeerFirma(c.texto, motivo)) << c.nombre;
    EXPECT_EQ(motivo, c.motivo) << c.nombre;
  }
  // CR LF line ends, as an editor on another system may leave them, are read.
  std::string crlf;
  // Every line, including the last, is rewritten with CR LF.
  for (const auto& x : l) crlf += x + "\r\n";
  EXPECT_TRUE(LeerFirma(crlf, motivo)) << motivo;

  const std::string pub = PrefijoTemporal::Leer(claves.publica);
  const std::size_t corte = pub.find('\n');
  // The public key file is a comment line followed by the base64 key line, taken here as its first
  // 56 characters.
  const std::string comentario = pub.substr(0, corte), b64 = pub.substr(corte + 1, 56);
  ASSERT_TRUE(LeerClavePublica(pub, motivo)) << motivo;
  const struct {
    std::string nombre, texto, motivo;
  } claves_[] = {
      {"a byte short", comentario + "\n" + b64.substr(0, 52) + "AA==\n", "la clave no tiene la longitud esperada"},
      {"a byte more", comentario + "\n" + b64 + "AAAA\n", "la clave no tiene la longitud esperada"},
      {"the key line alone", b64 + "\n", "falta la línea del comentario"},
      {"no key line", comentario + "\n", "falta la línea de la clave"},
      {"a signature's algorithm", comentario + "\nRUT" + b64.substr(3) + "\n", "algoritmo de clave desconocido"},
      {"extra line", comentario + "\n" + b64 + "\nx\n", "tiene líneas de más"},
  };
  // As with signatures, each damaged key text must be refused with exactly its reason.
  for (const auto& c : claves_) {
    motivo.clear();
    EXPECT_FALSE(LeerClavePublica(c.texto, motivo)) << c.nombre;
    EXPECT_EQ(motivo, c.motivo) << c.nombre;
  }
}

// Bytes this process has read through system calls so far.
long long BytesLeidos() {
  // Reads the Linux per-process counter rchar, which counts bytes returned by read-type system
  // calls, cached or not; -1 means the counter was not found.
  std::ifstream io("/proc/self/io");
  std::string clave;
  long long valor = 0;
  // The file is read as pairs of a label and a number until the label matches.
  while (io >> clave >> valor)
    if (clave == "rchar:") return valor;
  return -1;
}

TEST_F(Firma, ArchivoGrandeSeRechazaSinLeerlo) {
  const fs::path grande = dir / "grande.minisig";
  PrefijoTemporal::Escribir(grande, std::string(10 * 1024 * 1024, 'A'));
  std::string bytes;
  int err = 0;
  // The counter includes this process's other reads, such as reading the counter file itself,
  // hence the 64 KiB margin at the check below; the point is that the size is checked before
  // anything is read.
  const long long antes = BytesLeidos();
  ASSERT_GE(antes, 0);
  EXPECT_EQ(LeerArchivoPequeno(grande, kMaximoArchivoFirma, bytes, err), Lectura::DemasiadoGrande);
  EXPECT_LT(BytesLeidos() - antes, 64 * 1024);
  // A refused file leaves the output buffer untouched and empty.
  EXPECT_TRUE(bytes.empty());

  // One byte over the bound, and the bound itself.
  PrefijoTemporal::Escribir(grande, std::string(kMaximoArchivoFirma + 1, 'A'));
  // One byte past the limit is refused and a file of exactly the limit is read whole, so the limit
  // is inclusive.
  EXPECT_EQ(LeerArchivoPequeno(grande, kMaximoArchivoFirma, bytes, err), Lectura::DemasiadoGrande);
  PrefijoTemporal::Escribir(grande, std::string(kMaximoArchivoFirma, 'A'));
  EXPECT_EQ(LeerArchivoPequeno(grande, kMaximoArchivoFirma, bytes, err), Lectura::Leido);
  EXPECT_EQ(bytes.size(), kMaximoArchivoFirma);

  // A FIFO is never waited on; nothing at all is told apart.
  const fs::path fifo = dir / "fifo.minisig";
  // Opening a FIFO for reading normally blocks until a writer appears; the reader must report it
  // as not regular instead of hanging.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(LeerArchivoPequeno(fifo, kMaximoArchivoFirma, bytes, err), Lectura::NoRegular);
  // A missing file gets its own result, distinct from a FIFO or an oversized file.
  EXPECT_EQ(LeerArchivoPequeno(dir / "nada.minisig", kMaximoArchivoFirma, bytes, err), Lectura::NoExiste);
}

TEST_F(Firma, ClavesDeUnaCarpeta) {
  const fs::path carpeta = dir / "confianza";
  // A missing folder yields no keys rather than an error.
  EXPECT_TRUE(ClavesEnCarpeta(carpeta).empty()) << "a folder that does not exist holds no key";
  fs::create_directories(carpeta);
  const ClavesMinisign otra = CrearClavesMinisign(dir / "otra", "otra");
  // The copies are named so that name order differs from copy order; the result comes back sorted
  // by name.
  fs::copy_file(claves.publica, carpeta / "b.pub");
  fs::copy_file(otra.publica, carpeta / "a.pub");
  // Decoys: a file without the extension, an editor swap file, a backup, and a directory named
  // like a key; none of them may be read as a key.
  PrefijoTemporal::Escribir(carpeta / "LEEME", "not a key");
  PrefijoTemporal::Escribir(carpeta / ".c.pub.swp", "not a key");
  PrefijoTemporal::Escribir(carpeta / "c.pub~", "not a key");
  fs::create_directory(carpeta / "carpeta.pub");
  const auto leidas = ClavesEnCarpeta(carpeta);
  ASSERT_EQ(leidas.size(), 2u);
  EXPECT_EQ(leidas[0].archivo, (carpeta / "a.pub").string());
  EXPECT_EQ(leidas[1].archivo, (carpeta / "b.pub").string());
  // b.pub is the fixture's own key, so its id must match.
  EXPECT_EQ(leidas[1].id, Clave().id);

  // One key file of the wrong length spoils the folder: it was meant to be trusted.
  std::string pub = PrefijoTemporal::Leer(otra.publica);
  // Four base64 characters are inserted just before the line's end, giving three extra key bytes.
  pub.insert(pub.size() - 5, "AAAA");
  PrefijoTemporal::Escribir(carpeta / "c.pub", pub);
  // A single bad file makes the whole folder read throw, with the numbered error and a description
  // naming the file and the reason.
  try {
    ClavesEnCarpeta(carpeta);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Numero(), errores::kClaveMalFormada);
    EXPECT_EQ(e.Descripcion(), "El archivo de clave está mal formado: " + (carpeta / "c.pub").string() +
                                   " (la clave no tiene la longitud esperada)");
  }
}

// The package reader over a file already open: the path is never read again,
// whatever takes its place.
TEST_F(Firma, ElLectorLeeElArchivoAbiertoNoLaRuta) {
  const fs::path paquete = dir / "p.upd";
  CrearPaquete(paquete, {{"a.txt", "el firmado"}});
  PaqueteAbierto abierto;
  ASSERT_EQ(abierto.Abrir(paquete), 0);
  const fs::path otro = dir / "otro.upd";
  CrearPaquete(otro, {{"a.txt", "otro"}, {"b.txt", "otro"}});
  // The rename replaces the path with a different package while the descriptor still refers to the
  // signed file.
  fs::rename(otro, paquete);

  // Notifications are ignored; only the extracted files matter here.
  struct Nada : NotificacionesZip {
    void ArchivoActual(const std::string&) override {}
    void Progreso(int) override {}
    void Terminado(long) override {}
    void Omitido(const std::string&, const std::string&, int, const std::string&) override {}
  } nada;
  const fs::path destino = dir / "destino";
  fs::create_directories(destino);
  // The extractor is handed the descriptor, never the path.
  ComponenteZip zip{pfx.archivos()};
  zip.Archivo(abierto.fd());
  zip.Destino(destino);
  // Two passes show the descriptor can be extracted again with the same result and is not left
  // unusable by the first pass.
  for (int pasada = 0; pasada < 2; ++pasada) {
    const ResultadoZip r = zip.Extraer(nada);
    EXPECT_TRUE(r.abierto) << r.error;
    EXPECT_EQ(PrefijoTemporal::Leer(destino / "a.txt"), "el firmado");
    EXPECT_FALSE(fs::exists(destino / "b.txt"));
    // The extracted file is removed so the second pass must write it again.
    fs::remove(destino / "a.txt");
  }
  EXPECT_TRUE(abierto.Abierto()) << "the reader leaves the caller's descriptor open";

  // Written in place, even with the same byte: the open file changed.
  PaqueteAbierto otroAbierto;
  ASSERT_EQ(otroAbierto.Abrir(paquete), 0);
  // The change time moves in steps of the kernel's clock tick.
  ::usleep(20000);
  const int w = ::open(paquete.c_str(), O_WRONLY);
  ASSERT_GE(w, 0);
  // The byte written back is the one already there, so the content stays the same while the file
  // is still written to.
  const char primero = PrefijoTemporal::Leer(paquete)[0];
  ASSERT_EQ(::pwrite(w, &primero, 1, 0), 1);
  ::close(w);
  // SinCambios must see the write even though no byte differs.
  EXPECT_FALSE(otroAbierto.SinCambios());
}

}  // namespace
