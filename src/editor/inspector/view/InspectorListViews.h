#pragma once
// The list views of the inspector column and the program's lists:
//  InspectorOutlineView   an outline that draws every row itself as an icon with a name (blue ramp
//                         for selected rows) over a tinted background with soft edge shadows;
//                         items answer Qt::DisplayRole (the name) and Qt::DecorationRole (the
//                         icon: QImage, QPixmap or QIcon)
//  InspectorTopView       a plain grey strip
//  InspectorTableView     a table whose data source may supply the picture dragged out of it
//  MultiCellTableColumn   a column delegate whose table's delegate may supply another cell (item
//                         delegate) for single rows
//
// The drawing is InspectorListDrawing's, through the y-up drawing context into a back buffer.

#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeView>
#include <functional>
#include <optional>

#include "platform/graphics/Image.h"
#include "platform/ui/PaintedView.h"

namespace tvx {

class InspectorOutlineView : public QTreeView {
  Q_OBJECT
 public:
  explicit InspectorOutlineView(QWidget* parent = nullptr);
  // Draws the whole visible part as paintEvent does, into a new picture of the viewport's size.
  Image renderViewport();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void drawViewport(const QRect& dirty, Image& into);
  Image buffer_;
};

class InspectorTopView : public PaintedView {
  Q_OBJECT
 public:
  explicit InspectorTopView(QWidget* parent = nullptr);

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;
};

class InspectorTableView : public QTableView {
  Q_OBJECT
 public:
  // The data source's drag picture for the dragged rows (ascending); a null picture asks for the
  // standard one.
  using DragImageSource = std::function<Image(InspectorTableView* table, const QList<int>& rows)>;

  explicit InspectorTableView(QWidget* parent = nullptr);
  void setDragImageSource(DragImageSource source) { dragImageSource_ = std::move(source); }
  // The data source's picture for these rows; nothing when it has no source or gives no picture,
  // and the drag shows the standard picture.
  std::optional<Image> dragImageForRows(const QList<int>& rows);

 protected:
  void startDrag(Qt::DropActions supportedActions) override;

 private:
  DragImageSource dragImageSource_;
};

// Installed as the item delegate of one column (setItemDelegateForColumn). For each row it asks
// the table's delegate for a cell of its own: in an outline by the row's item, in a plain table
// by the row number; without an answer the column's standard cell (this delegate's own drawing)
// serves.
class MultiCellTableColumn : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using CellForItem = std::function<QAbstractItemDelegate*(MultiCellTableColumn* column, const QModelIndex& item)>;
  using CellForRow = std::function<QAbstractItemDelegate*(MultiCellTableColumn* column, int row)>;

  MultiCellTableColumn(QAbstractItemView* table, const QString& identifier);
  const QString& identifier() const { return identifier_; }
  QAbstractItemView* tableView() const { return table_; }
  // The table delegate's answers (dataCellForTableColumn:item: and dataCellForTableColumn:row:).
  void setCellForItem(CellForItem cellForItem) { cellForItem_ = std::move(cellForItem); }
  void setCellForRow(CellForRow cellForRow) { cellForRow_ = std::move(cellForRow); }

  // The cell of a visible row (-1: the standard cell); this delegate itself is the standard cell.
  QAbstractItemDelegate* dataCellForRow(int row) const;
  QAbstractItemDelegate* dataCellForIndex(const QModelIndex& index) const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  QAbstractItemDelegate* otherCell(const QModelIndex& index) const;
  QPointer<QAbstractItemView> table_;
  QString identifier_;
  CellForItem cellForItem_;
  CellForRow cellForRow_;
};

}  // namespace tvx
