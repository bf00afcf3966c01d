// The area-selection rules without a widget: zones, drags, the ants, the frame and safe areas,
// the attribute rules of the window, typing, and the presets.

#include <gtest/gtest.h>

#include "frontend/area/core/AreaPresets.h"
#include "frontend/area/core/AreaSelectionGeometry.h"
#include "frontend/area/core/AreaSelectionModel.h"
#include "frontend/area/core/RecordFlowRules.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

using namespace tvx;
using namespace tvx::area;

namespace {

// The tolerance of 0.01 lets a case write a repeating fraction to two places, such as 675.56 for
// 380 * 16 / 9.
void expectRect(const Rect& r, float x, float y, float w, float h) {
  EXPECT_NEAR(r.x(), x, 0.01);
  EXPECT_NEAR(r.y(), y, 0.01);
  EXPECT_NEAR(r.width(), w, 0.01);
  EXPECT_NEAR(r.height(), h, 0.01);
}

TEST(AreaZones, EdgesThenCornersWithFreeSizeOnlyInsideMovesWithFixed) {
  // The selection covers x 100 to 300 and y 100 to 200 with y growing upwards, so (95, 95) lies
  // just outside its lower-left corner. Most edge and corner points below sit 5 units outside,
  // within the 10 units that the bands reach to each side.
  const Rect s(100, 100, 200, 100);
  struct Case {
    Point p;
    bool freeSize;
    int zone;
  } cases[] = {
      {{150, 150}, true, ZoneMove},       {{95, 95}, true, ZoneLowerLeft},     {{305, 95}, true, ZoneLowerRight},
      {{305, 205}, true, ZoneUpperRight}, {{95, 205}, true, ZoneUpperLeft},    {{200, 95}, true, ZoneBottom},
      {{305, 150}, true, ZoneRight},      {{200, 205}, true, ZoneTop},         {{95, 150}, true, ZoneLeft},
      {{50, 50}, true, ZoneNew},
      // half-open: the band (x, y − 10, w, 20) ends before y + 10
      {{200, 110}, true, ZoneMove},       {{200, 109.9f}, true, ZoneBottom},
      // fixed size: next to a corner inside moves, just outside on a corner square is nothing
      {{102, 102}, false, ZoneMove},      {{95, 95}, false, ZoneNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zoneAtPoint(c.p, s, c.freeSize), c.zone) << c.p << " free " << c.freeSize;
}

// One drag step, given as a movement from a press at (500, 500). The ratio is an index, 0 for 4:3
// and 1 for 16:9, and matters only when lock is set. A refused step must leave the selection
// alone, so its expected rectangle repeats the start.
struct DragCase {
  const char* name;
  Rect start;
  int zone;
  Point delta;
  bool lock;
  int ratio;
  bool accepted;
  Rect expected;
};

TEST(AreaDrag, ZonesRatioLockBoundsAndMinimum) {
  // Moves are clamped to these bounds and resizes beyond them are refused. A free new rectangle is
  // cut at the edge, so a press at x 500 leaves 1440 - 500 = 940. A locked one cannot be cut
  // without losing its ratio: width 600 at 4:3 needs height 450, and 500 + 450 passes 900.
  const Rect bounds(0, 0, 1440, 900);
  const DragCase cases[] = {
      {"lower-left free", {100, 100, 200, 200}, ZoneLowerLeft, {10, 5}, false, 0, true, {110, 105, 190, 195}},
      {"lower-left 4:3", {100, 100, 200, 150}, ZoneLowerLeft, {10, 5}, true, 0, true, {110, 107.5f, 190, 142.5f}},
      {"lower-right 4:3 keeps upper-left", {100, 100, 200, 150}, ZoneLowerRight, {20, 0}, true, 0, true,
       {100, 85, 220, 165}},
      {"top edge 16:9", {100, 100, 640, 360}, ZoneTop, {0, 20}, true, 1, true, {82.22f, 100, 675.56f, 380}},
      {"right edge 4:3 centres vertically", {100, 100, 400, 300}, ZoneRight, {40, 0}, true, 0, true,
       {100, 85, 440, 330}},
      {"width 31 refused", {100, 100, 40, 100}, ZoneRight, {-9, 0}, false, 0, false, {100, 100, 40, 100}},
      {"width 32 taken", {100, 100, 40, 100}, ZoneRight, {-8, 0}, false, 0, true, {100, 100, 32, 100}},
      {"move clamped right", {1300, 100, 100, 100}, ZoneMove, {100, 0}, false, 0, true, {1340, 100, 100, 100}},
      {"move clamped left and top", {10, 790, 100, 100}, ZoneMove, {-50, 50}, false, 0, true, {0, 800, 100, 100}},
      {"resize past the edge refused whole", {1300, 100, 100, 100}, ZoneUpperRight, {41, 10}, false, 0, false,
       {1300, 100, 100, 100}},
      {"resize to the screen's corner", {10, 10, 1420, 880}, ZoneLowerLeft, {-10, -10}, false, 0, true, {0, 0, 1430, 890}},
      {"outside with a fixed size ignored", {100, 100, 200, 200}, ZoneNone, {10, 10}, false, 0, false,
       {100, 100, 200, 200}},
      // A new rectangle from the press point at (500, 500), in any direction.
      {"new rectangle down and left", {100, 100, 200, 200}, ZoneNew, {-120, -80}, false, 0, true, {380, 420, 120, 80}},
      {"new rectangle up and right", {100, 100, 200, 200}, ZoneNew, {300, 250}, false, 0, true, {500, 500, 300, 250}},
      {"new rectangle below the minimum keeps the old", {100, 100, 200, 200}, ZoneNew, {31, 100}, false, 0, false,
       {100, 100, 200, 200}},
      {"new rectangle 16:9 locked", {100, 100, 200, 200}, ZoneNew, {160, 10}, true, 1, true, {500, 500, 160, 90}},
      {"new rectangle 16:9 locked downwards", {100, 100, 200, 200}, ZoneNew, {-160, -1}, true, 1, true,
       {340, 410, 160, 90}},
      {"new rectangle stops at the screen's edge", {100, 100, 200, 200}, ZoneNew, {2000, -900}, false, 0, true,
       {500, 0, 940, 500}},
      {"new 4:3 rectangle past the top refused", {100, 100, 200, 200}, ZoneNew, {600, 10}, true, 0, false,
       {100, 100, 200, 200}},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The last point and the press point both start at (500, 500). Existing selections change by
    // the distance from the last point, while a new rectangle is spanned from the press point.
    DragState state{c.start, {500, 500}, c.zone, {500, 500}};
    // The step changes the state in place and returns whether it was accepted, so both the result
    // and the rectangle need checking.
    EXPECT_EQ(applyDrag(state, {500 + c.delta.x, 500 + c.delta.y}, {c.lock, c.ratio, bounds}), c.accepted);
    expectRect(state.selection, c.expected.x(), c.expected.y(), c.expected.width(), c.expected.height());
  }
  // Exactly the screen from (0, 0, w − 10, h): accepted.
  DragState whole{{0, 0, 1430, 900}, {0, 0}, ZoneRight};
  EXPECT_TRUE(applyDrag(whole, {10, 0}, {false, 0, bounds}));
  // Exact comparison is possible here because 1430 + 10 is a whole number. It shows that the limit
  // includes the screen's full size.
  EXPECT_EQ(whole.selection, bounds);
}

// Steps are measured from the last accepted point, so a refused one must not move it. From 505 to
// 495 is -10 and takes the width from 45 to 35; had the refused 490 been remembered, the same
// event would have widened the area to 50.
TEST(AreaDrag, RefusedStepKeepsTheLastAcceptedPoint) {
  DragState state{{100, 100, 40, 100}, {500, 500}, ZoneRight};
  const DragSettings s{false, 0, {0, 0, 1440, 900}};
  ASSERT_TRUE(applyDrag(state, {505, 500}, s));   // width 45
  ASSERT_FALSE(applyDrag(state, {490, 500}, s));  // width 30: refused
  EXPECT_EQ(state.lastPoint, Point(505, 500));
  ASSERT_TRUE(applyDrag(state, {495, 500}, s));   // measured from 505: width 35
  EXPECT_FLOAT_EQ(state.selection.width(), 35);
}

TEST(AreaDrawingRules, AntsFrameSafeAreasAndHandles) {
  // The phase advances by 1.5 and wraps at 24 with the remainder kept: 23.5 + 1.5 = 25 becomes 1.
  // Resetting to 0 instead would make the pattern jump.
  EXPECT_FLOAT_EQ(nextAntsPhase(23.5f), 1.0f);
  EXPECT_FLOAT_EQ(nextAntsPhase(0), 1.5f);
  // The frame is rounded outwards to whole units and lies one unit outside the area. Horizontally
  // 10.5 to 110.5 becomes 10 to 111, then 9 to 112, hence width 103; vertically 20 to 70.2 ends as
  // 19 to 72, hence 53.
  EXPECT_EQ(selectionFrame({10.5f, 20, 100, 50.2f}), Rect(9, 19, 103, 53));
  const auto mode2 = safeAreaPercentages(2);
  ASSERT_TRUE(mode2);
  const Rect frame(0, 0, 1000, 500);
  // The percentage is taken off at each side, not once per axis: 7 percent of 1000 leaves 70 to
  // 930, and 7 percent of 500 leaves 35 to 465.
  const Rect a = safeAreaRect(frame, mode2->actionSafe);
  EXPECT_FLOAT_EQ(a.x(), 70);
  EXPECT_FLOAT_EQ(a.y(), 35);
  EXPECT_FLOAT_EQ(a.maxX(), 930);
  EXPECT_FLOAT_EQ(a.maxY(), 465);
  EXPECT_FALSE(safeAreaPercentages(0));
  EXPECT_FALSE(safeAreaPercentages(3));
  const auto h = handlePoints({0, 0, 10, 20});
  // This has to be an assertion that stops the test, since index 7 is read below.
  ASSERT_EQ(h.size(), 8);
  // The order of the handles is part of the result: index 1 is the middle of the bottom edge and
  // index 7 the middle of the left edge.
  EXPECT_EQ(h[1], Point(5, 0));
  EXPECT_EQ(h[7], Point(0, 10));
  EXPECT_EQ(cursorAtPoint({50, 50}, {0, 0, 100, 100}), AreaCursor::OpenHand);
  EXPECT_EQ(cursorAtPoint({3, 3}, {0, 0, 100, 100}), AreaCursor::Crosshair);
  EXPECT_EQ(cursorAtPoint({50, 95}, {0, 0, 100, 100}), AreaCursor::ResizeUpDown);
}

// The window's attributes on a 1440 × 900 screen, forwarding on, as the window sets them up.
struct ModelFixture : ::testing::Test {
  AreaSelectionModel model{{1440, 900}};
  QList<Rect> forwarded;
  // The callback is in place before forwarding is switched on, and the starting rectangle is set
  // last, after the preset that leaves the size free.
  void SetUp() override {
    model.forwardRect = [this](const Rect& r) { forwarded.append(r); };
    model.setDoForwardRectChanges(true);
    applyPreset(model, 0);
    model.setRecordRect({100, 100, 640, 480});
  }
};

// Setting the ratio alone changes nothing until the lock is on. Then 1000 * 9 / 16 = 562.5 is cut
// to 562, and going back from 562 gives about 999.1, which is why two widths are allowed. If each
// side kept recomputing the other, the rounding would shrink the area step by step.
TEST_F(ModelFixture, LockingARatioRecomputesOnceAndEnds) {
  model.setRecordWidth(1000);
  model.setAttribute(kAspectRatio, 1);
  model.setAttribute(kLockAspectRatio, true);
  EXPECT_EQ(model.recordHeight(), 562);
  EXPECT_TRUE(model.recordWidth() == 999 || model.recordWidth() == 1000) << model.recordWidth();
  // The content view answers the forwarded rectangle with its own change notice.
  const int before = forwarded.size();
  // This plays the view's part. If the model forwarded again while taking the rectangle, the two
  // would keep answering each other. Forwarding must be back on afterwards, as the last check
  // shows.
  model.selectedRectChanged(forwarded.last());
  EXPECT_EQ(forwarded.size(), before);  // forwarding is off while the view's rectangle is taken
  EXPECT_TRUE(model.recordHeight() == 562 || model.recordHeight() == 561);
  EXPECT_TRUE(model.recordWidth() == 999 || model.recordWidth() == 998);
  EXPECT_TRUE(model.doForwardRectChanges());
}

TEST_F(ModelFixture, UnknownRatioLogsAndKeepsTheOtherSide) {
  // The capture has to exist before the attributes change, or a message logged by locking would be
  // missed.
  LogCapture log;
  model.setAttribute(kAspectRatio, 7);
  model.setAttribute(kLockAspectRatio, true);
  model.setRecordWidth(800);
  // With a ratio index it does not know, the model derives nothing, so the height stays at the
  // fixture's 480 although the width changes.
  EXPECT_EQ(model.recordHeight(), 480);
  EXPECT_TRUE(log.contains("unknown aspect ratio. fix me."));
}

TEST_F(ModelFixture, PositionKeepsTheInverseDistances) {
  model.setRecordXPosition(200);
  model.setRecordYPosition(50);
  // The inverse distances run from the area's far edges to the screen's right and top edges: 1440
  // - (200 + 640) = 600 and 900 - (50 + 480) = 370. The reverse Y position instead measures from
  // the area's bottom edge to the screen's top, 900 - 50 = 850.
  EXPECT_EQ(model.integer(kRecordInverseXPosition), 1440 - 840);
  EXPECT_EQ(model.integer(kRecordInverseYPosition), 900 - 530);
  EXPECT_EQ(model.reverseYPosition(), 850);
  EXPECT_EQ(forwarded.last(), Rect(200, 50, 640, 480));
}

TEST_F(ModelFixture, SafeAreaModes) {
  QList<std::optional<SafeAreaPercentages>> seen;
  model.safeAreasChanged = [&](const std::optional<SafeAreaPercentages>& p) { seen.append(p); };
  model.setAttribute(kActionTitleSafeDisplayMode, 1);
  model.setAttribute(kActionTitleSafeDisplayMode, 5);  // changes nothing
  model.setAttribute(kActionTitleSafeDisplayMode, 0);
  // Modes 1 and 0 each notify once. Mode 0 passes an empty value, which is how a listener learns
  // that there are no safe areas to draw.
  ASSERT_EQ(seen.size(), 2);
  EXPECT_FLOAT_EQ(seen[0]->titleSafe.width, 6.7f);
  EXPECT_FALSE(seen[1]);
}

TEST(AreaTyping, WhileEditingAndAtTheEnd) {
  // During typing a minus sign is dropped, a number above the cap becomes the cap, and text
  // without a number, or no text, keeps the current 123. A screen wider than 4000 raises the cap,
  // so 5200 ends at 5120 there.
  struct Typing {
    const char* text;
    int cap;
    int shown;
  } typing[] = {{"-50", 4000, 50}, {"99999", 4000, 4000}, {"abc", 4000, 123}, {"5200", typingCap(5120), 5120},
                {"", 4000, 123}};
  for (const Typing& t : typing) EXPECT_EQ(typedValue(t.text, 123, t.cap), t.shown) << t.text;

  // Ending the edit applies the limits of the screen. Width and height are at least 40 and at most
  // the room from the origin, so 600 at x 1000 becomes 440. Here a minus sign counts: -5 becomes
  // 0, not 5. Y is turned over, 900 - 480 - 100 = 320, and a huge number is limited like any other
  // large one instead of being rejected.
  struct End {
    AreaField field;
    const char* text;
    Rect start;
    Rect expected;
  } ends[] = {
      {AreaField::Width, "30", {100, 100, 640, 480}, {100, 100, 40, 480}},
      {AreaField::Width, "600", {1000, 100, 200, 480}, {1000, 100, 440, 480}},
      {AreaField::Height, "39", {100, 100, 640, 480}, {100, 100, 640, 40}},
      {AreaField::Height, "900", {100, 100, 640, 480}, {100, 100, 640, 800}},
      {AreaField::X, "-5", {100, 100, 640, 480}, {0, 100, 640, 480}},
      {AreaField::X, "1000", {100, 100, 640, 480}, {800, 100, 640, 480}},
      // Y is typed from the screen's top: 0 puts the area's top edge on the screen's top edge.
      {AreaField::Y, "0", {100, 100, 640, 480}, {100, 420, 640, 480}},
      {AreaField::Y, "100", {100, 100, 640, 480}, {100, 320, 640, 480}},
      {AreaField::Y, "-5", {100, 100, 640, 480}, {100, 420, 640, 480}},
      {AreaField::Y, "600", {100, 100, 640, 480}, {100, 0, 640, 480}},
      {AreaField::Y, "99999999999", {100, 100, 640, 480}, {100, 0, 640, 480}},
      {AreaField::Y, "twelve", {100, 100, 640, 480}, {100, 100, 640, 480}},
  };
  for (const End& e : ends) {
    AreaSelectionModel m({1440, 900});
    m.setRecordRect(e.start);
    m.endEditing(e.field, e.text);
    EXPECT_EQ(m.recordRect(), e.expected) << e.text;
  }
}

TEST(AreaTyping, ThePanelsYCountsFromTheScreensTop) {
  AreaSelectionModel m({1440, 900});
  m.setRecordRect({100, 0, 640, 480});  // on the screen's bottom edge
  EXPECT_EQ(m.fieldValue(AreaField::X), 100);
  // The value is the gap above the area, 900 - (0 + 480) = 420, so it depends on the height too:
  // setting the height to 900 brings it to 0 without a move.
  EXPECT_EQ(m.fieldValue(AreaField::Y), 420);
  m.setRecordHeight(900);
  EXPECT_EQ(m.fieldValue(AreaField::Y), 0);
  m.setRecordRect({0, 420, 640, 480});  // in the top-left corner
  EXPECT_EQ(m.fieldValue(AreaField::Y), 0);
}

TEST(AreaAspectRatio, TheAreasOwnRatioIsShownUnlessOneIsKept) {
  // The types are 0 for 4:3, 1 for 16:9, 2 for 21:9, 3 for 3:2 and -1 for no match. Whole-number
  // rounding is tolerated, so both 1000 x 562 and 999 x 562 count as 16:9, while 1920 x 1200
  // matches nothing and an empty area must not lead to a division by zero.
  struct Match {
    int w, h, type;
  } matches[] = {{960, 540, 1}, {1000, 562, 1}, {999, 562, 1}, {640, 480, 0}, {2100, 900, 2},
                 {600, 400, 3}, {700, 333, -1}, {0, 0, -1},  {1920, 1200, -1}};
  for (const Match& m : matches) EXPECT_EQ(matchingAspectRatio(m.w, m.h), m.type) << m.w << " x " << m.h;

  AreaSelectionModel m({1920, 1080});
  m.setRecordRect({100, 100, 960, 540});
  EXPECT_EQ(m.aspectRatioType(), 0);  // the stored type is 4:3 ...
  EXPECT_EQ(m.shownAspectRatio(), 1);  // ... the area is 16:9
  m.setRecordWidth(700);
  EXPECT_EQ(m.shownAspectRatio(), -1);
  m.setAttribute(kLockAspectRatio, true);  // keeping 4:3 makes the area 4:3
  // The width leads when the lock is switched on: 700 * 3 / 4 = 525.
  EXPECT_EQ(m.recordRect(), Rect(100, 100, 700, 525));
  EXPECT_EQ(m.shownAspectRatio(), 0);
}

// The width normally decides the height, 960 * 9 / 16 = 540. At y 800 on a 1080 high screen only
// 280 units remain, too few for 800 * 3 / 4 = 600, so the height takes 280 and the width follows
// as 373. Choosing a ratio does not switch the lock on, but choosing -1 switches it off and leaves
// the rectangle as it is.
TEST(AreaAspectRatio, ChoosingARatioShapesTheAreaAndFreeLetsGo) {
  struct Case {
    const char* name;
    Rect start;
    bool kept;
    int chosen;
    Rect expected;
    bool keptAfter;
  } cases[] = {
      {"16:9 from the width", {100, 100, 960, 700}, false, 1, {100, 100, 960, 540}, false},
      {"4:3 that does not fit above takes the room there", {100, 800, 800, 100}, false, 0, {100, 800, 373, 280}, false},
      {"kept 21:9", {100, 100, 700, 500}, true, 2, {100, 100, 700, 300}, true},
      {"free lets the kept ratio go", {100, 100, 640, 480}, true, -1, {100, 100, 640, 480}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AreaSelectionModel m({1920, 1080});
    m.setRecordRect(c.start);
    // Locking already shapes the area to the stored 4:3, so the 21:9 case goes from 700 x 500 to
    // 700 x 525 before the choice makes it 700 x 300.
    m.setAttribute(kLockAspectRatio, c.kept);
    m.chooseAspectRatio(c.chosen);
    EXPECT_EQ(m.recordRect(), c.expected);
    EXPECT_EQ(m.lockAspectRatio(), c.keptAfter);
    // The free case is left out because its 640 x 480 area still shows as 4:3, type 0, not as -1.
    if (c.chosen >= 0) { EXPECT_EQ(m.shownAspectRatio(), c.chosen); }
  }
}

TEST(AreaPresetRules, EnabledSetOnFullHd) {
  const Size screen(1920, 1080);
  // Indexed by tag, so the order matters. A tag past the end of the table, such as 12, counts as
  // disabled.
  const bool expected[] = {true, true, true, true, true, false, true, true, true, true, true, false};
  for (int tag = 0; tag <= 11; ++tag) EXPECT_EQ(builtInPresetEnabled(tag, screen), expected[tag]) << tag;
  EXPECT_FALSE(builtInPresetEnabled(12, screen));
  // A position of -1 means none is stored, so only the size is compared. With a position the far
  // edges count as well: 1000 + 1200 = 2200 passes 1920. A size equal to the whole screen is also
  // refused.
  EXPECT_TRUE(customPresetEnabled({"no position", {-1, -1, 1800, 1000}}, screen));
  EXPECT_FALSE(customPresetEnabled({"from a larger screen", {1000, 500, 1200, 600}}, screen));
  EXPECT_FALSE(customPresetEnabled({"exactly the screen", {-1, -1, 1920, 1080}}, screen));
}

TEST(AreaPresetRules, BuiltInPresetMovesIntoTheScreenAndFixesTheSize) {
  AreaSelectionModel m({1440, 900});
  int announced = 0;
  m.allowsUserDefinedSizeChanged = [&] { ++announced; };
  m.setRecordRect({800, 100, 300, 200});
  applyPreset(m, 10);
  // The origin moves only as far as needed: 1280 wide fits at x 1440 - 1280 = 160, while y stays
  // because 100 + 720 is within 900.
  EXPECT_EQ(m.recordRect(), Rect(160, 100, 1280, 720));
  EXPECT_FALSE(m.allowsUserDefinedSize());
  applyPreset(m, 0);
  EXPECT_TRUE(m.allowsUserDefinedSize());
  EXPECT_EQ(m.recordRect(), Rect(160, 100, 1280, 720));
  // One notice for fixing the size and one for freeing it again.
  EXPECT_EQ(announced, 2);
}

// Each axis falls back separately: -1 keeps the area's current coordinate, which is then pushed
// back if the new size would leave the screen, as in 1440 - 800 = 640.
TEST(AreaPresetRules, CustomPresetWithAndWithoutPosition) {
  struct Case {
    const char* name;
    Rect preset;
    Rect expected;
  } cases[] = {
      {"without position, fits", {-1, -1, 400, 300}, {800, 100, 400, 300}},
      {"without position, pushed left", {-1, -1, 800, 300}, {640, 100, 800, 300}},
      {"with position", {10, 20, 400, 300}, {10, 20, 400, 300}},
      {"y only", {-1, 20, 400, 300}, {800, 20, 400, 300}},
  };
  for (const Case& c : cases) {
    AreaSelectionModel m({1440, 900});
    applyPreset(m, 2);
    // Set after the built-in preset so that each case starts from exactly this rectangle.
    m.setRecordRect({800, 100, 300, 200});
    applyCustomPreset(m, {c.name, c.preset});
    EXPECT_EQ(m.recordRect(), c.expected) << c.name;
    EXPECT_TRUE(m.allowsUserDefinedSize());
  }
}

TEST(AreaPresetRules, SavingStoringTableTextsAndRenames) {
  UserDefaults defaults(QStringLiteral("com.quorvel.Tavolux.presets-test"));
  // An empty name gets the default one, and false drops the position, which is recorded as -1, -1.
  const CustomPreset unnamed = presetForSaving({}, {10, 20, 640, 480}, false);
  EXPECT_EQ(unnamed.name, "Unnamed Preset");
  EXPECT_EQ(presetRecord(unnamed).value("rect").toString(), "{{-1, -1}, {640, 480}}");
  const CustomPreset kept = presetForSaving("Mine", {10, 20, 640, 480}, true);
  storeCustomPresets(defaults, {unnamed, kept});
  // Storing must also save, without a separate call by the user of the function.
  EXPECT_FALSE(defaults.hasUnsavedChanges());

  // A damaged record is skipped with a log line.
  QVariantList stored = defaults.arrayForKey(kCustomRecordingPresetsKey);
  // The bad record goes between the two good ones, so loading has to carry on past it to find the
  // second.
  stored.insert(1, QVariantMap{{"name", "bad"}, {"rect", "{{1, 2}, {3"}});
  defaults.setArray(stored, kCustomRecordingPresetsKey);
  LogCapture log;
  EXPECT_EQ(loadCustomPresets(defaults), (QList<CustomPreset>{unnamed, kept}));
  // Counted before the unknown column below, which logs a line of its own.
  EXPECT_EQ(log.lines().size(), 1);

  EXPECT_EQ(presetTableText(kept, "size"), "640 x 480");
  EXPECT_EQ(presetTableText(kept, "position"), "10, 20");
  EXPECT_EQ(presetTableText(unnamed, "position"), "");
  EXPECT_EQ(presetTableText(kept, "colour"), "");
  EXPECT_TRUE(log.contains("unknown identifier"));
  // An empty name yields no preset at all, so callers must test the result before using it.
  EXPECT_FALSE(renamedPreset(kept, ""));
  EXPECT_EQ(renamedPreset(kept, "Other")->name, "Other");
  defaults.removeObjectForKey(kCustomRecordingPresetsKey);
}

TEST(AreaOpening, StoredAreaUsedOnlyWhollyInsideTheScreen) {
  UserDefaults defaults(QStringLiteral("com.quorvel.Tavolux.area-test"));
  const Rect screen(0, 0, 1440, 900);
  // The key contains the screen's rectangle, so screens with different geometry remember separate
  // areas.
  const QString key = selectedAreaKey(screen);
  EXPECT_EQ(key, "{{0, 0}, {1440, 900}}.selectedArea");
  // The fallback is half the screen in each direction, centred: 1440 / 2 = 720 wide at x (1440 -
  // 720) / 2 = 360. An area equal to the whole screen still counts as inside.
  struct Case {
    const char* stored;  // nullptr: nothing stored
    Rect expected;
  } cases[] = {
      {nullptr, {360, 225, 720, 450}},
      {"{{1440, 0}, {100, 100}}", {360, 225, 720, 450}},
      {"{{1500, 10}, {100, 100}}", {360, 225, 720, 450}},
      {"{{1400, 10}, {100, 100}}", {360, 225, 720, 450}},  // origin inside, runs off the screen
      {"not a rectangle", {360, 225, 720, 450}},
      {"{{10, 20}, {300, 200}}", {10, 20, 300, 200}},
      {"{{0, 0}, {1440, 900}}", {0, 0, 1440, 900}},
  };
  for (const Case& c : cases) {
    // The cases share one store, so the absent case has to remove the key explicitly.
    if (c.stored) defaults.setString(c.stored, key);
    else defaults.removeObjectForKey(key);
    EXPECT_EQ(openingArea(defaults, screen), c.expected) << (c.stored ? c.stored : "absent");
  }
  storeArea(defaults, screen, {1, 2, 300, 400});
  EXPECT_EQ(defaults.stringForKey(key), "{{1, 2}, {300, 400}}");
  // Removed so that no stored area is left for a later run.
  defaults.removeObjectForKey(key);
}

// Changes can nest: each begin closes the window, and only the completion that brings the count
// back to 0 asks for it to be shown again. A completion at 0 is ignored, since an unsigned count
// would wrap to a huge value and later pairs would never reach 0.
TEST(DisplayChanges, CounterPairsBeginsWithCompletionsAndNeverWraps) {
  using A = DisplayChangeCounter::Action;
  DisplayChangeCounter c;
  EXPECT_EQ(c.change(false), A::None);  // unpaired completion
  EXPECT_EQ(c.count(), 0u);
  EXPECT_EQ(c.change(true), A::CloseWindow);
  EXPECT_EQ(c.change(true), A::CloseWindow);
  EXPECT_EQ(c.change(false), A::None);
  EXPECT_EQ(c.change(false), A::ReshowLater);
  EXPECT_EQ(c.change(false), A::None);
  // A normal pair after the second stray completion shows that the count was left at 0.
  EXPECT_EQ(c.change(true), A::CloseWindow);
  EXPECT_EQ(c.change(false), A::ReshowLater);
}

}  // namespace
