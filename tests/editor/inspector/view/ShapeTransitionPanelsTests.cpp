// The shape and transition groups on real widgets: the polygon's corner count, the fill controls,
// the transition type pop-up with an inspector that drops and rebuilds its groups around the
// change, and the filter inputs of the copy machine.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QTest>

#include "../../../clips/EffectsFixtures.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/CompositionShapeObject.h"
#include "composition/CompositionTransition.h"
#include "composition/Helpers.h"
#include "editor/controls/view/ValueControls.h"
#include "editor/inspector/core/InspectorStack.h"
#include "editor/inspector/view/ShapeTransitionPanels.h"

namespace tvx::test {
namespace {

class ShapeTransitionPanelsTest : public EffectsFixture {
 protected:
  void SetUp() override {
    EffectsFixture::SetUp();
    registerShapeAndTransitionPanels();
  }

  // Goes the way from a property name to its table row and on to a controller of the row's class.
  // An unknown name or another class than T records a failure and returns null, so callers assert
  // on the result; the fatal assertions cannot be used in a function that returns a value. The
  // object is set before the time and the document.
  template <class T> Ref<T> group(const QString& propertyName, const ObjectRef& object, double t = 0) {
    const auto row = inspector::groupForPropertyName(propertyName);
    EXPECT_TRUE(row) << propertyName.toStdString();
    if (!row) return nullptr;
    auto g = std::dynamic_pointer_cast<T>(makeGroupController(row->controllerClass, row->propertyName));
    EXPECT_TRUE(g) << row->controllerClass.toStdString();
    if (!g) return nullptr;
    g->setCurrentObject(object);
    g->setCurrentTime(t);
    g->setCompositionDocument(document);
    return g;
  }
  Ref<CompositionShapeObject> polygon() {
    auto shape = std::dynamic_pointer_cast<CompositionShapeObject>(document->addShapeOfShapeKind(CompositionShapeObject::kPolygon));
    endPass();
    return shape;
  }
  // Leaves the queue alone, unlike the polygon helper; the caller ends the pass when its whole
  // setup is done.
  Ref<CompositionRectangularObject> clip(double start, double end) {
    auto o = alloc<CompositionRectangularObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
    o->setRectForTime(Rect(0, 0, 10, 10), CompositionTime(start));
    container->addObject(o);
    return o;
  }
  // The clips run from 0 to 10 and from 8 to 15, so they overlap for two seconds, from 8 to 10.
  // The second clip and the transition are given the first one's track before the times are set
  // up, and the type is chosen last.
  Ref<CompositionTransition> transitionOfType(qint32 type) {
    auto from = clip(0, 10), to = clip(8, 15);
    to->setContainerTrack(from->containerTrack());
    auto t = alloc<CompositionTransition>();
    t->initWithStartObjectAndEndObject(from, to, container);
    t->setContainerTrack(from->containerTrack());
    container->addObjectAndAssignFreeTrackID(t, false);
    t->setupTimes();
    t->setTransitionType(type);
    endPass();
    return t;
  }
};

TEST_F(ShapeTransitionPanelsTest, CornerCountsBelowThreeAreIgnoredAndLeaveTheField) {
  auto shape = polygon();
  auto g = group<PolygonShapePropertiesViewController>("PolygonShapePropertiesView.nib", shape);
  ASSERT_TRUE(g);
  NumberField* field = g->numberCornersField();
  ASSERT_TRUE(field);
  // The count a new polygon starts with. The refused first case must leave exactly this value.
  const float before = shape->numberOfCornersAtTime(CompositionTime(0));
  struct Case {
    const char* typed;
    float corners;
    QString shown;
  };
  // The rows build on each other and cannot be reordered: the 7 expected for "-5" is left by
  // "7.8", and the "-5" shown after "nan" is left by the row before it.
  const Case cases[] = {
      {"2", before, "2"},        // refused: the field keeps what was typed until the next refresh
      {"3", 3, "3"},             // accepted
      {"7.8", 7, "7"},           // the whole part
      {"-5", 7, "-5"},
      {"nan", 7, "-5"},          // not a number: nothing changes, the field shows what it held
      {"1e30", 1000, "1000"},    // the model's largest count
  };
  for (const Case& c : cases) {
    field->setText(QString::fromLatin1(c.typed));
    field->commitEditing();
    EXPECT_EQ(shape->numberOfCornersAtTime(CompositionTime(0)), c.corners) << c.typed;
    EXPECT_EQ(field->text(), c.shown) << c.typed;
  }
  // The star's ray inset follows the star box.
  EXPECT_FALSE(g->rayInsetField()->isEnabled());
  // The same box governs both the field and the slider. The field was just found disabled, and the
  // click has to enable them before a value is typed.
  g->isStarButton()->click();
  EXPECT_TRUE(shape->isStarAtTime(CompositionTime(0)));
  EXPECT_TRUE(g->rayInsetSlider()->isEnabled());
  g->rayInsetField()->setText("0.25");
  g->rayInsetField()->commitEditing();
  // 0.25 has an exact binary form, so the comparison holds even if the value passes through a
  // float on its way.
  EXPECT_DOUBLE_EQ(shape->rayInsetAtTime(CompositionTime(0)), 0.25);
}

TEST_F(ShapeTransitionPanelsTest, FilledOffDisablesTheFillControlsAndKeepsFillAround) {
  auto shape = polygon();
  auto g = group<ShapePropertiesViewController>("ShapePropertiesView.nib", shape);
  ASSERT_TRUE(g);
  // The clicks below toggle, so the test depends on a polygon that starts out filled.
  ASSERT_TRUE(g->filledButton()->isChecked());
  // Switched on while the box is still enabled, so that there is a setting to keep when the fill
  // goes off.
  g->fillAroundButton()->click();
  EXPECT_TRUE(shape->fillsAround());

  g->filledButton()->click();
  EXPECT_FALSE(shape->isFilledForTime(CompositionTime(0)));
  EXPECT_FALSE(g->fillColorWell()->isEnabled());
  EXPECT_FALSE(g->fillAroundButton()->isEnabled());
  // Disabled but still checked: switching the fill off must neither clear the box nor change the
  // object.
  EXPECT_TRUE(g->fillAroundButton()->isChecked());
  EXPECT_TRUE(shape->fillsAround());

  g->filledButton()->click();
  EXPECT_TRUE(g->fillColorWell()->isEnabled());
  // Emitted by hand in place of a colour picked by the user; the half alpha has to arrive in the
  // object unchanged.
  emit g->fillColorWell()->colorChanged(Color::calibratedRGB(0, 0, 1, 0.5f));
  const Color fill = shape->colorForTime(CompositionTime(0));
  EXPECT_NEAR(fill.blueComponent(), 1, 1e-6);
  EXPECT_NEAR(fill.alphaComponent(), 0.5, 1e-6);  // fills may be translucent
  EXPECT_TRUE(ColorWell::sharedColorPanel()->testOption(QColorDialog::ShowAlphaChannel));
}

// What the properties inspector does with a transition's groups around a type change: drop them
// all when asked to empty, build one per property name when asked to fill.
class StandInInspector {
 public:
  // Both observers listen for this container's notifications alone. The first fill is called
  // directly and not counted, so the counters show just what the notifications caused.
  StandInInspector(ShapeTransitionPanelsTest* test, Ref<CompositionTransition> transition,
                   const Ref<CompositionObjectsContainer>& container)
      : transition_(std::move(transition)) {
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, "Tavolux_EmptyInspectorNotification", container.get(), [this](const Notification&) {
      groups.clear();
      ++empties;
    });
    center.addObserver(this, "Tavolux_FillInspectorNotification", container.get(), [this](const Notification&) {
      ++fills;
      fill();
    });
    (void)test;
    fill();
  }
  // The callbacks hold a bare pointer to this object, so they must be gone from the centre before
  // it is.
  ~StandInInspector() { NotificationCenter::defaultCenter().removeObserver(this); }
  // Reads the property names anew each time, which is how a changed type leads to other groups.
  // Names without a table row are passed over.
  void fill() {
    groups.clear();
    for (const QString& name : transition_->propertyNames()) {
      const auto row = inspector::groupForPropertyName(name);
      if (!row) continue;
      auto g = makeGroupController(row->controllerClass, row->propertyName);
      g->setCurrentObject(transition_);
      groups.append(g);
    }
  }
  // The controllers are matched to the table by class name, and the result follows the order of
  // the groups.
  QStringList titles() const {
    QStringList t;
    for (const auto& g : groups)
      for (const auto& row : inspector::groupTable())
        if (row.controllerClass == g->className()) t << row.titleKey;
    return t;
  }
  // Relies on the type group coming first in the transition's property names; null if the stack is
  // empty or starts with another class.
  Ref<TransitionPropertiesViewController> typeGroup() const {
    return groups.isEmpty() ? nullptr : std::dynamic_pointer_cast<TransitionPropertiesViewController>(groups.first());
  }
  QList<Ref<InspectorGroupViewController>> groups;
  int empties = 0, fills = 0;

