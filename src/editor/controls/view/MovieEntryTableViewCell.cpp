#include "editor/controls/view/MovieEntryTableViewCell.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

#include "editor/controls/core/MovieEntryCellLayout.h"
#include "library/MovieEntry.h"

namespace tvx {

namespace {

QFont systemFont(int points, bool bold) {
  QFont font = QApplication::font();
  // Points of the drawing are pixels at scale 1, as everywhere in the program's drawing.
  font.setPixelSize(points);
  font.setBold(bold);
  return font;
}

// Alternate selected control text: white on the selection.
const QColor kSelectedText(255, 255, 255);
const QColor kDarkGray(85, 85, 85);

void drawString(QPainter& painter, const QString& string, const QRectF& rect,
                const MovieEntryTableViewCell::TextAttributes& a) {
  if (string.isEmpty()) return;
  const QFontMetricsF metrics(a.font);
  painter.setFont(a.font);
  painter.setPen(a.colour);
  // Truncated at the end of the line.
  painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   metrics.elidedText(string, Qt::ElideRight, rect.width()));
}

}  // namespace

const MovieEntryTableViewCell::TextAttributes& MovieEntryTableViewCell::bigFontAttributes() {
  // Kept to the end of the process: fonts must not outlive the application's font database.
  static const TextAttributes* a = new TextAttributes{systemFont(14, true), Qt::black};
  return *a;
}
const MovieEntryTableViewCell::TextAttributes& MovieEntryTableViewCell::bigSelectedFontAttributes() {
  // Kept to the end of the process: fonts must not outlive the application's font database.
  static const TextAttributes* a = new TextAttributes{systemFont(14, true), kSelectedText};
  return *a;
}
const MovieEntryTableViewCell::TextAttributes& MovieEntryTableViewCell::smallFontAttributes() {
  // Kept to the end of the process: fonts must not outlive the application's font database.
  static const TextAttributes* a = new TextAttributes{systemFont(10, false), kDarkGray};
  return *a;
}
const MovieEntryTableViewCell::TextAttributes& MovieEntryTableViewCell::smallSelectedFontAttributes() {
  // Kept to the end of the process: fonts must not outlive the application's font database.
  static const TextAttributes* a = new TextAttributes{systemFont(10, false), kSelectedText};
  return *a;
}

QFont MovieEntryTableViewCell::cellFont() { return systemFont(14, false); }

QString MovieEntryTableViewCell::stringFromDate(const QDateTime& date) { return controls::movieEntryDateString(date); }

MovieEntryTableViewCell::MovieEntryTableViewCell(QObject* parent) : QStyledItemDelegate(parent) {}

float MovieEntryTableViewCell::numberOfLines() const { return controls::movieEntryCellNumberOfLines(condensedMode_); }

qreal MovieEntryTableViewCell::textHeight(const TextAttributes& attributes) {
  return QFontMetricsF(attributes.font).height();
}

void MovieEntryTableViewCell::drawStringTopInRect(QPainter& painter, const QString& string, const QRectF& rect,
                                                  const TextAttributes& a) {
  drawString(painter, string, QRectF(rect.x(), rect.y(), rect.width(), textHeight(a)), a);
}

void MovieEntryTableViewCell::drawStringBottomInRect(QPainter& painter, const QString& string, const QRectF& rect,
                                                     const TextAttributes& a) {
  const qreal h = textHeight(a);
  drawString(painter, string, QRectF(rect.x(), rect.y() + rect.height() - h, rect.width(), h), a);
}

void MovieEntryTableViewCell::drawStringCenteredInRect(QPainter& painter, const QString& string, const QRectF& rect,
                                                       const TextAttributes& a) {
  const qreal h = textHeight(a);
  drawString(painter, string, QRectF(rect.x(), rect.y() + (rect.height() - h) / 2, rect.width(), h), a);
}

void MovieEntryTableViewCell::drawWithFrame(QPainter& painter, const QRectF& frame, const MovieEntry* entry,
                                            bool selectedColours) const {
  if (!entry) return;
  const auto bands = controls::movieEntryCellBands(frame, condensedMode_);
  const auto text = controls::movieEntryCellText(*entry, condensedMode_);
  const TextAttributes& big = selectedColours ? bigSelectedFontAttributes() : bigFontAttributes();
  const TextAttributes& small = selectedColours ? smallSelectedFontAttributes() : smallFontAttributes();
  painter.save();
  if (!text.title.isEmpty()) drawStringTopInRect(painter, text.title, bands.title, big);
  for (int i = 0; i < 4; ++i) drawStringBottomInRect(painter, text.lines[i], bands.lines[i], small);
  painter.restore();
}

void MovieEntryTableViewCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  // The row's background and selection as the style draws them, without its text.
  opt.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
  const auto* view = qobject_cast<const QAbstractItemView*>(widget);
  if (view && view->indexWidget(index)) return;
  const bool selected = controls::movieEntryCellUsesSelectedColours(
      widget && widget->window()->isActiveWindow(), widget && widget->hasFocus(),
      option.state & QStyle::State_Selected);
  const auto entry = objectFromVariant<MovieEntry>(index.data(kEntryRole));
  drawWithFrame(*painter, QRectF(option.rect), entry.get(), selected);
}

QWidget* MovieEntryTableViewCell::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
  auto* editor = new QLineEdit(parent);
  editor->setFont(bigFontAttributes().font);
  editor->setFrame(false);
  // The editor's background is white over the row.
  QPalette palette = editor->palette();
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  editor->setPalette(palette);
  editor->setAutoFillBackground(true);
  return editor;
}

void MovieEntryTableViewCell::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* line = qobject_cast<QLineEdit*>(editor);
  if (!line) return QStyledItemDelegate::setEditorData(editor, index);
  QString name = index.data(Qt::EditRole).toString();
  if (name.isEmpty())
    if (auto entry = objectFromVariant<MovieEntry>(index.data(kEntryRole))) name = entry->displayName();
  line->setText(name);
  // The name is selected, its extension is not; also after the view selects the whole text of
  // a new line editor.
  const int length = controls::movieEntryCellSelectionLength(name);
  line->setSelection(0, length);
  QTimer::singleShot(0, line, [line, length] { line->setSelection(0, length); });
}

QRect MovieEntryTableViewCell::editorFrame(const QRect& cellFrame) const {
  return controls::movieEntryCellEditorFrame(QRectF(cellFrame), condensedMode_, textHeight(bigFontAttributes()))
      .toAlignedRect();
}

void MovieEntryTableViewCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                   const QModelIndex&) const {
  editor->setGeometry(editorFrame(option.rect));
}

bool MovieEntryTableViewCell::helpEvent(QHelpEvent*, QAbstractItemView*, const QStyleOptionViewItem&,
                                        const QModelIndex&) {
  return false;
}

}  // namespace tvx
