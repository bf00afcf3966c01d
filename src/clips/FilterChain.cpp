#include "clips/FilterChain.h"

#include <cmath>

#include "clips/Effects.h"
#include "clips/EffectsObject.h"
#include "clips/EffectsState.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/Interpolation.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"

namespace tvx {

namespace {

const QString kInputImage = QStringLiteral("inputImage");
const QString kInputCenter = QStringLiteral("inputCenter");

FilterChain::RectForTime& defaultRectForTime() {
  static FilterChain::RectForTime provider;
  return provider;
}

// Whole pixels for a length in points, as a new picture of that size has.
int pixelsFor(float length) { return std::max(1, int(std::ceil(double(length) - 1e-4))); }

}  // namespace

FilterImage filterImageFromImage(const Image& picture, Size size) {
  if (!picture.isValid() || !(size.width > 0) || !(size.height > 0)) return FilterImage();
  QImage pixels = picture.qimage();
  if (picture.isFlipped()) pixels = pixels.mirrored(false, true);
  const QSize wanted(pixelsFor(size.width), pixelsFor(size.height));
  if (pixels.size() != wanted)
    pixels = pixels.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return FilterImage(pixels);
}

FilterImage filterImageFromImage(const Image& picture) { return filterImageFromImage(picture, picture.size()); }

FilterChain::FilterChain(CompositionBaseObject& object, RectForTime rectForTime)
    : object_(object), rectForTime_(std::move(rectForTime)) {
  installEffectSupport();
}

void FilterChain::setDefaultRectForTime(RectForTime provider) { defaultRectForTime() = std::move(provider); }

Rect FilterChain::objectRect(CompositionTime t) const {
  if (rectForTime_) return rectForTime_(object_, t);
  if (const auto& provider = defaultRectForTime()) return provider(object_, t);
  if (const auto* visible = dynamic_cast<const CompositionRectangularObject*>(&object_)) return visible->rectForTime(t);
  return Rect();
}

bool drawPictureWithEffects(CompositionBaseObject& object, const Image& picture, Size size, const Rect& destination,
                            CompositionTime t, float opacity, CompositingOperation operation) {
  if (!ObjectEffects(object).hasEffectsAtTime(t)) return false;
  FilterChain(object).drawImageWithFiltersApplied(picture, size, t, destination, opacity, operation);
  return true;
}

// ---- drawing --------------------------------------------------------------------------------------

void FilterChain::drawImageWithFiltersApplied(const Image& picture, Size size, CompositionTime t, const Rect& rect,
                                              float opacity, CompositingOperation operation) {
  Image result = imageWithFiltersApplied(picture, size, t, rect);
  if (result.isValid()) result.drawInRect(rect, Rect(), operation, opacity);
}

void FilterChain::drawImageWithFiltersApplied(const Image& picture, CompositionTime t, const Rect& rect, float opacity,
                                              CompositingOperation operation) {
  drawImageWithFiltersApplied(picture, picture.size(), t, rect, opacity, operation);
}

void FilterChain::drawImageWithFiltersApplied(const Image& picture, CompositionTime t, const Rect& rect, float opacity) {
  drawImageWithFiltersApplied(picture, picture.size(), t, rect, opacity, CompositingOperation::SourceOver);
}

Image FilterChain::imageWithFiltersApplied(const Image& picture, Size size, CompositionTime t, const Rect& screenRect) {
  ObjectEffects effects(object_);
  auto state = effects.stateForEffectsAtTime(object_.objectTimeFor(t));
  if (!state || !picture.isValid() || !(size.width > 0) || !(size.height > 0)) return picture;
  // Steps that replace the whole picture by an output of its exact size hand their output on
  // as a recipe; it is rendered once, where a step composites or at the end.
  Image image = picture;
  FilterImage pending;
  for (const QVariant& description : state->effects()) {
    if (isAudioEffect(description)) continue;
    const QString name = effectName(description);
    if (name.isEmpty()) continue;
    FilterImage output;
    Rect mask;
    if (!prepareStep(name, t, size, pending.isNull() ? filterImageFromImage(image, size) : pending, screenRect, &output,
                     &mask))
      continue;
    if (replacesWholePicture(output, mask, size)) {
      pending = output;
      continue;
    }
    if (!pending.isNull()) {
      image = renderedPicture(pending, size, image);
      pending = FilterImage();
    }
    image = composedStep(image, output, mask, size);
  }
  return pending.isNull() ? image : renderedPicture(pending, size, image);
}

Image FilterChain::imageFromFilterNamed(const QString& effectName, CompositionTime t, Size size, const Image& picture,
                                        const Rect& s) {
  if (!picture.isValid() || !(size.width > 0) || !(size.height > 0)) return picture;
  FilterImage output;
  Rect mask;
  if (!prepareStep(effectName, t, size, filterImageFromImage(picture, size), s, &output, &mask)) return picture;
  if (replacesWholePicture(output, mask, size)) return renderedPicture(output, size, picture);
  return composedStep(picture, output, mask, size);
}

bool FilterChain::prepareStep(const QString& effectName, CompositionTime t, Size size, const FilterImage& input,
                              const Rect& s, FilterImage* output, Rect* mask) {
  const float w = size.width, h = size.height;
  FilterRef filter = filterWithNameForTime(effectName, t);
  if (!filter || !filter->attributeDescription(kInputImage) || input.isNull()) return false;

  if (effectWithNameHasCenter(effectName)) {
    const Point c = normalizedCenterForEffect(effectName, t);
    const double kx = s.width() > 0 ? double(w) / s.width() : 1.0;
    const double ky = s.height() > 0 ? double(h) / s.height() : 1.0;
    setCenterForFilterNamed(Point(float((c.x - s.x()) * kx), float((c.y - s.y()) * ky)), effectName);
  }

  filter->setValue(QVariant::fromValue(input), kInputImage);
  FilterImage out = filter->outputImage();
  FilterRect e = out.extent();
  if (e.width() > w || e.height() > h) {
    out = out.imageByCroppingToRect(e.intersected(FilterRect(0, 0, w, h)));
    e = out.extent();
  }
  if (e.width() > kMaximumOutputExtent || e.height() > kMaximumOutputExtent) return false;
  *output = out;
  *mask = normalizedMaskEffect(effectName, Rect(0, 0, w, h), t);
  return true;
}

bool FilterChain::replacesWholePicture(const FilterImage& output, const Rect& m, Size size) {
  const bool wholeMask = m.x() <= 0 && m.y() <= 0 && m.maxX() >= size.width && m.maxY() >= size.height;
  return wholeMask && output.extent() == FilterRect(0, 0, pixelsFor(size.width), pixelsFor(size.height));
}

Image FilterChain::renderedPicture(const FilterImage& image, Size size, const Image& fallback) {
  QImage pixels = image.render(FilterRect(0, 0, pixelsFor(size.width), pixelsFor(size.height)));
  if (pixels.isNull()) {
    logLine(QStringLiteral("Image not drawn, CIFilter hiccup: %1 cannot be rendered").arg(image.extent().description()));
    return fallback;
  }
  return Image::fromQImage(pixels, size);
}

Image FilterChain::composedStep(const Image& picture, const FilterImage& output, const Rect& m, Size size) {
  const float w = size.width, h = size.height;
  const FilterRect e = output.extent();
  // The output at its natural size, centred on the picture.
  const Rect placed(-(float(e.width()) - w) / 2, -(float(e.height()) - h) / 2, float(e.width()), float(e.height()));
  QImage pixels;
  if (!e.isEmpty()) {
    pixels = output.render(e);
    if (pixels.isNull())
      logLine(QStringLiteral("Image not drawn, CIFilter hiccup: %1 cannot be rendered").arg(e.description()));
  }
  Image result(size);
  if (!result.isValid()) return picture;
  ImageFocus focus(result);
  GraphicsContext* ctx = GraphicsContext::current();
  const bool wholeMask = m.x() <= 0 && m.y() <= 0 && m.maxX() >= w && m.maxY() >= h;
  if (!wholeMask) {
    // Outside the mask the step's input shows.
    ctx->saveGraphicsState();
    Path outside = Path::withRect(Rect(0, 0, w, h));
    outside.appendRect(m);
    ctx->clipToPath(outside, WindingRule::EvenOdd);
    picture.drawInRect(Rect(0, 0, w, h), Rect(), CompositingOperation::SourceOver, 1.0f);
    ctx->restoreGraphicsState();
  }
  if (!pixels.isNull()) {
    ctx->saveGraphicsState();
    ctx->clipToRect(m);
    Image::fromQImage(pixels, Size(float(pixels.width()), float(pixels.height())))
        .drawInRect(placed, Rect(), CompositingOperation::SourceOver, 1.0f);
    ctx->restoreGraphicsState();
  }
  return result;
}

// ---- filters -----------------------------------------------------------------------------------------

QStringList FilterChain::configuredAttributesForFilterWithName(const QString& effectName, CompositionTime t) const {
  const InterpolationStates s = object_.statesToInterpolate(object_.objectTimeFor(t));
  QStringList names;
  if (s.first) names = StateEffects(*s.first).effectValuesForEffectNamed(effectName).keys();
  if (s.second)
    for (const QString& key : StateEffects(*s.second).effectValuesForEffectNamed(effectName).keys())
      if (!names.contains(key)) names.append(key);
  names.removeAll(kEffectEnabledKey);
  return names;
}

FilterRef FilterChain::filterWithNameForTime(const QString& effectName, CompositionTime t) {
  ObjectEffects effects(object_);
  FilterRef filter = effects.filterWithName(effectName);
  if (!filter) return nullptr;
  for (const QString& attribute : configuredAttributesForFilterWithName(effectName, t)) {
    const QString cls = effectAttributeClass(attribute, effectName);
    if (cls == QLatin1String(FilterAttribute::ClassNumber))
      filter->setValue(double(effects.floatForEffectNamed(effectName, attribute, t)), attribute);
    else if (cls == QLatin1String(FilterAttribute::ClassColor))
      filter->setValue(QVariant::fromValue(filterColorFromColor(effects.colorForEffectNamed(effectName, attribute, t))),
                       attribute);
  }
  return filter;
}

bool FilterChain::effectWithNameHasCenter(const QString& effectName) const {
  return ObjectEffects(object_).filterWithNameHasAttributeNamed(effectName, kInputCenter);
}

void FilterChain::setCenterForFilterNamed(Point center, const QString& effectName) {
  if (FilterRef filter = ObjectEffects(object_).filterWithName(effectName))
    filter->setValue(QVariant::fromValue(FilterVector(center.x, center.y)), kInputCenter);
}

// ---- mask and centre in object units --------------------------------------------------------------------

Point FilterChain::normalizedCenterForEffect(const QString& effectName, CompositionTime t) const {
  const QPointF c = ObjectEffects(object_).centerForEffect(effectName, t);
  const Rect r = objectRect(t);
  return Point(float(c.x()) * r.width(), float(c.y()) * r.height());
}

void FilterChain::setNormalizedEffectCenter(Point center, const QString& effectName, CompositionTime t) {
  const Rect r = objectRect(t);
  // An object without area has no fractions; the setter ignores the quotients then.
  ObjectEffects(object_).setCenter(QPointF(double(center.x / r.width()), double(center.y / r.height())), effectName, t);
}

Rect FilterChain::normalizedMaskEffect(const QString& effectName, CompositionTime t) const {
  const QRectF m = ObjectEffects(object_).maskForEffect(effectName, t);
  const Rect r = objectRect(t);
  return Rect(float(m.x()) * r.width(), float(m.y()) * r.height(), float(m.width()) * r.width(),
              float(m.height()) * r.height());
}

Rect FilterChain::normalizedMaskEffect(const QString& effectName, const Rect& rect, CompositionTime t) const {
  const QRectF m = ObjectEffects(object_).maskForEffect(effectName, t);
  return Rect(rect.x() + rect.width() * float(m.x()), rect.y() + rect.height() * float(m.y()),
              rect.width() * float(m.width()), rect.height() * float(m.height()));
}

void FilterChain::setNormalizedMask(const Rect& mask, const QString& effectName, CompositionTime t) {
  const Rect r = objectRect(t);
  ObjectEffects(object_).setMask(QRectF(double(mask.x() / r.width()), double(mask.y() / r.height()),
                                        double(mask.width() / r.width()), double(mask.height() / r.height())),
                                 effectName, t);
}

bool FilterChain::hasMaskForEffectNamed(const QString& effectName, CompositionTime t) const {
  return ObjectEffects(object_).maskForEffect(effectName, t) != kWholeEffectMask;
}

}  // namespace tvx
