/*
 * Builds the dialogs the core asks for: the one-field prompt, the message box and the folder
 * chooser, plus the conversion of filter strings for the file dialog. Their buttons come from
 * BotonClaro, with fixed colours and no gradual change. Pedir and Elegir run their dialog modally
 * with exec and give nullopt when it is rejected.
 */
#include "gui/contra.h"

#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/mendral.h"

namespace trelvo::gui {

namespace {

// The pointed gradient is the normal one with its two colours in reverse order, so pointing at a
// button turns its gradient over.
constexpr std::string_view kBotonNormal = "16777215*13619151";
constexpr std::string_view kBotonSenalado = "13619151*16777215";

// The character that stands for every typed one in a masked box.
class EstiloMascara : public QProxyStyle {
 public:
  // The dialog is the style's parent, so the style is deleted with the dialog.
  EstiloMascara(QChar mascara, QObject* dueno) : mascara_(mascara) { setParent(dueno); }
  int styleHint(StyleHint hint, const QStyleOption* opcion, const QWidget* w, QStyleHintReturn* r) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return mascara_.unicode();
    // A delay of 0 keeps the last typed character from showing briefly before it is masked.
    if (hint == SH_LineEdit_PasswordMaskDelay) return 0;
    return QProxyStyle::styleHint(hint, opcion, w, r);
  }

 private:
  QChar mascara_;
};

// A null geometry, such as {}, leaves placement to a layout, as the folder chooser does.
BotonDegradado* BotonClaro(const QString& texto, const char* nombre, QRect geometria, QWidget* padre) {
  auto* b = new BotonDegradado(texto, padre);
  b->setObjectName(QString::fromLatin1(nombre));
  b->setFont(Fuente(8.25, true));
  b->FijarColores(kBotonNormal, kBotonSenalado, Qt::black, 0);
  if (!geometria.isNull()) b->setGeometry(geometria);
  return b;
}

// Turns CRLF into LF so each line break counts once; a lone CR stays as it is.
QString ConSaltos(const QString& texto) {
  QString t = texto;
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return t;
}

}  // namespace

frmContra::frmContra(QWidget* duena, const QString& caption, const QString& etiqueta, const QString& inicial,
                     const QString& mascara)
    : QDialog(duena, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("frmContra"));
  setWindowTitle(caption.isEmpty() ? QStringLiteral("Ingrese la contraseña") : caption);
  setFixedSize(kAncho, kAlto);
  setFont(Fuente(8.25, false));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(224, 224, 224));
  setPalette(pal);
  setAutoFillBackground(true);

  Label1 = new QLabel(etiqueta, this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(8, 4, 257, 21);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Lets the grey window background show through the label.
  Label1->setAttribute(Qt::WA_TranslucentBackground);

  txtPass = new QLineEdit(inicial, this);
  txtPass->setObjectName(QStringLiteral("txtPass"));
  txtPass->setGeometry(7, 18, 266, 21);
  txtPass->setFont(Fuente(8.25, true));
  txtPass->setAccessibleName(etiqueta);
  // If the label's text has a shortcut, that shortcut moves focus to the field.
  Label1->setBuddy(txtPass);
  if (!mascara.isEmpty()) {
    // Only the first character of mascara is used.
    txtPass->setStyle(new EstiloMascara(mascara.front(), this));
    txtPass->setEchoMode(QLineEdit::Password);
  }

  cbSalir = BotonClaro(QStringLiteral("Cancelar"), "cbSalir", QRect(8, 44, 106, 20), this);
  cbAceptar = BotonClaro(QStringLiteral("Aceptar"), "cbAceptar", QRect(161, 44, 106, 20), this);
  connect(cbSalir, &QAbstractButton::clicked, this, &QDialog::reject);
  connect(cbAceptar, &QAbstractButton::clicked, this, &QDialog::accept);
  // Enter in the field accepts, just as Aceptar does.
  connect(txtPass, &QLineEdit::returnPressed, this, &QDialog::accept);
  txtPass->setFocus();
}

std::optional<QString> frmContra::Pedir() {
  // An accepted dialog returns the text even when it is empty; only rejection gives nullopt.
  if (exec() != QDialog::Accepted) return std::nullopt;
  return txtPass->text();
}

