#pragma once
// A document with visible objects for the effect tests, and small helpers to read effect lists.

#include <gtest/gtest.h>

#include "../composition/CompositionFixtures.h"
#include "clips/Effects.h"
#include "clips/EffectsObject.h"
#include "clips/EffectsState.h"

namespace tvx::test {

class EffectsFixture : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    installEffectSupport();
  }
  // A visible object from start to end; with `animated`, animation is on (its first key frame
  // is the none-animation state at time 0).
  Ref<KindObject> visible(double start, double end, bool animated = false) {
    auto o = add(start, end, rectangularKind());
    if (animated) o->enableAnimations();
    return o;
  }
  // An object of the base kind (a registered class, so that it archives and decodes).
  Ref<CompositionBaseObject> plain(double start, double end) {
    auto o = alloc<CompositionBaseObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
    container->addObject(o);
    return o;
  }
  // A new key frame at object time t, filled with the values there.
  Ref<CompositionBaseState> keyFrame(const Ref<CompositionBaseObject>& o, double t) {
    auto s = o->createNewStateForTime(ObjectTime(t));
    EXPECT_NE(s, nullptr);
    o->addNewState(s);
    return s;
  }
};

inline QStringList effectNames(const QVariantList& effects) {
  QStringList names;
  for (const QVariant& e : effects) names << effectName(e);
  return names;
}

inline QVariantMap blur() { return imageEffectDescription(QStringLiteral("CIGaussianBlur")); }
inline QVariantMap bloom() { return imageEffectDescription(QStringLiteral("CIBloom")); }
inline QVariantMap colorControls() { return imageEffectDescription(QStringLiteral("CIColorControls")); }
inline QVariantMap chromaKey() { return imageEffectDescription(QStringLiteral("ChromaKey")); }
inline QVariantMap reverb() { return audioEffectDescription(audioEffectUnits().at(10)); }

}  // namespace tvx::test
