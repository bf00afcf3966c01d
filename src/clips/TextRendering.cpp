#include "clips/TextRendering.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

#include "clips/TextVisualization.h"
#include "composition/BezierPathAdditions.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/CompositionRectangularState.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

namespace {

constexpr double kLargestSide = 32767;
constexpr double kLargestArea = 64e6;

bool usablePictureSize(double w, double h) {
  if (!(w > 0) || !(h > 0)) return false;
  if (w > kLargestSide || h > kLargestSide || w * h > kLargestArea) {
    logLine(QStringLiteral("renderedText: a picture of %1 x %2 points is too large to draw").arg(w).arg(h));
    return false;
  }
  return true;
}

// The rounded outline of the frame and the corners.
Path roundedRect(const Rect& rect, float radius) {
  Path p;
  appendPathWithRectWithRoundEdges(p, rect, radius);
  return p;
}

bool drawsAtFullQuality(const CompositionRectangularObject* receiver) {
  auto container = receiver ? receiver->objectsContainer() : nullptr;
  if (!container) return true;
  return container->previewRenderMode() == CompositionRectangularObject::kFullQualityMode || container->isInExport();
}

}  // namespace

qsizetype characterCount(const QString& text) {
  if (text.isEmpty()) return 0;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype n = 0;
  while (finder.toNextBoundary() > 0) ++n;
  return n;
}

QString leadingCharacters(const QString& text, qsizetype count) {
  if (count <= 0) return QString();
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype end = 0;
  for (qsizetype i = 0; i < count; ++i) {
    const qsizetype next = finder.toNextBoundary();
    if (next < 0) return text;
    end = next;
  }
  return text.left(end);
}

qsizetype typedCharacterCount(const QString& text, double time, double duration) {
  const qsizetype n = characterCount(text);
  if (n == 0 || !(time >= 0)) return 0;
  const double perLetter = 0.5 * duration / double(n);
  if (!(perLetter > 0) || !std::isfinite(perLetter)) return n;
  const double k = std::trunc(time / perLetter);
  return k >= double(n) ? n : qsizetype(k);
}

Image renderedText(const CompositionRectangularObject* receiver, const QString& text, Rect& rect, bool forExport,
                   const TextVisualization& style, double time, bool resizeForPadding) {
  const bool fullQuality = drawsAtFullQuality(receiver);
  const float hp = style.horizontalPadding();
  const float vp = style.verticalPadding();
  if (resizeForPadding) {
    rect.size.width = float(double(rect.width()) + 2.0 * double(hp));
    rect.size.height = float(double(rect.height()) + 2.0 * double(vp));
  }
  const float W = rect.width(), H = rect.height();
  if (!usablePictureSize(W, H)) return Image();
  const Ref<CompositionRectangularState> stateRef = style.state();
  const CompositionRectangularState& state = *stateRef;
  const TextAttributes& attributes = style.attributes();

  Image picture(Size(W, H));
  if (!picture.isValid()) return Image();
  {
    ImageFocus focus(picture);
    GraphicsContext& ctx = *GraphicsContext::current();
    if (state.drawsBackground()) {
      ctx.setFillColor(state.backgroundColor());
      ctx.fillRect(Rect(0, 0, W, H));
    }
    const Rect box(hp, vp, W - 2 * hp, H - 2 * vp);
    const float bh = GraphicsContext::boundingRectOfText(text, attributes.font, box.size, attributes.alignment).height();
    float y = box.y();
    if (style.verticalAlignment() == TextVisualization::kAlignMiddle)
      y = float(double(box.y()) + 0.5 * double(bh) - 0.5 * double(box.height()));
    else if (style.verticalAlignment() == TextVisualization::kAlignBottom)
      y = box.y() + bh - box.height();
    QString shown = text;
    if (style.appearMode() == TextVisualization::kAppearLetterByLetter) {
      const double duration = receiver ? receiver->duration() : 10.0;
      shown = leadingCharacters(text, typedCharacterCount(text, time, duration));
    }
    GraphicsStateSaver saver(ctx);
    ctx.setShouldSmoothFonts(false);
    if (state.drawsShadow() && fullQuality) {
      const float d = state.shadowDistance();
      const float a = float(double(state.shadowAngle()) * 0.017453292519943295);
      Shadow shadow;
      shadow.color = state.shadowColor().colorWithAlphaComponent(state.shadowOpacity());
      shadow.blurRadius = state.shadowRadius();
      shadow.offset = Size(d * std::sin(a), d * std::cos(a));
      ctx.setShadow(shadow);
    }
    if (!shown.isEmpty())
      ctx.drawText(shown, attributes.font, attributes.foregroundColor,
                   Rect(std::ceil(box.x()), std::ceil(y), box.width(), box.height()), attributes.alignment);
  }

  const ImageInterpolation interpolation = forExport ? ImageInterpolation::High : ImageInterpolation::None;
  const float r = state.cornerRadius();
  if (r > 0) {
    Image rounded(Size(W, H));
    {
      ImageFocus focus(rounded);
      GraphicsContext& ctx = *GraphicsContext::current();
      ctx.setImageInterpolation(interpolation);
      ctx.clipToPath(roundedRect(Rect(0, 0, W, H), r));
      picture.drawInRect(Rect(0, 0, W, H), Rect(), CompositingOperation::SourceOver, 1.0f);
    }
    picture = rounded;
  }
  if (state.drawsFrame()) {
    const float t = state.frameThickness();
    const double fw = double(W) + 2.0 * double(t), fh = double(H) + 2.0 * double(t);
    if (t >= 0 && usablePictureSize(fw, fh)) {
      Image framed{Size{float(fw), float(fh)}};
      {
        ImageFocus focus(framed);
        GraphicsContext& ctx = *GraphicsContext::current();
        ctx.setImageInterpolation(interpolation);
        const Rect inner(t, t, W, H);
        picture.drawInRect(inner, Rect(), CompositingOperation::SourceOver, 1.0f);
        Path outline = roundedRect(inner, r);
        outline.setLineWidth(t);
        ctx.setStrokeColor(state.frameColor());
        ctx.strokePath(outline);
      }
      picture = framed;
      rect = Rect(rect.x() - t, rect.y() - t, float(fw), float(fh));
    }
  }
  return picture;
}

}  // namespace tvx
