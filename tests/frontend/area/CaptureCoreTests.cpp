// The magnifier's placement, the countdown, the overlays' pulse and fade and the window
// picker's choices, without a widget.

#include <gtest/gtest.h>

#include "frontend/area/core/CaptureOverlayModels.h"
#include "frontend/area/core/CountdownModel.h"
#include "frontend/area/core/MagnifierGeometry.h"
#include "frontend/area/core/WindowPickerRules.h"

using namespace tvx;
using namespace tvx::area;

namespace {

// Checks the arithmetic and the small state machines behind the capture widgets with plain values,
// so no window, timer or display is needed. The placement, layout and picking functions are called
// directly, mostly over tables of cases. The countdown, the pulse and the fade keep state and are
// stepped by hand, one call standing for one timer tick, so their sequences depend on the number
// and order of calls. Rectangles are y-up except where a window-server frame goes in with the main
// screen's height.
TEST(MagnifierPlacement, SidesFlipAtTheScreenEdgesAndStay) {
  const Rect screen(0, 0, 1440, 900);
  const Size m(240, 300);
  // The offsets going in say on which side the magnifier is now, and their signs coming out say
  // where it is next. A caller has to feed them back for the side to stay put.
  struct Case {
    Point mouse;
    float ox, oy;
    Point origin;
    float newOx, newOy;
  } cases[] = {
      {{1300, 500}, 36, 22.5f, {1024, 522.5f}, -36, 22.5f},
      {{1300, 700}, 36, 22.5f, {1024, 700 - 22.5f - 300}, -36, -22.5f},
      {{100, 100}, 36, 22.5f, {136, 122.5f}, 36, 22.5f},
      {{500, 100}, -36, 22.5f, {224, 122.5f}, -36, 22.5f},   // stays on the left while it fits
      {{200, 100}, -36, 22.5f, {236, 122.5f}, 36, 22.5f},    // flips back when it would leave
  };
  // From x 1300 the right side would end at 1300 + 36 + 240 = 1576, past 1440, so it flips to 1300
  // - 276 = 1024. From x 200 the left side would begin at -76, so it flips back to 236.
  for (const Case& c : cases) {
    const MagnifierPlacement p = placeMagnifier(c.mouse, screen, m, c.ox, c.oy);
    EXPECT_EQ(p.origin, c.origin) << c.mouse;
    EXPECT_FLOAT_EQ(p.offsetX, c.newOx);
    EXPECT_FLOAT_EQ(p.offsetY, c.newOy);
  }
  // On a second screen the point is screen-local and the window stays on that screen.
  const MagnifierPlacement p = placeMagnifier({1900, 10}, {1440, -200, 1920, 1080}, m, 36, 22.5f);
  // The local point 1900 plus 276 passes the width of 1920, so the left side is used: 1900 - 276 =
  // 1624, and the screen's own origin is added last.
  EXPECT_EQ(p.origin, Point(1440 + 1900 - 36 - 240, -200 + 10 + 22.5f));
}

TEST(MagnifierPlacement, QuartersAndCentring) {
  const QList<Rect> q = cornerQuarters({0, 0, 200, 200});
  // Four squares of 96 leave a gap of 8 between them, and the set sits 4 higher than the view. The
  // order runs round from the lower left, like the corners further down.
  EXPECT_EQ(q, (QList<Rect>{{0, 4, 96, 96}, {104, 4, 96, 96}, {104, 108, 96, 96}, {0, 108, 96, 96}}));
  // Screen point (50, 60) at 3× lands in the middle of a 200 × 200 view.
  const Point t = magnifierTranslation({50, 60}, {0, 0, 200, 200}, 3);
  // The shift is applied before the scaling, so it is measured in screen points: here t.x is 100 /
  // 3 - 50, about -16.7.
  EXPECT_FLOAT_EQ((50 + t.x) * 3, 100);
  EXPECT_FLOAT_EQ((60 + t.y) * 3, 100);
  // Fractions are rounded outwards: the left edge 10.5 becomes 10 and the right edge 110.5 becomes
  // 111, so the corners enclose the whole selection.
  EXPECT_EQ(selectionCorners({10.5f, 20, 100, 50}),
            (QList<Point>{{10, 20}, {111, 20}, {111, 70}, {10, 70}}));
}

TEST(Countdown, SecondsTicksSoundsAndEnd) {
  struct Case {
    unsigned seconds;
    QList<unsigned> shown;  // the number in each second
    // 30 ticks make a second, so three seconds take 90. Zero seconds is replaced by five and takes
    // 150.
    int ticks;
  } cases[] = {{3, {3, 2, 1}, 90}, {0, {5, 4, 3, 2, 1}, 150}, {1, {1}, 30}};
  for (const Case& c : cases) {
    CountdownModel m(c.seconds);
    QList<unsigned> shown{m.counter()};
    int sounds = 1;  // the first plays when it starts
    int ticks = 0;
    for (;;) {
      ++ticks;
      const auto t = m.tick();
      // The last tick reports Finished in place of NextSecond, so the end adds neither a number
      // nor a sound.
      if (t == CountdownModel::Tick::Finished) break;
      if (t == CountdownModel::Tick::NextSecond) {
        ++sounds;
        shown.append(m.counter());
      }
      // Ends the endless loop with a failure if the model should never finish.
      ASSERT_LT(ticks, 1000);
    }
    EXPECT_EQ(shown, c.shown) << c.seconds;
    EXPECT_EQ(sounds, shown.size());
    EXPECT_EQ(ticks, c.ticks);
  }
}

TEST(Countdown, GeometryAndTones) {
  const Rect w = countdownWindowFrame({0, 0, 1440, 900});
  // The side is 0.75 of the height of 900, and the window is centred: (1440 - 675) / 2 = 382.5 and
  // (900 - 675) / 2 = 112.5.
  EXPECT_EQ(w, Rect(382.5f, 112.5f, 675, 675));
  EXPECT_EQ(countdownWindowFrame({1440, 0, 1440, 900}).x(), 1440 + 382.5f);
  const Rect c = countdownCircleRect({675, 675}, 20);
  EXPECT_FLOAT_EQ(c.width(), 472.5f);
  // The second argument lifts the circle above the centre by that many points, here from 101.25 to
  // 121.25.
  EXPECT_FLOAT_EQ(c.y(), (675 - 472.5f) / 2 + 20);
  // A new tone each second, the same tone on either side of the change.
  const auto darkBack = countdownTones(3, 0.5);
  const auto lastOf3 = countdownTones(3, 29.0 / 30);
  const auto startOf2 = countdownTones(2, 0);
  EXPECT_EQ(darkBack.background, Color::calibratedWhite(0.25f, 1));
  EXPECT_EQ(lastOf3.background, startOf2.background);
  // The next second reveals the other tone behind the sweep.
  EXPECT_EQ(countdownTones(2, 0.5).sweep, startOf2.background);
  EXPECT_NE(countdownTones(2, 0.5).background, startOf2.background);
  // The fraction runs clockwise from the top: 0 gives 0, 10 and a quarter turn gives 10, 0.
  const Point top = sweepPoint({0, 0}, 10, 0), quarter = sweepPoint({0, 0}, 10, 0.25);
  EXPECT_NEAR(top.y, 10, 1e-5);
  EXPECT_NEAR(quarter.x, 10, 1e-5);
}

TEST(QueryOverlay, PulseSequenceAndCycle) {
  QueryPulse pulse;
  // The opening values are a sequence of their own that overshoots to 1.1 before it settles. The
  // regular cycle follows it.
  const float start[] = {0.35f, 0.25f, 0.2f, 0.2f, 0.25f, 0.35f, 0.5f, 0.7f, 0.9f, 1.1f, 1.05f, 1.0f, 0.95f};
  for (float v : start) EXPECT_FLOAT_EQ(pulse.step(), v);
  while (pulse.value() > 0.5f) pulse.step();
  // From the first 0.5 on: the extra tick at 0.5, up to 1.0, down again: 21 ticks a cycle.
  QList<float> cycle;
  // 42 steps are two cycles, so entry i can be compared with entry i + 21 to show that the pulse
  // repeats without drifting.
  for (int i = 0; i < 42; ++i) cycle.append(pulse.step());
  EXPECT_FLOAT_EQ(cycle[0], 0.5f);
  EXPECT_FLOAT_EQ(cycle[1], 0.55f);
  EXPECT_FLOAT_EQ(cycle[10], 1.0f);
  EXPECT_FLOAT_EQ(cycle[20], 0.5f);
  for (int i = 0; i < 21; ++i) EXPECT_FLOAT_EQ(cycle[i], cycle[i + 21]) << i;
}

TEST(QueryOverlay, ButtonLayouts) {
  const auto question = queryButtons(false), none = queryButtons(true), first = initialQueryButtons();
  // The pair is centred in the 256-wide box: 56 points are free on the left, 16 between the
  // buttons and 56 on the right.
  EXPECT_EQ(question.no, Rect(56, 24, 64, 24));
  EXPECT_EQ(question.yes, Rect(136, 24, 64, 24));
  EXPECT_TRUE(question.yesVisible);
  EXPECT_FALSE(question.noIsCancel);
  EXPECT_EQ(none.no, Rect(270, 24, 100, 24));
  EXPECT_FLOAT_EQ(none.no.midX(), 640 / 2);  // centred in the 640-wide box
  EXPECT_FALSE(none.yesVisible);
  EXPECT_TRUE(none.noIsCancel);
  EXPECT_EQ(first.yes.origin, Point(160, 10));
  EXPECT_EQ(first.no.origin, Point(32, 10));
}

TEST(RecordAreaOverlay, FadeInOutAndFinishedOnEveryLaterTick) {
  RecordAreaFade fade;
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(fade.tick());
  EXPECT_FLOAT_EQ(fade.dimAmount(), 0.6f);
  fade.startFadeOut();
  QList<bool> finished;
  for (int i = 0; i < 9; ++i) finished.append(fade.tick());
  // tick() keeps returning true once the fade-out is over, not just the first time, so whoever
  // drives it has to stop calling.
  EXPECT_EQ(finished, (QList<bool>{false, false, false, false, false, false, true, true, true}));
  EXPECT_FLOAT_EQ(fade.dimAmount(), 0);
}

// The list is ordered front to back. Unsuitable windows are stepped over, but one of our own ends
// the search, so a window behind it is not offered.
TEST(WindowPicker, CandidateSkipsOverlayLevelsSmallWindowsAndStopsAtOurs) {
  const qint64 overlay = 77;
  const PickerWindow palette{5, 0, false, {120, 60, 200, 30}};
  const PickerWindow document{6, 0, false, {100, 50, 400, 300}};
  const PickerWindow dock{4, 20, false, {0, 860, 1440, 40}};
  // The question box is one of our windows too, yet it must not end the search. That is why its id
  // is passed to pickCandidate separately.
  const PickerWindow query{overlay, 101, true, {172, 200, 256, 128}};
  const PickerWindow ours{8, 0, true, {0, 0, 300, 300}};
  struct Case {
    const char* name;
    QList<PickerWindow> list;
    PickerResult::Kind kind;
    qint64 id;
  } cases[] = {
      {"palette in front of its document", {query, dock, palette, document}, PickerResult::Candidate, 6},
      {"ours in front", {palette, ours, document}, PickerResult::OwnWindowInFront, 0},
      {"ours behind", {document, ours}, PickerResult::Candidate, 6},
      {"nothing but docks", {dock, palette, {0, 0, false, {0, 0, 500, 500}}}, PickerResult::NoWindow, 0},
  };
  for (const Case& c : cases) {
    const PickerResult r = pickCandidate(c.list, overlay);
    EXPECT_EQ(r.kind, c.kind) << c.name;
    // The window in the result is compared for a Candidate alone; the 0 in the other rows is a
    // filler.
    if (c.kind == PickerResult::Candidate) { EXPECT_EQ(r.window.windowId, c.id) << c.name; }
  }
}

TEST(WindowPicker, BoxesAndScreens) {
  EXPECT_EQ(queryBoxForWindow({100, 50, 400, 300}, 900), Rect(172, 636, 256, 128));
  EXPECT_EQ(noWindowBox({1440, 900}), Rect(400, 210, 640, 480));
  // On a screen of two pixels per point the boxes keep their size in points.
  EXPECT_EQ(queryBoxForWindow({100, 50, 400, 300}, 900, 2), Rect(44, 572, 512, 256));
  EXPECT_EQ(noWindowBox({2880, 1800}, 2), Rect(800, 420, 1280, 960));
  const QList<Rect> sideBySide{{0, 0, 1440, 900}, {1440, 0, 1920, 1080}};
  EXPECT_EQ(screenIndexForWindow({1200, 100, 400, 300}, sideBySide), 0);  // 240 of 400 on the first
  // From x 1300 just 140 of the 400 points lie on the first screen and 260 on the second, so the
  // larger share wins.
  EXPECT_EQ(screenIndexForWindow({1300, 100, 400, 300}, sideBySide), 1);
  // Stacked: the second screen above the main one (y up). The y-up rectangle finds it.
  const QList<Rect> stacked{{0, 0, 1440, 900}, {0, 900, 1440, 900}};
  EXPECT_EQ(screenIndexForWindow({100, 1000, 400, 300}, stacked), 1);
  // Without any overlap the result is empty, so a caller has to test it before using it as an
  // index.
  EXPECT_FALSE(screenIndexForWindow({5000, 100, 400, 300}, sideBySide));
}

TEST(WindowPicker, TheQuestionBoxStaysWholeOnTheScreenThatShowsMostOfTheWindow) {
  const QList<Rect> sideBySide{{0, 0, 1440, 900}, {1440, 0, 1920, 1080}};
  struct Case {
    const char* name;
    Rect window;  // y up
    Rect box;     // y up, after the move
  };
  // The window at 3200 has its centred box at 3272, but the last screen ends at 3360 and 3360 -
  // 256 = 3104. For the window at 1300 the box would start at 1372, on the neighbouring screen,
  // and is moved to 1440.
  const Case cases[] = {
      {"inside: centred as before", {100, 50, 400, 300}, {172, 136, 256, 128}},
      {"past the right edge of the last screen", {3200, 400, 400, 300}, {3104, 486, 256, 128}},
      {"past the left edge and the bottom", {-300, -200, 400, 300}, {0, 0, 256, 128}},
      {"past the top of the main screen", {600, 800, 400, 300}, {672, 772, 256, 128}},
      {"mostly on the second screen", {1300, 100, 400, 300}, {1440, 186, 256, 128}},
      {"on no screen: left where it is", {5000, 100, 400, 300}, {5072, 186, 256, 128}},
  };
  for (const Case& c : cases) {
    // Half the box's 256 × 128 is taken from the window's centre, as the picker does before the
    // box is moved onto the screen.
    const Rect centred{c.window.midX() - 128, c.window.midY() - 64, 256, 128};
    EXPECT_EQ(keepQueryBoxOnScreen(centred, c.window, sideBySide), c.box) << c.name;
  }
}

}  // namespace
