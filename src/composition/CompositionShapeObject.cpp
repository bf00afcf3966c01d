#include "composition/CompositionShapeObject.h"

#include <cmath>

#include "clips/EffectsObject.h"
#include "clips/FilterChain.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/Interpolation.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

using SO = CompositionShapeObject;
using SS = CompositionShapeState;

TVX_DEFINE_CLASS(CompositionShapeObject) {
  b.property("shapeKind", &SO::shapeKind, &SO::setShapeKind).property("fillsAround", &SO::fillsAround, &SO::setFillsAround);
}

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

CompositionShapeObject::CompositionShapeObject() = default;
CompositionShapeObject::~CompositionShapeObject() = default;

QString CompositionShapeObject::nameKeyForKind(int kind) {
  switch (kind) {
    case kArrow: return QStringLiteral("ShapeKind_Name_Arrow");
    case kOval: return QStringLiteral("ShapeKind_Name_Circle");
    case kPolygon: return QStringLiteral("ShapeKind_Name_Polygon");
    case kRectangle: return QStringLiteral("ShapeKind_Name_Square");
    case kEmpty: return QStringLiteral("ShapeKind_Name_Circle");
    default: return QString();
  }
}

// ---- construction and coding ------------------------------------------------------------------------------

void CompositionShapeObject::initWithCompositionObjectsContainer(const Ref<CompositionObjectsContainer>& container) {
  initWithCompositionObjectsContainerAndShapeKind(container, kRectangle);
}

void CompositionShapeObject::initWithCompositionObjectsContainerAndShapeKind(
    const Ref<CompositionObjectsContainer>& container, int kind) {
  CompositionRectangularObject::initWithCompositionObjectsContainer(container);
  UndoManager* um = undoManager();
  if (um) um->disableUndoRegistration();
  shapeKind_ = kind;
  setPropertyNames({QStringLiteral("TranslationPropertiesView.nib"), QStringLiteral("ObjectFrameRectProperties.nib"),
                    QStringLiteral("ObjectFramePropertiesView.nib"), QStringLiteral("ObjectFrameDrawingPropertiesView.nib"),
                    QStringLiteral("ObjectFrameShadowPropertiesView.nib"), QStringLiteral("ShapePropertiesView.nib")});
  if (kind == kPolygon) addPropertyName(QStringLiteral("PolygonShapePropertiesView.nib"));
  const CompositionTime zero(0);
  setColorForTime(Color::lightGrayColor(), zero);
  setNumberOfCornersForTime(4, zero);
  setIsStarForTime(false, zero);
  setFilledForTime(true, zero);
  setRayInsetForTime(0.5, zero);
  setRectForTime(Rect(0, 0, 100, 100), zero);
  const QString key = nameKeyForKind(kind);
  setName(key.isNull() ? QString() : localizedString(key));
  if (um) um->enableUndoRegistration();
}

Ref<CompositionBaseObject> CompositionShapeObject::copy() const {
  Ref<CompositionBaseObject> made = CompositionRectangularObject::copy();
  if (auto c = std::dynamic_pointer_cast<CompositionShapeObject>(made)) {
    c->setShapeKind(shapeKind_);
    c->setFillsAround(fillsAround_);
  }
  return made;
}

void CompositionShapeObject::encodeWithCoder(KeyedArchiver& coder) const {
  CompositionRectangularObject::encodeWithCoder(coder);
  coder.encodeInt32(shapeKind_, QStringLiteral("key_shapeKind"));
  coder.encodeBool(fillsAround_, QStringLiteral("key_fillsAround"));
}

bool CompositionShapeObject::initWithCoder(KeyedUnarchiver& coder) {
  if (!CompositionRectangularObject::initWithCoder(coder)) return false;
  shapeKind_ = coder.decodeInt32ForKey(QStringLiteral("key_shapeKind"));
  fillsAround_ = coder.decodeBoolForKey(QStringLiteral("key_fillsAround"));
  return !coder.hasError();
}

void CompositionShapeObject::setFillsAround(bool on) {
  setAndNotify(fillsAround_, on, QStringLiteral("fillsAround"));
  invalidate();
}

Size CompositionShapeObject::originalSize() const {
  return shapeKind_ == kArrow ? Size(180, 120) : Size(256, 256);
}

void CompositionShapeObject::sequencerLightColor(Color* light, Color* dark) const {
  if (light) *light = Color::calibratedRGB(1.0f, 0.5f, 0.0f, 1.0f);
  if (dark) *dark = Color::calibratedRGB(215.0f / 255.0f, 107.0f / 255.0f, 0.0f, 1.0f);
}

// ---- animated attributes ------------------------------------------------------------------------------------

Color CompositionShapeObject::colorForTime(CompositionTime t) const {
  return valueForTime<SS, Color>(
      t, [](const SS& s) { return s.color(); },
      [](const Color& a, const Color& b, double f) {
        if (!a.isValid() || !b.isValid()) return a;
        return a.blendedColorWithFraction(float(f), b);
      },
      Color::grayColor());
}

