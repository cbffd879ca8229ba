// The window and its dialogs, offscreen, driven by the core where a run is
// involved: layout, dragging, progress, the status list, the prompts, the
// end of a run and the error viewer.
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <deque>
#include <functional>

#include "app/mendral.h"
#include "db/odbc.h"
#include "eval/cifrado.h"
#include "gui/contra.h"
#include "gui/degradado.h"
#include "gui/deshacer.h"
#include "gui/persona_ventana.h"
#include "support/paquetes.h"
#include "support/persona_falsa.h"
#include "support/prefijo_temporal.h"
#include "winsvc/diario.h"
#include "winsvc/web_curl.h"
#include "winsvc/zip.h"

using namespace trelvo;
using namespace trelvo::gui;
using namespace trelvo::pruebas;
namespace fs = std::filesystem;

namespace {

// One run of the core with the window as the person, on a prefix of its own.
struct UnaCorrida {
  // The temporary prefix comes first because every later member either takes its file system or
  // registry or is handed to ctx, and C++ builds members in declaration order.
  PrefijoTemporal pfx;
  RelojFijo reloj;
  AzarGuionado azar;
  LanzadorFalso lanzador;
  PersonaVentana persona;
  FabricaOdbc basedatos{pfx.archivos()};
  WebCurl web;
  FabricaZip paquetes;
  // Built in the constructor from the members declared above it; the two members after it, m and
  // sola, take ctx, so ctx must stay declared before them.
  Contexto ctx;
  Mendral m;
  // A run object of its own, for the status sink alone.
  trelvo::Corrida sola{ctx};
  // Every path the window asked to open, in order; VerErrores expects one entry per click on "Ver
  // Errores".
  std::vector<QString> abiertos;

  UnaCorrida()
      : ctx{persona,
            reloj,
            azar,
            pfx.archivos(),
            pfx.registro(),
            lanzador,
            basedatos,
            web,
            paquetes,
            pfx.regional(),
            (pfx.Raiz() / "programa").string(),
            (pfx.Raiz() / "estado").string(),
            (pfx.Raiz() / "actual").string()},
        m(ctx) {
    // Only "programa" and "actual" are created here; CancelarDuranteLaCorrida checks afterwards
    // that "programa" is still empty.
    fs::create_directories(pfx.Raiz() / "programa");
    fs::create_directories(pfx.Raiz() / "actual");
    // Gives the window a translator from Windows-style paths to host paths under this prefix; the
    // folder dialogs rely on it, so "C:\Programa" opens in the prefix's own Programa folder.
    persona.FijarTraductor([this](const std::string& r) { return pfx.archivos().AHost(r).string(); });
    // Ties the window's "Ver Errores" button to the core's error viewer, so clicking it in
    // VerErrores ends in a call to the file opener below.
    persona.AlVerErrores([this] { m.VerErrores(); });
    // The opener records each path it is asked to open and reports success without launching
    // anything, so the tests can count and compare the opened paths through abiertos.
    persona.FijarAbridor([this](const QString& ruta) {
      abiertos.push_back(ruta);
      return true;
    });
  }
  // The window owned by the PersonaVentana; persona.Ventana() hands out the same frmMendral on
  // every call, and the tests drive and inspect it through this reference.
  frmMendral& v() { return persona.Ventana(); }
  // Copies the status model's lines in row order, read through Total and Linea rather than through
  // Qt's row interface.
  std::vector<std::string> Lineas() {
    std::vector<std::string> r;
    for (std::size_t i = 0; i < v().Modelo->Total(); ++i) r.push_back(v().Modelo->Linea(i));
    return r;
  }
};

// Answers the modal dialogs that open, one action per dialog, in order, each
// from inside the dialog's own event loop.
class Guion : public QObject {
 public:
  using Accion = std::function<void(QWidget*)>;
  // Starts a 5 ms poll on construction, so the Guion must exist before the call that opens the
  // first dialog; the poll then fires inside that dialog's own modal loop.
  explicit Guion(std::initializer_list<Accion> acciones) : acciones_(acciones) {
    connect(&reloj_, &QTimer::timeout, this, [this] {
      QWidget* w = QApplication::activeModalWidget();
      // Returns without acting when no modal dialog is up, when the one up has already had its
      // action, or when every action is used up; this keeps one action per dialog even though the
      // timer fires many times while a dialog is open.
      if (!w || w == ultimo_ || acciones_.empty()) return;
      // ultimo_ is a QPointer, so it becomes null once the dialog is destroyed; a later dialog
      // that happens to reuse the same address is still treated as new.
      ultimo_ = w;
      // The action is moved out and popped before it runs, so a dialog the action opens or closes
      // sees the next action already at the front.
      Accion a = std::move(acciones_.front());
      acciones_.pop_front();
      a(w);
    });
    reloj_.start(5);
  }
  // True once every scripted dialog has appeared and been answered; the tests check this so that a
  // dialog that never opened does not go unnoticed.
  bool Terminado() const { return acciones_.empty(); }

 private:
  std::deque<Accion> acciones_;
  QPointer<QWidget> ultimo_;
  QTimer reloj_;
};

// Finds a named child of any type T under w, searching recursively as findChild does.
template <typename T>
T* Hijo(QWidget* w, const QString& nombre) {
  T* h = w->findChild<T*>(nombre);
  // qFatal aborts the whole test binary, so a renamed control fails loudly instead of crashing
  // later on a null pointer.
  if (!h) qFatal("no child %s", qPrintable(nombre));
  return h;
}

// Returns the first button under w whose text equals texto exactly, so "Sí" and "Si" are different
// buttons.
QAbstractButton* BotonConTexto(QWidget* w, const QString& texto) {
  for (auto* b : w->findChildren<QAbstractButton*>())
    if (b->text() == texto) return b;
  // qFatal does not return, which is why the function has no return after the loop.
  qFatal("no button %s", qPrintable(texto));
}

// Replaces whatever the prompt's "txtPass" field holds with texto, then sends Return to accept the
// dialog.
void Escribir(QWidget* dialogo, const QString& texto) {
  auto* txt = Hijo<QLineEdit>(dialogo, QStringLiteral("txtPass"));
  txt->clear();
  QTest::keyClicks(txt, texto);
  QTest::keyClick(txt, Qt::Key_Return);
}

// Reads the accessible name Qt reports for o, or an empty string when o has no accessible
// interface.
QString Nombre(QObject* o) {
  QAccessibleInterface* i = QAccessible::queryAccessibleInterface(o);
  return i ? i->text(QAccessible::Name) : QString();
}

}  // namespace

