/*
 * Turns clips, key frames, triggered states and transitions into timeline rectangles, points and
 * times, and finds which of them lies under a point. The free functions read spans, in points and
 * texts out of the model, and the SequencerGeometry methods hand those plain values to the layout
 * functions of Geometry. A key frame's description builds up in steps: its text is measured, the
 * marker, start x and end time place the frame, and the effects icon is placed from that frame.
 * The hit tests go through the same rectangle functions. Results are computed from the model on
 * each call; only the two fonts, one line height and a table of text sizes are kept between calls.
 */
#include "editor/timeline/core/SequencerModelGeometry.h"

#include <QHash>

#include "clips/CompositionTrackObject.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionBaseState.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionTransition.h"
#include "composition/CompositionTriggeredStates.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx::timeline {

// Uses the snapped start and end, not startTime(). A clip without a lane gets lane 0, so its
// rectangle falls in the same lane as clips of track number 0.
ClipSpan clipSpanOf(const CompositionBaseObject& o) {
  const auto track = o.containerTrack();
  return {finiteTime(o.snapStartTime().seconds()), finiteTime(o.snapEndTime().seconds()),
          track ? track->trackNumber() : 0};
}

// Only track objects have an in point; for other clips it is 0. rectForTriggeredState passes it on
// together with the state's start time.
double inPointOf(const CompositionBaseObject& o) {
  if (o.isKindOf<CompositionTrackObject>()) return static_cast<const CompositionTrackObject&>(o).movieStartTime();
  return 0;
}

// With animation off the result is the "none" state alone, or an empty list when there is none,
// even if states() still holds key frames.
QList<Ref<CompositionBaseState>> shownKeyFrames(const CompositionBaseObject& o) {
  if (o.isAnimationEnabled()) return o.states();
  if (auto none = o.noneAnimationState()) return {none};
  return {};
}

QString differencesAsString(const CompositionBaseState& k) {
  return k.differencesToNextState().join(QStringLiteral(", "));
}

QString effectDifferenceDescriptionAsString(const CompositionBaseState& k) {
  QStringList names;
  for (const QVariant& e : k.effects()) names.append(e.toMap().value(QStringLiteral("displayName")).toString());
  return names.join(QStringLiteral(", "));
}

// A key frame without an owning clip is treated like one whose animation is off: its effect names
// are listed.
QString differenceDescriptionText(const CompositionBaseState& k) {
  const auto o = k.baseObject();
  return o && o->isAnimationEnabled() ? differencesAsString(k) : effectDifferenceDescriptionAsString(k);
}

bool stateHasEffects(const CompositionBaseState& k) { return k.countOfEffects() > 0; }

// Built on the first call, not during static initialisation, because a QFont needs the application
// object to exist.
const QFont& stateDifferenceFont() {
  static const QFont font = systemFontOfSize(10);
  return font;
}

const QFont& clipNameFont() {
  static const QFont font = [] {
    QFont f = systemFontOfSize(10);
    f.setBold(true);
    return f;
  }();
  return font;
}

// Sizes are cached by text alone, so only the two shared fonts may use the tables; any other font
// is measured on each call.
Size measuredTextSize(const QString& text, const QFont& font) {
  // The same few texts are measured on every pass (names, difference lists): keep their sizes.
  static QHash<QString, Size> cache[2];
  // The two cached fonts share a size and differ in weight, so the bold flag picks the table. If
  // both had the same weight, they would read each other's sizes.
  const int which = font.bold() ? 1 : 0;
  if (font == stateDifferenceFont() || font == clipNameFont()) {
    auto& table = cache[which];
    auto it = table.constFind(text);
    if (it != table.constEnd()) return *it;
    // Keeps the table bounded while names are being edited: it grows to 4097 entries, and the next
    // new text empties it before being stored.
    if (table.size() > 4096) table.clear();
    const Size s = GraphicsContext::sizeOfText(text, font);
    table.insert(text, s);
    return s;
  }
  return GraphicsContext::sizeOfText(text, font);
}

Rect SequencerGeometry::rectForObject(const CompositionBaseObject& o, bool body) const {
  return g_.clipRect(clipSpanOf(o), body);
}

