// The gradient button of both windows: a gradient for the normal state and
// one for the pointed state, with a progressive change between them.
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QTimer>
#include <string_view>

namespace trelvo::gui {

class BotonDegradado : public QAbstractButton {
  Q_OBJECT
 public:
  BotonDegradado(const QString& texto, QWidget* padre);

  // pasos: how many steps the change from normal to pointed takes (0: at once).
  void FijarColores(std::string_view normal, std::string_view senalado, const QColor& colorTexto, int pasos);
  // 0 normal ... 1 pointed, as painted now.
  double Senalado() const { return pasos_ == 0 ? (paso_ ? 1.0 : 0.0) : double(paso_) / pasos_; }
  QList<QColor> ColoresActuales() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;

 private:
  void IrA(int destino);
  void Avanzar();

  QList<QColor> normal_, senalado_;
  QColor colorTexto_ = Qt::black;
  int pasos_ = 0;
  int paso_ = 0;
  int destino_ = 0;
  QTimer reloj_;
};

}  // namespace trelvo::gui