// Each private slot is one test; QtTest runs them in declaration order, and every test that needs
// the core builds its own UnaCorrida, so no test sees another's prefix or window.
class PruebaVentana : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // Arial is asked for; fontconfig must give its metric twin.
    QCOMPARE(QFontInfo(Fuente(8.25, false)).family(), QStringLiteral("Liberation Sans"));
  }

  void Degradados() {
    // Pieces are separated by "*" and each becomes one colour; the expected values show the low
    // byte read as red, e.g. 16576 = 64·256 + 192 gives red 192, green 64, blue 0.
    const QList<QColor> v = ColoresDeTexto("16576*0*0");
    QCOMPARE(v, (QList<QColor>{QColor(192, 64, 0), QColor(0, 0, 0), QColor(0, 0, 0)}));
    // 33023 = 128·256 + 255, so the second piece is red 255, green 128, blue 0, the orange the bar
    // uses.
    QCOMPARE(ColoresDeTexto("0*33023*33023")[1], QColor(255, 128, 0));
    // A string with two pieces gives two colours: 986895 has 15 in each byte, and 9543605 =
    // 145·65536 + 159·256 + 181 gives (181, 159, 145).
    QCOMPARE(ColoresDeTexto("986895*9543605"), (QList<QColor>{QColor(15, 15, 15), QColor(181, 159, 145)}));
    // Of the five pieces "12", "x", "", "99999999" and "7", only two are expected to yield a
    // colour.
    QCOMPARE(ColoresDeTexto("12*x**99999999*7").size(), 2);  // not-a-colour pieces are skipped
    QVERIFY(ColoresDeTexto("").isEmpty());
    // Mode 1 runs left to right, mode 4 top to bottom.
    QImage img(100, 100, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
      QPainter p(&img);
      PintarDegradado(p, QRectF(0, 0, 100, 50), ColoresDeTexto("0*33023"), 1);
      PintarDegradado(p, QRectF(0, 50, 100, 50), ColoresDeTexto("255*16711680"), 4);
    }
    // In mode 1 the left column starts near black and the right column ends near orange-red, and
    // two rows of the same column match, so colour depends only on x.
    QVERIFY(QColor(img.pixel(1, 10)).red() < 10);
    QVERIFY(QColor(img.pixel(98, 10)).red() > 245);
    QCOMPARE(QColor(img.pixel(1, 10)), QColor(img.pixel(1, 40)));
    QVERIFY(QColor(img.pixel(50, 51)).red() > 245);   // red at the top
    QVERIFY(QColor(img.pixel(50, 98)).blue() > 245);  // blue at the bottom
    // In mode 4 two pixels on the same row far apart match, so the bottom half's colour depends
    // only on y.
    QCOMPARE(QColor(img.pixel(2, 60)), QColor(img.pixel(97, 60)));
  }

  // Checks the fixed 544×352 design layout and how the controls follow a resize.
  void DisposicionDeDisenio() {
    frmMendral v;
    v.show();
    QCOMPARE(v.size(), QSize(544, 352));
    QCOMPARE(v.windowTitle(), QStringLiteral("Mendral"));
    QVERIFY(v.windowFlags() & Qt::FramelessWindowHint);
    // Both buttons.
    v.FijarInicio(true);
    const Disposicion& d = v.DisposicionActual();
    QVERIFY(d.inicioVisible);
    // With both buttons shown, the pair is centred: 121 + 145 + 12 + 145 = 423, and (121 + 423) /
    // 2 = 272, half of 544; "Iniciar" starts at 121 + 145 + 12 = 278.
    QCOMPARE(d.cancelar.topLeft(), QPointF(121, 330));
    QCOMPARE(d.iniciar.topLeft(), QPointF(278, 330));
    QCOMPARE(v.cbCancelar->geometry(), QRect(121, 330, 145, 17));
    QCOMPARE(v.cbIniciar->geometry(), QRect(278, 330, 145, 17));
    QVERIFY(v.cbIniciar->isVisible());
    // The bar is 544 − 14 = 530 wide, the list 544 − 20 = 524 wide and 352 − 59 = 293 tall, and
    // the buttons' row sits at 352 − 22 = 330.
    QCOMPARE(v.Barra->geometry(), QRect(7, 8, 530, 20));
    QCOMPARE(v.LstEstado->geometry(), QRect(10, 32, 524, 293));
    QCOMPARE(v.cbVerErr->geometry(), QRect(12, 330, 74, 17));
    QVERIFY(!v.cbVerErr->isVisible());
    // The cancel button alone, centred on half a pixel.
    v.FijarInicio(false);
    // Alone, the cancel button is placed at (544 − 145) / 2 = 199.5; the widget's integer geometry
    // rounds that to 200.
    QCOMPARE(v.DisposicionActual().cancelar.topLeft(), QPointF(199.5, 330));
    QCOMPARE(v.cbCancelar->geometry(), QRect(200, 330, 145, 17));
    QVERIFY(!v.cbIniciar->isVisible());
    QCOMPARE(v.cbCancelar->text(), QStringLiteral("Cancelar"));
    // Another size: everything follows the window.
    v.FijarInicio(true);
    v.resize(700, 500);
    // The same rules at 700×500: (700 − 302) / 2 = 199 and 199 + 157 = 356, buttons at 500 − 22 =
    // 478, bar 700 − 14 = 686, list 700 − 20 = 680 by 500 − 59 = 441.
    QCOMPARE(v.cbCancelar->geometry(), QRect(199, 478, 145, 17));
    QCOMPARE(v.cbIniciar->geometry(), QRect(356, 478, 145, 17));
    QCOMPARE(v.Barra->geometry(), QRect(7, 8, 686, 20));
    QCOMPARE(v.LstEstado->geometry(), QRect(10, 32, 680, 441));
    QCOMPARE(v.cbVerErr->y(), 478);
  }

  // The compact window keeps its position and drops to 59 pixels tall with the list hidden; the
  // buttons still follow the bottom edge at 59 − 22 = 37.
  void VentanaCompacta() {
    frmMendral v;
    const QPoint antes = v.pos();
    v.Compacta();
    v.show();
    QCOMPARE(v.pos(), antes);
    QCOMPARE(v.size(), QSize(544, 59));
    QVERIFY(!v.LstEstado->isVisible());
    QCOMPARE(v.cbCancelar->y(), 37);
    // In compact mode the layout gives the list a height of exactly zero, not merely a hidden
    // widget.
    QCOMPARE(v.DisposicionActual().lista.height(), 0.0);
    v.FijarInicio(true);
    QCOMPARE(v.cbIniciar->y(), 37);
  }

  void CentradaEnLaPantalla() {
    frmMendral v;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The window starts centred in the primary screen's available area; the expected point uses
    // integer division, so an odd leftover pixel goes to the right and bottom.
    QCOMPARE(v.pos(), QPoint(area.x() + (area.width() - 544) / 2, area.y() + (area.height() - 352) / 2));
  }

  // Each row pairs a point in a 544×352 window with the zone code and pointer frmMendral::Zona and
  // Puntero must give for it.
  void ZonasDeArrastre_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("zona");
    QTest::addColumn<int>("puntero");
    const int mover = int(Qt::ArrowCursor), we = int(Qt::SizeHorCursor), ns = int(Qt::SizeVerCursor);
    QTest::newRow("dentro") << 300 << 30 << 2 << mover;
    // (6, 6) is still inside, so the sizing border on the left and top is at most 6 pixels deep,
    // and (5, 100) already counts as the left edge.
    QTest::newRow("dentro junto al borde") << 6 << 6 << 2 << mover;
    QTest::newRow("borde izquierdo") << 5 << 100 << 10 << we;
    // 539 = 544 − 5 is the right edge, and 347 = 352 − 5 is the first row of the bottom edge; 349,
    // three pixels from the bottom, belongs to the same zone.
    QTest::newRow("borde derecho") << 539 << 100 << 11 << we;
    QTest::newRow("borde superior") << 300 << 5 << 12 << ns;
    QTest::newRow("3 px del borde inferior") << 300 << 349 << 15 << ns;
    QTest::newRow("borde inferior exacto") << 300 << 347 << 15 << ns;
    // At the corners the expected codes are the top and bottom edges' own, so vertical sizing
    // takes precedence over horizontal sizing there.
    QTest::newRow("esquina superior izquierda") << 2 << 2 << 12 << ns;
    QTest::newRow("esquina inferior derecha") << 542 << 350 << 15 << ns;
  }
  void ZonasDeArrastre() {
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, zona);
    QFETCH(int, puntero);
    // The static functions are checked first, without a window, on the design size.
    QCOMPARE(int(frmMendral::Zona(x, y, 544, 352)), zona);
    QCOMPARE(int(frmMendral::Puntero(frmMendral::Zona(x, y, 544, 352), false)), puntero);
    // The pointer follows the mouse over the window.
    frmMendral v;
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    QMouseEvent mover(QEvent::MouseMove, QPointF(x, y), v.mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&v, &mover);
    // The window's own pointer is only compared where no child widget covers the point; over a
    // child, the pointer Qt shows is the child's own.
    if (QWidget* w = v.childAt(x, y); !w) QCOMPARE(int(v.cursor().shape()), puntero);
  }

  void PunteroSobreLosControles() {
    frmMendral v;
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    auto mover = [&](QWidget* w, QPoint p) {
      QMouseEvent e(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton,
                    Qt::NoModifier);
      QApplication::sendEvent(w, &e);
    };
    // From the top edge onto the bar, and from the bottom edge onto the list:
    // the sizing pointer does not stay behind.
    mover(&v, QPoint(300, 2));
    QCOMPARE(v.cursor().shape(), Qt::SizeVerCursor);
    mover(v.Barra, QPoint(100, 10));
    QCOMPARE(v.cursor().shape(), Qt::ArrowCursor);
    mover(&v, QPoint(300, 350));
    QCOMPARE(v.cursor().shape(), Qt::SizeVerCursor);
    // Moves over the list go to its viewport, since that is the widget that receives the list's
    // mouse events.
    mover(v.LstEstado->viewport(), QPoint(100, 100));
    QCOMPARE(v.cursor().shape(), Qt::ArrowCursor);
    // The buttons keep their own pointer.
    QCOMPARE(v.cbCancelar->cursor().shape(), Qt::PointingHandCursor);
  }

  void ArrastrarMueveYDimensiona() {
    frmMendral v;
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    // Simulates a drag as one press, four equal steps and one release, all sent to the same widget
    // w with matching local and global positions; the window is expected to follow the global
    // positions.
    auto arrastrar = [&](QWidget* w, QPoint desde, QPoint delta) {
      const QPointF g = w->mapToGlobal(QPointF(desde));
      QMouseEvent pulsar(QEvent::MouseButtonPress, QPointF(desde), g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(w, &pulsar);
      for (int i = 1; i <= 4; ++i) {
        const QPointF p = QPointF(desde) + QPointF(delta) * i / 4.0;
        QMouseEvent mover(QEvent::MouseMove, p, g + QPointF(delta) * i / 4.0, Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(w, &mover);
      }
      QMouseEvent soltar(QEvent::MouseButtonRelease, QPointF(desde + delta), g + QPointF(delta), Qt::LeftButton,
                         Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(w, &soltar);
    };
    // 3 pixels from the bottom edge: the window grows downwards.
    QRect g = v.geometry();
    // A press at y = 349, inside the bottom edge, dragged 40 down: 352 + 40 = 392 high, and the
    // cancel button follows to 392 − 22.
    arrastrar(&v, QPoint(300, 349), QPoint(0, 40));
    QCOMPARE(v.geometry(), QRect(g.x(), g.y(), 544, 392));
    QCOMPARE(v.cbCancelar->y(), 392 - 22);
    // The left edge: the right side stays put.
    g = v.geometry();
    // The left edge dragged 30 to the right: x grows by 30 and width shrinks from 544 to 514, so
    // the right edge stays where it was.
    arrastrar(&v, QPoint(2, 100), QPoint(30, 0));
    QCOMPARE(v.geometry(), QRect(g.x() + 30, g.y(), 514, 392));
    // Inside the window, and on the bar: the window moves, same size.
    g = v.geometry();
    // A drag from inside the window moves it by (−25, 15); the second drag, started on the bar,
    // adds (10, 20), giving (−15, 35) from g in total.
    arrastrar(&v, QPoint(300, 30), QPoint(-25, 15));
    QCOMPARE(v.geometry(), g.translated(-25, 15));
    arrastrar(v.Barra, QPoint(100, 10), QPoint(10, 20));
    QCOMPARE(v.geometry(), g.translated(-15, 35));
    // Over the list with the left button down.
    g = v.geometry();
    // A left-button drag started over the list's viewport also moves the window instead of only
    // selecting rows.
    arrastrar(v.LstEstado->viewport(), QPoint(100, 100), QPoint(40, -20));
    QCOMPARE(v.geometry(), g.translated(40, -20));
    // Never below its smallest size.
    arrastrar(&v, QPoint(300, v.height() - 2), QPoint(0, -1000));
    QCOMPARE(v.height(), v.minimumHeight());
  }

  void ProgresoDesdeElNucleo() {
    UnaCorrida c;
    frmMendral& v = c.v();
    v.show();
    // The bar's inner width is 526, four less than its 530-pixel widget, and all painted widths
    // below are measured against it.
    const int interior = v.Barra->AnchoInterior();
    QCOMPARE(interior, 526);

    // Progress goes through the core's own Corrida, while Volcar pushes the pending state to the
    // screen, so the checks see what the run reported.
    c.sola.MostrarProgreso(33.333f);
    v.Volcar();
    // The caption keeps two decimals with a comma, and the painted width truncates: 526 · 33.333 /
    // 100 = 175.33 gives 175 pixels.
    QCOMPARE(v.LblPorc->text(), QStringLiteral("Actualizando 33,33 %"));
    QCOMPARE(v.Barra->AnchoPintado(), int(526 * 33.333f / 100));
    // Centred in the bar: left = (inner width - label width) / 2.
    QCOMPARE(v.LblPorc->x() - BarraProgreso::kBorde, (interior - v.LblPorc->width()) / 2);
    QVERIFY(v.LblPorc->width() >= 121);
    const QImage dibujo = v.Barra->Dibujo().toImage();
    const qreal dpr = v.Barra->Dibujo().devicePixelRatio();
    // Pixel 170 is inside the painted 175 pixels, so it shows the gradient's orange end; pixel 300
    // lies beyond and shows the grey of an empty bar; dpr turns logical positions into the
    // pixmap's device pixels.
    QVERIFY(QColor(dibujo.pixel(int(170 * dpr), int(8 * dpr))).red() > 230);              // orange end
    QCOMPARE(QColor(dibujo.pixel(int(300 * dpr), int(8 * dpr))), QColor(192, 192, 192));  // grey beyond

    // 150: nothing changes, not even the core's percentage.
    c.sola.MostrarProgreso(150);
    v.Volcar();
    // A value above 100 is dropped by the core itself as well as by the window, which keep 33.333.
    QCOMPARE(c.sola.ProgresoActual(), 33.333f);
    QCOMPARE(v.ProgresoActual(), double(33.333f));
    QCOMPARE(v.LblPorc->text(), QStringLiteral("Actualizando 33,33 %"));
    QCOMPARE(v.Barra->AnchoPintado(), int(526 * 33.333f / 100));

    // Lower values paint over: only 0 clears.
    c.sola.MostrarProgreso(80);
    // 80 then 50 before one repaint: the last value wins; 50 % of 526 is 263.
    c.sola.MostrarProgreso(50);
    v.Volcar();
    c.sola.MostrarProgreso(50);
    v.Volcar();
    QCOMPARE(v.LblPorc->text(), QStringLiteral("Actualizando 50 %"));
    QCOMPARE(v.Barra->AnchoPintado(), 263);
    c.sola.MostrarProgreso(0);
    v.Volcar();
    QCOMPARE(v.LblPorc->text(), QStringLiteral("Actualizando 0 %"));
    QCOMPARE(v.Barra->AnchoPintado(), 0);
    // After 0 even the pixel at (2, 2) is the empty bar's grey.
    QCOMPARE(QColor(v.Barra->Dibujo().toImage().pixel(2, 2)), QColor(192, 192, 192));
    c.sola.MostrarProgreso(100);
    v.Volcar();
    QCOMPARE(v.LblPorc->text(), QStringLiteral("Actualizando 100 %"));
    QCOMPARE(v.Barra->AnchoPintado(), 526);
    // A wider window: the bar is drawn again at its new width.
    v.resize(744, 352);
    QCOMPARE(v.Barra->AnchoPintado(), 726);
    QCOMPARE(v.LblPorc->x() - BarraProgreso::kBorde, (726 - v.LblPorc->width()) / 2);
  }

  void ListaDeEstado() {
    UnaCorrida c;
    frmMendral& v = c.v();
    v.show();
    // CR LF splits a status text into lines: "uno\r\ndos" gives two rows and "\r\ntres\r\n" gives
    // an empty row, "tres" and another empty row.
    c.sola.AgregarEstado("uno\r\ndos");
    c.sola.AgregarEstado("\r\ntres\r\n");
    v.Volcar();
    QCOMPARE(c.Lineas(), (std::vector<std::string>{"uno", "dos", "", "tres", ""}));
    QCOMPARE(v.Modelo->rowCount(), 5);
    QCOMPARE(v.Modelo->index(3).data().toString(), QStringLiteral("tres"));
    // The last line is selected.
    QCOMPARE(v.LstEstado->currentIndex().row(), 4);
    QVERIFY(v.LstEstado->selectionModel()->isRowSelected(4, {}));
    // The list uses the window's 8.25-point font on a light cream base colour.
    QCOMPARE(v.LstEstado->font().pointSizeF(), 8.25);
    QCOMPARE(v.LstEstado->palette().color(QPalette::Base), QColor(255, 239, 208));
    // Many lines: kept until the next repaint, then the last one in view.
    for (int i = 0; i < 20000; ++i) c.persona.LineaEstado("línea " + std::to_string(i));
    QCOMPARE(v.Modelo->rowCount(), 5);
    v.Volcar();
    QCOMPARE(v.Modelo->rowCount(), 20005);
    QCOMPARE(v.LstEstado->currentIndex().row(), 20004);
    QVERIFY(v.LstEstado->visualRect(v.LstEstado->currentIndex()).intersects(v.LstEstado->viewport()->rect()));
    QCOMPARE(v.Modelo->index(20004).data().toString(), QStringLiteral("línea 19999"));
  }

  void EventosPendientes() {
    // The core's pending-events point repaints and serves the buttons.
    UnaCorrida c;
    // Mostrar(false) shows the window without the start button.
    c.persona.Mostrar(false);
    c.persona.LineaEstado("antes");
    // Waiting past kVolcadoMs lets the next AtenderEventos repaint the queued "antes" into the
    // model.
    QTest::qWait(PersonaVentana::kVolcadoMs + 5);
    c.persona.AtenderEventos();
    QCOMPARE(c.v().Modelo->rowCount(), 1);
    bool pulsado = false;
    QObject::connect(c.v().cbVerErr, &QAbstractButton::clicked, [&] { pulsado = true; });
    c.v().cbVerErr->show();
    // The click is queued with a zero-delay timer and the wait lasts past kEventosMs before
    // AtenderEventos is called; the test then expects the button's clicked signal to have run.
    QTimer::singleShot(0, [&] { c.v().cbVerErr->click(); });
    QTest::qWait(PersonaVentana::kEventosMs + 5);
    c.persona.AtenderEventos();
    QVERIFY(pulsado);
  }

  void NombresAccesibles() {
    frmMendral v;
    v.show();
    v.FijarInicio(true);
    QCOMPARE(Nombre(v.cbIniciar), QStringLiteral("Iniciar"));
    QCOMPARE(Nombre(v.cbCancelar), QStringLiteral("Cancelar"));
    QCOMPARE(Nombre(v.cbVerErr), QStringLiteral("Ver Errores"));
    QCOMPARE(Nombre(v.LstEstado), QStringLiteral("Estado de la actualización"));
    QCOMPARE(Nombre(v.Barra), QStringLiteral("Progreso"));
    // The caption passed with the progress becomes both the label's accessible name and the bar's
    // accessible description.
    v.MostrarProgreso(25, QStringLiteral("Actualizando 25 %"));
    v.Volcar();
    QCOMPARE(Nombre(v.LblPorc), QStringLiteral("Actualizando 25 %"));
    QCOMPARE(v.Barra->accessibleDescription(), QStringLiteral("Actualizando 25 %"));
    // After FinDeCorrida(false, true) the cancel button is "Salir", and its accessible name
    // follows its text.
    v.FinDeCorrida(false, true);
    QCOMPARE(Nombre(v.cbCancelar), QStringLiteral("Salir"));
  }

  // Run alone with QT_SCALE_FACTOR=2 as well (see CMakeLists).
  void DensidadDePixeles() {
    frmMendral v;
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    // The same checks hold at any device-pixel ratio: the bar's pixmap and the window grab are the
    // logical sizes times dpr.
    const qreal dpr = v.devicePixelRatioF();
    v.MostrarProgreso(50, QStringLiteral("Actualizando 50 %"));
    v.Volcar();
    QCOMPARE(v.Barra->Dibujo().devicePixelRatio(), dpr);
    QCOMPARE(v.Barra->Dibujo().size(), QSize(526, 16) * dpr);
    const QPixmap captura = v.grab();
    QCOMPARE(captura.size(), QSize(544, 352) * dpr);
    // The bar's gradient changes at every device pixel, not every other one.
    const QImage barra = v.Barra->Dibujo().toImage();
    int cambios = 0;
    // Counts neighbouring pixels in row 4 that differ over the first 100 logical pixels; more than
    // 75·dpr changes shows the gradient is drawn at device resolution instead of being scaled up.
    for (int x = 1; x < int(100 * dpr); ++x) cambios += barra.pixel(x, 4) != barra.pixel(x - 1, 4);
    QVERIFY2(cambios > int(75 * dpr), qPrintable(QString::number(cambios)));
  }

  void ContraseniaComprobada() {
    UnaCorrida c;
    c.persona.Mostrar(false);
    // The stored password is produced by the same function the core uses for the comparison, so
    // the test needs no fixed encoded string.
    const std::string guardada = EncDesEncTexto("Secreto", "", -1);
    QString caption, etiqueta, mascarado, aviso, tituloAviso;
    QMessageBox::Icon icono{};
    // Three dialogs are scripted: the prompt given "secreto" in lower case, the warning for the
    // wrong answer, and the prompt shown again, which "cbSalir" leaves; together they make
    // IngresoPass return false.
    Guion g{[&](QWidget* d) {
              caption = d->windowTitle();
              etiqueta = Hijo<QLabel>(d, QStringLiteral("Label1"))->text();
              QTest::keyClicks(Hijo<QLineEdit>(d, QStringLiteral("txtPass")), QStringLiteral("secreto"));
              // The masked field shows one "X" per typed character, so the seven letters of
              // "secreto" appear as "XXXXXXX".
              mascarado = Hijo<QLineEdit>(d, QStringLiteral("txtPass"))->displayText();
              QTest::keyClick(Hijo<QLineEdit>(d, QStringLiteral("txtPass")), Qt::Key_Return);
            },
            [&](QWidget* d) {
              auto* caja = qobject_cast<QMessageBox*>(d);
              aviso = caja->text();
              tituloAviso = caja->windowTitle();
              icono = caja->icon();
              BotonConTexto(d, QStringLiteral("Aceptar"))->click();
            },
            [&](QWidget* d) { Hijo<QAbstractButton>(d, QStringLiteral("cbSalir"))->click(); }};
    QVERIFY(!c.sola.IngresoPass(guardada));
    QVERIFY(g.Terminado());
    QCOMPARE(caption, QStringLiteral("Ingrese la contraseña"));
    QCOMPARE(etiqueta, QStringLiteral("Contraseña:"));
    QCOMPARE(mascarado, QStringLiteral("XXXXXXX"));
    QCOMPARE(aviso, QStringLiteral("La contraseña es incorrecta !!"));
    QCOMPARE(tituloAviso, QStringLiteral("Mendral"));
    QCOMPARE(icono, QMessageBox::Warning);

    // A new Guion for the second call: the right password at the first prompt returns true after a
    // single dialog.
    Guion bien{[&](QWidget* d) { Escribir(d, QStringLiteral("Secreto")); }};
    QVERIFY(c.sola.IngresoPass(guardada));
    QVERIFY(bien.Terminado());
    // Nothing to check: no dialog at all.
    QVERIFY(c.sola.IngresoPass(""));
  }

  void ContraseniaDelPaquete() {
    UnaCorrida c;
    bool cancelado = false;
    // "Aceptar" with the mouse; then the close box.
    Guion g{[&](QWidget* d) {
              // The typed text ends with a space, and "ñ" is inserted directly into the field; the
              // result must keep both, as "clave ñ".
              QTest::keyClicks(Hijo<QLineEdit>(d, QStringLiteral("txtPass")), QStringLiteral("clave "));
              Hijo<QLineEdit>(d, QStringLiteral("txtPass"))->insert(QStringLiteral("ñ"));
              Hijo<QAbstractButton>(d, QStringLiteral("cbAceptar"))->click();
            },
            [&](QWidget* d) { d->close(); }};
    QCOMPARE(c.sola.DevolverPass(cancelado), std::string("clave ñ"));
    QVERIFY(!cancelado);
    QCOMPARE(c.sola.DevolverPass(cancelado), std::string());
    QVERIFY(cancelado);
    QVERIFY(g.Terminado());
  }

  void ValorDeParametro() {
    UnaCorrida c;
    QString caption, etiqueta, texto;
    bool oculto = true;
    QSize tamano;
    // Three scripted prompts, one for each Pedir call below and in the same order.
    Guion g{[&](QWidget* d) {
              caption = d->windowTitle();
              etiqueta = Hijo<QLabel>(d, QStringLiteral("Label1"))->text();
              auto* txt = Hijo<QLineEdit>(d, QStringLiteral("txtPass"));
              texto = txt->displayText();
              oculto = txt->echoMode() != QLineEdit::Normal;
              tamano = d->size();
              // Keypad Enter accepts the prompt with its default text unchanged, so the first call
              // returns "local".
              QTest::keyClick(txt, Qt::Key_Enter);
            },
            [&](QWidget* d) { Hijo<QAbstractButton>(d, QStringLiteral("cbSalir"))->click(); },
            [&](QWidget* d) {
              auto* txt = Hijo<QLineEdit>(d, QStringLiteral("txtPass"));
              texto = txt->displayText();
              Escribir(d, QStringLiteral("abc"));
            }};
    // The default value appears as the prompt's text, shown in clear when the mask is empty, in a
    // 283×68 dialog.
    QCOMPARE(c.persona.Pedir("Servidor", "Valor de Servidor:", "local", ""), std::optional<std::string>("local"));
    QCOMPARE(caption, QStringLiteral("Servidor"));
    QCOMPARE(etiqueta, QStringLiteral("Valor de Servidor:"));
    QCOMPARE(texto, QStringLiteral("local"));
    QVERIFY(!oculto);
    QCOMPARE(tamano, QSize(283, 68));
    // "cbSalir" on the second prompt gives no value at all, which is distinct from an empty
    // string.
    QCOMPARE(c.persona.Pedir("Servidor", "Valor de Servidor:", "local", ""), std::nullopt);
    // With a mask of its own.
    QCOMPARE(c.persona.Pedir("Clave", "Valor de Clave:", "xy", "*"), std::optional<std::string>("abc"));
    QCOMPARE(texto, QStringLiteral("**"));
    QVERIFY(g.Terminado());
  }

  void Mensajes_data() {
    QTest::addColumn<int>("icono");
    QTest::addColumn<int>("botones");
    QTest::addColumn<QString>("pulsar");
    QTest::addColumn<int>("respuesta");
    QTest::addColumn<int>("iconoQt");
    // Each row names a core icon and button set, the button to press, with an empty name meaning
    // Escape, the core answer expected and the Qt icon expected.
    QTest::newRow("informacion") << int(Icono::Informacion) << int(Botones::Aceptar) << "Aceptar"
                                 << int(Respuesta::Aceptar) << int(QMessageBox::Information);
    QTest::newRow("pregunta si") << int(Icono::Pregunta) << int(Botones::SiNo) << "Sí" << int(Respuesta::Si)
                                 << int(QMessageBox::Question);
    QTest::newRow("pregunta no") << int(Icono::Pregunta) << int(Botones::SiNo) << "No" << int(Respuesta::No)
                                 << int(QMessageBox::Question);
    // Escape on a Yes/No box answers "No", and on the single-button critical box it answers
    // "Aceptar".
    QTest::newRow("pregunta escape") << int(Icono::Pregunta) << int(Botones::SiNo) << "" << int(Respuesta::No)
                                     << int(QMessageBox::Question);
    QTest::newRow("exclamacion") << int(Icono::Exclamacion) << int(Botones::Aceptar) << "Aceptar"
                                 << int(Respuesta::Aceptar) << int(QMessageBox::Warning);
    QTest::newRow("critico") << int(Icono::Critico) << int(Botones::Aceptar) << "" << int(Respuesta::Aceptar)
                             << int(QMessageBox::Critical);
  }
  void Mensajes() {
    QFETCH(int, icono);
    QFETCH(int, botones);
    QFETCH(QString, pulsar);
    QFETCH(int, respuesta);
    QFETCH(int, iconoQt);
    UnaCorrida c;
    c.persona.Mostrar(false);
    QString titulo, texto;
    QStringList textos;
    int visto = -1;
    QWidget* duena = nullptr;
    Guion g{[&](QWidget* d) {
      auto* caja = qobject_cast<QMessageBox*>(d);
      titulo = caja->windowTitle();
      texto = caja->text();
      visto = caja->icon();
      // The parent is recorded so the test can check that the box is owned by the run's window.
      duena = caja->parentWidget();
      for (auto* b : caja->buttons()) textos << b->text();
      if (pulsar.isEmpty())
        QTest::keyClick(caja, Qt::Key_Escape);
      else
        BotonConTexto(caja, pulsar)->click();
    }};
    // The text is passed with CR LF; the box is expected to show a plain LF between the two lines.
    const Respuesta r = c.persona.Mensaje("Primera línea\r\nsegunda", "Mendral", Icono(icono), Botones(botones));
    QCOMPARE(int(r), respuesta);
    QCOMPARE(titulo, QStringLiteral("Mendral"));
    QCOMPARE(texto, QStringLiteral("Primera línea\nsegunda"));
    QCOMPARE(visto, iconoQt);
    QCOMPARE(duena, &c.v());
    // A Yes/No box has exactly "Sí" then "No", in that order; every other set here has only
    // "Aceptar".
    QCOMPARE(textos, (Botones(botones) == Botones::SiNo ? QStringList{"Sí", "No"} : QStringList{"Aceptar"}));
  }

  void AyudaDeParametros() {
    UnaCorrida c;
    QString texto, titulo;
    int icono = -1;
    Guion g{[&](QWidget* d) {
      auto* caja = qobject_cast<QMessageBox*>(d);
      texto = caja->text();
      titulo = caja->windowTitle();
      icono = caja->icon();
      BotonConTexto(caja, QStringLiteral("Aceptar"))->click();
    }};
    // "?" as the only parameter shows the parameter help in an information box and ends the load
    // with the success code, without ever showing the window.
    const int codigo = c.m.Cargar("?").Codigo();
    QCOMPARE(codigo, kSalidaExito);
    QVERIFY(texto.startsWith(QStringLiteral("Parametros \n\nORI=[Archivo De Origen] o unico Parametro\n")));
    QVERIFY(texto.endsWith(QStringLiteral("SE=[SI-No,1-0] Sin Error\n")));
    QCOMPARE(titulo, QStringLiteral("Mendral"));
    QCOMPARE(icono, int(QMessageBox::Information));
    QVERIFY(!c.v().isVisible());
  }

  void Filtros() {
    // Each label|pattern pair becomes one Qt filter: the label is kept, letters in the pattern
    // become case classes such as [uU], and "*.*" stays as it is.
    QCOMPARE(FiltrosQt("Actualizacion (*.upd)|*.upd|Todos (*.*)|*.*"),
             (QStringList{"Actualizacion (*.upd) (*.[uU][pP][dD])", "Todos (*.*) (*.*)"}));
    // Patterns split by ";" are joined with a space, and the label's trailing space is dropped.
    QCOMPARE(FiltrosQt("Librerias |*.ocx;*.dll|Todos|*.*"),
             (QStringList{"Librerias (*.[oO][cC][xX] *.[dD][lL][lL])", "Todos (*.*)"}));
    // An empty string gives no filters, and so does a label with no "|" after it.
    QCOMPARE(FiltrosQt(""), QStringList{});
    QCOMPARE(FiltrosQt("Solo nombre"), QStringList{});
    // An empty pattern becomes "*", and "?" is kept while each letter gets its case class.
    QCOMPARE(FiltrosQt("Vacio||Uno|a?.TXT"), (QStringList{"Vacio (*)", "Uno ([aA]?.[tT][xX][tT])"}));
  }

  void AbrirArchivoDeActualizacion() {
    UnaCorrida c;
    const fs::path carpeta = c.pfx.Raiz() / "paquetes";
    PrefijoTemporal::Escribir(carpeta / "PAQ.UPD", "x");
    PrefijoTemporal::Escribir(carpeta / "otro.txt", "x");
    QString titulo;
    QStringList filtros, visibles;
    // The first dialog selects PAQ.UPD in the folder and accepts; the second is rejected, which
    // gives an empty string.
    Guion g{[&](QWidget* d) {
              auto* f = qobject_cast<QFileDialog*>(d);
              titulo = f->windowTitle();
              filtros = f->nameFilters();
              f->setDirectory(QString::fromStdString(carpeta.string()));
              f->selectFile(QStringLiteral("PAQ.UPD"));
              static_cast<QDialog*>(f)->accept();
            },
            [&](QWidget* d) { qobject_cast<QDialog*>(d)->reject(); }};
    const std::string elegido =
        c.persona.AbrirArchivo("Abrir Archivo de Actualización", "Actualizacion (*.upd)|*.upd|Todos (*.*)|*.*", "");
    QCOMPARE(elegido, (carpeta / "PAQ.UPD").string());
    QCOMPARE(titulo, QStringLiteral("Abrir Archivo de Actualización"));
    // The dialog's filters are the same as FiltrosQt applied to the filter string passed in.
    QCOMPARE(filtros, FiltrosQt("Actualizacion (*.upd)|*.upd|Todos (*.*)|*.*"));
    QCOMPARE(c.persona.AbrirArchivo("t", "Todos|*.*", ""), std::string());
    QVERIFY(g.Terminado());
  }

  void ArchivoNoEncontradoDeRecuperacion() {
    // The component dialog starts in the (mapped) folder of the missing file.
    UnaCorrida c;
    // Creates the prefix's C:\x, so the dialog can open in that folder.
    fs::create_directories(c.pfx.EnC("x"));
    QString carpeta, titulo;
    Guion g{[&](QWidget* d) {
      auto* f = qobject_cast<QFileDialog*>(d);
      carpeta = f->directory().absolutePath();
      titulo = f->windowTitle();
      f->reject();
    }};
    // The third argument is the missing file's Windows path; the dialog is expected to open in its
    // folder as mapped under the prefix, and a rejected dialog returns an empty string.
    QCOMPARE(c.persona.AbrirArchivo("Archivo No Encontrato: Registrar C:\\x\\a.ocx", "Librerias |*.ocx;*.dll|Todos|*.*",
                                    "C:\\x\\a.ocx"),
             std::string());
    QCOMPARE(carpeta, QDir(QString::fromStdString(c.pfx.EnC("x").string())).absolutePath());
    // The title is shown exactly as passed, spelling included.
    QCOMPARE(titulo, QStringLiteral("Archivo No Encontrato: Registrar C:\\x\\a.ocx"));
  }

  void ElegirCarpeta() {
    UnaCorrida c;
    const fs::path inicio = c.pfx.Raiz() / "programa";
    const fs::path otra = c.pfx.Raiz() / "otra";
    fs::create_directories(otra);
    QString caption, indicacion, seleccionada;
    // Three dialogs, one for each BrowseForFolder call below, taken in order.
    Guion g{[&](QWidget* d) {
              auto* dc = qobject_cast<DialogoCarpeta*>(d);
              caption = dc->windowTitle();
              indicacion = dc->Indicacion->text();
              // The dialog starts with the start folder selected, before anything is chosen.
              seleccionada = dc->Seleccionada();
              dc->Seleccionar(QString::fromStdString(otra.string()));
              dc->cbAceptar->click();
            },
            [&](QWidget* d) {
              caption = d->windowTitle();
              qobject_cast<DialogoCarpeta*>(d)->cbCancelar->click();
            },
            [&](QWidget* d) {
              seleccionada = qobject_cast<DialogoCarpeta*>(d)->Seleccionada();
              d->close();
            }};
    // Choosing another folder and pressing "Aceptar" returns that folder.
    QCOMPARE(c.sola.BrowseForFolder("Seleccione la carpeta destino de C:\\QevTmp", inicio.string(), "Carpeta Destino"),
             otra.string());
    QCOMPARE(caption, QStringLiteral("Carpeta Destino"));
    QCOMPARE(indicacion, QStringLiteral("Seleccione la carpeta destino de C:\\QevTmp"));
    QCOMPARE(seleccionada, QString::fromStdString(inicio.string()));
    // Cancel gives the start folder back; an empty caption is the system's.
    QCOMPARE(c.sola.BrowseForFolder("t", inicio.string(), ""), inicio.string());
    QCOMPARE(caption, QStringLiteral("Buscar carpeta"));
    // A Windows start folder is found through the prefix; closing is cancelling.
    fs::create_directories(c.pfx.EnC("Programa"));
    // The Windows start folder is mapped to the prefix for the dialog, shown as the selected
    // folder, yet closing the dialog returns the path exactly as it was passed.
    QCOMPARE(c.sola.BrowseForFolder("t", "C:\\Programa", ""), std::string("C:\\Programa"));
    QCOMPARE(seleccionada, QString::fromStdString(c.pfx.EnC("Programa").string()));
    QVERIFY(g.Terminado());
  }

  void InicioYFinDeUnaCorrida() {
    UnaCorrida c;
    const fs::path paquete = c.pfx.Raiz() / "p.upd";
    // A package with two files, one in a subfolder, to install into the prefix's C:\Destino.
    CrearPaquete(paquete, {{"a.txt", "hola"}, {"sub/b.txt", "chau"}});
    // ACT=0 is read back after loading to decide whether the window shows the start button; here
    // Mostrar gets true.
    QVERIFY(!c.m.Cargar(paquete.string() + ",ACT=0,GL=0,DST=C:\\Destino").Termino());
    c.persona.Mostrar(c.m.corrida().Parametros().Numero("ACT") == 0);
    frmMendral& v = c.v();
    QVERIFY(v.cbIniciar->isVisible());
    QCOMPARE(v.cbCancelar->text(), QStringLiteral("Cancelar"));
    // "Iniciar" pressed with the left button ends the wait.
    QTimer::singleShot(20, [&] { QTest::mousePress(v.cbIniciar, Qt::LeftButton); });
    QVERIFY(c.persona.EsperarInicio());
    QTest::mouseRelease(v.cbIniciar, Qt::LeftButton);
    // With a successful run, the start button is gone and "Salir" sits alone at the centred
    // position, x = 200.
    QVERIFY(!c.m.IniciarActualizacion(1).Termino());
    QVERIFY(c.m.Resultado().corrio);
    QVERIFY(!v.cbIniciar->isVisible());
    QCOMPARE(v.cbCancelar->text(), QStringLiteral("Salir"));
    QCOMPARE(v.cbCancelar->geometry(), QRect(200, 330, 145, 17));
    QVERIFY(!v.cbVerErr->isVisible());
    QCOMPARE(v.LblPorc->text(), QStringLiteral("Actualizando 100 %"));
    QCOMPARE(v.Barra->AnchoPintado(), v.Barra->AnchoInterior());
    const auto lineas = c.Lineas();
    QCOMPARE(v.Modelo->rowCount(), int(lineas.size()));
    QCOMPARE(lineas.front(), "Actualizar desde " + paquete.string());
    // Copied file lines use the form "->\name .....OK".
    QVERIFY(std::find(lineas.begin(), lineas.end(), "->\\a.txt .....OK") != lineas.end());
    QVERIFY(std::find(lineas.begin(), lineas.end(), "***  Actualización Terminada Satisfactoriamente ***") !=
            lineas.end());
    QCOMPARE(v.LstEstado->currentIndex().row(), v.Modelo->rowCount() - 1);
    // The file was installed under C:\Destino as mapped by the prefix.
    QCOMPARE(PrefijoTemporal::Leer(c.pfx.EnC("Destino/a.txt")), std::string("hola"));
    // "Salir" leaves the wait.
    QTimer::singleShot(20, [&] { v.cbCancelar->click(); });
    // "Salir" ends Esperar with the Salir choice and is not counted as a cancellation.
    QCOMPARE(c.persona.Esperar(), PersonaVentana::Eleccion::Salir);
    QVERIFY(!c.persona.CancelacionPedida());
  }

  void SinBotonDeInicioConAct1() {
    UnaCorrida c;
    const fs::path paquete = c.pfx.Raiz() / "p.upd";
    CrearPaquete(paquete, {{"a.txt", "hola"}});
    // Without ACT the window gets no start button, and with VE=SI the load already leaves it
    // compact.
    QVERIFY(!c.m.Cargar(paquete.string() + ",GL=0,VE=SI").Termino());
    QVERIFY(c.v().EsCompacta());
    c.persona.Mostrar(c.m.corrida().Parametros().Numero("ACT") == 0);
    QVERIFY(!c.v().cbIniciar->isVisible());
    QCOMPARE(c.v().height(), 59);
    QVERIFY(!c.m.IniciarActualizacion(1).Termino());
    QVERIFY(c.m.Resultado().corrio);
    QVERIFY(!c.v().cbIniciar->isVisible());
    QCOMPARE(c.v().cbCancelar->text(), QStringLiteral("Salir"));
    // After the run the lone "Salir" stays on the compact window's row, at 59 − 22 = 37.
    QCOMPARE(c.v().cbCancelar->y(), 37);
  }

  void VerErrores() {
    UnaCorrida c;
    // The working folder exists once any package was installed.
    fs::create_directories(c.pfx.EnC("QevTmp"));
    // Deleting a file that does not exist makes the run end with errors, which shows "Ver
    // Errores".
    QVERIFY(!c.m.Cargar("ACC=[BORRARARCH] C:\\no.txt,GL=0").Termino());
    c.persona.Mostrar(false);
    QVERIFY(!c.m.IniciarActualizacion(1).Termino());
    QVERIFY(c.m.Resultado().corrio);
    frmMendral& v = c.v();
    QVERIFY(v.cbVerErr->isVisible());
    QCOMPARE(v.cbVerErr->y(), v.cbCancelar->y());
    QVERIFY(c.abiertos.empty());
    // Each click goes through the window to m.VerErrores and ends in one call to the recording
    // opener with the prefix's QevTmp\Err.Log.
    QTest::mouseClick(v.cbVerErr, Qt::LeftButton);
    QCOMPARE(c.abiertos.size(), std::size_t(1));
    QCOMPARE(c.abiertos[0].toStdString(), c.pfx.EnC("QevTmp/Err.Log").string());
    const std::string log = PrefijoTemporal::Leer(c.pfx.EnC("QevTmp/Err.Log"));
    // The log opens with CR LF, then the failed step's line, then a row of asterisks.
    QVERIFY(log.rfind("\r\nEjecutar Ini->Borrando Archivo: C:\\no.txt\r\n*****", 0) == 0);
    // The window stays, and the button works again.
    QVERIFY(v.isVisible());
    QTest::mouseClick(v.cbVerErr, Qt::LeftButton);
    QCOMPARE(c.abiertos.size(), std::size_t(2));
  }

  void VerErroresSinErrores() {
    UnaCorrida c;
    fs::create_directories(c.pfx.EnC("QevTmp"));
    c.persona.Mostrar(false);
    // Ending a run with no errors logged, then clicking "Ver Errores": an empty Err.Log is created
    // and opened.
    c.v().FinDeCorrida(true, false);
    QTest::mouseClick(c.v().cbVerErr, Qt::LeftButton);
    QCOMPARE(c.abiertos.size(), std::size_t(1));
    QVERIFY(fs::exists(c.pfx.EnC("QevTmp/Err.Log")));
    QCOMPARE(PrefijoTemporal::Leer(c.pfx.EnC("QevTmp/Err.Log")), std::string());
  }

  // The keyboard before a run with the start button: the focus starts on
  // "Iniciar" (never on "Cancelar") and shows its mark; Enter, arriving at
  // the focused button, presses the default button.
  void TecladoAntesDeLaCorrida() {
    UnaCorrida c;
    const fs::path paquete = c.pfx.Raiz() / "p.upd";
    CrearPaquete(paquete, {{"a.txt", "hola"}});
    QVERIFY(!c.m.Cargar(paquete.string() + ",ACT=0,GL=0,DST=C:\\Destino").Termino());
    c.persona.Mostrar(true);
    frmMendral& v = c.v();
    // Waiting for the window to become active ensures the focus checks below see the window's real
    // focus.
    QVERIFY(QTest::qWaitForWindowActive(&v));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(v.cbIniciar));
    QCOMPARE(v.BotonPorDefecto(), static_cast<QAbstractButton*>(v.cbIniciar));

    // The mark: the same button drawn with and without the focus differs
    // only inside its border.
    const QImage conFoco = v.cbIniciar->grab().toImage();
    v.LstEstado->setFocus();
    QVERIFY(!v.cbIniciar->hasFocus());
    const QImage sinFoco = v.cbIniciar->grab().toImage();
    QCOMPARE(conFoco.size(), sinFoco.size());
    int distintos = 0;
    for (int y = 0; y < conFoco.height(); ++y)
      for (int x = 0; x < conFoco.width(); ++x)
        if (conFoco.pixel(x, y) != sinFoco.pixel(x, y)) {
          ++distintos;
          QVERIFY2(x >= 2 && y >= 2 && x < conFoco.width() - 2 && y < conFoco.height() - 2, "mark outside the border");
        }
    QVERIFY(distintos > 10);

    // Tab order: list, "Iniciar", "Cancelar".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(v.cbIniciar));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(v.cbCancelar));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);

    // The key is sent after the wait has begun, so it is handled inside EsperarInicio's own loop.
    QTimer::singleShot(20, [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); });
    QVERIFY(c.persona.EsperarInicio());
    QVERIFY(!c.persona.CancelacionPedida());
  }

  // Escape is "Cancelar" while the window waits; with the list focused,
  // Enter during a run's wait presses nothing but "Iniciar".
  void EscapeEsCancelar() {
    UnaCorrida c;
    const fs::path paquete = c.pfx.Raiz() / "p.upd";
    CrearPaquete(paquete, {{"a.txt", "hola"}});
    QVERIFY(!c.m.Cargar(paquete.string() + ",ACT=0,GL=0").Termino());
    c.persona.Mostrar(true);
    QVERIFY(QTest::qWaitForWindowActive(&c.v()));
    // Escape while waiting for the start ends EsperarInicio with false and hides the window.
    QTimer::singleShot(20, [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); });
    QVERIFY(!c.persona.EsperarInicio());
    QVERIFY(!c.v().isVisible());
  }

  // A run without the start button: the focus starts on the list, Enter
  // does nothing until the run has ended, then it is "Salir", as Escape is.
  // Success keeps the orange bar and its caption.
  void TecladoDespuesDeLaCorrida_data() {
    QTest::addColumn<int>("tecla");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Intro del teclado numérico") << int(Qt::Key_Enter);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
  }
  void TecladoDespuesDeLaCorrida() {
    QFETCH(int, tecla);
    UnaCorrida c;
    const fs::path paquete = c.pfx.Raiz() / "p.upd";
    CrearPaquete(paquete, {{"a.txt", "hola"}});
    QVERIFY(!c.m.Cargar(paquete.string() + ",GL=0,DST=C:\\Destino").Termino());
    c.persona.Mostrar(false);
    frmMendral& v = c.v();
    QVERIFY(QTest::qWaitForWindowActive(&v));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(v.LstEstado));
    // Escape is left out of the pre-run check, since before the run it would leave; Enter and
    // keypad Enter must do nothing while no button is the default.
    if (tecla != Qt::Key_Escape) {
      QCOMPARE(v.BotonPorDefecto(), static_cast<QAbstractButton*>(nullptr));
      QTest::keyClick(v.LstEstado, Qt::Key(tecla));
      QVERIFY(v.isVisible());
      QVERIFY(!c.persona.CancelacionPedida());
    }
    QVERIFY(!c.m.IniciarActualizacion(1).Termino());
    QVERIFY(c.m.Resultado().corrio && !c.m.Resultado().huboErrores);
    QCOMPARE(v.cbCancelar->text(), QStringLiteral("Salir"));
    // After the run "Salir" becomes the default button, so both Enter keys and Escape leave the
    // final wait.
    QCOMPARE(v.BotonPorDefecto(), static_cast<QAbstractButton*>(v.cbCancelar));
    QCOMPARE(v.LblPorc->text(), QStringLiteral("Actualizando 100 %"));
    QVERIFY(!v.Barra->ConErrores());
    // Two pixels inside the bar's right end still show the orange (255, 128, 0) of a run that
    // succeeded.
    QCOMPARE(v.Barra->Dibujo().toImage().pixelColor(v.Barra->AnchoInterior() - 2, 8), QColor(255, 128, 0));
    QTimer::singleShot(20, [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key(tecla)); });
    QCOMPARE(c.persona.Esperar(), PersonaVentana::Eleccion::Salir);
    QVERIFY(!c.persona.CancelacionPedida());
  }

  // A run that ended with errors is told apart at a glance: a red bar
  // captioned "Terminada con errores"; a new run from "Iniciar" starts with
  // the usual bar.
  void CorridaConErroresALaVista() {
    UnaCorrida c;
    fs::create_directories(c.pfx.EnC("QevTmp"));
    // ACT=0 shows the start button, so after this failed run "Iniciar" can begin another one.
    QVERIFY(!c.m.Cargar("ACC=[BORRARARCH] C:\\no.txt,GL=0,ACT=0").Termino());
    c.persona.Mostrar(true);
    QVERIFY(!c.m.IniciarActualizacion(1).Termino());
    QVERIFY(c.m.Resultado().huboErrores);
    frmMendral& v = c.v();
    QCOMPARE(v.LblPorc->text(), QStringLiteral("Terminada con errores"));
    QCOMPARE(v.Barra->accessibleDescription(), QStringLiteral("Terminada con errores"));
    QVERIFY(v.Barra->ConErrores());
    QCOMPARE(v.Barra->AnchoPintado(), v.Barra->AnchoInterior());
    const QImage barra = v.Barra->Dibujo().toImage();
    // Near its right end the full bar is pure red, and it stays red after the resize.
    QCOMPARE(barra.pixelColor(barra.width() - 2, 8), QColor(255, 0, 0));
    QVERIFY(v.cbVerErr->isVisible());
    // The caption stays centred over the red bar, wide enough for its text.
    QVERIFY(v.LblPorc->width() >= v.LblPorc->fontMetrics().horizontalAdvance(v.LblPorc->text()));
    // A size change keeps the look.
    v.resize(600, 400);
    QCOMPARE(v.Barra->Dibujo().toImage().pixelColor(v.Barra->AnchoInterior() - 2, 8), QColor(255, 0, 0));
    // "Iniciar" again: the usual bar from the start.
    QVERIFY(v.cbIniciar->isVisible());
    // Pressing "Iniciar" again clears the error look at once, before any new progress is reported.
    QTest::mousePress(v.cbIniciar, Qt::LeftButton);
    QTest::mouseRelease(v.cbIniciar, Qt::LeftButton);
    QVERIFY(!v.Barra->ConErrores());
    QCOMPARE(v.Barra->Dibujo().toImage().pixelColor(v.Barra->AnchoInterior() - 2, 8), QColor(255, 128, 0));
  }

  // Undo from the window program: the undo's lines in the list, the Yes/No
  // box before anything is restored. "No" restores nothing (exit 2) and the
  // window waits for "Salir"; "Sí" restores the run (exit 0); with nothing
  // left to undo no box is shown (exit 2). Each is a program started anew.
  void DeshacerDesdeLaVentana() {
    PrefijoTemporal pfx;
    RelojFijo reloj;
    AzarGuionado azar;
    LanzadorFalso lanzador;
    FabricaOdbc basedatos{pfx.archivos()};
    WebCurl web;
    FabricaZip paquetes;
    // The run folder holds each run's journal; the journal is built with this folder and 3.
    const fs::path corridas = CarpetaDeCorridas(pfx.Raiz());
    Diario diario(corridas, 3);
    // Files and registry are wrapped by the journal, so the run's writes are recorded for the
    // undo.
    ArchivosConDiario archivos(pfx.archivos(), diario);
    RegistroConDiario registro(pfx.registro(), diario);
    // Each program below gets a fresh Contexto around its own PersonaVentana, sharing the prefix,
    // journal and wrapped stores, so the three undo programs see the first program's run.
    auto contexto = [&](Persona& persona) {
      return Contexto{persona,
                      reloj,
                      azar,
                      archivos,
                      registro,
                      lanzador,
                      basedatos,
                      web,
                      paquetes,
                      pfx.regional(),
                      (pfx.Raiz() / "programa").string(),
                      (pfx.Raiz() / "estado").string(),
                      (pfx.Raiz() / "actual").string()};
    };
    // Repaints first, so pending lines are in the model before it is read.
    auto lineas = [](PersonaVentana& p) {
      p.Ventana().Volcar();
      QStringList r;
      for (std::size_t i = 0; i < p.Ventana().Modelo->Total(); ++i)
        r << QString::fromStdString(p.Ventana().Modelo->Linea(i));
      return r;
    };
    auto valor = [&] {
      // The first value under HKLM\SOFTWARE\Demo, or "<no hay>" when the key or its values are
      // absent.
      auto clave = pfx.registro().LeerClave(raices::HKLM, "SOFTWARE\\Demo");
      return clave && !clave->valores.empty() ? clave->valores.front().bytes : std::string("<no hay>");
    };
    // A file already at the destination, so the undo has an old version to restore.
    PrefijoTemporal::Escribir(pfx.EnC("Dest/viejo.txt"), "version 1");
    const fs::path paquete = pfx.Raiz() / "p.upd";
    // The package replaces viejo.txt, adds nuevo.txt and writes a registry value through
    // Update.ini.
    CrearPaquete(paquete, {{"Update.ini", "[CREARREG] hklm [SOFTWARE\\Demo] Version 2.0\r\n"},
                           {"viejo.txt", "version 2"},
                           {"nuevo.txt", "nuevo"}});
    std::string id;
    {
      PersonaVentana persona;
      Contexto ctx = contexto(persona);
      Mendral m(ctx);
      m.UsarDiario(&diario);
      QVERIFY(!m.Cargar(paquete.string() + ",DST=C:\\Dest,GL=0").Termino());
      persona.Mostrar(false);
      QVERIFY(!m.IniciarActualizacion(1).Termino());
      QVERIFY(m.Resultado().corrio && !m.Resultado().huboErrores);
      // The run's id is read after the run; the undo programs later name this same id in their
      // question and lines.
      id = diario.Id();
    }
    QVERIFY(!id.empty());
    QCOMPARE(PrefijoTemporal::Leer(pfx.EnC("Dest/viejo.txt")), std::string("version 2"));
    QVERIFY(fs::exists(pfx.EnC("Dest/nuevo.txt")));
    QCOMPARE(valor(), std::string("2.0"));

    {
      PersonaVentana persona;
      Contexto ctx = contexto(persona);
      QString pregunta, titulo;
      Guion g{[&](QWidget* d) {
        auto* caja = qobject_cast<QMessageBox*>(d);
        pregunta = caja->text();
        titulo = caja->windowTitle();
        BotonConTexto(caja, QStringLiteral("No"))->click();
      }};
      // "Salir", once the undo has ended and the window waits for it.
      QTimer salir;
      bool salio = false;
      connect(&salir, &QTimer::timeout, [&] {
        auto* b = persona.Ventana().cbCancelar;
        if (b->isVisible() && b->text() == QStringLiteral("Salir") && !salio) {
          salio = true;
          b->click();
        }
      });
      salir.start(20);
      // Answering "No" leaves the files and the registry as the run left them, and the list
      // explains the refusal.
      QCOMPARE(DeshacerEnVentana(ctx, persona, corridas, true, false), kSalidaTemprana);
      QVERIFY(g.Terminado());
      QVERIFY(salio);
      QCOMPARE(titulo, QStringLiteral("Mendral"));
      QVERIFY2(pregunta.startsWith(QString::fromStdString("¿Deshacer la corrida " + id + " (")), qPrintable(pregunta));
      QVERIFY(lineas(persona).contains(QString::fromStdString("No se deshizo la corrida " + id + " (" +
                                                              paquete.string() + "): confirmación rechazada")));
    }
    QCOMPARE(PrefijoTemporal::Leer(pfx.EnC("Dest/viejo.txt")), std::string("version 2"));
    QVERIFY(fs::exists(pfx.EnC("Dest/nuevo.txt")));
    QCOMPARE(valor(), std::string("2.0"));

    {
      PersonaVentana persona;
      Contexto ctx = contexto(persona);
      // Answering "Sí" restores the old file, removes the new one and drops the registry value.
      Guion g{[&](QWidget* d) { BotonConTexto(d, QStringLiteral("Sí"))->click(); }};
      QCOMPARE(DeshacerEnVentana(ctx, persona, corridas, true, true), kSalidaExito);
      QVERIFY(g.Terminado());
      const QStringList l = lineas(persona);
      QVERIFY(l.contains(QString::fromStdString("Corrida " + id + " deshecha")));
      QCOMPARE(persona.Ventana().cbCancelar->text(), QStringLiteral("Salir"));
    }
    QCOMPARE(PrefijoTemporal::Leer(pfx.EnC("Dest/viejo.txt")), std::string("version 1"));
    QVERIFY(!fs::exists(pfx.EnC("Dest/nuevo.txt")));
    QCOMPARE(valor(), std::string("<no hay>"));

    {
      PersonaVentana persona;
      Contexto ctx = contexto(persona);
      bool caja = false;
      // A third undo with nothing left: the scripted answer must never run, as no box is shown.
      Guion g{[&](QWidget* d) {
        caja = true;
        BotonConTexto(d, QStringLiteral("No"))->click();
      }};
      QCOMPARE(DeshacerEnVentana(ctx, persona, corridas, true, true), kSalidaTemprana);
      QVERIFY(!caja);
      QVERIFY(lineas(persona).contains(QStringLiteral("No hay corridas para deshacer")));
    }
  }

  void CancelarDuranteLaCorrida() {
    UnaCorrida c;
    const fs::path paquete = c.pfx.Raiz() / "grande.upd";
    std::vector<EntradaPaquete> entradas;
    // 3000 files of 2000 bytes each make the run long enough for a press to land in its middle.
    for (int i = 0; i < 3000; ++i) entradas.push_back({"d/f" + std::to_string(i) + ".txt", std::string(2000, 'x')});
    CrearPaquete(paquete, entradas);
    const fs::path destino = c.pfx.Raiz() / "destino";
    QVERIFY(!c.m.Cargar(paquete.string() + ",DST=" + destino.string()).Termino());
    c.persona.Mostrar(false);
    frmMendral& v = c.v();
    // The person presses "Cancelar" as soon as the run serves the window's
    // events (the first serve is never held back), so the press lands in the
    // middle of the run however fast or loaded the machine is; waiting for
    // lines on screen would depend on the repaint's pace.
    bool pulsado = false;
    // The zero-delay timer fires at the first point where the run serves the window's events.
    QTimer::singleShot(0, [&] {
      pulsado = true;
      QTest::mouseClick(v.cbCancelar, Qt::LeftButton);
    });
    const int codigo = c.m.IniciarActualizacion(1).Codigo();
    QVERIFY(pulsado);
    QVERIFY(c.persona.CancelacionPedida());
    // The cancellation hides the window and marks the request on the persona.
    QVERIFY(!v.isVisible());
    // Nothing reaches the screen after the press (lines written before it
    // may still be waiting for their repaint).
    v.Volcar();
    const int filas = v.Modelo->rowCount();
    c.persona.LineaEstado("después");
    v.Volcar();
    QCOMPARE(v.Modelo->rowCount(), filas);

    // The core ends the program at once: no more steps, no run log, the
    // working folder left as it was.
    QCOMPARE(codigo, kSalidaTemprana);
    QVERIFY(c.m.corrida().TextoEstado().find("Actualización Terminada") == std::string::npos);
    // Nothing was written to the destination and nothing was left in the program folder.
    QCOMPARE(PrefijoTemporal::ArchivosEn(destino), 0);
    QVERIFY(fs::is_empty(c.pfx.Raiz() / "programa"));
  }
};

// QTEST_MAIN builds the QApplication that the widgets and Guion timers need, then runs every slot
// of PruebaVentana.
QTEST_MAIN(PruebaVentana)
#include "test_ventana.moc"
