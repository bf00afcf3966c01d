// Colours: spaces, components, blending, limits.

#include <gtest/gtest.h>

#include "platform/graphics/Color.h"

namespace tvx {
namespace {

TEST(Color, ComponentsAreLimitedAndWhiteReadsAsGrey) {
  Color c = Color::deviceRGB(1.5f, -1, 0.25f, 2);
  EXPECT_FLOAT_EQ(c.redComponent(), 1);
  EXPECT_FLOAT_EQ(c.greenComponent(), 0);
  EXPECT_FLOAT_EQ(c.blueComponent(), 0.25f);
  EXPECT_FLOAT_EQ(c.alphaComponent(), 1);

  Color grey = Color::calibratedWhite(0.4f, 0.5f);
  EXPECT_FLOAT_EQ(grey.redComponent(), 0.4f);
  EXPECT_FLOAT_EQ(grey.blueComponent(), 0.4f);
  EXPECT_FALSE(grey.isRGB());
  EXPECT_EQ(grey.usingDeviceRGB(), Color::deviceRGB(0.4f, 0.4f, 0.4f, 0.5f));
}

TEST(Color, BlendingIsPerComponentInTheReceiversRgbSpace) {
  Color a = Color::deviceRGB(1, 0, 0, 1);
  Color b = Color::calibratedWhite(1, 0);
  Color m = a.blendedColorWithFraction(0.25f, b);
  EXPECT_EQ(m.colorSpace(), ColorSpace::DeviceRGB);
  EXPECT_FLOAT_EQ(m.redComponent(), 1);
  EXPECT_FLOAT_EQ(m.greenComponent(), 0.25f);
  EXPECT_FLOAT_EQ(m.alphaComponent(), 0.75f);
  EXPECT_EQ(Color::calibratedWhite(0).blendedColorWithFraction(2, a).colorSpace(), ColorSpace::CalibratedRGB);
  EXPECT_EQ(a.blendedColorWithFraction(5, b).alphaComponent(), 0);  // fraction limited to 1
  EXPECT_FALSE(a.blendedColorWithFraction(0.5f, Color()).isValid());
  EXPECT_FALSE(Color().blendedColorWithFraction(0.5f, a).isValid());
}

TEST(Color, HueSaturationBrightnessRoundTrip) {
  struct Case {
    float r, g, b, h, s, v;
  } cases[] = {
      {1, 0, 0, 0, 1, 1},        {0, 1, 0, 1.0f / 3, 1, 1}, {0, 0, 1, 2.0f / 3, 1, 1},
      {0.5f, 0.5f, 0.5f, 0, 0, 0.5f}, {1, 0.5f, 0, 1.0f / 12, 1, 1},
  };
  for (const Case& c : cases) {
    Color col = Color::deviceRGB(c.r, c.g, c.b);
    EXPECT_NEAR(col.hueComponent(), c.h, 1e-5) << col;
    EXPECT_NEAR(col.saturationComponent(), c.s, 1e-5) << col;
    EXPECT_NEAR(col.brightnessComponent(), c.v, 1e-5) << col;
    Color back = Color::deviceHSB(c.h, c.s, c.v);
    EXPECT_NEAR(back.redComponent(), c.r, 1e-5);
    EXPECT_NEAR(back.greenComponent(), c.g, 1e-5);
    EXPECT_NEAR(back.blueComponent(), c.b, 1e-5);
  }
}

TEST(Color, EqualityNeedsTheSameSpace) {
  EXPECT_EQ(Color::deviceRGB(0.1f, 0.2f, 0.3f), Color::deviceRGB(0.1f, 0.2f, 0.3f));
  EXPECT_NE(Color::deviceRGB(0.1f, 0.2f, 0.3f), Color::calibratedRGB(0.1f, 0.2f, 0.3f));
  EXPECT_NE(Color::deviceWhite(0.5f), Color::deviceRGB(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(Color(), Color());
  EXPECT_EQ(Color::fromQColor(QColor(255, 0, 0, 51)), Color::deviceRGB(1, 0, 0, 0.2f));
  EXPECT_FALSE(Color::fromQColor(QColor()).isValid());
}

}  // namespace
}  // namespace tvx
