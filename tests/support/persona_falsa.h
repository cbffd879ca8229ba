// The person in front of the window, scripted: records what was shown and
// answers from a queue (nullopt = cancel / closed window).
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/contexto.h"
#include "base/persona.h"

namespace trelvo::pruebas {

class PersonaFalsa : public Persona {
 public:
  std::vector<std::string> lineas;    // status list
  std::vector<std::string> mostrado;  // boxes, prompts and dialogs, in order
  std::deque<std::optional<std::string>> respuestas;
  std::vector<double> progresos;
  std::vector<std::string> leyendas;
  std::string ayuda;
  bool compacta = false;
  bool inicio = true;
  // Runs at every pending-events point (to press "Cancelar" mid-run).
  std::function<void()> alAtender;
  // The cancel button was pressed.
  bool cancelar = false;

  void Ayuda(const std::string& texto) override { ayuda = texto; }
  void LineaEstado(const std::string& linea) override { lineas.push_back(linea); }
  void Progreso(double p, const std::string& leyenda) override {
    progresos.push_back(p);
    leyendas.push_back(leyenda);
  }
  void AtenderEventos() override {
    if (alAtender) alAtender();
  }
  bool CancelacionPedida() const override { return cancelar; }
  Respuesta Mensaje(const std::string& texto, const std::string& titulo, Icono icono, Botones botones) override;
  std::string AbrirArchivo(const std::string& titulo, const std::string& filtro, const std::string& inicial) override;
  std::optional<std::string> ElegirCarpeta(const std::string& titulo, const std::string& inicial,
                                           const std::string& caption) override;
  std::optional<std::string> Pedir(const std::string& caption, const std::string& etiqueta, const std::string& inicial,
                                   const std::string& mascara) override;
  bool EsperarInicio() override {
    mostrado.push_back("inicio");
    return inicio;
  }
  void VentanaCompacta() override { compacta = true; }
  void FinDeCorrida(bool, bool) override {}
  void VerErrores(const std::string& ruta) override { mostrado.push_back("errores: " + ruta); }

 private:
  std::optional<std::string> Siguiente();
};

class RelojFijo : public Reloj {
 public:
  FechaHora ahora{2016, 4, 5, 14, 7, 37};
  FechaHora Ahora() override { return ahora; }
};

// Returns the queued fractions, then counts up from 0.1 in small steps.
class AzarGuionado : public Azar {
 public:
  std::deque<double> valores;
  double Siguiente() override;

 private:
  double siguiente_ = 0.1;
};

class LanzadorFalso : public Lanzador {
 public:
  std::vector<std::string> iniciados, abiertos;
  // Command lines started, waited for and opened; pauses; components.
  std::vector<std::string> lineas, esperados, shell, componentes;
  std::vector<float> pausas;
  bool lineasFallan = false;  // IniciarLinea and EjecutarYEsperar fail
  std::int32_t codigoDll = codigos_dll::kRegistrado;
  // When set, every call is still recorded and then carried out by this
  // launcher (the host's), whose answers count: real programs and components.
  Lanzador* real = nullptr;
  bool Iniciar(const std::string& ruta, std::string& error) override {
    iniciados.push_back(ruta);
    if (real) return real->Iniciar(ruta, error);
    return true;
  }
  bool Abrir(const std::string& ruta) override {
    abiertos.push_back(ruta);
    if (real) return real->Abrir(ruta);
    return true;
  }
  bool IniciarLinea(const std::string& linea, std::string& error) override {
    lineas.push_back(linea);
    if (real) return real->IniciarLinea(linea, error);
    if (lineasFallan) error = "No se encontró el archivo";
    return !lineasFallan;
  }
  bool AbrirConShell(const std::string& documento) override {
    shell.push_back(documento);
    if (real) return real->AbrirConShell(documento);
    return true;
  }
  bool EjecutarYEsperar(const std::string& linea, const AtenderEspera& atender, std::string& error) override {
    esperados.push_back(linea);
    if (real) return real->EjecutarYEsperar(linea, atender, error);
    if (atender) atender();
    if (lineasFallan) error = "No se encontró el archivo";
    return !lineasFallan;
  }
  void EsperarSegundos(float segundos, const AtenderEspera& atender) override {
    pausas.push_back(segundos);
    if (real) return real->EsperarSegundos(segundos, atender);
    if (atender) atender();
  }
  std::int32_t RegistrarDll(const std::string& archivo) override {
    componentes.push_back("+" + archivo);
    if (real) return real->RegistrarDll(archivo);
    return codigoDll;
  }
  std::int32_t DesRegistrarDll(const std::string& archivo) override {
    componentes.push_back("-" + archivo);
    if (real) return real->DesRegistrarDll(archivo);
    return codigoDll == codigos_dll::kRegistrado ? codigos_dll::kDesRegistrado : codigoDll;
  }
  // Helper tools run, each its arguments joined by blanks.
  std::vector<std::string> herramientas;
  int EjecutarHerramienta(const std::vector<std::string>& args, std::chrono::milliseconds limite) override {
    std::string l;
    for (const std::string& a : args) l += (l.empty() ? "" : " ") + a;
    herramientas.push_back(l);
    if (real) return real->EjecutarHerramienta(args, limite);
    return 0;
  }
};

}  // namespace trelvo::pruebas
