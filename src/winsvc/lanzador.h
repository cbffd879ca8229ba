// The launcher over the host's process services: programs started and
// waited for, pauses, components registered in a child process.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/lanzador.h"
#include "winsvc/procesos.h"

namespace trelvo {

class Prefijo;

class LanzadorDelSistema : public Lanzador {
 public:
  // Without a prefix only host paths and names found in PATH can be started.
  LanzadorDelSistema() = default;
  explicit LanzadorDelSistema(const Prefijo& prefijo) : prefijo_(&prefijo) {}

  bool Iniciar(const std::string& rutaHost, std::string& error) override;
  bool Abrir(const std::string& rutaHost) override;

  bool IniciarLinea(const std::string& lineaDeComandos, std::string& error) override;
  bool AbrirConShell(const std::string& documento) override;
  bool EjecutarYEsperar(const std::string& lineaDeComandos, const AtenderEspera& atender, std::string& error) override;
  void EsperarSegundos(float segundos, const AtenderEspera& atender) override;
  std::int32_t RegistrarDll(const std::string& archivo) override;
  std::int32_t DesRegistrarDll(const std::string& archivo) override;
  int EjecutarHerramienta(const std::vector<std::string>& args, std::chrono::milliseconds limite) override {
    return EjecutarCallado(args, limite);
  }

  // The program and its arguments for a Windows command line: an unquoted
  // program path with blanks is found the way Windows finds it (the shortest
  // run of words that names an existing file), the path mapped through the
  // prefix; a bare name is looked up in PATH. Throws Error.
  std::vector<std::string> Argumentos(std::string_view lineaDeComandos) const;

  // Host path of a component file: Windows paths through the prefix, a bare
  // name in C:\windows\system32 or C:\windows. "" when it cannot be mapped.
  std::string RutaDeComponente(std::string_view archivo) const;

 private:
  // Host path of a program as written; a bare name stays for the PATH search.
  std::string RutaDePrograma(std::string_view programa) const;
  bool EsArchivo(std::string_view programa) const;

  const Prefijo* prefijo_ = nullptr;
  Huerfanos huerfanos_;
};

}  // namespace trelvo
