#pragma once
// Colour ramps. A Gradient is a list of colour stops (location 0…1, colour); between stops the
// RGBA components are interpolated linearly, outside the first and last stop the end colours
// hold. A ramp given by a function of t (a shading function with one input and four outputs)
// is sampled into stops, so both kinds draw the same way.

#include <QList>
#include <QMetaType>
#include <functional>

#include "platform/graphics/Color.h"
#include "platform/graphics/GeometryTypes.h"

class QGradient;

namespace tvx {

class GraphicsContext;
class Path;

struct GradientStop {
  float location = 0;
  Color color;
  friend bool operator==(const GradientStop& a, const GradientStop& b) {
    return a.location == b.location && a.color == b.color;
  }
};

// Writes red, green, blue and alpha (each 0…1) for the input t in 0…1.
using ShadingFunction = std::function<void(float t, float rgba[4])>;

class Gradient {
 public:
  Gradient() = default;
  Gradient(const Color& start, const Color& end);
  explicit Gradient(QList<GradientStop> stops);  // sorted by location here
  // Samples the function at `samples` evenly spaced inputs (at least 2), end points included.
  static Gradient fromFunction(const ShadingFunction& f, int samples = 256);

  bool isEmpty() const { return stops_.isEmpty(); }
  const QList<GradientStop>& stops() const { return stops_; }
  // Device RGB colour at location t.
  Color interpolatedColorAtLocation(float t) const;

  // Fills the rect / path with the ramp running at `angle` degrees (0 = left to right,
  // 90 = bottom to top); the ramp spans the shape's extent along that direction.
  void drawInRect(const Rect& rect, float angle) const;
  void drawInPath(const Path& path, float angle) const;
  void drawInRect(GraphicsContext& ctx, const Rect& rect, float angle) const;
  void drawInPath(GraphicsContext& ctx, const Path& path, float angle) const;

  // Stops for a Qt gradient (premultiplication is left to Qt).
  void applyStops(QGradient& g) const;

  friend bool operator==(const Gradient& a, const Gradient& b) { return a.stops_ == b.stops_; }

 private:
  QList<GradientStop> stops_;
};

// Whether an axial or radial ramp continues beyond its start or end (with the end colours).
enum GradientDrawingOption : unsigned {
  GradientDrawsBeforeStart = 1,
  GradientDrawsAfterEnd = 2,
};
using GradientDrawingOptions = unsigned;

}  // namespace tvx

Q_DECLARE_METATYPE(tvx::Gradient)
