/*
 * Keeps the look of a rectangle on the canvas over time, moves, scales and hit-tests it, and draws
 * a picture into it with corners, frame, shadow and effects. Values live in time-stamped states:
 * the setters go through changeStateForTime, and the readers get a blended value from valueForTime
 * or a fallback. Scaling factors are worked out from the rectangle and the natural size, so
 * changing a factor means changing the rectangle. Hit tests and drawing share a local space whose
 * origin is the rectangle's own corner, joined to the canvas by a transform. Weak links to a
 * transition at either end limit the start, end, split and drawing times.
 */
#include "composition/CompositionRectangularObject.h"

#include <algorithm>
#include <cmath>

#include "clips/FilterChain.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/Geometry.h"
#include "composition/Interpolation.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

using R = CompositionRectangularObject;
using RS = CompositionRectangularState;

TVX_DEFINE_CLASS(CompositionRectangularObject) {
  // Writing goes through the ordinary setters, so a value put back by key gets the same check
  // against self-reference and the same change notices as a direct call.
  b.computed(
       "fromTransition", [](const R& o) { return toVariant(o.fromTransition()); },
       [](R& o, const QVariant& v) { o.setCompositionFromTransition(objectFromVariant<CompositionRectangularObject>(v)); })
      .computed(
          "toTransition", [](const R& o) { return toVariant(o.toTransition()); },
          [](R& o, const QVariant& v) { o.setCompositionToTransition(objectFromVariant<CompositionRectangularObject>(v)); })
      // The filter instances of the effects are kept by the effect model, per object and never
      // archived; the key stays in the undo list and reads as none.
      .computed("instantiatedFilters", [](const R&) { return QVariant(); });
}

namespace {

// Position and size are blended separately, so between two key frames the rectangle can move and
// grow at once.
Rect blendRect(const Rect& a, const Rect& b, double f) {
  return Rect(interpolateFloat(a.x(), b.x(), f), interpolateFloat(a.y(), b.y(), f),
              interpolateFloat(a.width(), b.width(), f), interpolateFloat(a.height(), b.height(), f));
}

// A closed rectangle with circular corners of radius r (raised to 0, lowered to half the smaller
// side), walked from (x, y + r) up the left side and clockwise round the corners; square
// corners for a radius of 0.
Path roundedRectOutline(const Rect& rect, float radius) {
  const float x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
  // A rectangle of 100 by 40 with a radius of 30 gets 20, which turns its short sides into half
  // circles. Without the limit the arcs would overlap.
  const float r = std::min(std::max(radius, 0.0f), std::min(w, h) * 0.5f);
  Path p;
  // Written as a negation so that a NaN radius, which passes through max and min unchanged, also
  // takes the plain rectangle instead of reaching the arcs.
  if (!(r > 0)) {
    p.appendRect(rect);
    return p;
  }
  p.moveTo(x, y + r);
  p.lineTo(x, y + h - r);
  // Each arc is centred one radius in from its corner and begins where the line before it ended:
  // here at 180 degrees, the left side, turning clockwise to 90, the side of greatest y.
  p.appendArc(Point(x + r, y + h - r), r, 180, 90, true);
  p.lineTo(x + w - r, y + h);
  p.appendArc(Point(x + w - r, y + h - r), r, 90, 0, true);
  p.lineTo(x + w, y + r);
  // Clockwise from 0 to 270 is a quarter turn through the negative angles, not three quarters.
  p.appendArc(Point(x + w - r, y + r), r, 0, 270, true);
  p.lineTo(x + r, y);
  p.appendArc(Point(x + r, y + r), r, 270, 180, true);
  p.closePath();
  return p;
}

// Checked before an offscreen image is made: a zero, negative, infinite or NaN side answers false.
bool hasArea(Size s) { return s.width > 0 && s.height > 0 && std::isfinite(s.width) && std::isfinite(s.height); }

}  // namespace

CompositionRectangularObject::CompositionRectangularObject() = default;
CompositionRectangularObject::~CompositionRectangularObject() = default;

// The two default colours serve both as the starting look of a new object and as the fallback of
// the colour readers, so the two uses agree.
Color CompositionRectangularObject::defaultFrameColor() { return Color::deviceRGB(1.0f, 0.1f, 0.1f, 1.0f); }
Color CompositionRectangularObject::defaultShadowColor() { return Color::deviceRGB(0.1f, 0.1f, 0.1f, 1.0f); }

// ---- construction and coding ------------------------------------------------------------------------

