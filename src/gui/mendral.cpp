/*
 * Builds the borderless update window: a progress bar that keeps its own drawing, a status list
 * fed through ModeloEstado, and three gradient buttons. MostrarProgreso and AgregarLinea only
 * record progress and lines; Volcar brings them to the screen. FinDeCorrida flushes, colours the
 * bar and re-lays out. The static Calcular works out the layout, and Redimensionar applies it on
 * every size change. Presses on the window, the bar, the list and the start button go through one
 * drag handler, which asks the window system to move or size the window and otherwise follows the
 * pointer itself.
 */
#include "gui/mendral.h"

#include <qdrawutil.h>

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>
#include <cmath>

#include "gui/degradado.h"

namespace trelvo::gui {

namespace {

// The gradients below are colour texts for ColoresDeTexto. The window's and the bar's are each
// parsed once, into function-static lists.
constexpr std::string_view kFondoVentana = "16576*0*0";
constexpr int kModoVentana = kArribaAbajo;
constexpr std::string_view kDegradadoBarra = "0*33023*33023";
// Black, red, red: a run that ended with errors.
constexpr std::string_view kDegradadoBarraErrores = "0*255*255";
const QString kLeyendaErrores = QStringLiteral("Terminada con errores");
constexpr int kModoBarra = kIzquierdaDerecha;
constexpr std::string_view kBotonNormal = "986895*9543605";
constexpr std::string_view kBotonSenalado = "5197647*14278634";
constexpr int kPasosBoton = 10;
const QColor kGrisBarra(192, 192, 192);
const QColor kAmarilloLista(255, 239, 208);

// Layout figures can fall on half pixels; the widget goes to the nearest
// whole one, half to even.
int Pixel(double v) { return static_cast<int>(std::nearbyint(v)); }
QRect EnPixeles(const QRectF& r) { return QRect(Pixel(r.x()), Pixel(r.y()), Pixel(r.width()), Pixel(r.height())); }

}  // namespace

QFont Fuente(double puntos, bool negrita) {
  QFont f;
  f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
  f.setPointSizeF(puntos);
  f.setBold(negrita);
  return f;
}

// ---- progress bar ----

BarraProgreso::BarraProgreso(QWidget* padre) : QWidget(padre) {
  // The paint event covers the whole widget, frame and drawing, so Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  LblPorc = new QLabel(this);
  LblPorc->setObjectName(QStringLiteral("LblPorc"));
  LblPorc->setAlignment(Qt::AlignCenter);
  LblPorc->setAttribute(Qt::WA_TranslucentBackground);
  // The caption lets presses through, so they reach the bar and, through the window's event
  // filter, start a drag.
  LblPorc->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPalette pal = LblPorc->palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  LblPorc->setPalette(pal);
  NuevoDibujo();
}

void BarraProgreso::NuevoDibujo() {
  const qreal dpr = devicePixelRatioF();
  // A zero or negative inner size still gets a 1×1 drawing, so the pixmap painted into is never
  // null.
  const QSize interior(qMax(1, AnchoInterior()), qMax(1, AltoInterior()));
  // The pixmap is sized in device pixels with the ratio set on it, so painting uses logical
  // coordinates and stays sharp on dense screens.
  QPixmap nuevo(interior * dpr);
  nuevo.setDevicePixelRatio(dpr);
  nuevo.fill(kGrisBarra);
  dibujo_ = nuevo;
  anchoPintado_ = 0;
}

void BarraProgreso::Limpiar() {
  dibujo_.fill(kGrisBarra);
  anchoPintado_ = 0;
  // Unlike a new drawing, a clear also forgets the last percentage, so a later resize paints
  // nothing back.
  ultimo_ = 0;
  update();
}

void BarraProgreso::Pintar(double porcentaje) {
  ultimo_ = porcentaje;
  // The width is truncated: with an inner width of 526, 37.5 gives 197 pixels. The gradient spans
  // from 0 to that width over the kept drawing, so a percentage lower than before leaves the wider
  // part standing.
  const int ancho = static_cast<int>(AnchoInterior() * porcentaje / 100.0);
  if (ancho > 0) {
    static const QList<QColor> colores = ColoresDeTexto(kDegradadoBarra);
    static const QList<QColor> rojos = ColoresDeTexto(kDegradadoBarraErrores);
    QPainter p(&dibujo_);
    PintarDegradado(p, QRectF(0, 0, ancho, AltoInterior()), errores_ ? rojos : colores, kModoBarra);
    anchoPintado_ = qMax(anchoPintado_, ancho);
  }
  update();
}

void BarraProgreso::FijarErrores(bool errores) {
  if (errores == errores_) return;
  errores_ = errores;
  // The whole painted part in the new colours.
  const double ultimo = ultimo_;
  // A fresh grey drawing leaves none of the old colours; the last percentage is then painted again
  // in the colours that errores_ now picks.
  NuevoDibujo();
  ultimo_ = ultimo;
  if (ultimo > 0) Pintar(ultimo);
  update();
}

void BarraProgreso::resizeEvent(QResizeEvent*) {
  // A new size starts a new drawing, with the last percentage on it.
  const double ultimo = ultimo_;
  NuevoDibujo();
  if (ultimo > 0) Pintar(ultimo);
}

void BarraProgreso::paintEvent(QPaintEvent*) {
  if (!qFuzzyCompare(dibujo_.devicePixelRatio(), devicePixelRatioF())) {
    // Moved to a screen of another density: draw again at its resolution.
    NuevoDibujo();
    if (ultimo_ > 0) Pintar(ultimo_);
  }
  QPainter p(this);
  qDrawWinPanel(&p, rect(), palette(), true);
  // The drawing sits inside the sunken frame, kBorde pixels from each edge, which matches
  // AnchoInterior and AltoInterior.
  p.drawPixmap(QPoint(kBorde, kBorde), dibujo_);
}

// ---- main window ----

frmMendral::frmMendral(QWidget* padre) : QWidget(padre, Qt::Window | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("frmMendral"));
  setWindowTitle(QStringLiteral("Mendral"));
  setAccessibleName(QStringLiteral("Mendral"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFont(Fuente(9, true));
  setMouseTracking(true);
  // This leaves room for the cancel button with a drag border on both sides, and for the buttons
  // under the list's top: 157 × 59 pixels.
  setMinimumSize(kCancelar.width() + 2 * kBordeArrastre + 2, kCancelar.height() + kLstEstado.y() + 10);
  resize(kAncho, kAlto);

  Barra = new BarraProgreso(this);
  Barra->setObjectName(QStringLiteral("Barra"));
  Barra->setGeometry(kBarra);
  Barra->setAccessibleName(QStringLiteral("Progreso"));
  // The bar, the list's viewport and the start button pass their mouse events to eventFilter,
  // which turns them into window drags. Mouse tracking makes moves arrive without a button held,
  // so the pointer shape can follow.
  Barra->installEventFilter(this);
  Barra->setMouseTracking(true);
  LblPorc = Barra->LblPorc;
  // The caption is a child of the bar, so kLblPorc, which is given inside the frame, is shifted by
  // the bar's border.
  LblPorc->setGeometry(kLblPorc.translated(BarraProgreso::kBorde, BarraProgreso::kBorde));

  Modelo = new ModeloEstado(this);
  LstEstado = new QListView(this);
  LstEstado->setObjectName(QStringLiteral("LstEstado"));
  LstEstado->setAccessibleName(QStringLiteral("Estado de la actualización"));
  LstEstado->setModel(Modelo);
  LstEstado->setUniformItemSizes(true);
  LstEstado->setSelectionMode(QAbstractItemView::SingleSelection);
  LstEstado->setEditTriggers(QAbstractItemView::NoEditTriggers);
  LstEstado->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  LstEstado->setTextElideMode(Qt::ElideNone);
  LstEstado->setFont(Fuente(8.25, false));
  {
    QPalette pal = LstEstado->palette();
    pal.setColor(QPalette::Base, kAmarilloLista);
    pal.setColor(QPalette::Text, Qt::black);
    LstEstado->setPalette(pal);
  }
  LstEstado->setGeometry(kLstEstado);
  LstEstado->viewport()->setMouseTracking(true);
  LstEstado->viewport()->installEventFilter(this);

  auto boton = [this](const QString& texto, const char* nombre, QRect geometria, double puntos) {
    auto* b = new BotonDegradado(texto, this);
    b->setObjectName(QString::fromLatin1(nombre));
    b->setFont(Fuente(puntos, true));
    b->FijarColores(kBotonNormal, kBotonSenalado, Qt::white, kPasosBoton);
    b->setGeometry(geometria);
    return b;
  };
  cbVerErr = boton(QStringLiteral("Ver Errores"), "cbVerErr", kVerErr, 8.25);
  cbCancelar = boton(QStringLiteral("Cancelar"), "cbCancelar", kCancelar, 9);
  cbIniciar = boton(QStringLiteral("Iniciar"), "cbIniciar", kIniciar, 9);
  cbVerErr->hide();
  cbIniciar->setMouseTracking(true);
  cbIniciar->installEventFilter(this);
  setTabOrder(LstEstado, cbIniciar);
  setTabOrder(cbIniciar, cbCancelar);
  setTabOrder(cbCancelar, cbVerErr);
  // A new run from "Iniciar" starts with the bar's usual look.
  connect(this, &frmMendral::Iniciar, this, [this] {
    // This slot of Iniciar is connected in the constructor, so it runs ahead of receivers
    // connected later: the red bar and the ended state are cleared before the new run's own work.
    terminada_ = false;
    Barra->FijarErrores(false);
  });

  connect(cbCancelar, &QAbstractButton::clicked, this, &frmMendral::Cancelar);
  connect(cbVerErr, &QAbstractButton::clicked, this, &frmMendral::VerErrores);
  // Pressing with the left button starts the run.
  connect(cbIniciar, &QAbstractButton::pressed, this, &frmMendral::Iniciar);

  Centrar();
  Redimensionar();
}

void frmMendral::Centrar() {
  QScreen* pantalla = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!pantalla) return;
  const QRect area = pantalla->availableGeometry();
  move(area.x() + (area.width() - kAncho) / 2, area.y() + (area.height() - kAlto) / 2);
}

void frmMendral::MostrarProgreso(double porcentaje, const QString& leyenda) {
  // The test is a negated <=, so a NaN is dropped along with values above 100.
  if (!(porcentaje <= 100)) return;
  progreso_ = porcentaje;
  leyenda_ = leyenda;
  // Only flags are set here; Volcar does the drawing. A 0 then a 50 before one Volcar clears and
  // then paints 50, while a 50 then a 0 only clears.
  if (porcentaje == 0) {
    limpiar_ = true;
    pintar_ = false;
  } else {
    pintar_ = true;
  }
}

void frmMendral::Volcar() {
  if (limpiar_) Barra->Limpiar();
  if (pintar_) Barra->Pintar(progreso_);
  if (limpiar_ || pintar_) {
    if (LblPorc->text() != leyenda_) {
      LblPorc->setText(leyenda_);
      Barra->setAccessibleDescription(leyenda_);
    }
    CentrarLeyenda();
  }
  limpiar_ = pintar_ = false;
  // Only when lines were added does the last one become current and scroll into view; a batch with
  // no new lines leaves the list as it is.
  if (Modelo->Volcar() > 0) {
    const QModelIndex ultima = Modelo->index(Modelo->rowCount() - 1);
    LstEstado->selectionModel()->setCurrentIndex(ultima, QItemSelectionModel::ClearAndSelect);
    LstEstado->scrollTo(ultima);
  }
}

void frmMendral::CentrarLeyenda() {
  // The caption keeps its design width unless its text needs more.
  const int necesario = LblPorc->fontMetrics().horizontalAdvance(LblPorc->text()) + 2;
  const int ancho = qMax(kLblPorc.width(), necesario);
  const int izquierda = (Barra->AnchoInterior() - ancho) / 2;
  LblPorc->setGeometry(BarraProgreso::kBorde + izquierda, BarraProgreso::kBorde + kLblPorc.y(), ancho,
                       kLblPorc.height());
}

void frmMendral::Compacta() {
  compacta_ = true;
  LstEstado->hide();
  const QRect g = geometry();
  // The height becomes 59, the minimum height: room for the buttons with the list gone.
  setGeometry(g.x(), g.y(), g.width(), kCancelar.height() + kLstEstado.y() + 10);
  Redimensionar();
}

void frmMendral::FijarInicio(bool actCero) {
  actCero_ = actCero;
  Redimensionar();
}

void frmMendral::FinDeCorrida(bool hayErrores, bool extraccionTerminada) {
  if (hayErrores) cbVerErr->show();
  // Once an extraction has ended it stays ended, so a later call without it keeps "Salir" and no
  // start button.
  extraccion_ = extraccion_ || extraccionTerminada;
  terminada_ = true;
  // The flush comes first so pending lines and progress reach the screen. The red and the caption
  // come after it, so Volcar's caption does not cover the error caption.
  Volcar();
  Barra->FijarErrores(hayErrores);
  if (hayErrores) {
    leyenda_ = kLeyendaErrores;
    LblPorc->setText(leyenda_);
    Barra->setAccessibleDescription(leyenda_);
  }
  Redimensionar();
}

QAbstractButton* frmMendral::BotonPorDefecto() const {
  if (cbIniciar->isVisible()) return cbIniciar;
  return terminada_ ? cbCancelar : nullptr;
}

void frmMendral::FocoInicial() {
  if (cbIniciar->isVisible())
    cbIniciar->setFocus(Qt::OtherFocusReason);
  else if (LstEstado->isVisible())
    LstEstado->setFocus(Qt::OtherFocusReason);
  else
    setFocus(Qt::OtherFocusReason);
}

void frmMendral::keyPressEvent(QKeyEvent* e) {
  const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  // Enter with no modifier is consumed even when no button is the default, as during a run.
  if (enter && e->modifiers() == Qt::NoModifier) {
    if (QAbstractButton* b = BotonPorDefecto()) b->click();
    return;
  }
  // Escape goes to the cancel button, whose click emits Cancelar, just as closing the window does.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    cbCancelar->click();
    return;
  }
  QWidget::keyPressEvent(e);
}

