#pragma once
// The list cell that shows an item's picture (its decoration) at 80 x 60, centred in the
// cell; an item without a picture is drawn as any other cell.

#include <QStyledItemDelegate>

namespace tvx {

class MyImageCell : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace tvx
