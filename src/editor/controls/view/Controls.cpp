/*
 * Adapts stock Qt buttons, tables and dialogs, taking geometry, colours and selection rules from
 * the functions in controls:: and keeping only the Qt side here. The toolbar item merges its
 * picture with a triangle and opens its menu itself for mouse and keyboard. The table holds the
 * switches and the focus state that its delegates read back through option.widget while painting,
 * so a delegate in another kind of view falls back to plain behaviour. The thumbnail delegate
 * reuses the row delegate for its selected background.
 */
#include "editor/controls/view/Controls.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "composition/BezierPathAdditions.h"
#include "editor/controls/core/ControlRules.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaultsController.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/ScreenCoordinates.h"

namespace tvx {

// ---- ButtonRadioController ------------------------------------------------------------------

void ButtonRadioController::setControlledButtons(const QList<QAbstractButton*>& buttons) {
  // The old connections have to go before the list is cleared, or a button dropped from the row
  // would still reach buttonClicked. Entries are null once their button has been destroyed. The
  // new list must hold no null pointers, as each one is dereferenced.
  for (const auto& b : buttons_)
    if (b) disconnect(b, nullptr, this, nullptr);
  buttons_.clear();
  for (QAbstractButton* b : buttons) {
    buttons_.append(b);
    b->setCheckable(true);
    connect(b, &QAbstractButton::clicked, this, [this, b] { buttonClicked(b); });
  }
}

void ButtonRadioController::buttonClicked(QAbstractButton* sender) {
  QList<const void*> keys;
  // Destroyed buttons stay in the key list as null, so the positions of the remaining ones, and
  // with them the stored index, do not shift.
  for (const auto& b : buttons_) keys.append(b.data());
  const int index = controls::radioIndexOf(keys, sender);
  // A sender outside the row changes neither the buttons nor the defaults.
  if (index < 0) return;
  // A click has already toggled the checkable sender, so clicking the button that was on turned it
  // off; this puts it back on. setChecked emits no clicked signal, so the loop cannot re-enter
  // this method.
  for (const auto& b : buttons_)
    if (b) b->setChecked(b == sender);
  if (!bindingsPath_.isEmpty())
    UserDefaultsController::sharedUserDefaultsController()->setValueForKeyPath(index, bindingsPath_);
}

void ButtonRadioController::sizeButtonsToFit() {
  QList<Rect> frames;
  QList<float> fitted;
  for (const auto& b : buttons_) {
    if (!b) continue;
    const QRect g = b->geometry();
    frames.append(Rect(float(g.x()), float(g.y()), float(g.width()), float(g.height())));
    fitted.append(float(b->sizeHint().width()));
  }
  const QList<Rect> sized = controls::sizeButtonsToFit(frames, fitted);
  // Counts live buttons only. Both loops skip the same null entries, which keeps sized[i] matched
  // to the button its frame came from.
  int i = 0;
  for (const auto& b : buttons_) {
    if (!b) continue;
    const Rect r = sized[i++];
    b->setGeometry(int(std::lround(r.x())), int(r.y()), int(std::lround(r.width())), int(r.height()));
  }
}

// ---- PopupMenuToolbarItem -------------------------------------------------------------------

PopupMenuToolbarItem::PopupMenuToolbarItem(const QString& identifier, QWidget* parent)
    : QToolButton(parent), identifier_(identifier) {
  setPopupMode(QToolButton::InstantPopup);
  setAutoRaise(true);
  setFixedSize(32, 32);
  setIconSize(QSize(32, 32));
  // Hides Qt's own arrow, since the triangle is painted into the icon.
  setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
}

// Menu and picture may come in either order. With the picture first, the combined image is made
// here; with the menu first, setImage makes it when the picture arrives.
void PopupMenuToolbarItem::setItemMenu(QMenu* menu) {
  setMenu(menu);
  if (!image_.isValid()) stillNeedsToSetMenuImage_ = true;
  if (!stillNeedsToSetMenuImage_) createAndSetMenuImage();
}

void PopupMenuToolbarItem::setImage(const Image& image) {
  image_ = image;
  // The plain picture stands in until createAndSetMenuImage replaces it, which needs a menu.
  toolbarImage_ = image;
  if (image.isValid()) setIcon(QIcon(QPixmap::fromImage(image.qimage())));
  if (menu()) createAndSetMenuImage();
}

void PopupMenuToolbarItem::createAndSetMenuImage() {
  if (!image_.isValid()) return;
  // Loaded once and shared by all items. If the file can't be read, its size counts as empty and
  // the picture is still built, just without a triangle.
  static const Image triangle = Image::fromFile(resourcePath(QStringLiteral("images/menuTriangle.png")));
  const Size is = image_.size();
  const Size ts = triangle.isValid() ? triangle.size() : Size();
  const Size size = controls::menuImageSize(is, ts);
  // The width is rounded up so that no fraction of the picture is cut off: 40.5 gives 41 pixels.
  QImage pixels(int(std::ceil(size.width)), int(size.height), QImage::Format_ARGB32_Premultiplied);
  pixels.fill(Qt::transparent);
  QPainter p(&pixels);
  p.drawImage(QRectF(0, 0, is.width, is.height), image_.qimage());
  if (triangle.isValid()) {
    // Only the x of this origin is used. The top is counted from the picture's height: in a
    // picture 32 high, a triangle 6 high starts at 26 and ends on the bottom edge.
    const Point o = controls::menuTriangleOrigin(is, ts);
    // y = 0 at the bottom on the y-up plane.
    p.drawImage(QRectF(o.x, size.height - ts.height, ts.width, ts.height), triangle.qimage());
  }
  // Painting has to end before the pixels are handed on to the Image and the pixmap.
  p.end();
  toolbarImage_ = Image::fromQImage(pixels, size);
  setIconSize(QSize(int(std::ceil(size.width)), int(size.height)));
  setIcon(QIcon(QPixmap::fromImage(pixels)));
  // Replaces the 32 by 32 size from the constructor, so the button is as large as the combined
  // picture.
  setFixedSize(int(std::ceil(size.width)), int(size.height));
  menuImageCreated_ = true;
}

QPoint PopupMenuToolbarItem::menuPosition() const {
  // The origin rule works in the program's own screen coordinates, so the rectangle is converted
  // on the way in and the point on the way out.
  const QRect global(mapToGlobal(QPoint(0, 0)), size());
  return screen::toQt(controls::popupMenuOrigin(screen::fromQt(global)));
}

// Needs a menu; both event handlers check for one first. popup() returns at once, so the button is
// held down by hand and released when the menu hides. The single-shot connection keeps repeated
// openings from piling up handlers.
void PopupMenuToolbarItem::popUpMenu() {
  QMenu* m = menu();
  setDown(true);
  connect(m, &QMenu::aboutToHide, this, [this] { setDown(false); }, Qt::SingleShotConnection);
  m->popup(menuPosition());
}

void PopupMenuToolbarItem::mousePressEvent(QMouseEvent* event) {
  // QToolButton's handler is bypassed here because it would open the menu at Qt's own position
  // rather than at menuPosition().
  if (event->button() == Qt::LeftButton && menu()) {
    popUpMenu();
    event->accept();
    return;
  }
  QToolButton::mousePressEvent(event);
}

void PopupMenuToolbarItem::keyPressEvent(QKeyEvent* event) {
  // Auto-repeat is left out so that holding the key down does not open the menu again and again.
  if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) && !event->isAutoRepeat() && menu()) {
    popUpMenu();
    event->accept();
    return;
  }
  QToolButton::keyPressEvent(event);
}