void CompositionRectangularObject::initWithCompositionObjectsContainer(
    const Ref<CompositionObjectsContainer>& container) {
  CompositionBaseObject::initWithCompositionObjectsContainer(container);
  // The starting look is part of the new object, not an edit of it.
  UndoManager* um = undoManager();
  // Must stay paired with the enabling call at the end; an early return between them would leave
  // undo registration switched off.
  if (um) um->disableUndoRegistration();
  const CompositionTime zero(0);
  setRectForTime(Rect(), zero);
  setRotationForTime(0, zero);
  setShadowAngleForTime(180.0f, zero);
  setShadowColorForTime(defaultShadowColor(), zero);
  setShadowDistanceForTime(5.0f, zero);
  setShadowOpacityForTime(0.5f, zero);
  setShadowRadiusForTime(5.0f, zero);
  setFrameColorForTime(defaultFrameColor(), zero);
  setFrameThicknessForTime(0, zero);
  // The factor setters resize about the centre of the rectangle, so they have to follow
  // setRectForTime. With a natural size of 100 by 50, the empty rectangle at the origin becomes
  // (-50, -25, 100, 50).
  setXScalingFactorForTime(1.0, zero);
  setYScalingFactorForTime(1.0, zero);
  setDrawsFrameForTime(false, zero);
  setDrawsShadowForTime(false, zero);
  if (um) um->enableUndoRegistration();
}

// The typed readers and writers here work on this state class, so a subclass that answers another
// one should derive it from CompositionRectangularState.
const ClassInfo& CompositionRectangularObject::stateClass() const { return CompositionRectangularState::staticClass(); }

QStringList CompositionRectangularObject::undoKeyPaths() const {
  // Built once, at the first call, and shared by all objects. The transition keys must match the
  // names the setters pass to willChangeValueForKey.
  static const QStringList paths =
      CompositionBaseObject::undoKeyPaths() + QStringList{"fromTransition", "toTransition", "instantiatedFilters"};
  return paths;
}

QString CompositionRectangularObject::description() const {
  return CompositionBaseObject::description() +
         QStringLiteral("\n fromTransition: %1").arg(quintptr(fromTransition().get()), 0, 16) +
         QStringLiteral("\n toTransition:   %1").arg(quintptr(toTransition().get()), 0, 16);
}

void CompositionRectangularObject::encodeWithCoder(KeyedArchiver& coder) const {
  CompositionBaseObject::encodeWithCoder(coder);
  // A link is written only while its transition is still alive; decoding takes a missing key as no
  // transition.
  if (auto from = fromTransition()) coder.encodeObject(from, QStringLiteral("key_fromObjectTransition"));
  if (auto to = toTransition()) coder.encodeObject(to, QStringLiteral("key_toObjectTransition"));
}

bool CompositionRectangularObject::initWithCoder(KeyedUnarchiver& coder) {
  if (!CompositionBaseObject::initWithCoder(coder)) return false;
  // Answers true for a missing key, leaving the link empty, and false only for a stored value that
  // cannot serve as a transition.
  auto transition = [&](const QString& key, WeakRef<CompositionRectangularObject>* out) {
    const QVariant v = coder.decodeObjectForKey(key);
    if (!v.isValid()) return true;
    auto decoded = objectFromVariant<CompositionRectangularObject>(v);
    *out = decoded;
    // The decoded reference is null when the stored object is of another class. An object naming
    // itself is refused here just as the setters refuse it.
    if (!decoded || decoded.get() == this) {
      coder.failWithError(QStringLiteral("\"%1\" of %2 is not a visible object").arg(key, className()));
      return false;
    }
    return true;
  };
  if (!transition(QStringLiteral("key_fromObjectTransition"), &fromObjectTransition_) ||
      !transition(QStringLiteral("key_toObjectTransition"), &toObjectTransition_))
    return false;
  // Also catches an error that the coder recorded without either link failing.
  return !coder.hasError();
}

// ---- readers and writers --------------------------------------------------------------------------------

float CompositionRectangularObject::number(CompositionTime t, float (RS::*get)() const, float fallback) const {
  // The member pointer picks the state's getter, so the numeric properties share one path:
  // valueForTime finds the states, this blend joins their values, and the fallback stands in when
  // there is no value to read.
  return valueForTime<RS, float>(
      t, [get](const RS& s) { return (s.*get)(); }, [](float a, float b, double f) { return interpolateFloat(a, b, f); },
      fallback);
}

Color CompositionRectangularObject::color(CompositionTime t, Color (RS::*get)() const, const Color& fallback) const {
  return valueForTime<RS, Color>(
      t, [get](const RS& s) { return (s.*get)(); },
      [](const Color& a, const Color& b, double f) { return blendColor(a, b, f); }, fallback);
}

