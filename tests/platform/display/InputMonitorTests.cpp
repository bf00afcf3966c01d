// The global input monitor on the test X server, fed with synthetic input (XTEST).

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

#include "XClient.h"
#include "platform/display/InputMonitor.h"
#include "platform/display/Keyboard.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

using namespace tvx;
using tvx::test::waitUntil;

namespace {

class InputMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok());
    if (!x.hasXTest()) GTEST_SKIP() << "the X server has no XTEST extension, synthetic input cannot be made";
    x.warpPointer(10, 10);
    ASSERT_TRUE(monitor.start([this](const InputEvent& e) {
      EXPECT_TRUE(isMainThread());
      events.push_back(e);
    })) << "no RECORD extension?";
  }
  void TearDown() override { monitor.stop(); }

  // Waits for an event of `type` after `from`; answers its index or -1.
  int waitFor(InputEventType type, size_t from = 0) {
    int found = -1;
    waitUntil([&] {
      for (size_t i = from; i < events.size(); ++i)
        if (events[i].type == type) {
          found = int(i);
          return true;
        }
      return false;
    });
    return found;
  }
  std::vector<InputEvent> ofType(InputEventType type) const {
    std::vector<InputEvent> out;
    for (const InputEvent& e : events)
      if (e.type == type) out.push_back(e);
    return out;
  }

  test::DisplayLock lock;
  test::XClient x;
  InputMonitor monitor;
  std::vector<InputEvent> events;
};

TEST_F(InputMonitorTest, SeesPointerMovesInGlobalCoordinates) {
  x.fakeMotion(300, 200);
  const int i = waitFor(InputEventType::MouseMoved);
  ASSERT_GE(i, 0);
  waitUntil([&] { return events.back().serverLocation == QPoint(300, 200); });
  EXPECT_EQ(events.back().serverLocation, QPoint(300, 200));
  EXPECT_EQ(events.back().location, QPointF(300, 600));
  EXPECT_EQ(events.back().modifiers, 0u);
}

TEST_F(InputMonitorTest, NumbersButtonsAndCountsClicks) {
  x.fakeMotion(400, 400);
  x.fakeButton(1, true);
  x.fakeButton(1, false);
  x.fakeButton(1, true);
  x.fakeButton(1, false);
  x.fakeButton(3, true);
  x.fakeButton(3, false);
  x.fakeButton(2, true);
  x.fakeButton(2, false);
  ASSERT_TRUE(waitUntil([&] { return ofType(InputEventType::MouseUp).size() == 4; }));
  const auto downs = ofType(InputEventType::MouseDown);
  ASSERT_EQ(downs.size(), 4u);
  EXPECT_EQ(downs[0].button, 1);
  EXPECT_EQ(downs[0].clickCount, 1);
  EXPECT_EQ(downs[1].button, 1);
  EXPECT_EQ(downs[1].clickCount, 2);  // a double click
  EXPECT_EQ(downs[2].button, 2);      // X button 3 is the right (secondary) button
  EXPECT_EQ(downs[2].clickCount, 1);
  EXPECT_EQ(downs[3].button, 3);      // X button 2 is the middle one
  EXPECT_EQ(ofType(InputEventType::MouseUp)[1].clickCount, 2);
  EXPECT_EQ(downs[0].location, QPointF(400, 400));
}

TEST_F(InputMonitorTest, WheelStepsAndDragsAreTheirOwnEvents) {
  x.fakeMotion(500, 300);
  x.fakeButton(4, true);
  x.fakeButton(4, false);
  x.fakeButton(7, true);
  x.fakeButton(7, false);
  x.fakeButton(1, true);
  x.fakeMotion(520, 310);
  x.fakeButton(1, false);
  x.fakeMotion(530, 320);
  ASSERT_TRUE(waitUntil([&] {
    return !events.empty() && events.back().type == InputEventType::MouseMoved &&
           events.back().serverLocation == QPoint(530, 320);
  }));
  const auto wheels = ofType(InputEventType::Wheel);
  ASSERT_EQ(wheels.size(), 2u);  // one per step, releases give none
  EXPECT_EQ(wheels[0].wheelY, 1);
  EXPECT_EQ(wheels[0].wheelX, 0);
  EXPECT_EQ(wheels[1].wheelX, -1);
  const auto drags = ofType(InputEventType::MouseDragged);
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0].serverLocation, QPoint(520, 310));
}

TEST_F(InputMonitorTest, KeysComeWithCharactersAndModifierChanges) {
  const xcb_keycode_t a = x.keycodeForKeysym(XKB_KEY_a);
  const xcb_keycode_t shift = x.keycodeForKeysym(XKB_KEY_Shift_L);
  ASSERT_TRUE(a && shift);
  x.fakeKey(a, true);
  x.fakeKey(a, false);
  x.fakeKey(shift, true);
  x.fakeKey(a, true);
  x.fakeKey(a, false);
  x.fakeKey(shift, false);
  ASSERT_TRUE(waitUntil([&] { return ofType(InputEventType::ModifiersChanged).size() == 2; }));
  const auto downs = ofType(InputEventType::KeyDown);
  const auto ups = ofType(InputEventType::KeyUp);
  ASSERT_EQ(downs.size(), 2u);  // the shift key itself is no key event
  ASSERT_EQ(ups.size(), 2u);
  EXPECT_EQ(downs[0].characters, QStringLiteral("a"));
  EXPECT_EQ(downs[0].keySym, quint32(XKB_KEY_a));
  EXPECT_EQ(downs[0].modifiers, 0u);
  EXPECT_EQ(ups[0].characters, QStringLiteral("a"));
  EXPECT_EQ(downs[1].characters, QStringLiteral("A"));
  EXPECT_EQ(downs[1].charactersIgnoringModifiers, QStringLiteral("a"));
  EXPECT_EQ(downs[1].modifiers, quint32(kShiftModifier));
  EXPECT_FALSE(downs[1].isRepeat);
  const auto mods = ofType(InputEventType::ModifiersChanged);
  EXPECT_EQ(mods[0].modifiers, quint32(kShiftModifier));
  EXPECT_EQ(mods[1].modifiers, 0u);
}

TEST_F(InputMonitorTest, NothingArrivesAfterStop) {
  x.fakeMotion(100, 100);
  ASSERT_GE(waitFor(InputEventType::MouseMoved), 0);
  monitor.stop();
  EXPECT_FALSE(monitor.isRunning());
  events.clear();
  x.fakeMotion(120, 120);
  test::pumpFor(100);
  EXPECT_TRUE(events.empty());
  // It can start again.
  ASSERT_TRUE(monitor.start([this](const InputEvent& e) { events.push_back(e); }, InputMonitor::Keys));
  x.fakeMotion(140, 140);
  const xcb_keycode_t b = x.keycodeForKeysym(XKB_KEY_b);
  x.fakeKey(b, true);
  x.fakeKey(b, false);
  ASSERT_GE(waitFor(InputEventType::KeyUp), 0);
  EXPECT_TRUE(ofType(InputEventType::MouseMoved).empty());  // only the kinds asked for
}

TEST(InputMonitor, WithoutAServerStartFailsAndLogs) {
  LogCapture log;
  InputMonitor monitor(":9731");
  EXPECT_FALSE(monitor.start([](const InputEvent&) {}));
  EXPECT_FALSE(monitor.isRunning());
  monitor.stop();
  EXPECT_TRUE(log.contains("InputMonitor::start: no X server connection"));
}

}  // namespace
