// The animated mouse click of the recording window's preview, and the ripple over a bitmap.
#include <gtest/gtest.h>

#include <QFile>
#include <QUuid>

#include "../platform/graphics/PixelProbe.h"
#include "clips/MouseClick.h"
#include "clips/MouseVisualization.h"
#include "composition/Helpers.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {
namespace {

class MouseClickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MouseClick::resetLastClickedMouseButton();
    defaults = std::make_unique<UserDefaults>(QStringLiteral("com.quorvel.Tavolux.clicktest-") +
                                              QUuid::createUuid().toString(QUuid::WithoutBraces));
    defaults->setInteger(2, QStringLiteral("mouseClickStrength"));
    defaults->setInteger(20, QStringLiteral("mouseClickSize"));
    defaults->setDouble(1.0, QStringLiteral("mouseClickDuration"));
  }
  void TearDown() override {
    const QString file = defaults->filePath();
    defaults.reset();
    QFile::remove(file);
  }
  MouseClick make(int button, bool cocoa, quint32 count = 1, float wheelY = 0) {
    return MouseClick(Point(100, 100), true, button, count, 0, wheelY, cocoa, defaults.get());
  }
  // One frame at progress q (the clock advanced from the click's start).
  std::shared_ptr<DrawingLog> frame(MouseClick& click, double q) {
    clock.advance(q * 1.0 - click.elapsedTime());
    auto log = std::make_shared<DrawingLog>();
    auto ctx = GraphicsContext::makeRecording(Size(200, 200), log);
    GraphicsContextScope scope(*ctx);
    click.drawWithGrabRect(Rect(0, 0, 200, 200), 0);
    return log;
  }
  FakeClock clock;
  ScopedClock use{clock};
  std::unique_ptr<UserDefaults> defaults;
};

TEST_F(MouseClickTest, RingsLabelsCountsAndTheWheel) {
  // Strength 2, size 20 at q 0.25: outer ring radius 10 at alpha 0.5, inner radius 5 at 0.75.
  MouseClick left = make(0, true);
  auto log = frame(left, 0.25);
  const auto rings = log->ofKind(DrawingKind::StrokePath);
  ASSERT_EQ(rings.size(), 2);
  EXPECT_NEAR(rings[0].path.toQPainterPath().boundingRect().width(), 20, 1e-3);
  EXPECT_NEAR(rings[0].color.alphaComponent(), 0.5, 1e-6);
  EXPECT_NEAR(rings[1].path.toQPainterPath().boundingRect().width(), 10, 1e-3);
  EXPECT_NEAR(rings[1].color.alphaComponent(), 0.75, 1e-6);
  EXPECT_EQ(frame(left, 0.5)->ofKind(DrawingKind::StrokePath).size(), 1);  // the outer ring is gone
  EXPECT_FALSE(left.canBeRemoved());
  EXPECT_TRUE(frame(left, 1.0)->drawings().isEmpty());
  EXPECT_TRUE(left.canBeRemoved());

  defaults->setBool(true, QStringLiteral("visualizeButtonLabels"));
  defaults->setBool(true, QStringLiteral("showClickCount"));
  defaults->setBool(true, QStringLiteral("showMouseWheel"));
  struct Case {
    int button;
    bool cocoa;
    quint32 count;
    float wheelY;
    QStringList texts;
    int rings;
    int images;
  };
  const Case cases[] = {
      {1, true, 1, 0, {"Right"}, 2, 0},          // a Cocoa right click (buttons from 0)
      {2, false, 1, 0, {"Right"}, 2, 0},         // the same without Cocoa
      {2, false, 2, 0, {"Right", "2x"}, 2, 0},   // same button again: the count shows
      {65534, true, 1, 1, {}, 0, 1},             // a wheel event: only the arrow
      {1, false, 3, 0, {"Left"}, 2, 0},          // another button: the count starts again at 1
  };
  for (const Case& c : cases) {
    MouseClick click = make(c.button, c.cocoa, c.count, c.wheelY);
    auto l = frame(click, 0.05);
    QStringList texts;
    for (const auto& r : l->ofKind(DrawingKind::DrawText)) texts << r.text;
    EXPECT_EQ(texts, c.texts) << c.button;
    EXPECT_EQ(l->ofKind(DrawingKind::StrokePath).size(), c.rings) << c.button;
    EXPECT_EQ(l->ofKind(DrawingKind::DrawImage).size(), c.images) << c.button;
    if (c.wheelY) { EXPECT_TRUE(frame(click, 0.2)->drawings().isEmpty()); }  // the arrow only in the first tenth
  }
  // Colours: the right colour for a Cocoa right click, with red and blue exchanged without Cocoa.
  const Color right = MouseClick(Point(), true, 1, 1, 0, 0, true, defaults.get()).rightMouseColor();
  const Color swapped = MouseClick(Point(), true, 2, 1, 0, 0, false, defaults.get()).rightMouseColor();
  EXPECT_EQ(colorBySwappingRedAndBlue(right), swapped);
}

TEST_F(MouseClickTest, LabelsFadeByATenthPerFrameFromHalfway) {
  defaults->setBool(true, QStringLiteral("visualizeButtonLabels"));
  MouseClick click = make(0, true);
  const double qs[] = {0.3, 0.5, 0.55, 0.6, 0.65};
  const float alphas[] = {1.0f, 1.0f, 0.9f, 0.8f, 0.7f};
  for (int i = 0; i < 5; ++i) {
    auto l = frame(click, qs[i]);
    const auto texts = l->ofKind(DrawingKind::DrawText);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_NEAR(texts[0].color.alphaComponent(), alphas[i], 1e-5) << qs[i];
  }
  // The click preferences' initial values are in place for a click made with empty defaults.
  UserDefaults fresh(QStringLiteral("com.quorvel.Tavolux.clicktest-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
  MouseClick plain(Point(), true, 0, 1, 0, 0, true, &fresh);
  EXPECT_EQ(fresh.registeredDefaults().value(QStringLiteral("mouseClickStrength")),
            MouseVisualization::clickPreferenceInitialValues().value(QStringLiteral("mouseClickStrength")));
  QFile::remove(fresh.filePath());
}

TEST(ClickBumpedImage, KeepsTheBitmapAwayFromTheRipple) {
  Image bitmap(Size(64, 64));
  {
    ImageFocus focus(bitmap);
    GraphicsContext::current()->setFillColor(Color::deviceRGB(0.2f, 0.4f, 0.6f));
    GraphicsContext::current()->fillRect(Rect(0, 0, 64, 64));
  }
  const Image rippled = clickBumpedImage(bitmap, Point(32, 32), 20, 20, 0.3f);
  ASSERT_TRUE(rippled);
  EXPECT_EQ(rippled.pixelSize(), QSize(64, 64));
  EXPECT_TRUE(test::near(test::pixelAt(rippled, 1, 1).blueF(), 0.6, 0.02));
}

}  // namespace
}  // namespace tvx
