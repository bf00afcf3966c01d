#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/RowBands.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QRadialGradient>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/graphics/ImageData.h"
#include "platform/graphics/PathRasterizer.h"
#include "platform/graphics/ScaledSampler.h"
#include "platform/graphics/ShadowMask.h"

namespace tvx {

namespace {

thread_local QList<GraphicsContext*> tCurrent;
std::atomic<quint64> gClipVersion{1};

QPainter::CompositionMode qtMode(CompositingOperation op) {
  switch (op) {
    case CompositingOperation::Clear: return QPainter::CompositionMode_Clear;
    case CompositingOperation::Copy: return QPainter::CompositionMode_Source;
    case CompositingOperation::SourceIn: return QPainter::CompositionMode_SourceIn;
    case CompositingOperation::SourceOut: return QPainter::CompositionMode_SourceOut;
    case CompositingOperation::SourceAtop: return QPainter::CompositionMode_SourceAtop;
    case CompositingOperation::DestinationOver: return QPainter::CompositionMode_DestinationOver;
    case CompositingOperation::DestinationIn: return QPainter::CompositionMode_DestinationIn;
    case CompositingOperation::DestinationOut: return QPainter::CompositionMode_DestinationOut;
    case CompositingOperation::DestinationAtop: return QPainter::CompositionMode_DestinationAtop;
    case CompositingOperation::Xor: return QPainter::CompositionMode_Xor;
    case CompositingOperation::PlusLighter: return QPainter::CompositionMode_Plus;
    default: return QPainter::CompositionMode_SourceOver;
  }
}

QImage newLayer(QSize size) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.setDotsPerMeterX(kPointsDotsPerMeter);
  img.setDotsPerMeterY(kPointsDotsPerMeter);
  img.fill(Qt::transparent);
  return img;
}

// A transparent layer for one drawing with a shadow. Large ones (a whole picture's) are kept
// per thread and cleared for the next: allocating them anew faults in their pages every time.
QImage& shadowLayer(QSize size) {
  thread_local QImage kept;
  thread_local QImage small;
  constexpr qint64 kKeptArea = 256 * 256;
  QImage& layer = qint64(size.width()) * size.height() >= kKeptArea ? kept : small;
  if (layer.size() != size || !layer.isDetached()) layer = newLayer(size);
  else layer.fill(Qt::transparent);
  return layer;
}

// A 72-dpi device for text measurement, so that font point sizes are points.
const QPaintDevice* measureDevice() {
  static const QImage device = [] {
    QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
    img.setDotsPerMeterX(kPointsDotsPerMeter);
    img.setDotsPerMeterY(kPointsDotsPerMeter);
    return img;
  }();
  return &device;
}

// Plus-darker of a premultiplied source onto a premultiplied destination.
void blendPlusDarker(QImage& dst, const QImage& src, QPoint at) {
  QRect area = QRect(at, src.size()).intersected(dst.rect());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    QRgb* d = reinterpret_cast<QRgb*>(dst.scanLine(y));
    const QRgb* s = reinterpret_cast<const QRgb*>(src.constScanLine(y - at.y()));
    for (int x = area.left(); x <= area.right(); ++x) {
      QRgb sp = s[x - at.x()];
      int sa = qAlpha(sp);
      if (sa == 0 && sp == 0) continue;
      QRgb dp = d[x];
      int da = qAlpha(dp);
      int ra = sa + da - (sa * da + 127) / 255;
      auto ch = [&](int sc, int dc) { return std::clamp(ra - (sa - sc) - (da - dc), 0, ra); };
      d[x] = qRgba(ch(qRed(sp), qRed(dp)), ch(qGreen(sp), qGreen(dp)), ch(qBlue(sp), qBlue(dp)), ra);
    }
  }
}