float CompositionShapeObject::numberOfCornersAtTime(CompositionTime t) const {
  return valueForTime<SS, float>(
      t, [](const SS& s) { return float(s.numberOfCorners()); },
      [](float a, float b, double f) { return float(double(a) + f * (double(b) - double(a))); }, 4.0f);
}

bool CompositionShapeObject::isStarAtTime(CompositionTime t) const {
  return valueForTime<SS, bool>(t, [](const SS& s) { return s.isStar(); }, takeFirst<bool>, false);
}

bool CompositionShapeObject::isFilledForTime(CompositionTime t) const {
  return valueForTime<SS, bool>(t, [](const SS& s) { return s.isFilled(); }, takeFirst<bool>, false);
}

double CompositionShapeObject::rayInsetAtTime(CompositionTime t) const {
  return valueForTime<SS, double>(
      t, [](const SS& s) { return s.rayInset(); }, [](double a, double b, double f) { return a + f * (b - a); }, 0.0);
}

namespace {
template <class F> auto onShapeState(F&& f) {
  return [f = std::forward<F>(f)](CompositionRectangularState& s) {
    if (auto* shape = dynamic_cast<CompositionShapeState*>(&s)) f(*shape);
  };
}
}  // namespace

void CompositionShapeObject::setColorForTime(const Color& color, CompositionTime t) {
  changeStateForTime(t, onShapeState([&](SS& s) { s.setColor(color); }));
}

void CompositionShapeObject::setNumberOfCornersForTime(quint32 corners, CompositionTime t) {
  changeStateForTime(t, onShapeState([&](SS& s) { s.setNumberOfCorners(corners); }));
}

void CompositionShapeObject::setIsStarForTime(bool star, CompositionTime t) {
  changeStateForTime(t, onShapeState([&](SS& s) { s.setIsStar(star); }));
}

void CompositionShapeObject::setFilledForTime(bool filled, CompositionTime t) {
  changeStateForTime(t, onShapeState([&](SS& s) { s.setIsFilled(filled); }));
}

void CompositionShapeObject::setRayInsetForTime(double inset, CompositionTime t) {
  changeStateForTime(t, onShapeState([&](SS& s) { s.setRayInset(inset); }));
}

void CompositionShapeObject::fillStateWithInterpolatedValuesForTime(CompositionBaseState& state, CompositionTime t) {
  if (isAnimationEnabled()) {
    if (auto* s = dynamic_cast<SS*>(&state)) {
      const float corners = numberOfCornersAtTime(t);
      s->setNumberOfCorners(quint32(std::trunc(std::max(0.0f, corners))));
      s->setColor(colorForTime(t));
      s->setIsStar(isStarAtTime(t));
      s->setIsFilled(isFilledForTime(t));
      s->setRayInset(rayInsetAtTime(t));
    }
  }
  CompositionRectangularObject::fillStateWithInterpolatedValuesForTime(state, t);
}

void CompositionShapeObject::takeAttributesFromShape(const CompositionShapeObject& other) {
  auto from = std::dynamic_pointer_cast<SS>(other.noneAnimationStateOrFirstAnimationState());
  auto to = std::dynamic_pointer_cast<SS>(noneAnimationState());
  if (from && to) {
    to->setColor(from->color());
    to->setNumberOfCorners(from->numberOfCorners());
    to->setIsStar(from->isStar());
    to->setIsFilled(from->isFilled());
    to->setRayInset(from->rayInset());
    to->setOpacity(from->opacity());
    to->setFrameThickness(from->frameThickness());
    to->setFrameColor(from->frameColor());
    to->setShadowColor(from->shadowColor());
    to->setShadowOpacity(from->shadowOpacity());
    to->setShadowRadius(from->shadowRadius());
    to->setShadowAngle(from->shadowAngle());
    to->setShadowDistance(from->shadowDistance());
    to->setCornerRadius(from->cornerRadius());
    to->setDrawsFrame(from->drawsFrame());
    to->setDrawsShadow(from->drawsShadow());
    to->setDrawsBackground(from->drawsBackground());
    to->setBackgroundColor(from->backgroundColor());
  }
  setFillsAround(other.fillsAround());
}

// ---- outlines --------------------------------------------------------------------------------------------------

QList<Point> CompositionShapeObject::polygonVertices(const Rect& rect, float corners, bool star, double rayInset) {
  const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
  const double cx = x + w / 2, cy = y + h / 2;
  const double rx = w / 2, ry = h / 2;
  const double n = star ? 2.0 * double(corners) : double(corners);
  const double d = std::min(w, h) / 3.0 * rayInset;
  const double irx = std::max(0.0, w / 2 - d), iry = std::max(0.0, h / 2 - d);
  QList<Point> vertices;
  if (!(n > 0) || !std::isfinite(n)) return vertices;
  const qsizetype m = qsizetype(std::ceil(n));
  const double step = 2 * kPi / n;
  vertices.reserve(m);
  for (qsizetype i = 0; i < m; ++i) {
    const double a = double(i) * step + kPi / 4;
    const bool inner = star && i % 2 == 0;
    const double px = inner ? irx : rx, py = inner ? iry : ry;
    vertices.append(Point(float(cx + px * std::sin(a)), float(cy + py * std::cos(a))));
  }
  return vertices;
}

