/*
 * Draws and drives the sidebar list, the window background and the split view. MenuDataSourceModel
 * presents the data source's items to Qt as a flat list of one column; MyOutlineView paints the
 * background and the selection, then lets the item paint its icon and name. Changes to the items
 * reach the view through reloadData. MySplitView puts sidebar and content side by side and keeps
 * an invisible grip over the divider, which it places again whenever the content's geometry
 * changes.
 */
#include "frontend/MainWindowViews.h"

#include <QChildEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitterHandle>
#include <cmath>

#include "frontend/TavoluxBasePaneController.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

// ---- MenuItem ----------------------------------------------------------------------------------------

MenuItem::MenuItem(const QString& name, const Image& icon, const QString& className)
    : name_(name), icon_(icon), className_(className) {
  if (icon_.isValid()) icon_.setFlipped(true);
  // Made once here, so that drawInRect just picks one of the two pictures.
  selectedIcon_ = whiteSilhouette(icon_);
  // A class name that is not registered leaves ownerClass_ unset, so pane classes have to be
  // registered before the items are built.
  if (isPaneClassRegistered(className)) ownerClass_ = className;
}

Image MenuItem::whiteSilhouette(const Image& icon) {
  if (!icon.isValid()) return {};
  Image out(icon.size());
  if (!out.isValid()) return {};
  GraphicsContext ctx(out);
  const Rect all(Point(0, 0), icon.size());
  ctx.drawImage(icon, all, Rect(), CompositingOperation::SourceOver, 1);
  ctx.setFillColor(Color::whiteColor());
  // SourceIn keeps the alpha already drawn and replaces the color, so a half-transparent icon
  // pixel becomes half-transparent white. The icon must therefore be drawn first.
  ctx.fillRect(all, CompositingOperation::SourceIn);
  return out;
}

// Centers the icon in a square as high as the row, 6 in from the left. For a row at 0, 0 of height
// 24 and an icon 16 wide, the inset is 4 and the result is 10, 4 with size 16 x 16. The icon is
// taken as square: its width serves as height too, and is restored if rounding changed it.
Rect MenuItem::iconRect(const Rect& row, Size iconSize) {
  const float h = row.height();
  const float inset = (h - iconSize.width) / 2;
  Rect r = Rect(row.x() + 6, row.y(), h, h).insetBy(inset, inset).integral();
  if (r.width() != iconSize.width) r.size = Size(iconSize.width, iconSize.width);
  return r;
}

// Starts 3 after the icon's square and centers a line of height t. A row at 0, 0 of 200 x 24 with
// t = 16 gives x = 33, y = 4 and width 167.
Rect MenuItem::textRect(const Rect& row, float t) {
  const float h = row.height();
  return Rect(row.x() + 6 + h + 3, row.y() + (h - t) / 2, row.width() - 6 - h - 3, t);
}

void MenuItem::drawInRect(QPainter& painter, const QRectF& rect, bool isSelected) const {
  const Rect row = Rect::fromQt(rect);
  painter.save();
  const Image& picture = isSelected ? selectedIcon_ : icon_;
  QFont font;
  font.setPixelSize(13);
  font.setBold(isSelected);
  // An unselected name takes the painter's current pen, which drawRow sets to the palette's text
  // color.
  const QColor textColor = isSelected ? QColor(Qt::white) : painter.pen().color();
  const QFontMetricsF metrics(font);
  const Rect text = textRect(row, float(metrics.height()));
  const QString shown = metrics.elidedText(name_, Qt::ElideRight, text.width());
  // The selected row's shadow: black at half opacity, no blur, one point lower (the view is
  // flipped, so lower is +1).
  const QColor shadow(0, 0, 0, 128);
  if (picture.isValid()) {
    const QRectF iconArea = iconRect(row, picture.size()).toQt();
    const QImage pixels = picture.qimage();
    if (isSelected) {
      // The shadow is made on a separate image because SourceIn works on whatever is already
      // there: an opaque icon pixel becomes black at alpha 128 and a clear one stays clear. On the
      // row's own painter the background would count as part of the shape.
      QImage dark(pixels.size(), QImage::Format_ARGB32_Premultiplied);
      dark.fill(Qt::transparent);
      QPainter p(&dark);
      p.drawImage(0, 0, pixels);
      p.setCompositionMode(QPainter::CompositionMode_SourceIn);
      p.fillRect(dark.rect(), shadow);
      p.end();
      painter.drawImage(iconArea.translated(0, 1), dark);
    }
    // SourceAtop shows the icon just where the target already has pixels, so the row's background
    // must be painted before this. The mode is put back for the text that follows.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.drawImage(iconArea, pixels);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  painter.setFont(font);
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
  if (isSelected) {
    painter.setPen(shadow);
    painter.drawText(text.toQt().translated(0, 1), flags, shown);
  }
  painter.setPen(textColor);
  painter.drawText(text.toQt(), flags, shown);
  painter.restore();
}

// ---- MenuDataSource ----------------------------------------------------------------------------------

MenuItem* MenuDataSource::child(int index) const {
  // A row out of range gives null, which index() relies on to refuse it.
  if (index < 0 || index >= int(menuItems_.size())) return nullptr;
  return menuItems_[size_t(index)].get();
}

void MenuDataSourceModel::setDataSource(MenuDataSource* source) {
  // The reset encloses the swap because existing indexes carry item pointers of the old source;
  // views drop them here.
  beginResetModel();
  source_ = source;
  endResetModel();
}

void MenuDataSourceModel::reloadData() {
  // An empty reset makes the views ask for rows and data again. Qt also clears the selection on a
  // reset without signalling it, so a caller that wants a row selected must select it afterwards.
  beginResetModel();
  endResetModel();
}

QModelIndex MenuDataSourceModel::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || column != 0 || !source_ || !source_->child(row)) return {};
  return createIndex(row, column, source_->child(row));
}

int MenuDataSourceModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: only the root has children.
  if (parent.isValid() || !source_) return 0;
  return source_->numberOfChildrenOfItem();
}

QVariant MenuDataSourceModel::data(const QModelIndex& index, int role) const {
  // The height is the same for each row, as setUniformRowHeights in the view requires. The width
  // can be 0 because drawRow uses the viewport's width.
  if (role == Qt::SizeHintRole && index.isValid()) return QSize(0, MyOutlineView::kRowHeight);
  // Rows are drawn by their items; only assistive tools read the name.
  if (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
    if (MenuItem* item = source_ ? source_->child(index.row()) : nullptr) return item->name();
  return {};
}

// ---- MyOutlineView -----------------------------------------------------------------------------------

QColor MyOutlineView::backgroundColor() { return QColor(227, 230, 235); }
QColor MyOutlineView::selectionTopColor() { return QColor(97, 166, 221); }
QColor MyOutlineView::selectionBottomColor() {
  return QColor::fromRgbF(0.2196f, 0.5082f, 0.7529f);
}

MyOutlineView::MyOutlineView(QWidget* parent) : QTreeView(parent), model_(new MenuDataSourceModel(this)) {
  setHeaderHidden(true);
  setRootIsDecorated(false);
  setIndentation(0);
  setUniformRowHeights(true);
  setItemsExpandable(false);
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAutoFillBackground(false);
  // setModel gives the view a new selection model, so the connection below has to come after it.
  setModel(model_);
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { emit selectionDidChange(); });
}

void MyOutlineView::setDataSource(MenuDataSource* source) { model_->setDataSource(source); }

void MyOutlineView::reloadData() { model_->reloadData(); }

int MyOutlineView::selectedRow() const {
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.constFirst().row();
}

// A row without an item, such as the -1 that selectedRow answers for no selection, clears the
// selection.
void MyOutlineView::selectRow(int row) {
  const QModelIndex index = model_->index(row, 0);
  if (!index.isValid()) {
    selectionModel()->clearSelection();
    return;
  }
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

MenuItem* MyOutlineView::itemAtRow(int row) const {
  return model_->dataSource() ? model_->dataSource()->child(row) : nullptr;
}

void MyOutlineView::paintEvent(QPaintEvent* event) {
  {
    // The inner block ends this painter before QTreeView opens its own on the viewport; a widget
    // can have just one active painter at a time.
    QPainter p(viewport());
    const QRect clip = event->rect();
    p.fillRect(clip, backgroundColor());
    // A soft shadow under the top edge.
    QLinearGradient shade(0, 0, 0, 5);
    shade.setColorAt(0, QColor(0, 0, 0, 51));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRect(0, 0, viewport()->width(), 5), shade);
  }
  QTreeView::paintEvent(event);
}

// Takes the place of the tree view's own row drawing, which is not called, so Qt's selection
// colors and branch area do not appear.
void MyOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  MenuItem* item = itemAtRow(index.row());
  if (!item) return;
  const bool selected = selectionModel()->isRowSelected(index.row(), QModelIndex());
  const QRectF r = QRectF(option.rect.x(), option.rect.y(), viewport()->width(), option.rect.height());
  if (selected) {
    QLinearGradient ramp(0, r.top(), 0, r.bottom());
    ramp.setColorAt(0, selectionTopColor());
    ramp.setColorAt(1, selectionBottomColor());
    painter->fillRect(r, ramp);
    painter->setPen(QPen(selectionBottomColor(), 1));
    // The half offsets put the one-wide pen in the middle of the row's first and last pixel lines:
    // for a row from 48 to 72 the lines lie at 48.5 and 71.5.
    painter->drawLine(QPointF(r.left(), r.top() + 0.5), QPointF(r.right(), r.top() + 0.5));
    painter->drawLine(QPointF(r.left(), r.bottom() - 0.5), QPointF(r.right(), r.bottom() - 0.5));
  }
  painter->save();
  painter->setPen(palette().color(QPalette::Text));
  item->drawInRect(*painter, r, selected);
  painter->restore();
}

