/*
 * Works out what the timeline ruler shows and turns pointer input on it into playhead moves and
 * chapter-mark edits. The free functions map a zoom and a scroll position to labels, ticks and
 * triangles, while the class keeps the cached marks and the state of one gesture. A press looks up
 * the mark under the pointer; later drags move that mark, or the playhead if there is none.
 * Release, cancel, a new press and destruction all end in endGesture, which closes an open undo
 * group.
 */
#include "editor/timeline/core/TimelineRuler.h"

#include <QFont>
#include <QHash>
#include <QFontMetricsF>
#include <QImage>
#include <cmath>

#include "composition/CompositionChapterMark.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionUndoManager.h"
#include "composition/Helpers.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx::timeline {

// ---- scale ---------------------------------------------------------------------------------------

const QFont& rulerLabelFont() {
  static const QFont font = [] {
    QFont f = systemFontOfSize(9);
    f.setBold(true);
    return f;
  }();
  return font;
}

Size rulerLabelSize(const QString& text) {
  // Every repaint measures the same time labels and mark names again: keep their sizes.
  static QHash<QString, Size> sizes;
  if (auto it = sizes.constFind(text); it != sizes.constEnd()) return *it;
  // Emptied as a whole beyond 4096 texts, so a long session of renaming cannot grow it without
  // limit; sizes still needed are simply measured again.
  if (sizes.size() > 4096) sizes.clear();
  const Size s = GraphicsContext::sizeOfText(text, rulerLabelFont());
  sizes.insert(text, s);
  return s;
}

QString rulerElidedName(const QString& name, float width) {
  // Written as a negation so that a NaN width also gives an empty name.
  if (!(width > 0)) return {};
  // Text metrics at 72 dots per inch: one point a pixel, as the drawing context measures.
  static const QImage device = [] {
    QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
    // 72 dots per inch is 72 / 0.0254 = 2834.6 dots per metre, rounded to 2835.
    img.setDotsPerMeterX(2835);
    img.setDotsPerMeterY(2835);
    return img;
  }();
  // The whole name fits far more often than not: only a name wider than its label is cut. A
  // label's width changes with the zoom and the neighbours, not with scrolling: keep the cuts.
  if (rulerLabelSize(name).width <= width) return name;
  static QHash<QPair<QString, int>, QString> cuts;
  // Widths are keyed in eighths of a point: 40.25 and 40.3 both give 322 and share one cut, so
  // tiny zoom changes do not fill the cache.
  const QPair<QString, int> key(name, int(width * 8));
  if (auto it = cuts.constFind(key); it != cuts.constEnd()) return *it;
  if (cuts.size() > 4096) cuts.clear();
  const QString cut = QFontMetricsF(rulerLabelFont(), &device).elidedText(name, Qt::ElideMiddle, width);
  cuts.insert(key, cut);
  return cut;
}

RulerScale rulerScale(double pps) {
  RulerScale s;
  // A zoom below 1 does not occur (the pane refuses it); 1 keeps the loop finite for any input.
  s.labelSpacing = std::max(1, int(pps));
  // Doubles both values together until labels are at least 50 points apart. A zoom of 30.7 starts
  // at 30 points and ends at 60 points with 2 seconds per label; a zoom of 10 ends at 80 points
  // and 8 seconds.
  while (s.labelSpacing <= 49) {
    s.labelSpacing *= 2;
    s.secondsPerLabel *= 2;
  }
  return s;
}

QString rulerLabelText(int seconds) { return hoursMinutesSecondsFromTime(seconds, true); }

