// The properties inspector's stack over a real document and window controller.

#include <QScrollBar>
#include <QToolButton>

#include "InspectorFixture.h"
#include "clips/Effects.h"
#include "clips/EffectsObject.h"
#include "composition/CompositionBaseState.h"
#include "composition/CompositionNotifications.h"
#include "editor/controls/view/SmallViews.h"
#include "editor/controls/view/ValueControls.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewBuilders.h"

namespace tvx {

// Groups that answer the two text-field questions as told (a test's own classes).
class AnsweringGroupA : public InspectorGroupViewController {
  TVX_OBJECT(AnsweringGroupA, InspectorGroupViewController)
 public:
  // The defaults equal the inspector's answers with no groups at all: true for the first question,
  // false for the second.
  bool wants = true, owns = false;
  bool wantsTextFieldEditorAsFieldEditor(const QWidget*) const override { return wants; }
  bool textfieldIsForProperty(const QWidget*) const override { return owns; }
};
TVX_DEFINE_CLASS(AnsweringGroupA) {}

namespace test {
namespace {

const QString kTranslation = QStringLiteral("TranslationPropertiesView.nib");
const QString kFrame = QStringLiteral("ObjectFramePropertiesView.nib");
const QString kShadow = QStringLiteral("ObjectFrameShadowPropertiesView.nib");
const QString kSize = QStringLiteral("ObjectFrameRectProperties.nib");

using PropertiesInspectorTest = InspectorFixture;

TEST_F(PropertiesInspectorTest, OnlyAnEmptySelectionShowsTheBackground) {
  // The two lists differ, so the group class alone tells whose properties are shown.
  auto a = addObject({kTranslation}), b = addObject({kFrame});
  select({});
  ASSERT_EQ(groupClasses(), QStringList{QStringLiteral("CompositionBackgroundPropertiesViewController")});
  InspectorGroupView* view = inspector->propertyControllers().first()->inspectorGroupView();
  EXPECT_EQ(view->title(), QStringLiteral("Canvas Background"));
  EXPECT_TRUE(view->isExpanded());
  // With nothing selected the inspector observes the container in place of an object.
  EXPECT_EQ(inspector->observedObject(), container);

  // Of several selected objects, the one selected last shows its properties.
  select({a, b});
  EXPECT_EQ(groupClasses(), QStringList{QStringLiteral("ObjectFramePropertiesViewController")});
  EXPECT_EQ(inspector->observedObject(), b);
  select({b, a});
  EXPECT_EQ(groupClasses(), QStringList{QStringLiteral("TranslationPropertiesViewController")});
  EXPECT_EQ(inspector->observedObject(), a);
}

TEST_F(PropertiesInspectorTest, PropertyNamesBuildGroupsInOrderStackedWithoutGaps) {
  // The unknown name sits in the middle of the list on purpose: it must be passed over without
  // ending the build or leaving a gap.
  auto o = addObject({kTranslation, QStringLiteral("NoSuchGroup.nib"), kFrame, kShadow});
  select({o});
  EXPECT_EQ(groupClasses(), (QStringList{QStringLiteral("TranslationPropertiesViewController"),
                                         QStringLiteral("ObjectFramePropertiesViewController"),
                                         QStringLiteral("ObjectFrameShadowPropertiesViewController")}));
  // Running sum of the heights so far. Each group has to start exactly where the one above it
  // ends, and the final sum has to be the height of the whole document view.
  int y = 0;
  for (const auto& g : inspector->propertyControllers()) {
    InspectorGroupView* v = g->inspectorGroupView();
    EXPECT_EQ(v->y(), y) << g->className().toStdString();
    EXPECT_EQ(v->width(), inspector->documentView()->width());
    y += v->height();
  }
  EXPECT_EQ(inspector->documentView()->height(), y);
  EXPECT_EQ(inspector->propertyControllers().first()->inspectorGroupView()->title(), QStringLiteral("Position"));

  // The same object again builds nothing; a change of its property list rebuilds.
  const auto before = inspector->propertyControllers();
  // The comparison is between references, so equal lists mean that the very same controllers were
  // kept, not that similar ones were built.
  select({o});
  EXPECT_EQ(inspector->propertyControllers(), before);
  // No new selection follows: the inspector has to notice the changed list by itself.
  o->setPropertyNames({kSize});
  EXPECT_EQ(groupClasses(), QStringList{QStringLiteral("ObjectFrameRectPropertiesViewController")});

  auto empty = addObject({});
  select({empty});
  EXPECT_TRUE(inspector->propertyControllers().isEmpty());
  // A selected object without property names leaves the stack empty; the canvas background is for
  // an empty selection.
  EXPECT_EQ(inspector->documentView()->height(), 0);
}

TEST_F(PropertiesInspectorTest, CollapsedGroupsAreRememberedPerObjectAndClass) {
  auto a = addObject({kTranslation, kFrame}), b = addObject({kTranslation, kFrame});
  select({a});
  // The view belongs to the present stack. Selecting another object builds new groups, so the view
  // is looked up again after the return to this object.
  InspectorGroupView* first = group(QStringLiteral("TranslationPropertiesViewController"))->inspectorGroupView();
  const int full = first->height();
  first->triangleButton()->click();
  // A collapsed group keeps a height of 20, and as this one starts at 0, the next one must move to
  // 0 + 20.
  EXPECT_EQ(first->height(), 20);
  EXPECT_EQ(group(QStringLiteral("ObjectFramePropertiesViewController"))->inspectorGroupView()->y(), 20)
      << "the groups below move up";

  select({b});
  EXPECT_TRUE(group(QStringLiteral("TranslationPropertiesViewController"))->inspectorGroupView()->isExpanded());
  select({a});
  InspectorGroupView* again = group(QStringLiteral("TranslationPropertiesViewController"))->inspectorGroupView();
  EXPECT_FALSE(again->isExpanded());
  EXPECT_EQ(again->height(), 20);
  // In the stored map true means collapsed. The second object was shown but never toggled, so it
  // has no entry.
  EXPECT_EQ(inspector->expandedCollapsedPropertyViewStates(),
            (QVariantMap{{a->uniqueID(), QVariantMap{{QStringLiteral("TranslationPropertiesViewController"), true}}}}));

  // Expanding again keeps the entry and turns it to false instead of removing it.
  again->triangleButton()->click();
  EXPECT_EQ(again->height(), full);
  EXPECT_EQ(inspector->expandedCollapsedPropertyViewStates().value(a->uniqueID()).toMap().value(
                QStringLiteral("TranslationPropertiesViewController")),
            QVariant(false));

  // Stored states with unknown classes or values that are not booleans are skipped one by one.
  inspector->setExpandedCollapsedStates(
      {{b->uniqueID(), QVariantMap{{QStringLiteral("ObjectFramePropertiesViewController"), true},
                                   {QStringLiteral("NoSuchController"), true},
                                   {QStringLiteral("TranslationPropertiesViewController"), 1}}},
       {QStringLiteral("junk"), 5}});
  // The first object is still on show when the states are replaced, so this selection builds the
  // second one's groups from the new map. Its integer 1 is not taken for true, and the bad entries
  // beside it do not stop the valid one from collapsing its group.
  select({b});
  EXPECT_FALSE(group(QStringLiteral("ObjectFramePropertiesViewController"))->inspectorGroupView()->isExpanded());
  EXPECT_TRUE(group(QStringLiteral("TranslationPropertiesViewController"))->inspectorGroupView()->isExpanded());
}

// An animated object whose key frames at 0, 4 and 8 s hold different effects.
class EffectKeyFramesTest : public InspectorFixture {
 protected:
  void SetUp() override {
    InspectorFixture::SetUp();
    object = addObject({kTranslation});
    object->setAnimationEnabled(true);
    // The object's start supplies the state at 0; each position set at a new time adds another,
    // which gives the three counted below. The x positions are 40 and 80.
    for (double t : {4.0, 8.0}) object->setXPositionForTime(float(t * 10), CompositionTime(t));
    ASSERT_EQ(object->countOfStates(), 3);
    ObjectEffects(*object).addEffect(imageEffectDescription(QStringLiteral("CIGaussianBlur")), CompositionTime(4));
    // The queued work from building the key frames is handled before the object is selected, so
    // the tests start from a settled inspector.
    endPass();
    select({object});
  }
  Ref<CompositionRectangularObject> object;
};

TEST_F(EffectKeyFramesTest, APlayheadSweepRebuildsEffectGroupsOnlyWhereTheKeyFrameChanges) {
  QList<double> rebuiltAt;
  int builds = inspector->effectGroupBuilds();
  // 250 steps of 0.04 s cover the object's ten seconds. Step 100 falls on 4.0 and step 200 on 8.0;
  // the tolerance of 0.041 leaves room for the rebuild to come one step to either side.
  for (int step = 0; step <= 250; ++step) {
    const double t = step * 0.04;
    window->setCurrentTime(t);
    // The counter is compared after every step, so the list holds the times at which groups were
    // built, and the steps between key frames must add nothing.
    if (inspector->effectGroupBuilds() != builds) rebuiltAt << t;
    builds = inspector->effectGroupBuilds();
  }
  ASSERT_EQ(rebuiltAt.size(), 2);
  EXPECT_NEAR(rebuiltAt[0], 4.0, 0.041);
  EXPECT_NEAR(rebuiltAt[1], 8.0, 0.041);
  // The sweep ended at 10 s, past the last key frame, which stays the relevant one.
  EXPECT_EQ(inspector->currentlyRelevantState(), object->states().last());
}

TEST_F(EffectKeyFramesTest, AChangedKeyFrameIsCheckedOnce0Point1SecondsLater) {
  // At 5 s the key frame at 4 is the relevant one, so the effect added to it below changes what
  // the inspector has to show.
  window->setCurrentTime(5);
  const int builds = inspector->effectGroupBuilds();
  ObjectEffects(*object).addEffect(imageEffectDescription(QStringLiteral("CIColorControls")), CompositionTime(4));
  EXPECT_GE(inspector->pendingStateChecks(), 1);
  // 0.099 s stops just short of the delay and the further 0.002 s brings the total to 0.101, just
  // past it. More than one check may be waiting, yet a single build is allowed.
  clock.advance(0.099);
  EXPECT_EQ(inspector->effectGroupBuilds(), builds);
  clock.advance(0.002);
  EXPECT_EQ(inspector->effectGroupBuilds(), builds + 1);
  EXPECT_EQ(inspector->pendingStateChecks(), 0);
}

TEST_F(EffectKeyFramesTest, ThePendingCheckIsDroppedWhenItsObjectOrTheInspectorGoes) {
  window->setCurrentTime(5);
  ObjectEffects(*object).addEffect(imageEffectDescription(QStringLiteral("CIColorControls")), CompositionTime(4));
  ASSERT_GE(inspector->pendingStateChecks(), 1);
  select({});
  EXPECT_EQ(inspector->pendingStateChecks(), 0);
  const int builds = inspector->effectGroupBuilds();
  // Twice the delay, so a check that had survived the change of selection would have run by now.
  clock.advance(0.2);
  EXPECT_EQ(inspector->effectGroupBuilds(), builds);

  select({object});
  ObjectEffects(*object).addEffect(imageEffectDescription(QStringLiteral("CISepiaTone")), CompositionTime(4));
  // The timers are counted on the clock here, because the inspector cannot be asked once it is
  // gone.
  ASSERT_GE(clock.pendingTimers(), 1);
  // The fixture resets the same pointer again at the end, which does nothing on an empty one.
  inspector.reset();
  EXPECT_EQ(clock.pendingTimers(), 0) << "the inspector took its checks with it";
  clock.advance(0.2);
}

TEST_F(PropertiesInspectorTest, FullRebuildsScrollToTheTopEffectRebuildsKeepThePlace) {
  QStringList many;
  for (const QString& n : {kTranslation, kFrame, kShadow, kSize, QStringLiteral("ObjectScaling.nib"),
                           QStringLiteral("ObjectCornerRadiusPropertyView.nib"),
                           QStringLiteral("ObjectFrameDrawingPropertiesView.nib")})
    many << n;
  // Both objects get the same long list, so the second stack is also taller than the view and a
  // bar value of 0 comes from the rebuild, not from a lack of anything to scroll.
  auto a = addObject(many), b = addObject(many);
  // Much lower than the fixture's 600, so that the seven groups overflow it and the bar can reach
  // 100.
  inspector->scrollView()->resize(260, 150);
  inspector->scrollView()->show();
  select({a});
  drainEvents();
  QScrollBar* bar = inspector->scrollView()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 100);
  bar->setValue(100);
  inspector->checkForDifferentRelevantState(true);
  EXPECT_EQ(bar->value(), 100);
  select({b});
  EXPECT_EQ(bar->value(), 0);
  inspector->scrollView()->hide();
}

TEST_F(PropertiesInspectorTest, EmptyAndFillBracketATransitionsTypeChange) {
  auto o = addObject({kTranslation});
  select({o});
  auto& center = NotificationCenter::defaultCenter();
  center.post(kEmptyInspectorNotification, container.get());
  EXPECT_EQ(groupClasses(), QStringList{QStringLiteral("CompositionBackgroundPropertiesViewController")});
  // The list changes between the two posts, so the groups found after the fill must come from the
  // new list and not from a remembered one.
  o->setPropertyNames({kFrame, kShadow});
  center.post(kFillInspectorNotification, container.get());
  EXPECT_EQ(groupClasses(), (QStringList{QStringLiteral("ObjectFramePropertiesViewController"),
                                         QStringLiteral("ObjectFrameShadowPropertiesViewController")}));
  EXPECT_EQ(inspector->selectedCompositionObject(), o);
}

TEST_F(PropertiesInspectorTest, TextFieldQuestionsCombineTheGroupsAnswers) {
  // An object without property names starts with an empty stack, so the groups added by hand below
  // are the only ones that answer.
  auto empty = addObject({});
  select({empty});
  EXPECT_TRUE(inspector->wantsTextFieldEditorAsFieldEditor(nullptr)) << "no groups: YES";
  EXPECT_FALSE(inspector->textfieldIsForProperty(nullptr)) << "no groups: NO";

  AnsweringGroupA::staticClass();
  ui::registerViewBuilder(QStringLiteral("AnsweringGroup"), [](Object*) {
    ui::NibContents nib;
    nib.topLevel = new QWidget;
    nib.topLevel->resize(100, 30);
    return nib;
  });
  // One array entry per group. The first question needs a yes from both, the second from either:
  // in the second row true and false give false for wanting, while false and true give true for
  // owning.
  struct Case {
    bool wants[2], owns[2];
    bool wantsAll, ownsAny;
  } cases[] = {{{true, true}, {false, false}, true, false},
               {{true, false}, {false, true}, false, true},
               {{false, true}, {true, false}, false, true},
               {{false, false}, {true, true}, false, true}};
  for (const Case& c : cases) {
    // Selecting the same object twice in a row would build nothing and keep the groups of the case
    // before. Going through the empty selection drops them.
    select({});
    select({empty});
    for (int i = 0; i < 2; ++i) {
      auto g = std::dynamic_pointer_cast<AnsweringGroupA>(inspector->groupViewControllerWithTitle(
          QStringLiteral("T"), QStringLiteral("AnsweringGroup"), QStringLiteral("AnsweringGroupA"), false, 0));
      ASSERT_TRUE(g);
      g->wants = c.wants[i];
      g->owns = c.owns[i];
    }
    EXPECT_EQ(inspector->wantsTextFieldEditorAsFieldEditor(nullptr), c.wantsAll);
    EXPECT_EQ(inspector->textfieldIsForProperty(nullptr), c.ownsAny);
  }
  // The groups made by the builder leave the stack before it is unregistered, and the name does
  // not stay behind for later tests.
  select({});
  ui::unregisterViewBuilder(QStringLiteral("AnsweringGroup"));
}

TEST_F(PropertiesInspectorTest, DeletingTheObjectShowsTheBackground) {
  auto o = addObject({kTranslation});
  select({o});
  // The selection is not touched by the test; removing the object from its container has to be
  // enough.
  container->removeObject(o.get());
  EXPECT_EQ(groupClasses(), QStringList{QStringLiteral("CompositionBackgroundPropertiesViewController")});
}

}  // namespace
}  // namespace test
}  // namespace tvx

