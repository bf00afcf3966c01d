/*
 * Checks the arithmetic behind an inspector group's frame without any widgets: where title bar
 * buttons lie, how height changes on collapse and expand, which points hit the title bar, and how
 * a preset menu maps its items to presets. Coordinates are y-up, so the title bar is the top 20
 * units of a group and the content lies below it. GroupViewGeometry carries its state from one
 * toggle to the next, so the order of calls in those tests matters, while the button row is
 * computed afresh from size and option flags.
 */
#include "editor/inspector/core/InspectorGroupGeometry.h"

#include <gtest/gtest.h>

namespace tvx::inspector {
namespace {

// Button size is fixed at 32 × 16, so callers pass just the origin. A missing rectangle ends this
// helper before it is dereferenced, but the calling test goes on.
void expectRect(const std::optional<Rect>& r, float x, float y) {
  ASSERT_TRUE(r.has_value());
  EXPECT_FLOAT_EQ(r->origin.x, x);
  EXPECT_FLOAT_EQ(r->origin.y, y);
  EXPECT_FLOAT_EQ(r->size.width, 32);
  EXPECT_FLOAT_EQ(r->size.height, 16);
}

TEST(InspectorGroupView, ButtonRowFromTheRight) {
  const float w = 300, h = 120;
  // The optionals hold the expected x origins; an empty one means that the button must be absent.
  struct Case {
    int options;
    std::optional<float> mask, center, presets;
  };
  // Buttons fill up from the right and a missing one leaves no hole. At width 300 the mask button
  // is at 258 and the centre button at 216, a step of 42 for a width of 32; presets follow at 184,
  // touching the centre button. Alone, any of them takes 258.
  const Case cases[] = {
      {0, {}, {}, {}},
      {kOptionMaskButton, w - 42, {}, {}},
      {kOptionCenterButton | kOptionMaskButton, w - 42, w - 84, {}},
      {kOptionCenterButton | kOptionMaskButton | kOptionPresetsPullDown, w - 42, w - 84, w - 116},
      {kOptionPresetsPullDown, {}, {}, w - 42},
      {kOptionCenterButton, {}, w - 42, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const ButtonRow row = buttonRow(w, h, c.options);
    EXPECT_EQ(row.mask.has_value(), c.mask.has_value());
    EXPECT_EQ(row.center.has_value(), c.center.has_value());
    EXPECT_EQ(row.presets.has_value(), c.presets.has_value());
    if (c.mask) expectRect(row.mask, *c.mask, h - 18);
    if (c.center) expectRect(row.center, *c.center, h - 18);
    if (c.presets) expectRect(row.presets, *c.presets, h - 18);
  }
  // Compared with plain numbers rather than the option constants, so a changed flag value shows up
  // here.
  EXPECT_EQ(effectGroupOptions(true), 3);
  EXPECT_EQ(effectGroupOptions(false), 2);
  EXPECT_EQ(audioUnitGroupOptions(true), 4);
  EXPECT_EQ(audioUnitGroupOptions(false), 0);
}

TEST(InspectorGroupView, CreatedCollapsedRemembersItsHeight) {
  // The size given is that of the content. Collapsed, just the 20 of the title bar remain, while
  // the full height is kept as 80 + 20 = 100. The triangle sits 26 below the top in either state:
  // 20 - 26 = -6, and 100 - 26 = 74 once expanded.
  GroupViewGeometry g(Size(250, 80), false);
  EXPECT_FLOAT_EQ(g.height(), 20);
  EXPECT_FLOAT_EQ(g.originalHeight(), 100);
  EXPECT_FLOAT_EQ(g.originalHeightWithoutTitleBar(), 80);
  EXPECT_FLOAT_EQ(g.triangleFrame().origin.y, -6);
  EXPECT_FALSE(g.isExpanded());

  g.toggle();
  EXPECT_TRUE(g.isExpanded());
  EXPECT_FLOAT_EQ(g.height(), 100);
  EXPECT_FLOAT_EQ(g.triangleFrame().origin.y, 74);
  EXPECT_FLOAT_EQ(g.width(), 250);
}

TEST(InspectorGroupView, CollapseAndExpandRoundTrip) {
  GroupViewGeometry g(Size(250, 60), true);
  EXPECT_FLOAT_EQ(g.height(), 80);
  EXPECT_FLOAT_EQ(g.triangleFrame().origin.y, 54);
  g.toggle();
  EXPECT_FALSE(g.isExpanded());
  EXPECT_FLOAT_EQ(g.height(), 20);
  EXPECT_FLOAT_EQ(g.originalHeightWithoutTitleBar(), 60);
  g.toggle();
  EXPECT_FLOAT_EQ(g.height(), 80);
  EXPECT_FLOAT_EQ(g.triangleFrame().origin.y, 54);

  // An audio unit brings a view of its own size; a later collapse remembers that height.
  g.adjustToContentSize(Size(250, 140));
  EXPECT_FLOAT_EQ(g.height(), 160);
  // Collapsing and expanding again must return to 160; a height remembered from creation would
  // give 80.
  g.toggle();
  g.toggle();
  EXPECT_FLOAT_EQ(g.height(), 160);
}

TEST(InspectorGroupView, TitleBarHitIsHalfOpen) {
  const GroupViewGeometry expanded(Size(200, 50), true);  // height 70
  const GroupViewGeometry collapsed(Size(200, 50), false);  // height 20
  struct Case {
    const GroupViewGeometry* g;
    float x, y;
    bool hit;
  };
  // The lower and left edges belong to the bar, the upper and right ones do not. For the expanded
  // group that is y from 50 up to but not including 70, and x from 0 up to but not including 200.
  const Case cases[] = {
      {&expanded, 10, 70, false},  {&expanded, 10, 50, true},   {&expanded, 10, 69.5f, true},
      {&expanded, 10, 49.9f, false}, {&expanded, 0, 60, true},  {&expanded, 200, 60, false},
      {&expanded, -0.1f, 60, false}, {&collapsed, 5, 0, true},  {&collapsed, 5, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(c.g->titleBarContains(Point(c.x, c.y)), c.hit);
  }
  EXPECT_FLOAT_EQ(verticalDragOriginY(100, 40, 30), 90);
}

TEST(InspectorGroupView, PresetMenuFaceAndCheck) {
  // The menu puts an untitled item in front, so two presets make three items and the preset at
  // index i is item i + 1.
  PresetMenu menu({QVariantMap{{"presetName", "Small Room"}, {"presetNumber", 7}},
                   QVariantMap{{"presetName", "Hall"}, {"presetNumber", 2}}});
  ASSERT_EQ(menu.items().size(), 3);
  EXPECT_TRUE(menu.items()[0].title.isEmpty());
  EXPECT_EQ(menu.items()[1].title, "Small Room");

  // Checking counts presets while presetNumberOfItem() counts items: preset 0 ticks item 1.
  menu.checkPresetAtIndex(0);
  EXPECT_FALSE(menu.items()[0].checked);
  EXPECT_TRUE(menu.items()[1].checked);
  EXPECT_FALSE(menu.items()[2].checked);
  menu.checkPresetAtIndex(2);   // beyond the list
  menu.checkPresetAtIndex(-1);  // "none selected"
  // Had 2 been taken for an item index, "Hall" would now be ticked.
  EXPECT_FALSE(menu.items()[2].checked);

  EXPECT_EQ(menu.presetNumberOfItem(1), 7);
  EXPECT_EQ(menu.presetNumberOfItem(2), 2);
  // The untitled item, an index past the end and a preset stored without a number give no value,
  // which keeps them apart from a preset numbered 0.
  EXPECT_EQ(menu.presetNumberOfItem(0), std::nullopt);
  EXPECT_EQ(menu.presetNumberOfItem(3), std::nullopt);
  EXPECT_EQ(PresetMenu({QVariantMap{{"presetName", "x"}}}).presetNumberOfItem(1), std::nullopt);
}

}  // namespace
}  // namespace tvx::inspector
