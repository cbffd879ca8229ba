/*
 * Paints a button whose gradient moves between a normal and a pointed colour list. Entering or
 * leaving the button sets a target through IrA, and a timer then calls Avanzar, which moves paso_
 * one step toward 0 or pasos_ and repaints. ColoresActuales blends the two lists at the fraction
 * Senalado gives. FijarColores resets the change to the normal state.
 */
#include "gui/boton.h"

#include <QPainter>

#include "gui/degradado.h"

namespace trelvo::gui {

namespace {
// Time between steps: with 10 steps a full change takes about 150 ms.
constexpr int kMilisegundosPorPaso = 15;
}

BotonDegradado::BotonDegradado(const QString& texto, QWidget* padre) : QAbstractButton(padre) {
  setText(texto);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  reloj_.setInterval(kMilisegundosPorPaso);
  connect(&reloj_, &QTimer::timeout, this, &BotonDegradado::Avanzar);
}

void BotonDegradado::FijarColores(std::string_view normal, std::string_view senalado, const QColor& colorTexto,
                                  int pasos) {
  normal_ = ColoresDeTexto(normal);
  senalado_ = ColoresDeTexto(senalado);
  colorTexto_ = colorTexto;
  // A negative count becomes 0, which switches at once. Resetting paso_ and destino_ drops any
  // change in progress, so the next paint shows the normal colours.
  pasos_ = pasos < 0 ? 0 : pasos;
  paso_ = destino_ = 0;
  update();
}

QList<QColor> BotonDegradado::ColoresActuales() const {
  const double t = Senalado();
  if (t <= 0) return normal_;
  // Lists of different lengths cannot be blended item by item, so any partial state shows the
  // pointed list. Otherwise, with pasos_ 4 and paso_ 1, each pair is mixed at t = 0.25.
  if (t >= 1 || normal_.size() != senalado_.size()) return senalado_;
  QList<QColor> r;
  for (qsizetype i = 0; i < normal_.size(); ++i) r.append(Mezclar(normal_[i], senalado_[i], t));
  return r;
}

QSize BotonDegradado::sizeHint() const {
  const QFontMetrics fm(font());
  // The text's width plus 16 pixels, and its height plus 6.
  return QSize(fm.horizontalAdvance(text()) + 16, fm.height() + 6);
}

void BotonDegradado::IrA(int destino) {
  destino_ = destino;
  // With no steps, paso_ 1 already means fully pointed, because Senalado gives 1 for any non-zero
  // paso_ when pasos_ is 0.
  if (pasos_ == 0) {
    paso_ = destino ? 1 : 0;
    update();
    return;
  }
  // A timer that is already running reads the new destino_ on its next tick, so reversing halfway
  // continues from the current step.
  if (paso_ != destino_ && !reloj_.isActive()) reloj_.start();
}

void BotonDegradado::Avanzar() {
  const int fin = destino_ ? pasos_ : 0;
  if (paso_ < fin)
    ++paso_;
  else if (paso_ > fin)
    --paso_;
  // Stopping here keeps the timer from ticking once the target is reached.
  if (paso_ == fin) reloj_.stop();
  update();
}

void BotonDegradado::enterEvent(QEnterEvent* e) {
  IrA(1);
  QAbstractButton::enterEvent(e);
}

void BotonDegradado::leaveEvent(QEvent* e) {
  IrA(0);
  QAbstractButton::leaveEvent(e);
}

void BotonDegradado::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRectF r = rect();
  // Pressed: the gradient turns over and the text sinks by a pixel.
  PintarDegradado(p, r, ColoresActuales(), isDown() ? kAbajoArriba : kArribaAbajo);
  // A dark translucent border; the half-pixel insets put the one-pixel line on whole pixels.
  p.setPen(QColor(0, 0, 0, 160));
  p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
  // A light line along the top edge, dimmer while the button is pressed.
  p.setPen(QColor(255, 255, 255, isDown() ? 40 : 90));
  p.drawLine(QPointF(1.5, 1.5), QPointF(r.width() - 1.5, 1.5));
  p.setPen(isEnabled() ? colorTexto_ : colorTexto_.darker(150));
  p.setFont(font());
  const int hundido = isDown() ? 1 : 0;
  p.drawText(rect().translated(hundido, hundido), Qt::AlignCenter | Qt::TextSingleLine, text());
  if (hasFocus()) {
    // The focus mark: a dotted frame in the text's colour, inside the border.
    QPen marca(colorTexto_, 1, Qt::DotLine);
    p.setPen(marca);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(2.5, 2.5, -2.5, -2.5));
  }
}

// paintEvent draws the focus frame from hasFocus, so both focus changes need a repaint.
void BotonDegradado::focusInEvent(QFocusEvent* e) {
  QAbstractButton::focusInEvent(e);
  update();
}

void BotonDegradado::focusOutEvent(QFocusEvent* e) {
  QAbstractButton::focusOutEvent(e);
  update();
}

}  // namespace trelvo::gui
