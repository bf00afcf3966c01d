#include "composition/CompositionRectangularState.h"

#include <cmath>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Strings.h"

namespace tvx {

using S = CompositionRectangularState;

TVX_DEFINE_CLASS(CompositionRectangularState) {
  b.property("xScalingFactor", &S::xScalingFactor, &S::setXScalingFactor)
      .property("yScalingFactor", &S::yScalingFactor, &S::setYScalingFactor)
      .property("rect", &S::rect, &S::setRect)
      .property("opacity", &S::opacity, &S::setOpacity)
      .property("rotation", &S::rotation, &S::setRotation)
      .property("frameThickness", &S::frameThickness, &S::setFrameThickness)
      .property("frameColor", &S::frameColor, &S::setFrameColor)
      .property("shadowColor", &S::shadowColor, &S::setShadowColor)
      .property("shadowOpacity", &S::shadowOpacity, &S::setShadowOpacity)
      .property("shadowRadius", &S::shadowRadius, &S::setShadowRadius)
      .property("shadowAngle", &S::shadowAngle, &S::setShadowAngle)
      .property("shadowDistance", &S::shadowDistance, &S::setShadowDistance)
      .property("cornerRadius", &S::cornerRadius, &S::setCornerRadius)
      .property("drawsFrame", &S::drawsFrame, &S::setDrawsFrame)
      .property("drawsShadow", &S::drawsShadow, &S::setDrawsShadow)
      .property("drawsBackground", &S::drawsBackground, &S::setDrawsBackground)
      .property("backgroundColor", &S::backgroundColor, &S::setBackgroundColor);
}

namespace {
bool finiteRect(const Rect& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}
}  // namespace

void CompositionRectangularState::initWithCompositionBaseObject(const Ref<CompositionBaseObject>& object) {
  CompositionBaseState::initWithCompositionBaseObject(object);
  xScalingFactor_ = 1.0;
  yScalingFactor_ = 1.0;
  rect_ = Rect();
  opacity_ = 1.0f;
  rotation_ = 0;
  frameThickness_ = 0;
  frameColor_ = Color::deviceRGB(1, 0, 0, 1);
  shadowColor_ = Color::deviceRGB(0, 0, 0, 1);
  shadowOpacity_ = shadowRadius_ = shadowAngle_ = shadowDistance_ = cornerRadius_ = 0;
  drawsFrame_ = drawsShadow_ = drawsBackground_ = false;
  backgroundColor_ = Color();
}

Ref<CompositionBaseState> CompositionRectangularState::copy() const {
  Ref<CompositionBaseState> made = CompositionBaseState::copy();
  auto c = std::dynamic_pointer_cast<CompositionRectangularState>(made);
  if (!c) return made;
  c->xScalingFactor_ = xScalingFactor_;
  c->yScalingFactor_ = yScalingFactor_;
  c->rect_ = rect_;  // as stored, a zero rect included
  c->opacity_ = opacity_;
  c->rotation_ = rotation_;
  c->frameThickness_ = frameThickness_;
  c->frameColor_ = frameColor_;
  c->shadowColor_ = shadowColor_;
  c->shadowOpacity_ = shadowOpacity_;
  c->shadowRadius_ = shadowRadius_;
  c->shadowAngle_ = shadowAngle_;
  c->shadowDistance_ = shadowDistance_;
  c->cornerRadius_ = cornerRadius_;
  c->drawsFrame_ = drawsFrame_;
  c->drawsShadow_ = drawsShadow_;
  c->drawsBackground_ = drawsBackground_;
  c->backgroundColor_ = backgroundColor_;
  return made;
}

QStringList CompositionRectangularState::undoKeyPaths() const {
  static const QStringList paths = CompositionBaseState::undoKeyPaths() +
                                   QStringList{"xScalingFactor", "yScalingFactor", "rect",           "opacity",
                                               "rotation",       "frameThickness", "frameColor",     "shadowColor",
                                               "shadowOpacity",  "shadowRadius",   "shadowAngle",    "shadowDistance",
                                               "cornerRadius",   "drawsFrame",     "drawsShadow",    "drawsBackground",
                                               "backgroundColor"};
  return paths;
}

// ---- values -----------------------------------------------------------------------------------------

void CompositionRectangularState::setRect(const Rect& rect) {
  if (rect.width() == 0 || rect.height() == 0 || !finiteRect(rect)) return;
  setAndNotify(rect_, rect, QStringLiteral("rect"));
}

void CompositionRectangularState::setXPosition(float x) {
  setRect(Rect(x, rect_.y(), rect_.width(), rect_.height()));
}

void CompositionRectangularState::setYPosition(float y) {
  setRect(Rect(rect_.x(), y, rect_.width(), rect_.height()));
}

void CompositionRectangularState::moveByPoint(Point delta) {
  setRect(Rect(rect_.x() + delta.x, rect_.y() + delta.y, rect_.width(), rect_.height()));
}

Rect CompositionRectangularState::scaledRect() const {
  return Rect(rect_.x(), rect_.y(), float(double(rect_.width()) * xScalingFactor_),
              float(double(rect_.height()) * yScalingFactor_));
}

void CompositionRectangularState::setXScalingFactor(double factor) {
  if (!std::isfinite(factor)) return;
  setAndNotify(xScalingFactor_, factor, QStringLiteral("xScalingFactor"));
}

void CompositionRectangularState::setYScalingFactor(double factor) {
  if (!std::isfinite(factor)) return;
  setAndNotify(yScalingFactor_, factor, QStringLiteral("yScalingFactor"));
}

void CompositionRectangularState::setNumber(float& field, float value, const QString& key) {
  if (!std::isfinite(value)) return;
  setAndNotify(field, value, key);
}

void CompositionRectangularState::setOpacity(float v) { setNumber(opacity_, v, QStringLiteral("opacity")); }
void CompositionRectangularState::setRotation(float v) { setNumber(rotation_, v, QStringLiteral("rotation")); }
void CompositionRectangularState::setFrameThickness(float v) {
  setNumber(frameThickness_, v, QStringLiteral("frameThickness"));
}
void CompositionRectangularState::setShadowOpacity(float v) {
  setNumber(shadowOpacity_, v, QStringLiteral("shadowOpacity"));
}
void CompositionRectangularState::setShadowRadius(float v) {
  setNumber(shadowRadius_, v, QStringLiteral("shadowRadius"));
}
void CompositionRectangularState::setShadowAngle(float v) { setNumber(shadowAngle_, v, QStringLiteral("shadowAngle")); }
void CompositionRectangularState::setShadowDistance(float v) {
  setNumber(shadowDistance_, v, QStringLiteral("shadowDistance"));
}
void CompositionRectangularState::setCornerRadius(float v) {
  setNumber(cornerRadius_, v, QStringLiteral("cornerRadius"));
}

// ---- differences ----------------------------------------------------------------------------------------

QStringList CompositionRectangularState::differencesToState(const CompositionBaseState* next) const {
  QStringList names = CompositionBaseState::differencesToState(next);
  const auto* o = dynamic_cast<const CompositionRectangularState*>(next);
  if (!o) return names;
  auto add = [&](const char* key) { names.append(localizedString(QString::fromLatin1(key))); };
  if (rect_.origin != o->rect_.origin) add("_State_Difference_Position");
  if (rect_.size != o->rect_.size) add("_State_Difference_Size");
  if (xScalingFactor_ != o->xScalingFactor_ || yScalingFactor_ != o->yScalingFactor_) add("_State_Difference_Scaling");
  if (opacity_ != o->opacity_) add("_State_Difference_Opacity");
  if (rotation_ != o->rotation_) add("_State_Difference_Rotation");
  if ((drawsFrame_ || o->drawsFrame_) && (frameThickness_ != o->frameThickness_ || frameColor_ != o->frameColor_))
    add("_State_Difference_Frame");
  if ((drawsShadow_ || o->drawsShadow_) &&
      (shadowColor_ != o->shadowColor_ || shadowOpacity_ != o->shadowOpacity_ || shadowRadius_ != o->shadowRadius_ ||
       shadowAngle_ != o->shadowAngle_ || shadowDistance_ != o->shadowDistance_))
    add("_State_Difference_Shadow");
  return names;
}

// ---- archiving --------------------------------------------------------------------------------------------

namespace {
QVariant colorValue(const Color& c) { return c.isValid() ? QVariant::fromValue(c) : QVariant(); }
}  // namespace

void CompositionRectangularState::encodeWithCoder(KeyedArchiver& coder) const {
  CompositionBaseState::encodeWithCoder(coder);
  coder.encodeDouble(xScalingFactor_, QStringLiteral("key_xScalingFactor"));
  coder.encodeDouble(yScalingFactor_, QStringLiteral("key_yScalingFactor"));
  coder.encodeRect(rect_.toQt(), QStringLiteral("rect"));
  coder.encodeFloat(opacity_, QStringLiteral("opacity"));
  coder.encodeFloat(rotation_, QStringLiteral("rotation"));
  coder.encodeObject(colorValue(frameColor_), QStringLiteral("key_frameColor"));
  coder.encodeObject(colorValue(shadowColor_), QStringLiteral("key_shadowColor"));
  coder.encodeFloat(frameThickness_, QStringLiteral("key_frameThickness"));
  coder.encodeFloat(shadowOpacity_, QStringLiteral("key_shadowOpacity"));
  coder.encodeFloat(shadowRadius_, QStringLiteral("key_shadowRadius"));
  coder.encodeFloat(shadowAngle_, QStringLiteral("key_shadowAngle"));
  coder.encodeFloat(shadowDistance_, QStringLiteral("key_shadowDistance"));
  coder.encodeFloat(cornerRadius_, QStringLiteral("key_cornerRadius"));
  coder.encodeBool(drawsFrame_, QStringLiteral("key_drawsFrame"));
  coder.encodeBool(drawsShadow_, QStringLiteral("key_drawsShadow"));
  coder.encodeBool(drawsBackground_, QStringLiteral("key_drawsBackground"));
  if (backgroundColor_.isValid()) coder.encodeObject(QVariant::fromValue(backgroundColor_), QStringLiteral("backgroundColor"));
}

bool CompositionRectangularState::initWithCoder(KeyedUnarchiver& coder) {
  if (!CompositionBaseState::initWithCoder(coder)) return false;
  bool ok = true;
  auto fail = [&](const QString& key) {
    if (ok) coder.failWithError(QStringLiteral("a key frame has an unusable value under \"%1\"").arg(key));
    ok = false;
  };
  // Documents written before the scaling factors were kept lack them: 0 reads as 1.0.
  auto factor = [&](const QString& key) {
    double v = coder.decodeDoubleForKey(key);
    if (!std::isfinite(v)) fail(key);
    return v == 0 || !std::isfinite(v) ? 1.0 : v;
  };
  auto number = [&](const QString& key) {
    float v = coder.decodeFloatForKey(key);
    if (!std::isfinite(v)) fail(key);
    return std::isfinite(v) ? v : 0.0f;
  };
  // A missing colour is none; anything else than a colour is refused.
  auto color = [&](const QString& key) {
    QVariant v = coder.decodeObjectForKey(key);
    if (!v.isValid()) return Color();
    if (v.metaType() != QMetaType::fromType<Color>()) {
      fail(key);
      return Color();
    }
    return v.value<Color>();
  };
  xScalingFactor_ = factor(QStringLiteral("key_xScalingFactor"));
  yScalingFactor_ = factor(QStringLiteral("key_yScalingFactor"));
  const Rect r = Rect::fromQt(coder.decodeRectForKey(QStringLiteral("rect")));
  if (!finiteRect(r)) fail(QStringLiteral("rect"));
  rect_ = finiteRect(r) ? r : Rect();  // stored as archived, a zero size included
  opacity_ = number(QStringLiteral("opacity"));
  rotation_ = number(QStringLiteral("rotation"));
  frameColor_ = color(QStringLiteral("key_frameColor"));
  shadowColor_ = color(QStringLiteral("key_shadowColor"));
  frameThickness_ = number(QStringLiteral("key_frameThickness"));
  shadowOpacity_ = number(QStringLiteral("key_shadowOpacity"));
  shadowRadius_ = number(QStringLiteral("key_shadowRadius"));
  shadowAngle_ = number(QStringLiteral("key_shadowAngle"));
  shadowDistance_ = number(QStringLiteral("key_shadowDistance"));
  cornerRadius_ = number(QStringLiteral("key_cornerRadius"));
  drawsFrame_ = coder.decodeBoolForKey(QStringLiteral("key_drawsFrame"));
  drawsShadow_ = coder.decodeBoolForKey(QStringLiteral("key_drawsShadow"));
  drawsBackground_ = coder.decodeBoolForKey(QStringLiteral("key_drawsBackground"));
  backgroundColor_ = color(QStringLiteral("backgroundColor"));
  return ok && !coder.hasError();
}

}  // namespace tvx
