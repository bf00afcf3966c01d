#pragma once
// The key frame of a movie clip: a visible-object key frame with the five overlay switches of
// a screen recording (cursor, its look, held modifier keys, click rings, typed keys).
//
// Archive keys, after the visible-object keys: "key_visualizesModifiers",
// "key_visualizesMouseCursor", "key_visualizesMouseEvents" (bools), "key_mouseCursorKind"
// (int), "key_visualizesKeyStrokes" (bool), in that order.
//
// Its time may be anything from 0 to the clip's media duration (not the object's span); a new
// time makes the clip recompute the spans in which clicks are drawn.

#include "composition/CompositionRectangularState.h"

namespace tvx {

class CompositionMovieTrackState : public CompositionRectangularState {
  TVX_OBJECT(CompositionMovieTrackState, CompositionRectangularState)
 public:
  // Cursor look: 0 recorded image, 1 built-in arrow, 2 red ring, 3 small dot.
  enum CursorKind { kRecordedCursor = 0, kArrowCursor = 1, kRingCursor = 2, kDotCursor = 3 };

  // The visible-object values, every switch off and kind 0.
  void initWithCompositionBaseObject(const Ref<CompositionBaseObject>& object) override;
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;
  Ref<CompositionBaseState> copy() const override;
  QStringList undoKeyPaths() const override;
  // Accepted when 0 ≤ t ≤ the clip's duration; the clip then recomputes its click spans.
  void setTime(ObjectTime t) override;

  bool visualizesMouseCursor() const { return visualizesMouseCursor_; }
  void setVisualizesMouseCursor(bool on) { setAndNotify(visualizesMouseCursor_, on, QStringLiteral("visualizesMouseCursor")); }
  qint32 mouseCursorKind() const { return mouseCursorKind_; }
  void setMouseCursorKind(qint32 kind) { setAndNotify(mouseCursorKind_, kind, QStringLiteral("mouseCursorKind")); }
  bool visualizesModifiers() const { return visualizesModifers_; }
  void setVisualizesModifiers(bool on) { setAndNotify(visualizesModifers_, on, QStringLiteral("visualizesModifiers")); }
  bool visualizesMouseEvents() const { return visualizesMouseEvents_; }
  void setVisualizesMouseEvents(bool on) { setAndNotify(visualizesMouseEvents_, on, QStringLiteral("visualizesMouseEvents")); }
  bool visualizesKeyStrokes() const { return visualizesKeyStrokes_; }
  void setVisualizesKeyStrokes(bool on) { setAndNotify(visualizesKeyStrokes_, on, QStringLiteral("visualizesKeyStrokes")); }

 private:
  bool visualizesMouseCursor_ = false;
  qint32 mouseCursorKind_ = 0;
  bool visualizesModifers_ = false;
  bool visualizesMouseEvents_ = false;
  bool visualizesKeyStrokes_ = false;
};

}  // namespace tvx
