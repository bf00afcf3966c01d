/*
 * Draws the inspector's outline rows and top strip, gives table drags a custom picture, and lets
 * one column use different item delegates for different rows. The outline bypasses Qt's row
 * painting: it renders the whole viewport into an image on a y-up plane, then copies that image to
 * the screen. The table collects the draggable selection, asks its source for a picture, and falls
 * back to Qt's drag without one. The column delegate asks a callback for another cell on each call
 * and does the work itself when it gets none.
 */
#include "editor/inspector/view/InspectorListViews.h"

#include <QDrag>
#include <QIcon>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "editor/inspector/core/InspectorListDrawing.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

namespace {
// A row's icon in any of the forms an item model gives pictures.
Image iconOf(const QVariant& value) {
  // Image is a custom type with no QMetaType constant for the switch below, so it is compared by
  // meta type first.
  if (value.metaType() == QMetaType::fromType<Image>()) return value.value<Image>();
  switch (value.typeId()) {
    case QMetaType::QImage:
      return Image::fromQImage(value.value<QImage>());
    case QMetaType::QPixmap:
      return Image::fromQImage(value.value<QPixmap>().toImage());
    case QMetaType::QIcon: {
      const QIcon icon = value.value<QIcon>();
      // An icon has no single size, so a 32 by 32 pixmap is requested; Qt may return a smaller one
      // but does not enlarge it.
      return icon.isNull() ? Image() : Image::fromQImage(icon.pixmap(32, 32).toImage());
    }
    default:
      return {};
  }
}
}  // namespace

// ---- InspectorOutlineView ----------------------------------------------------------------------

InspectorOutlineView::InspectorOutlineView(QWidget* parent) : QTreeView(parent) {
  // The rows are drawn whole, without branch marks or indentation.
  setHeaderHidden(true);
  setRootIsDecorated(false);
  setIndentation(0);
  // Lets Qt measure one row and use its height for all, so every item must have the same height.
  setUniformRowHeights(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setFrameShape(QFrame::NoFrame);
  // paintEvent replaces every pixel of the viewport, so a background fill by Qt would be wasted.
  viewport()->setAutoFillBackground(false);
}

// The dirty rectangle is ignored and the whole viewport is drawn each time. `into` is reused while
// its size in points matches the viewport and replaced otherwise, which lets paintEvent keep one
// buffer between calls.
void InspectorOutlineView::drawViewport(const QRect&, Image& into) {
  const QSize size = viewport()->size();
  if (size.isEmpty()) return;
  const Size points(float(size.width()), float(size.height()));
  if (!into.isValid() || into.size() != points) into = Image(points, float(viewport()->devicePixelRatioF()));
  if (!into.isValid()) return;
  GraphicsContext ctx(into);
  // The inspector drawing functions below take no context argument, so they must be called while
  // this scope is alive.
  GraphicsContextScope scope(ctx);
  inspector::drawOutlineBackground(points, Color::fromQColor(palette().color(QPalette::Base)));
  // The view is flipped: a row's top in widget coordinates becomes its upper edge on the y-up plane.
  for (QModelIndex index = indexAt(QPoint(0, 0)); index.isValid(); index = indexBelow(index)) {
    const QRect r = visualRect(index);
    if (r.top() >= size.height()) break;
    // In a viewport 100 high, a row with top 20 and height 18 gets y = 100 - 38 = 62. A row
    // scrolled partly off, with top -5, gets y = 87 and reaches 105, past the upper edge. The row
    // spans the full width whatever the column's own width is.
    const Rect row(0, points.height - float(r.top() + r.height()), points.width, float(r.height()));
    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    if (selected) inspector::drawOutlineRowSelection(row);
    const QVariant name = index.data(Qt::DisplayRole);
    // A missing name is passed as nullopt, which keeps it distinct from a name that is an empty
    // string.
    inspector::drawOutlineRowContent(row, selected, name.isValid() ? std::optional(name.toString()) : std::nullopt,
                                     iconOf(index.data(Qt::DecorationRole)));
  }
}

// Starts from a fresh image, so the paint buffer is left alone. An empty viewport gives back an
// invalid picture.
Image InspectorOutlineView::renderViewport() {
  Image picture;
  drawViewport(viewport()->rect(), picture);
  return picture;
}

void InspectorOutlineView::paintEvent(QPaintEvent* event) {
  drawViewport(event->rect(), buffer_);
  if (!buffer_.isValid()) return;
  QPainter painter(viewport());
  // Source mode overwrites the old pixels, alpha included, instead of blending the buffer over
  // them.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QRectF(viewport()->rect()), buffer_.qimage());
}

// ---- InspectorTopView --------------------------------------------------------------------------

InspectorTopView::InspectorTopView(QWidget* parent) : PaintedView(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

// The constructor sets WA_OpaquePaintEvent, which promises Qt that every pixel gets painted, so
// the fill must go on covering the full bounds.
void InspectorTopView::drawRect(GraphicsContext& ctx, const Rect&) {
  ctx.setFillColor(inspector::inspectorTopViewColor());
  ctx.fillRect(bounds(), CompositingOperation::Copy);
}

// ---- InspectorTableView ------------------------------------------------------------------------

InspectorTableView::InspectorTableView(QWidget* parent) : QTableView(parent) {}

std::optional<Image> InspectorTableView::dragImageForRows(const QList<int>& rows) {
  if (!dragImageSource_) return std::nullopt;
  Image picture = dragImageSource_(this, rows);
  if (!picture.isValid()) return std::nullopt;
  return picture;
}

// With no draggable row or no picture, Qt's standard drag takes over. Otherwise the drag is built
// here, with the same selected cells as its data.
void InspectorTableView::startDrag(Qt::DropActions supportedActions) {
  QModelIndexList indexes;
  QList<int> rows;
  if (selectionModel()) {
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
      if (!(model()->flags(index) & Qt::ItemIsDragEnabled)) continue;
      indexes.append(index);
      // The selection lists cells, not rows, so a row can turn up once per column. Cells (5,0),
      // (5,1) and (2,0) give three indexes but rows 5 and 2, sorted below to 2 and 5.
      if (!rows.contains(index.row())) rows.append(index.row());
    }
  }
  std::sort(rows.begin(), rows.end());
  const std::optional<Image> picture = rows.isEmpty() ? std::nullopt : dragImageForRows(rows);
  if (!picture) {
    QTableView::startDrag(supportedActions);
    return;
  }
  QMimeData* mime = model()->mimeData(indexes);
  if (!mime) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  const QImage pixels = picture->qimage();
  drag->setPixmap(QPixmap::fromImage(pixels));
  // Centres the picture under the pointer. The hot spot is in logical units, so an image of 200 by
  // 40 pixels at ratio 2 gives (100, 20) / 2 = (50, 10).
  drag->setHotSpot(QPoint(pixels.width() / 2, pixels.height() / 2) / qMax<qreal>(1, pixels.devicePixelRatio()));
  // The view's default action is proposed when it is set and among the supported ones; otherwise
  // copy is proposed.
  Qt::DropAction fallback = defaultDropAction() != Qt::IgnoreAction && (supportedActions & defaultDropAction())
                                ? defaultDropAction()
                                : Qt::CopyAction;
  drag->exec(supportedActions, fallback);
}

// ---- MultiCellTableColumn ----------------------------------------------------------------------

MultiCellTableColumn::MultiCellTableColumn(QAbstractItemView* table, const QString& identifier)
    : QStyledItemDelegate(table), table_(table), identifier_(identifier) {}

// Every override below asks here first, and null means the standard cell. A callback must return
// null for that and never this column itself, since the overrides would then call themselves
// without end. The const_casts are needed because the callbacks take a non-const column. Once the
// table is destroyed, the QPointer is null and the standard cell serves.
QAbstractItemDelegate* MultiCellTableColumn::otherCell(const QModelIndex& index) const {
  if (!index.isValid() || !table_) return nullptr;
  if (qobject_cast<QTreeView*>(table_.data())) {
    // In an outline the delegate is asked by the row's item (its first column).
    return cellForItem_ ? cellForItem_(const_cast<MultiCellTableColumn*>(this), index.siblingAtColumn(0)) : nullptr;
  }
  return cellForRow_ ? cellForRow_(const_cast<MultiCellTableColumn*>(this), index.row()) : nullptr;
}

QAbstractItemDelegate* MultiCellTableColumn::dataCellForIndex(const QModelIndex& index) const {
  QAbstractItemDelegate* cell = otherCell(index);
  return cell ? cell : const_cast<MultiCellTableColumn*>(this);
}

// Rows past the end lead to an invalid index, which dataCellForIndex answers with this delegate.
QAbstractItemDelegate* MultiCellTableColumn::dataCellForRow(int row) const {
  auto* self = const_cast<MultiCellTableColumn*>(this);
  if (row < 0 || !table_ || !table_->model()) return self;
  QModelIndex index;
  if (auto* tree = qobject_cast<QTreeView*>(table_.data())) {
    // The row-th visible row of the outline.
    index = tree->model()->index(0, 0, tree->rootIndex());
    // Steps over visible rows only, so children of a collapsed item are not counted. If the first
    // item is expanded with one child, row 1 is that child and row 2 the second top-level item.
    // The cost grows with the row number.
    for (int i = 0; i < row && index.isValid(); ++i) index = tree->indexBelow(index);
  } else {
    index = table_->model()->index(row, 0, table_->rootIndex());
  }
  return dataCellForIndex(index);
}

void MultiCellTableColumn::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (QAbstractItemDelegate* cell = otherCell(index)) return cell->paint(painter, option, index);
  QStyledItemDelegate::paint(painter, option, index);
}