void frmMendral::Cerrar() {
  // Lets closeEvent accept this one close; any other close becomes a cancel.
  cerrando_ = true;
  close();
}

Disposicion frmMendral::Calcular(double ancho, double alto, bool inicioVisible, bool extraccionTerminada,
                                 const QRectF& iniciarAntes) {
  Disposicion d;
  d.inicioVisible = inicioVisible;
  d.cancelar = QRectF(kCancelar);
  d.iniciar = iniciarAntes;
  double izquierda;
  if (inicioVisible) {
    // The start button goes right of the centre and the cancel button mirrors it on the left, with
    // a 12-pixel gap. At 544 × 352 the start button goes to (278, 330) and the cancel button to
    // (121, 330).
    d.iniciar.moveTo(ancho / 2 + 6, alto - (d.cancelar.height() + 5));
    izquierda = (ancho - (d.cancelar.width() + d.iniciar.width() + 12)) / 2;
  } else {
    d.salir = extraccionTerminada;
    // Alone, the cancel button is centred: (544 − 145) / 2 = 199.5, which EnPixeles rounds to 200.
    izquierda = (ancho - d.cancelar.width()) / 2;
  }
  d.cancelar.moveTo(izquierda, alto - (d.cancelar.height() + 5));
  d.barra = QRectF(kBarra);
  // The bar and the list keep their design left margin on both sides, so they are 530 and 524
  // pixels wide at a width of 544.
  d.barra.setWidth(ancho - 2 * d.barra.left());
  // The list ends 5 pixels above the buttons; on a short window its height goes negative, and
  // Redimensionar clamps it to 0.
  d.lista = QRectF(kLstEstado.left(), kLstEstado.top(), ancho - 2 * kLstEstado.left(),
                   d.cancelar.top() - (kLstEstado.top() + 5));
  d.verErr = QRectF(kVerErr);
  d.verErr.moveTop(d.cancelar.top());
  return d;
}

