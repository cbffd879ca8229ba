/*
 * A list model whose rows are only the lines that Volcar has released. Agregar grows the store
 * silently, and each Volcar announces all pending lines as one insertion.
 */
#include "gui/estado.h"

namespace trelvo::gui {

int ModeloEstado::rowCount(const QModelIndex& padre) const { return padre.isValid() ? 0 : static_cast<int>(visibles_); }

QVariant ModeloEstado::data(const QModelIndex& indice, int rol) const {
  if (!indice.isValid() || indice.row() < 0 || static_cast<std::size_t>(indice.row()) >= visibles_) return {};
  if (rol == Qt::DisplayRole || rol == Qt::AccessibleTextRole || rol == Qt::ToolTipRole)
    return QString::fromStdString(lineas_[static_cast<std::size_t>(indice.row())]);
  return {};
}

int ModeloEstado::Volcar() {
  const std::size_t nuevas = Pendientes();
  if (nuevas == 0) return 0;
  // With 3 lines shown and 7 kept, rows 3 to 6 are announced and Volcar returns 4.
  beginInsertRows({}, static_cast<int>(visibles_), static_cast<int>(lineas_.size() - 1));
  visibles_ = lineas_.size();
  endInsertRows();
  return static_cast<int>(nuevas);
}

}  // namespace trelvo::gui
