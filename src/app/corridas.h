// The recorded runs of a prefix, for both front ends: their list and the
// undo of the newest one not undone yet.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "base/contexto.h"

namespace trelvo {

// One line per run, oldest first: id, date, package, SHA-256, outcome,
// undone or not, separated by tabs.
std::string TextoDeCorridas(const std::filesystem::path& carpeta);

// NP=1 among the parameter text's pieces: no question is asked.
bool SinPreguntar(std::string_view parametros);
// NOMBRE=1 among the parameter text's pieces (CT=1: the window closes at the end).
bool PiezaEnUno(std::string_view parametros, std::string_view nombre);

// Undoes the newest run not undone: first lists what cannot be undone and,
// when preguntar, asks; then restores, with status lines. The exit status:
// 0 undone, 1 undone but files the host changed after the run were kept (or
// the undo failed), 2 nothing to undo or the question answered No.
int DeshacerUltimaCorrida(Contexto& ctx, const std::filesystem::path& carpeta, bool preguntar);

}  // namespace trelvo
