#pragma once
// A drop shadow: offset and blur radius in the context's base space (points of the drawing's
// target, y up, not turned or scaled by the current transform) and a colour. A shadow without
// a colour, or with a fully transparent one, casts nothing.

#include <QMetaType>

#include "platform/graphics/Color.h"
#include "platform/graphics/GeometryTypes.h"

namespace tvx {

enum class CompositingOperation {
  Clear = 0,
  Copy = 1,
  SourceOver = 2,
  SourceIn = 3,
  SourceOut = 4,
  SourceAtop = 5,
  DestinationOver = 6,
  DestinationIn = 7,
  DestinationOut = 8,
  DestinationAtop = 9,
  Xor = 10,
  PlusDarker = 11,
  Highlight = 12,  // drawn as source over
  PlusLighter = 13,
};
// The operation for a stored operation number; numbers outside 0…13 give source over.
CompositingOperation compositingOperationFromNumber(int number);

// Image interpolation settings of a context (the platform's numbering).
enum class ImageInterpolation { Default = 0, None = 1, Low = 2, High = 3, Medium = 4 };

struct Shadow {
  Size offset;
  float blurRadius = 0;
  Color color;

  bool castsShadow() const { return color.isValid() && color.alphaComponent() > 0; }
  // Sets this shadow into the current context's graphics state (no colour: no shadow).
  void set() const;
  friend bool operator==(const Shadow& a, const Shadow& b) {
    return a.offset == b.offset && a.blurRadius == b.blurRadius && a.color == b.color;
  }
  friend bool operator!=(const Shadow& a, const Shadow& b) { return !(a == b); }
};

}  // namespace tvx

Q_DECLARE_METATYPE(tvx::Shadow)