QList<Point> CompositionShapeObject::arrowVertices(const Rect& rect) {
  static const int grid[7][2] = {{9, 0}, {18, 6}, {9, 12}, {9, 8}, {0, 8}, {0, 4}, {9, 4}};
  QList<Point> vertices;
  vertices.reserve(7);
  for (const auto& g : grid)
    vertices.append(Point(rect.x() + float(g[0]) * rect.width() / 18.0f, rect.y() + float(g[1]) * rect.height() / 12.0f));
  return vertices;
}

Path CompositionShapeObject::closedPolygon(const QList<Point>& vertices, Point fallback) {
  Path p;
  p.moveTo(vertices.isEmpty() ? fallback : vertices.first());
  for (qsizetype i = 1; i < vertices.size(); ++i) p.lineTo(vertices.at(i));
  p.closePath();
  return p;
}

std::optional<Path> CompositionShapeObject::pathInRect(const Rect& rect, CompositionTime t) const {
  switch (shapeKind_) {
    case kOval: return Path::withOvalInRect(rect);
    case kRectangle: return Path::withRect(rect);
    case kArrow: return closedPolygon(arrowVertices(rect), rect.origin);
    case kPolygon: {
      const bool star = isStarAtTime(t);
      const double inset = rayInsetAtTime(t);
      const QList<Point> vertices = polygonVertices(rect, numberOfCornersAtTime(t), star, inset);
      // With no vertex the outline is the point where the first one would be.
      const QList<Point> first = polygonVertices(rect, 1.0f, false, 0);
      return closedPolygon(vertices, first.isEmpty() ? Point(rect.midX(), rect.midY()) : first.first());
    }
    default: return std::nullopt;
  }
}

// ---- drawing ------------------------------------------------------------------------------------------------------

bool CompositionShapeObject::renderToCompositionRectForExport(const Rect& rect, CompositionTime t, bool forExport,
                                                              int mode, bool) {
  setCurrentMovieTime(objectTimeFor(t));
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx) {
    logLine(QStringLiteral("%1: no current graphics context to draw into").arg(className()));
    return true;
  }
  const bool fullQuality = forExport || mode == kFullQualityMode;
  const bool shadowed = drawsShadowAtTime(t);
  const float w = rect.width(), h = rect.height();

  GraphicsStateSaver saver(*ctx);
  const AffineTransform objectTransform = rotateAndScaleAtTime(t, rect);
  ctx->concatTransform(objectTransform);
  if (forExport) ctx->setImageInterpolation(ImageInterpolation::High);
  const bool filled = isFilledForTime(t);
  if (shadowed && fullQuality) ctx->setShadow(shadowAtTime(t));

  const bool framed = drawsFrameAtTime(t);
  const float thickness = frameThicknessForTime(t);
  const float e = framed ? thickness / 2 : 0;
  const Rect shapeRect = Rect(0, 0, w, h).insetBy(e, e);
  std::optional<Path> path = pathInRect(shapeRect, t);
  if (path && fillsAround_) {
    const QSizeF canvas = objectsContainer() ? objectsContainer()->canvasSize() : QSizeF();
    Path around;
    around.moveTo(0, 0);
    around.lineTo(float(canvas.width()), 0);
    around.lineTo(float(canvas.width()), float(canvas.height()));
    around.lineTo(0, float(canvas.height()));
    around.closePath();
    bool invertible = false;
    const AffineTransform inverse = objectTransform.inverted(&invertible);
    if (invertible) {
      around.transformUsingAffineTransform(inverse);
      path->appendPath(around);
      path->setWindingRule(WindingRule::EvenOdd);
    }
  }
  if (path) path->setLineJoinStyle(LineJoin::Round);

  const float opacity = opacityForTime(t);
  auto fillAndStroke = [&](GraphicsContext& target, float alphaFactor) {
    if (!path) return;
    if (filled) {
      const Color c = colorForTime(t);
      target.setFillColor(c.colorWithAlphaComponent(c.alphaComponent() * alphaFactor));
      target.fillPath(*path);
    }
    if (framed) {
      const Color c = frameColorForTime(t);
      target.setStrokeColor(c.colorWithAlphaComponent(c.alphaComponent() * alphaFactor));
      Path outline = *path;
      outline.setLineWidth(thickness);
      target.strokePath(outline);
    }
  };
  if (fullQuality && ObjectEffects(*this).hasEffectsAtTime(t) && w > 0 && h > 0) {
    Image picture(Size(w, h));
    if (picture.isValid()) {
      {
        ImageFocus focus(picture);
        fillAndStroke(*GraphicsContext::current(), 1.0f);
      }
      drawPictureWithEffects(*this, picture, picture.size(), Rect(0, 0, w, h), t, opacity,
                             CompositingOperation::SourceOver);
    }
    return true;
  }
  if (!path) return true;
  fillAndStroke(*ctx, opacity);
  return true;
}

}  // namespace tvx
