// Animation groups: step times, the key frames a preset makes and how its steps change them,
// undo, and the preset resource the library reads.

#include <QTemporaryDir>

#include "RectangularFixtures.h"
#include "composition/CompositionAnimationGroups.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Strings.h"

namespace tvx {
namespace {

using test::at;
using test::PictureObject;

QVariantMap preset(int insertion, const QVariantList& steps) {
  return {{"Name", "Test"}, {"InsertionTime", insertion}, {"Steps", steps}};
}
QVariantMap step(double time, const QVariantMap& values = {}) {
  QVariantMap s = values;
  s.insert(QStringLiteral("Time"), time);
  return s;
}

class AnimationGroupTest : public test::RectangularFixture {
 protected:
  // Global times of the key frames in list order.
  static QList<double> frameTimes(const Ref<PictureObject>& o) {
    QList<double> out;
    for (const auto& s : o->states()) out.append(o->startTime().seconds() + s->time().seconds());
    return out;
  }
  CompositionRectangularState& frameAt(const Ref<PictureObject>& o, double global) {
    auto s = o->stateForTime(o->objectTimeFor(at(global)), true);
    EXPECT_TRUE(s) << "no key frame at " << global;
    return static_cast<CompositionRectangularState&>(*s);
  }
};

TEST_F(AnimationGroupTest, StepTimesByInsertionPoint) {
  auto o = picture(2, 10);
  const QVariantMap s = step(1.5);
  struct Case {
    QVariant insertion;
    double time;
    bool logs;
  } cases[] = {{0, 3.5, false}, {1, 8.5, false}, {3, 6.5, false}, {2, 5, true}, {QVariant(), 5, true}, {1.5, 5, true}};
  for (const Case& c : cases) {
    QVariantMap p{{"InsertionTime", c.insertion}, {"Steps", QVariantList{s}}};
    LogCapture log;
    EXPECT_EQ(timeForAnimationGroupStep(*o, p, s, at(5)), at(c.time)) << c.insertion.toString().toStdString();
    EXPECT_EQ(log.contains(QStringLiteral("Animation Group Time could not be determined")), c.logs);
  }
}

TEST_F(AnimationGroupTest, StepsBeforeTheEndAreMadeLatestOffsetFirst) {
  auto o = picture(0, 10);
  QList<double> made;
  o->addObserver(this, QStringLiteral("states"), ObservingNew, nullptr,
                 [&](const QString&, Object*, const KeyValueChange& change, void*) {
                   if (change.kind != KeyValueChangeKind::Insertion) return;
                   for (const QVariant& v : change.newValue.toList())
                     made.append(objectFromVariant<CompositionBaseState>(v)->time().seconds());
                 });
  addAnimationGroupFromDictionary(*o, preset(1, {step(0.0), step(1.0)}), at(3));
  o->removeObserver(this, QStringLiteral("states"));
  EXPECT_EQ(made, (QList<double>{0, 9, 10}));  // the look as the first key frame, then 9 and 10
  EXPECT_EQ(frameTimes(o), (QList<double>{0, 9, 10}));
}

TEST_F(AnimationGroupTest, AnimationIsSwitchedOnAndTheLookBecomesTheFirstKeyFrame) {
  auto o = picture(0, 10);
  o->setOpacityForTime(0.8f, at(0));
  ASSERT_FALSE(o->isAnimationEnabled());
  addAnimationGroupFromDictionary(*o, preset(0, {step(0.0, {{"Alpha", 0.0}}), step(1.0)}), at(0));
  EXPECT_TRUE(o->isAnimationEnabled());
  EXPECT_EQ(frameTimes(o), (QList<double>{0, 1}));
  EXPECT_FLOAT_EQ(o->opacityForTime(at(0)), 0);
  EXPECT_FLOAT_EQ(o->opacityForTime(at(1)), 0.8f);
  EXPECT_FLOAT_EQ(o->opacityForTime(at(0.5)), 0.4f);
  EXPECT_FLOAT_EQ(o->opacityForTime(at(5)), 0.8f);
}

TEST_F(AnimationGroupTest, EachValueChangesTheStepsKeyFrame) {
  auto o = picture(0, 10);
  o->setRotationForTime(10, at(0));
  o->setOpacityForTime(0.8f, at(0));
  const QVariantMap values{{"Alpha", 0.5}, {"Rect", "{{0.5, 0}, {1, 1}}"}, {"Rotation", 360.0}, {"Scale", 2.0}};
  addAnimationGroupFromDictionary(*o, preset(3, {step(0.0, values)}), at(4));
  auto& key = frameAt(o, 4);
  EXPECT_FLOAT_EQ(key.opacity(), 0.4f);
  EXPECT_FLOAT_EQ(key.rotation(), 370);  // rotations are not wrapped
  // Moved 320 points right (half of the 640 wide canvas), then scaled by 2 about its centre.
  const Rect r = key.rect();
  EXPECT_FLOAT_EQ(r.midX(), 320 + 50);
  EXPECT_FLOAT_EQ(r.width(), 200);
  EXPECT_DOUBLE_EQ(o->scalingFactorForTime(at(4)), 2.0);
  EXPECT_EQ(frameAt(o, 0).rect(), Rect(0, 0, 100, 50));  // the first key frame is left alone
}

TEST_F(AnimationGroupTest, RectSizeIsNotReadAndTextLikeObjectsScaleTheirRect) {
  auto o = picture(0, 10);
  o->setsRect = true;
  addAnimationGroupFromDictionary(*o, preset(3, {step(0.0, {{"Rect", "{{0.5, 0.25}, {3, 3}}"}}),
                                                 step(1.0, {{"Scale", 0.5}})}),
                                  at(2));
  EXPECT_EQ(frameAt(o, 2).rect(), Rect(320, 120, 100, 50));
  EXPECT_EQ(frameAt(o, 3).rect(), Rect(25, 12.5f, 50, 25));  // about its centre
}

TEST_F(AnimationGroupTest, AnUnknownInsertionPlacesEveryStepAtTheTime) {
  auto o = picture(0, 10);
  LogCapture log;
  addAnimationGroupFromDictionary(*o, preset(2, {step(0.0, {{"Rotation", 5.0}}), step(1.0, {{"Rotation", 5.0}})}),
                                  at(3));
  EXPECT_EQ(frameTimes(o), (QList<double>{0, 3}));
  EXPECT_FLOAT_EQ(frameAt(o, 3).rotation(), 10);  // both steps changed the one key frame
  EXPECT_EQ(log.lines().count(QStringLiteral("Animation Group Time could not be determined")), 4);  // per step and pass
}

TEST_F(AnimationGroupTest, AStepOutsideTheObjectIsLeftOut) {
  auto o = picture(0, 2);
  LogCapture log;
  addAnimationGroupFromDictionary(*o, preset(0, {step(1.0, {{"Rotation", 90.0}}), step(5.0, {{"Rotation", 45.0}})}),
                                  at(0));
  EXPECT_EQ(frameTimes(o), (QList<double>{0, 1}));  // no second key frame at a copied time
  EXPECT_FLOAT_EQ(frameAt(o, 1).rotation(), 90);
  EXPECT_FLOAT_EQ(o->rotationForTime(at(2)), 90);
  EXPECT_TRUE(log.contains(QStringLiteral("is left out")));
}

TEST_F(AnimationGroupTest, ApplyingIsOneUndoStep) {
  auto o = picture(0, 10);
  endPass();
  um->removeAllActions();
  addAnimationGroupFromDictionary(*o, preset(0, {step(0.0, {{"Alpha", 0.0}}), step(1.0, {{"Rotation", 45.0}})}),
                                  at(0));
  endPass();
  EXPECT_EQ(um->undoStepCount(), 1);
  um->undo();
  EXPECT_FALSE(o->isAnimationEnabled());
  EXPECT_EQ(o->countOfStates(), 0);
  EXPECT_FLOAT_EQ(o->opacityForTime(at(0)), 1);
  um->redo();
  EXPECT_EQ(frameTimes(o), (QList<double>{0, 1}));
  EXPECT_FLOAT_EQ(o->rotationForTime(at(1)), 45);
}

TEST_F(AnimationGroupTest, ObjectsThatRefuseGroupsAreLeftAlone) {
  class Silent : public PictureObject {
   public:
    bool acceptsAnimationGroups() const override { return false; }
  };
  auto o = alloc<Silent>();
  o->initWithCompositionObjectsContainer(container);
  o->setStartTimeEndTime(at(0), at(5));
  addAnimationGroupFromDictionary(*o, preset(0, {step(0.0, {{"Alpha", 0.0}})}), at(0));
  EXPECT_FALSE(o->isAnimationEnabled());
}

// ---- the preset resource

TEST_F(AnimationGroupTest, TheShippedPresetsLoadAndApply) {
  QString error;
  const QVariantList categories = animationGroupCategories(&error);
  ASSERT_EQ(categories.size(), 3) << error.toStdString();
  QStringList names;
  for (const QVariant& c : categories) names.append(c.toMap().value(QStringLiteral("Name")).toString());
  EXPECT_EQ(names, (QStringList{"Out", "In", "Other"}));
  for (const QVariant& c : categories) {
    const QVariantList presets = c.toMap().value(QStringLiteral("Animations")).toList();
    EXPECT_FALSE(presets.isEmpty());
    for (const QVariant& p : presets) {
      const QVariantMap group = p.toMap();
      const QString name = group.value(QStringLiteral("Name")).toString();
      EXPECT_NE(localizedString(name, QStringLiteral("AnimationNames"), QStringLiteral("?missing")),
                QStringLiteral("?missing"))
          << name.toStdString();
      auto o = picture(0, 10);
      LogCapture log;
      addAnimationGroupFromDictionary(*o, group, at(4));
      EXPECT_TRUE(log.lines().isEmpty()) << name.toStdString();
      EXPECT_GE(o->countOfStates(), 2) << name.toStdString();
      for (double t = 0; t <= 10; t += 0.25) {
        EXPECT_TRUE(std::isfinite(o->opacityForTime(at(t))));
        EXPECT_TRUE(std::isfinite(o->rectForTime(at(t)).x()));
      }
    }
  }
}

TEST_F(AnimationGroupTest, UnusablePresetFilesAndPresets) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("Animations.plist"));
  QString error;
  EXPECT_TRUE(animationGroupCategoriesFromFile(path, &error).isEmpty());
  EXPECT_FALSE(error.isEmpty());

  ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"Name", "x"}}, PropertyListFormat::Xml));
  error.clear();
  EXPECT_TRUE(animationGroupCategoriesFromFile(path, &error).isEmpty());
  EXPECT_FALSE(error.isEmpty());

  const QVariantList file{QVariantMap{
      {"Name", "Mixed"},
      {"Animations", QVariantList{preset(0, {step(0)}), QVariantMap{{"Name", "no steps"}},
                                  preset(0, {QVariantMap{{"Alpha", 0.5}}}), preset(0, {QString("step")})}}}};
  ASSERT_TRUE(PropertyList::writeFile(path, file, PropertyListFormat::Binary));
  LogCapture log;
  const QVariantList categories = animationGroupCategoriesFromFile(path, &error);
  ASSERT_EQ(categories.size(), 1);
  EXPECT_EQ(categories.first().toMap().value(QStringLiteral("Animations")).toList().size(), 1);
  EXPECT_EQ(log.lines().size(), 3);
}

}  // namespace
}  // namespace tvx
