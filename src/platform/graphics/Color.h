#pragma once
// Colours as four single-precision components in a named colour space. A default-constructed
// Color is "no colour" (isValid() false): conversions that cannot be made answer it.
//
// RGB colours keep red, green, blue and alpha; white (grey) colours keep white and alpha.
// Components are limited to 0…1 when a colour is made. Reading the RGB components of a white
// colour answers the grey level for each, so every valid colour can be read as RGB.

#include <QColor>
#include <QMetaType>
#include <iosfwd>

namespace tvx {

enum class ColorSpace { None, DeviceRGB, CalibratedRGB, DeviceWhite, CalibratedWhite };

class Color {
 public:
  Color() = default;

  static Color deviceRGB(float r, float g, float b, float a = 1);
  static Color calibratedRGB(float r, float g, float b, float a = 1);
  static Color deviceWhite(float white, float a = 1);
  static Color calibratedWhite(float white, float a = 1);
  static Color deviceHSB(float hue, float saturation, float brightness, float a = 1);
  static Color calibratedHSB(float hue, float saturation, float brightness, float a = 1);
  // A device RGB colour with the QColor's RGBA (converted from any Qt colour spec).
  static Color fromQColor(const QColor& c);

  // The platform's named colours.
  static Color blackColor() { return calibratedWhite(0, 1); }
  static Color whiteColor() { return calibratedWhite(1, 1); }
  static Color grayColor() { return calibratedWhite(0.5f, 1); }
  static Color lightGrayColor() { return calibratedWhite(2.0f / 3.0f, 1); }
  static Color darkGrayColor() { return calibratedWhite(1.0f / 3.0f, 1); }
  static Color clearColor() { return calibratedWhite(0, 0); }
  static Color redColor() { return calibratedRGB(1, 0, 0, 1); }
  static Color greenColor() { return calibratedRGB(0, 1, 0, 1); }
  static Color blueColor() { return calibratedRGB(0, 0, 1, 1); }
  static Color yellowColor() { return calibratedRGB(1, 1, 0, 1); }
  static Color cyanColor() { return calibratedRGB(0, 1, 1, 1); }
  static Color magentaColor() { return calibratedRGB(1, 0, 1, 1); }
  static Color orangeColor() { return calibratedRGB(1, 0.5f, 0, 1); }
  static Color purpleColor() { return calibratedRGB(0.5f, 0, 0.5f, 1); }
  static Color brownColor() { return calibratedRGB(0.6f, 0.4f, 0.2f, 1); }

  bool isValid() const { return space_ != ColorSpace::None; }
  ColorSpace colorSpace() const { return space_; }
  bool isRGB() const { return space_ == ColorSpace::DeviceRGB || space_ == ColorSpace::CalibratedRGB; }
  bool isWhite() const { return space_ == ColorSpace::DeviceWhite || space_ == ColorSpace::CalibratedWhite; }
  bool isDevice() const { return space_ == ColorSpace::DeviceRGB || space_ == ColorSpace::DeviceWhite; }

  float redComponent() const { return c_[0]; }
  float greenComponent() const { return isRGB() ? c_[1] : c_[0]; }
  float blueComponent() const { return isRGB() ? c_[2] : c_[0]; }
  float alphaComponent() const { return c_[3]; }
  // The grey level of a white colour; for an RGB colour the mean luminance (0.3/0.59/0.11).
  float whiteComponent() const;
  float hueComponent() const;
  float saturationComponent() const;
  float brightnessComponent() const;
  void getRGBA(float out[4]) const;

  // The same colour in the device or calibrated RGB space; no colour stays no colour.
  Color usingDeviceRGB() const;
  Color usingCalibratedRGB() const;
  // The same colour with another alpha, in the same space.
  Color colorWithAlphaComponent(float alpha) const;
  // (1 − f)·self + f·other for each RGBA component, f limited to 0…1, in the receiver's RGB
  // space (device or calibrated). No colour when either colour is none.
  Color blendedColorWithFraction(float fraction, const Color& other) const;

  // Premultiplication is left to the painter; an invalid colour is transparent black.
  QColor toQColor() const;

  // Sets the colour for fills and strokes (both, or one) in the current graphics context.
  void set() const;
  void setFill() const;
  void setStroke() const;

  // Same space and the same components.
  friend bool operator==(const Color& a, const Color& b);
  friend bool operator!=(const Color& a, const Color& b) { return !(a == b); }

 private:
  static Color make(ColorSpace space, float c0, float c1, float c2, float a);
  ColorSpace space_ = ColorSpace::None;
  float c_[4] = {0, 0, 0, 0};  // r, g, b, a (a white colour keeps white in all three)
};

std::ostream& operator<<(std::ostream& out, const Color& c);

// Hue, saturation and brightness (each 0…1, hue as a fraction of a turn) of RGB components.
void rgbToHsb(float r, float g, float b, float* hue, float* saturation, float* brightness);
void hsbToRgb(float hue, float saturation, float brightness, float* r, float* g, float* b);

}  // namespace tvx

Q_DECLARE_METATYPE(tvx::Color)
