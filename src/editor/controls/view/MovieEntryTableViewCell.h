#pragma once
// The movie entry cell: one MovieEntry drawn as a bold title and up to four smaller lines
// (picture size, duration, tracks, creation date), or in condensed mode the title and two
// lines; it also places and fills the name editor when a row is renamed in place.
//
// As a delegate it draws the entry stored under kEntryRole of the item (the row's represented
// object); drawWithFrame draws any entry into any painter, for views that are not item views.
// Coordinates are the view's: y grows downward.

#include <QColor>
#include <QFont>
#include <QStyledItemDelegate>

namespace tvx {

class MovieEntry;

class MovieEntryTableViewCell : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // The item role holding the row's entry (an ObjectRef to a MovieEntry).
  static constexpr int kEntryRole = Qt::UserRole + 61;

  struct TextAttributes {
    QFont font;
    QColor colour;
  };
  static const TextAttributes& bigFontAttributes();
  static const TextAttributes& bigSelectedFontAttributes();
  static const TextAttributes& smallFontAttributes();
  static const TextAttributes& smallSelectedFontAttributes();
  // The cell's font: the system font at 14 points.
  static QFont cellFont();
  static QString stringFromDate(const QDateTime& date);

  explicit MovieEntryTableViewCell(QObject* parent = nullptr);
  void setCondensedMode(bool on) { condensedMode_ = on; }
  bool condensedMode() const { return condensedMode_; }
  float numberOfLines() const;

  // Draws the entry's texts into the frame (no background).
  void drawWithFrame(QPainter& painter, const QRectF& frame, const MovieEntry* entry, bool selectedColours) const;
  // The text height of a string drawn with the attributes.
  static qreal textHeight(const TextAttributes& attributes);
  static void drawStringTopInRect(QPainter& painter, const QString& string, const QRectF& rect, const TextAttributes& a);
  static void drawStringBottomInRect(QPainter& painter, const QString& string, const QRectF& rect, const TextAttributes& a);
  static void drawStringCenteredInRect(QPainter& painter, const QString& string, const QRectF& rect,
                                       const TextAttributes& a);
  // The name editor's frame for a cell frame.
  QRect editorFrame(const QRect& cellFrame) const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // No expansion tool tip for truncated text.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  bool condensedMode_ = false;
};

}  // namespace tvx
