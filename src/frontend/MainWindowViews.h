#pragma once
// The main window's views: the sidebar's items (`MenuItem`), its data source
// (`MenuDataSource`) and its list (`MyOutlineView`), the pane container that is the window's
// background (`MainView`) and the split view between sidebar and container (`MySplitView`).
//
// The sidebar is a flipped view (y grows downward, as Qt's widgets do), so its rules are in Qt's
// row coordinates; `MainView` is not flipped and draws on the y-up plane.

#include <QAbstractItemModel>
#include <QImage>
#include <QList>
#include <QSplitter>
#include <QTreeView>
#include <memory>

#include "platform/graphics/GeometryTypes.h"
#include "platform/graphics/Image.h"
#include "platform/ui/PaintedView.h"

namespace tvx {

class MenuItem {
 public:
  // Copies the name, keeps the icon (marked flipped: it is drawn into a flipped view), makes its
  // white silhouette and looks the pane class up by name (empty when none is registered).
  MenuItem(const QString& name, const Image& icon, const QString& className);

  const QString& name() const { return name_; }
  const Image& icon() const { return icon_; }
  const Image& selectedIcon() const { return selectedIcon_; }
  // The registered pane class of the row, or empty.
  const QString& ownerClass() const { return ownerClass_; }
  const QString& requestedClassName() const { return className_; }

  void drawInRect(QPainter& painter, const QRectF& rect, bool isSelected) const;

  // A white shape with the icon's transparency, the icon's size.
  static Image whiteSilhouette(const Image& icon);
  // Where the icon goes in a row rectangle (x, y, w, h): the square (x + 6, y, h, h) inset by
  // (h − icon width) / 2 on both axes and made integral; a square as wide as the icon when the
  // integral width differs from the icon's.
  static Rect iconRect(const Rect& row, Size iconSize);
  // The name's rectangle for a text height t: (x + 6 + h + 3, y + (h − t) / 2, w − 6 − h − 3, t).
  static Rect textRect(const Rect& row, float textHeight);

 private:
  QString name_;
  Image icon_;
  Image selectedIcon_;
  QString ownerClass_;
  QString className_;
};

class MenuDataSource {
 public:
  void addMenuItem(std::unique_ptr<MenuItem> item) { menuItems_.push_back(std::move(item)); }
  const std::vector<std::unique_ptr<MenuItem>>& menuItems() const { return menuItems_; }
  // The flat list's answers: every item has the same number of children, none expands.
  int numberOfChildrenOfItem() const { return int(menuItems_.size()); }
  // Item n, or nothing outside the list.
  MenuItem* child(int index) const;

 private:
  std::vector<std::unique_ptr<MenuItem>> menuItems_;
};

// The list model the outline view shows: one row per item, no children, no cell values.
class MenuDataSourceModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit MenuDataSourceModel(QObject* parent = nullptr) : QAbstractItemModel(parent) {}
  void setDataSource(MenuDataSource* source);
  MenuDataSource* dataSource() const { return source_; }
  void reloadData();
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex&) const override { return {}; }
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& = {}) const override { return 1; }
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  MenuDataSource* source_ = nullptr;
};

class MyOutlineView : public QTreeView {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 32;
  explicit MyOutlineView(QWidget* parent = nullptr);
  MenuDataSourceModel* menuModel() const { return model_; }
  void setDataSource(MenuDataSource* source);
  void reloadData();
  // The selected row, or −1.
  int selectedRow() const;
  void selectRow(int row);
  MenuItem* itemAtRow(int row) const;

  // The list's colours.
  static QColor backgroundColor();
  static QColor selectionTopColor();
  static QColor selectionBottomColor();

 signals:
  // The selection changed (the outline view's selection-change notification).
  void selectionDidChange();

 protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paintEvent(QPaintEvent* event) override;

 private:
  MenuDataSourceModel* model_;
};

// The pane container and the window's background: a vertical grey ramp with a shadow under
// the top edge.
class MainView : public PaintedView {
  Q_OBJECT
 public:
  explicit MainView(QWidget* parent = nullptr) : PaintedView(parent) {}

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;
};

// Divider 1 point thick in white 0.275; the sidebar (subview 0) stays 35 … 160 points wide and
// keeps its width when the split view is resized; the divider can also be dragged from the
// first 3 points of subview 1.
class MySplitView : public QSplitter {
  Q_OBJECT
 public:
  static constexpr int kDividerThickness = 1;
  static constexpr int kMinimumSidebarWidth = 35;
  static constexpr int kMaximumSidebarWidth = 160;
  explicit MySplitView(QWidget* parent = nullptr);
  // The sidebar (kept 35 … 160 points wide, its width unchanged when the split view resizes)
  // and the content.
  void setSubviews(QWidget* sidebar, QWidget* content);
  // The extra area that drags the divider: subview 1's frame moved 3 points left, 6 wide.
  static QRect additionalEffectiveRect(const QRect& subview1Frame);

 protected:
  QSplitterHandle* createHandle() override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void childEvent(QChildEvent* event) override;

 private:
  void placeGrip();
  QWidget* grip_ = nullptr;
  bool addingGrip_ = false;
};

}  // namespace tvx
