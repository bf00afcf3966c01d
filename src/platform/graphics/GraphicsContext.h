#pragma once
// The drawing context: a y-up plane (origin bottom-left, one unit = one point) over a picture,
// drawn with QPainter. Drawing code works on the current context of its thread
// (GraphicsContext::current()); contexts are made current with GraphicsContextScope or by
// locking focus on an Image.
//
// Graphics state, saved and restored as a whole: transform, clip (a list of outlines, each
// filled by its winding rule, intersected), shadow, compositing operation, alpha, image
// interpolation, font smoothing, fill and stroke colours and the stroke settings used by the
// current-path operations. The current path (beginPath … fillCurrentPath) is not part of the
// graphics state.
//
// Pictures and text are drawn upright by a local flip inside their rectangle. Shadows are a
// blurred copy of the drawing's alpha in the shadow colour, put down under the drawing; their
// offset and blur are in base space (see Shadow.h). With a shadow, operations other than
// source over act on the shape and its shadow together. Plus-darker is composited by own code:
// colour = max(0, a − (Sa − S) − (Da − D)) with a = Sa + Da − Sa·Da.
//
// A recording context has no picture: it only writes a DrawingLog. Any context can also log
// (setLog) while it draws.

#include <QFont>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/DrawingLog.h"
#include "platform/graphics/GeometryTypes.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/Shadow.h"

namespace tvx {

class GraphicsContext {
 public:
  // Draws into the picture (which must be valid) until the context is destroyed.
  explicit GraphicsContext(const Image& image);
  // Draws nothing; records into `log` (a new log when none is given).
  static std::unique_ptr<GraphicsContext> makeRecording(Size size, std::shared_ptr<DrawingLog> log = {});
  ~GraphicsContext();
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  // ---- current context (per thread)
  static GraphicsContext* current();
  static void pushCurrent(GraphicsContext* ctx);
  static void popCurrent();

  Size size() const { return size_; }
  Image image() const { return image_; }
  bool isRecordingOnly() const { return !image_.isValid(); }
  // Screen-like contexts (all of ours by default); print-like output is marked false.
  bool isDrawingToScreen() const { return drawsToScreen_; }
  void setDrawingToScreen(bool v) { drawsToScreen_ = v; }

  // ---- drawing log
  void setLog(std::shared_ptr<DrawingLog> log, quint64 target = 0);
  const std::shared_ptr<DrawingLog>& log() const { return log_; }
  quint64 logTarget() const { return logTarget_; }

  // ---- graphics state
  void saveGraphicsState();
  // An unbalanced restore is logged and ignored.
  void restoreGraphicsState();
  int graphicsStateDepth() const { return int(stack_.size()) - 1; }

  const AffineTransform& transform() const { return state().ctm; }
  // User space to the picture's device pixels (row 0 at the top).
  AffineTransform deviceTransform() const { return AffineTransform::fromQt(world()); }
  void setTransform(const AffineTransform& t);
  // The new transform acts first (before the existing one), as in drawing code that turns or
  // moves its own space: ctm = t · ctm.
  void concatTransform(const AffineTransform& t);
  void translate(double dx, double dy);
  void scale(double sx, double sy);
  void rotateByDegrees(double degrees);

  void clipToPath(const Path& path) { clipToPath(path, path.windingRule()); }
  void clipToPath(const Path& path, WindingRule rule);
  void clipToRect(const Rect& rect);
  void resetClip();
  bool hasClip() const { return !state().clips.isEmpty(); }
  // Bounds of the area that can still be drawn, in user space (the whole target without clip).
  Rect clipBoundingBox() const;

  void setShadow(const Shadow& shadow);
  void clearShadow();
  const std::optional<Shadow>& shadow() const { return state().shadow; }

  CompositingOperation compositingOperation() const { return state().op; }
  void setCompositingOperation(CompositingOperation op) { state().op = op; }
  float alpha() const { return state().alpha; }
  void setAlpha(float a) { state().alpha = std::clamp(a, 0.0f, 1.0f); }
  ImageInterpolation imageInterpolation() const { return state().interpolation; }
  void setImageInterpolation(ImageInterpolation i) { state().interpolation = i; }
  bool shouldSmoothFonts() const { return state().smoothFonts; }
  void setShouldSmoothFonts(bool v) { state().smoothFonts = v; }
  bool shouldAntialias() const { return state().antialias; }
  void setShouldAntialias(bool v) { state().antialias = v; }

  const Color& fillColor() const { return state().fill; }
  void setFillColor(const Color& c) { state().fill = c; }
  const Color& strokeColor() const { return state().stroke; }
  void setStrokeColor(const Color& c) { state().stroke = c; }
  // Stroke settings of the current-path operations.
  float lineWidth() const { return state().lineWidth; }
  void setLineWidth(float w) { state().lineWidth = w; }
  void setLineCap(LineCap c) { state().cap = c; }
  void setLineJoin(LineJoin j) { state().join = j; }
  void setMiterLimit(float m) { state().miterLimit = m; }
  void setLineDash(const QVector<float>& pattern, float phase) {
    state().dash = pattern;
    state().dashPhase = phase;
  }

  // ---- paths (their own line settings and winding rule, the state's colours)
  void fillPath(const Path& path);
  void strokePath(const Path& path);
  // With the state's operation / with the given one.
  void fillRect(const Rect& rect);
  void fillRect(const Rect& rect, CompositingOperation op);
  void strokeRect(const Rect& rect);

