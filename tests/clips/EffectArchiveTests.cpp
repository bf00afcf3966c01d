// Effects in keyed archives: the key frames' effect lists and values survive a round trip of
// the container in their stored forms, under the state's keys.

#include "EffectsFixtures.h"
#include "composition/CompositionArchiving.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"

namespace tvx::test {
namespace {

class EffectArchive : public EffectsFixture {
 protected:
  // A plain object (a registered class, so that it decodes) with two key frames.
  Ref<CompositionBaseObject> archivable() {
    auto o = plain(2, 12);
    o->enableAnimations();
    ObjectEffects e(*o);
    e.addEffect(bloom(), CompositionTime(2));
    auto first = o->states().first();
    StateEffects s(*first);
    s.addEffect(chromaKey());
    s.addEffect(reverb());
    s.setFloat(12.5f, "CIBloom", "inputRadius");
    s.setColor(Color::calibratedRGB(0.25f, 0.5f, 0.75f, 1), "ChromaKey", "inputColor");
    s.setMask(QRectF(0.5, 0, 0.5, 1), "CIBloom");
    s.setCenter(QPointF(0.25, 0.75), "CIBloom");
    auto second = o->createNewStateForTime(ObjectTime(3));
    o->addNewState(second);
    StateEffects(*second).setFloat(30, "CIBloom", "inputRadius");
    return o;
  }
  Ref<CompositionObjectsContainer> roundTrip(QByteArray* bytes = nullptr) {
    QString error;
    QByteArray data = archivedDataWithRootObject(container, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    if (bytes) *bytes = data;
    auto decoded = objectFromVariant<CompositionObjectsContainer>(
        unarchiveObjectWithData(data, compositionArchiveClasses(), &error));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return decoded;
  }
};

TEST_F(EffectArchive, ListsAndValuesComeBackInTheirForms) {
  auto original = archivable();
  QByteArray data;
  auto decoded = roundTrip(&data);
  ASSERT_NE(decoded, nullptr);
  ASSERT_EQ(decoded->countOfObjects(), 1);
  auto o = decoded->objects().first();
  ASSERT_EQ(o->countOfStates(), 2);
  for (qsizetype i = 0; i < 2; ++i) {
    auto a = original->states().at(i), b = o->states().at(i);
    EXPECT_EQ(b->effects(), a->effects()) << i;
    EXPECT_EQ(b->effectValues().keys(), a->effectValues().keys()) << i;
  }
  StateEffects s(*o->states().first());
  EXPECT_EQ(effectNames(s.effects()), (QStringList{"CIBloom", "ChromaKey", "Reverb"}));
  EXPECT_TRUE(isAudioEffect(s.effects().at(2)));
  EXPECT_EQ(s.effects().at(2).toMap().value(kEffectFilterKey).toUInt(), fourCharCode("mrev"));
  EXPECT_FLOAT_EQ(s.floatForEffectName("CIBloom", "inputRadius"), 12.5f);
  const QVariant colour = s.effectValuesForEffectNamed("ChromaKey").value("inputColor");
  EXPECT_EQ(colour.typeId(), qMetaTypeId<FilterColor>());
  EXPECT_EQ(colour.value<FilterColor>(), FilterColor(0.25f, 0.5f, 0.75f, 1));
  EXPECT_EQ(s.effectValuesForEffectNamed("CIBloom").value(kEffectMaskKey).toString(), "{{0.5, 0}, {0.5, 1}}");
  EXPECT_EQ(s.centerForEffectNamed("CIBloom"), QPointF(0.25, 0.75));
  // The values read at a time are those of the original.
  ObjectEffects before(*original), after(*o);
  for (double t : {2.0, 3.5, 5.0, 11.0})
    EXPECT_FLOAT_EQ(after.floatForEffectNamed("CIBloom", "inputRadius", CompositionTime(t)),
                    before.floatForEffectNamed("CIBloom", "inputRadius", CompositionTime(t)))
        << t;
  EXPECT_EQ(after.maskForEffect("CIBloom", CompositionTime(4)), before.maskForEffect("CIBloom", CompositionTime(4)));

  // The state's own keys hold them in the archive.
  const QVariantList objects = PropertyList::read(data).toMap().value("$objects").toList();
  int states = 0;
  for (const QVariant& entry : objects) {
    const QVariantMap m = entry.toMap();
    if (m.contains("key_effects") && m.contains("key_effectValues") && m.contains("isDisabled")) ++states;
  }
  EXPECT_GE(states, 2);
}

TEST_F(EffectArchive, RemovedEffectLeavesNoValuesBehind) {
  auto o = archivable();
  ObjectEffects(*o).removeEffectAtIndex(0, CompositionTime(2.5));  // CIBloom from the first key frame
  auto decoded = roundTrip();
  ASSERT_NE(decoded, nullptr);
  auto first = decoded->objects().first()->states().first();
  EXPECT_FALSE(first->effectValues().contains("CIBloom"));
  EXPECT_EQ(effectNames(first->effects()), (QStringList{"ChromaKey", "Reverb"}));
}

TEST_F(EffectArchive, ColourThatIsNoNumberIsNotArchived) {
  auto o = archivable();
  o->states().first()->setEffectValue(QVariant::fromValue(FilterColor(NAN, 0, 0, 1)), "ChromaKey", "inputColor");
  QString error;
  QByteArray data = archivedDataWithRootObject(container, &error);
  EXPECT_TRUE(data.isEmpty());
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace tvx::test
