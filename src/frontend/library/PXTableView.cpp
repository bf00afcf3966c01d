/*
 * Turns mouse and key input on the table into callbacks and one signal. A double click is stored
 * first and announced afterwards, so a slot directly connected to doubleAction can read the
 * clicked cell.
 */
#include "frontend/library/PXTableView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>

namespace tvx {

PXTableView::PXTableView(QWidget* parent) : QTableView(parent) {}

QMenu* PXTableView::menuForEvent(const QPoint& viewportPoint) {
  const int row = rowAt(viewportPoint.y());
  if (row < 0 || !model()) return nullptr;
  selectionModel()->select(model()->index(row, 0),
                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // NoUpdate moves the keyboard position to the row without touching the selection made just
  // above.
  selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::NoUpdate);
  return menuForRow ? menuForRow(row) : nullptr;
}

void PXTableView::contextMenuEvent(QContextMenuEvent* event) {
  lastMenu_ = menuForEvent(event->pos());
  if (lastMenu_) lastMenu_->popup(event->globalPos());
  event->accept();
}

void PXTableView::keyPressEvent(QKeyEvent* event) {
  // With no callback set, or when it returns true, the key gets QTableView's usual handling.
  if (keyPressed && !keyPressed(this, event)) {
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void PXTableView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  clickedRow_ = index.isValid() ? index.row() : -1;
  clickedColumn_ = columnAt(event->position().toPoint().x());
  event->accept();
  emit doubleAction();
}

}  // namespace tvx
