// Align and distribute: one target value per object from the enclosing rects (the bounds of
// the rotated and scaled objects) at a time; each object then moves itself
// (alignWithValueAtTime), keeping its size.

#include <algorithm>

#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionRectangularObject.h"
#include "platform/foundation/UndoManager.h"

namespace tvx {

namespace {
constexpr int kDistributeVertically = 6;
constexpr int kDistributeHorizontally = 7;

float centreOf(const Rect& r, bool vertical) {
  return vertical ? float(double(r.y()) + double(r.height()) * 0.5) : float(double(r.x()) + double(r.width()) * 0.5);
}
}  // namespace

int sortRectValues(const CompositionRectangularObject& a, const CompositionRectangularObject& b,
                   const SortRectContext& context) {
  const float ca = centreOf(a.enclosingRectAtTime(context.time), context.vertical);
  const float cb = centreOf(b.enclosingRectAtTime(context.time), context.vertical);
  if (ca < cb) return -1;
  if (ca > cb) return 1;
  return 0;
}

void CompositionObjectsContainer::arrangeObjectsAtTimeByCriterion(const ObjectList& list, CompositionTime t,
                                                                  int criterion) {
  QList<Ref<CompositionRectangularObject>> objects;
  for (const auto& o : list)
    if (auto r = std::dynamic_pointer_cast<CompositionRectangularObject>(o)) objects.append(r);
  const qsizetype n = objects.size();
  if (n == 0) return;
  const bool distributes = criterion == kDistributeVertically || criterion == kDistributeHorizontally;
  if (distributes) {
    const SortRectContext context{t, criterion == kDistributeVertically};
    std::stable_sort(objects.begin(), objects.end(),
                     [&](const auto& a, const auto& b) { return sortRectValues(*a, *b, context) < 0; });
  }

  QList<Rect> rects;
  rects.reserve(n);
  for (const auto& o : objects) rects.append(o->enclosingRectAtTime(t));
  float minX = rects.first().x(), maxX = rects.first().maxX();
  float minY = rects.first().y(), maxY = rects.first().maxY();
  for (const Rect& r : rects) {
    minX = std::min(minX, r.x());
    maxX = std::max(maxX, r.x() + r.width());
    minY = std::min(minY, r.y());
    maxY = std::max(maxY, r.y() + r.height());
  }

  double v = 0, step = 0;
  switch (criterion) {
    case 0: v = minX; break;
    case 1: v = (double(minX) + maxX) / 2; break;
    case 2: v = maxX; break;
    case 3: v = maxY; break;
    case 4: v = (double(minY) + maxY) / 2; break;
    case 5: v = minY; break;
    case kDistributeVertically:
    case kDistributeHorizontally: {
      // The first and the last object (by centre) keep their centres; the others are spread
      // evenly between them. (Offsetting the bounding box by half the first and last sizes
      // would give the same only when those two also hold its extremes.)
      const bool vertical = criterion == kDistributeVertically;
      const float first = centreOf(rects.first(), vertical);
      const float last = centreOf(rects.last(), vertical);
      v = first;
      step = n > 1 ? (double(last) - first) / double(n - 1) : 0.0;
      break;
    }
    default: break;
  }

  UndoGrouping group(undoManager());
  for (qsizetype i = 0; i < n; ++i)
    objects.at(i)->alignWithValueAtTime(criterion, float(i == 0 ? v : v + double(i) * step), t);
}

}  // namespace tvx
