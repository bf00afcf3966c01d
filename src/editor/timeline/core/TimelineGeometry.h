#pragma once
// The timeline's geometry: the mapping between time and x at a zoom, the lane layout, and the
// rectangles that drawing and hit testing share (clips, their bodies and names, triggered states
// and their handles, key-frame markers, transition ends, difference texts and effects icons), the
// view's size, and where the view scrolls when the playhead moves or the zoom changes.
//
// The timeline view is flipped: y grows downward, lane n (track number n, 0 at the top) spans
// y = 106 n to 106 (n + 1), and x = pixelsPerSecond * t with x = 0 at time 0. Clip edges and
// vertical time lines sit on whole pixels (truncation toward zero). Lengths are floats, times
// doubles. Every function here is pure: the view hands in what it reads from the model.

#include "platform/graphics/GeometryTypes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace tvx::timeline {

inline constexpr float kLaneHeight = 106;
inline constexpr float kKeyFrameHeight = 18;       // the band of markers and texts below a body
inline constexpr float kTopBarHeight = 16;         // triggered states and recorded clicks
inline constexpr float kMarkerWidth = 19;
inline constexpr float kMarkerHeight = 10;
inline constexpr float kHandleWidth = 8;           // resize handles of a triggered state
inline constexpr float kEffectsIconSize = 17;
inline constexpr float kEffectsIconAdvance = 22;   // icon width plus its gap to the text
inline constexpr float kRightMargin = 100;         // room after the last clip
inline constexpr double kMinPixelsPerSecond = 1;
inline constexpr double kMaxPixelsPerSecond = 100;
inline constexpr double kDefaultPixelsPerSecond = 60;

// A time the model handed over that is not finite (a damaged document) is taken as 0 so that no
// rectangle turns into NaN or infinity.
inline double finiteTime(double t) { return std::isfinite(t) ? t : 0.0; }

// Whether a zoom may be used: 1 to 100 points per second. NaN and infinities are refused.
inline bool isAcceptedZoom(double pps) { return pps >= kMinPixelsPerSecond && pps <= kMaxPixelsPerSecond; }

// What the geometry needs of a clip: its visible span (snap start and end, in seconds of the
// composition) and its lane.
struct ClipSpan {
  double snapStart = 0;
  double snapEnd = 0;
  int trackNumber = 0;
};

class Geometry {
 public:
  explicit Geometry(double pixelsPerSecond) : pps_(pixelsPerSecond) {}
  double pixelsPerSecond() const { return pps_; }

  // x of a time, in double precision and stored as a float.
  float xForTime(double t) const { return float(pps_ * finiteTime(t)); }
  // The time of an x.
  double timeForPointX(float x) const { return double(x) / pps_; }
  // The whole-pixel x of a clip edge.
  float edgeX(double t) const { return float(std::trunc(pps_ * finiteTime(t))); }
  // The x at which a 1-point vertical time line (playhead, snap and highlight lines) is stroked:
  // the middle of its whole pixel.
  float timeLineX(double t) const { return edgeX(t) + 0.5f; }

  // The clip rectangle, or with `body` its body (below the top band, above the key frames).
  Rect clipRect(const ClipSpan& clip, bool body) const;
  // The rectangle of a clip's name text inside its body.
  static Rect nameRect(const Rect& body);

  // A rectangle in a clip's top band, `from` seconds after the clip's visible start, `duration`
  // long, cut to the clip.
  Rect triggeredStateRect(const ClipSpan& clip, double from, double duration) const;
  // A triggered state's rectangle: its start counts from the clip's source time 0, so the clip's
  // in point (`inPoint`) is taken off to find where it lies after the visible start.
  Rect triggeredStateRect(const ClipSpan& clip, double stateStart, double duration, double inPoint) const {
    return triggeredStateRect(clip, stateStart - inPoint, duration);
  }
  // The left and right resize handles, centred on the state rectangle's edges.
  static std::array<Rect, 2> triggeredStateHandles(const Rect& state);

  // The key-frame marker for a key frame at the composition time `t`, below the clip body.
  Rect keyFrameMarker(double t, const Rect& body) const;

  // The ends of a transition's diagonal: from the bottom of the body at its start time to the
  // top of the body at its end time.
  Point transitionStartPoint(double startTime, const Rect& body) const {
    return {xForTime(startTime), body.maxY()};
  }
  Point transitionEndPoint(double endTime, const Rect& body) const { return {xForTime(endTime), body.minY()}; }

  // The frame of a key frame's difference text between `startX` (where the key frame's
  // description begins) and the x of `endTime`, inside the area `r`. `text` is the text's size,
  // `hasEffects` whether an effects icon stands before it, `marker` the key frame's marker.
  Rect descriptionFrame(Size text, bool hasEffects, const Rect& marker, float startX, double endTime,
                        const Rect& r) const;

  // The effects icon left of a description frame; valid exactly when the frame has room.
  struct Icon {
    Rect frame;
    bool valid = false;
  };
  static Icon effectsIconFrame(const Rect& descriptionFrame);

  // The size the view needs: 100 points after the end of the composition, and one empty lane
  // after the last used one.
  Size requiredSize(double maximumTime, int maxTrackID) const;

 private:
  double pps_;
};

// Hit tests of difference texts and effects icons, given in the order the view walks them (the
// container's objects, each with its key frames and then its "none" state): the index of the
// first that holds `p`, or -1. An icon without room for its text is passed over.
int firstDescriptionAt(const std::vector<Rect>& frames, Point p);
int firstValidIconAt(const std::vector<Geometry::Icon>& icons, Point p);

