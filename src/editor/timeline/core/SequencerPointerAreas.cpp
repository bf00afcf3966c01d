/*
 * Builds a flat table of the rectangles the timeline reacts to, and answers pointer questions from
 * it. Clip and transition areas come first, then triggered states, then tooltips; the order
 * matters because the cursor and tooltip lookups return the first match. Areas refer weakly to
 * model objects, so a table may outlive them, and those lookups skip an area whose object is gone.
 * PointerTracker remembers table indexes between moves, so its tracking areas must keep their
 * places until leaveAll() is called.
 */
#include "editor/timeline/core/SequencerPointerAreas.h"

#include <algorithm>

#include "clips/CompositionAudioTrackObject.h"
#include "clips/CompositionMovieTrackObject.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionBaseState.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/CompositionTransition.h"
#include "composition/CompositionTriggeredStates.h"
#include "composition/Helpers.h"
#include "editor/timeline/core/SequencerModelGeometry.h"
#include "platform/foundation/Strings.h"

namespace tvx::timeline {

namespace {

constexpr float kTrimHandleWidth = 4;
constexpr float kTransitionEndSquare = 10;
constexpr float kTriggeredStateBodyInset = 4;

Rect squareCentredOn(Point c, float side) { return Rect(c.x - side / 2, c.y - side / 2, side, side); }

// An area whose entry and exit PointerTracker::move() reports. With the default Arrow it has no
// say in the cursor, because cursorAt() passes over Arrow areas.
PointerArea trackingArea(AreaKind kind, const Rect& r, SequencerCursor cursor = SequencerCursor::Arrow) {
  PointerArea a;
  a.kind = kind;
  a.rect = r;
  a.cursor = cursor;
  a.tracking = true;
  return a;
}

PointerArea cursorArea(AreaKind kind, const Rect& r, SequencerCursor cursor) {
  PointerArea a;
  a.kind = kind;
  a.rect = r;
  a.cursor = cursor;
  return a;
}

bool isSelected(const QList<Ref<CompositionBaseObject>>& selection, const CompositionBaseObject* o) {
  return std::any_of(selection.begin(), selection.end(), [o](const auto& s) { return s.get() == o; });
}

void addNormalToolAreas(PointerAreaTable& out, const PointerAreaInputs& in) {
  const SequencerGeometry& g = *in.geometry;
  for (const auto& item : in.container->transitionsAndObjects()) {
    if (!item) continue;
    if (auto* t = dynamic_cast<CompositionTransition*>(item.get())) {
      if (!isSelected(in.selectedObjects, t)) continue;
      const Point s = g.startPointForTransition(*t);
      const Point e = g.endPointForTransition(*t);
      // The centre is shifted by half the side, so the square touches the transition's point
      // instead of covering it. A start point of (100, 40) gives x 95 to 105 and y 30 to 40; the
      // end square is shifted the other way, so (100, 60) gives y 60 to 70.
      out.push_back(cursorArea(AreaKind::TransitionEnd, squareCentredOn(Point(s.x, s.y - 5), kTransitionEndSquare),
                               SequencerCursor::Crosshair));
      out.push_back(cursorArea(AreaKind::TransitionEnd, squareCentredOn(Point(e.x, e.y + 5), kTransitionEndSquare),
                               SequencerCursor::Crosshair));
      continue;
    }
    const Rect body = g.rectForObject(*item, true);
    const auto* rect = dynamic_cast<const CompositionRectangularObject*>(item.get());
    // A side joined to a transition gets no trim handle. Objects that are not rectangular can't
    // have transitions here, so they get both handles.
    if (!rect || !rect->hasFromTransition()) {
      PointerArea a = trackingArea(
          AreaKind::DragHandle,
          Rect(g.xForTime(item->snapStartTime().seconds()), body.y(), kTrimHandleWidth, body.height()),
          SequencerCursor::ResizeLeftRight);
      a.track = item;
      a.beginning = true;
      out.push_back(a);
    }
    if (!rect || !rect->hasToTransition()) {
      PointerArea a = trackingArea(
          AreaKind::DragHandle,
          Rect(g.xForTime(item->snapEndTime().seconds()) - kTrimHandleWidth, body.y(), kTrimHandleWidth,
               body.height()),
          SequencerCursor::ResizeLeftRight);
      a.track = item;
      a.beginning = false;
      out.push_back(a);
    }
    const bool movie = item->isKindOf<CompositionMovieTrackObject>();
    if (movie) {
      // Covers the whole body, trim handles included. Its Arrow cursor keeps it from hiding their
      // resize cursor.
      PointerArea a = trackingArea(AreaKind::ThumbScrub, body);
      a.track = item;
      out.push_back(a);
    }
    // Audio clips always get this band, movie clips only when they have mouse clicks or focus
    // window rectangles to show. It is the clip rectangle cut down to the height of the top bar.
    if ((movie && (item->hasMouseClicks() || item->hasFocusWindowRects())) ||
        item->isKindOf<CompositionAudioTrackObject>()) {
      Rect band = g.rectForObject(*item, false);
      band.size.height = kTopBarHeight;
      PointerArea a = trackingArea(AreaKind::MouseHighlight, band);
      a.track = item;
      out.push_back(a);
    }
    for (const auto& k : shownKeyFrames(*item)) {
      if (!k) continue;
      const auto icon = g.effectsIconFrameForState(*k, g.endTimeForDifferenceDisplayOfState(*k), in.visible);
      if (!icon.valid) continue;
      PointerArea a = trackingArea(AreaKind::EffectButtonHighlight, icon.frame);
      a.state = k;
      out.push_back(a);
    }
  }
}

void addTriggeredStateToolAreas(PointerAreaTable& out, const PointerAreaInputs& in) {
  // During a drag the table holds no handles or bodies of triggered states.
  if (in.isCurrentlyInDrag) return;
  const SequencerGeometry& g = *in.geometry;
  for (const auto& o : in.container->objects()) {
    if (!o) continue;
    for (const auto& ref : o->triggeredStates()) {
      auto s = std::dynamic_pointer_cast<CompositionBaseTriggeredState>(ref);
      if (!s) continue;
      const auto handles = g.triggeredStateHandles(*s);
      // Handle 0 is the start and handle 1 the end. Both carry the state's start and end times as
      // they were when the table was built.
      for (int i = 0; i < 2; ++i) {
        PointerArea a = trackingArea(AreaKind::StateHandle, handles[size_t(i)], SequencerCursor::ResizeLeftRight);
        a.triggeredState = s;
        a.beginning = i == 0;
        a.startTime = s->globalStartTime();
        a.endTime = s->globalEndTime();
        out.push_back(a);
      }
      // The inset keeps the open hand off both ends: a state from x 100 to 160 gets a body from
      // 104 to 156. The handles are also added first, so where they still overlap the body,
      // cursorAt() picks the resize cursor.
      const Rect body = g.rectForTriggeredState(*s).insetBy(kTriggeredStateBodyInset, 0);
      PointerArea a = cursorArea(AreaKind::TriggeredStateBody, body, SequencerCursor::OpenHand);
      a.triggeredState = s;
      out.push_back(a);
    }
  }
}

}  // namespace

QString areaKindName(AreaKind kind) {
  switch (kind) {
    case AreaKind::DragHandle: return QStringLiteral("dragHandle");
    case AreaKind::ThumbScrub: return QStringLiteral("thumbScrub");
    case AreaKind::MouseHighlight: return QStringLiteral("mouseHighlight");
    case AreaKind::EffectButtonHighlight: return QStringLiteral("effectButtonHighlight");
    case AreaKind::StateHandle: return QStringLiteral("stateHandle");
    case AreaKind::State: return QStringLiteral("state");
    case AreaKind::EffectButton: return QStringLiteral("effectButton");
    case AreaKind::TransitionEnd:
    case AreaKind::TriggeredStateBody: return {};
  }
  return {};
}

// Tests the one reference that matters for the area's kind, so a builder must fill that reference
// or the area counts as dead from the start. Effect buttons and transition ends are built without
// a reference and stay live as long as the table.
bool PointerArea::isLive() const {
  switch (kind) {
    case AreaKind::DragHandle:
    case AreaKind::ThumbScrub:
    case AreaKind::MouseHighlight: return !track.expired();
    case AreaKind::EffectButtonHighlight:
    case AreaKind::State: return !state.expired();
    case AreaKind::StateHandle:
    case AreaKind::TriggeredStateBody: return !triggeredState.expired();
    case AreaKind::EffectButton:
    case AreaKind::TransitionEnd: return true;
  }
  return true;
}

PointerAreaTable buildToolTipAreas(const PointerAreaInputs& in) {
  PointerAreaTable out;
  if (!in.container || !in.geometry) return out;
  const SequencerGeometry& g = *in.geometry;
  for (const auto& item : in.container->transitionsAndObjects()) {
    // Tested on the full clip rectangle, so a clip outside the visible part costs no text
    // measuring and gets no tooltips. Scrolling therefore calls for a new set, which
    // replaceToolTipAreas() can put in.
    if (!item || !g.rectForObject(*item, false).intersects(in.visible)) continue;
    for (const auto& k : shownKeyFrames(*item)) {
      if (!k || !k->hasAnyDifferencesToDescribe()) continue;
      const double te = g.endTimeForDifferenceDisplayOfState(*k);
      PointerArea d;
      d.kind = AreaKind::State;
      d.rect = g.stateDescriptionFrameForState(*k, te, in.visible);
      d.toolTip = true;
      d.state = k;
      d.endTime = te;
      out.push_back(d);
      const auto icon = g.effectsIconFrameForState(*k, te, in.visible);
      if (icon.valid) {
        // No state is stored, because toolTipText() answers this kind with one fixed text.
        PointerArea e;
        e.kind = AreaKind::EffectButton;
        e.rect = icon.frame;
        e.toolTip = true;
        out.push_back(e);
      }
    }
  }
  return out;
}

PointerAreaTable buildPointerAreas(const PointerAreaInputs& in) {
  PointerAreaTable out;
  if (!in.container || !in.geometry) return out;
  addNormalToolAreas(out, in);
  addTriggeredStateToolAreas(out, in);
  PointerAreaTable tips = buildToolTipAreas(in);
  out.insert(out.end(), tips.begin(), tips.end());
  return out;
}

// In a table from buildPointerAreas() the tooltip areas stand last and are not tracked. Swapping
// them leaves the tracking areas at their indexes, so what a PointerTracker remembers still holds.
void replaceToolTipAreas(PointerAreaTable& table, PointerAreaTable toolTips) {
  table.erase(std::remove_if(table.begin(), table.end(), [](const PointerArea& a) { return a.toolTip; }), table.end());
  table.insert(table.end(), toolTips.begin(), toolTips.end());
}

SequencerCursor cursorAt(const PointerAreaTable& table, Point p) {
  for (const auto& a : table)
    if (a.cursor != SequencerCursor::Arrow && a.rect.contains(p) && a.isLive()) return a.cursor;
  return SequencerCursor::Arrow;
}

// Returns an index into this very table, or -1 for none; it means nothing once the tooltip areas
// have been replaced.
int toolTipAreaAt(const PointerAreaTable& table, Point p) {
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].toolTip && table[i].rect.contains(p) && table[i].isLive()) return int(i);
  return -1;
}

