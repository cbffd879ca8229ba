// The program's own files outside the prefix: the run log and its error
// entries, the connector's log, the error log when the working folder cannot
// take it, the desktop entry. Another account must never be able to steer
// them: a folder is used only when it belongs to the person running the
// program (or to root) and no other account may write in it, and nothing is
// ever opened or replaced through a link.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/archivos.h"

namespace trelvo {

// "" when the folder (a host path) may take the program's own files;
// otherwise why not, in the system's words. A missing folder is "".
std::string MotivoCarpetaAjena(const std::filesystem::path& carpeta);

// A folder of the system's own trees (/usr, /bin, /opt, /var, ...), where
// packages install programs: their logs go elsewhere.
bool EsCarpetaDelSistema(const std::filesystem::path& carpeta);

// The run log goes beside the program only when its folder belongs to the
// person running it, no one else may write there, and it is not a folder of
// the system's trees.
bool LogsJuntoAlPrograma(const std::filesystem::path& carpetaPrograma);

// The folder that takes the logs otherwise: /var/log/trelvo for root;
// $XDG_STATE_HOME/trelvo for anyone else, the state folder of the account's
// home by default (HOME, else the password database's home). "" when no home
// can be known: never a folder shared by several accounts.
std::filesystem::path CarpetaDeLogs();

// Writes a file of the program's own into `carpeta` (a host path, created
// with its missing folders, for this account only). nuevo: no other file is
// ever replaced: when the name is taken, " (2)", " (3)", ... go before its
// extension. Otherwise the file takes the place of what had the name (a link
// there is replaced, never followed). Returns the host path written; throws
// Error when nothing was written.
std::filesystem::path EscribirArchivoPropio(const std::filesystem::path& carpeta, std::string_view nombre,
                                            const SistemaArchivos::Piezas& piezas, bool nuevo);

// The name with " (n)" before its extension (n > 1), as nuevo numbers it.
std::string NombreNumerado(std::string_view nombre, int n);

}  // namespace trelvo
