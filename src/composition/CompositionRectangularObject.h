#pragma once
// An object that is drawn on the canvas: the base of image, text, shape, transition and movie
// clip objects. Its rectangle, rotation, opacity, frame, shadow and corner radius live in
// CompositionRectangularState key frames and are read and written at any composition time by
// the key-frame rule (numbers and rectangles linear, colours blended, booleans from the earlier
// key frame; with animation off, the none-animation state). Scaling factors are derived: the
// rectangle's size over the content's natural size (`originalSize`).
//
// It also holds the transitions leading into and out of it, the geometric editing operations of
// the canvas and the inspectors (handle resize, align, fit into the canvas, revert), the drawing
// transform, hit tests, and the render entry points that every concrete kind implements. For
// the kinds that composite a picture, `drawPictureAtTime` draws it with the object's look.
//
// Coordinates are single-precision points on the y-up canvas plane; angles are degrees; times
// are composition times unless a name says otherwise.

#include <array>

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionRectangularState.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/GeometryTypes.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Shadow.h"

namespace tvx {

// What an object asks of the transitions linked to it. The transition class implements it
// beside deriving from CompositionRectangularObject; a link that does not implement it is
// treated as no transition by the timing rules.
class CompositionTransitionTiming {
 public:
  virtual ~CompositionTransitionTiming() = default;
  // The to-clip's snap start: the latest start its from-clip may move to.
  virtual CompositionTime earliestGlobalEndTime() const = 0;
  // The from-clip's snap end: the earliest end its to-clip may move to.
  virtual CompositionTime latestGlobalStartTime() const = 0;
  virtual CompositionTime transitionStartTimeInGlobalTime() const = 0;
  virtual CompositionTime transitionEndTimeInGlobalTime() const = 0;
  // Relative to the from-clip's and to-clip's snap starts.
  virtual double transitionStartTime() const = 0;
  virtual double transitionEndTime() const = 0;
  // The from-clip's start moved: d = old start − new start.
  virtual void startTimeMovedBy(double d) = 0;
  // A track clip's in point moved by d (told to the transition at the clip's end), and its out
  // point moved by −d (told to the transition at the clip's start).
  virtual void endTimeMovedBy(double) {}
  virtual void movieOnlyEndTimeBy(double) {}
};

class CompositionRectangularObject : public CompositionBaseObject {
  TVX_OBJECT(CompositionRectangularObject, CompositionBaseObject)
 public:
  // Rendering modes: the fast preview (no shadows, no effects) and full quality (export).
  static constexpr int kFastPreviewMode = 0;
  static constexpr int kFullQualityMode = 1;
  static constexpr double kMinimumScalingFactor = 0.1;

  CompositionRectangularObject();
  ~CompositionRectangularObject() override;

  // ---- construction and coding
  // The base initialiser, then on the none-animation state: zero rect, rotation 0, shadow angle
  // 180, shadow colour defaultShadowColor, distance 5, shadow opacity 0.5, blur 5, frame colour
  // defaultFrameColor, frame thickness 0, frame and shadow off (opacity stays 1).
  void initWithCompositionObjectsContainer(const Ref<CompositionObjectsContainer>& container) override;
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;
  const ClassInfo& stateClass() const override;
  QString description() const override;
  QStringList undoKeyPaths() const override;

  static Color defaultFrameColor();   // device RGB (1, 0.1, 0.1)
  static Color defaultShadowColor();  // device RGB (0.1, 0.1, 0.1)

  // ---- class characteristics
  bool drawsInPreviewView() const override { return true; }
  bool transitionsToOtherObjects() const override { return true; }
  // Text and shape answer YES: resizing changes the rectangle instead of scaling the content.
  virtual bool wantsRectSetInsteadOfScaling() const { return false; }
  virtual bool wantsNonProportionalResizingByDefault() const { return false; }
  // The content's natural size; none here.
  virtual Size originalSize() const { return Size(); }

