// Key-frame states: the list rules, the interpolation rule at composition times, spacing,
// filling new states, and undo of key-frame edits.

#include <QRandomGenerator>

#include "CompositionFixtures.h"

namespace tvx {
namespace {

// A state with one animated number.
class LevelState : public CompositionBaseState {
  TVX_OBJECT(LevelState, CompositionBaseState)
 public:
  QStringList undoKeyPaths() const override { return CompositionBaseState::undoKeyPaths() << QStringLiteral("level"); }
  float level() const { return level_; }
  void setLevel(float v) { setAndNotify(level_, v, QStringLiteral("level")); }
  // The effects, then "Level" when the next key frame's level differs.
  QStringList differencesToState(const CompositionBaseState* next) const override {
    QStringList names = CompositionBaseState::differencesToState(next);
    if (auto* n = dynamic_cast<const LevelState*>(next); n && n->level_ != level_) names.append(QStringLiteral("Level"));
    return names;
  }

 private:
  float level_ = 0;
};
TVX_DEFINE_CLASS(LevelState) { b.property("level", &LevelState::level, &LevelState::setLevel); }

class LevelObject : public CompositionBaseObject {
  TVX_OBJECT(LevelObject, CompositionBaseObject)
 public:
  const ClassInfo& stateClass() const override { return LevelState::staticClass(); }
  float levelForTime(CompositionTime t) const {
    return valueForTime<LevelState, float>(
        t, [](const LevelState& s) { return s.level(); },
        [](float a, float b, double f) { return interpolateFloat(a, b, f); }, kFallback);
  }
  void fillStateWithInterpolatedValuesForTime(CompositionBaseState& state, CompositionTime t) override {
    static_cast<LevelState&>(state).setLevel(levelForTime(t));
    CompositionBaseObject::fillStateWithInterpolatedValuesForTime(state, t);
  }
  static constexpr float kFallback = 99;
};
TVX_DEFINE_CLASS(LevelObject) {}

class KeyFrameTest : public test::DocumentFixture {
 protected:
  // An object from 10 s to 20 s with key frames at the given object times and levels.
  Ref<LevelObject> object(const QList<std::pair<double, float>>& frames) {
    auto o = alloc<LevelObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(10), CompositionTime(20));
    std::static_pointer_cast<LevelState>(o->noneAnimationState())->setLevel(-1);
    o->enableAnimations();  // the none-animation state becomes the key frame at 0
    bool first = true;
    for (auto [t, level] : frames) {
      auto s = first ? std::static_pointer_cast<LevelState>(o->noneAnimationState())
                     : std::static_pointer_cast<LevelState>(o->createNewStateForTime(ObjectTime(t)));
      s->setLevel(level);
      if (!first) o->addNewState(s);
      first = false;
    }
    return o;
  }
  static LevelState& at(const Ref<LevelObject>& o, qsizetype i) {
    return static_cast<LevelState&>(*o->objectInStatesAtIndex(i));
  }
};

struct InterpolationCase {
  const char* name;
  QList<int> disabled;  // indexes of disabled key frames (at 0, 2 and 4 s)
  bool animation;
  double objectTime;
  float expected;
  int states;  // how many states the value came from
};

class InterpolationTest : public KeyFrameTest, public ::testing::WithParamInterface<InterpolationCase> {};

TEST_P(InterpolationTest, FindsTheValue) {
  const InterpolationCase& c = GetParam();
  auto o = object({{0, 0}, {2, 10}, {4, 30}});
  for (int i : c.disabled) at(o, i).setDisabled(true);
  if (!c.animation) o->disableAnimations();
  CompositionTime t = o->compositionTimeFor(ObjectTime(c.objectTime));
  EXPECT_FLOAT_EQ(o->levelForTime(t), c.expected);
  EXPECT_EQ(o->statesToInterpolate(ObjectTime(c.objectTime)).count(), c.states);
  EXPECT_EQ(o->findStatesToInterpolateForTime(ObjectTime(c.objectTime)).size(), c.states);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InterpolationTest,
    ::testing::Values(InterpolationCase{"HalfwayBetweenFirstPair", {}, true, 1.0, 5.0f, 2},
                      InterpolationCase{"ExactlyOnAKeyFrame", {}, true, 2.0, 10.0f, 1},
                      InterpolationCase{"BetweenSecondPair", {}, true, 3.0, 20.0f, 2},
                      InterpolationCase{"AfterTheLast", {}, true, 5.0, 30.0f, 1},
                      InterpolationCase{"BeforeTheObject", {}, true, -1.0, 0.0f, 1},
                      InterpolationCase{"DisabledMiddleIsSkipped", {1}, true, 1.0, 7.5f, 2},
                      InterpolationCase{"DisabledKeyFrameHitExactly", {1}, true, 2.0, 10.0f, 1},
                      InterpolationCase{"OnlyAnEnabledOneAfter", {0}, true, 1.0, 10.0f, 1},
                      InterpolationCase{"AllDisabledGiveTheNoneState", {0, 1, 2}, true, 3.0, 0.0f, 1},
                      InterpolationCase{"AnimationOffGivesTheNoneState", {}, false, 3.0, 0.0f, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyFrameTest, NoneStateStaysTheFirstKeyFrameAfterSwitchingOn) {
  auto o = object({{0, 4}, {2, 10}});
  // The none-animation state is the first key frame: switching off shows its (edited) value.
  o->disableAnimations();
  EXPECT_FLOAT_EQ(o->levelForTime(CompositionTime(15)), 4.0f);
  auto all = object({{0, 4}, {2, 10}, {4, 30}});
  for (int i = 0; i < 3; ++i) at(all, i).setDisabled(true);
  EXPECT_FLOAT_EQ(all->levelForTime(CompositionTime(13)), 4.0f);
}

TEST_F(KeyFrameTest, NoKeyFramesWithAnimationOnGiveTheFallback) {
  auto o = alloc<LevelObject>();
  o->initWithCompositionObjectsContainer(container);
  o->setStartTimeEndTime(CompositionTime(0), CompositionTime(5));
  o->setAnimationEnabled(true);
  o->removeObjectFromStatesAtIndex(0);
  EXPECT_FLOAT_EQ(o->levelForTime(CompositionTime(1)), LevelObject::kFallback);
  EXPECT_EQ(o->statesToInterpolate(ObjectTime(1)).count(), 0);
}

TEST_F(KeyFrameTest, StateForTimeMatchesWithinATenthOfASecond) {
  auto o = object({{0, 0}, {2, 10}});
  EXPECT_EQ(o->stateForTime(ObjectTime(1.95), false).get(), &at(o, 1));
  EXPECT_EQ(o->stateForTime(ObjectTime(1.85), false), nullptr);
  EXPECT_EQ(o->stateForTime(ObjectTime(1.95), true), nullptr);
  EXPECT_EQ(o->stateForTime(ObjectTime(2.0), true).get(), &at(o, 1));
  at(o, 1).setDisabled(true);
  EXPECT_EQ(o->stateForTime(ObjectTime(2.0), true).get(), &at(o, 1));  // disabled ones are found too
  EXPECT_FALSE(o->canCreateStateAtTime(ObjectTime(2.05)));
  EXPECT_TRUE(o->canCreateStateAtTime(ObjectTime(2.2)));
}

TEST_F(KeyFrameTest, EqualTimesGoAfterAndTheFirstKeyFrameStays) {
  auto o = object({{0, 0}, {2, 10}});
  auto same = std::static_pointer_cast<LevelState>(o->createNewStateForTime(ObjectTime(2)));
  same->setLevel(11);
  o->addNewState(same);
  ASSERT_EQ(o->countOfStates(), 3);
  EXPECT_EQ(o->objectInStatesAtIndex(2), same);
  o->removeState(o->objectInStatesAtIndex(0).get());
  EXPECT_EQ(o->countOfStates(), 3);
  EXPECT_FALSE(o->canMoveState(o->objectInStatesAtIndex(0).get()));
  EXPECT_TRUE(o->canMoveState(same.get()));
  EXPECT_EQ(o->firstNoneAnimationStateState().get(), &at(o, 1));
}

TEST_F(KeyFrameTest, SetTimeAcceptsOnlyTimesInsideTheObject) {
  auto o = object({{0, 0}, {2, 10}});
  LevelState& s = at(o, 1);
  for (double bad : {0.0, -1.0, 10.5}) {
    s.setTime(ObjectTime(bad));
    EXPECT_EQ(s.time(), ObjectTime(2)) << bad;
  }
  s.setTime(ObjectTime(10));
  EXPECT_EQ(s.time(), ObjectTime(10));
  EXPECT_EQ(o->createNewStateForTime(ObjectTime(10.5)), nullptr);
  EXPECT_EQ(o->createNewStateForTime(ObjectTime(-0.1)), nullptr);
}

TEST_F(KeyFrameTest, ValidatingRestoresTheSpacing) {
  auto o = object({{0, 0}, {1.0, 1}, {1.05, 2}, {2.0, 3}});
  o->validateTimeForState(o->objectInStatesAtIndex(2));
  EXPECT_NEAR(at(o, 2).time().seconds(), 1.15, 1e-12);
  o->validateTimeForState(o->noneAnimationState());
  EXPECT_EQ(at(o, 0).time(), ObjectTime(0));
}

TEST_F(KeyFrameTest, LookupFollowsTheWalkWhileTheListIsOutOfOrder) {
  auto o = object({{0, 0}, {2, 10}, {4, 30}});
  at(o, 1).setTime(ObjectTime(5));  // moved on the timeline, not yet re-sorted
  // The walk takes 0 as "before" and stops at 5 as the first later one.
  EXPECT_FLOAT_EQ(o->levelForTime(CompositionTime(13)), 6.0f);
  o->removeAndReinsertState(o->objectInStatesAtIndex(1));
  EXPECT_FLOAT_EQ(o->levelForTime(CompositionTime(13)), 22.5f);
}

// The binary search must give exactly what the walk of the rule gives, for any list.
TEST_F(KeyFrameTest, SearchAgreesWithTheWalkOnRandomLists) {
  QRandomGenerator random(7);
  for (int round = 0; round < 200; ++round) {
    auto o = object({{0, 0}});
    int n = int(random.bounded(1, 12));
    for (int i = 0; i < n; ++i) {
      auto s = std::static_pointer_cast<LevelState>(
          o->createNewStateForTime(ObjectTime(0.5 * double(random.bounded(1, 20)))));
      s->setLevel(float(i));
      o->addNewState(s);
    }
    for (qsizetype i = 0; i < o->countOfStates(); ++i)
      if (random.bounded(3) == 0) at(o, i).setDisabled(true);
    for (double t = -0.5; t <= 10.5; t += 0.25) {
      // The walk, as written.
      const auto& list = o->states();
      CompositionBaseState* a = nullptr;
      CompositionBaseState* b = nullptr;
      for (const auto& s : list)
        if (s->time().seconds() == t) {
          a = s.get();
          break;
        }
      if (!a) {
        CompositionBaseState* before = nullptr;
        for (const auto& s : list) {
          if (s->isDisabled()) continue;
          if (s->time().seconds() <= t) before = s.get();
          else {
            a = before ? before : s.get();
            b = before ? s.get() : nullptr;
            break;
          }
        }
        if (!a)
          for (auto it = list.crbegin(); it != list.crend() && !a; ++it)
            if (!(*it)->isDisabled()) a = it->get();
        if (!a) a = o->noneAnimationState().get();
      }
      InterpolationStates got = o->statesToInterpolate(ObjectTime(t));
      ASSERT_EQ(got.first, a) << "round " << round << " t " << t;
      ASSERT_EQ(got.second, b) << "round " << round << " t " << t;
    }
  }
}

TEST_F(KeyFrameTest, FillingCarriesEffectsAndTheirNumberAndColourParameters) {
  compositionServices().attributeDescription = [](const QString& attribute, const QString&) {
    if (attribute == QLatin1String("inputRadius")) return QVariantMap{{"CIAttributeClass", "NSNumber"}};
    if (attribute == QLatin1String("inputColor")) return QVariantMap{{"CIAttributeClass", "CIColor"}};
    return QVariantMap{{"CIAttributeClass", "CIImage"}};
  };
  auto o = object({{0, 0}, {4, 40}});
  const QString blur = QStringLiteral("CIGaussianBlur");
  for (int i = 0; i < 2; ++i) {
    LevelState& s = at(o, i);
    s.setEffects({QVariantMap{{"name", blur}, {"displayName", "Blur"}}});
    s.setEffectValue(float(10 * (i + 1)), blur, QStringLiteral("inputRadius"));
    s.setColor(i == 0 ? Color::blackColor() : Color::whiteColor(), blur, QStringLiteral("inputColor"));
    s.setEffectValue(QStringLiteral("image"), blur, QStringLiteral("inputImage"));
  }
  auto made = std::static_pointer_cast<LevelState>(o->createNewStateForTime(ObjectTime(1)));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->time(), ObjectTime(1));
  EXPECT_FLOAT_EQ(made->level(), 10.0f);
  EXPECT_EQ(made->effects().size(), 1);
  EXPECT_FLOAT_EQ(made->effectValue(blur, QStringLiteral("inputRadius")).toFloat(), 12.5f);
  EXPECT_NEAR(made->colorForEffectName(blur, QStringLiteral("inputColor")).redComponent(), 0.25, 1e-6);
  EXPECT_FALSE(made->effectValue(blur, QStringLiteral("inputImage")).isValid());
  // The timeline's differences name the effects of a key frame, and the differences to its
  // successor; the last one has none to tell but its effects.
  EXPECT_EQ(at(o, 0).differencesToNextState(), (QStringList{"Blur", "Level"}));
  EXPECT_EQ(at(o, 1).differencesToNextState(), QStringList{"Blur"});
}

TEST_F(KeyFrameTest, ObserversOfAKeyFrameEditReadTheNewDifferences) {
  auto o = object({{0, 0}, {2, 10}});
  at(o, 1).setEffects({QVariantMap{{"name", "CIGaussianBlur"}, {"displayName", "Blur"}}});
  o->recacheStateDifferences();
  // The last key frame tells only its effects.
  ASSERT_EQ(at(o, 1).differencesToNextState(), QStringList{"Blur"});

  // What the key frame at 2 s shows, as each observer sees it when told.
  QList<QStringList> seenByNotice, seenByStates;
  auto middle = o->objectInStatesAtIndex(1);
  auto added = o->createNewStateForTime(ObjectTime(3));
  std::static_pointer_cast<LevelState>(added)->setLevel(20);
  NotificationCenter::defaultCenter().addObserver(this, kObjectChangedNotification, container.get(),
                                                  [&](const Notification&) { seenByNotice << middle->differencesToNextState(); });
  o->addObserver(this, QStringLiteral("states"), ObservingNew, nullptr,
                 [&](const QString&, Object*, const KeyValueChange&, void*) {
                   seenByStates << middle->differencesToNextState();
                 });

  o->addNewState(added);  // 2 s gets a successor
  ASSERT_EQ(o->countOfStates(), 3);
  o->removeObjectFromStatesAtIndex(2);  // and loses it again
  o->removeObserver(this, QStringLiteral("states"));
  NotificationCenter::defaultCenter().removeObserver(this);

  const QList<QStringList> expected = {{QStringLiteral("Blur"), QStringLiteral("Level")}, {QStringLiteral("Blur")}};
  EXPECT_EQ(seenByNotice, expected);
  EXPECT_EQ(seenByStates, expected);
}

TEST_F(KeyFrameTest, EveryKeyFrameEditIsOneUndoStep) {
  auto o = object({{0, 0}, {2, 10}});
  endPass();
  um->removeAllActions();
  int* changes = count(kObjectChangedNotification, container.get());

  auto s = std::static_pointer_cast<LevelState>(o->createNewStateForTime(ObjectTime(3)));
  s->setLevel(14);
  o->addNewState(s);
  endPass();
  EXPECT_EQ(um->undoStepCount(), 1);
  EXPECT_GT(*changes, 0);
  at(o, 1).setLevel(50);
  at(o, 1).setDisabled(true);
  endPass();
  EXPECT_EQ(um->undoStepCount(), 2);

  um->undo();
  EXPECT_FALSE(at(o, 1).isDisabled());
  EXPECT_FLOAT_EQ(at(o, 1).level(), 10.0f);
  EXPECT_FLOAT_EQ(o->levelForTime(CompositionTime(12.5)), 12.0f);  // lookup follows the restored flag
  um->undo();
  EXPECT_EQ(o->countOfStates(), 2);
  um->redo();
  EXPECT_EQ(o->countOfStates(), 3);
  EXPECT_FLOAT_EQ(o->levelForTime(CompositionTime(13)), 14.0f);
}

}  // namespace
}  // namespace tvx
