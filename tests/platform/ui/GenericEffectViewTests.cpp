// The generic editor view of the effect units, offscreen.

#include <gtest/gtest.h>

#include <QSlider>
#include <cmath>

#include "platform/audio/effects/EffectUnit.h"
#include "platform/ui/GenericEffectView.h"

namespace tvx {
namespace {

using namespace audio;

TEST(GenericEffectView, HasOneControlPerParameterOfEveryUnit) {
  for (uint32_t subtype : effectUnitSubtypes()) {
    auto unit = makeEffectUnit(kEffectUnitType, subtype);
    GenericEffectView view(unit.get());
    ASSERT_EQ(view.controlCount(), int(unit->parameters().size())) << fourCCString(subtype).toStdString();
    for (int i = 0; i < view.controlCount(); ++i)
      EXPECT_EQ(view.sliderAt(i)->accessibleName(), QString::fromUtf8(unit->parameters()[size_t(i)].name));
  }
}

TEST(GenericEffectView, SlidersSetParametersLogarithmicallyForFrequencies) {
  auto unit = makeEffectUnit(kEffectUnitType, fourCC("lpas"));
  GenericEffectView view(unit.get());
  view.sliderAt(0)->setValue(GenericEffectView::kSteps / 2);  // cutoff, 10 Hz .. 22050 Hz
  EXPECT_NEAR(unit->parameter(0), std::sqrt(10.0 * 22050.0), 5);
  view.sliderAt(1)->setValue(GenericEffectView::kSteps);  // resonance, linear
  EXPECT_EQ(unit->parameter(1), 40);
  view.sliderAt(1)->setValue(0);
  EXPECT_EQ(unit->parameter(1), -20);
  // A change made elsewhere shows after refresh, without setting anything back.
  unit->setParameter(0, 10);
  view.refresh();
  EXPECT_EQ(view.sliderAt(0)->value(), 0);
  EXPECT_EQ(unit->parameter(0), 10);
}

}  // namespace
}  // namespace tvx