// A copy of many bytes whose target is not read soon: its stores go past the cache, so the
// target's lines are not fetched first (a whole frame's copy in about 3/4 of memcpy's time).
// The source is fetched 4 KB ahead of the copy, which keeps the loads from waiting on memory.
void streamingCopy(uchar* dst, const uchar* src, size_t n) {
#if defined(__SSE2__)
  if (n >= 4096) {
    const size_t head = (16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15;
    std::memcpy(dst, src, head);
    dst += head, src += head, n -= head;
    const size_t blocks = n / 64;
    auto* d = reinterpret_cast<__m128i*>(dst);
    auto* s = reinterpret_cast<const __m128i*>(src);
    for (size_t i = 0; i < blocks; ++i, d += 4, s += 4) {
      _mm_prefetch(reinterpret_cast<const char*>(s) + 4096, _MM_HINT_T0);
      const __m128i a = _mm_loadu_si128(s), b = _mm_loadu_si128(s + 1), c = _mm_loadu_si128(s + 2), e = _mm_loadu_si128(s + 3);
      _mm_stream_si128(d, a);
      _mm_stream_si128(d + 1, b);
      _mm_stream_si128(d + 2, c);
      _mm_stream_si128(d + 3, e);
    }
    _mm_sfence();
    std::memcpy(dst + blocks * 64, src + blocks * 64, n - blocks * 64);
    return;
  }
#endif
  std::memcpy(dst, src, n);
}

// How the scaled sampler would lay `source` (all of `pixels`) over all of `into` through
// `toDevice` (scale and shift only) into `target`: false where it cannot (not scaled, turned or
// mirrored, not covering all of it).
bool scaledOverAll(const QImage& pixels, const QRectF& source, const QTransform& toDevice, const QRectF& target,
                   const QImage& into, double* sx, double* sy) {
  if (toDevice.type() > QTransform::TxScale || pixels.format() != QImage::Format_ARGB32_Premultiplied ||
      source != QRectF(pixels.rect()) || pixels.width() < 2 || pixels.height() < 2)
    return false;
  *sx = toDevice.m11() * target.width() / source.width();
  *sy = toDevice.m22() * target.height() / source.height();
  return (*sx != 1 || *sy != 1) && *sx > 0 && *sy > 0 && toDevice.mapRect(target).contains(QRectF(into.rect()));
}

// A picture drawn through a painter that neither clips nor does other than source over,
// covering all of the painter's picture: sampled straight into that picture's memory, which
// the painter draws into too (reading it does not detach it).
bool sampleOntoPainter(QPainter& p, const QImage& pixels, const QRectF& source, const QTransform& toDevice,
                       const QRectF& target, float fraction, bool opaque) {
  auto* device = dynamic_cast<QImage*>(p.device());
  double sx = 1, sy = 1;
  if (!device || device->format() != QImage::Format_ARGB32_Premultiplied || device->devicePixelRatio() != 1.0 ||
      p.hasClipping() || p.compositionMode() != QPainter::CompositionMode_SourceOver ||
      !scaledOverAll(pixels, source, toDevice, target, *device, &sx, &sy))
    return false;
  const int alpha = sampling::alphaOfOpacity(p.opacity() * double(fraction));
  QImage view(const_cast<uchar*>(device->constBits()), device->width(), device->height(), device->bytesPerLine(),
              device->format());
  return sampling::drawScaled(pixels, view, sx, sy, toDevice.dx(), toDevice.dy(), view.rect(), alpha, opaque);
}

// Strokes of outlines made of horizontal and vertical lines with flat caps, under a transform
// that only scales and moves: dashed ones, and solid ones of a single line (a guide across the
// canvas). Each dash, or the line, is a rectangle in device pixels, filled with the area
// coverage of the painter's own antialiasing; the painter's dashing and stroking of such
// lines, and its fills of many small antialiased rectangles, cost far more (ten dashed lines
// across a 1080p canvas took it half a millisecond). A dash that turns a corner is stroked as
// its own small outline, so its join is the pen's. Single lines are taken only where the
// rectangles are blended straight into the picture. Answers false, drawing nothing, for
// anything else.
bool strokeAxisLines(QPainter& p, const QPainterPath& path, const QTransform& world, const QPen& pen) {
  const bool solid = pen.style() == Qt::SolidLine;
  if (!solid && pen.style() != Qt::CustomDashLine && pen.style() != Qt::DashLine && pen.style() != Qt::DotLine &&
      pen.style() != Qt::DashDotLine && pen.style() != Qt::DashDotDotLine)
    return false;
  if (pen.capStyle() != Qt::FlatCap || pen.isCosmetic() || !(pen.widthF() > 0) || world.type() > QTransform::TxScale ||
      pen.brush().style() != Qt::SolidPattern)
    return false;
  const double width = pen.widthF();
  const int n = path.elementCount();
  int lines = 0;
  for (int i = 0; i < n; ++i) {
    const QPainterPath::Element& e = path.elementAt(i);
    if (e.type == QPainterPath::CurveToElement || e.type == QPainterPath::CurveToDataElement) return false;
    if (e.type == QPainterPath::LineToElement) {
      const QPainterPath::Element& from = path.elementAt(i - 1);
      if (from.x != e.x && from.y != e.y) return false;
      ++lines;
    }
  }
  // A solid outline of more lines has joins, which the stroker draws.
  if (lines == 0 || (solid && (lines != 1 || n != 2))) return false;
  // Single lines go the painter's way where their rectangles would be the painter's to fill.
  if (lines == 1 && !raster::fillsDeviceRectsDirectly(p)) return false;
  std::vector<double> lengths;
  double period = 0, offset = 0;
  if (!solid) {
    const QList<qreal> pattern = pen.dashPattern();
    if (pattern.isEmpty() || pattern.size() % 2) return false;
    for (qreal v : pattern) {
      if (!(v >= 0) || !std::isfinite(v)) return false;
      lengths.push_back(v * width);
      period += v * width;
    }
    offset = pen.dashOffset() * width;
    if (!(period > 0) || !(offset >= 0) || !std::isfinite(offset)) return false;
    // Beyond this many dashes the painter draws the line solid; leave those to it.
    double total = 0;
    for (int i = 1; i < n; ++i)
      if (path.elementAt(i).type == QPainterPath::LineToElement)
        total += std::abs(path.elementAt(i).x - path.elementAt(i - 1).x) + std::abs(path.elementAt(i).y - path.elementAt(i - 1).y);
    if (total / period > 10000) return false;
  } else {
    lengths.push_back(1);  // one dash as long as the line
    period = 1;
  }

  const double hw = width / 2;
  const QBrush brush = pen.brush();
  QPen turnPen = pen;
  turnPen.setStyle(Qt::SolidLine);
  thread_local std::vector<QRectF> rects;  // the straight dashes, in device pixels
  rects.clear();
  auto draw = [&](const std::vector<QPointF>& points, bool closed) {
    if (points.size() == 2 && !closed) {
      const QPointF a = points[0], b = points[1];
      const QRectF r = a.y() == b.y() ? QRectF(std::min(a.x(), b.x()), a.y() - hw, std::abs(b.x() - a.x()), width)
                                      : QRectF(a.x() - hw, std::min(a.y(), b.y()), width, std::abs(b.y() - a.y()));
      if (!r.isEmpty()) rects.push_back(world.mapRect(r));
    } else if (points.size() >= 2) {
      QPainterPath turn(points[0]);
      for (size_t k = 1; k < points.size(); ++k) turn.lineTo(points[k]);
      if (closed) turn.closeSubpath();
      p.setTransform(world);
      p.strokePath(turn, turnPen);
    }
  };
  thread_local std::vector<QPointF> piece;  // the dash being laid along the outline
  piece.clear();
  auto endDash = [&] {
    draw(piece, false);
    piece.clear();
  };
  int index = 0;
  double left = 0;  // of the current pattern entry
  QPointF current;
  for (int i = 0; i < n; ++i) {
    const QPainterPath::Element& e = path.elementAt(i);
    if (e.type == QPainterPath::MoveToElement) {
      endDash();
      current = QPointF(e.x, e.y);
      if (solid) {
        index = 0;
        left = std::numeric_limits<double>::infinity();
        piece.push_back(current);
        continue;
      }
      // Each subpath starts the pattern again at the offset.
      double into = std::fmod(offset, period);
      index = 0;
      while (into >= lengths[size_t(index)]) {
        into -= lengths[size_t(index)];
        index = (index + 1) % int(lengths.size());
      }
      left = lengths[size_t(index)] - into;
      if (index % 2 == 0) piece.push_back(current);
      continue;
    }
    const QPointF from = current, to(e.x, e.y);
    current = to;
    const double length = std::abs(to.x() - from.x()) + std::abs(to.y() - from.y());
    if (length == 0) continue;
    double at = 0;
    while (length - at > left) {
      at += left;
      piece.push_back(from + (to - from) * (at / length));
      if (index % 2 == 0) endDash();
      index = (index + 1) % int(lengths.size());
      left = lengths[size_t(index)];
    }
    left -= length - at;
    if (index % 2 == 0) piece.push_back(to);
  }
  endDash();
  if (!rects.empty() && !raster::fillDeviceRects(p, rects.data(), rects.size(), pen.color())) {
    p.setTransform(QTransform());
    for (const QRectF& r : rects) p.fillRect(r, brush);
  }
  return true;
}
bool isAxisRect(const Path& path, Rect* out) {
  const auto& e = path.elements();
  if (e.size() != 5 || e[0].type != PathElementType::MoveTo || e[4].type != PathElementType::ClosePath)
    return false;
  for (int i = 1; i < 4; ++i)
    if (e[i].type != PathElementType::LineTo) return false;
  Point p0 = e[0].points[0], p1 = e[1].points[0], p2 = e[2].points[0], p3 = e[3].points[0];
  if (!(p0.y == p1.y && p1.x == p2.x && p2.y == p3.y && p3.x == p0.x)) return false;
  float x0 = std::min(p0.x, p2.x), y0 = std::min(p0.y, p2.y);
  *out = Rect(x0, y0, std::abs(p2.x - p0.x), std::abs(p2.y - p0.y));
  return true;
}

}  // namespace