// Where a key frame's description starts: the centre of its marker, or the x of the clip's
// visible start when animation is on and the key frame lies before it.
float descriptionStartX(const Geometry& g, const Rect& marker, bool animationOn, double snapStart,
                        double keyFrameGlobalTime);

// The composition time a key frame's marker stands at: the object's start plus the key frame's
// time; the "none" state of an object without animation stands at the clip's visible start.
inline double keyFrameMarkerTime(double objectStart, double keyFrameTime, bool noneStateWithoutAnimation,
                                 double snapStart) {
  return noneStateWithoutAnimation ? snapStart : objectStart + keyFrameTime;
}

// Where a key frame's description ends. `times` are the key frames' times in the order the
// object lists them (with the "none" state in front where it belongs), `index` the key frame's
// place in it, or -1 when it is missing (logged; the answer is then 0). The last one runs to
// the clip's visible end, the others to the next key frame.
double descriptionEndTime(const std::vector<double>& times, int index, double objectStart, double snapEnd);

// The view's frame size: at least the visible area, at least what it requires.
inline Size frameSize(Size visible, Size required) {
  return {std::max(visible.width, required.width), std::max(visible.height, required.height)};
}
// How much taller the visible area must grow for every lane to show.
inline float missingYToFit(float frameHeight, float visibleHeight) {
  return std::max(0.0f, frameHeight - visibleHeight);
}

// The lane holding a y of the view (negative above the first lane).
inline int laneAtY(float y) { return int(std::floor(y / kLaneHeight)); }
// The y values at which lane separators are stroked for a redraw of `r`: the last pixel row of
// each lane the redraw reaches, none above the first lane.
std::vector<float> laneSeparatorYs(const Rect& r);

// Where the visible area's left edge goes when the playhead moves to `currentTime`, or nothing
// when it stays. Playing: the playhead is kept centred, except near both ends. Stopped: the view
// scrolls only as far as needed to bring the playhead in at the edge it left by.
std::optional<float> followPlayheadLeftEdge(const Geometry& g, double currentTime, const Rect& visible,
                                            float frameWidth, bool playing);

// The left edge after a zoom change that keeps the time at the visible centre centred, unless
// that would scroll before time 0 or past the view's right end. `newFrameWidth` is the view's
// width at the new zoom. Nothing when the new zoom is not accepted (outside 1 to 100, or not a
// number, as from a document saved without one): the previous zoom then stays.
std::optional<float> zoomedLeftEdge(double oldPps, double newPps, const Rect& visible, float newFrameWidth);

// Recorded clicks of a movie clip: the origins of their markers (an image of `markerSize`)
// centred on each click's time in the clip's top band. `clickTimes` are in source seconds,
// ascending; clicks before the in point are skipped and the first after the out point ends the
// walk. Whether a marker is drawn (its origin inside the redrawn area) is the caller's test.
std::vector<Point> clickMarkerOrigins(const Geometry& g, const ClipSpan& clip, const std::vector<double>& clickTimes,
                                      double inPoint, double outPoint, Size markerSize);

// Which image a key-frame marker gets, in the first case that applies, and its opacity.
enum class MarkerImage { Selected, Inactive, Highlight, Plain };
struct MarkerChoice {
  MarkerImage image;
  float opacity;
};
// `selected`: among the view's selected key frames; `disabled`: the key frame is off; the
// highlight shows only while stopped and within 0.1 s of the current time; the "none" state of
// an object is drawn at 0.6.
MarkerChoice markerChoice(bool selected, bool disabled, bool playing, double keyFrameTime, double currentTime,
                          bool isNoneState);

// The rubber band of a drag selection: a 1 x 1 point band at the press, then the rectangle
// enclosing the press and the pointer.
inline Rect rubberBandAtPress(Point p) { return {p.x, p.y, 1, 1}; }
Rect rubberBand(Point press, Point pointer);
// The indexes, in order, of the clip bodies (of every object, transitions and clips on disabled
// tracks alike) that the band touches; touching means sharing area, not only an edge.
std::vector<int> bodiesTouchedByBand(const std::vector<Rect>& bodies, const Rect& band);
// The rubber band's dashes advance by 0.1 per tick and wrap at 1.
inline double advanceRubberBandProgress(double progress) {
  progress += 0.1;
  return progress >= 1.0 ? progress - 1.0 : progress;
}

// The zoom asked for by an Alt-wheel step and by a pinch. The decision: deltaY is the
// wheel's angle delta / 120 (one notch is 1 point per second). Whether the result is taken is
// `isAcceptedZoom`'s answer, as for any other zoom change.
inline double wheelZoom(double pps, int angleDelta) { return pps + angleDelta / 120.0; }
inline double pinchZoom(double pps, double magnification) { return pps + 10 * magnification; }

// The drop-target animation's progress after one tick: it grows by 0.05 and wraps at 1.
inline double advanceAnimationProgress(double progress) {
  progress += 0.05;
  return progress >= 1.0 ? progress - 1.0 : progress;
}

// Track reordering on the track header: the lane a drag at the header's y targets (the lane
// boundary nearest the pointer), and whether it marks a lane at all (-1: none) when the drag
// started on `startLane`.
inline int reorderLaneAtY(float y) { return laneAtY(y + kLaneHeight / 2); }
inline int reorderMarkedLane(int startLane, float y) {
  int lane = reorderLaneAtY(y);
  return lane == startLane ? -1 : lane;
}
// Whether a drop moves a track: only onto another lane, with both lanes known.
inline bool reorderDropMoves(int startLane, int targetLane) {
  return startLane != -1 && targetLane != -1 && startLane != targetLane;
}

}  // namespace tvx::timeline
