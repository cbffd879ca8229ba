// The path mapping and section rewriting, on a temporary prefix.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "winsvc/archivos.h"
#include "winsvc/prefijo.h"
#include "winsvc/secciones.h"

namespace fs = std::filesystem;
using namespace trelvo;

namespace {

// A prefix with C:\QevTmp\Sub\Update.ini beside `vecinos` other entries in
// each folder, so a case-insensitive lookup has something to scan.
class Entorno {
 public:
  // The constructor puts `vecinos` files into each of C:\, C:\QevTmp and C:\QevTmp\Sub. For
  // example, 1000 gives 3000 neighbours plus Update.ini.
  explicit Entorno(int vecinos) {
    std::string plantilla = (fs::temp_directory_path() / "trelvo-bench-XXXXXX").string();
    // mkdtemp needs a writable, NUL-terminated buffer, so the template is copied into one.
    std::vector<char> buf(plantilla.begin(), plantilla.end());
    buf.push_back('\0');
    raiz_ = ::mkdtemp(buf.data());
    prefijo_ = std::make_unique<Prefijo>(raiz_);
    fs::path c = raiz_ / "drive_c";
    fs::create_directories(c / "QevTmp" / "Sub");
    for (int i = 0; i < vecinos; ++i) {
      // Each temporary ofstream writes its byte and closes at the end of its statement.
      std::ofstream(c / ("archivo" + std::to_string(i) + ".dat")) << "x";
      std::ofstream(c / "QevTmp" / ("archivo" + std::to_string(i) + ".dat")) << "x";
      std::ofstream(c / "QevTmp" / "Sub" / ("archivo" + std::to_string(i) + ".dat")) << "x";
    }
    std::ofstream(c / "QevTmp" / "Sub" / "Update.ini") << "x";
  }
  ~Entorno() {
    std::error_code ec;
    // The error_code overload makes a failed removal be ignored rather than throw from the
    // destructor.
    fs::remove_all(raiz_, ec);
  }
  Prefijo& prefijo() { return *prefijo_; }
  const fs::path& raiz() const { return raiz_; }

 private:
  fs::path raiz_;
  std::unique_ptr<Prefijo> prefijo_;
};

void Mapear(benchmark::State& state, const char* ruta) {
  // The prefix is built outside the timed loop. range(0) is the neighbour count given by Arg.
  Entorno e(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(e.prefijo().AHost(ruta));
}

void BM_AHost_ExistenteMismoCaso(benchmark::State& s) { Mapear(s, "C:\\QevTmp\\Sub\\Update.ini"); }
// This is the same file in a different case and with '/' separators, so the match cannot be exact.
void BM_AHost_ExistenteOtroCaso(benchmark::State& s) { Mapear(s, "c:/QEVTMP/sub/UPDATE.INI"); }
// These components do not exist on disk, so there is no entry to find for them.
void BM_AHost_ComponentesNuevos(benchmark::State& s) { Mapear(s, "C:\\QevTmp\\Nueva\\Otra\\f.txt"); }
BENCHMARK(BM_AHost_ExistenteMismoCaso)->Arg(10)->Arg(1000);
BENCHMARK(BM_AHost_ExistenteOtroCaso)->Arg(10)->Arg(1000);
BENCHMARK(BM_AHost_ComponentesNuevos)->Arg(10)->Arg(1000);

void BM_AWindows(benchmark::State& state) {
  Entorno e(0);
  // This maps the other way, from the host file back to its path on C:.
  fs::path h = e.raiz() / "drive_c" / "QevTmp" / "Sub" / "Update.ini";
  for (auto _ : state) benchmark::DoNotOptimize(e.prefijo().AWindows(h));
}
BENCHMARK(BM_AWindows);

// About 1 MB of sections; the one rewritten sits in the middle.
std::string TextoDeUnMega() {
  std::string t;
  const std::string linea(60, 'l');
  int i = 0;
  // Sections near S1000 take about 639 bytes each, counting the header, ten 62-byte lines, the
  // closing tag and the separator. So the loop stops after roughly 1640 sections, once 1 MiB is
  // reached.
  while (t.size() < (1 << 20)) {
    if (!t.empty()) t += "\r\n";
    std::string n = "S" + std::to_string(i++);
    t += "[" + n + "]\r\n";
    for (int k = 0; k < 10; ++k) t += linea + "\r\n";
    t += "[/" + n + "]";
  }
  return t;
}

void BM_GuardarSeccion_1MB(benchmark::State& state) {
  Entorno e(0);
  ArchivosDelPrefijo fso(e.prefijo());
  const std::string texto = TextoDeUnMega();
  std::ofstream(e.raiz() / "drive_c" / "QevTmp" / "Grande.ini", std::ios::binary) << texto;
  const std::string contenido = "nuevo\r\ncontenido";
  int i = 0;
  for (auto _ : state) {
    // A different section each time, so every write moves one to the end.
    GuardarSeccion(fso, "C:\\QevTmp\\Grande.ini", "S" + std::to_string((i++ * 37) % 1500), contenido);
  }
  // The bytes are counted as the whole file per call, so bytes per second reads as file megabytes
  // per second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(texto.size()));
}
BENCHMARK(BM_GuardarSeccion_1MB)->Unit(benchmark::kMillisecond);

void BM_LeerSeccion_1MB(benchmark::State& state) {
  Entorno e(0);
  ArchivosDelPrefijo fso(e.prefijo());
  const std::string texto = TextoDeUnMega();
  std::ofstream(e.raiz() / "drive_c" / "QevTmp" / "Grande.ini", std::ios::binary) << texto;
  // S800 sits near the middle of the roughly 1640 sections.
  for (auto _ : state) benchmark::DoNotOptimize(LeerSeccion(fso, "C:\\QevTmp\\Grande.ini", "S800"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(texto.size()));
}
BENCHMARK(BM_LeerSeccion_1MB)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