// ---- construction and the current context -----------------------------------------------------

GraphicsContext::GraphicsContext(const Image& image) : image_(image) {
  TVX_ASSERT(image.isValid(), "a drawing context needs a picture to draw into");
  ImageData& d = *image_.d_;
  size_ = d.size;
  scale_ = float(d.scaleX);
  base_ = QTransform(d.scaleX, 0, 0, -d.scaleY, 0, d.size.height * d.scaleY);
  d.pixels.setDotsPerMeterX(kPointsDotsPerMeter);
  d.pixels.setDotsPerMeterY(kPointsDotsPerMeter);
  if (!painter_.begin(&d.pixels)) logCallError("QPainter::begin", 0);
  ++d.drawingContexts;
  d.opaque = false;
  stack_.append(State());
}

GraphicsContext::GraphicsContext(Size size, std::shared_ptr<DrawingLog> log)
    : size_(size), log_(std::move(log)) {
  base_ = QTransform(1, 0, 0, -1, 0, size.height);
  stack_.append(State());
}

std::unique_ptr<GraphicsContext> GraphicsContext::makeRecording(Size size, std::shared_ptr<DrawingLog> log) {
  if (!log) log = std::make_shared<DrawingLog>();
  return std::unique_ptr<GraphicsContext>(new GraphicsContext(size, std::move(log)));
}

GraphicsContext::~GraphicsContext() {
  if (painter_.isActive()) painter_.end();
  if (image_.d_) --image_.d_->drawingContexts;
  tCurrent.removeAll(this);
}

GraphicsContext* GraphicsContext::current() { return tCurrent.isEmpty() ? nullptr : tCurrent.last(); }
void GraphicsContext::pushCurrent(GraphicsContext* ctx) { tCurrent.append(ctx); }
void GraphicsContext::popCurrent() {
  if (tCurrent.isEmpty()) {
    logLine(QStringLiteral("GraphicsContext popCurrent without a current context"));
    return;
  }
  tCurrent.removeLast();
}

void GraphicsContext::setLog(std::shared_ptr<DrawingLog> log, quint64 target) {
  log_ = std::move(log);
  logTarget_ = target;
}

QRectF GraphicsContext::deviceRect() const {
  if (image_.d_) return QRectF(QPointF(0, 0), image_.d_->pixels.size());
  return QRectF(0, 0, size_.width, size_.height);
}

QTransform GraphicsContext::world() const { return state().ctm.toQt() * base_; }

// ---- log ---------------------------------------------------------------------------------------

DrawingRecord GraphicsContext::record(DrawingKind kind) const {
  DrawingRecord r;
  r.kind = kind;
  r.target = logTarget_;
  const State& s = state();
  r.transform = s.ctm;
  r.operation = s.op;
  r.alpha = s.alpha;
  r.shadow = s.shadow;
  r.interpolation = s.interpolation;
  return r;
}

void GraphicsContext::append(DrawingRecord r) {
  if (log_) log_->records.append(std::move(r));
}

// ---- graphics state ------------------------------------------------------------------------------

void GraphicsContext::saveGraphicsState() {
  stack_.append(stack_.last());
  if (log_) append(record(DrawingKind::SaveState));
}

