// The effect value panels on real widgets over a document's shape: which sliders each library
// filter gets, what a slider move writes at the inspector's time, re-reading after undo and time
// changes, the chroma key's bound controls and the centre and mask buttons.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "../../../clips/EffectsFixtures.h"
#include "clips/Effects.h"
#include "clips/EffectsObject.h"
#include "composition/CompositionShapeObject.h"
#include "editor/controls/view/ValueControls.h"
#include "editor/inspector/core/EffectPanelChoice.h"
#include "editor/inspector/view/EffectPanels.h"

namespace tvx::test {
namespace {

class EffectPanelsTest : public EffectsFixture {
 protected:
  void SetUp() override {
    EffectsFixture::SetUp();
    registerEffectPanels();
    shape = document->addShapeOfShapeKind(CompositionShapeObject::kOval);
    ASSERT_TRUE(shape);
    shape->setStartTimeEndTime(CompositionTime(0), CompositionTime(10));
    endPass();
  }

  // The panel the inspector makes for an effect of the shape, at time t.
  template <class T = EffectGroupViewController> Ref<T> panelFor(const QString& filter, double t = 0) {
    const inspector::EffectPanel choice = inspector::effectPanelForFilter(filter);
    auto panel = std::dynamic_pointer_cast<T>(makeGroupController(choice.controllerClass, choice.nibName));
    EXPECT_TRUE(panel) << filter.toStdString();
    if (!panel) return nullptr;
    panel->setCurrentObjectEffectName(shape, filter);
    panel->setCurrentTime(t);
    panel->setCompositionDocument(document);
    return panel;
  }
  void addEffect(const QString& filter, double t = 0) {
    ObjectEffects(*shape).addEffect(imageEffectDescription(filter), CompositionTime(t));
    endPass();
  }
  float value(const QString& filter, const QString& input, double t) {
    return shape->floatForEffectNamed(filter, input, CompositionTime(t));
  }
  // A user's step of the slider (the keyboard's right arrow).
  static void step(FloatSlider* slider) {
    QTest::keyClick(slider, Qt::Key_Right);
    drainEvents();
  }

  Ref<CompositionBaseObject> shape;
};

TEST_F(EffectPanelsTest, EveryLibraryFilterGetsOneSliderPerNumericInputOverItsOwnRange) {
  for (const QString& filter : effectsLibraryFilterNames()) {
    SCOPED_TRACE(filter.toStdString());
    const QStringList keys = effectAttributeNamesOfClass("NSNumber", filter, false);
    const QStringList labels = effectAttributeNamesOfClass("NSNumber", filter, true);
    auto panel = panelFor(filter);
    ASSERT_TRUE(panel);
    auto values = std::dynamic_pointer_cast<EffectValuesViewController>(panel);
    if (keys.isEmpty()) {
      EXPECT_FALSE(values) << panel->className().toStdString();
      continue;
    }
    ASSERT_TRUE(values) << panel->className().toStdString();
    const QList<FloatSlider*> sliders = values->valueSliders();
    ASSERT_EQ(sliders.size(), keys.size());
    ASSERT_EQ(values->labels().size(), keys.size());
    for (int i = 0; i < keys.size(); ++i) {
      const QVariantMap d = effectAttributeDescription(keys[i], filter);
      ASSERT_NE(sliders[i], nullptr);
      EXPECT_TRUE(sliders[i]->isEnabled());
      EXPECT_EQ(sliders[i]->minimumFloat(), d.value("CIAttributeSliderMin").toFloat()) << keys[i].toStdString();
      EXPECT_EQ(sliders[i]->maximumFloat(), d.value("CIAttributeSliderMax").toFloat()) << keys[i].toStdString();
      EXPECT_EQ(values->labels()[i]->text(), labels[i]);
      // With no key frame holding a value the slider shows the filter's default.
      EXPECT_NEAR(sliders[i]->floatValue(), std::clamp(d.value("CIAttributeDefault").toFloat(), sliders[i]->minimumFloat(),
                                                       sliders[i]->maximumFloat()),
                  (sliders[i]->maximumFloat() - sliders[i]->minimumFloat()) / 5000);
    }
  }
}

TEST_F(EffectPanelsTest, ThreeValuePanelsInKeyOrder) {
  struct Case {
    const char* filter;
    QStringList labels;
  };
  const Case cases[] = {
      {"CIColorControls", {"Brightness", "Contrast", "Saturation"}},
      {"CIOpTile", {"Angle", "Scale", "Width"}},
  };
  for (const Case& c : cases) {
    auto panel = panelFor<SimpleEffectThreeValuesViewController>(c.filter);
    ASSERT_TRUE(panel) << c.filter;
    QStringList shown;
    for (QLabel* label : panel->labels()) shown << label->text();
    EXPECT_EQ(shown, c.labels) << c.filter;
  }
  // Each slider spans its own input's range, the third one too.
  auto colour = panelFor<SimpleEffectThreeValuesViewController>("CIColorControls");
  const auto sliders = colour->valueSliders();
  EXPECT_EQ(std::pair(sliders[0]->minimumFloat(), sliders[0]->maximumFloat()), std::pair(-1.0f, 1.0f));
  EXPECT_EQ(std::pair(sliders[1]->minimumFloat(), sliders[1]->maximumFloat()), std::pair(0.25f, 4.0f));
  EXPECT_EQ(std::pair(sliders[2]->minimumFloat(), sliders[2]->maximumFloat()), std::pair(0.0f, 2.0f));
}

TEST_F(EffectPanelsTest, APanelThatDoesNotFitItsFilterShowsNoSliders) {
  // A three-value panel asked to show a filter with one numeric input (a damaged document or a
  // panel table out of step): the sliders stay off and nothing is written.
  auto panel = std::dynamic_pointer_cast<SimpleEffectThreeValuesViewController>(
      makeGroupController("SimpleEffectThreeValuesViewController", "SimpleEffectThreeValues"));
  ASSERT_TRUE(panel);
  panel->setCurrentObjectEffectName(shape, "CIGaussianBlur");
  EXPECT_TRUE(panel->sliderSetups().isEmpty());
  for (FloatSlider* slider : panel->valueSliders()) EXPECT_FALSE(slider->isEnabled());
  panel->valueChanged(0, 3);
  EXPECT_EQ(value("CIGaussianBlur", "inputRadius", 0), 10.0f);
}

TEST_F(EffectPanelsTest, SliderMovesMakeAKeyFrameAwayFromOneAndEditTheOneNearby) {
  shape->enableAnimations();
  addEffect("CIGaussianBlur");
  endPass();
  const qsizetype states = shape->states().size();
  auto panel = panelFor<SimpleEffectOneValueViewController>("CIGaussianBlur", 4);
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->oneValueName(), "inputRadius");
  FloatSlider* slider = panel->valueSliders().first();

