#pragma once
// The rules of the movie entry cell, apart from its drawing: where its title band and its four
// smaller lines go in a row (y down, the table's coordinates), what each line says for an
// entry in full and in condensed mode, where the name editor goes and what of the name it
// selects, and when the selected colours apply.

#include <QDateTime>
#include <QRectF>
#include <QString>
#include <array>

namespace tvx {

class MovieEntry;

namespace controls {

// The table of the cell's texts ("_MovieEntry_NoDate", "MediaEntry_Dimensions", ...).
inline constexpr char kMediaLibraryStrings[] = "MediaLibrary";

// 5.2 lines in full mode, 3.2 condensed; the title band counts 1.2 lines.
float movieEntryCellNumberOfLines(bool condensed);

struct MovieEntryCellBands {
  QRectF title;
  std::array<QRectF, 4> lines;  // lines 2 to 5 of the cell
};
// The cell frame inset by 4 on every side, cut into the title band and the lines below it.
MovieEntryCellBands movieEntryCellBands(const QRectF& frame, bool condensed);

// What the cell shows: the title and lines 2 to 5 (empty lines keep their place). A broken
// entry shows the broken-movie text in line 2 and nothing else; condensed mode uses lines 2
// and 3 only.
struct MovieEntryCellText {
  QString title;
  std::array<QString, 4> lines;
};
MovieEntryCellText movieEntryCellText(const MovieEntry& entry, bool condensed);

// The date text of the cells (medium date and time); the no-date text for a null date.
QString movieEntryDateString(const QDateTime& date);

// The name editor's frame: the frame inset by 3, the title band's line of `textHeight`
// centred in it.
QRectF movieEntryCellEditorFrame(const QRectF& frame, bool condensed, qreal textHeight);
// What the editor selects of a name: from 0, the name without its extension.
int movieEntryCellSelectionLength(const QString& name);

// The selected colours: only for a highlighted row while the table has the focus in the
// active window.
inline bool movieEntryCellUsesSelectedColours(bool windowIsActive, bool viewHasFocus, bool highlighted) {
  return windowIsActive && viewHasFocus && highlighted;
}

}  // namespace controls
}  // namespace tvx