void GraphicsContext::restoreGraphicsState() {
  if (stack_.size() <= 1) {
    logLine(QStringLiteral("GraphicsContext restoreGraphicsState without a saved state"));
    return;
  }
  stack_.removeLast();
  if (log_) append(record(DrawingKind::RestoreState));
}

void GraphicsContext::setTransform(const AffineTransform& t) { state().ctm = t; }
void GraphicsContext::concatTransform(const AffineTransform& t) { state().ctm = t * state().ctm; }
void GraphicsContext::translate(double dx, double dy) { state().ctm.translate(dx, dy); }
void GraphicsContext::scale(double sx, double sy) { state().ctm.scale(sx, sy); }
void GraphicsContext::rotateByDegrees(double degrees) { state().ctm.rotateByDegrees(degrees); }

void GraphicsContext::addClipItem(ClipItem item) {
  state().clips.append(std::move(item));
  state().clipVersion = gClipVersion++;
}

void GraphicsContext::clipToPath(const Path& path, WindingRule rule) {
  if (log_) {
    DrawingRecord r = record(DrawingKind::Clip);
    r.path = path;
    r.rule = rule;
    append(std::move(r));
  }
  ClipItem item;
  Rect rect;
  QTransform w = world();
  if (isAxisRect(path, &rect) && w.type() <= QTransform::TxScale) {
    item.isRect = true;
    item.rect = w.mapRect(rect.toQt());
  } else {
    QPainterPath q = path.toQPainterPath();
    q.setFillRule(rule == WindingRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    item.path = w.map(q);
  }
  addClipItem(std::move(item));
}

void GraphicsContext::clipToRect(const Rect& rect) { clipToPath(Path::withRect(rect), WindingRule::NonZero); }

void GraphicsContext::resetClip() {
  state().clips.clear();
  state().clipVersion = gClipVersion++;
  if (log_) append(record(DrawingKind::ResetClip));
}

Rect GraphicsContext::clipBoundingBox() const {
  QRectF area = deviceRect();
  for (const ClipItem& c : state().clips) area = area.intersected(c.isRect ? c.rect : c.path.boundingRect());
  if (area.isEmpty()) return {};
  bool ok = false;
  QTransform inv = world().inverted(&ok);
  if (!ok) return {};
  return Rect::fromQt(inv.mapRect(area));
}

void GraphicsContext::applyClip(QPainter& p) {
  if (state().clipVersion == appliedClipVersion_) return;
  const QList<ClipItem>& clips = state().clips;
  p.setTransform(QTransform());
  if (clips.isEmpty()) {
    p.setClipping(false);
  } else {
    bool first = true;
    for (const ClipItem& c : clips) {
      Qt::ClipOperation op = first ? Qt::ReplaceClip : Qt::IntersectClip;
      if (c.isRect) p.setClipRect(c.rect, op);
      else p.setClipPath(c.path, op);
      first = false;
    }
  }
  appliedClipVersion_ = state().clipVersion;
}

void GraphicsContext::setShadow(const Shadow& shadow) {
  state().shadow = shadow;
  if (log_) append(record(DrawingKind::SetShadow));
}

void GraphicsContext::clearShadow() {
  state().shadow.reset();
  if (log_) append(record(DrawingKind::SetShadow));
}

// ---- the one way pixels are put down ------------------------------------------------------------

void GraphicsContext::render(const QRectF& deviceBounds, const PaintFunction& paint, bool layerHoldsAll) {
  if (!painter_.isActive()) return;
  const State& s = state();
  const bool smooth = s.interpolation != ImageInterpolation::None;
  auto hints = [&](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, s.antialias);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  };
  const bool withShadow = s.shadow && s.shadow->castsShadow();
  const CompositingOperation op =
      s.op == CompositingOperation::Highlight ? CompositingOperation::SourceOver : s.op;
  const QTransform w = world();

  if (!withShadow && op != CompositingOperation::PlusDarker) {
    applyClip(painter_);
    painter_.setCompositionMode(qtMode(op));
    painter_.setOpacity(s.alpha);
    hints(painter_);
    paint(painter_, w);
    return;
  }

  // The part of the drawing that can show, directly or through its shadow.
  const QRect device = deviceRect().toAlignedRect();
  QPointF offset(0, 0);
  double sigma = 0;
  int margin = 0;
  if (withShadow) {
    offset = QPointF(s.shadow->offset.width * base_.m11(), -s.shadow->offset.height * std::abs(base_.m22()));
    sigma = 0.5 * s.shadow->blurRadius * base_.m11();
    margin = int(std::ceil(3 * sigma)) + 1;
  }
  QRect reach = device;
  if (withShadow)
    reach = reach.united(device.translated(-offset.toPoint()).adjusted(-margin, -margin, margin, margin));
  QRect content = deviceBounds.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(reach);
  if (content.isEmpty()) return;

  QImage& layer = shadowLayer(content.size());
  {
    QPainter lp(&layer);
    hints(lp);
    lp.setOpacity(s.alpha);
    paint(lp, w * QTransform::fromTranslate(-content.x(), -content.y()));
  }
  std::optional<ShadowMask> mask;
  QPoint shadowAt;
  if (withShadow) {
    mask.emplace(layer, margin, sigma);
    shadowAt = content.topLeft() + offset.toPoint() - QPoint(margin, margin);
  }

  if (op == CompositingOperation::SourceOver) {
    if (s.clips.isEmpty()) {
      // Unclipped, the shadow is put on the pixels straight from its mask; the painter lets go
      // of them meanwhile.
      ImageData& d = *image_.d_;
      painter_.end();
      mask->drawOver(d.pixels, shadowAt, device, s.shadow->color);
      painter_.begin(&d.pixels);
      appliedClipVersion_ = ~0ull;
      applyClip(painter_);
      if (layerHoldsAll) {
        // The layer holds the drawing as source over put it on transparent pixels: laid over
        // the target it gives the bits of drawing it there, without rasterizing it again.
        painter_.setTransform(QTransform());
        painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter_.setOpacity(1);
        painter_.drawImage(content.topLeft(), layer);
        return;
      }
    } else {
      applyClip(painter_);
      painter_.setTransform(QTransform());
      painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
      painter_.setOpacity(1);
      painter_.drawImage(shadowAt, mask->tinted(s.shadow->color));
    }
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The drawing itself goes straight to the target, so its edges are those it has without
    // a shadow.
    painter_.setOpacity(s.alpha);
    hints(painter_);
    paint(painter_, w);
    return;
  }

  QImage shadowImage;
  if (withShadow) shadowImage = mask->tinted(s.shadow->color);
  QRect groupRect = content;
  if (withShadow) groupRect = groupRect.united(QRect(shadowAt, shadowImage.size()));
  QImage group = newLayer(groupRect.size());
  {
    QPainter gp(&group);
    if (withShadow) gp.drawImage(shadowAt - groupRect.topLeft(), shadowImage);
    gp.drawImage(content.topLeft() - groupRect.topLeft(), layer);
  }
  compositeGroup(group, groupRect.topLeft());
}

