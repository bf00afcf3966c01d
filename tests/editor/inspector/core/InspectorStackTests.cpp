/*
 * Checks the decisions that shape the inspector's stack of groups, apart from any view. A property
 * name leads through a fixed table to a controller class and title, and an effect's filter name
 * leads to a panel and its slider count. Other tests cover which groups are collapsed and how that
 * is stored, where the groups lie, when a selection change rebuilds them, and how their answers
 * about text fields are combined. The effect panel test needs installEffectSupport() to run before
 * it asks about filters.
 */
#include "editor/inspector/core/EffectPanelChoice.h"
#include "editor/inspector/core/InspectorStack.h"

#include "clips/Effects.h"
#include "platform/foundation/Strings.h"

#include <gtest/gtest.h>

namespace tvx::inspector {
namespace {

TEST(InspectorGroupTable, PropertyNamesToGroups) {
  struct Case {
    const char* name;
    const char* controller;
    const char* titleKey;
  };
  // The controller's name can't be derived from the property name, so the table has to be
  // consulted: "MouseVisualization.nib" gains "Cursor" and "AudioTrackMuteProperty.nib" leads to
  // the general audio controller. When adding a group, its class must also be known to
  // isKnownGroupControllerClass(), which the loop below checks for these rows.
  const Case known[] = {
      {"TranslationPropertiesView.nib", "TranslationPropertiesViewController", "_Position"},
      {"ObjectFrameShadowPropertiesView.nib", "ObjectFrameShadowPropertiesViewController", "_Shadow"},
      {"CopyMachineTransition.nib", "CopyMachineTransitionPropertiesViewController", "_Copy Machine"},
      {"PolygonShapePropertiesView.nib", "PolygonShapePropertiesViewController", "_Polygon"},
      {"ObjectCornerRadiusPropertyView.nib", "ObjectCornerRadiusPropertyViewController", "_Corner Radius"},
      {"TextPropertiesView.nib", "TextPropertiesViewController", "_Text"},
      {"MouseVisualization.nib", "MouseCursorVisualizationPropertiesViewController", "_Visualization"},
      {"KeyVisualization.nib", "KeyVisualizationPropertiesViewController", "_Key Visualization"},
      {"AudioTrackMuteProperty.nib", "AudioPropertiesController", "_Mute"},
  };
  for (const Case& c : known) {
    const auto row = groupForPropertyName(c.name);
    ASSERT_TRUE(row) << c.name;
    EXPECT_EQ(row->controllerClass, c.controller);
    EXPECT_EQ(row->titleKey, c.titleKey);
    EXPECT_TRUE(isKnownGroupControllerClass(c.controller));
  }
  // Unknown names, exact spelling only.
  for (const char* name : {"NoSuchGroup.nib", "translationpropertiesview.nib", "TranslationPropertiesView", ""})
    EXPECT_FALSE(groupForPropertyName(name)) << name;

  // Every title key is in the table, so no group shows a bare key.
  const auto& table = StringTables::shared().table("PropertyInspectors");
  for (const GroupTableRow& row : groupTable()) EXPECT_TRUE(table.contains(row.titleKey)) << row.titleKey.toStdString();
  // Title keys are looked up in the string table; a key that isn't there comes back unchanged,
  // underscore included.
  EXPECT_EQ(groupTitle("_Position"), "Position");
  EXPECT_EQ(groupTitle("_Unlisted"), "_Unlisted");
  EXPECT_EQ(backgroundGroupTitle(), "Canvas Background");
}

TEST(InspectorCollapsedStates, RecordedPerObjectAndClass) {
  CollapsedStates s;
  // A state is found by object and class together: the same class under "B", or another class
  // under "A", was never recorded and counts as not collapsed.
  s.record("A", "ObjectFramePropertiesViewController", true);
  EXPECT_TRUE(s.isCollapsed("A", "ObjectFramePropertiesViewController"));
  EXPECT_FALSE(s.isCollapsed("B", "ObjectFramePropertiesViewController"));
  EXPECT_FALSE(s.isCollapsed("A", "TranslationPropertiesViewController"));
  s.record("A", "ObjectFramePropertiesViewController", false);
  EXPECT_FALSE(s.isCollapsed("A", "ObjectFramePropertiesViewController"));
}

TEST(InspectorCollapsedStates, StoredFormRoundTripsAndSkipsBadEntries) {
  CollapsedStates s;
  s.record("A", "ObjectFramePropertiesViewController", true);
  s.record("A", "SimpleEffectOneValueViewController", true);
  // An expanded group is recorded too, so the round trip below covers a false value as well as
  // true ones.
  s.record("B", "TextPropertiesViewController", false);
  const QVariantMap stored = s.toVariant();
  // The stored form is a map of object to a map of class to bool.
  EXPECT_EQ(stored.value("A").toMap().value("ObjectFramePropertiesViewController"), QVariant(true));
  const CollapsedStates back = CollapsedStates::fromVariant(stored);
  EXPECT_TRUE(back.isCollapsed("A", "SimpleEffectOneValueViewController"));
  EXPECT_EQ(back.toVariant(), stored);

  // Under "A" just the first entry is usable: the others have an unknown class, or a string, a
  // number or a list where a bool belongs. "B" isn't a map at all. One bad entry must not cost its
  // neighbours their state.
  const QVariantMap damaged{
      {"A",
       QVariantMap{{"ObjectFramePropertiesViewController", true},
                   {"NoSuchViewController", true},
                   {"TranslationPropertiesViewController", "YES"},
                   {"ObjectScalingPropertiesViewController", 1},
                   {"ImagePropertiesViewController", QVariantList{true}}}},
      {"B", QString("not a dictionary")},
      {"C", QVariantMap{{"ShapePropertiesViewController", true}}},
  };
  const CollapsedStates read = CollapsedStates::fromVariant(damaged);
  EXPECT_TRUE(read.isCollapsed("A", "ObjectFramePropertiesViewController"));
  EXPECT_TRUE(read.isCollapsed("C", "ShapePropertiesViewController"));
  // Comparing the whole map proves that bad entries are dropped, not kept as false, and that "B"
  // leaves no empty map behind.
  EXPECT_EQ(read.toVariant(),
            (QVariantMap{{"A", QVariantMap{{"ObjectFramePropertiesViewController", true}}},
                         {"C", QVariantMap{{"ShapePropertiesViewController", true}}}}));
  // A stored value that is no map, or is missing, reads as nothing recorded.
  EXPECT_TRUE(CollapsedStates::fromVariant(QVariant(3)).isEmpty());
  EXPECT_TRUE(CollapsedStates::fromVariant(QVariant()).isEmpty());
}

TEST(InspectorStackLayout, StackedFromTheTopWithoutGaps) {
  const StackLayout empty = layoutStack({});
  EXPECT_TRUE(empty.origins.isEmpty());
  EXPECT_FLOAT_EQ(empty.height, 0);

  // Each origin is the sum of the heights before it: 0, 80, 80 + 20 = 100. The total adds the last
  // height, 100 + 145.5 = 245.5.
  const StackLayout l = layoutStack({80, 20, 145.5f});
  ASSERT_EQ(l.origins.size(), 3);
  EXPECT_FLOAT_EQ(l.origins[0], 0);
  EXPECT_FLOAT_EQ(l.origins[1], 80);
  EXPECT_FLOAT_EQ(l.origins[2], 100);
  EXPECT_FLOAT_EQ(l.height, 245.5f);
}

TEST(InspectorSelection, WhenTheStackIsRebuilt) {
  struct Case {
    int count;
    bool same, propertyNames;
    SelectionAction action;
  };
  // An empty selection shows the background. Otherwise a different selection shows the object
  // whether or not the property names changed, and for the same selection the names decide:
  // changed, the stack is rebuilt; unchanged, it is left alone, which keeps the groups as they
  // are.
  const Case cases[] = {
      {0, false, false, SelectionAction::ShowBackground}, {2, true, false, SelectionAction::Nothing},
      {2, false, true, SelectionAction::ShowObject},      {3, true, true, SelectionAction::RebuildObject},
      {1, false, false, SelectionAction::ShowObject},
      {1, false, true, SelectionAction::ShowObject},      {1, true, false, SelectionAction::Nothing},
      {1, true, true, SelectionAction::RebuildObject},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << c.same << c.propertyNames);
    EXPECT_EQ(selectionAction(c.count, c.same, c.propertyNames), c.action);
  }
  // The first flag is enough by itself; the second and third count just when both are set.
  EXPECT_TRUE(rebuildsEffectGroups(true, false, false));
  EXPECT_FALSE(rebuildsEffectGroups(false, false, true));
  EXPECT_FALSE(rebuildsEffectGroups(false, true, false));
  EXPECT_TRUE(rebuildsEffectGroups(false, true, true));
}

TEST(InspectorTextFieldQueries, CombinedOverTheGroupsInOrder) {
  // Besides the combined answer, each case fixes how many groups are asked, so going on after the
  // outcome is settled fails the test.
  struct Case {
    QList<bool> answers;
    bool wantsEditor;
    int askedForEditor;
    bool ownsField;
    int askedForOwner;
  };
  // Wanting an editor needs every group's consent and stops at the first no; owning a field needs
  // one group and stops at the first yes. For true, false, true that is two questions and one.
  // With no groups nobody is asked: the first is true, the second false.
  const Case cases[] = {
      {{}, true, 0, false, 0},
      {{true, true, true}, true, 3, true, 1},
      {{true, false, true}, false, 2, true, 1},
      {{false, false}, false, 1, false, 2},
      {{false, true}, false, 1, true, 2},
  };
  for (const Case& c : cases) {
    int asked = 0;
    auto answer = [&](int i) {
      ++asked;
      return c.answers[i];
    };
    EXPECT_EQ(allGroupsWantTextFieldEditor(c.answers.size(), answer), c.wantsEditor);
    EXPECT_EQ(asked, c.askedForEditor);
    // The lambda counts through a reference, so the counter must be cleared before the second
    // query.
    asked = 0;
    EXPECT_EQ(anyGroupOwnsTextField(c.answers.size(), answer), c.ownsField);
    EXPECT_EQ(asked, c.askedForOwner);
  }
}

TEST(InspectorEffectPanels, EveryLibraryFilterGetsAFittingPanel) {
  // Has to come first: the filter names and attributes asked for below depend on it.
  installEffectSupport();
  const QStringList& library = effectsLibraryFilterNames();
  ASSERT_EQ(library.size(), 30);
  for (const QString& filter : library) {
    SCOPED_TRACE(filter.toStdString());
    const EffectPanel panel = effectPanelForFilter(filter);
    EXPECT_EQ(panel.controllerClass, propertyInspectorClassNameForEffectNamed(filter));
    // A library filter gets one slider for each of its number attributes, so the panel has to
    // match what the filter reports.
    EXPECT_EQ(panel.sliderCount, effectAttributeNamesOfClass("NSNumber", filter, false).size());
    EXPECT_TRUE(isKnownGroupControllerClass(panel.controllerClass));
  }
  struct Case {
    const char* filter;
    const char* controller;
    int sliders;
  };
  // The chroma key has a controller of its own and reports -1, which differs from the 0 of a panel
  // without sliders. An unknown filter still gets a panel, the plain one with no values, so a
  // document that names it can be shown.
  const Case cases[] = {
      {"CIOpTile", "SimpleEffectThreeValuesViewController", 3},
      {"CIColorControls", "SimpleEffectThreeValuesViewController", 3},
      {"CIColorInvert", "EffectGroupViewController", 0},
      {"ChromaKey", "ChromaKeySettingsViewController", -1},
      {"CINoSuchFilter", "EffectGroupViewController", 0},  // from a document of elsewhere
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    const EffectPanel panel = effectPanelForFilter(c.filter);
    EXPECT_EQ(panel.controllerClass, c.controller);
    EXPECT_EQ(panel.sliderCount, c.sliders);
  }
  EXPECT_EQ(effectPanelForFilter("CINoSuchFilter").nibName, "SimpleEffectNoValues");
}

}  // namespace
}  // namespace tvx::inspector