void frmMendral::Redimensionar() {
  const bool visible = actCero_ && !extraccion_;
  // The start button's current rect goes in, so only its place changes and its size stays.
  disposicion_ = Calcular(width(), height(), visible, extraccion_, QRectF(cbIniciar->geometry()));
  const Disposicion& d = disposicion_;
  cbIniciar->setVisible(visible);
  if (visible) cbIniciar->setGeometry(EnPixeles(d.iniciar));
  if (d.salir) cbCancelar->setText(QStringLiteral("Salir"));
  cbCancelar->setGeometry(EnPixeles(d.cancelar));
  Barra->setGeometry(EnPixeles(d.barra));
  QRect lista = EnPixeles(d.lista);
  lista.setHeight(qMax(0, lista.height()));
  LstEstado->setGeometry(lista);
  cbVerErr->setGeometry(EnPixeles(d.verErr));
  update();
  // The bar starts a new drawing at its new width: paint the last percentage.
  if (progreso_ > 0) Barra->Pintar(progreso_);
  CentrarLeyenda();
}

void frmMendral::resizeEvent(QResizeEvent*) { Redimensionar(); }

void frmMendral::paintEvent(QPaintEvent* e) {
  // The painting is clipped to the damaged region but the gradient is always spread over the whole
  // window, so each part keeps the colour it has in the full gradient.
  static const QList<QColor> colores = ColoresDeTexto(kFondoVentana);
  QPainter p(this);
  p.setClipRegion(e->region());
  PintarDegradado(p, QRectF(rect()), colores, kModoVentana);
}