namespace tvx::test {
namespace {

TEST_F(PropertiesInspectorTest, AGroupsOwnControlMayRebuildTheStack) {
  // As a transition's type pop-up does: the edit empties the stack, changes the property list
  // and fills it again while the control's signal is still running.
  auto o = addObject({QStringLiteral("TranslationPropertiesView.nib")});
  select({o});
  // This pointer belongs to a group that the commit below replaces, so it is not used after that
  // call.
  auto* field = control<NumberField>(QStringLiteral("TranslationPropertiesViewController"), QStringLiteral("xText"));
  ASSERT_NE(field, nullptr);
  // Runs inside the commit call further down, so the locals captured by reference are still alive
  // when it needs them.
  QObject::connect(field, &NumberField::committed, [&](float) {
    NotificationCenter::defaultCenter().post(kEmptyInspectorNotification, container.get());
    o->setPropertyNames({QStringLiteral("ObjectFramePropertiesView.nib")});
    NotificationCenter::defaultCenter().post(kFillInspectorNotification, container.get());
  });
  field->setText(QStringLiteral("12"));
  field->commitEditing();
  EXPECT_EQ(groupClasses(), QStringList{QStringLiteral("ObjectFramePropertiesViewController")});
  // The typed value must reach the object even though the group that carried it was dropped during
  // the same commit.
  EXPECT_FLOAT_EQ(o->xPositionForTime(CompositionTime(0)), 12);
  drainEvents();
}

}  // namespace
}  // namespace tvx::test
