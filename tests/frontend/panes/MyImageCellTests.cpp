// The picture cell: an item's picture drawn at 80 x 60 in the middle of its cell, replacing
// what lay there; an item without one drawn as the plain cell draws it.

#include <gtest/gtest.h>

#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>

#include "frontend/panes/MyImageCell.h"

namespace tvx {
namespace {

QImage paintCell(const QStandardItemModel& model, int row) {
  QImage canvas(140, 120, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::white);
  QPainter p(&canvas);
  QStyleOptionViewItem option;
  option.rect = QRect(10, 20, 100, 80);
  option.state = QStyle::State_Enabled;
  MyImageCell cell;
  cell.paint(&p, option, model.index(row, 0));
  return canvas;
}

TEST(MyImageCell, ThePictureSitsAt80By60CentredAndOthersDrawPlainly) {
  QStandardItemModel model;
  QImage half(40, 30, QImage::Format_ARGB32_Premultiplied);
  half.fill(QColor(255, 0, 0, 128));  // half transparent: the copy replaces the white below
  auto* withPicture = new QStandardItem;
  withPicture->setData(half, Qt::DecorationRole);
  model.appendRow(withPicture);
  model.appendRow(new QStandardItem(QStringLiteral("text only")));

  const QImage drawn = paintCell(model, 0);
  const QRect expected(20, 30, 80, 60);
  for (const QPoint p : {expected.topLeft(), expected.bottomRight(), expected.center()})
    EXPECT_EQ(drawn.pixelColor(p), QColor(255, 0, 0, 128)) << p.x() << "," << p.y();
  for (const QPoint p : {expected.topLeft() - QPoint(1, 1), expected.bottomRight() + QPoint(1, 1), QPoint(15, 60)})
    EXPECT_EQ(drawn.pixelColor(p), QColor(Qt::white)) << p.x() << "," << p.y();

  // The plain cell draws its text, and no picture.
  const QImage plain = paintCell(model, 1);
  int reddish = 0, inked = 0;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x) {
      const QColor c = plain.pixelColor(x, y);
      reddish += c.red() > 200 && c.green() < 50;
      inked += c != QColor(Qt::white);
    }
  EXPECT_EQ(reddish, 0);
  EXPECT_GT(inked, 0);
}

}  // namespace
}  // namespace tvx