// ---- dragging ----

ZonaArrastre frmMendral::Zona(int x, int y, int ancho, int alto) {
  const int b = kBordeArrastre;
  // Edges are 5 pixels wide, and the top and bottom bands take the corners. At 544 × 352, (3, 100)
  // is Izquierda, (3, 2) is Arriba and (100, 350) is Abajo.
  if (b < y && y < alto - b) {
    if (b < x && x < ancho - b) return ZonaArrastre::Titulo;
    return x <= b ? ZonaArrastre::Izquierda : ZonaArrastre::Derecha;
  }
  return y <= b ? ZonaArrastre::Arriba : ZonaArrastre::Abajo;
}

Qt::CursorShape frmMendral::Puntero(ZonaArrastre zona, bool botonIzquierdo) {
  switch (zona) {
    // The move cursor shows only while the left button is down over the inner area.
    case ZonaArrastre::Titulo: return botonIzquierdo ? Qt::SizeAllCursor : Qt::ArrowCursor;
    case ZonaArrastre::Izquierda:
    case ZonaArrastre::Derecha: return Qt::SizeHorCursor;
    default: return Qt::SizeVerCursor;
  }
}

void frmMendral::Arrastrar(QPoint enVentana, Qt::MouseButtons botones, QPointF global) {
  Arrastrar(enVentana, botones, global, global);
}