Rect SequencerGeometry::nameRectForObject(const CompositionBaseObject& o) const {
  return Geometry::nameRect(rectForObject(o, true));
}

// For a span that need not belong to an existing state. No in point is passed, unlike in
// rectForTriggeredState, so the two start times are not interchangeable on a track object whose
// movie start time is not 0.
Rect SequencerGeometry::rectForTriggeredStateForObject(const CompositionBaseObject& o, double from,
                                                       double duration) const {
  return g_.triggeredStateRect(clipSpanOf(o), finiteTime(from), finiteTime(duration));
}

Rect SequencerGeometry::rectForTriggeredState(const CompositionBaseTriggeredState& s) const {
  const auto o = s.object();
  if (!o) return {};
  return g_.triggeredStateRect(clipSpanOf(*o), finiteTime(s.startTime()), finiteTime(s.duration()), inPointOf(*o));
}

std::array<Rect, 2> SequencerGeometry::triggeredStateHandles(const CompositionBaseTriggeredState& s) const {
  return Geometry::triggeredStateHandles(rectForTriggeredState(s));
}

// The "none" state is recognised by identity, and only while animation is off; keyFrameMarkerTime
// receives that flag along with both the plain and the snapped start of the clip.
double SequencerGeometry::markerTimeOfState(const CompositionBaseState& k) const {
  const auto o = k.baseObject();
  if (!o) return 0;
  const bool noneWithoutAnimation = !o->isAnimationEnabled() && o->noneAnimationState().get() == &k;
  return keyFrameMarkerTime(o->startTime().seconds(), k.time().seconds(), noneWithoutAnimation,
                            o->snapStartTime().seconds());
}

Rect SequencerGeometry::rectForState(const CompositionBaseState& k) const {
  const auto o = k.baseObject();
  if (!o) return {};
  return g_.keyFrameMarker(markerTimeOfState(k), rectForObject(*o, true));
}

Point SequencerGeometry::startPointForTransition(const CompositionTransition& t) const {
  return g_.transitionStartPoint(t.transitionStartTimeInGlobalTime().seconds(), rectForObject(t, true));
}

Point SequencerGeometry::endPointForTransition(const CompositionTransition& t) const {
  return g_.transitionEndPoint(t.transitionEndTimeInGlobalTime().seconds(), rectForObject(t, true));
}

// Collects the key-frame times of the clip and the position of k among them, then lets
// descriptionEndTime choose the end. The times are relative to the clip, so its start goes along.
double SequencerGeometry::endTimeForDifferenceDisplayOfState(const CompositionBaseState& k) const {
  const auto o = k.baseObject();
  if (!o) return descriptionEndTime({}, -1, 0, 0);
  std::vector<double> times;
  int index = -1;
  const auto add = [&](const Ref<CompositionBaseState>& s) {
    if (!s) return;
    // Taken before the push, so it counts only the states really added; skipped nulls cannot shift
    // it. It stays -1 when k is not in the list.
    if (s.get() == &k) index = int(times.size());
    times.push_back(s->time().seconds());
  };
  if (o->isAnimationEnabled()) {
    const auto& states = o->states();
    const auto none = o->noneAnimationState();
    // The "none" state goes first, unless states() already holds it, which would list its time
    // twice. With "none" at 0 and states at 1 and 3, the times are 0, 1, 3 and the state at 1 has
    // index 1.
    if (none && !states.contains(none)) add(none);
    for (const auto& s : states) add(s);
  } else {
    times.push_back(k.time().seconds());
    index = 0;
  }
  return descriptionEndTime(times, index, o->startTime().seconds(), o->snapEndTime().seconds());
}

float SequencerGeometry::descriptionStartX(const CompositionBaseState& k) const {
  const auto o = k.baseObject();
  const Rect marker = rectForState(k);
  if (!o) return marker.midX();
  return timeline::descriptionStartX(g_, marker, o->isAnimationEnabled(), o->snapStartTime().seconds(),
                                     o->startTime().seconds() + k.time().seconds());
}