void GraphicsContext::compositeGroup(const QImage& group, QPoint at) {
  const CompositingOperation op = state().op;
  if (op != CompositingOperation::PlusDarker) {
    applyClip(painter_);
    painter_.setTransform(QTransform());
    painter_.setCompositionMode(qtMode(op));
    painter_.setOpacity(1);
    painter_.drawImage(at, group);
    return;
  }
  QImage source = group;
  if (!state().clips.isEmpty()) {
    source = newLayer(group.size());
    QPainter cp(&source);
    for (int i = 0; i < state().clips.size(); ++i) {
      const ClipItem& c = state().clips.at(i);
      Qt::ClipOperation cop = i == 0 ? Qt::ReplaceClip : Qt::IntersectClip;
      QTransform shift = QTransform::fromTranslate(-at.x(), -at.y());
      if (c.isRect) cp.setClipRect(shift.mapRect(c.rect), cop);
      else cp.setClipPath(shift.map(c.path), cop);
    }
    cp.setCompositionMode(QPainter::CompositionMode_Source);
    cp.drawImage(0, 0, group);
  }
  // Own blend on the pixels: the painter lets go of them meanwhile.
  ImageData& d = *image_.d_;
  painter_.end();
  blendPlusDarker(d.pixels, source, at);
  painter_.begin(&d.pixels);
  appliedClipVersion_ = ~0ull;
}

// ---- paths ---------------------------------------------------------------------------------------

QPen GraphicsContext::penFor(const Path& path, const Color& color) const {
  QPen pen(color.toQColor());
  const float width = path.lineWidth();
  pen.setWidthF(width > 0 ? width : 0);  // 0: cosmetic, one device pixel
  pen.setCapStyle(path.lineCapStyle() == LineCap::Round    ? Qt::RoundCap
                  : path.lineCapStyle() == LineCap::Square ? Qt::SquareCap
                                                           : Qt::FlatCap);
  pen.setJoinStyle(path.lineJoinStyle() == LineJoin::Round   ? Qt::RoundJoin
                   : path.lineJoinStyle() == LineJoin::Bevel ? Qt::BevelJoin
                                                             : Qt::SvgMiterJoin);
  // Qt's limit is the drawing model's: the longest miter over the line's width (Qt counts it
  // from the join point in half widths, which is the same ratio).
  pen.setMiterLimit(path.miterLimit());
  if (!path.lineDash().isEmpty()) {
    // Qt dash lengths are in pen widths.
    const double unit = width > 0 ? width : 1;
    QVector<qreal> dashes;
    bool any = false;
    for (float v : path.lineDash()) {
      dashes.append(std::max(0.0, double(v)) / unit);
      any = any || v > 0;
    }
    if (dashes.size() % 2) dashes += QVector<qreal>(dashes);
    if (any) {
      pen.setDashPattern(dashes);
      pen.setDashOffset(path.lineDashPhase() / unit);
    }
  }
  return pen;
}

void GraphicsContext::fillPath(const Path& path) {
  const Color color = state().fill;
  if (log_) {
    DrawingRecord r = record(DrawingKind::FillPath);
    r.path = path;
    r.rule = path.windingRule();
    r.color = color;
    append(std::move(r));
  }
  if (!painter_.isActive() || path.isEmpty() || !color.isValid()) return;
  const QPainterPath q = path.toQPainterPath();
  const QTransform w = world();
  render(
      w.mapRect(q.controlPointRect()),
      [&](QPainter& p, const QTransform& world) {
        if (raster::fillPath(p, q, world, color.toQColor()) || raster::fillMidSizedPath(p, q, world, color.toQColor()))
          return;
        p.setTransform(world);
        p.setPen(Qt::NoPen);
        p.setBrush(color.toQColor());
        p.drawPath(q);
      },
      true);
}

