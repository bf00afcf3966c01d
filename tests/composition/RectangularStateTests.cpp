// The key frame of visible objects: defaults, the stored-rectangle rule, the scaled rectangle,
// the difference list the timeline shows, and copies.

#include "RectangularFixtures.h"
#include "platform/foundation/Strings.h"

namespace tvx {
namespace {

using test::RectangularFixture;

Ref<CompositionRectangularState> bareState() {
  auto s = alloc<CompositionRectangularState>();
  s->initWithCompositionBaseObject(nullptr);
  return s;
}

TEST(RectangularState, NewStateHasTheBareKeyFrameDefaults) {
  auto s = bareState();
  EXPECT_EQ(s->xScalingFactor(), 1.0);
  EXPECT_EQ(s->yScalingFactor(), 1.0);
  EXPECT_EQ(s->rect(), Rect());
  EXPECT_EQ(s->opacity(), 1.0f);
  EXPECT_EQ(s->rotation(), 0.0f);
  EXPECT_EQ(s->frameThickness(), 0.0f);
  EXPECT_EQ(s->frameColor(), Color::deviceRGB(1, 0, 0, 1));
  EXPECT_EQ(s->shadowColor(), Color::deviceRGB(0, 0, 0, 1));
  EXPECT_EQ(s->shadowOpacity(), 0.0f);
  EXPECT_EQ(s->shadowRadius(), 0.0f);
  EXPECT_EQ(s->shadowAngle(), 0.0f);
  EXPECT_EQ(s->shadowDistance(), 0.0f);
  EXPECT_EQ(s->cornerRadius(), 0.0f);
  EXPECT_FALSE(s->drawsFrame());
  EXPECT_FALSE(s->drawsShadow());
  EXPECT_FALSE(s->drawsBackground());
  EXPECT_FALSE(s->backgroundColor().isValid());
}

TEST(RectangularState, RectWithoutAreaOrFiniteValuesIsNotStored) {
  auto s = bareState();
  s->setRect(Rect(5, 5, 0, 10));
  s->setXPosition(7);  // the stored rect still has no size
  s->moveByPoint(Point(1, 1));
  EXPECT_EQ(s->rect(), Rect());

  s->setRect(Rect(1, 2, 30, 40));
  for (Rect bad : {Rect(0, 0, 10, 0), Rect(NAN, 0, 10, 10), Rect(0, 0, INFINITY, 10)}) {
    s->setRect(bad);
    EXPECT_EQ(s->rect(), Rect(1, 2, 30, 40)) << bad;
  }
  s->setXPosition(9);
  s->setYPosition(8);
  s->moveByPoint(Point(1, -2));
  EXPECT_EQ(s->rect(), Rect(10, 6, 30, 40));
  // Negative sizes are not zero sizes: they are stored.
  s->setRect(Rect(0, 0, -5, 5));
  EXPECT_EQ(s->rect(), Rect(0, 0, -5, 5));

  s->setOpacity(NAN);
  s->setXScalingFactor(INFINITY);
  EXPECT_EQ(s->opacity(), 1.0f);
  EXPECT_EQ(s->xScalingFactor(), 1.0);
}

TEST(RectangularState, ScaledRectKeepsTheOrigin) {
  auto s = bareState();
  s->setRect(Rect(3, 4, 100, 50));
  s->setXScalingFactor(2);
  s->setYScalingFactor(0.5);
  EXPECT_EQ(s->scaledRect(), Rect(3, 4, 200, 25));
}

struct DifferenceCase {
  const char* name;
  std::function<void(CompositionRectangularState&)> changeNext;
  std::function<void(CompositionRectangularState&)> changeBoth;  // applied to both first
  QStringList keys;
};

class DifferenceTest : public ::testing::TestWithParam<DifferenceCase> {};

TEST_P(DifferenceTest, ListsWhatDiffers) {
  const DifferenceCase& c = GetParam();
  auto a = bareState(), b = bareState();
  a->setRect(Rect(0, 0, 10, 10));
  b->setRect(Rect(0, 0, 10, 10));
  if (c.changeBoth) {
    c.changeBoth(*a);
    c.changeBoth(*b);
  }
  c.changeNext(*b);
  QStringList expected;
  for (const QString& key : c.keys) expected.append(localizedString(key));
  EXPECT_EQ(a->differencesToState(b.get()), expected);
}

using State = CompositionRectangularState;
INSTANTIATE_TEST_SUITE_P(
    Cases, DifferenceTest,
    ::testing::Values(
        DifferenceCase{"Same", [](State&) {}, {}, {}},
        DifferenceCase{"Position", [](State& s) { s.setRect(Rect(1, 0, 10, 10)); }, {}, {"_State_Difference_Position"}},
        DifferenceCase{"PositionAndSize",
                       [](State& s) { s.setRect(Rect(1, 0, 11, 10)); },
                       {},
                       {"_State_Difference_Position", "_State_Difference_Size"}},
        DifferenceCase{"Scaling", [](State& s) { s.setYScalingFactor(2); }, {}, {"_State_Difference_Scaling"}},
        DifferenceCase{"OpacityAndRotation",
                       [](State& s) {
                         s.setOpacity(0.5f);
                         s.setRotation(10);
                       },
                       {},
                       {"_State_Difference_Opacity", "_State_Difference_Rotation"}},
        DifferenceCase{"OnlyTheFrameSwitch", [](State& s) { s.setDrawsFrame(true); }, {}, {}},
        DifferenceCase{"FrameThicknessWithoutFrames", [](State& s) { s.setFrameThickness(4); }, {}, {}},
        DifferenceCase{"FrameThicknessWithAFrame",
                       [](State& s) {
                         s.setDrawsFrame(true);
                         s.setFrameThickness(4);
                       },
                       {},
                       {"_State_Difference_Frame"}},
        DifferenceCase{"FrameColour", [](State& s) { s.setFrameColor(Color::blueColor()); },
                       [](State& s) { s.setDrawsFrame(true); }, {"_State_Difference_Frame"}},
        DifferenceCase{"ShadowWithoutShadows", [](State& s) { s.setShadowAngle(90); }, {}, {}},
        DifferenceCase{"ShadowDistance", [](State& s) { s.setShadowDistance(3); },
                       [](State& s) { s.setDrawsShadow(true); }, {"_State_Difference_Shadow"}},
        DifferenceCase{"CornerAndBackgroundAreNotCompared",
                       [](State& s) {
                         s.setCornerRadius(5);
                         s.setDrawsBackground(true);
                         s.setBackgroundColor(Color::greenColor());
                       },
                       {},
                       {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RectangularState, DifferencesToNothingAreTheBaseList) {
  auto a = bareState();
  a->setRect(Rect(0, 0, 10, 10));
  a->insertEffect(QVariantMap{{QStringLiteral("displayName"), QStringLiteral("Blur")}}, 0);
  EXPECT_EQ(a->differencesToState(nullptr), QStringList{QStringLiteral("Blur")});
  auto b = bareState();
  b->setRect(Rect(1, 1, 5, 5));
  EXPECT_EQ(a->differencesToState(b.get()),
            (QStringList{QStringLiteral("Blur"), localizedString(QStringLiteral("_State_Difference_Position")),
                         localizedString(QStringLiteral("_State_Difference_Size"))}));
}

TEST(RectangularState, DifferenceKeysHaveTexts) {
  for (const char* key : {"_State_Difference_Position", "_State_Difference_Size", "_State_Difference_Scaling",
                          "_State_Difference_Opacity", "_State_Difference_Rotation", "_State_Difference_Frame",
                          "_State_Difference_Shadow"})
    EXPECT_NE(localizedString(QString::fromLatin1(key)), QString::fromLatin1(key)) << key;
}

TEST(RectangularState, CopyHasEveryValue) {
  auto s = bareState();
  s->setRect(Rect(1, 2, 3, 4));
  s->setXScalingFactor(2);
  s->setYScalingFactor(3);
  s->setOpacity(0.25f);
  s->setRotation(45);
  s->setFrameThickness(6);
  s->setFrameColor(Color::greenColor());
  s->setShadowColor(Color::blueColor());
  s->setShadowOpacity(0.7f);
  s->setShadowRadius(8);
  s->setShadowAngle(90);
  s->setShadowDistance(9);
  s->setCornerRadius(10);
  s->setDrawsFrame(true);
  s->setDrawsShadow(true);
  s->setDrawsBackground(true);
  s->setBackgroundColor(Color::yellowColor());
  auto c = std::dynamic_pointer_cast<CompositionRectangularState>(s->copy());
  ASSERT_TRUE(c);
  EXPECT_NE(c, s);
  for (const QString& key : s->undoKeyPaths())
    if (key != QLatin1String("baseObject") && key != QLatin1String("effects")) {
      EXPECT_EQ(c->valueForKey(key), s->valueForKey(key)) << key.toStdString();
    }
}

class RectangularStateUndoTest : public RectangularFixture {};

TEST_F(RectangularStateUndoTest, EveryUndoKeyIsAKeyOfTheState) {
  auto o = picture();
  for (const QString& key : none(o).undoKeyPaths())
    EXPECT_NE(none(o).objectClass().property(key), nullptr) << key.toStdString();
  for (const QString& key : o->undoKeyPaths()) EXPECT_NE(o->objectClass().property(key), nullptr) << key.toStdString();
}

}  // namespace
}  // namespace tvx
