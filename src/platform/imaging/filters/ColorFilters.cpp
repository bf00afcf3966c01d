// Colour adjustments and colour effects. All work on the unpremultiplied colour of each pixel
// and keep its alpha (except the mask-to-alpha filter, which makes the alpha).

#include <cmath>

#include "platform/imaging/detail/FilterCatalog.h"

namespace tvx::imaging {

namespace {

namespace A = FilterAttribute;
namespace C = FilterCategory;
const QString kImage = QStringLiteral("inputImage");

float srgbToLinear(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }
float linearToSrgb(float v) {
  if (v <= 0.0031308f) return v * 12.92f;
  return 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

// Saturation mixes with the grey of equal luminance, brightness adds, contrast scales about
// mid-grey, in that order.
FilterImage colorControlsOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  float sat = float(f.number(QStringLiteral("inputSaturation")));
  float bri = float(f.number(QStringLiteral("inputBrightness")));
  float con = float(f.number(QStringLiteral("inputContrast")));
  if (sat == 1 && bri == 0 && con == 1) return in;
  return mapImage(in, [sat, bri, con](Vec4 p) {
    return mapColor(p, [&](Vec4 c) {
      float l = luminance(c);
      Vec4 grey = Vec4{l, l, l, c[3]};
      Vec4 o = grey + (c - grey) * sat;
      o += splat(bri);
      o = (o - splat(0.5f)) * con + splat(0.5f);
      return o;
    });
  });
}

FilterImage exposureOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  float ev = float(f.number(QStringLiteral("inputEV")));
  if (ev == 0) return in;
  float gain = std::exp2(ev);
  return mapImage(in, [gain](Vec4 p) {
    return mapColor(p, [&](Vec4 c) {
      for (int k = 0; k < 3; ++k) c[k] = linearToSrgb(std::min(srgbToLinear(c[k]) * gain, 1.0f));
      return c;
    });
  });
}

FilterImage gammaOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  float power = float(f.number(QStringLiteral("inputPower")));
  if (power == 1) return in;
  return mapImage(in, [power](Vec4 p) {
    return mapColor(p, [&](Vec4 c) {
      for (int k = 0; k < 3; ++k) c[k] = std::pow(std::max(c[k], 0.0f), power);
      return c;
    });
  });
}

// Rotation of the chroma plane (YIQ) by the angle; luminance stays.
FilterImage hueOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  float angle = float(f.number(QStringLiteral("inputAngle")));
  if (angle == 0) return in;
  float cs = std::cos(angle), sn = std::sin(angle);
  return mapImage(in, [cs, sn](Vec4 p) {
    return mapColor(p, [&](Vec4 c) {
      float y = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
      float i = 0.596f * c[0] - 0.274f * c[1] - 0.322f * c[2];
      float q = 0.211f * c[0] - 0.523f * c[1] + 0.312f * c[2];
      float i2 = i * cs - q * sn, q2 = i * sn + q * cs;
      return Vec4{y + 0.956f * i2 + 0.621f * q2, y - 0.272f * i2 - 0.647f * q2, y - 1.106f * i2 + 1.703f * q2, c[3]};
    });
  });
}

FilterImage sepiaOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  float k = float(f.number(QStringLiteral("inputIntensity")));
  if (k == 0) return in;
  return mapImage(in, [k](Vec4 p) {
    return mapColor(p, [&](Vec4 c) {
      Vec4 s{0.393f * c[0] + 0.769f * c[1] + 0.189f * c[2], 0.349f * c[0] + 0.686f * c[1] + 0.168f * c[2],
             0.272f * c[0] + 0.534f * c[1] + 0.131f * c[2], c[3]};
      return mix(c, s, k);
    });
  });
}

FilterImage invertOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  return mapImage(in, [](Vec4 p) {
    return mapColor(p, [](Vec4 c) { return Vec4{1 - c[0], 1 - c[1], 1 - c[2], c[3]}; });
  });
}

// `levels` evenly spaced values per channel, 0 and 1 included.
FilterImage posterizeOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  float steps = std::max(1.0f, std::round(float(f.number(QStringLiteral("inputLevels")))) - 1.0f);
  return mapImage(in, [steps](Vec4 p) {
    return mapColor(p, [&](Vec4 c) {
      for (int k = 0; k < 3; ++k) c[k] = std::round(c[k] * steps) / steps;
      return c;
    });
  });
}

// White where the input is white, transparent where it is black or transparent.
FilterImage maskToAlphaOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  return mapImage(in, [](Vec4 p) {
    float a = std::clamp(luminance(p), 0.0f, 1.0f);
    return splat(a);
  });
}

}  // namespace

void addColorFilters(QList<FilterSpec>& out) {
  out << FilterSpec{QStringLiteral("CIColorControls"), QStringLiteral("Color Controls"), builtIn({C::ColorAdjustment}),
                    {imageInput(),
                     numberInput("inputSaturation", A::TypeScalar, "Saturation", 1, 0.0, 10.0, 0, 2, 1.0),
                     numberInput("inputBrightness", A::TypeScalar, "Brightness", 0, -1.0, 1.0, -1, 1, 0.0),
                     numberInput("inputContrast", A::TypeScalar, "Contrast", 1, 0.0, 10.0, 0.25, 4, 1.0)},
                    colorControlsOutput};
  out << FilterSpec{QStringLiteral("CIExposureAdjust"), QStringLiteral("Exposure Adjust"), builtIn({C::ColorAdjustment}),
                    {imageInput(), numberInput("inputEV", A::TypeScalar, "EV", 0, -20.0, 20.0, -10, 10, 0.0)},
                    exposureOutput};
  out << FilterSpec{QStringLiteral("CIGammaAdjust"), QStringLiteral("Gamma Adjust"), builtIn({C::ColorAdjustment}),
                    {imageInput(), numberInput("inputPower", A::TypeScalar, "Power", 1, 0.01, 10.0, 0.25, 4, 1.0)},
                    gammaOutput};
  out << FilterSpec{QStringLiteral("CIHueAdjust"), QStringLiteral("Hue Adjust"), builtIn({C::ColorAdjustment}),
                    {imageInput(), numberInput("inputAngle", A::TypeAngle, "Angle", 0, none, none, -M_PI, M_PI, 0.0)},
                    hueOutput};
  out << FilterSpec{QStringLiteral("CISepiaTone"), QStringLiteral("Sepia Tone"), builtIn({C::ColorEffect}),
                    {imageInput(), numberInput("inputIntensity", A::TypeScalar, "Intensity", 1, 0.0, 1.0, 0, 1, 0.0)},
                    sepiaOutput};
  out << FilterSpec{QStringLiteral("CIColorInvert"), QStringLiteral("Color Invert"), builtIn({C::ColorEffect}),
                    {imageInput()}, invertOutput};
  out << FilterSpec{QStringLiteral("CIColorPosterize"), QStringLiteral("Color Posterize"), builtIn({C::ColorEffect}),
                    {imageInput(), numberInput("inputLevels", A::TypeScalar, "Levels", 6, 2.0, 256.0, 2, 30)},
                    posterizeOutput};
  out << FilterSpec{QStringLiteral("CIMaskToAlpha"), QStringLiteral("Mask to Alpha"), builtIn({C::ColorEffect}),
                    {imageInput()}, maskToAlphaOutput};
}

}  // namespace tvx::imaging
