// Mouse-click styles: initial values, the keyed archive (with the label switches, which reach
// documents and recordings), copies, the built-in styles, the click rings read from the drawing
// log and from pixels, the editor's preview on a fake clock, and the style a recording gets
// from the click preferences.

#include <cmath>

#include "../platform/graphics/PixelProbe.h"
#include "StyleFixtures.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {
namespace {

using test::dejaVu;

Ref<MouseVisualization> roundTrip(const Ref<MouseVisualization>& style, QString* error = nullptr) {
  return MouseVisualization::fromArchivedData(style->archivedData(), error);
}

// Writes chosen keys under the class name of the mouse-click style, for archives that lack keys.
class HandWrittenStyle : public Object {
 public:
  std::function<void(KeyedArchiver&)> write;
  const ClassInfo& objectClass() const override {
    static ClassInfo info(QStringLiteral("MouseVisualization"), &BaseVisualization::staticClass(), {});
    return info;
  }
  void encodeWithCoder(KeyedArchiver& coder) const override { write(coder); }
};

Ref<MouseVisualization> decodeHandWritten(std::function<void(KeyedArchiver&)> write, QString* error = nullptr) {
  auto o = std::make_shared<HandWrittenStyle>();
  o->write = std::move(write);
  return MouseVisualization::fromArchivedData(archivedDataWithRootObject(ObjectRef(o)), error);
}

TEST(MouseVisualizationTest, InitialValues) {
  auto s = create<MouseVisualization>();
  EXPECT_EQ(s->duration(), 1.0);
  EXPECT_EQ(s->strength(), 3);
  EXPECT_EQ(s->size(), 20.0f);
  EXPECT_FALSE(s->filled());
  EXPECT_TRUE(s->visualizesClicks());
  EXPECT_EQ(s->leftClickColor(), Color::deviceRGB(0, 0, 1, 1));
  EXPECT_EQ(s->rightClickColor(), Color::deviceRGB(1, 0, 0, 1));
  EXPECT_EQ(s->clickFont().family(), systemFontFamily());
  EXPECT_EQ(s->clickFont().pointSizeF(), 12);
  EXPECT_EQ(s->clickFontColor(), Color::darkGrayColor());
  EXPECT_FALSE(s->showClickCount() || s->showMouseWheel() || s->showButtonName() || s->clickBump());
  EXPECT_EQ(s->clickBumpWidth(), 20.0f);
  EXPECT_EQ(s->clickBumpExtent(), 40.0f);
  s->setName(QStringLiteral("N"));
  EXPECT_TRUE(s->description().endsWith(QStringLiteral("name: \"N\" size 20.000000 strength 3, duration 1.000000")));
}

TEST(MouseVisualizationTest, ColoursAreKeptInRGBComponents) {
  auto s = create<MouseVisualization>();
  s->setLeftClickColor(Color::calibratedWhite(0.5f, 0.8f));
  s->setClickFontColor(Color::deviceWhite(0.25f, 1));
  EXPECT_TRUE(s->leftClickColor().isRGB());
  EXPECT_FLOAT_EQ(s->leftClickColor().greenComponent(), 0.5f);
  EXPECT_FLOAT_EQ(s->leftClickColor().alphaComponent(), 0.8f);
  EXPECT_TRUE(s->clickFontColor().isRGB());
  EXPECT_TRUE(s->clickFontColor().isDevice());
}

TEST(MouseVisualizationTest, ArchiveKeepsEveryFieldWithTheLabelSwitches) {
  auto s = create<MouseVisualization>();
  s->setName(QStringLiteral("Mine"));
  s->setDuration(0.5);
  s->setStrength(5);
  s->setSize(33);
  s->setFilled(true);
  s->setVisualizesClicks(false);
  s->setLeftClickColor(Color::deviceRGB(0.1f, 0.2f, 0.3f, 1));
  s->setRightClickColor(Color::deviceRGB(0.4f, 0.5f, 0.6f, 0.7f));
  s->setClickFont(dejaVu(17));
  s->setClickFontColor(Color::deviceRGB(1, 1, 0, 1));
  s->setShowButtonName(true);
  s->setShowClickCount(true);
  s->setShowMouseWheel(true);
  s->setClickBump(true);
  s->setClickBumpWidth(11);
  s->setClickBumpExtent(22);
  QString error;
  auto b = roundTrip(s, &error);
  ASSERT_TRUE(b) << error.toStdString();
  EXPECT_EQ(b->name(), "Mine");
  EXPECT_EQ(b->uid(), s->uid());
  EXPECT_EQ(b->duration(), 0.5);
  EXPECT_EQ(b->strength(), 5);
  EXPECT_EQ(b->size(), 33.0f);
  EXPECT_TRUE(b->filled());
  EXPECT_FALSE(b->visualizesClicks());
  EXPECT_EQ(b->leftClickColor(), s->leftClickColor());
  EXPECT_EQ(b->rightClickColor(), s->rightClickColor());
  EXPECT_EQ(b->clickFont().family(), "DejaVu Sans");
  EXPECT_EQ(b->clickFont().pointSizeF(), 17);
  EXPECT_EQ(b->clickFontColor(), s->clickFontColor());
  EXPECT_TRUE(b->showButtonName());
  EXPECT_TRUE(b->showClickCount());
  EXPECT_TRUE(b->showMouseWheel());
  EXPECT_TRUE(b->clickBump());
  EXPECT_EQ(b->clickBumpWidth(), 11.0f);
  EXPECT_EQ(b->clickBumpExtent(), 22.0f);
}

TEST(MouseVisualizationTest, MissingKeysReadAsTheirDefaults) {
  QString error;
  auto bare = decodeHandWritten([](KeyedArchiver& c) { c.encodeString(QStringLiteral("Old"), QStringLiteral("name")); },
                                &error);
  ASSERT_TRUE(bare) << error.toStdString();
  EXPECT_EQ(bare->name(), "Old");
  EXPECT_FALSE(bare->uid().isEmpty());  // given one
  EXPECT_TRUE(bare->visualizesClicks());
  EXPECT_FALSE(bare->showButtonName() || bare->showClickCount() || bare->showMouseWheel());
  EXPECT_EQ(bare->strength(), 0);
  EXPECT_EQ(bare->duration(), 0);
  EXPECT_FALSE(bare->leftClickColor().isValid());

  auto off = decodeHandWritten([](KeyedArchiver& c) { c.encodeObject(QVariant(false), QStringLiteral("key_visualizesClicks")); });
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->visualizesClicks());
}

