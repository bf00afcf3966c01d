#include "composition/ChapterMarkPresentation.h"

#include <algorithm>

#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/Helpers.h"

namespace tvx {

namespace {
const QString kRepresentedObjectKey = QStringLiteral("representedObject");
const QString kNameKey = QStringLiteral("name");
const QString kTimeKey = QStringLiteral("time");
constexpr double kLabelGap = 6.0;  // a cut label ends this far before the next mark
constexpr double kMinimumLabelWidth = 6.0;
}  // namespace

// ---- ruler labels --------------------------------------------------------------------------------------

QList<Ref<CompositionChapterMark>> ChapterMarkRulerLayout::recacheChapterMarks(
    const CompositionObjectsContainer& container) {
  return container.chronologicallySortedChapterMarks();
}

float ChapterMarkRulerLayout::xForMark(const CompositionChapterMark& mark) const {
  return float(pixelsPerSecond * mark.time().seconds()) + (-visibleOriginX);
}

Rect ChapterMarkRulerLayout::rectForMark(const CompositionChapterMark& mark) const {
  const Size text = labelSize ? labelSize(mark.name()) : Size();
  const float x = xForMark(mark);
  const double y = std::max((double(rulerHeight) * 0.5 - text.height) * 0.5, 4.0);
  double width = std::max(double(text.width), kMinimumLabelWidth);
  if (!draggingChapterMark) {
    qsizetype i = -1;
    for (qsizetype k = 0; k < cachedChapterMarks.size(); ++k)
      if (cachedChapterMarks.at(k).get() == &mark) {
        i = k;
        break;
      }
    if (i >= 0 && i + 1 < cachedChapterMarks.size()) {
      const float next = xForMark(*cachedChapterMarks.at(i + 1));
      if (next < x + text.width) width = std::max(double(next) - x - kLabelGap, kMinimumLabelWidth);
    }
  }
  return Rect(x, float(y), float(width), text.height);
}

Ref<CompositionChapterMark> ChapterMarkRulerLayout::markAtX(float x) const {
  for (const auto& mark : cachedChapterMarks) {
    const Rect r = rectForMark(*mark);
    if (r.x() < x && x < r.x() + r.width()) return mark;
  }
  return nullptr;
}

// ---- overview rows ----------------------------------------------------------------------------------------

ChapterMarkOverview::ChapterMarkOverview(const Ref<CompositionObjectsContainer>& container) : container_(container) {
  redoChapterMarks();
}

Ref<CompositionChapterMark> ChapterMarkOverview::markOfRow(const QVariantMap& row) {
  return objectFromVariant<CompositionChapterMark>(row.value(kRepresentedObjectKey));
}

void ChapterMarkOverview::redoChapterMarks() {
  rows_.clear();
  selected_.clear();
  auto container = container_.lock();
  if (!container) return;
  for (const auto& mark : container->chapterMarks())
    rows_.append(QVariantMap{{kRepresentedObjectKey, toVariant(mark)},
                             {kNameKey, mark->name()},
                             {kTimeKey, hoursMinutesSecondsFramesFromTime(mark->time().seconds())}});
  std::stable_sort(rows_.begin(), rows_.end(), [](const QVariantMap& a, const QVariantMap& b) {
    return a.value(kTimeKey).toString() < b.value(kTimeKey).toString();
  });
}

void ChapterMarkOverview::setSelectedRows(const QList<qsizetype>& rows) {
  selected_.clear();
  for (qsizetype r : rows)
    if (r >= 0 && r < rows_.size() && !selected_.contains(r)) selected_.append(r);
  if (selected_.isEmpty()) return;
  auto container = container_.lock();
  auto document = container ? container->document() : nullptr;
  auto window = document ? document->compositionMainWindowController() : nullptr;
  const auto mark = markOfRow(rows_.at(selected_.first()));
  if (window && mark) window->setCurrentTime(mark->time());
}

void ChapterMarkOverview::deleteSelectedChapterMark() {
  if (selected_.isEmpty()) return;
  auto container = container_.lock();
  const auto mark = markOfRow(rows_.at(selected_.first()));
  if (container && mark) container->removeChapterMark(mark);
  redoChapterMarks();
}

}  // namespace tvx
