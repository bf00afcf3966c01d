#pragma once
// The key frame of a shape: a visible-object key frame with the fill colour, the number of
// corners of a polygon (the outer points of a star), the star and filled switches and the ray
// inset (how deep a star's inner points lie, as a multiple of a third of the smaller side).
//
// Corner counts are kept between 3 and kMaximumNumberOfCorners, by the setter and when a key
// frame is decoded, so that no stored shape asks for an outline that cannot be drawn.

#include "composition/CompositionRectangularState.h"

namespace tvx {

class CompositionShapeState : public CompositionRectangularState {
  TVX_OBJECT(CompositionShapeState, CompositionRectangularState)
 public:
  static constexpr quint32 kMinimumNumberOfCorners = 3;
  static constexpr quint32 kMaximumNumberOfCorners = 1000;

  // The visible-object values, then light grey, 4 corners, no star, filled, ray inset 0.5.
  void initWithCompositionBaseObject(const Ref<CompositionBaseObject>& object) override;
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;
  Ref<CompositionBaseState> copy() const override;
  QStringList undoKeyPaths() const override;

  using CompositionBaseState::setColor;
  Color color() const { return color_; }
  void setColor(const Color& color) { setAndNotify(color_, color, QStringLiteral("color")); }
  quint32 numberOfCorners() const { return numberOfCorners_; }
  // Limited to [3, kMaximumNumberOfCorners].
  void setNumberOfCorners(quint32 corners);
  bool isStar() const { return isStar_; }
  void setIsStar(bool star) { setAndNotify(isStar_, star, QStringLiteral("isStar")); }
  bool isFilled() const { return isFilled_; }
  void setIsFilled(bool filled) { setAndNotify(isFilled_, filled, QStringLiteral("isFilled")); }
  double rayInset() const { return rayInset_; }
  // A value that is not finite is ignored.
  void setRayInset(double inset);

  static quint32 limitedNumberOfCorners(qint64 corners);

 private:
  Color color_;
  quint32 numberOfCorners_ = 4;
  bool isStar_ = false;
  bool isFilled_ = true;
  double rayInset_ = 0.5;
};

}  // namespace tvx
