#pragma once
// Shared state of one picture (private to the graphics library).

#include <QImage>
#include <memory>
#include <vector>

#include "platform/graphics/GeometryTypes.h"

namespace tvx {

class GraphicsContext;

struct ImageData {
  QImage pixels;  // premultiplied ARGB, 72 dpi so that font point sizes are points
  Size size;      // in points
  double scaleX = 1, scaleY = 1;  // pixels per point
  bool flipped = false;
  bool opaque = false;  // every pixel's alpha is 255 (the maker's word; drawing into it ends it)
  quint64 id = 0;
  int drawingContexts = 0;  // contexts that draw into the pixels now
  std::vector<std::unique_ptr<GraphicsContext>> focus;  // contexts made by lockFocus
};

// Dots per metre of 72 dpi.
constexpr int kPointsDotsPerMeter = 2835;

}  // namespace tvx