void frmMendral::Arrastrar(QPoint enVentana, Qt::MouseButtons botones, QPointF global, QPointF desde) {
  const bool izquierdo = botones & Qt::LeftButton;
  const ZonaArrastre zona = Zona(enVentana.x(), enVentana.y(), width(), height());
  setCursor(Puntero(zona, izquierdo));
  // With no left button, or with a manual drag already under way, there is nothing more to start.
  if (!izquierdo || arrastre_) return;
  QWindow* w = windowHandle();
  bool sistema = false;
  if (w) {
    switch (zona) {
      // startSystemMove and startSystemResize hand the drag to the window system and return false
      // where it cannot take it.
      case ZonaArrastre::Titulo: sistema = w->startSystemMove(); break;
      case ZonaArrastre::Izquierda: sistema = w->startSystemResize(Qt::LeftEdge); break;
      case ZonaArrastre::Derecha: sistema = w->startSystemResize(Qt::RightEdge); break;
      case ZonaArrastre::Arriba: sistema = w->startSystemResize(Qt::TopEdge); break;
      case ZonaArrastre::Abajo: sistema = w->startSystemResize(Qt::BottomEdge); break;
    }
  }
  // Without a window manager that moves windows (bare X server, offscreen)
  // the window follows the pointer itself until the button is released.
  if (!sistema) {
    // The starting geometry and pointer are kept, and each later move is measured from them rather
    // than from the last step, so rounding does not add up.
    arrastre_ = ArrastreManual{zona, desde, geometry()};
    SeguirArrastre(global);
  }
}

