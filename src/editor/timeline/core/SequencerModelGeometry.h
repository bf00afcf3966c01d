#pragma once
// The timeline's geometry over the real model: the rectangles of TimelineGeometry.h for
// composition objects, key frames, triggered states and transitions at one zoom, the texts of
// the key frames' difference descriptions and the fonts they are measured in, and the hit tests
// that walk the container's lists. Drawing, the pointer tools, the ruler and the track header
// all ask here, so every part of the timeline agrees on where a thing lies.

#include <QFont>
#include <QList>
#include <QString>

#include "editor/timeline/core/TimelineGeometry.h"
#include "platform/foundation/Object.h"

namespace tvx {

class CompositionBaseObject;
class CompositionBaseState;
class CompositionBaseTriggeredState;
class CompositionObjectsContainer;
class CompositionTransition;

namespace timeline {

// The visible span and lane of an object (lane 0 when it has no track yet).
ClipSpan clipSpanOf(const CompositionBaseObject& object);
// Where the clip's source time 0 lies after its start: the in point of clips backed by a movie
// track, 0 for every other kind.
double inPointOf(const CompositionBaseObject& object);

// The key frames a clip shows: its key frames when animation is on, else its "none" state alone.
QList<Ref<CompositionBaseState>> shownKeyFrames(const CompositionBaseObject& object);

// ---- difference descriptions
// The cached differences joined with ", ".
QString differencesAsString(const CompositionBaseState& k);
// The display names of the key frame's own effects joined with ", ".
QString effectDifferenceDescriptionAsString(const CompositionBaseState& k);
// What the key frame's description says: its differences when its object has animation on,
// only its effects when it is off.
QString differenceDescriptionText(const CompositionBaseState& k);
bool stateHasEffects(const CompositionBaseState& k);

// System font of 10 points (difference texts) and its bold form (clip names), made once.
const QFont& stateDifferenceFont();
const QFont& clipNameFont();

class SequencerGeometry {
 public:
  explicit SequencerGeometry(double pixelsPerSecond) : g_(pixelsPerSecond) {}
  const Geometry& base() const { return g_; }
  double pixelsPerSecond() const { return g_.pixelsPerSecond(); }
  float xForTime(double t) const { return g_.xForTime(t); }
  double timeForPointX(float x) const { return g_.timeForPointX(x); }

  // The clip rectangle; with the flag, the clip body.
  Rect rectForObject(const CompositionBaseObject& o, bool subtractKeyFrameAndTopBar) const;
  Rect nameRectForObject(const CompositionBaseObject& o) const;
  // `from` counts from the clip's visible start.
  Rect rectForTriggeredStateForObject(const CompositionBaseObject& o, double from, double duration) const;
  // The zero rect for a state whose object is gone.
  Rect rectForTriggeredState(const CompositionBaseTriggeredState& s) const;
  std::array<Rect, 2> triggeredStateHandles(const CompositionBaseTriggeredState& s) const;
  // The key-frame marker (the zero rect for a key frame whose object is gone).
  Rect rectForState(const CompositionBaseState& k) const;
  // The composition time the marker stands at.
  double markerTimeOfState(const CompositionBaseState& k) const;
  Point startPointForTransition(const CompositionTransition& t) const;
  Point endPointForTransition(const CompositionTransition& t) const;

  double endTimeForDifferenceDisplayOfState(const CompositionBaseState& k) const;
  // Where the description starts (the marker's centre, or the clip's visible start for a key
  // frame before it).
  float descriptionStartX(const CompositionBaseState& k) const;
  Rect stateDescriptionFrameForState(const CompositionBaseState& k, double toTime, const Rect& r) const;
  // The same with the text's size already measured.
  Rect stateDescriptionFrameForState(const CompositionBaseState& k, Size textSize, double toTime, const Rect& r) const;
  Geometry::Icon effectsIconFrameForState(const CompositionBaseState& k, double toTime, const Rect& r) const;

  // The first key frame (objects in order, each with its key frames then its "none" state)
  // whose description, or whose valid effects icon, holds the point; nil for none.
  Ref<CompositionBaseState> stateDifferenceDescriptionAtPoint(const CompositionObjectsContainer& c, Point p,
                                                              const Rect& r) const;
  Ref<CompositionBaseState> stateEffectsIconAtPoint(const CompositionObjectsContainer& c, Point p, const Rect& r) const;

  Size requiredSize(const CompositionObjectsContainer& c) const;
  // The clip under a point: the first of the container's transitions and objects whose clip body
  // (with the flag) or clip rectangle holds it.
  Ref<CompositionBaseObject> objectAtPoint(const CompositionObjectsContainer& c, Point p, bool ignoreKeyFrameHeight) const;

 private:
  Geometry g_;
};

// The size of a text in a font, as drawing measures it.
Size measuredTextSize(const QString& text, const QFont& font);

}  // namespace timeline
}  // namespace tvx
