#pragma once
// What the timeline ruler and the chapter-mark overview pop-up show of the chapter marks, kept
// apart from their widgets: the label rectangles on the ruler with the hit test, and the rows of
// the overview with its two actions (jump to a mark, delete a mark).

#include <QList>
#include <QVariantMap>
#include <functional>

#include "composition/CompositionChapterMark.h"
#include "platform/graphics/GeometryTypes.h"

namespace tvx {

class CompositionObjectsContainer;

// The labels of the marks on the timeline ruler. The ruler fills it from its own state: the
// container's marks sorted by time (rebuilt when either chapter-mark notification arrives), the
// mark being dragged, the timeline scale, the visible part of the ruler, and a measure of a
// label's text with the ruler's label attributes.
struct ChapterMarkRulerLayout {
  QList<Ref<CompositionChapterMark>> cachedChapterMarks;
  Ref<CompositionChapterMark> draggingChapterMark;
  double pixelsPerSecond = 60.0;
  float visibleOriginX = 0;  // x of the visible document rect of the ruler's scroll view
  float rulerHeight = 0;
  std::function<Size(const QString&)> labelSize;

  // The container's marks sorted by time, for cachedChapterMarks.
  static QList<Ref<CompositionChapterMark>> recacheChapterMarks(const CompositionObjectsContainer& container);

  // The label rect: x at the mark's time, y centred in the lower half of the ruler (at least 4),
  // the text's height; the width is the text's (at least 6), cut 6 points before the next mark's
  // label when that starts earlier, except while a mark is dragged.
  Rect rectForMark(const CompositionChapterMark& mark) const;
  // The first cached mark whose label holds x strictly inside its horizontal extent, or none.
  Ref<CompositionChapterMark> markAtX(float x) const;

 private:
  float xForMark(const CompositionChapterMark& mark) const;
};

// The rows of the chapter-mark overview: a snapshot taken by redoChapterMarks, each row a
// dictionary with "representedObject" (the mark), "name" and "time" (formatted
// "%02d:%02d:%02d.%02d"), ordered by that time text (which is time order below 100 hours).
class ChapterMarkOverview {
 public:
  explicit ChapterMarkOverview(const Ref<CompositionObjectsContainer>& container);

  const QList<QVariantMap>& rows() const { return rows_; }
  void redoChapterMarks();
  // A new selection of rows (indexes into rows()); with at least one, the editor's playhead
  // moves to the first selected row's mark.
  void setSelectedRows(const QList<qsizetype>& rows);
  const QList<qsizetype>& selectedRows() const { return selected_; }
  // With a selected row: its mark leaves the container (one undo step) and the rows are made
  // again; with none, nothing.
  void deleteSelectedChapterMark();

  static Ref<CompositionChapterMark> markOfRow(const QVariantMap& row);

 private:
  WeakRef<CompositionObjectsContainer> container_;
  QList<QVariantMap> rows_;
  QList<qsizetype> selected_;
};

}  // namespace tvx
