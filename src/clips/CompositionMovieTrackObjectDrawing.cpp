// Drawing a movie clip for a composition time: the transform with the event-triggered zooms,
// the frame with corners, frame, spotlight, shadow, opacity and effects, then the overlays.

#include <cmath>

#include "clips/CompositionMovieTrackObject.h"
#include "clips/EffectsObject.h"
#include "clips/EventTriggeredZoom.h"
#include "clips/FilterChain.h"
#include "composition/BezierPathAdditions.h"
#include "composition/CompositionTriggeredStates.h"
#include "composition/Geometry.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/movie/FrameBuffer.h"

namespace tvx {

namespace {

// The part of a frame's picture (F points, drawn into R's area through `transform`) that can
// reach the visible part of the canvas grown by `margin`, in whole pixels with two more on each
// side for the smooth scaling's neighbours; all of it where that cannot be told.
Rect shownPartOfFrame(const GraphicsContext& ctx, const AffineTransform& transform, const Rect& R, Size F, float margin) {
  const Rect whole(0, 0, F.width, F.height);
  const Rect box = ctx.clipBoundingBox();
  bool invertible = false;
  const QTransform inverse = transform.toQt().inverted(&invertible);
  if (box.isEmpty() || !invertible) return whole;
  const QRectF inR = inverse.mapRect(box.toQt().adjusted(-margin, -margin, margin, margin));
  const double kx = F.width / R.width(), ky = F.height / R.height();
  const QRect pixels = QRectF(inR.x() * kx, inR.y() * ky, inR.width() * kx, inR.height() * ky)
                           .toAlignedRect()
                           .adjusted(-2, -2, 2, 2)
                           .intersected(QRect(0, 0, int(F.width), int(F.height)));
  if (pixels.isEmpty()) return whole;
  return Rect(float(pixels.x()), float(pixels.y()), float(pixels.width()), float(pixels.height()));
}

}  // namespace

// The record's pixels are opaque (decoders fill the alpha byte, and 32-bit tracks have it
// forced), so the opaque view's bits are already premultiplied ARGB: the picture lies over the
// frame's buffer as it is, without a copy, and holds the buffer for as long as it lives (a held
// buffer is never written: decoders and pools hand out others). Redraws of the same frame reuse
// the picture.
Image CompositionMovieTrackObject::framePicture(const ClipFrame& frame) {
  std::lock_guard<std::mutex> lock(framePictureLock_);
  if (frame.serial == 0 || frame.serial != framePictureSerial_ || !framePicture_) {
    const QImage& view = frame.image;
    if (!frame.buffer) {
      // A view of nothing this picture could hold: its own copy.
      framePicture_ = Image::fromQImage(view.convertToFormat(QImage::Format_ARGB32_Premultiplied));
      framePicture_.setOpaque();
      framePictureSerial_ = frame.serial;
      return framePicture_;
    }
    auto* held = new FrameBufferRef(frame.buffer);
    framePicture_ = Image::wrapping(QImage(
        view.constBits(), view.width(), view.height(), view.bytesPerLine(), QImage::Format_ARGB32_Premultiplied,
        [](void* buffer) { delete static_cast<FrameBufferRef*>(buffer); }, held));
    framePicture_.setOpaque();
    framePictureSerial_ = frame.serial;
  }
  return framePicture_;
}

Image CompositionMovieTrackObject::takeWorkPicture(Size size, bool cleared, const Rect& shown) {
  Image picture;
  {
    std::lock_guard<std::mutex> lock(framePictureLock_);
    picture = std::move(workPicture_);
    workPicture_ = Image();
  }
  if (!picture || !(picture.size() == size) || !picture.isOnlyHandle()) return Image(size);
  if (cleared) {
    ImageFocus focus(picture);
    GraphicsContext::current()->setFillColor(Color::clearColor());
    rectFill(shown);
  }
  return picture;
}

void CompositionMovieTrackObject::keepWorkPicture(Image picture) {
  if (!picture || !picture.isOnlyHandle()) return;
  std::lock_guard<std::mutex> lock(framePictureLock_);
  workPicture_ = std::move(picture);
}

std::optional<AffineTransform> CompositionMovieTrackObject::eventTransformForTime(double c,
                                                                                  const CompositionEventTriggeredState& state,
                                                                                  const Rect& R, Point* point,
                                                                                  float* factor) const {
  return eventZoomTransform(c, ZoomPhase::of(state), R, originalSize(),
                            [this](double t) { return mouseLocationAtTime(t); }, point, factor);
}

void CompositionMovieTrackObject::drawEventHighlightOverImage(const Image& picture, const Rect& R,
                                                              const CompositionEventTriggeredState& state, double c,
                                                              const Rect& shown) const {
  Point centre;
  float f = 0;
  if (!picture || !eventTransformForTime(c, state, R, &centre, &f)) return;
  ImageFocus focus(picture);
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx) return;
  if (!shown.isEmpty()) ctx->clipToRect(shown);
  Path path = Path::withOvalInRect(rectFromPoint(centre, 20, 20));
  path.appendRect(Rect(0, 0, R.width(), R.height()));
  path.setWindingRule(WindingRule::EvenOdd);
  ctx->setFillColor(Color::deviceWhite(0, 0.5f * f));
  ctx->fillPath(path);
}

