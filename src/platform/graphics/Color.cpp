#include "platform/graphics/Color.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "platform/graphics/GraphicsContext.h"

namespace tvx {

namespace {
float clamp01(float v) {
  if (!(v > 0)) return 0;  // also NaN
  return v > 1 ? 1 : v;
}
}  // namespace

Color Color::make(ColorSpace space, float c0, float c1, float c2, float a) {
  Color c;
  c.space_ = space;
  c.c_[0] = clamp01(c0);
  c.c_[1] = clamp01(c1);
  c.c_[2] = clamp01(c2);
  c.c_[3] = clamp01(a);
  return c;
}

Color Color::deviceRGB(float r, float g, float b, float a) { return make(ColorSpace::DeviceRGB, r, g, b, a); }
Color Color::calibratedRGB(float r, float g, float b, float a) {
  return make(ColorSpace::CalibratedRGB, r, g, b, a);
}
Color Color::deviceWhite(float w, float a) { return make(ColorSpace::DeviceWhite, w, w, w, a); }
Color Color::calibratedWhite(float w, float a) { return make(ColorSpace::CalibratedWhite, w, w, w, a); }

Color Color::deviceHSB(float h, float s, float v, float a) {
  float r, g, b;
  hsbToRgb(clamp01(h), clamp01(s), clamp01(v), &r, &g, &b);
  return deviceRGB(r, g, b, a);
}

Color Color::calibratedHSB(float h, float s, float v, float a) {
  float r, g, b;
  hsbToRgb(clamp01(h), clamp01(s), clamp01(v), &r, &g, &b);
  return calibratedRGB(r, g, b, a);
}

Color Color::fromQColor(const QColor& q) {
  if (!q.isValid()) return {};
  QColor rgb = q.toRgb();
  return deviceRGB(float(rgb.redF()), float(rgb.greenF()), float(rgb.blueF()), float(rgb.alphaF()));
}

float Color::whiteComponent() const {
  if (isRGB()) return 0.3f * c_[0] + 0.59f * c_[1] + 0.11f * c_[2];
  return c_[0];
}

float Color::hueComponent() const {
  float h, s, v;
  rgbToHsb(redComponent(), greenComponent(), blueComponent(), &h, &s, &v);
  return h;
}

float Color::saturationComponent() const {
  float h, s, v;
  rgbToHsb(redComponent(), greenComponent(), blueComponent(), &h, &s, &v);
  return s;
}

float Color::brightnessComponent() const {
  float h, s, v;
  rgbToHsb(redComponent(), greenComponent(), blueComponent(), &h, &s, &v);
  return v;
}

void Color::getRGBA(float out[4]) const {
  out[0] = redComponent();
  out[1] = greenComponent();
  out[2] = blueComponent();
  out[3] = alphaComponent();
}

Color Color::usingDeviceRGB() const {
  if (!isValid()) return {};
  return deviceRGB(redComponent(), greenComponent(), blueComponent(), alphaComponent());
}

Color Color::usingCalibratedRGB() const {
  if (!isValid()) return {};
  return calibratedRGB(redComponent(), greenComponent(), blueComponent(), alphaComponent());
}

Color Color::colorWithAlphaComponent(float alpha) const {
  if (!isValid()) return {};
  Color c = *this;
  c.c_[3] = clamp01(alpha);
  return c;
}

Color Color::blendedColorWithFraction(float fraction, const Color& other) const {
  if (!isValid() || !other.isValid()) return {};
  float f = clamp01(fraction);
  float a[4], b[4];
  getRGBA(a);
  other.getRGBA(b);
  float r[4];
  for (int i = 0; i < 4; ++i) r[i] = (1 - f) * a[i] + f * b[i];
  ColorSpace space = isDevice() ? ColorSpace::DeviceRGB : ColorSpace::CalibratedRGB;
  return make(space, r[0], r[1], r[2], r[3]);
}

QColor Color::toQColor() const {
  if (!isValid()) return QColor(0, 0, 0, 0);
  return QColor::fromRgbF(redComponent(), greenComponent(), blueComponent(), alphaComponent());
}

void Color::set() const {
  if (GraphicsContext* ctx = GraphicsContext::current()) {
    ctx->setFillColor(*this);
    ctx->setStrokeColor(*this);
  }
}

void Color::setFill() const {
  if (GraphicsContext* ctx = GraphicsContext::current()) ctx->setFillColor(*this);
}

void Color::setStroke() const {
  if (GraphicsContext* ctx = GraphicsContext::current()) ctx->setStrokeColor(*this);
}

bool operator==(const Color& a, const Color& b) {
  if (a.space_ != b.space_) return false;
  return std::equal(a.c_, a.c_ + 4, b.c_);
}

std::ostream& operator<<(std::ostream& out, const Color& c) {
  static const char* names[] = {"none", "deviceRGB", "calibratedRGB", "deviceWhite", "calibratedWhite"};
  return out << names[int(c.colorSpace())] << "(" << c.redComponent() << ", " << c.greenComponent()
             << ", " << c.blueComponent() << ", " << c.alphaComponent() << ")";
}

void rgbToHsb(float r, float g, float b, float* hue, float* saturation, float* brightness) {
  float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  float d = mx - mn;
  *brightness = mx;
  *saturation = mx > 0 ? d / mx : 0;
  float h = 0;
  if (d > 0) {
    if (mx == r) h = (g - b) / d;
    else if (mx == g) h = 2 + (b - r) / d;
    else h = 4 + (r - g) / d;
    h /= 6;
    if (h < 0) h += 1;
  }
  *hue = h;
}

void hsbToRgb(float hue, float saturation, float brightness, float* r, float* g, float* b) {
  float h = hue * 6;
  if (h >= 6) h = 0;
  int i = int(std::floor(h));
  float f = h - i;
  float v = brightness, p = v * (1 - saturation), q = v * (1 - saturation * f),
        t = v * (1 - saturation * (1 - f));
  switch (i) {
    case 0: *r = v; *g = t; *b = p; break;
    case 1: *r = q; *g = v; *b = p; break;
    case 2: *r = p; *g = v; *b = t; break;
    case 3: *r = p; *g = q; *b = v; break;
    case 4: *r = t; *g = p; *b = v; break;
    default: *r = v; *g = p; *b = q; break;
  }
}

}  // namespace tvx
