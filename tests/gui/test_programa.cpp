// The real program on an X server, as a person meets it: a whole run of a
// package opened like the file association does (the path alone), the
// window at the end of the run (saved as a picture in the build folder),
// the error viewer, "Salir", and the cancel button during a long run.
// Pointer clicks go through the X server (xdotool).
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QtTest>
#include <chrono>
#include <thread>

#include "support/paquetes.h"
#include "support/prefijo_temporal.h"

using namespace trelvo::pruebas;
namespace fs = std::filesystem;

namespace {

QString Xdotool(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(TRELVO_XDOTOOL), args);
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The main window: visible, named "Mendral", borderless at its design width.
std::optional<QRect> BuscarVentana(int esperaMs) {
  QElapsedTimer t;
  t.start();
  do {
    const QStringList ids = Xdotool({"search", "--onlyvisible", "--name", "^Mendral$"}).split('\n', Qt::SkipEmptyParts);
    for (const QString& id : ids) {
      QRect g;
      for (const QString& l : Xdotool({"getwindowgeometry", "--shell", id}).split('\n')) {
        const auto kv = l.split('=');
        if (kv.size() != 2) continue;
        if (kv[0] == "X") g.moveLeft(kv[1].toInt());
        if (kv[0] == "Y") g.moveTop(kv[1].toInt());
        if (kv[0] == "WIDTH") g.setWidth(kv[1].toInt());
        if (kv[0] == "HEIGHT") g.setHeight(kv[1].toInt());
      }
      if (g.width() == 544) return g;
    }
    QTest::qWait(50);
  } while (t.elapsed() < esperaMs);
  return std::nullopt;
}

void Pulsar(QPoint p) {
  Xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
  Xdotool({"click", "1"});
}

// Press, move in a few steps, release: a drag with the left button.
void Arrastrar(QPoint desde, QPoint delta) {
  Xdotool({"mousemove", "--sync", QString::number(desde.x()), QString::number(desde.y())});
  Xdotool({"mousedown", "1"});
  for (int i = 1; i <= 4; ++i) {
    const QPoint p = desde + delta * i / 4;
    Xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
    QTest::qWait(30);
  }
  Xdotool({"mouseup", "1"});
  QTest::qWait(100);
}

bool Esperar(const std::function<bool()>& condicion, int ms) {
  QElapsedTimer t;
  t.start();
  while (!condicion()) {
    if (t.elapsed() > ms) return false;
    QTest::qWait(20);
  }
  return true;
}

std::vector<fs::path> Logs(const fs::path& carpeta) {
  std::vector<fs::path> r;
  for (const auto& e : fs::directory_iterator(carpeta))
    if (e.path().filename().string().rfind("Update_", 0) == 0) r.push_back(e.path());
  return r;
}

// The program installed in a folder of its own (its run logs land there),
// with a desktop viewer that notes what it is asked to open.
struct Programa {
  PrefijoTemporal pfx;
  fs::path carpeta = pfx.Raiz() / "programa";
  fs::path abiertos = pfx.Raiz() / "abiertos.txt";
  fs::path flujos = pfx.Raiz() / "flujos.txt";  // where the viewer's standard streams lead
  QProcess proceso;

  Programa() {
    fs::create_directories(carpeta / "bin");
    fs::copy_file(TRELVO_GUI, carpeta / "trelvo");
    PrefijoTemporal::Escribir(
        carpeta / "bin" / "xdg-open",
        "#!/bin/sh\nf=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\nprintf '%s\\n' \"$f\" > '" +
            flujos.string() + "'\nprintf '%s\\n' \"$1\" \"$(pwd)\" >> '" + abiertos.string() + "'\n");
    fs::permissions(carpeta / "bin" / "xdg-open", fs::perms::owner_all);
  }
  ~Programa() {
    if (proceso.state() != QProcess::NotRunning) {
      proceso.kill();
      proceso.waitForFinished(5000);
    }
  }
  void Iniciar(const std::string& linea) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TRELVO_PREFIX", QString::fromStdString(pfx.Raiz().string()));
    // The association the program writes at start goes to this test's folders.
    env.insert("XDG_DATA_HOME", QString::fromStdString((pfx.Raiz() / "datos").string()));
    env.insert("XDG_STATE_HOME", QString::fromStdString((pfx.Raiz() / "estado").string()));
    env.insert("PATH", QString::fromStdString((carpeta / "bin").string()) + ":" + env.value("PATH"));
    env.insert("QT_QPA_PLATFORM", "xcb");
    proceso.setProcessEnvironment(env);
    proceso.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proceso.start(QString::fromStdString((carpeta / "trelvo").string()), {QString::fromStdString(linea)});
    QVERIFY(proceso.waitForStarted());
  }
};

