#pragma once
// The image that filters take and give. A FilterImage is an immutable recipe: a picture (a QImage
// placed in the filter plane), a constant colour, a crop of another image, or the output of a
// filter over its inputs. Nothing is computed when a filter's output is asked for; pixels are
// made when the image is rendered, and only for the rectangle asked for. So a tile filter can
// answer an infinite image, and a blur that is later cropped to its input's size computes only
// that part. Rendering the same image twice computes it twice; callers keep the QImage.
//
// Coordinates are the filter plane's: y grows upward, origin bottom-left. A QImage placed with
// origin (x, y) covers (x, y, width, height); its top scanline is the row nearest maxY. Pixels
// are premultiplied ARGB (QImage::Format_ARGB32_Premultiplied) in and out.
//
// Copies share the recipe; images may be rendered from any thread.

#include <QImage>
#include <QMetaType>
#include <QPointF>
#include <memory>

#include "platform/imaging/FilterTypes.h"

namespace tvx {

namespace imaging {
struct ImageNode;
}

class FilterImage {
 public:
  FilterImage() = default;  // the null image (a filter without its inputs answers it)
  // The picture placed with its bottom-left corner at `origin` (rounded to whole pixels).
  explicit FilterImage(const QImage& image, const QPointF& origin = QPointF(0, 0));
  // An infinite image of one colour.
  static FilterImage imageWithColor(const FilterColor& color);

  bool isNull() const { return !node_; }
  // The area outside which the image is transparent; empty for the null image.
  FilterRect extent() const;
  // The part of the image inside `rect` (whole pixels whose centres lie inside it); its extent
  // is the intersection of both.
  FilterImage imageByCroppingToRect(const FilterRect& rect) const;

  // Pixels of the whole-pixel cover of `rect`, transparent outside the extent; the QImage's
  // bottom row is the rect's bottom. A null QImage for an empty rect, the null image, or a
  // rect of more than maximumRenderPixels() pixels (logged).
  QImage render(const FilterRect& rect) const;
  // render(extent()) for a finite extent; a null QImage for an infinite one.
  QImage toImage() const;

  static long long maximumRenderPixels();

  bool operator==(const FilterImage& o) const { return node_ == o.node_; }
  bool operator!=(const FilterImage& o) const { return node_ != o.node_; }

 private:
  friend struct imaging::ImageNode;
  friend class FilterImageAccess;
  explicit FilterImage(std::shared_ptr<const imaging::ImageNode> node) : node_(std::move(node)) {}
  std::shared_ptr<const imaging::ImageNode> node_;
};

}  // namespace tvx

Q_DECLARE_METATYPE(tvx::FilterImage)
