// The status list's lines. Lines are kept as the core gives them (UTF-8)
// and reach the view in batches, so a run of many thousand lines costs one
// row insertion per repaint, not one per line.
#pragma once

#include <QAbstractListModel>
#include <string>
#include <vector>

namespace trelvo::gui {

class ModeloEstado : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& padre = {}) const override;
  QVariant data(const QModelIndex& indice, int rol) const override;

  // Kept, not shown until the next Volcar.
  void Agregar(std::string linea) { lineas_.push_back(std::move(linea)); }
  // Shows every kept line; returns how many were added to the view.
  int Volcar();
  std::size_t Pendientes() const { return lineas_.size() - visibles_; }
  std::size_t Total() const { return lineas_.size(); }
  const std::string& Linea(std::size_t i) const { return lineas_[i]; }

 private:
  std::vector<std::string> lineas_;
  std::size_t visibles_ = 0;
};

}  // namespace trelvo::gui