QStringList FiltrosQt(const std::string& filtro) {
  const QStringList piezas = QString::fromStdString(filtro).split(QLatin1Char('|'));
  QStringList r;
  for (qsizetype i = 0; i + 1 < piezas.size(); i += 2) {
    const QString nombre = piezas[i].trimmed();
    QStringList patrones;
    for (const QString& p : piezas[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      // Windows names ignore letter case: "*.upd" also finds "A.UPD".
      QString sinCaso;
      for (QChar c : p.trimmed()) {
        // A letter whose lower and upper forms are the same is copied unchanged, as are all
        // characters that are not letters.
        if (c.isLetter() && c.toLower() != c.toUpper())
          sinCaso += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
          sinCaso += c;
      }
      if (!sinCaso.isEmpty()) patrones << sinCaso;
    }
    // A name whose patterns are all blank matches every file.
    if (patrones.isEmpty()) patrones << QStringLiteral("*");
    r << nombre + QStringLiteral(" (") + patrones.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return r;
}

Respuesta MostrarMensaje(QWidget* duena, const QString& texto, const QString& titulo, Icono icono, Botones botones) {
  QMessageBox caja(duena);
  caja.setWindowTitle(titulo);
  caja.setText(ConSaltos(texto));
  // Plain text keeps markup characters in the message literal.
  caja.setTextFormat(Qt::PlainText);
  switch (icono) {
    case Icono::Informacion: caja.setIcon(QMessageBox::Information); break;
    case Icono::Pregunta: caja.setIcon(QMessageBox::Question); break;
    case Icono::Exclamacion: caja.setIcon(QMessageBox::Warning); break;
    case Icono::Critico: caja.setIcon(QMessageBox::Critical); break;
    case Icono::Ninguno: break;
  }
  // Sí is the default. Escape or the close box counts as clicking No, so anything but Sí answers
  // No.
  if (botones == Botones::SiNo) {
    QPushButton* si = caja.addButton(QStringLiteral("Sí"), QMessageBox::YesRole);
    QPushButton* no = caja.addButton(QStringLiteral("No"), QMessageBox::NoRole);
    caja.setDefaultButton(si);
    caja.setEscapeButton(no);
    caja.exec();
    return caja.clickedButton() == si ? Respuesta::Si : Respuesta::No;
  }
  QPushButton* aceptar = caja.addButton(QStringLiteral("Aceptar"), QMessageBox::AcceptRole);
  caja.setDefaultButton(aceptar);
  // Every way of closing this box answers Aceptar.
  caja.setEscapeButton(aceptar);
  caja.exec();
  return Respuesta::Aceptar;
}

DialogoCarpeta::DialogoCarpeta(QWidget* duena, const QString& titulo, const QString& carpetaInicial,
                               const QString& caption)
    : QDialog(duena, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("DialogoCarpeta"));
  setWindowTitle(caption.isEmpty() ? QStringLiteral("Buscar carpeta") : caption);
  resize(360, 400);

  Indicacion = new QLabel(titulo, this);
  Indicacion->setWordWrap(true);
  Carpetas = new QFileSystemModel(this);
  // Shows folders and drives only, without the "." and ".." entries.
  Carpetas->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  Carpetas->setReadOnly(true);
  Carpetas->setRootPath(QStringLiteral("/"));
  Arbol = new QTreeView(this);
  Arbol->setObjectName(QStringLiteral("Arbol"));
  Arbol->setAccessibleName(titulo.isEmpty() ? windowTitle() : titulo);
  Arbol->setModel(Carpetas);
  // Hides every column but the name.
  for (int c = 1; c < Carpetas->columnCount(); ++c) Arbol->hideColumn(c);
  Arbol->header()->hide();
  Indicacion->setBuddy(Arbol);

  cbAceptar = BotonClaro(QStringLiteral("Aceptar"), "cbAceptar", {}, this);
  cbCancelar = BotonClaro(QStringLiteral("Cancelar"), "cbCancelar", {}, this);
  cbAceptar->setFixedSize(106, 20);
  cbCancelar->setFixedSize(106, 20);
  connect(cbAceptar, &QAbstractButton::clicked, this, [this] {
    // Aceptar does nothing without a selection, so an accepted dialog has a folder to return.
    if (!Seleccionada().isEmpty()) accept();
  });
  connect(cbCancelar, &QAbstractButton::clicked, this, &QDialog::reject);

  auto* botones = new QHBoxLayout;
  botones->addStretch();
  botones->addWidget(cbAceptar);
  botones->addWidget(cbCancelar);
  auto* todo = new QVBoxLayout(this);
  todo->addWidget(Indicacion);
  todo->addWidget(Arbol, 1);
  todo->addLayout(botones);

  if (!carpetaInicial.isEmpty()) Seleccionar(carpetaInicial);
}

void DialogoCarpeta::Seleccionar(const QString& carpeta) {
  // A path the model cannot find gives an invalid index and leaves the selection unchanged.
  const QModelIndex i = Carpetas->index(carpeta);
  if (!i.isValid()) return;
  Arbol->setCurrentIndex(i);
  // Each ancestor is expanded so the selected folder is visible in the tree.
  for (QModelIndex p = i.parent(); p.isValid(); p = p.parent()) Arbol->expand(p);
  Arbol->scrollTo(i);
}

QString DialogoCarpeta::Seleccionada() const {
  const QModelIndex i = Arbol->currentIndex();
  // The full path of the current item, or an empty string when nothing is selected.
  return i.isValid() ? Carpetas->filePath(i) : QString();
}

std::optional<QString> DialogoCarpeta::Elegir() {
  if (exec() != QDialog::Accepted) return std::nullopt;
  return Seleccionada();
}

}  // namespace trelvo::gui
