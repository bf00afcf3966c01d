// The effect model: descriptions, the effect list of a key frame, values and their lookup,
// interpolation at a time, adding effects at a time and on the timeline, notifications, undo.

#include <cmath>

#include "EffectsFixtures.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

namespace tvx::test {
namespace {

using EffectModel = EffectsFixture;

// ---- descriptions ----------------------------------------------------------------------------------

TEST(EffectDescriptions, AudioEffectsAreCarriedAsData) {
  installEffectSupport();
  const auto& units = audioEffectUnits();
  ASSERT_EQ(units.size(), 14);
  EXPECT_STREQ(units.first().key, "LowPassFilter");
  EXPECT_EQ(units.first().subtype, 0x6c706173u);  // 'lpas'
  EXPECT_STREQ(units.last().key, "Delay");
  EXPECT_EQ(kAudioUnitTypeEffect, 0x61756678u);
  for (const auto& unit : units) {
    QVariantMap d = audioEffectDescription(unit);
    EXPECT_TRUE(isAudioEffect(d)) << unit.key;
    EXPECT_EQ(d.value(kEffectFilterKey).toUInt(), unit.subtype);
    EXPECT_EQ(d.value(kEffectAudioUnitTypeKey).toUInt(), kAudioUnitTypeEffect);
    EXPECT_EQ(d.value(kEffectDisplayNameKey).toString(),
              localizedString(QString::fromLatin1(unit.key), QStringLiteral("AudioFilterNames")));
  }
  EXPECT_EQ(audioEffectDescription(units.first()).value(kEffectDisplayNameKey), "Low Pass Filter");
  EXPECT_FALSE(isAudioEffect(blur()));
  EXPECT_EQ(effectName(blur()), "CIGaussianBlur");
  EXPECT_EQ(effectName(QVariant(42)), QString());
}

TEST(EffectDescriptions, EveryOfferedFilterAndPanelNameIsAFilter) {
  QStringList names = effectsLibraryFilterNames();
  // the panel table
  names << "CIMotionBlur" << "CIVortexDistortion" << "CIBumpDistortion" << "CICircularWrap" << "CIOpTile"
        << "CIPinchDistortion" << "CITriangleTile" << "CITorusLensDistortion" << "CIParallelogramTile" << "ChromaKey";
  for (const QString& name : names) {
    EXPECT_TRUE(isKnownEffectFilter(name)) << name.toStdString();
    EXPECT_TRUE(effectAttributeDescription("inputImage", name).value("CIAttributeClass") == "CIImage")
        << name.toStdString();
  }
  EXPECT_FALSE(isKnownEffectFilter("CINoSuchFilter"));
}

TEST(EffectDescriptions, PanelTable) {
  struct Row {
    const char* filter;
    const char* panel;
    const char* nib;
  };
  const Row rows[] = {
      {"CIMotionBlur", "SimpleEffectTwoValuesViewController", "SimpleEffectTwoValues"},
      {"CIUnsharpMask", "SimpleEffectTwoValuesViewController", "SimpleEffectTwoValues"},
      {"CIBumpDistortionLinear", "SimpleEffectThreeValuesViewController", "SimpleEffectThreeValues"},
      {"CIColorControls", "SimpleEffectThreeValuesViewController", "SimpleEffectThreeValues"},
      {"CIOpTile", "SimpleEffectThreeValuesViewController", "SimpleEffectThreeValues"},  // angle, scale, width
      {"CIColorInvert", "EffectGroupViewController", "SimpleEffectNoValues"},
      {"CIMedianFilter", "EffectGroupViewController", "SimpleEffectNoValues"},
      {"ChromaKey", "ChromaKeySettingsViewController", "ChromaKeySettings"},
      {"CIGaussianBlur", "SimpleEffectOneValueViewController", "SimpleEffectOneValue"},
      {"cibloom", "SimpleEffectOneValueViewController", "SimpleEffectOneValue"},  // exact names only
  };
  for (const Row& r : rows) {
    EXPECT_EQ(propertyInspectorClassNameForEffectNamed(r.filter), r.panel) << r.filter;
    EXPECT_EQ(nibNameForEffectNamed(r.filter), r.nib) << r.filter;
  }
}

TEST(EffectDescriptions, ValueFormsReadBack) {
  EXPECT_EQ(effectMaskValue(QRectF(0.1, 0.2, 0.5, 0.25)).toString(), "{{0.1, 0.2}, {0.5, 0.25}}");
  EXPECT_EQ(effectCenterValue(QPointF(0.25, 0.75)).toString(), "{0.25, 0.75}");
  EXPECT_EQ(maskFromEffectValue(effectMaskValue(QRectF(0.1, 0.2, 0.5, 0.25))), QRectF(0.1, 0.2, 0.5, 0.25));
  EXPECT_EQ(maskFromEffectValue(QStringLiteral("{{nan, 0}, {1, 1}}")), std::nullopt);
  EXPECT_EQ(maskFromEffectValue(QVariant(3)), std::nullopt);
  EXPECT_EQ(centerFromEffectValue(QStringLiteral("garbage")), std::nullopt);
  const Color c = colorFromEffectValue(effectColorValue(Color::calibratedRGB(0.2f, 0.4f, 0.6f, 0.5f)));
  EXPECT_FLOAT_EQ(c.redComponent(), 0.2f);
  EXPECT_FLOAT_EQ(c.blueComponent(), 0.6f);
  EXPECT_FLOAT_EQ(c.alphaComponent(), 0.5f);
  EXPECT_EQ(effectColorValue(Color::redColor()).typeId(), qMetaTypeId<FilterColor>());
  EXPECT_EQ(effectNumberValue(2.5f).typeId(), QMetaType::Float);
}

TEST(EffectDescriptions, AttributeNamesAreSortedAndLocalizable) {
  EXPECT_EQ(effectAttributeNamesOfClass("NSNumber", "CIColorControls", false),
            (QStringList{"inputBrightness", "inputContrast", "inputSaturation"}));
  EXPECT_EQ(effectAttributeNamesOfClass("NSNumber", "CIColorControls", true),
            (QStringList{"Brightness", "Contrast", "Saturation"}));
  EXPECT_EQ(effectAttributeNamesOfClass("CIColor", "ChromaKey", false), QStringList{"inputColor"});
  EXPECT_EQ(effectAttributeNamesOfClass("NSNumber", "CINoSuchFilter", false), QStringList());
}

// ---- the list of one key frame ---------------------------------------------------------------------------

TEST_F(EffectModel, CanAddEffectComparesImageEffectNames) {
  auto o = visible(0, 10);
  StateEffects s(*o->noneAnimationState());
  EXPECT_TRUE(s.canAddEffect(blur()));  // empty list
  s.addEffect(blur());
  s.addEffect(reverb());
  struct Case {
    QVariantMap description;
    bool allowed;
  } cases[] = {{blur(), false}, {bloom(), true}, {reverb(), true}, {QVariantMap(), true}};
  for (const auto& c : cases) EXPECT_EQ(s.canAddEffect(c.description), c.allowed) << effectName(c.description).toStdString();
  s.addEffect(blur());
  s.addEffect(reverb());
  EXPECT_EQ(s.countOfEffects(), 3);  // the second blur is ignored, the second reverb is not
}

TEST_F(EffectModel, RemovingPostsTheNoticeFirstAndDropsTheValues) {
  auto o = visible(0, 10);
  ObjectEffects(*o).addEffect(bloom(), CompositionTime(1));
  auto state = o->noneAnimationState();
  StateEffects s(*state);
  ASSERT_TRUE(s.effectValuesForEffectNamed("CIBloom").contains("inputRadius"));
  qsizetype countSeen = -1;
  int notices = 0;
  const Object* sender = nullptr;
  QVariantMap info{{"x", 1}};
  NotificationCenter::defaultCenter().addObserver(this, kEffectWillBeDeletedNotification, nullptr,
                                                  [&](const Notification& n) {
                                                    ++notices;
                                                    sender = n.object;
                                                    info = n.userInfo;
                                                    countSeen = state->countOfEffects();
                                                  });
  int* changed = count(kObjectChangedNotification, container.get());
  s.removeEffectAtIndex(0);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(sender, container.get());
  EXPECT_TRUE(info.isEmpty());
  EXPECT_EQ(countSeen, 1) << "posted while the effect is still in the list";
  EXPECT_GE(*changed, 1);
  EXPECT_EQ(s.countOfEffects(), 0);
  EXPECT_FALSE(state->effectValues().contains("CIBloom"));
  LogCapture log;
  s.removeEffectAtIndex(0);  // nothing there: refused, no notice
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(log.lines().size(), 1);
}

TEST_F(EffectModel, MoveCountsPositionsBeforeTheMove) {
  struct Case {
    const char* name;
    qsizetype index;
    QStringList order;
  } cases[] = {
      {"CIGaussianBlur", 3, {"CIBloom", "CIColorControls", "CIGaussianBlur"}},
      {"CIGaussianBlur", 2, {"CIBloom", "CIGaussianBlur", "CIColorControls"}},
      {"CIBloom", 1, {"CIGaussianBlur", "CIBloom", "CIColorControls"}},  // its own index
      {"CIBloom", 2, {"CIGaussianBlur", "CIBloom", "CIColorControls"}},  // just after itself
      {"CIColorControls", 0, {"CIColorControls", "CIGaussianBlur", "CIBloom"}},
      {"CISepiaTone", 0, {"CIGaussianBlur", "CIBloom", "CIColorControls"}},  // not in the list
      {"CIBloom", 7, {"CIGaussianBlur", "CIBloom", "CIColorControls"}},      // beyond the list
  };
  auto o = visible(0, 10);
  StateEffects s(*o->noneAnimationState());
  for (const auto& c : cases) {
    s.setEffects({blur(), bloom(), colorControls()});
    LogCapture log;
    s.moveEffect(c.name, c.index);
    EXPECT_EQ(effectNames(s.effects()), c.order) << c.name << " to " << c.index;
    if (QString(c.name) == "CISepiaTone") {
      EXPECT_TRUE(log.contains("effect not found."));
    }
  }
}

// ---- values ---------------------------------------------------------------------------------------------

TEST_F(EffectModel, MissingValueComesFromTheNearestEarlierKeyFrame) {
  auto o = visible(0, 10, true);
  auto first = o->states().first();
  StateEffects(*first).setFloat(4, "CIBloom", "inputRadius");
  auto second = keyFrame(o, 2);
  StateEffects(*second).setFloat(7, "CIBloom", "inputRadius");
  auto third = keyFrame(o, 4);
  StateEffects(*third).setEffectValuesForEffectNamed({}, "CIBloom");
  EXPECT_FLOAT_EQ(StateEffects(*third).floatForEffectName("CIBloom", "inputRadius"), 7) << "not the first key frame's";
  // An attribute no key frame holds: the filter's default.
  EXPECT_FLOAT_EQ(StateEffects(*third).floatForEffectName("CIBloom", "inputIntensity"), 1);
  // With animation off the none-animation state has nothing before it.
  auto still = visible(0, 10);
  EXPECT_FLOAT_EQ(StateEffects(*still->noneAnimationState()).floatForEffectName("CIBloom", "inputRadius"), 10);
  EXPECT_FLOAT_EQ(StateEffects(*still->noneAnimationState()).floatForEffectName("CINoSuchFilter", "inputRadius"), 0);
}

TEST_F(EffectModel, NumbersInterpolateLinearlyBetweenKeyFrames) {
  auto o = visible(5, 15, true);
  StateEffects(*o->states().first()).setFloat(10, "CIBloom", "inputRadius");
  StateEffects(*keyFrame(o, 2)).setFloat(20, "CIBloom", "inputRadius");
  ObjectEffects e(*o);
  struct Case {
    double t;
    float value;
  } cases[] = {{5, 10}, {6, 15}, {6.5, 17.5}, {7, 20}, {8, 20}, {4, 10}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(e.floatForEffectNamed("CIBloom", "inputRadius", CompositionTime(c.t)), c.value) << c.t;
  o->disableAnimations();
  StateEffects(*o->noneAnimationState()).setFloat(3, "CIBloom", "inputRadius");
  // The none-animation state is the first key frame here, so it changed for both.
  EXPECT_FLOAT_EQ(e.floatForEffectNamed("CIBloom", "inputRadius", CompositionTime(6)), 3);
}

TEST_F(EffectModel, ColoursMasksAndCentresInterpolate) {
  auto o = visible(0, 4, true);
  auto a = o->states().first();
  auto b = keyFrame(o, 4);
  StateEffects(*a).setColor(Color::calibratedRGB(0, 0, 0, 1), "ChromaKey", "inputColor");
  StateEffects(*b).setColor(Color::calibratedRGB(1, 0.5f, 0, 1), "ChromaKey", "inputColor");
  StateEffects(*a).setMask(QRectF(0, 0, 1, 1), "CIBloom");
  StateEffects(*b).setMask(QRectF(0.4, 0.2, 0.6, 0.8), "CIBloom");
  StateEffects(*b).setCenter(QPointF(1, 0), "CIBloom");
  ObjectEffects e(*o);
  const Color c = e.colorForEffectNamed("ChromaKey", "inputColor", CompositionTime(1));  // f = 0.25
  EXPECT_FLOAT_EQ(c.redComponent(), 0.25f);
  EXPECT_FLOAT_EQ(c.greenComponent(), 0.125f);
  EXPECT_FLOAT_EQ(c.alphaComponent(), 1);
  const QRectF m = e.maskForEffect("CIBloom", CompositionTime(2));
  EXPECT_NEAR(m.x(), 0.2, 1e-6);
  EXPECT_NEAR(m.y(), 0.1, 1e-6);
  EXPECT_NEAR(m.width(), 0.8, 1e-6);
  EXPECT_NEAR(m.height(), 0.9, 1e-6);
  // The centre of a: the middle (none stored).
  const QPointF p = e.centerForEffect("CIBloom", CompositionTime(2));
  EXPECT_NEAR(p.x(), 0.75, 1e-6);
  EXPECT_NEAR(p.y(), 0.25, 1e-6);
  // No key frame at all (animation on, list emptied): defaults.
  auto bare = visible(0, 4);
  bare->enableAnimations();
  bare->setStates({});
  ObjectEffects none(*bare);
  EXPECT_EQ(none.maskForEffect("CIBloom", CompositionTime(1)), kWholeEffectMask);
  EXPECT_EQ(none.centerForEffect("CIBloom", CompositionTime(1)), kMiddleEffectCenter);
  EXPECT_FLOAT_EQ(none.floatForEffectNamed("CIGaussianBlur", "inputRadius", CompositionTime(1)), 10);
  EXPECT_FLOAT_EQ(none.colorForEffectNamed("ChromaKey", "inputColor", CompositionTime(1)).greenComponent(), 1);
}

TEST_F(EffectModel, ColourWithoutValueTakesTheEarlierKeyFramesToo) {
  auto o = visible(0, 4, true);
  StateEffects(*o->states().first()).setColor(Color::redColor(), "ChromaKey", "inputColor");
  auto b = keyFrame(o, 2);
  StateEffects(*b).setEffectValuesForEffectNamed({}, "ChromaKey");
  EXPECT_FLOAT_EQ(StateEffects(*b).colorForEffectName("ChromaKey", "inputColor").redComponent(), 1);
}

TEST_F(EffectModel, MaskIsClampedIntoTheObject) {
  struct Case {
    QRectF given;
    std::optional<QRectF> stored;
  } cases[] = {
      {QRectF(-0.2, 0.5, 0.8, 0.8), QRectF(0, 0.5, 0.8, 0.5)},
      {QRectF(0.97, 0, 0.5, 1), std::nullopt},  // 0.03 wide after clamping
      {QRectF(0.5, 0, 0.5, 1), QRectF(0.5, 0, 0.5, 1)},
      {QRectF(0, 0, 0.04, 1), std::nullopt},
      {QRectF(0, 0, 1, 0.05), QRectF(0, 0, 1, 0.05)},
      {QRectF(NAN, 0, 1, 1), std::nullopt},
      {QRectF(0, 0, INFINITY, 1), std::nullopt},
  };
  for (const auto& c : cases) {
    auto o = visible(0, 10);
    StateEffects s(*o->noneAnimationState());
    s.setMask(QRectF(0.1, 0.1, 0.5, 0.5), "CIBloom");
    s.setMask(c.given, "CIBloom");
    const QRectF expected = c.stored.value_or(QRectF(0.1, 0.1, 0.5, 0.5));  // else the previous mask stays
    const QRectF got = s.maskForEffectNamed("CIBloom");
    EXPECT_FLOAT_EQ(float(got.x()), float(expected.x()));
    EXPECT_FLOAT_EQ(float(got.y()), float(expected.y()));
    EXPECT_FLOAT_EQ(float(got.width()), float(expected.width()));
    EXPECT_FLOAT_EQ(float(got.height()), float(expected.height()));
  }
}

TEST_F(EffectModel, WholeMaskIsNoMask) {
  auto o = visible(0, 10);
  StateEffects s(*o->noneAnimationState());
  EXPECT_FALSE(s.hasMaskForEffectNamed("CIBloom"));
  EXPECT_EQ(s.maskForEffectNamed("CIBloom"), kWholeEffectMask);
  EXPECT_EQ(s.centerForEffectNamed("CIBloom"), kMiddleEffectCenter);
  s.setMask(QRectF(0, 0, 1, 1), "CIBloom");
  EXPECT_FALSE(s.hasMaskForEffectNamed("CIBloom"));
  s.setMask(QRectF(0, 0, 0.5, 1), "CIBloom");
  EXPECT_TRUE(s.hasMaskForEffectNamed("CIBloom"));
  s.setCenter(QPointF(NAN, 0), "CIBloom");
  EXPECT_EQ(s.centerForEffectNamed("CIBloom"), kMiddleEffectCenter);
}

// ---- adding at a time -------------------------------------------------------------------------------------

TEST_F(EffectModel, NewEffectGetsTheFilterDefaultsAndReAddingResetsThem) {
  auto o = visible(0, 10);
  ObjectEffects e(*o);
  e.addEffect(bloom(), CompositionTime(1));
  StateEffects s(*o->noneAnimationState());
  EXPECT_EQ(s.effectValuesForEffectNamed("CIBloom"),
            (QVariantMap{{"inputRadius", 10.0f}, {"inputIntensity", 1.0f}}));
  s.setFloat(55, "CIBloom", "inputRadius");
  s.setMask(QRectF(0, 0, 0.5, 0.5), "CIBloom");
  e.addEffect(bloom(), CompositionTime(1));
  EXPECT_EQ(s.countOfEffects(), 1);
  EXPECT_FLOAT_EQ(s.floatForEffectName("CIBloom", "inputRadius"), 10);
  EXPECT_FALSE(s.hasMaskForEffectNamed("CIBloom")) << "the mask went with the reset";
  // Removed and added again: fresh defaults.
  s.setFloat(55, "CIBloom", "inputRadius");
  e.removeEffectAtIndex(0, CompositionTime(1));
  EXPECT_FALSE(o->noneAnimationState()->effectValues().contains("CIBloom"));
  e.addEffect(bloom(), CompositionTime(1));
  EXPECT_FLOAT_EQ(s.floatForEffectName("CIBloom", "inputRadius"), 10);
}

TEST_F(EffectModel, ChromaKeyStartsWithItsOwnDefaults) {
  auto o = visible(0, 10);
  ObjectEffects(*o).addEffect(chromaKey(), CompositionTime(0));
  const QVariantMap values = StateEffects(*o->noneAnimationState()).effectValuesForEffectNamed("ChromaKey");
  EXPECT_EQ(values.value("inputThreshold"), QVariant(0.1f));
  EXPECT_EQ(values.value("inputSmoothing"), QVariant(0.1f));
  EXPECT_EQ(values.value("inputColor").value<FilterColor>(), FilterColor(0, 1, 0, 1));
  EXPECT_EQ(values.size(), 3) << "the image input is no value";
}

TEST_F(EffectModel, BaseKindAndAudioDescriptionsGetNoDefaults) {
  auto base = plain(0, 10);
  ObjectEffects(*base).addEffect(bloom(), CompositionTime(1));
  EXPECT_EQ(base->noneAnimationState()->countOfEffects(), 1);
  EXPECT_TRUE(base->noneAnimationState()->effectValues().isEmpty());
  EXPECT_EQ(ObjectEffects(*base).localizedNameForEffect("CIBloom"), "Not localized");
  auto o = visible(0, 10);
  EXPECT_EQ(ObjectEffects(*o).localizedNameForEffect("CIGaussianBlur"), "Gaussian Blur");
}

TEST_F(EffectModel, VisibleObjectsRefuseAudioEffects) {
  auto o = visible(0, 10);
  ObjectEffects e(*o);
  EXPECT_FALSE(e.canAddEffect(reverb(), CompositionTime(1)));
  EXPECT_TRUE(e.canAddEffect(blur(), CompositionTime(1)));
  LogCapture log;
  e.addEffect(reverb(), CompositionTime(1));  // a drop on the canvas adds without asking
  e.addEffectAtPreciseTime(reverb(), CompositionTime(1), 0.1);
  EXPECT_EQ(o->noneAnimationState()->countOfEffects(), 0);
  EXPECT_FALSE(e.canAddEffect(reverb(), CompositionTime(1), nullptr, nullptr, 0.1, nullptr));
}

TEST_F(EffectModel, AddingWithAnimationUsesTheKeyFrameWithinATenthOrMakesOne) {
  auto o = visible(2, 12, true);
  ObjectEffects e(*o);
  auto k = keyFrame(o, 3);
  e.addEffect(blur(), CompositionTime(5.05));  // 0.05 after the key frame at object time 3
  EXPECT_EQ(o->countOfStates(), 2);
  EXPECT_EQ(effectNames(k->effects()), QStringList{"CIGaussianBlur"});
  e.addEffect(bloom(), CompositionTime(6));  // object time 4: a new key frame there
  ASSERT_EQ(o->countOfStates(), 3);
  auto made = o->states().at(2);
  EXPECT_DOUBLE_EQ(made->time().seconds(), 4);
  EXPECT_EQ(effectNames(made->effects()), (QStringList{"CIGaussianBlur", "CIBloom"})) << "filled from the key frame before";
  EXPECT_FLOAT_EQ(StateEffects(*made).floatForEffectName("CIBloom", "inputRadius"), 10);
  LogCapture log;
  e.addEffect(colorControls(), CompositionTime(30));  // outside the object
  EXPECT_EQ(o->countOfStates(), 3);
}

TEST_F(EffectModel, TimelineDropUsesAFixedWindow) {
  struct Case {
    double after;  // seconds after the key frame at object time 2
    bool intoKeyFrame;
  } cases[] = {{0.08, true}, {0.1, true}, {-0.1, true}, {0.12, false}, {-0.12, false}};
  for (const auto& c : cases) {
    auto o = visible(1, 11, true);
    auto k = keyFrame(o, 2);
    ObjectEffects(*o).addEffectAtPreciseTime(blur(), CompositionTime(3 + c.after), 1.0 /* a wide tolerance */);
    EXPECT_EQ(k->countOfEffects() == 1, c.intoKeyFrame) << c.after;
    EXPECT_EQ(o->countOfStates(), c.intoKeyFrame ? 2 : 3) << c.after;
  }
  auto still = visible(0, 10);
  ObjectEffects(*still).addEffectAtPreciseTime(blur(), CompositionTime(4), 0.1);
  EXPECT_EQ(still->noneAnimationState()->countOfEffects(), 1);
}

TEST_F(EffectModel, DragCheckReportsTheSpanOrTheKeyFrameThatHasTheEffect) {
  auto o = visible(10, 20, true);
  auto k = keyFrame(o, 4);
  ObjectEffects e(*o);
  CompositionTime from(-1), to(-1);
  // Over the last key frame: from it to the object's end.
  EXPECT_TRUE(e.canAddEffect(blur(), CompositionTime(14.05), &from, &to, 0.1, nullptr));
  EXPECT_DOUBLE_EQ(from.seconds(), 14);
  EXPECT_DOUBLE_EQ(to.seconds(), 20);
  // Before it, outside the tolerance: a new key frame at the time, up to the next key frame.
  EXPECT_TRUE(e.canAddEffect(blur(), CompositionTime(12), &from, &to, 0.1, nullptr));
  EXPECT_DOUBLE_EQ(from.seconds(), 12);
  EXPECT_DOUBLE_EQ(to.seconds(), 14);
  // The key frame already has it.
  StateEffects(*k).addEffect(blur());
  Ref<CompositionBaseState> holder;
  EXPECT_FALSE(e.canAddEffect(blur(), CompositionTime(14.1), &from, &to, 0.2, &holder));
  EXPECT_EQ(holder, k);
  // Animation off: the none-animation state, up to the end.
  auto still = visible(0, 5);
  EXPECT_TRUE(ObjectEffects(*still).canAddEffect(blur(), CompositionTime(2), &from, &to, 0.1, nullptr));
  EXPECT_DOUBLE_EQ(from.seconds(), 0);
  EXPECT_DOUBLE_EQ(to.seconds(), 5);
}

TEST_F(EffectModel, EffectsAtATimeLookAtObjectTimes) {
  auto o = visible(10, 20, true);
  auto k = keyFrame(o, 3);
  StateEffects(*k).addEffect(blur());
  ObjectEffects e(*o);
  EXPECT_FALSE(e.hasEffectsAtTime(CompositionTime(3)));
  EXPECT_FALSE(e.hasEffectsAtTime(CompositionTime(12.9)));
  EXPECT_TRUE(e.hasEffectsAtTime(CompositionTime(13)));
  EXPECT_TRUE(e.hasEffectsAtTime(CompositionTime(19)));
  EXPECT_EQ(effectNames(e.effectsAtTime(CompositionTime(15))), QStringList{"CIGaussianBlur"});
  EXPECT_EQ(e.nextStateAfterState(o->states().first().get()), k);
  EXPECT_EQ(e.nextStateAfterState(k.get()), nullptr);
  EXPECT_EQ(e.nextStateAfterState(nullptr), nullptr);
}

// ---- setting values at a time ---------------------------------------------------------------------------------

TEST_F(EffectModel, SetAtATimeEditsTheNearKeyFrameOrMakesOne) {
  auto o = visible(0, 10, true);
  ObjectEffects e(*o);
  e.addEffect(bloom(), CompositionTime(0));
  auto k = keyFrame(o, 4);
  int* changed = count(kObjectChangedNotification, container.get());
  e.setFloat(30, "CIBloom", "inputRadius", CompositionTime(4.05));
  EXPECT_EQ(o->countOfStates(), 2);
  EXPECT_FLOAT_EQ(StateEffects(*k).floatForEffectName("CIBloom", "inputRadius"), 30);
  EXPECT_GE(*changed, 2) << "posted once more before the object's own notice";
  e.setFloat(20, "CIBloom", "inputRadius", CompositionTime(2));
  EXPECT_EQ(o->countOfStates(), 3);
  EXPECT_FLOAT_EQ(e.floatForEffectNamed("CIBloom", "inputRadius", CompositionTime(2)), 20);
  e.setColor(Color::redColor(), "ChromaKey", "inputColor", CompositionTime(6));
  e.setMask(QRectF(0, 0, 0.5, 0.5), "CIBloom", CompositionTime(8));
  e.setCenter(QPointF(0.1, 0.2), "CIBloom", CompositionTime(9.5));
  EXPECT_EQ(o->countOfStates(), 6);
  e.setMask(QRectF(0, 0, 0.01, 0.5), "CIBloom", CompositionTime(1));  // ignored: no key frame for it
  e.setFloat(1, "CIBloom", "inputRadius", CompositionTime(11));       // outside the object
  EXPECT_EQ(o->countOfStates(), 6);
  EXPECT_EQ(e.centerForEffect("CIBloom", CompositionTime(9.5)), QPointF(0.1, 0.2));
  // Animation off: the none-animation state.
  auto still = visible(0, 10);
  ObjectEffects(*still).setFloat(3, "CIBloom", "inputRadius", CompositionTime(5));
  EXPECT_FLOAT_EQ(StateEffects(*still->noneAnimationState()).floatForEffectName("CIBloom", "inputRadius"), 3);
}

// ---- undo ---------------------------------------------------------------------------------------------------

class EffectUndo : public EffectsFixture {
 protected:
  void SetUp() override {
    EffectsFixture::SetUp();
    object = visible(0, 10, true);
    ObjectEffects(*object).addEffect(bloom(), CompositionTime(0));
    first = object->states().first();
    StateEffects(*first).setFloat(10, "CIBloom", "inputRadius");
    second = keyFrame(object, 2);
    StateEffects(*second).setFloat(20, "CIBloom", "inputRadius");
    third = keyFrame(object, 4);
    StateEffects(*third).setFloat(40, "CIBloom", "inputRadius");
    endPass();
    um->removeAllActions();
    // Without the event-loop group, every registration outside a group would be a step.
    um->setGroupsByEvent(false);
  }
  float radiusIn(const Ref<CompositionBaseState>& s) { return StateEffects(*s).floatForEffectName("CIBloom", "inputRadius"); }

  Ref<KindObject> object;
  Ref<CompositionBaseState> first, second, third;
};

TEST_F(EffectUndo, ValueSetNearAKeyFrameUndoesToItsStoredValue) {
  // 1.95 s is within a tenth of the key frame at 2 s, where the interpolated value is 19.75.
  ObjectEffects(*object).setFloat(99, "CIBloom", "inputRadius", CompositionTime(1.95));
  EXPECT_EQ(um->undoStepCount(), 1);
  EXPECT_FLOAT_EQ(radiusIn(second), 99);
  um->undo();
  EXPECT_FLOAT_EQ(radiusIn(second), 20) << "the stored value, not the value interpolated at 1.95 s";
  um->redo();
  EXPECT_FLOAT_EQ(radiusIn(second), 99);
}

TEST_F(EffectUndo, KeyFrameMadeForAValueGoesAwayOnUndo) {
  ObjectEffects(*object).setFloat(99, "CIBloom", "inputRadius", CompositionTime(3));
  ASSERT_EQ(object->countOfStates(), 4);
  EXPECT_EQ(um->undoStepCount(), 1);
  um->undo();
  EXPECT_EQ(object->countOfStates(), 3) << "no key frame is left behind";
  EXPECT_FLOAT_EQ(ObjectEffects(*object).floatForEffectNamed("CIBloom", "inputRadius", CompositionTime(3)), 30);
  um->redo();
  EXPECT_EQ(object->countOfStates(), 4);
  EXPECT_FLOAT_EQ(ObjectEffects(*object).floatForEffectNamed("CIBloom", "inputRadius", CompositionTime(3)), 99);
}

TEST_F(EffectUndo, AddingAtATimeIsOneStepWithTheNoticeOnEveryRemoval) {
  int* notices = count(kEffectWillBeDeletedNotification, container.get());
  ObjectEffects(*object).addEffect(blur(), CompositionTime(5));  // makes a key frame at 5 s
  ASSERT_EQ(object->countOfStates(), 4);
  auto made = object->states().at(3);
  EXPECT_EQ(um->undoStepCount(), 1);
  um->undo();
  EXPECT_EQ(object->countOfStates(), 3);
  EXPECT_EQ(*notices, 1);
  um->redo();
  EXPECT_EQ(object->countOfStates(), 4);
  EXPECT_EQ(effectNames(made->effects()), (QStringList{"CIBloom", "CIGaussianBlur"}));
  EXPECT_FLOAT_EQ(StateEffects(*made).floatForEffectName("CIGaussianBlur", "inputRadius"), 10);
  um->undo();
  EXPECT_EQ(*notices, 2);
  EXPECT_EQ(object->countOfStates(), 3);
}

TEST_F(EffectUndo, RemovalUndoesAndItsRedoPostsTheNoticeAgain) {
  int* notices = count(kEffectWillBeDeletedNotification, container.get());
  ObjectEffects(*object).removeEffectAtIndex(0, CompositionTime(0.5));
  EXPECT_EQ(*notices, 1);
  EXPECT_EQ(first->countOfEffects(), 0);
  EXPECT_FALSE(first->effectValues().contains("CIBloom"));
  EXPECT_EQ(um->undoStepCount(), 1);
  um->undo();
  EXPECT_EQ(effectNames(first->effects()), QStringList{"CIBloom"});
  EXPECT_FLOAT_EQ(radiusIn(first), 10);
  EXPECT_EQ(*notices, 1);
  um->redo();
  EXPECT_EQ(*notices, 2);
  EXPECT_EQ(first->countOfEffects(), 0);
  um->undo();
  um->redo();
  EXPECT_EQ(*notices, 3);
}

TEST_F(EffectUndo, MaskColourCentreAndMovesUndo) {
  ObjectEffects e(*object);
  e.setMask(QRectF(0.5, 0, 0.5, 1), "CIBloom", CompositionTime(4));
  e.setCenter(QPointF(0.2, 0.3), "CIBloom", CompositionTime(4));
  e.setColor(Color::redColor(), "ChromaKey", "inputColor", CompositionTime(4));
  StateEffects(*third).addEffect(blur());
  EXPECT_EQ(um->undoStepCount(), 4);
  e.moveEffect("CIGaussianBlur", 0, CompositionTime(4));
  EXPECT_EQ(effectNames(third->effects()), (QStringList{"CIGaussianBlur", "CIBloom"}));
  um->undo();
  EXPECT_EQ(effectNames(third->effects()), (QStringList{"CIBloom", "CIGaussianBlur"}));
  um->undo();
  um->undo();
  EXPECT_FALSE(third->effectValues().value("ChromaKey").toMap().contains("inputColor"));
  um->undo();
  EXPECT_EQ(StateEffects(*third).centerForEffectNamed("CIBloom"), kMiddleEffectCenter);
  um->undo();
  EXPECT_FALSE(StateEffects(*third).hasMaskForEffectNamed("CIBloom"));
}

TEST_F(EffectUndo, SettingTheListAtATimeIsOneStep) {
  ObjectEffects(*object).setEffects({blur(), colorControls()}, CompositionTime(2.5));
  EXPECT_EQ(effectNames(second->effects()), (QStringList{"CIGaussianBlur", "CIColorControls"}));
  EXPECT_EQ(um->undoStepCount(), 1);
  um->undo();
  EXPECT_EQ(effectNames(second->effects()), QStringList{"CIBloom"});
}

// ---- filter instances -------------------------------------------------------------------------------------------

TEST_F(EffectModel, OneFilterPerObjectAndName) {
  auto a = visible(0, 10), b = visible(0, 10);
  FilterRef fa = ObjectEffects(*a).filterWithName("CIBloom");
  ASSERT_NE(fa, nullptr);
  EXPECT_EQ(ObjectEffects(*a).filterWithName("CIBloom"), fa);
  EXPECT_NE(ObjectEffects(*b).filterWithName("CIBloom"), fa);
  EXPECT_NE(ObjectEffects(*a).filterWithName("CIGaussianBlur"), fa);
  EXPECT_TRUE(ObjectEffects(*a).filterWithNameHasAttributeNamed("CIBloom", "inputIntensity"));
  EXPECT_FALSE(ObjectEffects(*a).filterWithNameHasAttributeNamed("CIBloom", "inputCenter"));
  forgetEffectFiltersOfObject(*a);
  EXPECT_NE(ObjectEffects(*a).filterWithName("CIBloom"), fa);
}

TEST_F(EffectModel, UnknownFilterNameIsReportedOnceAndYieldsNoFilter) {
  auto o = visible(0, 10);
  LogCapture log;
  EXPECT_EQ(ObjectEffects(*o).filterWithName("CIFromTheFuture"), nullptr);
  EXPECT_EQ(ObjectEffects(*o).filterWithName("CIFromTheFuture"), nullptr);
  EXPECT_EQ(log.lines().size(), 1);
  EXPECT_TRUE(log.contains("Filter was nil!"));
  // Adding such an effect (from a document, say) keeps it in the list without values.
  ObjectEffects(*o).addEffect(imageEffectDescription("CIFromTheFuture"), CompositionTime(1));
  EXPECT_EQ(o->noneAnimationState()->countOfEffects(), 1);
  EXPECT_TRUE(o->noneAnimationState()->effectValues().isEmpty());
}

}  // namespace
}  // namespace tvx::test