TEST(MouseVisualizationTest, UnusableValuesAreRefusedOrLimited) {
  struct Case {
    const char* name;
    std::function<void(KeyedArchiver&)> write;
    bool decodes;
  } cases[] = {
      {"a duration that is not a number", [](KeyedArchiver& c) { c.encodeDouble(std::nan(""), QStringLiteral("duration")); }, false},
      {"a colour that is a string",
       [](KeyedArchiver& c) { c.encodeString(QStringLiteral("red"), QStringLiteral("leftClickColor")); }, false},
      {"a font that is a number", [](KeyedArchiver& c) { c.encodeInt32(3, QStringLiteral("clickFont")); }, false},
      {"a vast ring count", [](KeyedArchiver& c) { c.encodeInt32(2000000000, QStringLiteral("strength")); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString error;
    auto s = decodeHandWritten(c.write, &error);
    EXPECT_EQ(bool(s), c.decodes) << error.toStdString();
    if (s) {
      EXPECT_EQ(s->strength(), 100);
    }
  }
}

TEST(MouseVisualizationTest, CopiesCarryTheDrawingButNotTheLabelColour) {
  auto s = create<MouseVisualization>();
  s->setName(QStringLiteral("Red label"));
  s->setIsTavoluxOwn(true);
  s->setStrength(7);
  s->setSize(9);
  s->setDuration(3);
  s->setFilled(true);
  s->setClickFont(dejaVu(30));
  s->setClickFontColor(Color::deviceRGB(1, 0, 0, 1));
  s->setShowButtonName(true);
  s->setVisualizesClicks(false);
  s->setClickBump(true);
  auto c = std::dynamic_pointer_cast<MouseVisualization>(s->copy());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name(), "Red label");
  EXPECT_FALSE(c->isTavoluxOwn());
  EXPECT_NE(c->uid(), s->uid());
  EXPECT_EQ(c->strength(), 7);
  EXPECT_EQ(c->size(), 9.0f);
  EXPECT_EQ(c->duration(), 3.0);
  EXPECT_TRUE(c->filled());
  EXPECT_EQ(c->clickFont().pointSizeF(), 30);
  EXPECT_TRUE(c->showButtonName());
  EXPECT_EQ(c->clickFontColor(), Color::darkGrayColor());
  EXPECT_TRUE(c->visualizesClicks());
  EXPECT_FALSE(c->clickBump());
}

TEST(MouseVisualizationTest, BuiltInStyles) {
  test::StyleDefaults styles;
  const auto list = styles.mouse->visualizations();
  ASSERT_EQ(list.size(), 2);
  auto one = std::dynamic_pointer_cast<MouseVisualization>(list.at(0));
  auto two = std::dynamic_pointer_cast<MouseVisualization>(list.at(1));
  EXPECT_EQ(one->size(), 34.0f);
  EXPECT_EQ(one->strength(), 2);
  EXPECT_EQ(one->duration(), 0.75);
  EXPECT_FALSE(one->filled());
  EXPECT_TRUE(two->filled());
  EXPECT_EQ(two->duration(), 2.0);
  EXPECT_EQ(two->strength(), 4);
  EXPECT_EQ(two->size(), 20.0f);
}

// ---- drawing ------------------------------------------------------------------------------------------------

struct RingsCase {
  const char* name;
  float progress;
  int strength;
  bool filled;
  int rings;
  float alpha;
};

class ClickRingsTest : public ::testing::TestWithParam<RingsCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, ClickRingsTest,
    ::testing::Values(RingsCase{"Half", 0.5f, 3, false, 3, 0.5f}, RingsCase{"Start", 0.0f, 3, false, 3, 1.0f},
                      RingsCase{"End", 1.0f, 3, false, 3, 0.0f}, RingsCase{"Filled", 0.5f, 2, true, 2, 0.5f},
                      RingsCase{"One", 0.5f, 1, false, 1, 0.5f}, RingsCase{"None", 0.5f, 0, false, 0, 0.5f},
                      RingsCase{"Negative", 0.5f, -2, false, 0, 0.5f}),
    [](const auto& info) { return info.param.name; });