QSize MultiCellTableColumn::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (QAbstractItemDelegate* cell = otherCell(index)) return cell->sizeHint(option, index);
  return QStyledItemDelegate::sizeHint(option, index);
}

// The cell is looked up anew in each editing call, so the callback must give the same answer for
// an index while its editor is open. Otherwise one delegate would fill or read an editor made by
// another.
QWidget* MultiCellTableColumn::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
  if (QAbstractItemDelegate* cell = otherCell(index)) return cell->createEditor(parent, option, index);
  return QStyledItemDelegate::createEditor(parent, option, index);
}

void MultiCellTableColumn::setEditorData(QWidget* editor, const QModelIndex& index) const {
  if (QAbstractItemDelegate* cell = otherCell(index)) return cell->setEditorData(editor, index);
  QStyledItemDelegate::setEditorData(editor, index);
}

// The cell that answers for the index writes the value to the model itself; nothing is added here
// afterwards.
void MultiCellTableColumn::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  if (QAbstractItemDelegate* cell = otherCell(index)) return cell->setModelData(editor, model, index);
  QStyledItemDelegate::setModelData(editor, model, index);
}

void MultiCellTableColumn::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const {
  if (QAbstractItemDelegate* cell = otherCell(index)) return cell->updateEditorGeometry(editor, option, index);
  QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

bool MultiCellTableColumn::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
  // This call goes through QAbstractItemDelegate, where editorEvent is public, although
  // QStyledItemDelegate declares it protected.
  if (QAbstractItemDelegate* cell = otherCell(index)) return cell->editorEvent(event, model, option, index);
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace tvx
