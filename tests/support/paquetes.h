// Builds ".upd" packages for the tests with libzip (or the 7z command), raw
// hostile names, links and damaged archives included.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace trelvo::pruebas {

struct EntradaPaquete {
  std::string nombre;      // raw name as stored ("../x", "C:\\x" and duplicates allowed)
  std::string contenido;   // file data, or the target of a link
  std::string clave = "";  // password bytes as stored; "" = not encrypted
  bool aes = false;        // AES-256 instead of the traditional encryption
  bool enlace = false;     // a symbolic link entry (unix mode S_IFLNK)
  bool carpeta = false;    // a folder entry ("/" is appended)
  bool guardado = false;   // stored instead of deflated
};

// Throws std::runtime_error when libzip refuses something.
void CrearPaquete(const std::filesystem::path& destino, const std::vector<EntradaPaquete>& entradas);

// Packs the contents of `carpeta` with `7z a -tzip -mem=AES256 -p<clave>`
// (WinZip AE-2 entries, as 7-Zip writes them). `extra` goes on the command
// line, e.g. "-mx0" for stored entries. Throws when 7z fails.
void CrearPaquete7z(const std::filesystem::path& destino, const std::filesystem::path& carpeta,
                    const std::string& clave, const std::string& extra = "");

// Cuts `bytes` off the end of the last entry's data and mends the end record,
// so the archive still opens but that entry's data is short.
void CortarDatosDeUltimaEntrada(const std::filesystem::path& paquete, std::size_t bytes);

}  // namespace trelvo::pruebas