TEST_P(ClickRingsTest, RingsGrowAndFade) {
  const RingsCase& c = GetParam();
  auto ctx = GraphicsContext::makeRecording(Size(200, 200));
  GraphicsContextScope scope(*ctx);
  drawMouseClick(c.progress, c.strength, Color::deviceRGB(0, 0, 1, 1), c.filled, Point(100, 100), 20);
  const auto rings = ctx->log()->ofKind(c.filled ? DrawingKind::FillPath : DrawingKind::StrokePath);
  ASSERT_EQ(rings.size(), c.rings);
  EXPECT_TRUE(ctx->log()->ofKind(c.filled ? DrawingKind::StrokePath : DrawingKind::FillPath).isEmpty());
  for (int i = 0; i < c.rings; ++i) {
    SCOPED_TRACE(i);
    const float radius = float(i) * c.progress * 20;
    const Rect b = rings.at(i).path.bounds();
    EXPECT_NEAR(b.width(), 2 * radius, 1e-3);
    EXPECT_NEAR(b.midX(), 100, 1e-3);
    EXPECT_NEAR(b.midY(), 100, 1e-3);
    if (!c.filled) {
      EXPECT_EQ(rings.at(i).path.lineWidth(), float(c.strength - i));
    }
    EXPECT_FLOAT_EQ(rings.at(i).color.alphaComponent(), c.alpha);
    EXPECT_FLOAT_EQ(rings.at(i).color.blueComponent(), 1.0f);
  }
}

TEST(ClickDrawingTest, RingsInPixels) {
  Image image(Size(100, 100));
  {
    ImageFocus focus(image);
    drawMouseClick(0.5f, 3, Color::deviceRGB(0, 0, 1, 1), false, Point(50, 50), 20);
  }
  using test::pixelAt;
  // Outer ring: radius 20, one point wide; middle ring: radius 10, two points wide.
  EXPECT_GT(pixelAt(image, 69, 50).alpha(), 40);
  EXPECT_GT(pixelAt(image, 69, 50).blue(), 200);
  EXPECT_GT(pixelAt(image, 60, 50).alpha(), 80);
  EXPECT_EQ(pixelAt(image, 65, 50).alpha(), 0);
  EXPECT_EQ(pixelAt(image, 80, 50).alpha(), 0);
  // Half faded: no pixel is more than half opaque.
  const QImage pixels = image.qimage();
  int most = 0;
  for (int y = 0; y < pixels.height(); ++y)
    for (int x = 0; x < pixels.width(); ++x) most = std::max(most, qAlpha(pixels.pixel(x, y)));
  EXPECT_LE(most, 130);
}

