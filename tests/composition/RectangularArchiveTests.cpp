// Keyed archives of visible objects and their key frames: the keys written, a round trip in a
// container, documents without the scaling keys, and archives with unusable values.

#include <QSet>

#include "ArchiveTree.h"
#include "RectangularFixtures.h"
#include "composition/CompositionArchiving.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"

namespace tvx {
namespace {

using test::ArchiveTree;
using test::at;
using test::FakeTransition;
using test::PictureObject;

QSet<QString> keysOf(const QVariantMap& dict) {
  QSet<QString> keys(dict.keyBegin(), dict.keyEnd());
  keys.remove(QStringLiteral("$class"));
  return keys;
}

const QSet<QString> kBaseStateKeys{"object", "time", "isDisabled", "key_effectValues", "key_effects"};
const QSet<QString> kRectangularStateKeys{
    "key_xScalingFactor", "key_yScalingFactor", "rect",             "opacity",          "rotation",
    "key_frameColor",     "key_shadowColor",    "key_frameThickness", "key_shadowOpacity", "key_shadowRadius",
    "key_shadowAngle",    "key_shadowDistance", "key_cornerRadius", "key_drawsFrame",   "key_drawsShadow",
    "key_drawsBackground"};

class RectangularArchiveTest : public test::RectangularFixture {
 protected:
  QByteArray archive() {
    QString error;
    QByteArray data = archivedDataWithRootObject(container, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return data;
  }
  Ref<CompositionObjectsContainer> unarchive(const QByteArray& data, QString* error) {
    return objectFromVariant<CompositionObjectsContainer>(
        unarchiveObjectWithData(data, compositionArchiveClasses(), error));
  }
  // A rectangular object with every value away from its default, animated with two key frames.
  Ref<PictureObject> fullObject() {
    auto o = picture(1, 9);
    o->setRectForTime(Rect(10, 20, 30, 40), at(1));
    o->setShadowOpacityForTime(0.75f, at(1));
    o->enableAnimations();
    o->setOpacityForTime(0.25f, at(4));
    o->setRotationForTime(12.5f, at(4));
    o->setFrameThicknessForTime(3, at(4));
    o->setFrameColorForTime(Color::calibratedRGB(0.2f, 0.4f, 0.6f, 0.8f), at(4));
    o->setShadowColorForTime(Color::deviceWhite(0.3f, 1), at(4));
    o->setShadowRadiusForTime(7, at(4));
    o->setShadowAngleForTime(45, at(4));
    o->setShadowDistanceForTime(9, at(4));
    o->setCornerRadiusForTime(11, at(4));
    o->setDrawsFrameForTime(true, at(4));
    o->setDrawsShadowForTime(true, at(4));
    auto& frame = state(o, 1);
    frame.setXScalingFactor(1.5);
    frame.setYScalingFactor(2.5);
    frame.setDrawsBackground(true);
    frame.setBackgroundColor(Color::deviceRGB(0, 0, 1, 0.5f));
    return o;
  }
};

TEST_F(RectangularArchiveTest, WritesTheKeysOfTheStateAndTheTransitionsOnlyWhenSet) {
  auto o = fullObject();
  auto in = transition();
  container->addObject(in);
  o->setFromTransition(in);
  ArchiveTree tree(archive());

  const auto states = tree.ofClass(QStringLiteral("CompositionRectangularState"));
  ASSERT_EQ(states.size(), 3);  // the picture's two key frames, the stand-in's none-animation state
  int withBackground = 0;
  for (const auto& [index, dict] : states) {
    QSet<QString> keys = keysOf(dict);
    if (keys.remove(QStringLiteral("backgroundColor"))) ++withBackground;
    EXPECT_EQ(keys, kBaseStateKeys + kRectangularStateKeys);
  }
  EXPECT_EQ(withBackground, 1);

  const auto objects = tree.ofClass(QStringLiteral("PictureObject"));
  ASSERT_EQ(objects.size(), 1);
  EXPECT_TRUE(objects.first().second.contains(QStringLiteral("key_fromObjectTransition")));
  EXPECT_FALSE(objects.first().second.contains(QStringLiteral("key_toObjectTransition")));
}

TEST_F(RectangularArchiveTest, RoundTripKeepsEveryValueAndTheLinks) {
  auto o = fullObject();
  auto in = transition(), out = transition();
  container->addObject(in);
  container->addObject(out);
  o->setFromTransition(in);
  o->setToTransition(out);
  QString error;
  auto decoded = unarchive(archive(), &error);
  ASSERT_TRUE(decoded) << error.toStdString();
  auto d = std::dynamic_pointer_cast<PictureObject>(decoded->objectWithID(o->uniqueID()));
  ASSERT_TRUE(d);
  ASSERT_EQ(d->countOfStates(), o->countOfStates());
  for (qsizetype i = 0; i < o->countOfStates(); ++i) {
    auto& a = state(o, i);
    auto& b = state(d, i);
    for (const QString& key : a.undoKeyPaths())
      if (key != QLatin1String("baseObject") && key != QLatin1String("effects")) {
        EXPECT_EQ(b.valueForKey(key), a.valueForKey(key)) << key.toStdString() << " of key frame " << i;
      }
  }
  for (double t : {1.0, 2.0, 4.0, 8.0}) {
    EXPECT_EQ(d->rectForTime(at(t)), o->rectForTime(at(t)));
    EXPECT_EQ(d->frameColorForTime(at(t)), o->frameColorForTime(at(t)));
    EXPECT_EQ(d->opacityForTime(at(t)), o->opacityForTime(at(t)));
  }
  EXPECT_EQ(d->fromTransition(), decoded->objectWithID(in->uniqueID()));
  EXPECT_EQ(d->toTransition(), decoded->objectWithID(out->uniqueID()));
}

TEST_F(RectangularArchiveTest, MissingScalingFactorsReadAsOne) {
  fullObject();
  ArchiveTree tree(archive());
  tree.edit(QStringLiteral("CompositionRectangularState"), [](QVariantMap& dict) {
    dict.remove(QStringLiteral("key_xScalingFactor"));
    dict.remove(QStringLiteral("key_yScalingFactor"));
    dict.remove(QStringLiteral("key_frameColor"));
  });
  QString error;
  auto decoded = unarchive(tree.data(), &error);
  ASSERT_TRUE(decoded) << error.toStdString();
  auto d = std::dynamic_pointer_cast<CompositionRectangularObject>(decoded->objectInObjectsAtIndex(0));
  ASSERT_TRUE(d);
  EXPECT_EQ(state(d, 1).xScalingFactor(), 1.0);
  EXPECT_EQ(state(d, 1).yScalingFactor(), 1.0);
  EXPECT_FALSE(state(d, 1).frameColor().isValid());  // a missing colour is none
}

struct BrokenCase {
  const char* name;
  const char* className;
  std::function<void(QVariantMap&)> change;
  const char* errorFragment;
};

class BrokenRectangularArchiveTest : public RectangularArchiveTest,
                                     public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenRectangularArchiveTest, FailsWithAnError) {
  auto o = fullObject();
  o->setToTransition(o);  // gives the object a transition key to tamper with
  ArchiveTree tree(archive());
  tree.edit(QString::fromLatin1(GetParam().className), GetParam().change);
  QString error;
  EXPECT_FALSE(unarchive(tree.data(), &error));
  EXPECT_TRUE(error.contains(QString::fromLatin1(GetParam().errorFragment))) << error.toStdString();
  o->setToTransition(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenRectangularArchiveTest,
    ::testing::Values(
        BrokenCase{"OpacityNotFinite", "CompositionRectangularState",
                   [](QVariantMap& d) { d.insert(QStringLiteral("opacity"), double(NAN)); }, "\"opacity\""},
        BrokenCase{"ScalingNotFinite", "CompositionRectangularState",
                   [](QVariantMap& d) { d.insert(QStringLiteral("key_xScalingFactor"), double(INFINITY)); },
                   "\"key_xScalingFactor\""},
        BrokenCase{"RectNotFinite", "CompositionRectangularState",
                   [](QVariantMap& d) { d.insert(QStringLiteral("rect"), QStringLiteral("{{nan, 0}, {10, 10}}")); },
                   "\"rect\""},
        BrokenCase{"ColourNotAColour", "CompositionRectangularState",
                   [](QVariantMap& d) { d.insert(QStringLiteral("key_shadowColor"), QStringLiteral("black")); },
                   "\"key_shadowColor\""},
        BrokenCase{"TransitionNotAnObject", "PictureObject",
                   [](QVariantMap& d) { d.insert(QStringLiteral("key_toObjectTransition"), 3); },
                   "key_toObjectTransition"},
        BrokenCase{"TransitionAKeyFrame", "PictureObject",
                   [](QVariantMap& d) {
                     d.insert(QStringLiteral("key_toObjectTransition"), d.value(QStringLiteral("noneAnimationState")));
                   },
                   "key_toObjectTransition"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tvx