void GraphicsContext::strokePath(const Path& path) {
  const Color color = state().stroke;
  if (log_) {
    DrawingRecord r = record(DrawingKind::StrokePath);
    r.path = path;
    r.lineWidth = path.lineWidth();
    r.color = color;
    append(std::move(r));
  }
  if (!painter_.isActive() || path.isEmpty() || !color.isValid()) return;
  const QPainterPath q = path.toQPainterPath();
  const QPen pen = penFor(path, color);
  const QTransform w = world();
  // Bounds that hold the stroke, from the outline's control points and the pen (building the
  // stroke's outline for them would stroke, and dash, every path twice).
  const QRectF bounds = pen.widthF() > 0 ? w.mapRect(raster::strokeBounds(q, pen))
                                         : w.mapRect(q.controlPointRect()).adjusted(-1, -1, 1, 1);
  render(
      bounds,
      [&](QPainter& p, const QTransform& world) {
        // Lines along the axes first: their rectangles cost least.
        if (strokeAxisLines(p, q, world, pen) || raster::strokePath(p, q, world, pen) ||
            raster::strokeMidSizedPath(p, q, world, pen))
          return;
        p.setTransform(world);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(q);
      },
      true);
}

void GraphicsContext::fillRect(const Rect& rect) { fillPath(Path::withRect(rect)); }

void GraphicsContext::fillRect(const Rect& rect, CompositingOperation op) {
  CompositingOperation saved = state().op;
  state().op = op;
  fillPath(Path::withRect(rect));
  state().op = saved;
}

void GraphicsContext::strokeRect(const Rect& rect) {
  Path p = Path::withRect(rect);
  p.setLineWidth(state().lineWidth);
  strokePath(p);
}

// ---- current path --------------------------------------------------------------------------------

void GraphicsContext::beginPath() { path_.removeAllPoints(); }
void GraphicsContext::moveToPoint(Point p) { path_.moveTo(state().ctm.transformPoint(p)); }
void GraphicsContext::addLineToPoint(Point p) { path_.lineTo(state().ctm.transformPoint(p)); }
void GraphicsContext::addCurveToPoint(Point c1, Point c2, Point end) {
  const AffineTransform& t = state().ctm;
  path_.curveTo(t.transformPoint(end), t.transformPoint(c1), t.transformPoint(c2));
}
void GraphicsContext::closePath() { path_.closePath(); }
void GraphicsContext::addRect(const Rect& r) { addPath(Path::withRect(r)); }
void GraphicsContext::addEllipseInRect(const Rect& r) { addPath(Path::withOvalInRect(r)); }
void GraphicsContext::addPath(const Path& path) { path_.appendPath(state().ctm.transformPath(path)); }

Path GraphicsContext::currentPath() const {
  bool ok = false;
  AffineTransform inv = state().ctm.inverted(&ok);
  if (!ok) return {};
  return inv.transformPath(path_);
}

void GraphicsContext::fillCurrentPath(WindingRule rule) {
  Path p = currentPath();
  p.setWindingRule(rule);
  path_.removeAllPoints();
  fillPath(p);
}

void GraphicsContext::strokeCurrentPath() {
  Path p = currentPath();
  path_.removeAllPoints();
  const State& s = state();
  p.setLineWidth(s.lineWidth);
  p.setLineCapStyle(s.cap);
  p.setLineJoinStyle(s.join);
  p.setMiterLimit(s.miterLimit);
  p.setLineDash(s.dash, s.dashPhase);
  strokePath(p);
}

void GraphicsContext::clipToCurrentPath(WindingRule rule) {
  Path p = currentPath();
  path_.removeAllPoints();
  clipToPath(p, rule);
}

// ---- ramps -------------------------------------------------------------------------------------

void GraphicsContext::drawLinearGradient(const Gradient& g, Point start, Point end,
                                         GradientDrawingOptions options) {
  if (log_) {
    DrawingRecord r = record(DrawingKind::DrawGradient);
    r.gradient = g;
    r.point = start;
    r.endPoint = end;
    r.gradientOptions = options;
    append(std::move(r));
  }
  if (!painter_.isActive() || g.isEmpty() || start == end) return;
  const Rect area = clipBoundingBox();
  if (area.isEmpty()) return;
  // The band between the perpendiculars through start and end, extended as the options allow.
  const double dx = end.x - start.x, dy = end.y - start.y;
  const double len = std::hypot(dx, dy);
  const double ux = dx / len, uy = dy / len;
  const double reach = std::hypot(area.width(), area.height()) + std::hypot(start.x - area.midX(), start.y - area.midY()) +
                       std::hypot(end.x - area.midX(), end.y - area.midY()) + 1;
  const double before = (options & GradientDrawsBeforeStart) ? reach : 0;
  const double after = (options & GradientDrawsAfterEnd) ? reach : 0;
  const QPointF a(start.x - ux * before, start.y - uy * before), b(end.x + ux * after, end.y + uy * after);
  const QPointF side(-uy * reach, ux * reach);
  QPolygonF band;
  band << a + side << b + side << b - side << a - side;
  QLinearGradient qg(start.toQt(), end.toQt());
  g.applyStops(qg);
  qg.setSpread(QGradient::PadSpread);
  render(world().mapRect(band.boundingRect()), [&](QPainter& p, const QTransform& world) {
    p.setTransform(world);
    p.setPen(Qt::NoPen);
    p.setBrush(qg);
    p.drawPolygon(band);
  });
}

void GraphicsContext::drawRadialGradient(const Gradient& g, Point startCenter, float startRadius, Point endCenter,
                                         float endRadius, GradientDrawingOptions options) {
  if (log_) {
    DrawingRecord r = record(DrawingKind::DrawGradient);
    r.gradient = g;
    r.radial = true;
    r.point = startCenter;
    r.startRadius = startRadius;
    r.endPoint = endCenter;
    r.endRadius = endRadius;
    r.gradientOptions = options;
    append(std::move(r));
  }
  if (!painter_.isActive() || g.isEmpty()) return;
  const Rect area = clipBoundingBox();
  if (area.isEmpty()) return;
  QPainterPath region;
  if (options & GradientDrawsAfterEnd) {
    region.addRect(area.toQt().adjusted(-1, -1, 1, 1));
  } else {
    if (!(endRadius > 0)) return;
    region.addEllipse(endCenter.toQt(), endRadius, endRadius);
  }
  if (!(options & GradientDrawsBeforeStart) && startRadius > 0) {
    QPainterPath inner;
    inner.addEllipse(startCenter.toQt(), startRadius, startRadius);
    region = region.subtracted(inner);
  }
  QRadialGradient qg(endCenter.toQt(), endRadius, startCenter.toQt(), startRadius);
  g.applyStops(qg);
  qg.setSpread(QGradient::PadSpread);
  render(world().mapRect(region.controlPointRect()), [&](QPainter& p, const QTransform& world) {
    p.setTransform(world);
    p.setPen(Qt::NoPen);
    p.setBrush(qg);
    p.drawPath(region);
  });
}

