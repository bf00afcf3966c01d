#pragma once
// The picture of a drop shadow (private to the graphics library).

#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <vector>

#include "platform/graphics/Color.h"

namespace tvx {

// The blurred alpha of a layer: its alpha, grown by `margin` pixels on every side, blurred
// with a Gaussian of `sigma` pixels (three box blurs each way). Rows are kept once per run of
// equal rows: the shapes that cast shadows most (pictures and rectangles with rounded corners)
// have few distinct rows, and only rows near a change of row are worked by the vertical blur.
class ShadowMask {
 public:
  ShadowMask(const QImage& layer, int margin, double sigma);
  int width() const { return w_; }
  int height() const { return int(ids_.size()); }
  const uint8_t* row(int y) const { return rows_.data() + size_t(ids_[size_t(y)]) * size_t(w_); }

  // The mask tinted with the colour (premultiplied).
  QImage tinted(const Color& color) const;
  // Puts the tinted mask over `target` (premultiplied ARGB) with source over, its top-left
  // corner at `at`, touching only target pixels inside `area`: the same bits as drawing
  // tinted() there with a painter.
  void drawOver(QImage& target, QPoint at, const QRect& area, const Color& color) const;

 private:
  int w_ = 0;
  std::vector<int> ids_;      // the stored row of each mask row; row 0 is all zero
  std::vector<uint8_t> rows_;  // the stored rows, w_ bytes each
};

// The shadow of a layer as a picture: ShadowMask(layer, margin, sigma).tinted(color).
QImage makeShadow(const QImage& layer, int margin, double sigma, const Color& color);

}  // namespace tvx