QList<RulerMark> rulerMarks(double pps, float V, float width, float fromX, float toX) {
  QList<RulerMark> out;
  // The negated comparison also rejects a NaN zoom, and the other tests keep non-finite values out
  // of the integer conversions below.
  if (!(pps >= 1) || !std::isfinite(pps) || !std::isfinite(V) || !std::isfinite(width)) return out;
  const RulerScale scale = rulerScale(pps);
  const int n = scale.labelSpacing;
  const int first = int(V / pps);
  const int last = int(width / pps + 2 + first);
  // The widest label ("00:00:00") is about 40 points: half of it may stand left of the tick.
  constexpr float kLabelReach = 30;
  // n is the truncated zoom times secondsPerLabel, so a multiple of n is also a multiple of
  // secondsPerLabel and labels keep to the same seconds while scrolling. At zoom 30 and V 2250,
  // first is 75 and n is 60: the loop starts at 60 and steps by 2.
  for (int i = first - first % n; i <= last; i = int(i + scale.secondsPerLabel)) {
    const float x = float(i * pps - V);
    // The fourth minor tick stands 0.8 n right of the label's own tick, so a mark left of fromX is
    // kept while that tick can still reach the range.
    if (x + 0.8f * n + 1 < fromX || x - kLabelReach > toX) continue;
    RulerMark m;
    m.seconds = i;
    m.x = x;
    m.majorX = int(x);
    for (int k = 1; k <= kMinorTicksPerLabel; ++k) m.minorX[k - 1] = int(x + k * n * 0.2f);
    m.text = rulerLabelText(i);
    out.append(m);
  }
  return out;
}

std::array<Point, 3> playheadTriangle(double pps, double t, float V, float H) {
  // The half point centres the tip on a whole pixel column. Zoom 33, time 1.4 and V 0 give 46.2,
  // so the tip is at 46.5; with H 24 it lies at y 22 and the corners 8 points to either side at y
  // 10.
  const float a = float(int(pps * t - V)) + 0.5f;
  return {Point(a, H - 2), Point(a - H / 3, H / 2 - 2), Point(a + H / 3, H / 2 - 2)};
}

std::array<Point, 3> chapterMarkFlag(const Rect& r, float H) {
  return {Point(r.x(), r.maxY()), Point(r.x(), r.maxY() + H / 3), Point(r.x() + H / 3, r.maxY())};
}

// ---- the ruler -----------------------------------------------------------------------------------

TimelineRuler::TimelineRuler(TimelineRulerHost& host) : host_(host) {}

// Ending a gesture can call the host to redraw, so the host must outlive the ruler. The observers
// capture this object and have to go with it.
TimelineRuler::~TimelineRuler() {
  endGesture();
  removeObservers();
}

Ref<CompositionObjectsContainer> TimelineRuler::container() const {
  const auto d = host_.document();
  return d ? d->compositionObjectContainer() : nullptr;
}

UndoManager* TimelineRuler::undoManager() const {
  const auto d = host_.document();
  return d ? d->undoManager() : nullptr;
}

void TimelineRuler::registerObservers(const Ref<CompositionDocument>& document) {
  removeObservers();
  observed_ = document;
  if (!document) return;
  auto& center = NotificationCenter::defaultCenter();
  // Registered without a particular sender, so changes of marks outside the cache arrive too and
  // are ignored here.
  center.addObserver(this, kChapterMarkChangedNotification, nullptr, [this](const Notification& n) {
    for (const auto& m : cached_)
      if (m.get() == n.object) {
        host_.setNeedsDisplay();
        return;
      }
  });
  center.addObserver(this, kChapterMarksChangedNotification, document.get(),
                     [this](const Notification&) { recacheChapterMarks(); });
  recacheChapterMarks();
}

void TimelineRuler::removeObservers() {
  NotificationCenter::defaultCenter().removeObserver(this);
  observed_.reset();
}

// Reads the host's current document, not observed_, so the host must already return the new
// document when registerObservers is called.
void TimelineRuler::recacheChapterMarks() {
  const auto c = container();
  cached_ = c ? ChapterMarkRulerLayout::recacheChapterMarks(*c) : QList<Ref<CompositionChapterMark>>();
  host_.setNeedsDisplay();
}

ChapterMarkRulerLayout TimelineRuler::layout(float height) const {
  ChapterMarkRulerLayout l;
  l.cachedChapterMarks = cached_;
  l.draggingChapterMark = dragging_.lock();
  l.pixelsPerSecond = host_.pixelsPerSecond();
  l.visibleOriginX = host_.visibleOriginX();
  l.rulerHeight = height;
  // Hit testing and drawing share this measuring function, so the label rectangles agree.
  l.labelSize = &rulerLabelSize;
  return l;
}

Ref<CompositionChapterMark> TimelineRuler::markAtX(float x) const { return layout().markAtX(x); }

