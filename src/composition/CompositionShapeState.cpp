#include "composition/CompositionShapeState.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/KeyedArchiver.h"

namespace tvx {

using S = CompositionShapeState;

TVX_DEFINE_CLASS(CompositionShapeState) {
  b.property("color", &S::color, static_cast<void (S::*)(const Color&)>(&S::setColor))
      .property("numberOfCorners", &S::numberOfCorners, &S::setNumberOfCorners)
      .property("isStar", &S::isStar, &S::setIsStar)
      .property("isFilled", &S::isFilled, &S::setIsFilled)
      .property("rayInset", &S::rayInset, &S::setRayInset);
}

quint32 CompositionShapeState::limitedNumberOfCorners(qint64 corners) {
  return quint32(std::clamp<qint64>(corners, kMinimumNumberOfCorners, kMaximumNumberOfCorners));
}

void CompositionShapeState::initWithCompositionBaseObject(const Ref<CompositionBaseObject>& object) {
  CompositionRectangularState::initWithCompositionBaseObject(object);
  color_ = Color::lightGrayColor();
  numberOfCorners_ = 4;
  isStar_ = false;
  isFilled_ = true;
  rayInset_ = 0.5;
}

Ref<CompositionBaseState> CompositionShapeState::copy() const {
  Ref<CompositionBaseState> made = CompositionRectangularState::copy();
  auto c = std::dynamic_pointer_cast<CompositionShapeState>(made);
  if (!c) return made;
  c->color_ = color_;
  c->numberOfCorners_ = numberOfCorners_;
  c->isStar_ = isStar_;
  c->isFilled_ = isFilled_;
  c->rayInset_ = rayInset_;
  return made;
}

QStringList CompositionShapeState::undoKeyPaths() const {
  static const QStringList paths = CompositionRectangularState::undoKeyPaths() +
                                   QStringList{"color", "numberOfCorners", "isStar", "isFilled", "rayInset"};
  return paths;
}

void CompositionShapeState::setNumberOfCorners(quint32 corners) {
  setAndNotify(numberOfCorners_, limitedNumberOfCorners(corners), QStringLiteral("numberOfCorners"));
}

void CompositionShapeState::setRayInset(double inset) {
  if (!std::isfinite(inset)) return;
  setAndNotify(rayInset_, inset, QStringLiteral("rayInset"));
}

void CompositionShapeState::encodeWithCoder(KeyedArchiver& coder) const {
  CompositionRectangularState::encodeWithCoder(coder);
  coder.encodeObject(color_.isValid() ? QVariant::fromValue(color_) : QVariant(), QStringLiteral("fillColor"));
  coder.encodeBool(isStar_, QStringLiteral("key_isStar"));
  coder.encodeBool(isFilled_, QStringLiteral("key_isFilled"));
  coder.encodeDouble(rayInset_, QStringLiteral("key_rayInset"));
  coder.encodeInt32(qint32(numberOfCorners_), QStringLiteral("key_numberOfCorners"));
}

bool CompositionShapeState::initWithCoder(KeyedUnarchiver& coder) {
  if (!CompositionRectangularState::initWithCoder(coder)) return false;
  const QVariant color = coder.decodeObjectForKey(QStringLiteral("fillColor"));
  if (color.isValid() && color.metaType() != QMetaType::fromType<Color>()) {
    coder.failWithError(QStringLiteral("a shape key frame has a fill colour that is not a colour"));
    return false;
  }
  color_ = color.isValid() ? color.value<Color>() : Color();
  isStar_ = coder.decodeBoolForKey(QStringLiteral("key_isStar"));
  isFilled_ = coder.decodeBoolForKey(QStringLiteral("key_isFilled"));
  const double inset = coder.decodeDoubleForKey(QStringLiteral("key_rayInset"));
  if (!std::isfinite(inset)) {
    coder.failWithError(QStringLiteral("a shape key frame has the ray inset %1").arg(inset));
    return false;
  }
  rayInset_ = inset;
  // A stored count outside the range a shape can be drawn with is brought into it.
  numberOfCorners_ = coder.containsValueForKey(QStringLiteral("key_numberOfCorners"))
                         ? limitedNumberOfCorners(coder.decodeInt64ForKey(QStringLiteral("key_numberOfCorners")))
                         : 4;
  return !coder.hasError();
}

}  // namespace tvx
