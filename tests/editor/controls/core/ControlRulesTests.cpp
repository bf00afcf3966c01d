// The small controls' rules: rollover fade, press tracking, radio sizing, the toolbar item's
// menu picture, fitted thumbnails, selection colours, the message bubble and stored fonts.

#include "editor/controls/core/ControlRules.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GraphicsCodecs.h"

#include <QFont>
#include <gtest/gtest.h>

namespace tvx::controls {
namespace {

// tick() returns true only while more steps remain, so the call that finishes the fade already
// returns false. The added 1 counts that last call. With no fade running the result is therefore
// 1, not 0.
int ticksUntilDone(RolloverFade& f) {
  int n = 0;
  while (f.tick()) ++n;
  return n + 1;
}

TEST(RolloverFade, TenTicksEachWayAndReversalFromWhereItIs) {
  RolloverFade f;
  EXPECT_FALSE(f.tick());  // no fade running
  f.enter();
  EXPECT_EQ(ticksUntilDone(f), 10);
  EXPECT_EQ(f.progress(), 1.0);
  f.exit();
  // Each tick moves the progress by 0.1, so four ticks down from 1.0 leave 0.6. Turning round
  // there needs only the four ticks back up to 1.0, not a fresh ten.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(f.tick());
  EXPECT_NEAR(f.progress(), 0.6, 1e-9);
  f.enter();  // turns around on the same timer
  EXPECT_EQ(ticksUntilDone(f), 4);
  EXPECT_EQ(f.progress(), 1.0);
  f.exit();
  EXPECT_EQ(ticksUntilDone(f), 10);
  EXPECT_EQ(f.progress(), 0.0);
}

// Each case replays pointer events and ends in a release, whose return value says whether the
// button fires. The third case shows that the position passed to release() is not enough: after a
// drag outside, only a drag back inside lets the button fire again.
TEST(PressTracker, PressDragOutAndBack) {
  enum Step { Press, In, Out, UpIn, UpOut };
  const struct {
    const char* name;
    std::vector<Step> steps;
    bool fires;
  } cases[] = {
      {"click", {Press, UpIn}, true},
      {"drag out, release outside", {Press, Out, UpOut}, false},
      {"drag out, release inside without a move back", {Press, Out, UpIn}, false},
      {"drag out and back", {Press, Out, Out, In, UpIn}, true},
      {"release outside without a drag", {Press, UpOut}, false},
      {"release without a press", {UpIn}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PressTracker t;
    bool fired = false;
    for (Step s : c.steps) {
      if (s == Press) t.press();
      if (s == In) t.drag(true);
      if (s == Out) t.drag(false);
      if (s == UpIn || s == UpOut) fired = t.release(s == UpIn);
    }
    EXPECT_EQ(fired, c.fires);
    // The pressed look must be gone after a release whether or not the button fired.
    EXPECT_FALSE(t.showsPressed());
  }
  // A disabled tracker ignores the press itself, so the release inside that follows has nothing to
  // fire.
  PressTracker disabled;
  disabled.setEnabled(false);
  disabled.press();
  EXPECT_FALSE(disabled.showsPressed());
  EXPECT_FALSE(disabled.release(true));
}

TEST(SegmentButton, SeparatorsAndIconPlace) {
  EXPECT_TRUE(separatorAtLeft(segmentType(1)) && separatorAtRight(segmentType(1)));
  EXPECT_TRUE(!separatorAtLeft(segmentType(2)) && separatorAtRight(segmentType(2)));
  EXPECT_TRUE(separatorAtLeft(segmentType(3)) && !separatorAtRight(segmentType(3)));
  EXPECT_EQ(segmentType(7), SegmentType::None);
  // The icon is centred and the halves are dropped: (41 - 16) / 2 = 12.5 gives 12, and (24 - 15) /
  // 2 = 4.5 gives 4.
  EXPECT_EQ(iconOrigin({41, 24}, {16, 15}), Point(12, 4));
}

TEST(RadioButtons, SizingAndUnknownSender) {
  // Two buttons joined at x = 100 grow outwards from there.
  const auto two = sizeButtonsToFit({{60, 0, 40, 20}, {100, 0, 40, 20}}, {54, 64});
  // A button becomes its given width plus 6: 54 gives 60 and 64 gives 70. The left one keeps its
  // right edge at 100 and so starts at 40.
  EXPECT_EQ(two[0], Rect(40, 0, 60, 20));
  EXPECT_EQ(two[1], Rect(100, 0, 70, 20));
  // Three keep their centres (80, 120, 160).
  const auto three = sizeButtonsToFit({{60, 0, 40, 20}, {100, 0, 40, 20}, {140, 0, 40, 20}}, {54, 24, 34});
  // The same 6 is added here, and the centre fixes the origin: 80 - 60 / 2 = 50.
  EXPECT_EQ(three[0], Rect(50, 0, 60, 20));
  EXPECT_EQ(three[1], Rect(105, 0, 30, 20));
  EXPECT_EQ(three[2], Rect(140, 0, 40, 20));

  int a = 0, b = 0, stranger = 0;
  LogCapture log;
  // All three integers hold 0, so only their addresses can tell the senders apart. A known sender
  // logs nothing; an unknown one gives -1 and one log line.
  EXPECT_EQ(radioIndexOf({&a, &b}, &b), 1);
  EXPECT_TRUE(log.lines().isEmpty());
  EXPECT_EQ(radioIndexOf({&a, &b}, &stranger), -1);
  EXPECT_EQ(log.lines(), QStringList{QStringLiteral("index of button not known")});
}

TEST(PopupMenuToolbarItem, MenuPictureWaitsForTheImage) {
  PopupMenuImageState late;
  // Whichever of menu and image comes second returns true, which is the signal to build the
  // picture. Setting the menu first also leaves a flag that the picture is still owed.
  EXPECT_FALSE(late.setMenu(false));
  EXPECT_TRUE(late.stillNeedsToSetMenuImage());
  EXPECT_TRUE(late.setImage(true));  // the image arrives: build now

  PopupMenuImageState both;
  EXPECT_FALSE(both.setImage(false));  // image first, no menu yet
  EXPECT_TRUE(both.setMenu(true));
  // The triangle overlaps the image by half its width: 32 + 9 / 2 = 36.5 wide in all, with the
  // triangle starting at 36.5 - 9 = 27.5.
  EXPECT_EQ(menuImageSize({32, 32}, {9, 6}), Size(36.5f, 32));
  EXPECT_EQ(menuTriangleOrigin({32, 32}, {9, 6}), Point(27.5f, 0));
}

TEST(FittedRects, ThumbnailAndRolloverPicture) {
  // The margin of 2 leaves 96 x 56. The smaller scale, 96 / 160 = 0.6, gives 96 x 54, and the
  // spare 2 points of height are split, so y is 3.
  EXPECT_EQ(fittedImageRect({0, 0, 100, 60}, 2, {160, 90}), Rect(2, 3, 96, 54));
  // Scale 2.5 gives 25 x 50. The centred x would be 22.5 and comes out as the whole number 23.
  EXPECT_EQ(fittedImageRect({10, 10, 50, 50}, 0, {10, 20}), Rect(23, 10, 25, 50));
  // An image without width has no scale, and the answer is an empty rectangle.
  EXPECT_EQ(fittedImageRect({0, 0, 50, 50}, 0, {0, 20}), Rect());
  // 64 x 88 button, 32 x 32 picture: scale 2 → 64 x 64 above the 24-point band.
  EXPECT_EQ(rolloverPictureRect({0, 0, 64, 88}, {32, 32}), Rect(0, 24, 64, 64));
  EXPECT_EQ(rolloverPictureRect({0, 0, 100, 74}, {50, 25}), Rect(0, 24, 100, 50));
}

TEST(SelectionTable, ColoursWithAndWithoutFocus) {
  const auto blue = selectionColors(true, true);
  EXPECT_EQ(blue.first, Color::calibratedRGB(0.459f, 0.667f, 0.922f));
  EXPECT_EQ(blue.second, Color::calibratedRGB(0.247f, 0.459f, 0.855f));
  EXPECT_EQ(selectionColors(false, false), blue);
  const auto grey = selectionColors(false, true);
  EXPECT_EQ(grey.first, Color::calibratedRGB(0.8f, 0.8f, 0.8f));
  EXPECT_EQ(grey.second, Color::calibratedRGB(0.6f, 0.6f, 0.6f));
  // Only this combination gives the alternate colour; each of the next three calls flips one
  // argument and falls back to normal.
  EXPECT_EQ(rowTextColor(false, true, true), RowTextColor::AlternateSelected);
  EXPECT_EQ(rowTextColor(true, true, true), RowTextColor::Normal);
  EXPECT_EQ(rowTextColor(false, false, true), RowTextColor::Normal);
  EXPECT_EQ(rowTextColor(false, true, false), RowTextColor::Normal);
}

TEST(MessageBubble, NarrowerThanItsFieldStaysCentred) {
  const Rect f{100, 200, 200, 80};
  // The frame changes by the text size plus 3 less the field size: 57 + 3 - 120 = -60 takes the
  // width from 200 to 140, and 14 + 3 - 17 = 0 keeps the height. Half the width change goes to x,
  // which holds the centre; y stays.
  const Rect narrow = bubbleFrame(f, {57, 14}, {120, 17});
  EXPECT_EQ(narrow, Rect(130, 200, 140, 80));
  EXPECT_EQ(narrow.midX(), f.midX());
  EXPECT_EQ(bubbleFrame(f, {177, 31}, {120, 17}), Rect(70, 200, 260, 97));
}

TEST(FontDataNameValueTransformer, DescribesStoredFontsAndRefusesOthers) {
  registerGraphicsValueCodecs();
  QFont font(QStringLiteral("DejaVu Sans"));
  // A fractional size shows that the description cuts the points down to 13 rather than rounding
  // to 14.
  font.setPointSizeF(13.7);
  EXPECT_EQ(describeArchivedFont(archivedDataWithRootObject(QVariant::fromValue(font))),
            QStringLiteral("DejaVu Sans 13 pt."));
  EXPECT_EQ(describeArchivedFont(QByteArray()), QString());

  const struct {
    const char* name;
    QByteArray data;
  } bad[] = {
      {"not an archive", QByteArray("garbage, not a property list")},
      {"another class", archivedDataWithRootObject(QVariant(QStringLiteral("Helvetica")))},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    // A new capture for each case keeps the count at one line per refused archive.
    LogCapture log;
    EXPECT_EQ(describeArchivedFont(c.data), QString());
    EXPECT_EQ(log.lines().size(), 1);
  }
}

}  // namespace
}  // namespace tvx::controls