QColor Pixel(const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); }

}  // namespace

class PruebaPrograma : public QObject {
  Q_OBJECT

 private slots:
  // --help and --version need no display and open no dialog: with no X
  // server to talk to, they answer on standard output, exit 0, and make no
  // prefix; a bad option says why.
  void AyudaSinVentana() {
    PrefijoTemporal pfx;
    const fs::path prefijo = pfx.Raiz() / "no-creado";
    struct Caso {
      QStringList args;
      int codigo;
      QString salida, errores;
    } casos[] = {
        {{"--help"}, 0, "Uso: trelvo [OPCIONES] [PARÁMETROS]\n", ""},
        {{"-h", "ORI=x.upd"}, 0, "Uso: trelvo [OPCIONES] [PARÁMETROS]\n", ""},
        {{"--version"}, 0, "trelvo ", ""},
        {{"--desconocida"}, 2, "", "trelvo: opción no válida: --desconocida\n"},
        // The list of runs is text for a terminal: none recorded, nothing printed.
        {{"--corridas", "NP=1"}, 0, "", ""},
        {{"--informe"}, 2, "", "trelvo: la opción --informe necesita un argumento\n"},
        {{"--plan", "ORI=x"}, 2, "", "trelvo: --plan se usa con trelvo-cli\n"},
    };
    for (const Caso& c : casos) {
      QProcess p;
      QProcessEnvironment env;
      env.insert("PATH", "/usr/bin:/bin");
      env.insert("TRELVO_PREFIX", QString::fromStdString(prefijo.string()));
      env.insert("XDG_DATA_HOME", QString::fromStdString((pfx.Raiz() / "datos").string()));
      p.setProcessEnvironment(env);
      p.start(QStringLiteral(TRELVO_GUI), c.args);
      QVERIFY(p.waitForFinished(20000));
      QCOMPARE(p.exitCode(), c.codigo);
      const QString out = QString::fromUtf8(p.readAllStandardOutput());
      const QString err = QString::fromUtf8(p.readAllStandardError());
      QVERIFY2(c.salida.isEmpty() ? out.isEmpty() : out.startsWith(c.salida),
               qPrintable(c.args.join(" ") + ": " + out));
      QVERIFY2(c.errores.isEmpty() ? err.isEmpty() : err.startsWith(c.errores), qPrintable(err));
      QVERIFY(!fs::exists(prefijo));
      QVERIFY(!fs::exists(pfx.Raiz() / "datos"));
    }
  }