AffineTransform CompositionMovieTrackObject::rotateAndScaleAtTime(CompositionTime t, const Rect& R) const {
  AffineTransform m = scaleAndRotateAtPointTransform(Point(R.width() * 0.5f, R.height() * 0.5f), 1.0, 1.0, rotationForTime(t));
  const double c = objectTimeFor(t).seconds();
  const Rect area(0, 0, R.width(), R.height());
  for (const auto& base : triggeredStatesAtObjectTime(c)) {
    auto* state = dynamic_cast<const CompositionEventTriggeredState*>(base.get());
    if (!state || (state->kind() != CompositionEventTriggeredState::kClickZoom &&
                   state->kind() != CompositionEventTriggeredState::kFocusZoom))
      continue;
    if (std::optional<AffineTransform> e = eventTransformForTime(c, *state, area)) {
      e->append(m);
      m = *e;
    }
  }
  m.append(AffineTransform::translation(R.x(), R.y()));
  return m;
}

bool CompositionMovieTrackObject::coversCanvasOpaquelyAtTime(CompositionTime T, const Rect& canvas) const {
  const double c = objectTimeFor(T).seconds();
  if (c < movieStartTime() || c > movieEndTime() || !track()) return false;
  const Rect R = rectForTime(T);
  auto whole = [](float v) { return std::isfinite(v) && v == std::round(v); };
  if (!(R.x() <= canvas.x() && R.y() <= canvas.y() && R.maxX() >= canvas.maxX() && R.maxY() >= canvas.maxY()) ||
      !whole(R.x()) || !whole(R.y()) || !whole(R.maxX()) || !whole(R.maxY()))
    return false;
  if (rotationForTime(T) != 0 || opacityForTime(T) != 1.0f || cornerRadiusForTime(T) > 0 || drawsFrameAtTime(T) ||
      drawsShadowAtTime(T) || !triggeredStatesAtObjectTime(c).isEmpty())
    return false;
  return !ObjectEffects(const_cast<CompositionMovieTrackObject&>(*this)).hasEffectsAtTime(T);
}

