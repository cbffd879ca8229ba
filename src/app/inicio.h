// Start-up before the window: the ".upd" association (only for an
// executable named Trelvo), the host's registry path and its proxy settings.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/web.h"

namespace trelvo {

class Lanzador;
class Registro;
class SistemaArchivos;

inline constexpr std::string_view kRutaRegistroPorDefecto = "SOFTWARE\\Brovix\\QEV Personal";
inline constexpr std::string_view kTipoMimePaquete = "application/x-trelvo-upd";

// Start-up shows the person nothing: a step that fails leaves what was there
// as it was (or the value empty), the next step runs, and its description,
// in the system's words, is kept here for the caller.
using FallosDeInicio = std::vector<std::string>;

// What the front ends keep for the whole run.
struct DatosDeInicio {
  std::string RutaRegistro;
  AjustesProxy Proxy;
  FallosDeInicio Fallos;
};

// ejecutable: host path of the running program (/proc/self/exe). Files are
// written through archivos, tools run through lanzador.
DatosDeInicio Main(Registro& registro, SistemaArchivos& archivos, Lanzador& lanzador,
                   const std::filesystem::path& ejecutable);

// The association in the emulated registry (HKCR) and, the desktop's
// equivalent, a .desktop entry (with its icon) and a MIME package under
// carpetaDatos ($XDG_DATA_HOME), refreshed with update-mime-database and
// update-desktop-database when they are installed. Where the system's
// entry and MIME type exist ($XDG_DATA_DIRS: the package's), none is
// written, and per-user copies written earlier go.
void RegistrarAsociacion(Registro& registro, SistemaArchivos& archivos, Lanzador& lanzador,
                         const std::filesystem::path& ejecutable, const std::filesystem::path& carpetaDatos,
                         FallosDeInicio& fallos);

// A per-user entry this program wrote whose program no longer exists is
// removed, with its MIME package and icon.
void QuitarEntradaHuerfana(SistemaArchivos& archivos, Lanzador& lanzador, const std::filesystem::path& carpetaDatos,
                           FallosDeInicio& fallos);

// The section "RutaDeRegistro" of "..\DatosConf.ini" from the program
// folder (the name matched ignoring case), or the default path. A missing
// file is not created.
std::string LeerRutaRegistro(SistemaArchivos& archivos, const std::filesystem::path& carpetaPrograma,
                             FallosDeInicio& fallos);

// "ProxyUsa", and when it reads 1, the other three values under HKLM and the
// registry path, the password deciphered with the pass phrase.
AjustesProxy LeerProxy(Registro& registro, std::string_view rutaRegistro, FallosDeInicio& fallos);

// TRELVO_FRASE_PROXY: the phrase the stored proxy passwords are enciphered
// with (the original one by default).
std::string FraseProxy();

// $XDG_DATA_HOME, else ~/.local/share; empty when neither can be known.
std::filesystem::path CarpetaDatosXdg();

}  // namespace trelvo
