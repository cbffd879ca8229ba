// Keys and signatures made by the minisign tool itself, as a vendor makes
// them (keys without a password). Throws std::runtime_error, with what the
// tool said, when it fails or is not installed.
#pragma once

#include <filesystem>
#include <string>

namespace trelvo::pruebas {

struct ClavesMinisign {
  std::filesystem::path publica, secreta;
};

// minisign -G -W: <carpeta>/<nombre>.pub and <carpeta>/<nombre>.key.
ClavesMinisign CrearClavesMinisign(const std::filesystem::path& carpeta, const std::string& nombre);

// minisign -S: the signature beside the file (<archivo>.minisig), or in
// `firma` when given; legado: the legacy form (-l).
void FirmarConMinisign(const ClavesMinisign& claves, const std::filesystem::path& archivo,
                       const std::string& comentario, bool legado = false, const std::filesystem::path& firma = {});

}  // namespace trelvo::pruebas