bool CompositionRectangularObject::flag(CompositionTime t, bool (RS::*get)() const, bool fallback) const {
  // A switch has no value halfway between on and off, so takeFirst is passed where the other
  // readers pass a blend.
  return valueForTime<RS, bool>(t, [get](const RS& s) { return (s.*get)(); }, takeFirst<bool>, fallback);
}

Rect CompositionRectangularObject::rectForTime(CompositionTime t) const {
  return valueForTime<RS, Rect>(t, [](const RS& s) { return s.rect(); }, blendRect, Rect());
}

Rect CompositionRectangularObject::scaledRectForTime(CompositionTime t) const {
  // Blends the scaled rectangles of the states themselves; it does not scale the result of
  // rectForTime.
  return valueForTime<RS, Rect>(t, [](const RS& s) { return s.scaledRect(); }, blendRect, Rect());
}

void CompositionRectangularObject::setRectForTime(const Rect& rect, CompositionTime t) {
  changeStateForTime(t, [&](RS& s) { s.setRect(rect); });
}

float CompositionRectangularObject::xPositionForTime(CompositionTime t) const { return number(t, &RS::xPosition, 0); }
void CompositionRectangularObject::setXPositionForTime(float x, CompositionTime t) {
  changeStateForTime(t, [x](RS& s) { s.setXPosition(x); });
}
float CompositionRectangularObject::yPositionForTime(CompositionTime t) const {
  return number(t, &RS::yPosition, 1.0f);
}
void CompositionRectangularObject::setYPositionForTime(float y, CompositionTime t) {
  changeStateForTime(t, [y](RS& s) { s.setYPosition(y); });
}
float CompositionRectangularObject::rotationForTime(CompositionTime t) const { return number(t, &RS::rotation, 0); }
void CompositionRectangularObject::setRotationForTime(float v, CompositionTime t) {
  changeStateForTime(t, [v](RS& s) { s.setRotation(v); });
}
float CompositionRectangularObject::opacityForTime(CompositionTime t) const { return number(t, &RS::opacity, 1.0f); }
void CompositionRectangularObject::setOpacityForTime(float v, CompositionTime t) {
  changeStateForTime(t, [v](RS& s) { s.setOpacity(v); });
}
float CompositionRectangularObject::frameThicknessForTime(CompositionTime t) const {
  return number(t, &RS::frameThickness, 0);
}
void CompositionRectangularObject::setFrameThicknessForTime(float v, CompositionTime t) {
  changeStateForTime(t, [v](RS& s) { s.setFrameThickness(v); });
}
Color CompositionRectangularObject::frameColorForTime(CompositionTime t) const {
  return color(t, &RS::frameColor, defaultFrameColor());
}
void CompositionRectangularObject::setFrameColorForTime(const Color& c, CompositionTime t) {
  changeStateForTime(t, [&c](RS& s) { s.setFrameColor(c); });
}
bool CompositionRectangularObject::drawsFrameAtTime(CompositionTime t) const { return flag(t, &RS::drawsFrame, false); }
void CompositionRectangularObject::setDrawsFrameForTime(bool on, CompositionTime t) {
  changeStateForTime(t, [on](RS& s) { s.setDrawsFrame(on); });
}
Color CompositionRectangularObject::shadowColorForTime(CompositionTime t) const {
  return color(t, &RS::shadowColor, defaultShadowColor());
}
void CompositionRectangularObject::setShadowColorForTime(const Color& c, CompositionTime t) {
  changeStateForTime(t, [&c](RS& s) { s.setShadowColor(c); });
}
float CompositionRectangularObject::shadowOpacityForTime(CompositionTime t) const {
  return number(t, &RS::shadowOpacity, 0.5f);
}
void CompositionRectangularObject::setShadowOpacityForTime(float v, CompositionTime t) {
  changeStateForTime(t, [v](RS& s) { s.setShadowOpacity(v); });
}
float CompositionRectangularObject::shadowRadiusForTime(CompositionTime t) const {
  return number(t, &RS::shadowRadius, 5.0f);
}
void CompositionRectangularObject::setShadowRadiusForTime(float v, CompositionTime t) {
  changeStateForTime(t, [v](RS& s) { s.setShadowRadius(v); });
}
float CompositionRectangularObject::shadowAngleForTime(CompositionTime t) const {
  return number(t, &RS::shadowAngle, 180.0f);
}
void CompositionRectangularObject::setShadowAngleForTime(float v, CompositionTime t) {
  changeStateForTime(t, [v](RS& s) { s.setShadowAngle(v); });
}
float CompositionRectangularObject::shadowDistanceForTime(CompositionTime t) const {
  return number(t, &RS::shadowDistance, 5.0f);
}
void CompositionRectangularObject::setShadowDistanceForTime(float v, CompositionTime t) {
  changeStateForTime(t, [v](RS& s) { s.setShadowDistance(v); });
}
bool CompositionRectangularObject::drawsShadowAtTime(CompositionTime t) const {
  return flag(t, &RS::drawsShadow, false);
}
void CompositionRectangularObject::setDrawsShadowForTime(bool on, CompositionTime t) {
  changeStateForTime(t, [on](RS& s) { s.setDrawsShadow(on); });
}
float CompositionRectangularObject::cornerRadiusForTime(CompositionTime t) const {
  return number(t, &RS::cornerRadius, 0);
}
void CompositionRectangularObject::setCornerRadiusForTime(float v, CompositionTime t) {
  changeStateForTime(t, [v](RS& s) { s.setCornerRadius(v); });
}

