/*
 * Draws an item's picture itself, into the rectangle imageCellRect works out from the cell, and
 * leaves an item without one to the base delegate.
 */
#include "frontend/panes/MyImageCell.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "frontend/panes/core/CameraRules.h"

namespace tvx {

void MyImageCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QVariant decoration = index.data(Qt::DecorationRole);
  QImage image;
  if (decoration.typeId() == QMetaType::QImage)
    image = decoration.value<QImage>();
  else if (decoration.typeId() == QMetaType::QPixmap)
    image = decoration.value<QPixmap>().toImage();
  // A decoration of another type, such as a QIcon, leaves the image null as well and is drawn the
  // standard way.
  if (image.isNull()) return QStyledItemDelegate::paint(painter, option, index);
  painter->save();
  // Source mode replaces the pixels beneath, alpha included, instead of blending with them; save
  // and restore keep it from later painting.
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(panes::imageCellRect(QRectF(option.rect)), image);
  painter->restore();
}

}  // namespace tvx