void PopupMenuToolbarItem::validate() {
  if (validator_) setEnabled(validator_(this));
  else setEnabled(defaultAction() == nullptr || defaultAction()->isEnabled());
}

// ---- AquaSelectionTableView -----------------------------------------------------------------

AquaSelectionTableView::AquaSelectionTableView(QWidget* parent) : QTableView(parent) {
  setItemDelegate(new AquaSelectionDelegate(this));
  // With whole rows selected and no grid, the ramps painted cell by cell join into one band.
  setSelectionBehavior(QAbstractItemView::SelectRows);
  verticalHeader()->hide();
  setShowGrid(false);
}

void AquaSelectionTableView::contextMenuEvent(QContextMenuEvent* event) {
  if (menuForRow_) {
    // The row is -1 when the click lies below the last row, and the callback gets it as it is. A
    // null menu shows nothing, and the base handler isn't used as a fallback while a callback is
    // set.
    const int row = rowAt(event->pos().y());
    if (QMenu* m = menuForRow_(row)) m->popup(event->globalPos());
    return;
  }
  QTableView::contextMenuEvent(event);
}

void AquaSelectionTableView::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  // Ramp and text colours depend on the focus, so all visible rows are repainted, not just the
  // current cell.
  viewport()->update();
}

void AquaSelectionTableView::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  viewport()->update();
}