double TimelineRuler::timeForPointX(float x) const { return double(x) / host_.pixelsPerSecond(); }

void TimelineRuler::mouseDown(float x, int clickCount) {
  // A press while a drag is still open (its release never came) ends that drag first.
  endGesture();
  const auto c = container();
  // The limit is taken once per press and holds for the whole drag.
  maxTime_ = c ? c->maximumTime().seconds() : 0;
  mouseDownChapterMarkOffset_ = 0;
  const auto mark = markAtX(x);
  dragging_ = mark;
  // Keeps the grabbed spot under the pointer: a label starting at 100 and pressed at 112 gives
  // -12, so a drag to 150 puts its left edge at 138.
  if (mark) mouseDownChapterMarkOffset_ = layout().rectForMark(*mark).x() - x;
  const float V = host_.visibleOriginX();
  if (clickCount == 2) {
    if (mark) {
      host_.showChapterMarkInspectorForMark(mark);
      return;
    }
    if (!c) return;
    const auto created = c->createChapterMarkAtTime(CompositionTime(timeForPointX(x + V)));
    if (!created) return;
    // The new mark becomes the dragged one with offset 0, so moving on before release drags it.
    dragging_ = created;
    recacheChapterMarks();
    host_.displayNow();
    host_.showChapterMarkInspectorForMark(created);
    return;
  }
  if (mark) return;
  host_.setCurrentTimeManually(std::min(timeForPointX(x + V), maxTime_));
}

void TimelineRuler::mouseDragged(float x) { moveTheMarkOrThePlayhead(x); }

void TimelineRuler::moveTheMarkOrThePlayhead(float x) {
  const float V = host_.visibleOriginX();
  const auto mark = dragging_.lock();
  if (!mark) {
    host_.setCurrentTimeManually(std::min(timeForPointX(x + V), maxTime_));
    return;
  }
  // The group opens on the first move, before the time changes, so a plain click on a mark leaves
  // no empty undo step. The document is remembered because the host may show another one by the
  // time the group closes.
  if (!hasBegunUndoGrouping_) {
    if (UndoManager* um = undoManager()) {
      um->beginUndoGrouping();
      groupDocument_ = host_.document();
      hasBegunUndoGrouping_ = true;
    }
  }
  // A time before 0 is ignored by the mark: it stays at the last one it reached.
  mark->setTime(CompositionTime(timeForPointX(x + V + mouseDownChapterMarkOffset_)));
  host_.setNeedsDisplay();
}

void TimelineRuler::mouseUp() { endGesture(); }

void TimelineRuler::cancelTracking() { endGesture(); }

void TimelineRuler::endGesture() {
  if (!dragging_.expired()) {
    // Let go before recaching, so that the layout no longer treats the mark as dragged.
    dragging_.reset();
    // The order may have changed while the mark moved.
    recacheChapterMarks();
  }
  if (hasBegunUndoGrouping_) {
    // Cleared first, so a repeated call does not close a second group.
    hasBegunUndoGrouping_ = false;
    if (const auto d = groupDocument_.lock())
      if (UndoManager* um = d->undoManager(); um && um->groupingLevel() > 0) um->endUndoGrouping();
    groupDocument_.reset();
  }
}

std::optional<MenuDescription> TimelineRuler::menuForX(float x) {
  const auto mark = markAtX(x);
  if (!mark) return std::nullopt;
  MenuDescription menu;
  MenuItemDescription item;
  item.title = localizedString(kRemoveChapterMarkKey);
  item.target = this;
  item.representedObject = mark;
  // Captures the ruler, so the menu must not be used after the ruler is gone.
  item.action = [this](const MenuItemDescription& chosen) {
    removeChapterMark(std::dynamic_pointer_cast<CompositionChapterMark>(chosen.representedObject));
  };
  menu.items.append(item);
  return menu;
}

// Null covers a failed cast from the menu item. The cache is not touched here; recaching is left
// to the marks-changed observer.
void TimelineRuler::removeChapterMark(const Ref<CompositionChapterMark>& mark) {
  if (!mark) return;
  if (const auto c = container()) c->removeChapterMark(mark);
}

}  // namespace tvx::timeline
