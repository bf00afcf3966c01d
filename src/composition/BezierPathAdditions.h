#pragma once
// Path operations the drawing code builds on: rounded rectangles (all corners or a chosen set),
// a speech bubble, stars, two-colour gradient fills of a path, a shadowed label, the length of a
// path measured along its curves, trimming a path to or from a length, and arrow heads that
// follow a path's own shape.
//
// Coordinates are single-precision points on the y-up plane ("top" is the larger y); lengths
// and tolerances are doubles. Corners are circular arcs (Path::appendArc). Every walk over a
// path keeps the current point and the start of the current subpath, both (0, 0) before the
// first element. The fill functions draw into the current graphics context and do nothing
// without one.

#include "platform/graphics/Color.h"
#include "platform/graphics/GeometryTypes.h"
#include "platform/graphics/Path.h"

namespace tvx {

// ---- length and trimming -------------------------------------------------------------------------

constexpr double kDefaultPathLengthError = 0.1;

// Length of one cubic segment (current point, two control points, end point): the mean of its
// chord and control polygon once they differ by at most `maxError`, else the sum of its two
// halves split at t = 0.5. The split depth is bounded, so degenerate input (not finite, or an
// error of 0) still ends.
double lengthOfBezier(const Point bezier[4], double maxError);
// Splits a segment where its arc length reaches `length` (binary search on t, halves measured
// with half the error): the pieces before and after, and the first piece's length.
void subdivideBezierAtLength(const Point bezier[4], Point left[4], Point right[4], double length, double maxError,
                             double* leftLength = nullptr);
// Length of the whole path: lines, curves and closes (back to the subpath start); 0 when empty.
double pathLength(const Path& path, double maxError = kDefaultPathLengthError);
// A new path holding the first `length` of the path; the whole path for its length or more.
Path bezierPathByTrimmingToLength(const Path& path, double length, double maxError = kDefaultPathLengthError);
// A new path holding the path without its first `length`: moves are always kept, the element
// holding the cut starts with a move to the cut point. For the whole length or more only the
// moves remain.
Path bezierPathByTrimmingFromLength(const Path& path, double length, double maxError = kDefaultPathLengthError);
// An arrow head at the path's first point: the first `barbLength` of the path turned by +angle
// and −angle degrees about that point, walked from one barb's end to the tip and out along the
// other, so the barbs follow the path's curvature.
Path bezierPathWithArrowHeadForStartOfLength(const Path& path, double barbLength, double angle);
// The same at the path's last point (the start arrow head of the reversed path).
Path bezierPathWithArrowHeadForEndOfLength(const Path& path, double barbLength, double angle);

// ---- element helpers -----------------------------------------------------------------------------

// Appends the other path's elements; a move at its first element is dropped, later moves stay.
void appendBezierPathRemovingInitialMoveToPoint(Path& path, const Path& other);
// The point of the first element when it is a move, else (0, 0); (0, 0) for an empty path too.
Point firstPoint(const Path& path);

// ---- rounded outlines ----------------------------------------------------------------------------

// Appends a closed rounded rect: the radius is raised to 0, then lowered to half the smaller
// side; square corners at 0. Walked from (x, y + r) up the left side and clockwise.
void appendPathWithRectWithRoundEdges(Path& path, const Rect& rect, float radius);
// A new closed rounded rect; the radius is lowered to half the smaller side (callers pass radii
// of 0 or more).
Path pathWithRectWithRoundEdges(const Rect& rect, float radius);
// A new closed path in which only the flagged corners are rounded.
Path pathWithRectWithRoundEdges(const Rect& rect, float radius, bool roundTopRight, bool roundTopLeft,
                                bool roundBottomRight, bool roundBottomLeft);
// Appends a closed bubble: the rect's left side is replaced by the two edges of a tail running
// to `tip`; the radius is raised to 0 and lowered to half the smaller side.
void appendSpeechBubbleWithRect(Path& path, const Rect& rect, Point tip, float radius);

// ---- stars ---------------------------------------------------------------------------------------

// The most rays a star is drawn with; larger counts (as from a damaged document) are lowered.
constexpr unsigned kMaximumStarRays = 1000;
// A closed star in the rect, first ray pointing to the top, walked clockwise; fewer than 4 rays
// give 4. The inner points lie `inset` / 2 inside the outer ellipse (0.4 × the smaller side
// when the inset exceeds the smaller side).
Path starWithRect(const Rect& rect, unsigned numberRays, float inset);
// The same mirrored vertically: the first ray points to the rect's minimum y.
Path flippedStarWithRect(const Rect& rect, unsigned numberRays, float inset);

// ---- fills ---------------------------------------------------------------------------------------

// The gradient colour record's evaluation: (1 − t) × first + t × second per component; `record`
// holds the two colours' red, green, blue and alpha (eight floats).
void gradientInterpolate(const float record[8], float t, float out[4]);
// Fills pathWithRectWithRoundEdges with the current fill colour.
void fillRectWithRoundEdges(const Rect& rect, int radius);
// Clipped to the path, an axial ramp over the path's bounds from the first colour at the origin
// to the second at the far edge (right edge when horizontal, top edge when not), extended
// beyond both ends. A context that does not draw to the screen gets one flat fill with the 50 %
// blend of the two colours instead.
void fillPathWithGradient(const Path& path, const Color& from, const Color& to, bool horizontal);
// A vertical ramp over the path's bounds, first colour at the minimum y, second at the maximum
// y, clipped to the path and not extended; drawn whatever the context's destination.
void fillPathWithGradient(const Path& path, const Color& from, const Color& to);
// A rounded label (radius 5): white under a soft shadow, then a vertical ramp of the colour at
// alpha 0.6 lightened 30 % (bottom) to darkened 30 % (top).
void fillLabelRectWithColor(const Rect& rect, const Color& color);

// Direction of the line from `from` to `to` in degrees, −180 to 180.
float degreesOfLineFromPointToPoint(Point from, Point to);

}  // namespace tvx
