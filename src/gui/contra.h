// frmContra: the one-field prompt (password check, package password, a
// parameter value), and the other dialogs the core asks for: message
// boxes, the open-file dialog and the folder chooser.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <optional>
#include <string>

#include "base/persona.h"
#include "gui/boton.h"

class QTreeView;
class QFileSystemModel;

namespace trelvo::gui {

class frmContra : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kAncho = 283, kAlto = 68;

  // caption empty keeps "Ingrese la contraseña"; mascara empty shows the
  // text, otherwise its first character stands for every typed one.
  frmContra(QWidget* duena, const QString& caption, const QString& etiqueta, const QString& inicial,
            const QString& mascara);

  // The typed text, or nullopt when "Cancelar", Escape or the close box left it.
  std::optional<QString> Pedir();

  QLabel* Label1;
  QLineEdit* txtPass;
  BotonDegradado* cbSalir;
  BotonDegradado* cbAceptar;
};

// "Name|pattern|Name|pattern" (patterns joined by ";") in the form of the
// Qt file dialog: "Name (patterns)", patterns matching in any letter case.
QStringList FiltrosQt(const std::string& filtro);

// The message box: icon, buttons "Aceptar" or "Sí"/"No", the title given.
Respuesta MostrarMensaje(QWidget* duena, const QString& texto, const QString& titulo, Icono icono, Botones botones);

// The folder chooser: the prompt above a tree of folders, the caption as
// the window's title ("Buscar carpeta" when empty), the start folder selected.
class DialogoCarpeta : public QDialog {
  Q_OBJECT
 public:
  DialogoCarpeta(QWidget* duena, const QString& titulo, const QString& carpetaInicial, const QString& caption);
  std::optional<QString> Elegir();
  QString Seleccionada() const;
  void Seleccionar(const QString& carpeta);

  QLabel* Indicacion;
  QTreeView* Arbol;
  QFileSystemModel* Carpetas;
  BotonDegradado* cbAceptar;
  BotonDegradado* cbCancelar;
};

}  // namespace trelvo::gui
