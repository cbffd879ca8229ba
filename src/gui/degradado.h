// Gradient painting for the window, the progress bar and the buttons. A
// colour text is a list of Windows colour numbers (red + 256 × green +
// 65536 × blue) joined by "*"; the mode says which way the colours run.
#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <string_view>

class QPainter;

namespace trelvo::gui {

// Modes: 1 left to right, 2 right to left, 3 bottom to top, 4 top to
// bottom; any other number runs left to right.
enum ModoDegradado { kIzquierdaDerecha = 1, kDerechaIzquierda = 2, kAbajoArriba = 3, kArribaAbajo = 4 };

QColor ColorWindows(unsigned long numero);

// Colours of a text such as "16576*0*0"; a piece that is not a colour number
// is skipped.
QList<QColor> ColoresDeTexto(std::string_view texto);

// Fills `rect` with the colours spread evenly along the mode's direction.
// One colour fills flat; none leaves the rectangle as it was. Painting goes
// through the painter, so the device pixel ratio of its surface is kept.
void PintarDegradado(QPainter& pintor, const QRectF& rect, const QList<QColor>& colores, int modo);

// A colour between a and b; t from 0 (a) to 1 (b).
QColor Mezclar(const QColor& a, const QColor& b, double t);

}  // namespace trelvo::gui