TEST(ClickDrawingTest, GradientRings) {
  auto ctx = GraphicsContext::makeRecording(Size(200, 200));
  GraphicsContextScope scope(*ctx);
  drawGradientMouseClickInContext(*ctx, 0.25f, 3, Color::deviceRGB(1, 0, 0, 1), Point(50, 60), 40);
  const auto ramps = ctx->log()->ofKind(DrawingKind::DrawGradient);
  ASSERT_EQ(ramps.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(ramps.at(i).radial);
    EXPECT_FLOAT_EQ(ramps.at(i).endRadius, float(i) * 10);
  }
  ctx->log()->clear();
  drawGradientMouseClickInContext(*ctx, 0.25f, 0, Color::deviceRGB(1, 0, 0, 1), Point(50, 60), 40);
  EXPECT_TRUE(ctx->log()->drawings().isEmpty());
}

TEST(ClickDrawingTest, LabelAlpha) {
  const std::pair<float, float> cases[] = {{0.0f, 1.0f}, {0.5f, 1.0f}, {0.75f, 0.5f}, {1.0f, 0.0f}};
  for (auto [p, a] : cases) EXPECT_FLOAT_EQ(textAlphaForProgress(p), a) << p;
}

TEST(ClickDrawingTest, FontText) {
  EXPECT_FALSE(FontNameValueTransformer::transformedValue(QVariant()).isValid());
  EXPECT_EQ(FontNameValueTransformer::transformedValue(QVariant::fromValue(dejaVu(11.7))).toString(), "DejaVu Sans 11 pt.");
  EXPECT_FALSE(FontNameValueTransformer::allowsReverseTransformation());
}

// ---- preview -------------------------------------------------------------------------------------------------

class PreviewTest : public ::testing::Test {
 protected:
  FakeClock clock;
  ScopedClock useClock{clock};
  MouseVisualizationPreview preview;
};

TEST_F(PreviewTest, ClickThenOneEmptySecondThenAgain) {
  preview.setDuration(1.0);
  preview.startPreviewing();  // the animation starts now
  preview.stopPreviewing();   // the steps below are taken by hand
  const struct {
    double at;  // seconds after the start
    float fraction;
  } steps[] = {{0.5, 0.5f}, {0.9, 0.9f}, {1.2, 0.0f}, {1.9, 0.0f}, {2.1, 0.0f}, {2.6, 0.5f}};
  double now = 0;
  for (const auto& s : steps) {
    clock.advance(s.at - now);
    now = s.at;
    preview.advanceAnimation();
    EXPECT_NEAR(preview.fraction(), s.fraction, 1e-4) << s.at;
  }
}

TEST_F(PreviewTest, TheTimerRedrawsTwentyFiveTimesASecond) {
  preview.setDuration(1.0);
  int redraws = 0;
  preview.needsDisplay = [&] { ++redraws; };
  preview.startPreviewing();
  EXPECT_TRUE(preview.isPreviewing());
  preview.startPreviewing();  // running already: nothing restarts
  clock.advance(1.0);
  EXPECT_NEAR(redraws, 25, 1);
  preview.stopPreviewing();
  const int before = redraws;
  clock.advance(1);
  EXPECT_EQ(redraws, before);
  EXPECT_FALSE(preview.isPreviewing());
}

