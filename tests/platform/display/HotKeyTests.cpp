// System-wide hot keys on the test X server, pressed with synthetic input (XTEST).

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

#include "XClient.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/HotKeys.h"
#include "platform/display/Keyboard.h"
#include "platform/foundation/Log.h"

using namespace tvx;
using tvx::test::waitUntil;

namespace {

constexpr quint32 kControlOption = kControlModifier | kOptionModifier;  // 0x1800

class HotKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok());
    if (!x.hasXTest()) GTEST_SKIP() << "the X server has no XTEST extension, synthetic input cannot be made";
    control = x.keycodeForKeysym(XKB_KEY_Control_L);
    alt = x.keycodeForKeysym(XKB_KEY_Alt_L);
    r = x.keycodeForKeysym(XKB_KEY_r);
    ASSERT_TRUE(control && alt && r);
  }
  void TearDown() override {
    for (quint64 id : ids) unregisterHotKey(id);
  }
  void pressControlOptionR() {
    x.fakeKey(control, true);
    x.fakeKey(alt, true);
    x.fakeKey(r, true);
    x.fakeKey(r, false);
    x.fakeKey(alt, false);
    x.fakeKey(control, false);
  }

  test::DisplayLock lock;
  test::XClient x;
  xcb_keycode_t control = 0, alt = 0, r = 0;
  std::vector<quint64> ids;
};

TEST_F(HotKeyTest, ACombinationCallsPressedThenReleased) {
  std::vector<char> calls;
  const quint64 id = registerHotKey(XKB_KEY_r, kControlOption, [&] { calls.push_back('p'); },
                                    [&] { calls.push_back('r'); });
  ASSERT_NE(id, 0u);
  ids.push_back(id);
  pressControlOptionR();
  ASSERT_TRUE(waitUntil([&] { return calls.size() == 2; }));
  EXPECT_EQ(calls, (std::vector<char>{'p', 'r'}));

  // The R key alone, or with other modifiers, is not the hot key.
  calls.clear();
  x.fakeKey(r, true);
  x.fakeKey(r, false);
  x.fakeKey(control, true);
  x.fakeKey(r, true);
  x.fakeKey(r, false);
  x.fakeKey(control, false);
  test::pumpFor(100);
  EXPECT_TRUE(calls.empty());
}

TEST_F(HotKeyTest, WorksWithNumLockOn) {
  const xcb_keycode_t numLock = x.keycodeForKeysym(XKB_KEY_Num_Lock);
  if (!numLock) GTEST_SKIP() << "no Num Lock key in the keymap";
  int pressed = 0;
  const quint64 id = registerHotKey(XKB_KEY_r, kControlOption, [&] { ++pressed; });
  ASSERT_NE(id, 0u);
  ids.push_back(id);
  x.fakeKey(numLock, true);
  x.fakeKey(numLock, false);
  pressControlOptionR();
  const bool seen = waitUntil([&] { return pressed == 1; });
  x.fakeKey(numLock, true);  // Num Lock off again
  x.fakeKey(numLock, false);
  EXPECT_TRUE(seen);
}

TEST_F(HotKeyTest, ACombinationAnotherProgramHoldsIsRefused) {
  // The other program grabs Control+Alt+R first.
  xcb_connection_t* c = x.connection();
  xcb_grab_key(c, 1, x.root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, r, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  x.sync();
  LogCapture log;
  EXPECT_EQ(registerHotKey(XKB_KEY_r, kControlOption, [] {}), 0u);
  EXPECT_TRUE(log.contains("xcb_grab_key error 10"));
  xcb_ungrab_key(c, r, x.root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
  x.sync();
  // Now it is free, and our earlier partial grabs were let go, so it can be had.
  const quint64 id = registerHotKey(XKB_KEY_r, kControlOption, [] {});
  EXPECT_NE(id, 0u);
  ids.push_back(id);
}

TEST_F(HotKeyTest, UnregisteringEndsTheGrab) {
  int pressed = 0;
  const quint64 id = registerHotKey(XKB_KEY_r, kControlOption, [&] { ++pressed; });
  ASSERT_NE(id, 0u);
  unregisterHotKey(id);
  unregisterHotKey(id);  // twice is harmless
  pressControlOptionR();
  test::pumpFor(100);
  EXPECT_EQ(pressed, 0);
  // Another client can grab it now.
  xcb_connection_t* c = x.connection();
  XcbReply<xcb_generic_error_t> err(xcb_request_check(
      c, xcb_grab_key_checked(c, 1, x.root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, r, XCB_GRAB_MODE_ASYNC,
                              XCB_GRAB_MODE_ASYNC)));
  EXPECT_FALSE(err);
  xcb_ungrab_key(c, r, x.root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
  x.sync();
}

TEST_F(HotKeyTest, ASymbolOnNoKeyIsRefused) {
  LogCapture log;
  EXPECT_EQ(registerHotKey(0x10fffff, kControlOption, [] {}), 0u);
  EXPECT_TRUE(log.contains("no key gives the symbol"));
}

TEST(HotKeys, WithoutAServerRegisteringFailsAndLogs) {
  LogCapture log;
  auto none = DisplayServer::open(":9731");
  EXPECT_EQ(registerHotKey(XKB_KEY_r, kControlOption, [] {}, {}, *none), 0u);
  unregisterHotKey(1, *none);
  EXPECT_TRUE(log.contains("registerHotKey: no X server connection"));
}

}  // namespace