namespace {

// The selected row's ramp (first colour at the top, second at the bottom) and its two lines in
// the second colour, half a point inside its top and bottom edges: drawn on the y-up plane into
// a picture of the cell, then put there.
void drawSelectedRowBackground(QPainter& painter, const QRect& cell, const AquaSelectionTableView* table) {
  if (cell.isEmpty()) return;
  const auto colours = controls::selectionColors(table->isFirstResponder(), table->useAlternateColorIfNotFirstResponder());
  // The picture is made at the device's pixel ratio, so the lines stay sharp on scaled displays.
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1;
  Image row(Size(float(cell.width()), float(cell.height())), float(dpr));
  if (!row.isValid()) return;
  {
    // This block ends the graphics context before the finished picture is drawn into the cell.
    GraphicsContext ctx(row);
    GraphicsContextScope scope(ctx);
    const Rect b(0, 0, float(cell.width()), float(cell.height()));
    // The shared ramp starts at the lowest y, the bottom edge on this plane.
    fillPathWithGradient(Path::withRect(b), colours.second, colours.first);
    ctx.setStrokeColor(colours.second);
    for (const float y : {b.maxY() - 0.5f, b.minY() + 0.5f}) {
      Path line;
      line.moveTo(b.minX(), y);
      line.lineTo(b.maxX(), y);
      line.setLineWidth(1);
      ctx.strokePath(line);
    }
  }
  painter.drawImage(cell, row.qimage());
}

}  // namespace

// Paints the background first, either the ramp or the style's panel, then the item's text by hand
// in the colour chosen by rowTextColor. Other widgets, and tables with custom drawing off, get
// Qt's normal painting.
void AquaSelectionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  auto* table = qobject_cast<const AquaSelectionTableView*>(option.widget);
  if (!table || !table->doesCustomDrawing()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  // Has to be read before the state flag is cleared further down; the later choice of background
  // relies on it.
  const bool selected = opt.state & QStyle::State_Selected;
  const bool focus = table->isFirstResponder();
  if (selected && table->drawsSelection()) drawSelectedRowBackground(*painter, opt.rect, table);
  const bool edited = table->isEditing(index);
  const auto role = controls::rowTextColor(edited, focus, selected);
  const QColor text = role == controls::RowTextColor::AlternateSelected
                          ? opt.palette.color(QPalette::HighlightedText)
                          : opt.palette.color(QPalette::Text);
  // The row's own drawing, without the style's selection.
  opt.state &= ~QStyle::State_Selected;
  opt.state &= ~QStyle::State_HasFocus;
  opt.palette.setColor(QPalette::Text, text);
  // Keeps the style's panel from filling the cell with a brush supplied by the model.
  opt.backgroundBrush = Qt::NoBrush;
  const QWidget* w = opt.widget;
  QStyle* style = w ? w->style() : nullptr;
  if (style) {
    // Background only when not selected (the ramp is the selection's background).
    if (!(selected && table->drawsSelection())) style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, w);
    opt.state &= ~QStyle::State_MouseOver;
    painter->save();
    painter->setPen(text);
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w);
    painter->drawText(textRect, int(opt.displayAlignment), opt.text);
    painter->restore();
  }
}

