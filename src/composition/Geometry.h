#pragma once
// Plane geometry and drawing functions shared by every drawing part of the program: the
// model's transforms, snapping, the timeline and canvas, the inspectors, the level meter, the
// record-area overlays and the recorder. They hold no state.
//
// Coordinates and sizes are single-precision points on the y-up plane ("lower" means smaller
// y). Colours are read as red, green, blue and alpha. Drawing functions take the context to
// draw into and leave its graphics state as they found it, except
// appendPathWithRoundedCornersLeftRightInRect, whose clip stays in force for its caller.

#include <array>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GeometryTypes.h"
#include "platform/graphics/Path.h"

namespace tvx {

class GraphicsContext;

// ---- geometry ------------------------------------------------------------------------------------

// (centre.x − half width, centre.y − half height, 2 × half width, 2 × half height).
Rect rectFromPoint(Point centre, float halfWidth, float halfHeight);
// Origin at the smaller x and y of the two points, size their absolute differences.
Rect rectEnclosingPoints(Point a, Point b);
// (minX, minY), (maxX, minY), (minX, maxY), (maxX, maxY).
std::array<Point, 4> pointsFromRect(const Rect& rect);
// (1 − tolerance) × reference ≤ value ≤ (1 + tolerance) × reference, the bounds computed in
// double precision and rounded to single precision. A negative reference gives no match.
bool valueIsWithinVicinity(float value, float reference, float tolerance);

// Translate by −point, scale, rotate by −angle degrees (clockwise for positive angles), translate
// by +point. Scales exactly 1 and angle exactly 0 give the identity.
AffineTransform scaleAndRotateAtPointTransform(Point point, double xScale, double yScale, float angle);
// The same about the rect's centre (x + 0.5 × width, y + 0.5 × height).
AffineTransform scaleAndRotateForRectTransform(const Rect& rect, double xScale, double yScale, float angle);
// Translate by −point, rotate by +angle degrees (counter-clockwise), translate by +point.
AffineTransform rotateAtPointTransform(Point point, float angle);
// Translate by −point, scale, translate by +point.
AffineTransform scaleAtPointTransform(Point point, double xScale, double yScale);
// The smallest rect holding the rect's four corners mapped through the transform.
Rect applyTransformToRect(const AffineTransform& transform, const Rect& rect);

// ---- colour ramps (shading functions: one input t in 0…1, four outputs) ------------------------
// `record` holds two colours A, B (eight floats: r, g, b, a each) or, for the three-stop ramp,
// three colours A, B, Z (twelve floats).

// (1 − t) × B + t × A per component.
void functrgb(const float* record, float t, float* out);
// s = sin(π × t); (1 − s) × B + s × A: B at both ends, A in the middle.
void functrgbBackForth(const float* record, float t, float* out);
// A up to 37/60, A fading into B until 43/60, B up to 0.95, then B fading into Z.
void functtriplergb(const float* record, float t, float* out);

// ---- drawing -------------------------------------------------------------------------------------

// Vertical ramp filling the rect: lower colour at minY, upper colour at maxY.
void drawGradientInRect(const Rect& rect, GraphicsContext& ctx, const Color& upperColor, const Color& lowerColor);
// Horizontal ramp filling the rect: left colour at minX, right colour at maxX.
void drawGradientHorizontalInRect(const Rect& rect, GraphicsContext& ctx, const Color& rightColor,
                                  const Color& leftColor);
// Horizontal ramp clipped to the rect with both short ends rounded; with `backAndForth` the
// left colour is at both ends and the right colour in the middle.
void drawHorizontalGradientInRect(const Rect& rect, GraphicsContext& ctx, const Color& rightColor,
                                  const Color& leftColor, float cornerRadius, bool backAndForth);
// Radial ramp from the centre colour at the centre to the rim colour at the radius, clipped to
// the circle.
void drawRoundGradientInCircle(Point centre, float radius, GraphicsContext& ctx, const Color& rimColor,
                               const Color& centreColor);
// Four bands that give the rect a glass-like gloss: highlight at 5/6 of the height, shade at 1/3.
void drawGlossInRect(const Rect& rect, GraphicsContext& ctx);
// Diagonal stripes (45°, from the left edge to the bottom edge) showing a vertical ramp.
void drawDiagonalGradientStripes(const Rect& rect, GraphicsContext& ctx, float gap, float stripeWidth,
                                 const Color& upperColor, const Color& lowerColor);
// The same stripes moved towards the rect's origin corner by the phase.
void drawDiagonalGradientStripesWithPhase(const Rect& rect, GraphicsContext& ctx, float gap, float stripeWidth,
                                          const Color& upperColor, const Color& lowerColor, float phase);
// The number of stripes the two functions above draw (0 when the period gap + width is not
// positive).
int diagonalStripeCount(const Rect& rect, float gap, float stripeWidth);
// A solid straight line with butt ends in the colour. A horizontal or vertical one covers
// exactly the rectangle of its length and width, which is filled instead of stroked: the same
// pixels at a fraction of a stroke's cost (timelines and thumbnail strips draw hundreds). The
// context's colours are left as they were.
void drawStraightLine(GraphicsContext& ctx, Point a, Point b, const Color& color, float width);
// Zig-zag line from the start point to the end point's x (the end's y is not read), teeth 2a
// wide, scaled vertically by `verticalScale` about the start. Nothing is drawn unless the
// amplitude is greater than 0.
void drawHorizontalWigglyLine(Point start, Point end, float amplitude, float verticalScale, float red,
                              float green, float blue, float alpha, float lineWidth, GraphicsContext& ctx);

// ---- paths ---------------------------------------------------------------------------------------

// The rect with each corner cut by one curve whose control points both lie on the corner.
Path bezierpathWithRoundedCornersInRect(const Rect& rect, float radius);
// Appends the same outline to the path with corners of twice the radius.
void appendBezierpathWithRoundedCornersInRect(Path& path, const Rect& rect, float radius);
// Begins a new current path in the context: the rect with the chosen short ends rounded. With
// `clip` the path becomes the clip (and stays in force: the caller saves and restores).
void appendPathWithRoundedCornersLeftRightInRect(const Rect& rect, float radius, bool roundLeft, bool roundRight,
                                                 GraphicsContext& ctx, bool clip);

}  // namespace tvx