  step(slider);
  const float moved = slider->floatValue();
  EXPECT_NEAR(value("CIGaussianBlur", "inputRadius", 4), moved, 1e-3);
  ASSERT_EQ(shape->states().size(), states + 1);  // a new key frame at 4 s
  EXPECT_NEAR(shape->states().last()->time().seconds(), 4, 1e-9);
  endPass();

  // 0.05 s later the key frame at 4 s changes; no new one.
  panel->setCurrentTime(4.05);
  step(slider);
  EXPECT_EQ(shape->states().size(), states + 1);
  EXPECT_NEAR(value("CIGaussianBlur", "inputRadius", 4), slider->floatValue(), 1e-3);
  endPass();

  // Undo puts the value back and the slider follows.
  um->undo();
  drainEvents();
  EXPECT_NEAR(slider->floatValue(), moved, 1e-2);
  // Another time: the slider shows the value interpolated there (halfway between 0 s and 4 s).
  panel->setCurrentTime(2);
  EXPECT_NEAR(slider->floatValue(), value("CIGaussianBlur", "inputRadius", 2), 1e-2);
  EXPECT_NEAR(slider->floatValue(), (10 + moved) / 2, 1e-2);
}

TEST_F(EffectPanelsTest, ChromaKeyControlsAreBoundToTheEffectAtTheCurrentTime) {
  addEffect("ChromaKey");
  auto panel = panelFor<ChromaKeySettingsViewController>("ChromaKey", 1);
  ASSERT_TRUE(panel);
  ASSERT_TRUE(panel->thresholdSlider() && panel->smoothingSlider() && panel->colorWell());
  EXPECT_NEAR(panel->thresholdSlider()->floatValue(), 0.1, 1e-3);
  EXPECT_NEAR(panel->smoothingSlider()->floatValue(), 0.1, 1e-3);

  step(panel->thresholdSlider());
  EXPECT_NEAR(value("ChromaKey", "inputThreshold", 1), panel->thresholdSlider()->floatValue(), 1e-3);
  EXPECT_GT(value("ChromaKey", "inputThreshold", 1), 0.1f);
  EXPECT_EQ(panel->valueForKey("threshold").toFloat(), value("ChromaKey", "inputThreshold", 1));

  emit panel->colorWell()->colorChanged(Color::calibratedRGB(0, 0, 1, 1));
  const Color keyed = shape->colorForEffectNamed("ChromaKey", "inputColor", CompositionTime(1));
  EXPECT_NEAR(keyed.blueComponent(), 1, 1e-3);
  EXPECT_NEAR(keyed.greenComponent(), 0, 1e-3);

  // A change made elsewhere reaches the bound controls.
  ObjectEffects(*shape).setFloat(0.6f, "ChromaKey", "inputSmoothing", CompositionTime(1));
  drainEvents();
  EXPECT_NEAR(panel->smoothingSlider()->floatValue(), 0.6, 1e-3);
  ObjectEffects(*shape).setColor(Color::calibratedRGB(1, 0, 0, 1), "ChromaKey", "inputColor", CompositionTime(1));
  panel->takeValuesFromObject();
  EXPECT_NEAR(panel->colorWell()->color().redComponent(), 1, 1e-3);
}

TEST_F(EffectPanelsTest, CentreAndMaskButtonsPutTheCanvasIntoTheirEditingModes) {
  addEffect("CIZoomBlur");
  auto panel = panelFor("CIZoomBlur");
  ASSERT_TRUE(panel);
  panel->editCenter();
  EXPECT_EQ(window->dragMode, 1);
  EXPECT_EQ(window->editingEffect, "CIZoomBlur");
  EXPECT_EQ(window->selection, QList<Ref<CompositionBaseObject>>{shape});
  panel->editMask();
  EXPECT_EQ(window->dragMode, 2);
}

}  // namespace
}  // namespace tvx::test
