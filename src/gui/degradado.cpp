/*
 * Turns colour text into QColor lists and paints them as linear gradients through a QPainter.
 * ColoresDeTexto feeds PintarDegradado, and Mezclar gives single colours in between.
 */
#include "gui/degradado.h"

#include <QLinearGradient>
#include <QPainter>
#include <charconv>

namespace trelvo::gui {

QColor ColorWindows(unsigned long numero) {
  // The low byte is red, the next is green and the third is blue: 65536 + 255 gives red 255, green
  // 0, blue 1.
  return QColor(static_cast<int>(numero & 0xFF), static_cast<int>((numero >> 8) & 0xFF),
                static_cast<int>((numero >> 16) & 0xFF));
}

QList<QColor> ColoresDeTexto(std::string_view texto) {
  QList<QColor> colores;
  std::size_t i = 0;
  // The <= lets the piece after the last "*" be read, or the whole text when there is no "*". For
  // "12**7" this gives two colours, and the empty middle piece is skipped.
  while (i <= texto.size()) {
    std::size_t fin = texto.find('*', i);
    if (fin == std::string_view::npos) fin = texto.size();
    const std::string_view pieza = texto.substr(i, fin - i);
    unsigned long numero = 0;
    auto [p, ec] = std::from_chars(pieza.data(), pieza.data() + pieza.size(), numero);
    if (ec == std::errc() && p == pieza.data() + pieza.size() && !pieza.empty() && numero <= 0xFFFFFF)
      colores.append(ColorWindows(numero));
    i = fin + 1;
  }
  return colores;
}

void PintarDegradado(QPainter& pintor, const QRectF& rect, const QList<QColor>& colores, int modo) {
  if (colores.isEmpty() || rect.width() <= 0 || rect.height() <= 0) return;
  if (colores.size() == 1) {
    pintor.fillRect(rect, colores.front());
    return;
  }
  QPointF desde = rect.topLeft(), hasta = rect.topRight();
  switch (modo) {
    case kDerechaIzquierda: desde = rect.topRight(), hasta = rect.topLeft(); break;
    case kAbajoArriba: desde = rect.bottomLeft(), hasta = rect.topLeft(); break;
    case kArribaAbajo: desde = rect.topLeft(), hasta = rect.bottomLeft(); break;
    default: break;
  }
  QLinearGradient g(desde, hasta);
  // Stops are spread evenly, so three colours sit at 0, 0.5 and 1. The one-colour case has already
  // returned, so ultimo is never zero here.
  const double ultimo = static_cast<double>(colores.size() - 1);
  for (qsizetype i = 0; i < colores.size(); ++i) g.setColorAt(static_cast<double>(i) / ultimo, colores[i]);
  pintor.fillRect(rect, g);
}

QColor Mezclar(const QColor& a, const QColor& b, double t) {
  auto canal = [t](int x, int y) { return static_cast<int>(x + (y - x) * t + 0.5); };
  return QColor(canal(a.red(), b.red()), canal(a.green(), b.green()), canal(a.blue(), b.blue()));
}

}  // namespace trelvo::gui
