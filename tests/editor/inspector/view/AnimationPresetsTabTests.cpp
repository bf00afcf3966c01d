// The animation presets tab on its real widgets beside a document's window controller: clicks on
// group and preset rows, the apply button's state, applying with and without a preset, and the
// groups' expanded states across tabs.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "InspectorFixture.h"
#include "composition/CompositionEditorInterface.h"
#include "editor/inspector/view/CompositionAnimationMarkerGroupInspectorViewController.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx::test {
namespace {

// Each test starts with group 1 expanded and the other two without a stored state. Apply acts on
// the window's selection and playhead, so the tests set those on `window` and read the effect from
// the objects' states.
class AnimationPresetsTabTest : public InspectorFixture {
 protected:
  void SetUp() override {
    InspectorFixture::SetUp();
    // The defaults are shared by the whole process and the tab reads them when it is built, so
    // they must be set before the tab is made, or an earlier test's expanded states would show.
    for (int g = 0; g < 3; ++g) defaults().removeObjectForKey(inspector::expandedStateKeyForAnimationGroup(g));
    defaults().setObject(true, inspector::kExpandedInAnimationsKey);
    compositionServices().beep = [this] { ++beeps; };
    // The tab reaches the selection and the playhead through the document's window controller.
    compositionServices().makeWindowController = [this](CompositionDocument&) { return window; };
    // Must follow the factory above, which hands out the fixture's window.
    document->makeWindowControllers();
    tab = std::make_unique<CompositionAnimationMarkerGroupInspectorViewController>();
    tab->setDocument(document);
    tab->view()->resize(260, 500);
    tab->view()->show();
    // The clicks are aimed at row rectangles, so the view has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab->view()));
  }
  void TearDown() override {
    // The tab goes before the services are cleared and the base fixture is torn down. The two
    // callbacks capture this fixture and must not outlive it.
    tab.reset();
    compositionServices().beep = nullptr;
    compositionServices().makeWindowController = nullptr;
    InspectorFixture::TearDown();
  }
  static UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }
  QTreeView* outline() const { return tab->animationMarkerGroupOutlineView(); }
  QPushButton* apply() const { return tab->applySelectedAnimationGroupButton(); }
  void clickRow(const QModelIndex& index) {
    // visualRect() is in viewport coordinates, so a row scrolled out of sight would give a point
    // the click can't land on.
    outline()->scrollTo(index);
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, outline()->visualRect(index).center());
  }
  QModelIndex group(int g) const { return tab->model()->index(g, 0); }

  std::unique_ptr<CompositionAnimationMarkerGroupInspectorViewController> tab;
  int beeps = 0;
};

TEST_F(AnimationPresetsTabTest, TheApplyButtonWaitsForAPresetRowAndASelectedObjectAtThePlayhead) {
  // With the playhead at 3, `spanning` (0 to 10) is there and `later` (6 to 12) is not yet.
  auto spanning = addObject({}, 0, 10), later = addObject({}, 6, 12);
  window->setCurrentTime(3);
  EXPECT_FALSE(apply()->isEnabled());

  clickRow(group(1));
  EXPECT_FALSE(outline()->selectionModel()->hasSelection()) << "a group row was selected";
  select({later});
  EXPECT_FALSE(apply()->isEnabled());
  clickRow(tab->model()->index(0, 0, group(1)));
  ASSERT_TRUE(outline()->selectionModel()->hasSelection());
  EXPECT_FALSE(apply()->isEnabled()) << "the selected object does not span the playhead";
  // One selected object at the playhead is enough to enable the button, even beside one that
  // isn't.
  select({later, spanning});
  EXPECT_TRUE(apply()->isEnabled());
  window->setCurrentTime(11);
  EXPECT_TRUE(apply()->isEnabled()) << "a time move does not recompute the button";

  window->setCurrentTime(3);
  // A preset adds states to the object it is applied to, so the counts tell which of the two
  // selected objects was touched: `spanning` grows and `later` stays the same.
  const qsizetype before = spanning->states().size(), laterBefore = later->states().size();
  QTest::mouseClick(apply(), Qt::LeftButton);
  EXPECT_GT(spanning->states().size(), before);
  EXPECT_EQ(later->states().size(), laterBefore);
  EXPECT_EQ(beeps, 0);
}

TEST_F(AnimationPresetsTabTest, ApplyingWithoutAPresetBeeps) {
  auto spanning = addObject({}, 0, 10);
  select({spanning});
  const qsizetype before = spanning->states().size();
  // Called directly rather than by a click, so that the method itself meets the missing preset.
  tab->applySelectedAnimationGroup();
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(spanning->states().size(), before);
}

TEST_F(AnimationPresetsTabTest, EachGroupReopensAsTheUserLeftIt) {
  EXPECT_FALSE(outline()->isExpanded(group(0)));
  EXPECT_TRUE(outline()->isExpanded(group(1)));
  EXPECT_FALSE(outline()->isExpanded(group(2)));
  // Swaps the states of groups 1 and 2. The new values are in the defaults at once, with no need
  // to close the tab.
  outline()->expand(group(2));
  outline()->collapse(group(1));
  EXPECT_TRUE(defaults().boolForKey(inspector::kExpandedOtherAnimationsKey));
  EXPECT_FALSE(defaults().boolForKey(inspector::kExpandedInAnimationsKey));

  // A second tab, made while the first still exists and without a document, takes its expanded
  // states from the defaults. Since both changed groups differ from the setup, the starting values
  // can't pass for the saved ones.
  CompositionAnimationMarkerGroupInspectorViewController again;
  EXPECT_FALSE(again.animationMarkerGroupOutlineView()->isExpanded(again.model()->index(0, 0)));
  EXPECT_FALSE(again.animationMarkerGroupOutlineView()->isExpanded(again.model()->index(1, 0)));
  EXPECT_TRUE(again.animationMarkerGroupOutlineView()->isExpanded(again.model()->index(2, 0)));
}

}  // namespace
}  // namespace tvx::test