void CompositionRectangularObject::increaseXByForTime(float delta, CompositionTime t) {
  // The step is added to the blended value at this time, not to the value of the nearest key
  // frame.
  setXPositionForTime(xPositionForTime(t) + delta, t);
}

void CompositionRectangularObject::increaseYByForTime(float delta, CompositionTime t) {
  setYPositionForTime(yPositionForTime(t) + delta, t);
}

// ---- scaling ----------------------------------------------------------------------------------------------

double CompositionRectangularObject::xScalingFactorForTime(CompositionTime t) const {
  // Derived from the current rectangle and not read from the state: a width of 300 over a natural
  // width of 200 gives 1.5. A natural width of 0 gives an infinite or NaN result, which the factor
  // setters ignore.
  return double(rectForTime(t).width() / originalSize().width);
}

double CompositionRectangularObject::yScalingFactorForTime(CompositionTime t) const {
  return double(rectForTime(t).height() / originalSize().height);
}

double CompositionRectangularObject::ratioForTime(CompositionTime t) const {
  // Height factor over width factor: 1 means the natural proportions, and factors of 2 across and
  // 1 up give 0.5.
  return yScalingFactorForTime(t) / xScalingFactorForTime(t);
}

void CompositionRectangularObject::setXScalingFactorForTime(double s, CompositionTime t) {
  // Has to come before the lower limit, because std::max would hand a NaN on unchanged and it
  // would end up in the rectangle.
  if (!std::isfinite(s)) return;
  s = std::max(s, kMinimumScalingFactor);
  const Rect r = rectForTime(t);
  const float width = float(double(originalSize().width) * s);
  // Half the change in width goes to each side, so the centre stays put: x 10 and width 100 scaled
  // to width 60 give x 30.
  setRectForTime(Rect(r.x() + (r.width() - width) * 0.5f, r.y(), width, r.height()), t);
}

void CompositionRectangularObject::setYScalingFactorForTime(double s, CompositionTime t) {
  if (!std::isfinite(s)) return;
  s = std::max(s, kMinimumScalingFactor);
  const Rect r = rectForTime(t);
  const float height = float(double(originalSize().height) * s);
  setRectForTime(Rect(r.x(), r.y() + (r.height() - height) * 0.5f, r.width(), height), t);
}

void CompositionRectangularObject::setScalingFactorForTime(double s, CompositionTime t) {
  if (!std::isfinite(s)) return;
  s = std::max(s, kMinimumScalingFactor);
  // Read before the width changes, since it depends on the width. Factors of 2 and 1 with a new
  // factor of 3 give a ratio of 0.5, then 3 across and 1.5 up; read afterwards, the ratio would
  // already be distorted.
  const double ratio = ratioForTime(t);
  setXScalingFactorForTime(s, t);
  setYScalingFactorForTime(ratio * s, t);
}

void CompositionRectangularObject::setRatioForTime(double r, CompositionTime t) {
  // Only the height changes; the width is the reference. A product that is not finite is dropped
  // by the height setter.
  setYScalingFactorForTime(xScalingFactorForTime(t) * r, t);
}

void CompositionRectangularObject::fillStateWithInterpolatedValuesForTime(CompositionBaseState& state,
                                                                          CompositionTime t) {
  // Null for a state of another class, which then gets only what the base class fills in.
  auto* s = dynamic_cast<RS*>(&state);
  if (isAnimationEnabled() && s) {
    // The state receives the values the animation already shows at this time, so a key frame
    // filled this way starts from the present look instead of from defaults.
    s->setRect(rectForTime(t));
    s->setOpacity(opacityForTime(t));
    s->setRotation(rotationForTime(t));
    s->setFrameThickness(frameThicknessForTime(t));
    s->setFrameColor(frameColorForTime(t));
    s->setShadowColor(shadowColorForTime(t));
    s->setShadowRadius(shadowRadiusForTime(t));
    s->setShadowOpacity(shadowOpacityForTime(t));
    s->setShadowDistance(shadowDistanceForTime(t));
    s->setShadowAngle(shadowAngleForTime(t));
    s->setCornerRadius(cornerRadiusForTime(t));
    s->setDrawsFrame(drawsFrameAtTime(t));
    s->setDrawsShadow(drawsShadowAtTime(t));
    // Without a natural size the quotients are not finite: the key frame keeps its factors.
    s->setXScalingFactor(xScalingFactorForTime(t));
    s->setYScalingFactor(yScalingFactorForTime(t));
  }
  CompositionBaseObject::fillStateWithInterpolatedValuesForTime(state, t);
}