  // The window program as a host application or an administrator's tool
  // calls it: a run stopped by SIGTERM during a pause leaves its report
  // (cancelled, valid against the schema, with the change made before the
  // pause); --deshacer NP=1,CT=1 undoes that run and closes by itself;
  // --corridas lists it as undone on standard output.
  void InformeDeshacerYCorridas() {
    PrefijoTemporal pfx;
    auto lanzar = [&](QProcess& p, const QStringList& args) {
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("TRELVO_PREFIX", QString::fromStdString(pfx.Raiz().string()));
      env.insert("XDG_DATA_HOME", QString::fromStdString((pfx.Raiz() / "datos").string()));
      env.insert("XDG_STATE_HOME", QString::fromStdString((pfx.Raiz() / "estado").string()));
      env.insert("QT_QPA_PLATFORM", "offscreen");
      p.setProcessEnvironment(env);
      p.start(QStringLiteral(TRELVO_GUI), args);
      QVERIFY(p.waitForStarted());
    };
    const fs::path paquete = pfx.Raiz() / "p.upd";
    CrearPaquete(paquete, {{"Update.ini",
                            "[GUARDARARCH] C:\\Dest\\antes.txt x A T\r\n"
                            "[PAUSAR] 60\r\n"
                            "[GUARDARARCH] C:\\Dest\\despues.txt x A T\r\n"}});
    const fs::path informe = pfx.Raiz() / "informe.json";
    QProcess corrida;
    lanzar(corrida, {"--informe", QString::fromStdString(informe.string()),
                     QString::fromStdString("ORI=" + paquete.string() + ",DST=C:\\Dest,GL=0,CT=1")});
    QVERIFY(Esperar([&] { return fs::exists(pfx.EnC("Dest/antes.txt")); }, 30000));
    corrida.terminate();  // SIGTERM, during the pause
    QVERIFY(corrida.waitForFinished(20000));
    QCOMPARE(corrida.exitStatus(), QProcess::NormalExit);
    QCOMPARE(corrida.exitCode(), 2);
    QVERIFY(!fs::exists(pfx.EnC("Dest/despues.txt")));

    QProcess validar;
    validar.setProcessChannelMode(QProcess::MergedChannels);
    validar.start("python3",
                  {"-c",
                   "import json,sys,jsonschema; s=json.load(open(sys.argv[1])); d=json.load(open(sys.argv[2])); "
                   "jsonschema.Draft202012Validator(s).validate(d)",
                   QStringLiteral(TRELVO_ESQUEMA), QString::fromStdString(informe.string())});
    QVERIFY(validar.waitForFinished(30000));
    QVERIFY2(validar.exitCode() == 0, validar.readAll().constData());
    const QJsonObject j = QJsonDocument::fromJson(QByteArray::fromStdString(PrefijoTemporal::Leer(informe))).object();
    QCOMPARE(j["programa"].toString(), QStringLiteral("trelvo"));
    QCOMPARE(j["resultado"].toString(), QStringLiteral("cancelada"));
    QCOMPARE(j["codigo"].toInt(), 2);
    // (The signal may land just before the pause starts: its line is not asked for.)
    QVERIFY(j["estado"].toArray().contains(QStringLiteral("Iniciando Actualización")));
    bool antes = false;
    for (const auto c : j["cambios"].toArray())
      antes = antes || (c.toObject()["accion"].toString() == "creado" &&
                        c.toObject()["ruta"].toString().toStdString() == pfx.EnC("Dest/antes.txt").string());
    QVERIFY(antes);
    const QString id = j["corrida"].toObject()["id"].toString();
    QVERIFY(!id.isEmpty());

    QProcess deshacer;
    lanzar(deshacer, {"--deshacer", "NP=1,CT=1"});
    QVERIFY(deshacer.waitForFinished(30000));
    QCOMPARE(deshacer.exitCode(), 0);
    QVERIFY(!fs::exists(pfx.EnC("Dest/antes.txt")));

    QProcess lista;
    lanzar(lista, {"--corridas"});
    QVERIFY(lista.waitForFinished(30000));
    QCOMPARE(lista.exitCode(), 0);
    const QString salida = QString::fromUtf8(lista.readAllStandardOutput());
    QVERIFY2(salida.startsWith(id + "\t") && salida.endsWith("\tdeshecha\n"), qPrintable(salida));
  }