TEST_F(PreviewTest, DrawsBackgroundRingsAndLabel) {
  preview.setDuration(1.0);
  preview.setStrength(2);
  preview.setSize(20);
  preview.setColor(Color::deviceRGB(0, 0, 1, 1));
  preview.setFont(dejaVu(12));
  auto ctx = GraphicsContext::makeRecording(Size(200, 100));
  preview.draw(*ctx, Rect(0, 0, 200, 100));
  EXPECT_EQ(ctx->log()->ofKind(DrawingKind::DrawGradient).size(), 1);
  EXPECT_TRUE(ctx->log()->ofKind(DrawingKind::StrokePath).isEmpty());  // fraction 0: the view is empty

  preview.startPreviewing();
  clock.advance(0.25);
  preview.advanceAnimation();
  preview.setShowButtonNames(true);
  preview.setShowClickCount(true);
  ctx->log()->clear();
  preview.draw(*ctx, Rect(0, 0, 200, 100));
  EXPECT_EQ(ctx->log()->ofKind(DrawingKind::StrokePath).size(), 2);
  const auto texts = ctx->log()->ofKind(DrawingKind::DrawText);
  ASSERT_EQ(texts.size(), 1);
  EXPECT_EQ(texts.first().text, "Left (2)");
  const Size s = GraphicsContext::sizeOfText(QStringLiteral("Left (2)"), dejaVu(12));
  EXPECT_NEAR(texts.first().point.x, 100 + s.height, 1e-3);
  EXPECT_NEAR(texts.first().point.y, 50 - s.height / 2, 1e-3);
  EXPECT_FLOAT_EQ(texts.first().color.alphaComponent(), 1.0f);
  EXPECT_EQ(ctx->log()->ofKind(DrawingKind::FillPath).size(), 1);  // the bubble
  EXPECT_NEAR(ctx->log()->ofKind(DrawingKind::FillPath).first().color.alphaComponent(), 0.6, 1e-6);
}

// ---- recordings ------------------------------------------------------------------------------------------------

TEST(ClickPreferencesTest, TheRecordingStyleComesFromThePreferencesAndKeepsItsSwitches) {
  test::StyleDefaults styles;
  UserDefaults& d = *styles.defaults;
  d.registerDefaults(MouseVisualization::clickPreferenceInitialValues());
  auto initial = MouseVisualization::visualizationFromClickPreferences(d);
  EXPECT_EQ(initial->duration(), 1.0);
  EXPECT_EQ(initial->strength(), 2);
  EXPECT_EQ(initial->size(), 20.0f);
  EXPECT_FALSE(initial->filled());
  EXPECT_TRUE(initial->visualizesClicks());
  EXPECT_FALSE(initial->showButtonName());
  EXPECT_EQ(initial->clickFont().pointSizeF(), 14);
  EXPECT_FLOAT_EQ(initial->leftClickColor().blueComponent(), 1.0f);
  EXPECT_FLOAT_EQ(initial->rightClickColor().redComponent(), 1.0f);
  EXPECT_FLOAT_EQ(initial->clickFontColor().redComponent(), 0.0f);

  d.setBool(true, QStringLiteral("visualizeButtonLabels"));
  d.setBool(true, QStringLiteral("showClickCount"));
  d.setBool(true, QStringLiteral("showMouseWheel"));
  d.setBool(false, QStringLiteral("visualizeMouseClicks"));
  d.setInteger(5, QStringLiteral("mouseClickStrength"));
  d.setArchivedObject(QVariant::fromValue(Color::deviceRGB(0, 1, 0, 1)), QStringLiteral("mouseColorLeft"));
  d.setArchivedObject(QVariant::fromValue(dejaVu(9)), QStringLiteral("mouseFont"));
  // What the recorder decodes from the request.
  const QByteArray request = MouseVisualization::visualizationFromClickPreferences(d)->archivedData();
  auto received = MouseVisualization::fromArchivedData(request);
  ASSERT_TRUE(received);
  EXPECT_TRUE(received->showButtonName());
  EXPECT_TRUE(received->showClickCount());
  EXPECT_TRUE(received->showMouseWheel());
  EXPECT_FALSE(received->visualizesClicks());
  EXPECT_EQ(received->strength(), 5);
  EXPECT_EQ(received->leftClickColor(), Color::deviceRGB(0, 1, 0, 1));
  EXPECT_EQ(received->clickFont().pointSizeF(), 9);

  // A stored colour that is no colour falls back.
  d.setString(QStringLiteral("green"), QStringLiteral("mouseColorLeft"));
  EXPECT_EQ(MouseVisualization::archivedColorForKey(d, QStringLiteral("mouseColorLeft"), Color::blueColor()),
            Color::blueColor());
  QString error;
  EXPECT_FALSE(MouseVisualization::fromArchivedData(QByteArray("nonsense"), &error));
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace tvx
