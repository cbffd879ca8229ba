// Walking and removing folder trees from open descriptors, one level at a
// time: no path is ever longer than one name, so any depth works, memory
// and time stay linear in the tree, and links are never followed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace trelvo {

// The first read-only file (no write permission for its owner) below the
// folder, as a host path; nothing when there is none. Links are not entered.
std::optional<std::filesystem::path> PrimeroSoloLecturaEn(const std::filesystem::path& carpeta);

// Where an open folder really is, as the kernel names it; "" when that
// cannot be told.
std::string RutaDeDescriptor(int fd);

// Removes the folder with everything below it; links inside are removed,
// never followed. forzar: read-only files and folders go too. 0, or the
// errno that stopped it (what was removed by then stays removed).
int EliminarArbolEn(const std::filesystem::path& carpeta, bool forzar);

}  // namespace trelvo
