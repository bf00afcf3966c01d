#include "platform/imaging/FilterImage.h"

#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/imaging/detail/ImageNode.h"

namespace tvx {

using namespace imaging;

namespace {

constexpr long long kMaximumRenderPixels = 1LL << 26;

struct SourceNode final : ImageNode {
  SourceNode(const QImage& img, const PixelRect& r) : ImageNode(r.toFilterRect()), image(img), rect(r) {}
  Plane renderInside(const PixelRect& r) const override {
    // The copy writes every pixel the picture covers; only a plane reaching past it is cleared.
    Plane out(r, r.intersected(rect) == r ? Plane::Uninitialized : Plane::Transparent);
    copyFromImage(image, rect, out);
    return out;
  }
  bool renderInside8(const Target8& out) const override {
    const PixelRect r = out.rect();
    const View8 v(image, rect);
    parallelRows(r, [&](int j0, int j1) {
      for (int j = j0; j < j1; ++j) std::copy(v.row(j) + r.x, v.row(j) + r.maxX(), out.row(j) + r.x);
    });
    return true;
  }
  bool view8(View8& out) const override {
    out = View8(image, rect);
    return true;
  }
  QImage image;
  PixelRect rect;
};

struct ColorNode final : ImageNode {
  explicit ColorNode(const FilterColor& c)
      : ImageNode(FilterRect::infinite()),
        pixel(premultiply(clamp01(Vec4{c.red, c.green, c.blue, c.alpha}))) {}
  Plane renderInside(const PixelRect& r) const override {
    Plane out(r);
    Vec4* d = out.data();
    std::fill(d, d + r.area(), pixel);
    return out;
  }
  bool renderInside8(const Target8& out) const override {
    out.fill(toPixel(pixel));
    return true;
  }
  Vec4 pixel;
};

struct CropNode final : ImageNode {
  CropNode(std::shared_ptr<const ImageNode> in, const FilterRect& crop, const PixelRect& keep)
      : ImageNode(in->extent.intersected(crop)), inner(std::move(in)), keep(keep) {}
  Plane renderInside(const PixelRect& r) const override {
    PixelRect part = r.intersected(keep);
    if (part.isEmpty()) return Plane(r);
    Plane p = FilterImageAccess::renderPlane(FilterImageAccess::wrap(inner), part);
    if (p.rect() == r) return p;
    return p.copied(r);
  }
  bool renderInside8(const Target8& out) const override {
    const PixelRect r = out.rect();
    const PixelRect part = r.intersected(keep);
    if (!(part == r)) out.fill(0);
    if (!part.isEmpty()) FilterImageAccess::renderInto(FilterImageAccess::wrap(inner), out.part(part));
    return true;
  }
  bool view8(View8& out) const override {
    if (!inner->view8(out)) return false;
    out = out.keeping(keep);
    return true;
  }
  std::shared_ptr<const ImageNode> inner;
  PixelRect keep;
};

struct GeneratedNode final : ImageNode {
  GeneratedNode(const FilterRect& e, Generator g, Generator8 g8)
      : ImageNode(e), generator(std::move(g)), generator8(std::move(g8)) {}
  Plane renderInside(const PixelRect& r) const override {
    Plane p = generator(r);
    if (p.rect() == r) return p;
    return p.copied(r);
  }
  bool renderInside8(const Target8& out) const override { return generator8 && generator8(out); }
  Generator generator;
  Generator8 generator8;
};

// Pixels whose centres lie inside `rect`.
PixelRect centresInside(const FilterRect& rect) {
  if (rect.isEmpty()) return PixelRect{};
  if (rect.isInfinite()) return pixelRectFor(rect);
  double x0 = std::ceil(rect.x() - 0.5), y0 = std::ceil(rect.y() - 0.5);
  double x1 = std::ceil(rect.maxX() - 0.5), y1 = std::ceil(rect.maxY() - 0.5);
  if (x1 <= x0 || y1 <= y0) return PixelRect{};
  return pixelRectFor(FilterRect(x0, y0, x1 - x0, y1 - y0));
}

}  // namespace

FilterImage::FilterImage(const QImage& image, const QPointF& origin) {
  if (image.isNull()) return;
  QImage pm = image.format() == QImage::Format_ARGB32_Premultiplied
                  ? image
                  : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  PixelRect r{int(std::lround(origin.x())), int(std::lround(origin.y())), pm.width(), pm.height()};
  node_ = std::make_shared<SourceNode>(pm, r);
}

FilterImage FilterImage::imageWithColor(const FilterColor& color) {
  return FilterImage(std::make_shared<ColorNode>(color));
}

FilterRect FilterImage::extent() const { return node_ ? node_->extent : FilterRect(); }

FilterImage FilterImage::imageByCroppingToRect(const FilterRect& rect) const {
  if (!node_) return FilterImage();
  return FilterImage(std::make_shared<CropNode>(node_, rect, centresInside(rect)));
}

QImage FilterImage::render(const FilterRect& rect) const {
  if (!node_ || rect.isEmpty()) return QImage();
  PixelRect r = pixelRectFor(rect);
  if (r.area() > kMaximumRenderPixels) {
    logLine(QStringLiteral("FilterImage render: %1 is too large to render").arg(rect.description()));
    return QImage();
  }
  if (r.isEmpty()) return QImage();
  QImage out = newImage(r.w, r.h);
  if (out.isNull()) return out;
  FilterImageAccess::renderInto(*this, Target8(out, r));
  return out;
}

QImage FilterImage::toImage() const {
  FilterRect e = extent();
  if (e.isInfinite() || e.isEmpty()) return QImage();
  return render(e);
}

long long FilterImage::maximumRenderPixels() { return kMaximumRenderPixels; }

FilterImage FilterImageAccess::generated(const FilterRect& extent, Generator generator, Generator8 generator8) {
  return FilterImage(std::make_shared<GeneratedNode>(extent, std::move(generator), std::move(generator8)));
}

void FilterImageAccess::renderInto(const FilterImage& image, const Target8& out) {
  const PixelRect r = out.rect();
  if (r.isEmpty()) return;
  const PixelRect inside = image.node_ ? r.intersected(pixelRectFor(image.node_->extent)) : PixelRect{};
  if (!(inside == r)) out.fill(0);
  if (inside.isEmpty()) return;
  const Target8 part = out.part(inside);
  if (image.node_->renderInside8(part)) return;
  storePlane(image.node_->renderInside(inside), part);
}

bool FilterImageAccess::view8(const FilterImage& image, const PixelRect& rect, View8& out) {
  if (!image.node_ || rect.area() > kMaximumRenderPixels) return false;
  View8 v;
  if (!image.node_->view8(v)) return false;
  out = v.restricted(rect);
  return true;
}

Plane FilterImageAccess::renderPlane(const FilterImage& image, const PixelRect& rect) {
  if (rect.isEmpty()) return Plane();
  if (rect.area() > kMaximumRenderPixels) {
    logLine(QStringLiteral("FilterImage render: %1 is too large to render").arg(rect.toFilterRect().description()));
    return Plane(PixelRect{});
  }
  if (!image.node_) return Plane(rect);
  PixelRect inside = rect.intersected(pixelRectFor(image.node_->extent));
  if (inside.isEmpty()) return Plane(rect);
  Plane p = image.node_->renderInside(inside);
  if (inside == rect) return p;
  return p.copied(rect);
}

PixelRect FilterImageAccess::regionOf(const FilterImage& input, const PixelRect& wanted) {
  return wanted.intersected(pixelRectFor(input.extent()));
}

}  // namespace tvx
