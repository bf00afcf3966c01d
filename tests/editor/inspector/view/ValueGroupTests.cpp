// The ten value groups over one binding table: reads at the group's time, writes through the
// model's setters for that time, undo, and the faults mended in the size and background groups.

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "InspectorFixture.h"
#include "composition/CompositionBaseState.h"
#include "composition/CompositionImageObject.h"
#include "editor/controls/view/ValueControls.h"
#include "editor/inspector/core/ValueGroups.h"
#include "platform/ui/ViewBuilders.h"

namespace tvx::test {
namespace {

// Checks the path between a control and the model in both directions. Each test adds an object
// whose property names pick the groups, selects it, and finds a control by its group's class name
// and its outlet name. Values are then typed, stepped or signalled and read back from the object,
// or the object, the time or the undo stack is changed and the control is read. Edits that are to
// be undone alone are fenced with endPass(), so that setup and edit do not share an undo step.
const QString kTranslation = QStringLiteral("TranslationPropertiesViewController");

class ValueGroupTest : public InspectorFixture {
 protected:
  // Looks the field up on each call, so it belongs to the group shown at that moment, even after a
  // new selection.
  NumberField* xText() const { return control<NumberField>(kTranslation, QStringLiteral("xText")); }
  // Types into a field and presses Return, as a user does.
  static void type(NumberField* field, const QString& text) {
    field->setText(text);
    field->commitEditing();
  }
};

TEST_F(ValueGroupTest, EveryGroupsNibHasTheOutletsOfItsBindings) {
  for (const auto& table : inspector::valueGroupTables()) {
    // Builds each group straight from its table row, without an inspector or an object, so a nib
    // that lacks an outlet shows up by name.
    auto g = makeGroupController(table.controllerClass, table.nibName);
    ASSERT_TRUE(g) << table.controllerClass.toStdString();
    for (const auto& b : table.bindings)
      for (const QString& outlet : b.outlets)
        EXPECT_NE(g->outlet<QWidget>(outlet), nullptr) << table.controllerClass.toStdString() << " " << outlet.toStdString();
    // Without an object every group reads zero, no colour and off.
    g->setCurrentTime(3);
  }
}

TEST_F(ValueGroupTest, ReadsInterpolateAndWritesEditOrMakeKeyFramesAtCompositionTime) {
  // The object starts at 3 s: its key frames are at object times, the inspector works in
  // composition times.
  auto o = addObject({QStringLiteral("TranslationPropertiesView.nib")}, 3, 13, Rect(0, 0, 100, 50));
  // Must come before the write below. With animation off that write would change the value for all
  // times instead of adding a key frame.
  o->setAnimationEnabled(true);
  o->setXPositionForTime(100, CompositionTime(9));  // object time 6
  ASSERT_EQ(o->countOfStates(), 2);
  select({o});
  // Composition time 6 is object time 3, halfway between x = 0 at object time 0 and x = 100 at
  // object time 6, hence 50.
  window->setCurrentTime(6);  // halfway
  EXPECT_EQ(xText()->text(), QStringLiteral("50"));

  window->setCurrentTime(9.05);  // within 0.1 s of the key frame at 9
  // The playhead is only 0.05 s past the key frame, so the edit changes that key frame and the
  // count stays at two.
  type(xText(), QStringLiteral("120"));
  EXPECT_EQ(o->countOfStates(), 2);
  EXPECT_FLOAT_EQ(o->xPositionForTime(CompositionTime(9)), 120);

  window->setCurrentTime(7);
  // Composition time 7 is 2 s away from the nearest key frame, too far to edit it, so a third one
  // is made.
  type(xText(), QStringLiteral("30"));
  ASSERT_EQ(o->countOfStates(), 3);
  // The states are in order of time: the new one, at object time 4, sits between those at 0 and 6.
  EXPECT_DOUBLE_EQ(o->states().at(1)->time().seconds(), 4.0) << "object time 4 is composition time 7";
  EXPECT_EQ(xText()->text(), QStringLiteral("30"));
}

TEST_F(ValueGroupTest, WithAnimationOffAnEditChangesAllTimesAndUndoShowsTheOldValue) {
  auto o = addObject({QStringLiteral("TranslationPropertiesView.nib")}, 0, 10, Rect(10, 0, 100, 50));
  select({o});
  // Closes the undo step that holds the setup, so that the single undo below takes back the 77 and
  // not the object itself.
  endPass();
  window->setCurrentTime(2);
  type(xText(), QStringLiteral("77"));
  // The edit was made at 2 s, and these are other times: without animation there is one value for
  // the whole object.
  for (double t : {0.0, 5.0, 9.0}) EXPECT_FLOAT_EQ(o->xPositionForTime(CompositionTime(t)), 77) << t;
  endPass();
  document->undoManager()->undo();
  EXPECT_FLOAT_EQ(o->xPositionForTime(CompositionTime(2)), 10);
  EXPECT_EQ(xText()->text(), QStringLiteral("10")) << "undo reaches the group through objectChanged";

  // Text that is no finite number changes nothing; the field shows the value again.
  for (const char* bad : {"abc", "nan", "inf", "-inf"}) {
    // QString's own number parsing accepts nan and inf, so testing that the text parses would not
    // be enough to keep them out of the model.
    type(xText(), QString::fromLatin1(bad));
    EXPECT_FLOAT_EQ(o->xPositionForTime(CompositionTime(2)), 10) << bad;
    EXPECT_EQ(xText()->text(), QStringLiteral("10")) << bad;
  }
}

TEST_F(ValueGroupTest, ARefusedSizeIsReadBackAndAnAcceptedOneKeepsTheOrigin) {
  auto o = addObject({QStringLiteral("ObjectFrameRectProperties.nib")}, 0, 10, Rect(5, 6, 40, 30));
  select({o});
  auto* width = control<NumberField>(QStringLiteral("ObjectFrameRectPropertiesViewController"), QStringLiteral("widthField"));
  ASSERT_NE(width, nullptr);
  type(width, QStringLiteral("1.5"));
  EXPECT_EQ(o->rectForTime(CompositionTime(0)), Rect(5, 6, 40, 30));
  EXPECT_EQ(width->text(), QStringLiteral("40")) << "the field shows the kept width, not 1.5";
  // The limit lies between the refused 1.5 and this accepted 2. The origin (5, 6) and the height
  // 30 must stay as they were.
  type(width, QStringLiteral("2"));
  EXPECT_EQ(o->rectForTime(CompositionTime(0)), Rect(5, 6, 2, 30));
  auto* height = control<Stepper>(QStringLiteral("ObjectFrameRectPropertiesViewController"), QStringLiteral("heightStepper"));
  // One step adds 1 to the object's height, 30 to 31, and keeps the width of 2 set just before.
  height->step(1);
  EXPECT_EQ(o->rectForTime(CompositionTime(0)), Rect(5, 6, 2, 31));
}

TEST_F(ValueGroupTest, ShadowOffDisablesItsControlsButStillShowsTheValues) {
  auto o = addObject({QStringLiteral("ObjectFrameShadowPropertiesView.nib")});
  o->setShadowRadiusForTime(7, CompositionTime(0));
  o->setDrawsShadowForTime(false, CompositionTime(0));
  select({o});
  const QString shadow = QStringLiteral("ObjectFrameShadowPropertiesViewController");
  auto* radius = control<NumberField>(shadow, QStringLiteral("shadowRadiusField"));
  auto* on = control<QCheckBox>(shadow, QStringLiteral("drawsShadowButton"));
  EXPECT_EQ(radius->text(), QStringLiteral("7"));
  EXPECT_FALSE(radius->isEnabled());
  EXPECT_FALSE(control<ColorWell>(shadow, QStringLiteral("shadowColorWell"))->isEnabled());
  EXPECT_TRUE(on->isEnabled());
  // A click on the box turns the shadow on, and the group must enable its controls without a new
  // selection.
  on->click();
  EXPECT_TRUE(o->drawsShadowAtTime(CompositionTime(0)));
  EXPECT_TRUE(radius->isEnabled());
  control<FloatSlider>(shadow, QStringLiteral("shadowAngleSlider"))->setFloatValue(90);
  // Sent by hand to stand for the user's drag, so the test does not depend on the setter sending
  // it.
  emit control<FloatSlider>(shadow, QStringLiteral("shadowAngleSlider"))->floatValueChanged(90);
  EXPECT_FLOAT_EQ(o->shadowAngleForTime(CompositionTime(0)), 90);
}

TEST_F(ValueGroupTest, CompositingPopUpShowsAndStoresTheOperationIndex) {
  auto image = alloc<CompositionImageObject>();
  image->initWithCompositionObjectsContainer(container);
  image->setStartTimeEndTime(CompositionTime(0), CompositionTime(5));
  container->addObject(image);
  select({image});
  auto* menu = control<QComboBox>(QStringLiteral("ImagePropertiesViewController"), QStringLiteral("imageROP"));
  ASSERT_NE(menu, nullptr);
  // Row and stored number are the same in this menu, so a missing or extra item would shift every
  // operation after it.
  ASSERT_EQ(menu->count(), 13);
  EXPECT_EQ(menu->currentText(), QStringLiteral("Source Over")) << "the image's stored operation 2";
  menu->setCurrentIndex(9);
  // setCurrentIndex() does not send activated(), which Qt keeps for choices by the user, so the
  // test sends it.
  emit menu->activated(9);
  EXPECT_EQ(menu->itemText(9), QStringLiteral("XOR"));
  EXPECT_EQ(image->rop(), 9u);
  EXPECT_EQ(inspector::compositingOperationForItem(-1), 1u) << "no item chosen stores Copy";
}

TEST_F(ValueGroupTest, TheBackgroundGroupFollowsTheContainersColoursThroughUndoAndRedo) {
  // With nothing selected the inspector shows the group for the composition's background.
  select({});
  auto* top = control<ColorWell>(QStringLiteral("CompositionBackgroundPropertiesViewController"),
                                 QStringLiteral("backgroundColor1Well"));
  ASSERT_NE(top, nullptr);
  const Color before = container->backgroundColor1();
  EXPECT_EQ(top->color(), before);
  endPass();
  emit top->colorChanged(Color::redColor());
  EXPECT_EQ(container->backgroundColor1(), Color::redColor());
  endPass();
  document->undoManager()->undo();
  EXPECT_EQ(container->backgroundColor1(), before);
  EXPECT_EQ(top->color(), before) << "the well shows the undone colour";
  document->undoManager()->redo();
  EXPECT_EQ(top->color(), Color::redColor());
  // Moving the playhead makes the group read again. The background has no key frames here, so the
  // colour must survive it.
  window->setCurrentTime(4);
  EXPECT_EQ(top->color(), Color::redColor());
}

TEST_F(ValueGroupTest, MovingThePlayheadUpdatesEveryGroupAtOnce) {
  auto o = addObject({QStringLiteral("TranslationPropertiesView.nib"), QStringLiteral("ObjectFramePropertiesView.nib")});
  o->setAnimationEnabled(true);
  o->setXPositionForTime(100, CompositionTime(4));
  o->setRotationForTime(40, CompositionTime(4));
  select({o});
  // One change of time has to reach both groups, the position and the rotation, without selecting
  // the object again.
  window->setCurrentTime(4);
  EXPECT_EQ(xText()->text(), QStringLiteral("100"));
  EXPECT_EQ(control<NumberField>(QStringLiteral("ObjectFramePropertiesViewController"), QStringLiteral("rotationField"))->text(),
            QStringLiteral("40"));
}

TEST_F(ValueGroupTest, TheResetButtonResetsTheObject) {
  auto o = addObject({});
  o->setAnimationEnabled(true);
  // The object was given no names of its own, yet the reset group comes first in its list.
  ASSERT_EQ(o->propertyNames().first(), QStringLiteral("CompositionInspectorReset.nib"));
  select({o});
  auto* reset = control<QPushButton>(QStringLiteral("InspectorGroupResetPropertiesViewController"), QStringLiteral("resetButton"));
  ASSERT_NE(reset, nullptr);
  // Away from the existing key frames, so that the reset has to add one instead of changing one
  // that is there.
  window->setCurrentTime(3);
  const auto states = o->countOfStates();
  reset->click();
  EXPECT_GT(o->countOfStates(), states) << "a reset with animation on adds a key frame";
}

}  // namespace
}  // namespace tvx::test
