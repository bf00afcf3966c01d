#pragma once
// The key frame of every visible object: the object's rectangle, scaling factors, opacity,
// rotation, frame, shadow, corner radius and background at one object time. Shape states and
// movie-clip states derive from it; text styles keep their appearance in one too.
//
// Geometry and appearance values are single precision (y-up plane, degrees); the scaling
// factors are doubles. The stored scaling factors are those derived when the key frame was
// filled and feed only `scaledRect`.
//
// The plain setters neither invalidate the object nor limit their values, with two exceptions:
// `setRect` never stores a rectangle with a zero width or height, and no setter stores a number
// that is not finite (such a value cannot be drawn, and an archive holding one is refused).

#include "composition/CompositionBaseState.h"
#include "platform/graphics/GeometryTypes.h"

namespace tvx {

class CompositionRectangularState : public CompositionBaseState {
  TVX_OBJECT(CompositionRectangularState, CompositionBaseState)
 public:
  // Frame colour device red, shadow colour device black (both opaque), factors 1.0, opacity
  // 1.0, everything else 0, off or none.
  void initWithCompositionBaseObject(const Ref<CompositionBaseObject>& object) override;
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;
  Ref<CompositionBaseState> copy() const override;
  QStringList undoKeyPaths() const override;
  // The base list, then the localized names of what differs from `next` (nothing more when
  // `next` is null or not a rectangular state).
  QStringList differencesToState(const CompositionBaseState* next) const override;

  // ---- geometry
  Rect rect() const { return rect_; }
  // Ignored for a zero width or height or a component that is not finite.
  void setRect(const Rect& rect);
  float xPosition() const { return rect_.x(); }
  float yPosition() const { return rect_.y(); }
  // setRect with the new origin coordinate and the stored other three values.
  void setXPosition(float x);
  void setYPosition(float y);
  // setRect with the origin moved by the point.
  void moveByPoint(Point delta);
  // The rectangle with its size multiplied by the factors (double precision, rounded to single),
  // origin unchanged.
  Rect scaledRect() const;
  double xScalingFactor() const { return xScalingFactor_; }
  void setXScalingFactor(double factor);
  double yScalingFactor() const { return yScalingFactor_; }
  void setYScalingFactor(double factor);

  // ---- appearance
  float opacity() const { return opacity_; }
  void setOpacity(float opacity);
  float rotation() const { return rotation_; }
  void setRotation(float degrees);
  float frameThickness() const { return frameThickness_; }
  void setFrameThickness(float thickness);
  Color frameColor() const { return frameColor_; }
  void setFrameColor(const Color& color) { setAndNotify(frameColor_, color, QStringLiteral("frameColor")); }
  Color shadowColor() const { return shadowColor_; }
  void setShadowColor(const Color& color) { setAndNotify(shadowColor_, color, QStringLiteral("shadowColor")); }
  float shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(float opacity);
  float shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(float radius);
  float shadowAngle() const { return shadowAngle_; }
  void setShadowAngle(float degrees);
  float shadowDistance() const { return shadowDistance_; }
  void setShadowDistance(float distance);
  float cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(float radius);
  bool drawsFrame() const { return drawsFrame_; }
  void setDrawsFrame(bool on) { setAndNotify(drawsFrame_, on, QStringLiteral("drawsFrame")); }
  bool drawsShadow() const { return drawsShadow_; }
  void setDrawsShadow(bool on) { setAndNotify(drawsShadow_, on, QStringLiteral("drawsShadow")); }
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool on) { setAndNotify(drawsBackground_, on, QStringLiteral("drawsBackground")); }
  // No colour (invalid) unless one was set.
  Color backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const Color& color) {
    setAndNotify(backgroundColor_, color, QStringLiteral("backgroundColor"));
  }

 private:
  void setNumber(float& field, float value, const QString& key);

  double xScalingFactor_ = 1.0;
  double yScalingFactor_ = 1.0;
  Rect rect_;
  float opacity_ = 1.0f;
  float rotation_ = 0;
  float frameThickness_ = 0;
  Color frameColor_;
  Color shadowColor_;
  float shadowOpacity_ = 0;
  float shadowRadius_ = 0;
  float shadowAngle_ = 0;
  float shadowDistance_ = 0;
  float cornerRadius_ = 0;
  bool drawsFrame_ = false;
  bool drawsShadow_ = false;
  bool drawsBackground_ = false;
  Color backgroundColor_;
};

}  // namespace tvx
