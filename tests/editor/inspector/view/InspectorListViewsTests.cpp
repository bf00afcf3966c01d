// The inspector column's list views in real widgets: the drawn outline rows, the grey strip, the
// table's drag picture and the per-row column cells, each with its fallback.

#include <gtest/gtest.h>

#include <QStandardItemModel>
#include <QTest>

#include "PixelProbe.h"
#include "editor/inspector/core/InspectorListDrawing.h"
#include "editor/inspector/view/InspectorListViews.h"

namespace tvx {
namespace {

using test::pixelAt;

QImage solid(QColor colour) {
  QImage pixels(32, 32, QImage::Format_ARGB32_Premultiplied);
  pixels.fill(colour);
  return pixels;
}

QStandardItemModel* itemsModel(QObject* parent) {
  auto* model = new QStandardItemModel(parent);
  for (const char* name : {"First Movie", "Second Movie", "Third Movie"}) {
    auto* item = new QStandardItem(QString::fromLatin1(name));
    item->setData(solid(Qt::red), Qt::DecorationRole);
    item->setSizeHint(QSize(200, 40));
    model->appendRow(item);
  }
  return model;
}

TEST(InspectorOutlineViewWidget, DrawsEveryRowItselfWithTheSelectionRamp) {
  InspectorOutlineView outline;
  outline.setModel(itemsModel(&outline));
  outline.resize(220, 160);
  outline.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&outline));
  outline.selectionModel()->select(outline.model()->index(1, 0), QItemSelectionModel::Select);
  const Image picture = outline.renderViewport();
  ASSERT_TRUE(picture.isValid());
  const int h = int(picture.size().height);
  // Rows from the top (flipped view): row 0 in y-up [h − 40, h), row 1 in [h − 80, h − 40).
  EXPECT_EQ(pixelAt(picture, 26, h - 20), QColor(Qt::red));  // row 0's icon
  EXPECT_EQ(pixelAt(picture, 26, h - 60), QColor(Qt::red));  // row 1's icon, selected
  const QColor selected = pixelAt(picture, 200, h - 60), plain = pixelAt(picture, 200, h - 100);
  EXPECT_GT(selected.blue(), selected.red() + 60);
  EXPECT_GT(plain.red(), 150);  // the light tint, not the ramp
}

TEST(InspectorTopViewWidget, IsAnOpaqueGreyStrip) {
  InspectorTopView strip;
  strip.resize(50, 10);
  const Image picture = strip.renderWhole();
  EXPECT_EQ(pixelAt(picture, 25, 5), QColor(153, 153, 153));
  EXPECT_TRUE(strip.testAttribute(Qt::WA_OpaquePaintEvent));
}

TEST(InspectorTableViewWidget, DragPictureFromTheDataSourceElseTheStandardOne) {
  InspectorTableView table;
  EXPECT_FALSE(table.dragImageForRows({0}));  // no source
  QList<int> asked;
  table.setDragImageSource([&](InspectorTableView*, const QList<int>& rows) {
    asked = rows;
    return Image();
  });
  EXPECT_FALSE(table.dragImageForRows({1, 3}));  // the source answers nothing
  EXPECT_EQ(asked, (QList<int>{1, 3}));
  const Image own = Image::fromQImage(solid(Qt::green));
  table.setDragImageSource([&](InspectorTableView*, const QList<int>&) { return own; });
  const auto picture = table.dragImageForRows({2});
  ASSERT_TRUE(picture);
  EXPECT_EQ(*picture, own);
}

TEST(MultiCellTableColumnDelegate, AsksTheTableDelegatePerRowAndFallsBackToItsOwnCell) {
  QStyledItemDelegate special;
  // A plain table asks by row number.
  InspectorTableView table;
  table.setModel(itemsModel(&table));
  auto* column = new MultiCellTableColumn(&table, QStringLiteral("Preset"));
  table.setItemDelegateForColumn(0, column);
  EXPECT_EQ(column->dataCellForRow(1), column);  // no delegate answer at all
  QList<int> askedRows;
  column->setCellForRow([&](MultiCellTableColumn* c, int row) -> QAbstractItemDelegate* {
    EXPECT_EQ(c->identifier(), "Preset");
    askedRows << row;
    return row == 1 ? &special : nullptr;
  });
  EXPECT_EQ(column->dataCellForRow(-1), column);
  EXPECT_EQ(column->dataCellForRow(0), column);  // the delegate answers nil
  EXPECT_EQ(column->dataCellForRow(1), &special);
  EXPECT_EQ(askedRows, (QList<int>{0, 1}));
  // An outline asks by the row's item, never by number.
  QTreeView outline;
  auto* tree = new QStandardItemModel(&outline);
  auto* parent = new QStandardItem("Microphone");
  parent->appendRow(new QStandardItem("Channel 1"));
  tree->appendRow(parent);
  tree->appendRow(new QStandardItem("System Audio"));
  outline.setModel(tree);
  outline.expandAll();
  auto* treeColumn = new MultiCellTableColumn(&outline, QStringLiteral("Record"));
  treeColumn->setCellForRow([&](MultiCellTableColumn*, int) -> QAbstractItemDelegate* { return &special; });
  EXPECT_EQ(treeColumn->dataCellForRow(2), treeColumn);
  treeColumn->setCellForItem([&](MultiCellTableColumn*, const QModelIndex& item) -> QAbstractItemDelegate* {
    return item.data().toString() == "System Audio" ? &special : nullptr;
  });
  EXPECT_EQ(treeColumn->dataCellForRow(0), treeColumn);
  EXPECT_EQ(treeColumn->dataCellForRow(1), treeColumn);  // the expanded child row
  EXPECT_EQ(treeColumn->dataCellForRow(2), &special);
}

}  // namespace
}  // namespace tvx