  // ---- values at a composition time (readers follow the key-frame rule; writers edit the key
  // frame within 0.1 s, or add one filled with every value there, or edit the none-animation
  // state while animation is off; then invalidate)
  Rect rectForTime(CompositionTime t) const;
  virtual void setRectForTime(const Rect& rect, CompositionTime t);
  float xPositionForTime(CompositionTime t) const;
  void setXPositionForTime(float x, CompositionTime t);
  float yPositionForTime(CompositionTime t) const;
  void setYPositionForTime(float y, CompositionTime t);
  float rotationForTime(CompositionTime t) const;
  void setRotationForTime(float degrees, CompositionTime t);
  float opacityForTime(CompositionTime t) const;
  void setOpacityForTime(float opacity, CompositionTime t);
  float frameThicknessForTime(CompositionTime t) const;
  void setFrameThicknessForTime(float thickness, CompositionTime t);
  Color frameColorForTime(CompositionTime t) const;
  void setFrameColorForTime(const Color& color, CompositionTime t);
  bool drawsFrameAtTime(CompositionTime t) const;
  void setDrawsFrameForTime(bool on, CompositionTime t);
  Color shadowColorForTime(CompositionTime t) const;
  void setShadowColorForTime(const Color& color, CompositionTime t);
  float shadowOpacityForTime(CompositionTime t) const;
  void setShadowOpacityForTime(float opacity, CompositionTime t);
  float shadowRadiusForTime(CompositionTime t) const;
  void setShadowRadiusForTime(float radius, CompositionTime t);
  float shadowAngleForTime(CompositionTime t) const;
  void setShadowAngleForTime(float degrees, CompositionTime t);
  float shadowDistanceForTime(CompositionTime t) const;
  void setShadowDistanceForTime(float distance, CompositionTime t);
  bool drawsShadowAtTime(CompositionTime t) const;
  void setDrawsShadowForTime(bool on, CompositionTime t);
  float cornerRadiusForTime(CompositionTime t) const;
  void setCornerRadiusForTime(float radius, CompositionTime t);
  // The key frames' scaled rectangles, interpolated (no writer).
  Rect scaledRectForTime(CompositionTime t) const;

  // Arrow-key nudging: the position at t plus the delta.
  void increaseXByForTime(float delta, CompositionTime t);
  void increaseYByForTime(float delta, CompositionTime t);

  // ---- scaling (derived from the rectangle and originalSize; single-precision division)
  double xScalingFactorForTime(CompositionTime t) const;
  double yScalingFactorForTime(CompositionTime t) const;
  // Raised to 0.1; the new width is originalSize width × s and the rectangle keeps its
  // horizontal centre and height (the vertical one likewise). A factor that is not finite is
  // ignored.
  void setXScalingFactorForTime(double s, CompositionTime t);
  void setYScalingFactorForTime(double s, CompositionTime t);
  double scalingFactorForTime(CompositionTime t) const { return xScalingFactorForTime(t); }
  // y factor ÷ x factor.
  double ratioForTime(CompositionTime t) const;
  // Uniform scaling that keeps the aspect ratio (s raised to 0.1).
  void setScalingFactorForTime(double s, CompositionTime t);
  void setRatioForTime(double r, CompositionTime t);
  void fillStateWithInterpolatedValuesForTime(CompositionBaseState& state, CompositionTime t) override;

  // ---- editing
  // In one undo group: origin (0, 0) with originalSize, rotation 0, opacity 1, all at t.
  void revertAtTime(CompositionTime t) override;
  // Moves the rectangle at t so that its enclosing rect meets `value` by the criterion: 0 min x,
  // 1 centre x, 2 max x, 3 max y, 4 centre y, 5 min y, 6 as 4, 7 as 1; others rewrite it as is.
  void alignWithValueAtTime(int criterion, float value, CompositionTime t);
  // Scales the object down to fit the canvas and centres it (time 0), unless the canvas is
  // larger than the natural size in both directions.
  void scaleToFitInCanvas();
  // Moves every key frame (or the none-animation state when there are none); no invalidation.
  void moveObjectOverEntireLifeTimeByPoint(Point delta);
  // The rectangle a drag of handle h (−1 the body, 0 min x/min y, 1 max x/min y, 2 max x/max y,
  // 3 min x/max y) by delta would give from `from`.
  Rect rectForResizeWithHandle(int handle, Point delta, bool proportional, const Rect& from) const;

  // ---- geometry on the canvas
  // The four corners of the rectangle at t, in the order (minX, minY), (maxX, minY),
  // (minX, maxY), (maxX, maxY), mapped through the object's transform at t.
  std::array<Point, 4> rotatedHandlePositionsAtTime(CompositionTime t) const;
  // The bounds of the rotated and scaled object: the smallest rect holding those corners.
  Rect enclosingRectAtTime(CompositionTime t) const;
  // Hit tests in canvas points, half-open (minimum edges in, maximum edges out): the object's
  // unrotated rectangle at t, and its drawn area (the rectangle as the transform places it).
  bool rectContainsPointAtTime(Point p, CompositionTime t) const;
  bool drawnAreaContainsPointAtTime(Point p, CompositionTime t) const;
  // The corner handle (0 to 3, see rectForResizeWithHandle) whose square of `handleSize`
  // centred on the corner holds p, mapped into the object's unrotated frame; −1 when none.
  int handleAtPointAtTime(Point p, CompositionTime t, float handleSize = 24) const;

  // ---- timeline
  // Limited to [0, end], and to the outgoing transition's earliest end; the transition follows.
  void setStartTime(CompositionTime t) override;
  // Not before the incoming transition's latest start.
  void setEndTime(CompositionTime t) override;
  // Between the end of the incoming and the start of the outgoing transition (both included),
  // else the snap span (both ends included).
  bool needsToDrawAtTime(CompositionTime t) const override;
  // Strictly inside the snap span and outside both transitions.
  bool canBeSplitAtGlobalTime(CompositionTime t) const override;
  // The container removes both transitions first.
  void prepareForDeletion() override;