  void CorridaCompletaConErrores() {
    Programa prog;
    const fs::path paquete = prog.pfx.Raiz() / "mis paquetes" / "Versión 2.upd";
    fs::create_directories(paquete.parent_path());
    CrearPaquete(paquete, {{"Update.ini", "[Primero]\r\n[BORRARARCH] C:\\no\\existe.txt\r\n[/Primero]\r\n"},
                           {"a.txt", "hola"},
                           {"datos/b.txt", "chau"}});
    prog.Iniciar(paquete.string());

    const auto g = BuscarVentana(20000);
    QVERIFY2(g, "the window did not show");
    QCOMPARE(g->size(), QSize(544, 352));
    const QRect pantalla = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(g->topLeft(), QPoint((pantalla.width() - 544) / 2, (pantalla.height() - 352) / 2));
    QVERIFY(Esperar([&] { return !Logs(prog.carpeta).empty(); }, 30000));
    QTest::qWait(500);

    const QImage captura = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(*g);
    const QString archivo = QStringLiteral(TRELVO_CAPTURAS "/trelvo-fin-de-corrida.png");
    QVERIFY(captura.save(archivo));
    qInfo("window at the end of the run: %s", qPrintable(archivo));
    // Brown at the top of the window, black at its foot.
    QVERIFY(Pixel(captura, 3, 2).red() > 150 && Pixel(captura, 3, 2).blue() < 30);
    QCOMPARE(Pixel(captura, 3, 349), QColor(0, 0, 0));
    // The bar full, red for a run with errors; the list pale yellow.
    QCOMPARE(Pixel(captura, 7 + 530 - 4, 18), QColor(255, 0, 0));
    QCOMPARE(Pixel(captura, 505, 285), QColor(255, 239, 208));
    // "Ver Errores" shows: not the window's black there.
    QVERIFY(Pixel(captura, 12 + 37, 330 + 12) != QColor(0, 0, 0));

    // The error viewer opens the error log in the working folder.
    Pulsar(g->topLeft() + QPoint(12 + 37, 330 + 8));
    QVERIFY(Esperar([&] { return fs::exists(prog.abiertos); }, 10000));
    QTest::qWait(200);
    const std::string log = prog.pfx.EnC("QevTmp/Err.Log").string();
    QCOMPARE(PrefijoTemporal::Leer(prog.abiertos), log + "\n" + prog.pfx.EnC("QevTmp").string() + "\n");
    QVERIFY(PrefijoTemporal::Leer(log).find("Ejecutar Ini->Borrando Archivo: C:\\no\\existe.txt") != std::string::npos);
    // The viewer has standard streams of its own: a caller reading the
    // program's standard error is not held by it.
    QCOMPARE(PrefijoTemporal::Leer(prog.flujos), std::string("/dev/null\n/dev/null\n/dev/null\n"));
    QVERIFY(prog.proceso.state() == QProcess::Running);

    // Dragged by its inner area (between the buttons), then sized by its bottom edge.
    Arrastrar(g->topLeft() + QPoint(140, 340), QPoint(-100, -60));
    const auto movida = BuscarVentana(2000);
    QVERIFY(movida);
    QCOMPARE(*movida, g->translated(-100, -60));
    Arrastrar(movida->topLeft() + QPoint(300, 350), QPoint(0, 40));
    QVERIFY(Esperar(
        [&] {
          auto v = BuscarVentana(0);
          return v && v->height() == 392;
        },
        2000));

    // The files reached the package's folder; "Salir", laid out again at the
    // new foot of the window, ends with the errors status.
    QCOMPARE(PrefijoTemporal::Leer(paquete.parent_path() / "datos" / "b.txt"), std::string("chau"));
    Pulsar(movida->topLeft() + QPoint(200 + 72, 392 - 22 + 8));
    QVERIFY(prog.proceso.waitForFinished(10000));
    QCOMPARE(prog.proceso.exitStatus(), QProcess::NormalExit);
    QCOMPARE(prog.proceso.exitCode(), 1);
  }

  void CompactaEsperandoElInicio() {
    Programa prog;
    const fs::path paquete = prog.pfx.Raiz() / "p.upd";
    CrearPaquete(paquete, {{"a.txt", "hola"}});
    const fs::path destino = prog.pfx.Raiz() / "destino";
    prog.Iniciar(paquete.string() + ",ACT=0,VE=0,DST=" + destino.string());

    const auto g = BuscarVentana(20000);
    QVERIFY2(g, "the window did not show");
    QCOMPARE(g->height(), 59);
    QTest::qWait(300);
    const QImage captura = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(*g);
    const QString archivo = QStringLiteral(TRELVO_CAPTURAS "/trelvo-compacta-inicio.png");
    QVERIFY(captura.save(archivo));
    qInfo("compact window waiting for the start button: %s", qPrintable(archivo));
    // Both buttons 5 pixels below the list's place; nothing ran yet.
    QVERIFY(Pixel(captura, 121 + 72, 37 + 12) != QColor(0, 0, 0));
    QVERIFY(Pixel(captura, 278 + 72, 37 + 12) != QColor(0, 0, 0));
    QCOMPARE(PrefijoTemporal::ArchivosEn(destino), 0);
    // The focus starts on "Iniciar": its dotted frame (white dots inside its
    // border), none on "Cancelar".
    auto puntosBlancos = [&](int izquierda) {
      int n = 0;
      for (int x = izquierda + 3; x < izquierda + 145 - 3; ++x) n += Pixel(captura, x, 37 + 2) == QColor(Qt::white);
      return n;
    };
    QVERIFY2(puntosBlancos(278) > 30, "no focus mark on Iniciar");
    QCOMPARE(puntosBlancos(121), 0);

    Pulsar(g->topLeft() + QPoint(278 + 72, 37 + 8));
    QVERIFY(Esperar([&] { return !Logs(prog.carpeta).empty(); }, 30000));
    QCOMPARE(PrefijoTemporal::Leer(destino / "a.txt"), std::string("hola"));
    QTest::qWait(300);
    Pulsar(g->topLeft() + QPoint(200 + 72, 37 + 8));
    QVERIFY(prog.proceso.waitForFinished(10000));
    QCOMPARE(prog.proceso.exitCode(), 0);
  }