void frmMendral::SeguirArrastre(QPointF global) {
  if (!arrastre_) return;
  const QPoint d = (global - arrastre_->desde).toPoint();
  QRect g = arrastre_->geometria;
  const QSize minimo = minimumSize();
  switch (arrastre_->zona) {
    case ZonaArrastre::Titulo: g.translate(d); break;
    // The moving edge stops where the width would fall below the minimum, and the right edge stays
    // put. With left 100 and width 544, the left can go to 487 at most.
    case ZonaArrastre::Izquierda: g.setLeft(qMin(g.left() + d.x(), g.right() + 1 - minimo.width())); break;
    case ZonaArrastre::Derecha: g.setWidth(qMax(minimo.width(), g.width() + d.x())); break;
    case ZonaArrastre::Arriba: g.setTop(qMin(g.top() + d.y(), g.bottom() + 1 - minimo.height())); break;
    case ZonaArrastre::Abajo: g.setHeight(qMax(minimo.height(), g.height() + d.y())); break;
  }
  setGeometry(g);
}

void frmMendral::mousePressEvent(QMouseEvent* e) {
  Arrastrar(e->position().toPoint(), e->buttons(), e->globalPosition());
}

void frmMendral::mouseMoveEvent(QMouseEvent* e) {
  // Without a manual drag, a move only sets the pointer: the left button is masked out, so a drag
  // starts on a press and never on a move.
  if (arrastre_)
    SeguirArrastre(e->globalPosition());
  else
    Arrastrar(e->position().toPoint(), e->buttons() & ~Qt::LeftButton, e->globalPosition());
}

void frmMendral::mouseReleaseEvent(QMouseEvent*) { arrastre_.reset(); }

bool frmMendral::eventFilter(QObject* objeto, QEvent* evento) {
  const auto tipo = evento->type();
  if (tipo != QEvent::MouseButtonPress && tipo != QEvent::MouseMove && tipo != QEvent::MouseButtonRelease)
    return QWidget::eventFilter(objeto, evento);
  auto* e = static_cast<QMouseEvent*>(evento);
  auto* control = qobject_cast<QWidget*>(objeto);
  // While the window follows the pointer, the controls see none of these events.
  if (arrastre_) {
    if (tipo == QEvent::MouseMove) SeguirArrastre(e->globalPosition());
    if (tipo == QEvent::MouseButtonRelease) arrastre_.reset();
    return true;
  }
  // Zones are worked out in window coordinates, whichever control got the event.
  const QPoint enVentana = control->mapTo(this, e->position().toPoint());
  if (objeto == Barra) {
    // A press on the bar moves the window; passing over it sets the pointer.
    if (tipo == QEvent::MouseButtonPress) {
      Arrastrar(enVentana, e->buttons(), e->globalPosition());
      return true;
    }
    // Moves over the bar only set the pointer; NoButton keeps them from starting anything.
    if (tipo == QEvent::MouseMove) Arrastrar(enVentana, Qt::NoButton, e->globalPosition());
  } else {
    // Moving over the list or the start button with the left button down
    // moves the window; a click without moving stays a click.
    if (tipo == QEvent::MouseButtonPress) {
      // The window point is kept for the distance test, and the global point for where a later
      // drag starts from.
      presion_ = enVentana;
      presionGlobal_ = e->globalPosition();
    }
    if (tipo == QEvent::MouseButtonRelease) presion_.reset();
    if (tipo == QEvent::MouseMove) {
      const bool izquierdo = e->buttons() & Qt::LeftButton;
      // Under the drag distance, or with the button pressed elsewhere, the move goes to the
      // control as usual, so a small wobble still clicks or selects.
      if (izquierdo && (!presion_ || (enVentana - *presion_).manhattanLength() < QApplication::startDragDistance()))
        return QWidget::eventFilter(objeto, evento);
      // A drag starts from the press point, so the window does not jump by the distance already
      // moved.
      Arrastrar(enVentana, e->buttons(), e->globalPosition(), presion_ ? presionGlobal_ : e->globalPosition());
      if (izquierdo) {
        presion_.reset();
        // The start button is lifted back up so it does not stay drawn as pressed once the window
        // is moving.
        if (objeto == cbIniciar) cbIniciar->setDown(false);
        return true;
      }
    }
  }
  return QWidget::eventFilter(objeto, evento);
}

void frmMendral::closeEvent(QCloseEvent* e) {
  if (cerrando_) {
    e->accept();
    return;
  }
  // Closed by the window system (keyboard, task bar): the same as the cancel button.
  e->ignore();
  emit Cancelar();
}

}  // namespace trelvo::gui