bool CompositionMovieTrackObject::renderToCompositionRectForExport(const Rect& R, CompositionTime T, bool forExport,
                                                                   int mode, bool invalidateAfterExtracting) {
  const ObjectTime clipTime = objectTimeFor(T);
  const double c = clipTime.seconds();
  setCurrentMovieTime(clipTime);
  if (c < movieStartTime() || c > movieEndTime()) {
    // Off screen: the kept picture of the last frame goes (a document of many clips keeps one
    // only for those at the playhead).
    std::lock_guard<std::mutex> lock(framePictureLock_);
    framePicture_ = Image();
    framePictureSerial_ = 0;
    workPicture_ = Image();
    return true;
  }
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx) {
    logLine(QStringLiteral("%1: no current graphics context to draw into").arg(className()));
    return false;
  }
  // Frame source.
  ClipFrame frame;
  MovieFrameExtract* record = nullptr;
  if (forExport) {
    if (!synchronousFrameAtTime(c, true, &frame)) return false;
    record = thumbFrameExtract_.get();
    record->validateFrameValidity = invalidateAfterExtracting;
  } else {
    // The frame and the redraw wish are taken before the grabber starts: a grabber that ends at
    // once still sees the wish and asks for the redraw.
    record = normalFrameExtract_.get();
    frame = record->bitmap();
    record->validateFrameValidity = invalidateAfterExtracting;
    if (c != oldTime_.load()) launchGrabberThreadWhenPossible();
  }
  if (!(R.width() > 0 && R.height() > 0)) return true;  // a clip of no size on the canvas draws nothing

  const AffineTransform transform = rotateAndScaleAtTime(T, R);
  const QList<Ref<CompositionBaseTriggeredState>> active = triggeredStatesAtObjectTime(c);
  const auto* spotlight = active.isEmpty() ? nullptr : dynamic_cast<const CompositionEventTriggeredState*>(active.last().get());
  if (spotlight && spotlight->kind() != CompositionEventTriggeredState::kSpotlight) spotlight = nullptr;

  const bool shadowed = drawsShadowAtTime(T);
  const float r = cornerRadiusForTime(T);
  const bool framed = drawsFrameAtTime(T);
  if (frame.isNull() || frame.size().isEmpty()) return false;  // nothing decoded yet
  const Size F(float(frame.image.width()), float(frame.image.height()));
  const Image bitmap = framePicture(frame);
  const Rect whole(0, 0, F.width, F.height);
  const bool full = forExport || mode == kFullQualityMode;
  const float o = opacityForTime(T);

  // The part of the frame's picture that can show: under a zoom only part of it reaches the
  // canvas, and the framed picture is built there alone. It holds the smooth scaling's
  // neighbours and what the shadow can cast onto the canvas; effects may read the whole picture.
  Rect shown = whole;
  if (full && !ObjectEffects(*this).hasEffectsAtTime(T)) {
    const float margin = shadowed ? std::abs(shadowDistanceForTime(T)) + 1.5f * std::abs(shadowRadiusForTime(T)) + 3 : 0;
    shown = shownPartOfFrame(*ctx, transform, R, F, margin);
  }

  Image picture;
  auto plainPicture = [&] {
    if (picture) return;
    picture = takeWorkPicture(F, false, shown);  // the copy covers all that is shown
    ImageFocus focus(picture);
    bitmap.drawInRect(shown, shown, CompositingOperation::Copy, 1.0f);
  };
  std::optional<Shadow> shadow;
  if (full) {
    if (r > 0 && !framed) {
      picture = takeWorkPicture(F, true, shown);
      ImageFocus focus(picture);
      if (shown != whole) GraphicsContext::current()->clipToRect(shown);
      GraphicsContext::current()->clipToPath(pathWithRectWithRoundEdges(whole, r));
      bitmap.drawInRect(whole, Rect(), CompositingOperation::SourceOver, 1.0f);
    }
    if (framed) {
      const float d = frameThicknessForTime(T);
      picture = takeWorkPicture(F, true, shown);
      ImageFocus focus(picture);
      GraphicsContext* pc = GraphicsContext::current();
      if (shown != whole) pc->clipToRect(shown);
      Path outline = pathWithRectWithRoundEdges(Rect(d / 2, d / 2, F.width - d, F.height - d), r);
      outline.setLineWidth(d);
      {
        GraphicsStateSaver saver(*pc);
        pc->clipToPath(outline);
        bitmap.drawInRect(whole, Rect(), CompositingOperation::SourceOver, 1.0f);
      }
      pc->setStrokeColor(frameColorForTime(T));
      pc->strokePath(outline);
    }
    if (spotlight) {
      plainPicture();
      drawEventHighlightOverImage(picture, whole, *spotlight, c, shown);
    }
    if (shadowed) {
      const float d = shadowDistanceForTime(T);
      const float a = float(double(shadowAngleForTime(T)) * 0.017453292519943295);
      Shadow s;
      s.color = shadowColorForTime(T).colorWithAlphaComponent(shadowOpacityForTime(T));
      s.blurRadius = shadowRadiusForTime(T);
      s.offset = Size(d * std::sin(a), d * std::cos(a));
      shadow = s;
      plainPicture();
    }
    if (o != 1.0f) plainPicture();
  }

  {
    GraphicsStateSaver saver(*ctx);
    if (!full) ctx->setImageInterpolation(ImageInterpolation::Low);
    else if (forExport) ctx->setImageInterpolation(ImageInterpolation::High);
    if (shadow) ctx->setShadow(*shadow);
    ctx->concatTransform(transform);
    const Rect D(0, 0, R.width(), R.height());
    bool drawn = false;
    if (full && ObjectEffects(*this).hasEffectsAtTime(T)) {
      if (!picture) {
        picture = Image(R.size);
        ImageFocus focus(picture);
        GraphicsContext::current()->clipToPath(pathWithRectWithRoundEdges(D, r));
        bitmap.drawInRect(D, Rect(), CompositingOperation::SourceOver, 1.0f);
      }
      drawn = drawPictureWithEffects(*this, picture, picture.size(), D, T, o, CompositingOperation::SourceOver);
    }
    if (!drawn) {
      if (!picture) bitmap.drawInRect(D, Rect(), CompositingOperation::SourceOver, 1.0f);
      else picture.drawInRect(D, Rect(), CompositingOperation::SourceOver, o);
    }
    keepWorkPicture(std::move(picture));
    picture = Image();
    if (visualizesMouseCursorAtTime(T)) drawMousePointerAtTime(c, Point(0, 0), o);
    drawMouseEventsAtTime(c, Point(0, 0));
  }
  drawKeysAndModifiersAtTime(visualizesKeyStrokesAtTime(T), visualizesModifiersAtTime(T), c);
  return true;
}

}  // namespace tvx
