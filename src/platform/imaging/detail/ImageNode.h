#pragma once
// The recipe behind a FilterImage, and what filter implementations use to build outputs.

#include <functional>
#include <memory>

#include "platform/imaging/FilterImage.h"
#include "platform/imaging/detail/Plane.h"

namespace tvx::imaging {

struct ImageNode {
  explicit ImageNode(const FilterRect& e) : extent(e) {}
  virtual ~ImageNode() = default;
  // Pixels of `r`, which lies inside the cover of `extent`.
  virtual Plane renderInside(const PixelRect& r) const = 0;
  // The same pixels written straight to `out` (whose rect is r) where this node can make them
  // without a float plane; false when it cannot (then renderInside is used).
  virtual bool renderInside8(const Target8& out) const { return false; }
  // A view of the node's pixels when it holds them as 8-bit pixels (a picture or a crop of one).
  virtual bool view8(View8& out) const { return false; }

  FilterRect extent;
};

// Makes the pixels of the output for a rect inside the cover of its extent.
using Generator = std::function<Plane(const PixelRect& rect)>;
// The same straight into 8-bit pixels (out.rect() is the rect); false when it cannot, for
// instance because its input is not held as 8-bit pixels.
using Generator8 = std::function<bool(const Target8& out)>;

}  // namespace tvx::imaging

namespace tvx {

class FilterImageAccess {
 public:
  static FilterImage generated(const FilterRect& extent, imaging::Generator generator,
                               imaging::Generator8 generator8 = {});
  static FilterImage wrap(std::shared_ptr<const imaging::ImageNode> node) { return FilterImage(std::move(node)); }
  // Pixels of `rect`, transparent outside the image's extent; an empty plane of `rect` when the
  // rect is larger than FilterImage::maximumRenderPixels() (logged).
  static imaging::Plane renderPlane(const FilterImage& image, const imaging::PixelRect& rect);
  // The part of `wanted` an input has pixels for: wanted ∩ the cover of the input's extent.
  static imaging::PixelRect regionOf(const FilterImage& input, const imaging::PixelRect& wanted);
  // The input's pixels over `rect` (the part of it renderPlane would make: transparent outside
  // its extent, reads limited to `rect`) when the input holds them as 8-bit pixels; false
  // otherwise, and for an empty or too large rect.
  static bool view8(const FilterImage& image, const imaging::PixelRect& rect, imaging::View8& out);
  // The pixels of out.rect() written to `out`, by the node's 8-bit path where it has one.
  static void renderInto(const FilterImage& image, const imaging::Target8& out);
};

}  // namespace tvx