// Takes a text size already measured, which spares callers that have one a second measurement; the
// overload below measures the text itself.
Rect SequencerGeometry::stateDescriptionFrameForState(const CompositionBaseState& k, Size text, double toTime,
                                                      const Rect& r) const {
  return g_.descriptionFrame(text, stateHasEffects(k), rectForState(k), descriptionStartX(k), toTime, r);
}

Rect SequencerGeometry::stateDescriptionFrameForState(const CompositionBaseState& k, double toTime,
                                                      const Rect& r) const {
  return stateDescriptionFrameForState(k, measuredTextSize(differenceDescriptionText(k), stateDifferenceFont()),
                                       toTime, r);
}

Geometry::Icon SequencerGeometry::effectsIconFrameForState(const CompositionBaseState& k, double toTime,
                                                           const Rect& r) const {
  return Geometry::effectsIconFrame(stateDescriptionFrameForState(k, toTime, r));
}

namespace {
// The objects in order, each with its key frames and then its "none" state. Descriptions and
// icons stand below their clip's body, inside its lane (a text line and an icon are far less
// high than the 30 points below the key-frame markers): an object whose lane is far from the
// point is passed over without measuring its texts.
template <class F>
Ref<CompositionBaseState> firstKeyFrame(const CompositionObjectsContainer& c, Point p, F&& hit) {
  // Texts start 3 points below the markers, which hang below the body; an icon is centred on
  // its text's line. So every frame of an object lies between these two heights.
  static const float lineHeight = measuredTextSize(QStringLiteral("Ag"), stateDifferenceFont()).height;
  // The taller of icon and text line bounds the band downwards. This band repeats the layout of
  // descriptionFrame and effectsIconFrame, so a change there must be made here too, or hits
  // outside the band are lost.
  const float below = std::max(kEffectsIconSize, lineHeight);
  for (const auto& o : c.objectsIgnoringVisibility()) {
    if (!o) continue;
    const auto track = o->containerTrack();
    const float textTop = kLaneHeight * float(track ? track->trackNumber() : 0) + 2 + kTopBarHeight +
                          (kLaneHeight - 26 - kKeyFrameHeight - 4) + kMarkerHeight + 3;
    // Half an icon is allowed above the text, since an icon centred on a lower text line sticks
    // out over its top.
    if (p.y < textTop - kEffectsIconSize / 2 || p.y > textTop + below) continue;
    for (const auto& k : o->states())
      if (k && hit(*k)) return k;
    if (auto none = o->noneAnimationState(); none && hit(*none)) return none;
  }
  return nullptr;
}
}  // namespace

Ref<CompositionBaseState> SequencerGeometry::stateDifferenceDescriptionAtPoint(const CompositionObjectsContainer& c,
                                                                               Point p, const Rect& r) const {
  return firstKeyFrame(c, p, [&](const CompositionBaseState& k) {
    return stateDescriptionFrameForState(k, endTimeForDifferenceDisplayOfState(k), r).contains(p);
  });
}

Ref<CompositionBaseState> SequencerGeometry::stateEffectsIconAtPoint(const CompositionObjectsContainer& c, Point p,
                                                                     const Rect& r) const {
  return firstKeyFrame(c, p, [&](const CompositionBaseState& k) {
    // Tested first, so key frames without effects cost no text measurement.
    if (!stateHasEffects(k)) return false;
    const auto icon = effectsIconFrameForState(k, endTimeForDifferenceDisplayOfState(k), r);
    return icon.valid && icon.frame.contains(p);
  });
}

// The first match in list order wins where clips overlap. The flag is handed on as body: true
// tests the clip body, false the clip rectangle.
Ref<CompositionBaseObject> SequencerGeometry::objectAtPoint(const CompositionObjectsContainer& c, Point p,
                                                            bool ignoreKeyFrameHeight) const {
  for (const auto& o : c.transitionsAndObjects())
    if (o && rectForObject(*o, ignoreKeyFrameHeight).contains(p)) return o;
  return nullptr;
}

Size SequencerGeometry::requiredSize(const CompositionObjectsContainer& c) const {
  return g_.requiredSize(c.maximumTime().seconds(), c.maxTrackID());
}

}  // namespace tvx::timeline
