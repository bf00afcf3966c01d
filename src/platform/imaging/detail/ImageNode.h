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

  FilterRect extent;
};

// Makes the pixels of the output for a rect inside the cover of its extent.
using Generator = std::function<Plane(const PixelRect& rect)>;

}  // namespace tvx::imaging

namespace tvx {

class FilterImageAccess {
 public:
  static FilterImage generated(const FilterRect& extent, imaging::Generator generator);
  static FilterImage wrap(std::shared_ptr<const imaging::ImageNode> node) { return FilterImage(std::move(node)); }
  // Pixels of `rect`, transparent outside the image's extent; an empty plane of `rect` when the
  // rect is larger than FilterImage::maximumRenderPixels() (logged).
  static imaging::Plane renderPlane(const FilterImage& image, const imaging::PixelRect& rect);
  // The part of `wanted` an input has pixels for: wanted ∩ the cover of the input's extent.
  static imaging::PixelRect regionOf(const FilterImage& input, const imaging::PixelRect& wanted);
};

}  // namespace tvx