// ---- CrispImageCell -------------------------------------------------------------------------

void CrispImageCell::drawImage(QPainter& painter, const QRect& frame, const QImage& image) const {
  // Without an image nothing is drawn, not even the play mark.
  if (image.isNull()) return;
  const Rect fitted = controls::fittedImageRect(Rect(float(frame.x()), float(frame.y()), float(frame.width()),
                                                     float(frame.height())),
                                                inset_, Size(float(image.width()), float(image.height())));
  if (fitted.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Centred either way: the fitted rect is the same in y-down.
  painter.drawImage(fitted.toQt(), image);
  if (showsPlay_) {
    // The mark is loaded once and keeps its own size whatever the thumbnail's: with the centre at
    // x = 50, a mark 24 wide starts at 38.
    static const QImage play =
        Image::fromFile(resourcePath(QStringLiteral("images/quicklook.png"))).qimage();
    if (!play.isNull())
      painter.drawImage(QPointF(fitted.midX() - play.width() / 2.0, fitted.midY() - play.height() / 2.0), play);
  }
  painter.restore();
}

void CrispImageCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  auto* table = qobject_cast<const AquaSelectionTableView*>(option.widget);
  if (table && (option.state & QStyle::State_Selected) && table->drawsSelection()) {
    // The invalid index supplies no item data, so the row delegate paints the selection without
    // any text under the thumbnail.
    AquaSelectionDelegate::paint(painter, option, QModelIndex());
  }
  drawImage(*painter, option.rect, index.data(Qt::DecorationRole).value<QImage>());
}

// ---- WhiteCheckboxCell ----------------------------------------------------------------------

WhiteCheckboxCell::WhiteCheckboxCell(const QString& title, QWidget* parent) : QCheckBox(parent) {
  // Both roles are set so that the title is white whichever of them the style reads.
  QPalette p = palette();
  p.setColor(QPalette::WindowText, Qt::white);
  p.setColor(QPalette::ButtonText, Qt::white);
  setPalette(p);
  setTitle(title);
}

void WhiteCheckboxCell::setTitle(const QString& title) { setText(title); }

// ---- InputValidatingSavepanel ---------------------------------------------------------------

InputValidatingSavepanel::InputValidatingSavepanel(QWidget* parent) : QFileDialog(parent) {
  // accept() searches the dialog's child line edits, which exist only in Qt's own dialog, not in a
  // native one.
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(QFileDialog::AcceptSave);
}

void InputValidatingSavepanel::accept() {
  // Ending the edit first: a name field whose validator refuses its text keeps the panel open.
  for (QLineEdit* field : findChildren<QLineEdit*>()) {
    // Hidden fields are skipped, since the user could not correct them. A field without validator
    // or input mask passes. The first one refused gets the focus and the dialog stays open.
    if (!field->isVisible()) continue;
    if (!field->hasAcceptableInput()) {
      field->setFocus();
      return;
    }
  }
  QFileDialog::accept();
}

// ---- FontDataNameValueTransformer -----------------------------------------------------------

QVariant FontDataNameValueTransformer::transformedValue(const QVariant& value) const {
  // A missing value gives an invalid variant, while a value of the wrong type is logged and gives
  // an empty string.
  if (!value.isValid() || value.isNull()) return {};
  if (value.metaType() != QMetaType::fromType<QByteArray>()) {
    logLine(QStringLiteral("FontDataNameValueTransformer: the stored value is a %1, not data")
                .arg(QString::fromLatin1(value.typeName())));
    return QString();
  }
  return controls::describeArchivedFont(value.toByteArray());
}

void FontDataNameValueTransformer::registerTransformer() {
  ui::ValueTransformer::setValueTransformer(QStringLiteral("FontDataNameValueTransformer"),
                                            std::make_shared<FontDataNameValueTransformer>());
}

}  // namespace tvx