// ---- editing -----------------------------------------------------------------------------------------------

void CompositionRectangularObject::revertAtTime(CompositionTime t) {
  // Gathers the three changes into one undo step, open until the function returns.
  UndoGrouping group(undoManager());
  setRectForTime(Rect(Point(0, 0), originalSize()), t);
  setRotationForTime(0, t);
  setOpacityForTime(1.0f, t);
}

// Works on the box around the rotated object, so what is seen lines up and not the unrotated
// rectangle. Criteria 0, 1 and 2 place its left edge, centre and right edge at v; 5, 4 and 3 place
// its lowest y, centre and highest y; 7 and 6 repeat the two centres. Another number moves
// nothing.
void CompositionRectangularObject::alignWithValueAtTime(int criterion, float v, CompositionTime t) {
  const Rect e = enclosingRectAtTime(t);
  float nx = e.x(), ny = e.y();
  switch (criterion) {
    case 0: nx = v; break;
    case 1:
    case 7: nx = v - 0.5f * e.width(); break;
    case 2: nx = v - e.width(); break;
    case 3: ny = v - e.height(); break;
    case 4:
    case 6: ny = v - 0.5f * e.height(); break;
    case 5: ny = v; break;
    default: break;
  }
  const Rect r = rectForTime(t);
  // The shift found for the box is applied to the rectangle, which holds because moving does not
  // alter the rotation. A box at x 10 of width 40 with its right edge sent to 100 goes to 60, so
  // the rectangle moves by 50.
  setRectForTime(r.offsetBy(nx - e.x(), ny - e.y()), t);
}

void CompositionRectangularObject::scaleToFitInCanvas() {
  auto container = objectsContainer();
  if (!container) return;
  const QSizeF canvas = container->canvasSize();
  const Size natural = originalSize();
  // An object smaller than the canvas both ways is left as it is, neither enlarged nor centred. If
  // even one side equals or exceeds the canvas, it goes on.
  if (canvas.width() > natural.width && canvas.height() > natural.height) return;
  const CompositionTime zero(0);
  // The smaller quotient makes both sides fit. A natural 4000 by 3000 on a canvas of 1920 by 1080
  // gives the smaller of 0.36 and 0.48; with a ratio of 1 the result is 1440 by 1080, placed at
  // (240, 0).
  const double s = std::min(canvas.height() / natural.height, canvas.width() / natural.width);
  setScalingFactorForTime(s, zero);
  Rect r = rectForTime(zero);
  r.origin = Point(float((canvas.width() - r.width()) * 0.5), float((canvas.height() - r.height()) * 0.5));
  setRectForTime(r, zero);
}

// Shifts each key frame by the same amount, so the path of the motion keeps its shape. Without key
// frames the single state used for no animation is moved instead.
void CompositionRectangularObject::moveObjectOverEntireLifeTimeByPoint(Point delta) {
  if (states().isEmpty()) {
    if (auto s = std::dynamic_pointer_cast<RS>(noneAnimationState())) s->moveByPoint(delta);
    return;
  }
  for (const auto& state : states())
    if (auto s = std::dynamic_pointer_cast<RS>(state)) s->moveByPoint(delta);
}

Rect CompositionRectangularObject::rectForResizeWithHandle(int handle, Point delta, bool proportional,
                                                           const Rect& from) const {
  float dx = delta.x, dy = delta.y;
  // Handle -1 stands for the whole object: it is moved and its size kept, whatever the
  // proportional flag says.
  if (handle == -1) return from.offsetBy(dx, dy);
  if (proportional) {
    if (wantsRectSetInsteadOfScaling()) {
      const Size o = originalSize();
      if (o.width != 0) {
        // The vertical step follows from the horizontal one by the natural proportions. On handles
        // 1 and 3 width and height answer to opposite signs, hence the change of sign: with a
        // natural 200 by 100, dragging handle 1 by 20 gives -10, so the width grows by 20 and the
        // height by 10.
        dy = dx * o.height / o.width;
        if (handle == 1 || handle == 3) dy = -dy;
      }
    } else if (handle == 0 || handle == 1) {
      dy = 0;
    }
  }
  float x = from.x(), y = from.y(), w = from.width(), h = from.height();
  // Handles are numbered as in handleAtPointAtTime: 0 lowest x and y, 1 highest x with lowest y, 2
  // highest both, 3 lowest x with highest y. The opposite corner stays fixed, so a handle on a low
  // side moves the origin and takes the same amount off the size.
  switch (handle) {
    case 0: x += dx; y += dy; w -= dx; h -= dy; break;
    case 1: y += dy; w += dx; h -= dy; break;
    case 2: w += dx; h += dy; break;
    case 3: x += dx; w -= dx; h += dy; break;
    default: break;
  }
  return Rect(x, y, w, h);
}