// ---- MainView ----------------------------------------------------------------------------------------

void MainView::drawRect(GraphicsContext& ctx, const Rect&) {
  const Rect b = bounds();
  Gradient(Color::calibratedWhite(0.8f), Color::calibratedWhite(0.9f)).drawInRect(ctx, b, 90);
  // A second ramp, from clear to quarter black, lies over the first in a band 5 high at the far
  // end of y; at height 400 it covers 395 to 400.
  Gradient(Color::calibratedWhite(0, 0), Color::calibratedWhite(0, 0.25f))
      .drawInRect(ctx, Rect(0, b.height() - 5, b.width(), 5), 90);
}

// ---- MySplitView -------------------------------------------------------------------------------------

namespace {

class DividerHandle : public QSplitterHandle {
 public:
  using QSplitterHandle::QSplitterHandle;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(0.275f, 0.275f, 0.275f));
  }
};

// The transparent strip over the divider's extra hit area; it drags the divider.
class DividerGrip : public QWidget {
 public:
  explicit DividerGrip(MySplitView* split) : QWidget(split), split_(split) {
    setCursor(Qt::SplitHCursor);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  std::function<void(int)> move;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // The content's left edge lies 3 into the grip, so this is the pointer's distance from that
    // edge. Keeping it stops the divider from jumping when the drag begins.
    grabOffset_ = e->position().x() - 3;
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!(e->buttons() & Qt::LeftButton) || !move) return;
    // Measured in the split view because the grip itself moves during the drag. If the content
    // starts at 200 and is grabbed at 201, the offset is 1; dragging to 221 asks for a handle at
    // 220 less its thickness, so the content starts at 220.
    const QPoint inSplit = mapTo(split_, e->position().toPoint());
    move(inSplit.x() - int(grabOffset_) - MySplitView::kDividerThickness);
  }

 private:
  MySplitView* split_;
  qreal grabOffset_ = 0;
};

}  // namespace

MySplitView::MySplitView(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
  setHandleWidth(kDividerThickness);
  setChildrenCollapsible(false);
  addingGrip_ = true;  // the grip is not one of the split view's subviews
  auto* grip = new DividerGrip(this);
  addingGrip_ = false;
  grip_ = grip;
  grip->setObjectName(QStringLiteral("dividerGrip"));
  // Handle 1 is the one between sidebar and content. moveSplitter holds the position within the
  // panes' width limits, and its splitterMoved signal then brings the grip along.
  grip->move = [this](int position) { moveSplitter(position, 1); };
  connect(this, &QSplitter::splitterMoved, this, &MySplitView::placeGrip);
}

void MySplitView::setSubviews(QWidget* sidebar, QWidget* content) {
  sidebar->setMinimumWidth(kMinimumSidebarWidth);
  sidebar->setMaximumWidth(kMaximumSidebarWidth);
  // The order matters: placeGrip, eventFilter and the grip's handle number take the content to be
  // at index 1.
  addWidget(sidebar);
  addWidget(content);
  // Stretch 0 against 1 gives extra window width to the content while the sidebar keeps its own.
  setStretchFactor(0, 0);
  setStretchFactor(1, 1);
  // setSizes and layouts move the content without splitterMoved.
  content->installEventFilter(this);
  placeGrip();
}

void MySplitView::placeGrip() {
  // Until setSubviews has added both panes there is no divider to cover. Raising the grip keeps it
  // above panes and handle, so it gets the mouse first.
  if (count() < 2) return;
  grip_->setGeometry(additionalEffectiveRect(widget(1)->geometry()));
  grip_->raise();
}

// The strip straddles the content's left edge: content at x = 200 gives a strip from x = 197, 6
// wide.
QRect MySplitView::additionalEffectiveRect(const QRect& subview1Frame) {
  return QRect(subview1Frame.x() - 3, subview1Frame.y(), 6, subview1Frame.height());
}

QSplitterHandle* MySplitView::createHandle() { return new DividerHandle(orientation(), this); }

bool MySplitView::eventFilter(QObject* watched, QEvent* event) {
  if (count() > 1 && watched == widget(1) && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
    placeGrip();
  return QSplitter::eventFilter(watched, event);
}

void MySplitView::resizeEvent(QResizeEvent* event) {
  // The base class lays out the panes first; placeGrip then reads the content's new geometry.
  QSplitter::resizeEvent(event);
  placeGrip();
}

void MySplitView::childEvent(QChildEvent* event) {
  // The grip's added event can arrive before grip_ is set, hence the flag; later events for it are
  // known by the pointer. Passed on, the added event would make QSplitter insert the grip as a
  // pane.
  if (event->added() && addingGrip_) return;
  if (event->child() == grip_ && grip_) return;
  QSplitter::childEvent(event);
}

}  // namespace tvx