// ---- pictures ------------------------------------------------------------------------------------

void GraphicsContext::drawImage(const Image& image, const Rect& destination, const Rect& source,
                                CompositingOperation op, float fraction) {
  const Size imageSize = image.size();
  const Rect src = source.isZero() ? Rect(0, 0, imageSize.width, imageSize.height) : source;
  if (log_) {
    DrawingRecord r = record(DrawingKind::DrawImage);
    r.operation = op;
    r.rect = destination;
    r.sourceRect = src;
    r.imageSize = imageSize;
    r.imageId = image.identifier();
    r.fraction = fraction;
    append(std::move(r));
  }
  if (!painter_.isActive() || !image.isValid() || destination.isEmpty() || src.isEmpty() || !(fraction > 0))
    return;
  const ImageData& d = *image.d_;
  QImage pixels = d.pixels;  // a drawing into the same picture reads its state before the call
  if (image == image_) pixels = d.pixels.copy();
  // Source rectangle in pixels, row 0 at the top.
  const double sy = d.flipped ? src.y() * d.scaleY : (d.size.height - src.y() - src.height()) * d.scaleY;
  const QRectF srcPx(src.x() * d.scaleX, sy, src.width() * d.scaleX, src.height() * d.scaleY);
  // Local space of the picture: y down from the top of the destination (upright), or y up from
  // its bottom for a flipped picture.
  const QTransform local = d.flipped ? QTransform::fromTranslate(destination.x(), destination.y())
                                     : QTransform(1, 0, 0, -1, destination.x(), destination.maxY());
  const QRectF target(0, 0, destination.width(), destination.height());
  CompositingOperation saved = state().op;
  state().op = op;
  const QTransform w = world();
  const bool opaque = d.opaque;
  const bool smooth = state().interpolation != ImageInterpolation::None;
  if (drawPixelsDirectly(pixels, srcPx, local * w, target, std::min(1.0f, fraction), opaque)) {
    state().op = saved;
    return;
  }
  render(
      (local * w).mapRect(target),
      [&](QPainter& p, const QTransform& world) {
        if (smooth && sampleOntoPainter(p, pixels, srcPx, local * world, target, std::min(1.0f, fraction), opaque)) return;
        p.setTransform(local * world);
        p.setOpacity(p.opacity() * std::min(1.0f, fraction));
        // At full opacity, source over an opaque picture is its copy (coverage and clip still
        // blend it in), which the painter needs no blending for.
        const QPainter::CompositionMode mode = p.compositionMode();
        if (opaque && mode == QPainter::CompositionMode_SourceOver && p.opacity() == 1.0)
          p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(target, pixels, srcPx);
        p.setCompositionMode(mode);
      },
      !opaque);
  state().op = saved;
}

// A picture laid down unclipped and without a shadow can skip the painter. Scaled over all of
// the target (a zoomed frame), it is sampled straight into the target's pixels: copied where it
// is opaque at full opacity, else laid over them. An opaque picture unscaled at whole pixels and
// at full opacity is a copy of its rows, made here in one go (a whole-width picture's rows are
// one block, which the copy streams past the cache).
bool GraphicsContext::drawPixelsDirectly(const QImage& pixels, const QRectF& source, const QTransform& toDevice,
                                         const QRectF& target, float fraction, bool opaque) {
  const State& s = state();
  const CompositingOperation op = s.op == CompositingOperation::Highlight ? CompositingOperation::SourceOver : s.op;
  if ((op != CompositingOperation::SourceOver && op != CompositingOperation::Copy) ||
      (s.shadow && s.shadow->castsShadow()) || !s.clips.isEmpty() || !painter_.isActive() ||
      toDevice.type() > QTransform::TxScale || pixels.format() != QImage::Format_ARGB32_Premultiplied)
    return false;
  QImage& into = image_.d_->pixels;
  // Source pixels to device pixels: device = source · scale + shift.
  const double sx = toDevice.m11() * target.width() / source.width(), sy = toDevice.m22() * target.height() / source.height();
  if (sx != 1 || sy != 1) {
    double ax = 1, ay = 1;
    if (s.interpolation == ImageInterpolation::None || !scaledOverAll(pixels, source, toDevice, target, into, &ax, &ay))
      return false;
    const int alpha = sampling::alphaOfOpacity(double(s.alpha) * double(fraction));
    // Copy lays the samples down as they are, which only full opacity does.
    if (op == CompositingOperation::Copy && alpha != 255) return false;
    painter_.end();
    const bool drawn = sampling::drawScaled(pixels, into, sx, sy, toDevice.dx(), toDevice.dy(), into.rect(), alpha,
                                            op == CompositingOperation::Copy || opaque);
    painter_.begin(&into);
    appliedClipVersion_ = ~0ull;
    return drawn;
  }
  // Unscaled: whole source pixels at whole target pixels.
  const QRect part = source.toRect();
  if (!opaque || s.alpha != 1 || fraction < 1 || QRectF(part) != source || !pixels.rect().contains(part)) return false;
  const QPointF origin = toDevice.map(target.topLeft());
  if (origin.x() != std::round(origin.x()) || origin.y() != std::round(origin.y())) return false;
  const QPoint at(int(origin.x()), int(origin.y()));
  const QRect area = QRect(at, part.size()).intersected(into.rect());
  if (area.isEmpty()) return true;
  painter_.end();
  const size_t rowBytes = size_t(area.width()) * 4;
  const qsizetype from = pixels.bytesPerLine(), to = into.bytesPerLine();
  const uchar* src =
      pixels.constScanLine(part.top() + area.top() - at.y()) + size_t(part.left() + area.left() - at.x()) * 4;
  uchar* dst = into.scanLine(area.top()) + size_t(area.left()) * 4;
  // In bands of rows on the filter threads (a frame's copy is bound by one core's bandwidth).
  graphics::runRowBands(area.height(), [&](int y0, int y1) {
    if (qsizetype(rowBytes) == from && from == to) {
      streamingCopy(dst + y0 * to, src + y0 * from, rowBytes * size_t(y1 - y0));
    } else {
      for (int y = y0; y < y1; ++y) streamingCopy(dst + y * to, src + y * from, rowBytes);
    }
  }, 64);
  painter_.begin(&into);
  appliedClipVersion_ = ~0ull;
  return true;
}

