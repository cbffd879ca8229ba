// frmMendral: the main window. A borderless window with the progress bar
// and its caption, the status list and the three buttons; moved and sized
// by dragging its edges and its inner area.
#pragma once

#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QRectF>
#include <QWidget>
#include <optional>
#include <string>

#include "gui/boton.h"
#include "gui/estado.h"

namespace trelvo::gui {

// Arial at a point size; Liberation Sans (its metric twin) where Arial is missing.
QFont Fuente(double puntos, bool negrita);

// The progress bar: a grey surface whose drawing is kept between repaints;
// the gradient is painted over it and only a 0 clears it.
class BarraProgreso : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kBorde = 2;  // sunken frame, each side

  explicit BarraProgreso(QWidget* padre);
  int AnchoInterior() const { return width() - 2 * kBorde; }
  int AltoInterior() const { return height() - 2 * kBorde; }
  void Limpiar();
  // Paints the gradient over the integer part of inner width × p / 100.
  void Pintar(double porcentaje);
  // A run that ended with errors: the painted part turns red (and back).
  void FijarErrores(bool errores);
  bool ConErrores() const { return errores_; }
  // Widest gradient painted since the last clear, in pixels (for checks).
  int AnchoPintado() const { return anchoPintado_; }
  const QPixmap& Dibujo() const { return dibujo_; }

  QLabel* LblPorc;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void NuevoDibujo();

  QPixmap dibujo_;
  int anchoPintado_ = 0;
  double ultimo_ = 0;
  bool errores_ = false;
};

// Where a press in the window moves or sizes it (the system's hit-test codes).
enum class ZonaArrastre { Titulo = 2, Izquierda = 10, Derecha = 11, Arriba = 12, Abajo = 15 };

// Control places after a re-layout, in the window's pixels before rounding.
struct Disposicion {
  bool inicioVisible = false;
  bool salir = false;  // the cancel button reads "Salir"
  QRectF cancelar, iniciar, verErr, barra, lista;
};

class frmMendral : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kAncho = 544, kAlto = 352;
  static constexpr QRect kBarra{7, 8, 526, 20};
  static constexpr QRect kLblPorc{148, 2, 121, 14};
  static constexpr QRect kLstEstado{10, 32, 523, 280};
  static constexpr QRect kVerErr{12, 327, 74, 17};
  static constexpr QRect kCancelar{47, 327, 145, 17};
  static constexpr QRect kIniciar{221, 327, 145, 17};
  static constexpr int kBordeArrastre = 5;

  explicit frmMendral(QWidget* padre = nullptr);

  // One status line; it reaches the list at the next Volcar.
  void AgregarLinea(std::string linea) { Modelo->Agregar(std::move(linea)); }
  // Percentage 0..100 and its caption; above 100 nothing changes.
  void MostrarProgreso(double porcentaje, const QString& leyenda);
  // Brings kept lines and the last progress to the screen; selects the last line.
  void Volcar();
  double ProgresoActual() const { return progreso_; }

  // Window without the status list: keeps left, top and width.
  void Compacta();
  bool EsCompacta() const { return compacta_; }
  // The start button shows while ACT reads as 0 and no extraction has ended.
  void FijarInicio(bool actCero);
  // A run with errors is told apart at a glance: a red bar and its caption.
  void FinDeCorrida(bool hayErrores, bool extraccionTerminada);
  // Enter presses it: "Iniciar" while it shows, the cancel button ("Salir")
  // once a run has ended, none during a run.
  QAbstractButton* BotonPorDefecto() const;
  // Where the keyboard starts: never on the cancel button, where a Space
  // would end the program.
  void FocoInicial();
  // The re-layout of a size change (also at the end of a run).
  void Redimensionar();
  void Centrar();
  // Closes without asking: the program ends.
  void Cerrar();

  static Disposicion Calcular(double ancho, double alto, bool inicioVisible, bool extraccionTerminada,
                              const QRectF& iniciarAntes);
  const Disposicion& DisposicionActual() const { return disposicion_; }
  static ZonaArrastre Zona(int x, int y, int ancho, int alto);
  static Qt::CursorShape Puntero(ZonaArrastre zona, bool botonIzquierdo);

  BarraProgreso* Barra;
  QLabel* LblPorc;
  QListView* LstEstado;
  ModeloEstado* Modelo;
  BotonDegradado* cbVerErr;
  BotonDegradado* cbCancelar;
  BotonDegradado* cbIniciar;

 signals:
  void Iniciar();
  void Cancelar();
  void VerErrores();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void closeEvent(QCloseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  bool eventFilter(QObject* objeto, QEvent* evento) override;

 private:
  // The drag handler: pointer by zone; with the left button down the window
  // system moves or sizes the window (or we do, where it cannot).
  void Arrastrar(QPoint enVentana, Qt::MouseButtons botones, QPointF global);
  // desde: where the pointer went down, when the drag starts after a move.
  void Arrastrar(QPoint enVentana, Qt::MouseButtons botones, QPointF global, QPointF desde);
  void SeguirArrastre(QPointF global);
  void CentrarLeyenda();

  struct ArrastreManual {
    ZonaArrastre zona;
    QPointF desde;
    QRect geometria;
  };
  std::optional<ArrastreManual> arrastre_;
  std::optional<QPoint> presion_;
  QPointF presionGlobal_;
  Disposicion disposicion_;
  double progreso_ = 0;
  bool limpiar_ = false;
  bool pintar_ = false;
  QString leyenda_;
  bool actCero_ = false;
  bool extraccion_ = false;
  bool compacta_ = false;
  bool cerrando_ = false;
  bool terminada_ = false;  // a run has ended (Enter: the cancel button)
};

}  // namespace trelvo::gui