  // ---- current path: points are fixed in base space when added, so later transform changes
  // do not move them; stroking uses the state's stroke settings in the user space of the stroke.
  void beginPath();
  void moveToPoint(Point p);
  void addLineToPoint(Point p);
  void addCurveToPoint(Point control1, Point control2, Point end);
  void closePath();
  void addRect(const Rect& r);
  void addEllipseInRect(const Rect& r);
  void addPath(const Path& path);
  bool isPathEmpty() const { return path_.isEmpty(); }
  // The current path in today's user space.
  Path currentPath() const;
  // These use up the current path.
  void fillCurrentPath(WindingRule rule = WindingRule::NonZero);
  void strokeCurrentPath();
  void clipToCurrentPath(WindingRule rule = WindingRule::NonZero);

  // ---- ramps: fill the whole clip area (or only the band / circle the options allow)
  void drawLinearGradient(const Gradient& g, Point start, Point end, GradientDrawingOptions options);
  void drawRadialGradient(const Gradient& g, Point startCenter, float startRadius, Point endCenter,
                          float endRadius, GradientDrawingOptions options);

  // ---- pictures: `source` in the picture's points (zero rect: the whole picture)
  void drawImage(const Image& image, const Rect& destination, const Rect& source, CompositingOperation op,
                 float fraction);
  void drawImageAtPoint(const Image& image, Point point, const Rect& source, CompositingOperation op,
                        float fraction);
  // The picture's pixels one to one onto the device pixels, its top-left pixel at the device
  // pixel `at`, by source over with the state's clip, alpha and shadow (a picture made for
  // this device, such as a cached drawing).
  void drawPixelsAtDevicePixel(const Image& image, QPoint at);

  // ---- text (QFont point sizes are points of this plane)
  // The text's box has its bottom-left corner at the point; lines break only at newlines.
  void drawText(const QString& text, const QFont& font, const Color& color, Point point);
  // Laid out from the top of the box down, wrapped at word boundaries, clipped to the box.
  // `flags` are Qt alignment flags (horizontal alignment; the top alignment is implied).
  void drawText(const QString& text, const QFont& font, const Color& color, const Rect& box,
                int flags = Qt::AlignLeft);
  // Size of the text's box for drawText at a point.
  static Size sizeOfText(const QString& text, const QFont& font);
  // Bounds of the text laid out in a box of `constraint` width (height of all its lines).
  static Rect boundingRectOfText(const QString& text, const QFont& font, Size constraint,
                                 int flags = Qt::AlignLeft);

 private:
  struct ClipItem {
    QPainterPath path;  // in device pixels (row 0 at the top)
    QRectF rect;        // used instead of the path when `isRect`
    bool isRect = false;
  };
  struct State {
    AffineTransform ctm;
    QList<ClipItem> clips;
    quint64 clipVersion = 0;
    std::optional<Shadow> shadow;
    CompositingOperation op = CompositingOperation::SourceOver;
    float alpha = 1;
    ImageInterpolation interpolation = ImageInterpolation::Default;
    bool smoothFonts = true;
    bool antialias = true;
    Color fill = Color::blackColor();
    Color stroke = Color::blackColor();
    float lineWidth = 1;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    float miterLimit = 10;
    QVector<float> dash;
    float dashPhase = 0;
  };
  using PaintFunction = std::function<void(QPainter&, const QTransform& world)>;

  GraphicsContext(Size size, std::shared_ptr<DrawingLog> log);
  State& state() { return stack_.last(); }
  const State& state() const { return stack_.last(); }
  QTransform world() const;  // user space → device pixels
  void addClipItem(ClipItem item);
  void applyClip(QPainter& p);
  // `layerHoldsAll`: the drawing lies within `deviceBounds` and blends by source over pixels
  // that it covers once each, so that its shadow's layer laid over the target gives the same
  // bits as drawing it again (solid fills and strokes, pictures that are not copied).
  void render(const QRectF& deviceBounds, const PaintFunction& paint, bool layerHoldsAll = false);
  void compositeGroup(const QImage& group, QPoint at);
  bool drawPixelsDirectly(const QImage& pixels, const QRectF& source, const QTransform& toDevice, const QRectF& target,
                          float fraction, bool opaque);
  DrawingRecord record(DrawingKind kind) const;
  void append(DrawingRecord r);
  QPen penFor(const Path& path, const Color& color) const;
  QRectF deviceRect() const;

  Image image_;
  QPainter painter_;
  Size size_;
  float scale_ = 1;
  QTransform base_;  // base space (points, y up) → device pixels
  QList<State> stack_;
  quint64 appliedClipVersion_ = ~0ull;
  Path path_;  // current path in base space
  std::shared_ptr<DrawingLog> log_;
  quint64 logTarget_ = 0;
  bool drawsToScreen_ = true;
};

// While alive, the context is the current one of this thread.
class GraphicsContextScope {
 public:
  explicit GraphicsContextScope(GraphicsContext& ctx) { GraphicsContext::pushCurrent(&ctx); }
  ~GraphicsContextScope() { GraphicsContext::popCurrent(); }
  GraphicsContextScope(const GraphicsContextScope&) = delete;
  GraphicsContextScope& operator=(const GraphicsContextScope&) = delete;
};

// Save and restore of the current context's graphics state around a block.
class GraphicsStateSaver {
 public:
  explicit GraphicsStateSaver(GraphicsContext& ctx) : ctx_(ctx) { ctx_.saveGraphicsState(); }
  ~GraphicsStateSaver() { ctx_.restoreGraphicsState(); }
  GraphicsStateSaver(const GraphicsStateSaver&) = delete;
  GraphicsStateSaver& operator=(const GraphicsStateSaver&) = delete;

 private:
  GraphicsContext& ctx_;
};

// Fills the rect in the current context with the fill colour, replacing what was there
// (copy operation).
void rectFill(const Rect& rect);
// The same with an explicit operation.
void rectFillUsingOperation(const Rect& rect, CompositingOperation op);
// Intersects the current context's clip with the rect.
void rectClip(const Rect& rect);

}  // namespace tvx