// ---- geometry on the canvas ------------------------------------------------------------------------------------

std::array<Point, 4> CompositionRectangularObject::rotatedHandlePositionsAtTime(CompositionTime t) const {
  // The corners of the object's own area mapped through its drawing transform: where the
  // rectangle's corners are drawn, rotated about the rectangle's centre.
  const Rect r = rectForTime(t);
  const AffineTransform m = rotateAndScaleAtTime(t, r);
  std::array<Point, 4> corners = pointsFromRect(Rect(0, 0, r.width(), r.height()));
  for (Point& p : corners) p = m.transformPoint(p);
  return corners;
}

Rect CompositionRectangularObject::enclosingRectAtTime(CompositionTime t) const {
  const std::array<Point, 4> c = rotatedHandlePositionsAtTime(t);
  // Starts from a real corner and not from zero, which would stretch the box to the canvas origin.
  // A 100 by 50 rectangle at (0, 0) after a quarter turn about its centre gives (25, -25, 50,
  // 100).
  float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
  for (const Point& p : c) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool CompositionRectangularObject::rectContainsPointAtTime(Point p, CompositionTime t) const {
  // Tests the unrotated rectangle; drawnAreaContainsPointAtTime is the test that follows the
  // transform.
  return rectForTime(t).contains(p);
}

bool CompositionRectangularObject::drawnAreaContainsPointAtTime(Point p, CompositionTime t) const {
  const Rect r = rectForTime(t);
  bool ok = false;
  // Taking the point back into local space allows a plain test against an upright rectangle at the
  // origin. A transform without an inverse covers no area, so nothing is hit.
  const AffineTransform inverse = handleTransformAtTime(t, r).inverted(&ok);
  if (!ok) return false;
  return Rect(0, 0, r.width(), r.height()).contains(inverse.transformPoint(p));
}

int CompositionRectangularObject::handleAtPointAtTime(Point p, CompositionTime t, float handleSize) const {
  const Rect r = rectForTime(t);
  bool ok = false;
  const AffineTransform inverse = handleTransformAtTime(t, r).inverted(&ok);
  if (!ok) return -1;
  // The inverse gives coordinates counted from the rectangle's corner, while the handle corners
  // below include the origin, so it is added back.
  const Point local = inverse.transformPoint(p) + r.origin;
  const Point corners[4] = {Point(r.minX(), r.minY()), Point(r.maxX(), r.minY()), Point(r.maxX(), r.maxY()),
                            Point(r.minX(), r.maxY())};
  const float half = handleSize * 0.5f;
  // The squares are tested in the object's own space, so they turn with it. Where they overlap on
  // a small object, the lowest number wins.
  for (int i = 0; i < 4; ++i)
    if (Rect(corners[i].x - half, corners[i].y - half, handleSize, handleSize).contains(local)) return i;
  return -1;
}

// ---- timeline ----------------------------------------------------------------------------------------------------

CompositionTransitionTiming* CompositionRectangularObject::fromTiming() const {
  // The container owns the transition: the pointer stays valid while the caller works.
  return dynamic_cast<CompositionTransitionTiming*>(fromObjectTransition_.lock().get());
}

// Null when there is no transition, when it is gone, or when it does not offer the timing
// interface; callers must check.
CompositionTransitionTiming* CompositionRectangularObject::toTiming() const {
  return dynamic_cast<CompositionTransitionTiming*>(toObjectTransition_.lock().get());
}

void CompositionRectangularObject::setStartTime(CompositionTime t) {
  if (!t.isFinite()) {
    CompositionBaseObject::setStartTime(t);  // logs and ignores it
    return;
  }
  // The upper bound is raised to 0 because std::clamp requires its bounds in order, which an end
  // time below 0 would break.
  CompositionTime v = std::clamp(t, CompositionTime(0), std::max(endTime(), CompositionTime(0)));
  CompositionTransitionTiming* to = toTiming();
  // The start may not pass the earliest end the closing transition allows.
  if (to && to->earliestGlobalEndTime() < v) v = to->earliestGlobalEndTime();
  const CompositionTime old = startTime();
  CompositionBaseObject::setStartTime(v);
  // The transition is looked up again because the base call ran in between. The difference is
  // positive when the start moved earlier: from 5 to 3 passes 2.
  if ((to = toTiming())) to->startTimeMovedBy(old - v);
}

void CompositionRectangularObject::setEndTime(CompositionTime t) {
  CompositionTransitionTiming* from = fromTiming();
  // Mirrors setStartTime: the end may not come before the latest start the opening transition
  // allows.
  if (from && t < from->latestGlobalStartTime()) t = from->latestGlobalStartTime();
  CompositionBaseObject::setEndTime(t);
}

bool CompositionRectangularObject::needsToDrawAtTime(CompositionTime t) const {
  const CompositionTransitionTiming* from = fromTiming();
  const CompositionTransitionTiming* to = toTiming();
  // The object draws itself only between its transitions, from the end of the opening one to the
  // start of the closing one. Without a transition its snapped start or end applies, and both
  // limits count as inside.
  const CompositionTime s = from ? from->transitionEndTimeInGlobalTime() : snapStartTime();
  const CompositionTime e = to ? to->transitionStartTimeInGlobalTime() : snapEndTime();
  return s <= t && t <= e;
}

bool CompositionRectangularObject::canBeSplitAtGlobalTime(CompositionTime t) const {
  // A split outside the span would leave a half of length 0.
  if (!CompositionBaseObject::canBeSplitAtGlobalTime(t)) return false;
  // The transition times compared below count from the object's start, so the global time is
  // converted first: a start of 10 and a split at 12 give 2, refused if the opening transition
  // ends at 3.
  const double d = t - snapStartTime();
  if (const auto* from = fromTiming(); from && d < from->transitionEndTime()) return false;
  if (const auto* to = toTiming(); to && d > to->transitionStartTime()) return false;
  return true;
}

void CompositionRectangularObject::prepareForDeletion() {
  if (auto container = objectsContainer()) {
    // Strong references to both are taken before the first removal, so neither transition can
    // vanish while the container is working on them.
    const Ref<CompositionRectangularObject> from = fromTransition(), to = toTransition();
    if (from) container->removeObject(from.get());
    if (to) container->removeObject(to.get());
  }
  CompositionBaseObject::prepareForDeletion();
}

void CompositionRectangularObject::setCompositionFromTransition(const Ref<CompositionRectangularObject>& transition) {
  if (transition.get() == this) return;
  // The assignment must lie between the two notices, so that an observer can read the old value at
  // the first and the new one at the second. A null reference clears the link.
  willChangeValueForKey(QStringLiteral("fromTransition"));
  fromObjectTransition_ = transition;
  didChangeValueForKey(QStringLiteral("fromTransition"));
}

void CompositionRectangularObject::setCompositionToTransition(const Ref<CompositionRectangularObject>& transition) {
  if (transition.get() == this) return;
  willChangeValueForKey(QStringLiteral("toTransition"));
  toObjectTransition_ = transition;
  didChangeValueForKey(QStringLiteral("toTransition"));
}

// ---- drawing --------------------------------------------------------------------------------------------------------

bool CompositionRectangularObject::renderToCompositionRectForExport(const Rect&, CompositionTime, bool, int, bool) {
  // Draws nothing by itself and reports that; the two callers below pass through here, so a
  // drawing subclass supplies its picture at this point.
  return false;
}

bool CompositionRectangularObject::renderToCompositionRect(const Rect& rect, CompositionTime t) {
  auto container = objectsContainer();
  const bool forExport = container && container->isInExport();
  // An object without a container counts as a full-quality preview.
  const int mode = container ? container->previewRenderMode() : kFullQualityMode;
  return renderToCompositionRectForExport(rect, t, forExport, mode, true);
}

bool CompositionRectangularObject::synchronouslyRenderToRect(const Rect& rect, CompositionTime t) {
  // Ignores the container's export state and preview mode, so the result is the same whichever is
  // set.
  return renderToCompositionRectForExport(rect, t, true, kFullQualityMode, false);
}

AffineTransform CompositionRectangularObject::rotateAndScaleAtTime(CompositionTime t, const Rect& rect, double xs,
                                                                   double ys) const {
  // The turn is made about the centre in local space, before the shift to the canvas is appended.
  // In the reverse order the object would swing about a point near the canvas origin.
  AffineTransform m = scaleAndRotateAtPointTransform(Point(rect.width() * 0.5f, rect.height() * 0.5f), xs, ys,
                                                     rotationForTime(t));
  m.append(AffineTransform::translation(rect.x(), rect.y()));
  return m;
}

AffineTransform CompositionRectangularObject::rotateAndScaleAtTime(CompositionTime t, const Rect& rect) const {
  return rotateAndScaleAtTime(t, rect, 1.0, 1.0);
}

Shadow CompositionRectangularObject::shadowAtTime(CompositionTime t) const {
  const float d = shadowDistanceForTime(t);
  // The factor turns degrees into radians.
  const float a = float(double(shadowAngleForTime(t)) * 0.017453292519943295);
  Shadow shadow;
  shadow.color = shadowColorForTime(t).colorWithAlphaComponent(shadowOpacityForTime(t));
  shadow.blurRadius = shadowRadiusForTime(t);
  // The angle counts from the positive y axis towards positive x, hence sine for x and cosine for
  // y. Distance 5 gives about (0, 5) at 0 degrees, (5, 0) at 90 and (0, -5) at 180.
  shadow.offset = Size(d * std::sin(a), d * std::cos(a));
  return shadow;
}

bool CompositionRectangularObject::drawPictureWithEffectsAtTime(const Image& picture, const Rect& destination,
                                                                CompositionTime t, float opacity,
                                                                CompositingOperation operation) {
  return drawPictureWithEffects(*this, picture, picture.size(), destination, t, opacity, operation);
}

bool CompositionRectangularObject::drawPictureAtTime(const Image& source, const Rect& rect, CompositionTime t,
                                                     bool forExport, int mode, CompositingOperation operation) {
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx) {
    logLine(QStringLiteral("%1: no current graphics context to draw into").arg(className()));
    return false;
  }
  const bool fullQuality = forExport || mode == kFullQualityMode;
  const bool shadowed = drawsShadowAtTime(t);
  const float radius = cornerRadiusForTime(t);
  const Size size = rect.size;
  Image picture = source;

  // Restores the context on each way out, so the transform, interpolation and shadow set below do
  // not reach later drawing.
  GraphicsStateSaver saver(*ctx);
  ctx->concatTransform(rotateAndScaleAtTime(t, rect));
  // From here on the origin is the rectangle's corner, because the transform already holds its
  // position.
  Rect destination(0, 0, size.width, size.height);
  if (forExport) ctx->setImageInterpolation(ImageInterpolation::High);
  // Set before anything is drawn, so that the finished picture casts it.
  if (shadowed && fullQuality) ctx->setShadow(shadowAtTime(t));

  // Corners are cut in an offscreen image because a clip on the target context would also cut off
  // the shadow outside the outline.
  if (radius > 0 && picture.isValid() && hasArea(size)) {
    Image rounded(size);
    {
      ImageFocus focus(rounded);
      roundedRectOutline(destination, radius).addClip();
      picture.drawInRect(destination, Rect(), CompositingOperation::SourceOver, 1.0f);
    }
    picture = rounded;
  }
  if (drawsFrameAtTime(t)) {
    // The stroke is centred on the picture's edge: half over the picture, half outside it.
    const float thickness = frameThicknessForTime(t);
    // Room for a full thickness is added on each side. A 200 by 100 picture with thickness 10
    // makes a 220 by 120 image with the picture at (10, 10), and the stroke covers 5 to 15 from
    // the image's edge.
    const Size framedSize(size.width + 2 * thickness, size.height + 2 * thickness);
    if (hasArea(framedSize)) {
      Image framed(framedSize);
      {
        ImageFocus focus(framed);
        const Rect inner(thickness, thickness, size.width, size.height);
        // The frame is stroked even without a picture, so an object with nothing to show still
        // gets its outline.
        if (picture.isValid()) picture.drawInRect(inner, Rect(), CompositingOperation::SourceOver, 1.0f);
        Path outline = roundedRectOutline(inner, radius);
        outline.setLineWidth(thickness);
        frameColorForTime(t).setStroke();
        outline.stroke();
      }
      picture = framed;
      // The negative origin cancels the added margin, so the picture stays where it was without a
      // frame.
      destination = Rect(-thickness, -thickness, framedSize.width, framedSize.height);
    }
  }
  // Having nothing to draw counts as success; false is kept for a missing graphics context.
  if (!picture.isValid()) return true;
  const float opacity = opacityForTime(t);
  // Opacity is applied once to the finished picture, so picture and frame fade together. Effects
  // run only at full quality, and if they answer false the plain drawing below takes over.
  if (fullQuality && drawPictureWithEffectsAtTime(picture, destination, t, opacity, operation)) return true;
  picture.drawInRect(destination, Rect(), operation, opacity);
  return true;
}

}  // namespace tvx