  // The whole program by keyboard on the X server: the focus mark on
  // "Iniciar" at the start (saved as a picture), Enter starts the run, Tab
  // moves the mark, Enter once the run ended is "Salir".
  void SoloConElTeclado() {
    Programa prog;
    const fs::path paquete = prog.pfx.Raiz() / "p.upd";
    CrearPaquete(paquete, {{"a.txt", "hola"}});
    const fs::path destino = prog.pfx.Raiz() / "destino";
    prog.Iniciar(paquete.string() + ",ACT=0,DST=" + destino.string());
    const auto g = BuscarVentana(20000);
    QVERIFY2(g, "the window did not show");
    QTest::qWait(300);
    const QImage inicio = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(*g);
    const QString archivo = QStringLiteral(TRELVO_CAPTURAS "/trelvo-foco-en-iniciar.png");
    QVERIFY(inicio.save(archivo));
    qInfo("focus mark on the start button: %s", qPrintable(archivo));
    auto puntosBlancos = [](const QImage& img, int izquierda) {
      int n = 0;
      for (int x = izquierda + 3; x < izquierda + 145 - 3; ++x) n += QColor(img.pixel(x, 330 + 2)) == QColor(Qt::white);
      return n;
    };
    QVERIFY2(puntosBlancos(inicio, 278) > 30, "no focus mark on Iniciar");
    QCOMPARE(puntosBlancos(inicio, 121), 0);
    // Tab: the mark moves to "Cancelar"; Shift+Tab brings it back.
    Xdotool({"key", "--clearmodifiers", "Tab"});
    QTest::qWait(200);
    const QImage tab = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(*g);
    QVERIFY(puntosBlancos(tab, 121) > 30);
    QCOMPARE(puntosBlancos(tab, 278), 0);
    Xdotool({"key", "--clearmodifiers", "shift+Tab"});
    QTest::qWait(200);

    Xdotool({"key", "--clearmodifiers", "Return"});
    QVERIFY(Esperar([&] { return !Logs(prog.carpeta).empty(); }, 30000));
    QCOMPARE(PrefijoTemporal::Leer(destino / "a.txt"), std::string("hola"));
    QTest::qWait(300);
    Xdotool({"key", "--clearmodifiers", "Return"});
    QVERIFY(prog.proceso.waitForFinished(10000));
    QCOMPARE(prog.proceso.exitCode(), 0);
  }

  void CancelarDuranteUnaCorridaLarga() {
    Programa prog;
    const fs::path paquete = prog.pfx.Raiz() / "largo.upd";
    std::vector<EntradaPaquete> entradas;
    for (int i = 0; i < 30000; ++i)
      entradas.push_back({"d/f" + std::to_string(i) + ".txt", "contenido " + std::to_string(i)});
    CrearPaquete(paquete, entradas);
    const fs::path destino = prog.pfx.Raiz() / "destino";
    prog.Iniciar(paquete.string() + ",DST=" + destino.string());

    const auto g = BuscarVentana(20000);
    QVERIFY2(g, "the window did not show");
    QVERIFY(Esperar([&] { return fs::exists(prog.pfx.EnC("QevTmp/d/f200.txt")); }, 30000));
    QElapsedTimer desde;
    qint64 fin = -1;
    QObject::connect(&prog.proceso, &QProcess::finished, [&] { fin = desde.elapsed(); });
    Pulsar(g->topLeft() + QPoint(200 + 72, 330 + 8));
    desde.start();
    // The window goes at once.
    QVERIFY(Esperar([] { return !BuscarVentana(0); }, 2000));

    // And the program ends at once, writing nothing more.
    const bool termino = Esperar([&] { return fin >= 0; }, 3000);
    if (!termino) prog.proceso.waitForFinished(120000);
    qInfo("program ended %lld ms after the press, status %d", fin, prog.proceso.exitCode());
    QCOMPARE(prog.proceso.exitStatus(), QProcess::NormalExit);
    QCOMPARE(PrefijoTemporal::ArchivosEn(destino), 0);
    QVERIFY(Logs(prog.carpeta).empty());
    QCOMPARE(prog.proceso.exitCode(), 2);
    QVERIFY(termino);
  }
};

QTEST_MAIN(PruebaPrograma)
#include "test_programa.moc"