 private:
  Ref<CompositionTransition> transition_;
};

TEST_F(ShapeTransitionPanelsTest, ChoosingATypeSwapsTheFilterGroups) {
  auto transition = transitionOfType(CompositionTransition::kPageCurl);
  // Set by hand so that the last check can show that dropping and rebuilding the groups leaves the
  // selection as it was.
  window->selection = {transition};
  StandInInspector inspector(this, transition, container);
  EXPECT_EQ(inspector.titles(), (QStringList{"_Transition", "_Page Curl"}));
  ASSERT_TRUE(inspector.typeGroup());
  QComboBox* popup = inspector.typeGroup()->transitionTypePopup();
  ASSERT_EQ(popup->count(), 5);
  // Pop-up items stand in the order of the type numbers, so an index can be compared with a type
  // directly, here and in the loop.
  EXPECT_EQ(popup->currentIndex(), 2);

  struct Case {
    int item;
    QStringList titles;
  };
  // The pop-up starts at 2 and goes to 3, 0 and 1, so each row is a real change of type. Type 0
  // has no filter group and leaves the type group alone.
  const Case cases[] = {
      {3, {"_Transition", "_Ripple"}},
      {0, {"_Transition"}},
      {1, {"_Transition", "_Copy Machine"}},
  };
  for (const Case& c : cases) {
    // The group that runs the action is dropped by the inspector while it runs; the inspector
    // here holds the only reference to it.
    QComboBox* shown = inspector.typeGroup()->transitionTypePopup();
    // Setting the index in code does not send the activated signal, which Qt keeps for a choice by
    // the user, so it is emitted next. The pop-up may be gone after that and is fetched again from
    // the new group.
    shown->setCurrentIndex(c.item);
    emit shown->activated(c.item);
    EXPECT_EQ(transition->transitionType(), c.item);
    EXPECT_EQ(inspector.titles(), c.titles) << c.item;
    EXPECT_EQ(inspector.typeGroup()->transitionTypePopup()->currentIndex(), c.item);
  }
  // One notification of each kind for each of the three choices.
  EXPECT_EQ(inspector.empties, 3);
  EXPECT_EQ(inspector.fills, 3);
  EXPECT_EQ(window->selection, QList<Ref<CompositionBaseObject>>{transition});
}

TEST_F(ShapeTransitionPanelsTest, CopyMachineInputsRoundTripThroughTheFilter) {
  auto transition = transitionOfType(CompositionTransition::kCopyMachine);
  auto g = group<CopyMachineTransitionPropertiesViewController>("CopyMachineTransition.nib", transition);
  ASSERT_TRUE(g);
  const Color orange = Color::deviceRGB(1, 0.5f, 0.25f, 1);
  emit g->colorWell()->colorChanged(orange);
  const QVariant stored = transition->filterValueForKey("inputColor");
  ASSERT_TRUE(stored.canConvert<FilterColor>());
  // The expected colour takes the same way through the filter's colour type, so both sides carry
  // the same conversion.
  EXPECT_EQ(colorFromCIColor(stored.value<FilterColor>()), colorFromCIColor(ciColor(orange)));
  // Black has a green part of 0, so the 0.5 read below can only have come back from the filter.
  g->colorWell()->setColor(Color::blackColor());
  g->takeValuesFromObject();
  EXPECT_NEAR(g->colorWell()->color().greenComponent(), 0.5, 1e-4);

  // Each slider writes its own input as a float and reads it back.
  for (const char* name : {"opacitySlider", "angleSlider", "widthSlider"}) {
    auto* slider = g->outlet<FloatSlider>(name);
    ASSERT_TRUE(slider) << name;
    // A page step by key changes the slider as a user would, so the value goes through the
    // control's own action to the filter.
    QTest::keyClick(slider, Qt::Key_PageUp);
    drainEvents();
  }
  EXPECT_NEAR(transition->filterValueForKey("inputWidth").toFloat(), g->outlet<FloatSlider>("widthSlider")->floatValue(), 1e-3);
  EXPECT_NEAR(transition->filterValueForKey("inputAngle").toFloat(), g->outlet<FloatSlider>("angleSlider")->floatValue(), 1e-3);
  // The opposite direction: the filter is changed behind the panel's back, and the slider must
  // follow once the values are taken again.
  transition->setFilterValueForKey(QVariant(0.5f), "inputOpacity");
  g->takeValuesFromObject();
  EXPECT_NEAR(g->outlet<FloatSlider>("opacitySlider")->floatValue(), 0.5, 1e-3);
}

}  // namespace
}  // namespace tvx::test
