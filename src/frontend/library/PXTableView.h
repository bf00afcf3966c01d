#pragma once
// A table view that asks its delegate for row menus and key presses: a right click selects
// only the row under the pointer and shows the delegate's menu for it (below the last row: no
// menu); a key goes to the delegate first, which may consume it.

#include <QTableView>
#include <functional>

class QMenu;

namespace tvx {

class PXTableView : public QTableView {
  Q_OBJECT
 public:
  explicit PXTableView(QWidget* parent = nullptr);
  // The row's menu (null: the table's own, which is none).
  std::function<QMenu*(int row)> menuForRow;
  // False consumes the key.
  std::function<bool(PXTableView* table, QKeyEvent* event)> keyPressed;
  // The menu the last right click showed (null: none).
  QMenu* lastMenu() const { return lastMenu_; }
  // The menu for a right click at a viewport point, with the row selected; null below the rows.
  QMenu* menuForEvent(const QPoint& viewportPoint);
  // Where the last double click landed (-1: outside the rows or columns).
  int clickedRow() const { return clickedRow_; }
  int clickedColumn() const { return clickedColumn_; }
  void setClicked(int row, int column) { clickedRow_ = row; clickedColumn_ = column; }
  bool isEditing() const { return state() == EditingState; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 signals:
  void doubleAction();

 private:
  QMenu* lastMenu_ = nullptr;
  int clickedRow_ = -1, clickedColumn_ = -1;
};

}  // namespace tvx