QString toolTipText(const PointerArea& area, const SequencerGeometry& geometry) {
  if (area.kind == AreaKind::EffectButton)
    return localizedString(QStringLiteral("_Sequencer_EffectButton_ToolTip"));
  if (area.kind != AreaKind::State) return {};
  const auto k = area.state.lock();
  if (!k) return {};
  const auto o = k->baseObject();
  QString text;
  // The time range appears only with animation on. A key frame's time counts from its object's
  // start, so one at 2 s in an object starting at 10 s is shown as 12 s, while the end time is
  // already in composition time.
  if (o && o->isAnimationEnabled()) {
    const double te = geometry.endTimeForDifferenceDisplayOfState(*k);
    text = QStringLiteral("%1 - %2\n")
               .arg(hoursMinutesSecondsFramesFromTime(o->startTime().seconds() + k->time().seconds()),
                    hoursMinutesSecondsFramesFromTime(te));
  }
  return text + differencesAsString(*k);
}

// Compares the areas under the point with those of the previous move. If the pointer was inside 1
// and 4 and is now inside 1 and 2, then 4 is exited and 2 entered. Both lists are filled in
// ascending index order, which the binary searches need.
PointerTracker::Step PointerTracker::move(const PointerAreaTable& table, Point p) {
  Step step;
  std::vector<int> now;
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].tracking && table[i].rect.contains(p)) now.push_back(int(i));
  for (int i : inside_)
    if (!std::binary_search(now.begin(), now.end(), i)) step.exited.push_back(i);
  for (int i : now)
    if (!std::binary_search(inside_.begin(), inside_.end(), i)) step.entered.push_back(i);
  const auto area = [&](int i) { return table[size_t(i)].rect.width() * table[size_t(i)].rect.height(); };
  // Larger areas are entered first, so a narrow trim handle is reported after the clip body around
  // it and has the last word. Equal sizes keep their table order.
  std::stable_sort(step.entered.begin(), step.entered.end(), [&](int a, int b) { return area(a) > area(b); });
  inside_ = std::move(now);
  return step;
}

// Reports an exit for each area the pointer was in and forgets them. It needs no table, but the
// indexes refer to the one last passed to move(), so call it before that table is rebuilt.
PointerTracker::Step PointerTracker::leaveAll() {
  Step step;
  step.exited = inside_;
  inside_.clear();
  return step;
}

}  // namespace tvx::timeline
