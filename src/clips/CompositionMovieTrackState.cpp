/*
 * Carries the overlay values of a movie clip's key frame through property access, reset, copying,
 * undo and archiving. In each of the overrides the base class does its part first and the five
 * values follow, so a sixth value would have to be added in all of these places. Setting the time
 * is different: it is checked against the clip that owns the key frame, and the clip is then told
 * to update what it derives from the time.
 */
#include "clips/CompositionMovieTrackState.h"

#include "clips/CompositionMovieTrackObject.h"
#include "platform/foundation/KeyedArchiver.h"

namespace tvx {

using S = CompositionMovieTrackState;

// These names recur as strings in undoKeyPaths and in the setters' notifications, so a rename has
// to be made in all three places.
TVX_DEFINE_CLASS(CompositionMovieTrackState) {
  b.property("visualizesMouseCursor", &S::visualizesMouseCursor, &S::setVisualizesMouseCursor)
      .property("mouseCursorKind", &S::mouseCursorKind, &S::setMouseCursorKind)
      .property("visualizesModifiers", &S::visualizesModifiers, &S::setVisualizesModifiers)
      .property("visualizesMouseEvents", &S::visualizesMouseEvents, &S::setVisualizesMouseEvents)
      .property("visualizesKeyStrokes", &S::visualizesKeyStrokes, &S::setVisualizesKeyStrokes);
}

void CompositionMovieTrackState::initWithCompositionBaseObject(const Ref<CompositionBaseObject>& object) {
  CompositionRectangularState::initWithCompositionBaseObject(object);
  visualizesMouseCursor_ = false;
  mouseCursorKind_ = 0;
  visualizesModifers_ = false;
  visualizesMouseEvents_ = false;
  visualizesKeyStrokes_ = false;
}

Ref<CompositionBaseState> CompositionMovieTrackState::copy() const {
  Ref<CompositionBaseState> made = CompositionRectangularState::copy();
  if (auto c = std::dynamic_pointer_cast<CompositionMovieTrackState>(made)) {
    // The fields are written directly, not through the setters, so copying sends no change
    // notifications for them.
    c->visualizesMouseCursor_ = visualizesMouseCursor_;
    c->mouseCursorKind_ = mouseCursorKind_;
    c->visualizesModifers_ = visualizesModifers_;
    c->visualizesMouseEvents_ = visualizesMouseEvents_;
    c->visualizesKeyStrokes_ = visualizesKeyStrokes_;
  }
  return made;
}

QStringList CompositionMovieTrackState::undoKeyPaths() const {
  static const QStringList paths =
      CompositionRectangularState::undoKeyPaths() + QStringList{"visualizesMouseCursor", "mouseCursorKind",
                                                                "visualizesModifiers", "visualizesMouseEvents",
                                                                "visualizesKeyStrokes"};
  return paths;
}

void CompositionMovieTrackState::setTime(ObjectTime t) {
  auto clip = std::dynamic_pointer_cast<CompositionMovieTrackObject>(baseObject());
  const double duration = clip ? clip->duration() : 0.0;
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. For a
  // clip of 12.5 s, 12.5 is stored and 12.6 is dropped silently, leaving the old time.
  if (!(t.seconds() >= 0 && t.seconds() <= duration)) return;
  storeTime(t);
  // Both calls come after storeTime, so the clip already finds the new time when it recomputes.
  clip->noteStateTimingChanged();
  clip->recacheMouseEventsToVisualize();
}

void CompositionMovieTrackState::encodeWithCoder(KeyedArchiver& coder) const {
  CompositionRectangularState::encodeWithCoder(coder);
  coder.encodeBool(visualizesModifers_, QStringLiteral("key_visualizesModifiers"));
  coder.encodeBool(visualizesMouseCursor_, QStringLiteral("key_visualizesMouseCursor"));
  coder.encodeBool(visualizesMouseEvents_, QStringLiteral("key_visualizesMouseEvents"));
  coder.encodeInt32(mouseCursorKind_, QStringLiteral("key_mouseCursorKind"));
  coder.encodeBool(visualizesKeyStrokes_, QStringLiteral("key_visualizesKeyStrokes"));
}

bool CompositionMovieTrackState::initWithCoder(KeyedUnarchiver& coder) {
  if (!CompositionRectangularState::initWithCoder(coder)) return false;
  visualizesModifers_ = coder.decodeBoolForKey(QStringLiteral("key_visualizesModifiers"));
  visualizesMouseCursor_ = coder.decodeBoolForKey(QStringLiteral("key_visualizesMouseCursor"));
  visualizesMouseEvents_ = coder.decodeBoolForKey(QStringLiteral("key_visualizesMouseEvents"));
  mouseCursorKind_ = qint32(coder.decodeInt64ForKey(QStringLiteral("key_mouseCursorKind")));
  visualizesKeyStrokes_ = coder.decodeBoolForKey(QStringLiteral("key_visualizesKeyStrokes"));
  // Errors are looked at once, after the last value, so one failed decode rejects the whole key
  // frame.
  return !coder.hasError();
}

}  // namespace tvx
