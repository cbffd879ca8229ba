/*
 * Builds zip packages for tests with libzip, then patches the raw bytes to get archives libzip
 * will not write. Small helpers read and write whole files, read and write little-endian integers,
 * and find the end-of-central-directory record. CrearPaquete stores each duplicate name under a
 * unique placeholder of the same length and records which entry index needs the real name. After
 * zip_close, Renombrar writes the real names into both the central and the local headers.
 * CortarDatosDeUltimaEntrada removes bytes just before the central directory and moves its
 * recorded offset back to match.
 */
#include "support/paquetes.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>

namespace trelvo::pruebas {
namespace {

std::string Leer(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + p.string());
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void Escribir(const std::filesystem::path& p, const std::string& s) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(s.data(), static_cast<std::streamsize>(s.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

// Zip integers are little-endian; each char is cast to uint8_t first so bytes of 0x80 and above do
// not sign-extend. For example, the bytes 50 4B 05 06 read as 0x06054b50.
std::uint32_t Le32(const std::string& s, std::size_t o) {
  return std::uint32_t(std::uint8_t(s[o])) | std::uint32_t(std::uint8_t(s[o + 1])) << 8 |
         std::uint32_t(std::uint8_t(s[o + 2])) << 16 | std::uint32_t(std::uint8_t(s[o + 3])) << 24;
}
std::uint16_t Le16(const std::string& s, std::size_t o) {
  return std::uint16_t(std::uint8_t(s[o]) | std::uint8_t(s[o + 1]) << 8);
}
// Writes the low byte first, overwriting four bytes that must already exist at o.
void Pon32(std::string& s, std::size_t o, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[o + i] = static_cast<char>(v >> (8 * i));
}

// Offset of the end-of-central-directory record (the builder writes no comment).
std::size_t FinDeDirectorio(const std::string& s) {
  // With no archive comment, the record is the last 22 bytes, so the scan starts there and walks
  // back; the o == 0 test stops the loop before the unsigned offset would wrap.
  for (std::size_t o = s.size() >= 22 ? s.size() - 22 : 0;; --o) {
    if (Le32(s, o) == 0x06054b50u) return o;
    if (o == 0) break;
  }
  throw std::runtime_error("no end of central directory");
}

// libzip refuses duplicate names, so duplicates are written under a unique
// name of the same length and renamed in place afterwards.
void Renombrar(const std::filesystem::path& paquete, const std::map<std::size_t, std::string>& nombres) {
  std::string s = Leer(paquete);
  const std::size_t fin = FinDeDirectorio(s);
  // Offset 16 of the end record holds where the central directory starts, and offset 10 holds the
  // total number of entries.
  std::size_t o = Le32(s, fin + 16);
  const std::size_t cuantas = Le16(s, fin + 10);
  for (std::size_t i = 0; i < cuantas; ++i) {
    if (Le32(s, o) != 0x02014b50u) throw std::runtime_error("bad central directory");
    // Offset 28 holds the name length, and the name itself starts after the fixed 46-byte header.
    const std::size_t largo = Le16(s, o + 28);
    if (auto it = nombres.find(i); it != nombres.end()) {
      // The new name has the same length as the placeholder, so no offset in the file shifts.
      s.replace(o + 46, largo, it->second);
      // Offset 42 points to the local header, whose name starts after its fixed 30 bytes.
      const std::size_t local = Le32(s, o + 42);
      s.replace(local + 30, largo, it->second);
    }
    // Skips the fixed header, the name, the extra field (length at offset 30) and the comment
    // (length at offset 32).
    o += 46 + largo + Le16(s, o + 30) + Le16(s, o + 32);
  }
  Escribir(paquete, s);
}

}  // namespace

void CrearPaquete(const std::filesystem::path& destino, const std::vector<EntradaPaquete>& entradas) {
  std::filesystem::remove(destino);
  int error = 0;
  zip_t* za = zip_open(destino.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (za == nullptr) throw std::runtime_error("zip_open failed: " + std::to_string(error));
  // The error text is taken before zip_discard frees za, and discarding means no partial archive
  // is written.
  auto falla = [&](const std::string& que) {
    std::string texto = que + ": " + zip_strerror(za);
    zip_discard(za);
    throw std::runtime_error(texto);
  };
  std::set<std::string> usados;
  std::map<std::size_t, std::string> renombrar;
  for (const auto& e : entradas) {
    std::string nombre = e.nombre;
    if (e.carpeta && !nombre.empty() && nombre.back() != '/') nombre += '/';
    std::string guardado = nombre;
    // Overwrites the last character (the one before the "/" for folders) with 'A', 'B' and so on
    // until the name is unused. For example, a second "a.txt" is stored as "a.txA" and a third as
    // "a.txB", with the length unchanged as Renombrar needs.
    for (char c = 'A'; usados.count(guardado) != 0; ++c) {
      guardado = nombre;
      guardado[guardado.size() - (e.carpeta ? 2 : 1)] = c;
    }
    usados.insert(guardado);
    zip_int64_t idx;
    if (e.carpeta) {
      idx = zip_dir_add(za, guardado.c_str(), ZIP_FL_ENC_GUESS);
    } else {
      // With freep set to 0, libzip does not free the bytes; they stay owned by entradas, which
      // lives until zip_close reads them.
      zip_source_t* src = zip_source_buffer(za, e.contenido.data(), e.contenido.size(), 0);
      if (src == nullptr) falla("zip_source_buffer");
      idx = zip_file_add(za, guardado.c_str(), src, ZIP_FL_ENC_GUESS);
      // When the entry cannot be added, libzip has not taken over the source, so it is freed here.
      if (idx < 0) zip_source_free(src);
    }
    if (idx < 0) falla("adding " + nombre);
    if (guardado != nombre) renombrar[static_cast<std::size_t>(idx)] = nombre;
    if (e.guardado && zip_set_file_compression(za, idx, ZIP_CM_STORE, 0) != 0) falla("store");
    // The upper 16 bits of the external attributes hold the unix mode; S_IFLNK marks the entry as
    // a link whose data is its target.
    if (e.enlace &&
        zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_UNIX, std::uint32_t(S_IFLNK | 0777) << 16) != 0)
      falla("link attributes");
    if (!e.clave.empty() &&
        zip_file_set_encryption(za, idx, e.aes ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE, e.clave.c_str()) != 0)
      falla("encryption");
  }
  if (zip_close(za) != 0) falla("zip_close");
  // Renaming works on the finished file's bytes, so it has to come after zip_close.
  if (!renombrar.empty()) Renombrar(destino, renombrar);
}

void CrearPaquete7z(const std::filesystem::path& destino, const std::filesystem::path& carpeta,
                    const std::string& clave, const std::string& extra) {
  std::filesystem::remove(destino);
  // Wraps the text in single quotes and turns each quote into '\'', so the shell reads it
  // literally. For example, a'b becomes 'a'\''b'.
  auto citar = [](const std::string& s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
  };
  // extra is inserted unquoted so it can carry several options, and running in carpeta with "."
  // stores names relative to that folder.
  const std::string orden = "cd " + citar(carpeta.string()) + " && 7z a -tzip -mem=AES256 -p" + citar(clave) + " " +
                            extra + " " + citar(destino.string()) + " . >/dev/null 2>&1";
  if (std::system(orden.c_str()) != 0) throw std::runtime_error("7z failed: " + orden);
}

void CortarDatosDeUltimaEntrada(const std::filesystem::path& paquete, std::size_t bytes) {
  std::string s = Leer(paquete);
  const std::size_t fin = FinDeDirectorio(s);
  const std::size_t directorio = Le32(s, fin + 16);
  // The last entry's data ends right where the central directory starts, so the cut cannot reach
  // back past the start of the file.
  if (bytes > directorio) throw std::runtime_error("cut too long");
  s.erase(directorio - bytes, bytes);
  // The end record has also moved back by bytes, so its offset field is now at fin - bytes + 16.
  // For example, with the directory at 1000 and 10 bytes cut, it now records 990.
  Pon32(s, fin - bytes + 16, static_cast<std::uint32_t>(directorio - bytes));
  Escribir(paquete, s);
}

}  // namespace trelvo::pruebas
