#include <gtest/gtest.h>

#include <QImage>

#include "PixelProbe.h"
#include "editor/inspector/core/InspectorListDrawing.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx::inspector {
namespace {

using test::pixelAt;

// Pixels of the y-up rect [x0, x1) × [y0, y1) that differ from `background` by more than a
// shadow's faint tint.
int markedPixels(const Image& image, int x0, int y0, int x1, int y1, QColor background) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const QColor c = pixelAt(image, x, y);
      if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
              std::abs(c.blue() - background.blue()) > 120)
        ++n;
    }
  return n;
}

Image redIcon() {
  QImage pixels(32, 32, QImage::Format_ARGB32_Premultiplied);
  pixels.fill(Qt::red);
  return Image::fromQImage(pixels);
}

// One row of `width` × 40 drawn on white.
Image drawRow(float width, bool selected, const std::optional<QString>& name, const Image& icon) {
  Image image(Size(width, 40));
  GraphicsContext ctx(image);
  GraphicsContextScope scope(ctx);
  ctx.setFillColor(Color::whiteColor());
  ctx.fillRect(Rect(0, 0, width, 40));
  const Rect row(0, 0, width, 40);
  if (selected) drawOutlineRowSelection(row);
  drawOutlineRowContent(row, selected, name, icon);
  EXPECT_EQ(ctx.graphicsStateDepth(), 0);
  EXPECT_FALSE(ctx.shadow());
  return image;
}

TEST(InspectorOutlineRows, LayoutLeavesTheNameOutOfNarrowRows) {
  struct Case {
    float width;
    bool hasName;
  };
  for (const Case& c : {Case{40, false}, Case{80, false}, Case{81, true}, Case{300, true}}) {
    const OutlineRowLayout layout = outlineRowLayout(Rect(5, 100, c.width, 40));
    EXPECT_EQ(layout.icon, Rect(15, 104, 32, 32)) << c.width;
    ASSERT_EQ(layout.name.has_value(), c.hasName) << c.width;
    if (c.hasName) { EXPECT_EQ(*layout.name, Rect(65, 111, c.width - 64, 18)); }
  }
}

TEST(InspectorOutlineRows, NameAndIconAsTheItemHasThem) {
  const QColor white(Qt::white);
  struct Case {
    float width;
    bool name, icon;
    bool nameShown, iconShown;
  };
  const Case cases[] = {
      {200, true, true, true, true},  {80, true, true, false, true},  // narrow: only the icon
      {200, false, true, false, true}, {200, true, false, true, false},
  };
  for (const Case& c : cases) {
    const Image image = drawRow(c.width, false, c.name ? std::optional<QString>("Gaussian Blur Filter") : std::nullopt,
                                c.icon ? redIcon() : Image());
    SCOPED_TRACE(testing::Message() << c.width << " name " << c.name << " icon " << c.icon);
    EXPECT_EQ(markedPixels(image, 60, 11, int(c.width), 29, white) > 20, c.nameShown);
    EXPECT_EQ(pixelAt(image, 26, 20) == QColor(Qt::red), c.iconShown);
  }
}

TEST(InspectorOutlineRows, SelectedRowLiesOnTheBlueRampWithWhiteText) {
  const Image image = drawRow(200, true, QStringLiteral("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"), Image());
  const QColor top = pixelAt(image, 150, 38), bottom = pixelAt(image, 150, 1);
  // Lighter at the top edge, darker at the bottom, both blue.
  EXPECT_GT(top.blue(), bottom.blue());
  EXPECT_GT(top.blue(), top.red() + 60);
  // The edge lines in the dark colour (0.102, 0.345, 0.678).
  EXPECT_NEAR(pixelAt(image, 150, 0).blue(), 173, 3);
  EXPECT_NEAR(pixelAt(image, 150, 39).red(), 26, 3);
  // A long name is cut at the row's end: the text is white and stops before the right margin.
  EXPECT_GT(markedPixels(image, 60, 11, 196, 29, QColor(60, 120, 190)), 20);
  int whitish = 0;
  for (int x = 60; x < 196; ++x)
    for (int y = 11; y < 29; ++y)
      if (pixelAt(image, x, y).lightness() > 230) ++whitish;
  EXPECT_GT(whitish, 20);
}

TEST(InspectorOutlineRows, BackgroundTintDarkerAtTheTopWithEdgeShadows) {
  Image image(Size(100, 100));
  GraphicsContext ctx(image);
  GraphicsContextScope scope(ctx);
  drawOutlineBackground(Size(100, 100), Color::whiteColor());
  const QColor middle = pixelAt(image, 50, 50);
  EXPECT_EQ(middle.alpha(), 255);
  EXPECT_LT(middle.red(), 255);  // tinted
  EXPECT_LT(pixelAt(image, 50, 92).lightness(), pixelAt(image, 50, 8).lightness());  // darker toward the top
  EXPECT_LT(pixelAt(image, 99, 50).lightness(), pixelAt(image, 94, 50).lightness());  // right edge shadow
  EXPECT_LT(pixelAt(image, 50, 99).lightness(), pixelAt(image, 50, 94).lightness());  // top edge shadow
}

}  // namespace
}  // namespace tvx::inspector