void GraphicsContext::drawImageAtPoint(const Image& image, Point point, const Rect& source, CompositingOperation op,
                                       float fraction) {
  const Rect src = source.isZero() ? Rect(0, 0, image.size().width, image.size().height) : source;
  drawImage(image, Rect(point, src.size), src, op, fraction);
}

void GraphicsContext::drawPixelsAtDevicePixel(const Image& image, QPoint at) {
  if (!image.isValid()) return;
  const QImage pixels = image == image_ ? image.d_->pixels.copy() : image.d_->pixels;
  const QRectF deviceArea(at, pixels.size());
  const QTransform w = world();
  if (log_) {
    DrawingRecord r = record(DrawingKind::DrawImage);
    r.rect = Rect::fromQt(w.inverted().mapRect(deviceArea));
    r.sourceRect = Rect(Point(0, 0), image.size());
    r.imageSize = image.size();
    r.imageId = image.identifier();
    r.fraction = 1;
    append(std::move(r));
  }
  if (!painter_.isActive()) return;
  CompositingOperation saved = state().op;
  state().op = CompositingOperation::SourceOver;
  render(
      deviceArea,
      [&](QPainter& p, const QTransform& world) {
        // `world` may lead into a shadow's layer: only its shift from this device counts.
        p.setTransform(QTransform::fromTranslate(world.dx() - w.dx(), world.dy() - w.dy()));
        p.drawImage(at, pixels);
      },
      true);
  state().op = saved;
}

// ---- text ----------------------------------------------------------------------------------------

Size GraphicsContext::sizeOfText(const QString& text, const QFont& font) {
  QFontMetricsF fm(font, measureDevice());
  QRectF r = fm.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop, text);
  return {float(r.width()), float(r.height())};
}

Rect GraphicsContext::boundingRectOfText(const QString& text, const QFont& font, Size constraint, int flags) {
  QFontMetricsF fm(font, measureDevice());
  const double w = constraint.width > 0 ? constraint.width : 1e6;
  QRectF r = fm.boundingRect(QRectF(0, 0, w, 1e6), flags | Qt::AlignTop | Qt::TextWordWrap, text);
  return {0, 0, float(r.width()), float(r.height())};
}

void GraphicsContext::drawText(const QString& text, const QFont& font, const Color& color, Point point) {
  const Size s = sizeOfText(text, font);
  const Rect box(point, s);
  if (log_) {
    DrawingRecord r = record(DrawingKind::DrawText);
    r.text = text;
    r.font = font;
    r.color = color;
    r.point = point;
    r.rect = box;
    append(std::move(r));
  }
  if (!painter_.isActive() || text.isEmpty() || !color.isValid()) return;
  const QTransform local(1, 0, 0, -1, box.x(), box.maxY());
  const QRectF target(0, 0, box.width() + 1, box.height());
  render((local * world()).mapRect(target), [&](QPainter& p, const QTransform& world) {
    p.setTransform(local * world);
    p.setFont(font);
    p.setPen(color.toQColor());
    p.drawText(target, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
  });
}

void GraphicsContext::drawText(const QString& text, const QFont& font, const Color& color, const Rect& box,
                               int flags) {
  if (log_) {
    DrawingRecord r = record(DrawingKind::DrawText);
    r.text = text;
    r.font = font;
    r.color = color;
    r.point = box.origin;
    r.rect = box;
    append(std::move(r));
  }
  if (!painter_.isActive() || text.isEmpty() || !color.isValid() || box.isEmpty()) return;
  const QTransform local(1, 0, 0, -1, box.x(), box.maxY());
  const QRectF target(0, 0, box.width(), box.height());
  render((local * world()).mapRect(target), [&](QPainter& p, const QTransform& world) {
    p.setTransform(local * world);
    p.setFont(font);
    p.setPen(color.toQColor());
    p.drawText(target, (flags & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextWordWrap, text);
  });
}

// ---- free functions ----------------------------------------------------------------------------

void rectFill(const Rect& rect) { rectFillUsingOperation(rect, CompositingOperation::Copy); }

void rectFillUsingOperation(const Rect& rect, CompositingOperation op) {
  if (GraphicsContext* ctx = GraphicsContext::current()) ctx->fillRect(rect, op);
}

void rectClip(const Rect& rect) {
  if (GraphicsContext* ctx = GraphicsContext::current()) ctx->clipToRect(rect);
}

}  // namespace tvx