  // ---- transitions (weak links: the container owns the transitions, as it owns the clips)
  Ref<CompositionRectangularObject> fromTransition() const { return fromObjectTransition_.lock(); }
  Ref<CompositionRectangularObject> toTransition() const { return toObjectTransition_.lock(); }
  bool hasFromTransition() const { return !fromObjectTransition_.expired(); }
  bool hasToTransition() const { return !toObjectTransition_.expired(); }
  void setCompositionFromTransition(const Ref<CompositionRectangularObject>& transition);
  void setCompositionToTransition(const Ref<CompositionRectangularObject>& transition);
  void setFromTransition(const Ref<CompositionRectangularObject>& transition) { setCompositionFromTransition(transition); }
  void setToTransition(const Ref<CompositionRectangularObject>& transition) { setCompositionToTransition(transition); }

  // ---- drawing
  // Draws the object at t into the current graphics context; YES when it drew. The base class
  // draws nothing. `mode` is kFastPreviewMode or kFullQualityMode; `forExport` asks for export
  // quality; `invalidateAfterExtracting` is for the clip kinds. (Every kind implements this one;
  // the two entry points below call it.)
  virtual bool renderToCompositionRectForExport(const Rect& rect, CompositionTime t, bool forExport, int mode,
                                                bool invalidateAfterExtracting);
  // The canvas: export flag and mode from the container, invalidation on.
  bool renderToCompositionRect(const Rect& rect, CompositionTime t);
  // Export and the document's preview picture: export, full quality, no invalidation.
  virtual bool synchronouslyRenderToRect(const Rect& rect, CompositionTime t);
  // Whether the export drawing at t lays opaque pixels over every pixel of `canvas` (its whole
  // area, in canvas points), so that nothing drawn before it shows. Answers NO when unsure; the
  // base class always does.
  virtual bool coversCanvasOpaquelyAtTime(CompositionTime t, const Rect& canvas) const { return false; }
  // Maps the object's own area (0, 0, width, height) onto the canvas: scaled by (xs, ys) and
  // rotated by the rotation at t about the area's centre, then moved to the rect's origin.
  AffineTransform rotateAndScaleAtTime(CompositionTime t, const Rect& rect, double xs, double ys) const;
  virtual AffineTransform rotateAndScaleAtTime(CompositionTime t, const Rect& rect) const;
  AffineTransform handleTransformAtTime(CompositionTime t, const Rect& rect) const { return rotateAndScaleAtTime(t, rect); }
  // The drop shadow at t: the shadow colour with the shadow opacity as alpha, the blur radius,
  // and the offset (d·sin a, d·cos a) in base space (180° straight below).
  Shadow shadowAtTime(CompositionTime t) const;
  // Draws `picture` (none: only a frame, when on) as the object at t into `rect` of the current
  // context: transform, shadow (full quality only), rounded corners, frame (centred on the
  // rectangle's edge), then the picture with the opacity and operation. Answers NO without a
  // current context.
  bool drawPictureAtTime(const Image& picture, const Rect& rect, CompositionTime t, bool forExport, int mode,
                         CompositingOperation operation);

 protected:
  // Runs `change` on the state the writers edit at t (none: nothing changes), then invalidates.
  template <class F> void changeStateForTime(CompositionTime t, F&& change) {
    Ref<CompositionRectangularState> target;
    bool added = false;
    if (isAnimationEnabled()) {
      ObjectTime local = objectTimeFor(t);
      target = std::dynamic_pointer_cast<CompositionRectangularState>(stateForTime(local, false));
      if (!target) {
        target = std::dynamic_pointer_cast<CompositionRectangularState>(createNewStateForTime(local));
        added = bool(target);
      }
    } else {
      target = std::dynamic_pointer_cast<CompositionRectangularState>(noneAnimationState());
    }
    if (target) {
      change(*target);
      if (added) addNewState(target);
    }
    invalidate();
  }
  // The filtered drawing of a picture at full quality: when the object has effects at t, draws
  // the picture through them (effects work at the picture's own size) and answers YES; else NO,
  // and the plain drawing follows. Kinds whose effects work at another size override it.
  virtual bool drawPictureWithEffectsAtTime(const Image& picture, const Rect& destination, CompositionTime t,
                                            float opacity, CompositingOperation operation);

 private:
  float number(CompositionTime t, float (CompositionRectangularState::*get)() const, float fallback) const;
  Color color(CompositionTime t, Color (CompositionRectangularState::*get)() const, const Color& fallback) const;
  bool flag(CompositionTime t, bool (CompositionRectangularState::*get)() const, bool fallback) const;
  CompositionTransitionTiming* fromTiming() const;
  CompositionTransitionTiming* toTiming() const;

  WeakRef<CompositionRectangularObject> fromObjectTransition_;
  WeakRef<CompositionRectangularObject> toObjectTransition_;
};

}  // namespace tvx
