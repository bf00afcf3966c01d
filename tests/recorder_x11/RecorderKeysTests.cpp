// The recorder's hot keys and key-stroke capture on the test X server, typed with XTest.

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <vector>

#include "XClient.h"
#include "platform/foundation/Log.h"
#include "recorder/HotKeysController.h"
#include "recorder/KeyStrokeCapture.h"

namespace tvx::recorder {
namespace {

using tvx::test::waitUntil;

// Each test types real key events through XTest and watches what the controller does with them. A
// grabbed combination comes back from the X server asynchronously and its handler appends a name
// to `acted`, so tests wait on that list after typing. A test must call `make` first, since
// `table` is null until then. `table` is declared last and so destroyed first, while the list its
// handlers write to still exists.
struct RecorderKeysTest : ::testing::Test {
  tvx::test::DisplayLock lock;
  tvx::test::XClient x;
  std::vector<QString> acted;
  std::unique_ptr<HotKeysController> table;

  // An unreachable server fails the test, while a missing XTEST extension skips it, as no key
  // could be typed.
  void SetUp() override {
    ASSERT_TRUE(x.ok());
    if (!x.hasXTest()) GTEST_SKIP() << "the X server has no XTEST extension";
  }
  void make(const HotKeysController::Presets& presets = {}) {
    // The handler copies `name` because it runs long after `note` has returned. It reads `table`
    // only when it fires, as the pointer is not yet set while the controller is being built.
    auto note = [this](const char* name) {
      return [this, name](HotKeyTable& sender) {
        EXPECT_EQ(&sender, table.get());
        acted.push_back(name);
      };
    };
    table = std::make_unique<HotKeysController>(presets, note("pause"), note("lock"), note("stop"));
    table->registerHotkeys();
    // Registered last, so the chapter mark loses a combination that one of the other three already
    // holds.
    table->registerChapterMarkHotkey(note("chapter"));
  }
  void type(std::initializer_list<quint32> held, quint32 keySym) {
    std::vector<xcb_keycode_t> codes;
    for (quint32 s : held) codes.push_back(x.keycodeForKeysym(s));
    const xcb_keycode_t k = x.keycodeForKeysym(keySym);
    // Checked before any press, so giving up here leaves no key held down on the shared server.
    ASSERT_TRUE(k);
    for (auto c : codes) x.fakeKey(c, true);
    x.fakeKey(k, true);
    x.fakeKey(k, false);
    // Released in reverse: Control, Alt, key, then Alt up before Control. The modifier masks
    // expected in the capture test depend on this order.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) x.fakeKey(*it, false);
    x.sync();
  }
};

TEST_F(RecorderKeysTest, WithoutPresetsControlOptionPauseAndKAddsAChapter) {
  make();
  const struct {
    HotKey& key;
    const char* name;
    quint32 code;
  } rows[] = {{table->pauseHotKey(), "PauseCapture", 35},
              {table->lockMouseFollowHotKey(), "LockMouseFollow", 37},
              {table->stopHotKey(), "StopCapture", 8},
              {table->addChapterMarkHotKey(), "AddChapterMark", 40}};
  for (const auto& r : rows) {
    EXPECT_EQ(r.key.keyName(), r.name);
    EXPECT_EQ(r.key.keyCode(), r.code) << r.name;
    EXPECT_EQ(r.key.modifierCode(), 0x1800u) << r.name;
    EXPECT_TRUE(r.key.isRegistered()) << r.name;
  }
  // Registered lock mouse follow, stop, pause, then the chapter mark.
  EXPECT_LT(table->lockMouseFollowHotKey().hotKeyID(), table->stopHotKey().hotKeyID());
  EXPECT_LT(table->stopHotKey().hotKeyID(), table->pauseHotKey().hotKeyID());
  EXPECT_LT(table->pauseHotKey().hotKeyID(), table->addChapterMarkHotKey().hotKeyID());

  type({XKB_KEY_Control_L, XKB_KEY_Alt_L}, XKB_KEY_p);
  // Waiting after each combination fixes the order of the entries compared below.
  ASSERT_TRUE(waitUntil([&] { return acted.size() == 1; }));
  type({XKB_KEY_Control_L, XKB_KEY_Alt_L}, XKB_KEY_k);
  ASSERT_TRUE(waitUntil([&] { return acted.size() == 2; }));
  EXPECT_EQ(acted, (std::vector<QString>{"pause", "chapter"}));

  // Dispatch by identifier; unknown ones and unregistered keys do nothing.
  table->performActionForHotKeyWithId(table->stopHotKey().hotKeyID());
  table->performActionForHotKeyWithId(-5);
  table->unregisterHotkeys();
  // Adds nothing to `acted`, whose third entry comes from the direct stop dispatch above.
  table->performActionForHotKeyWithId(table->pauseHotKey().hotKeyID());
  EXPECT_EQ(acted, (std::vector<QString>{"pause", "chapter", "stop"}));
  EXPECT_FALSE(table->pauseHotKey().isRegistered());
  // `unregisterHotkeys` leaves the chapter mark alone; it has an unregister call of its own.
  EXPECT_TRUE(table->addChapterMarkHotKey().isRegistered());
}

TEST_F(RecorderKeysTest, OneCombinationTwiceTheSecondLogsAndTheFirstWorks) {
  // Must exist before `make`, because the refusals are logged during registration.
  LogCapture log;
  HotKeysController::Presets presets;
  presets.stop = HotKeyCombination{40, 0x1800};  // the stop key on K, like the chapter mark
  presets.pause = HotKeyCombination{40, 0x1800};
  make(presets);
  // Stop registers before pause and the chapter mark: it keeps the combination.
  EXPECT_TRUE(table->stopHotKey().isRegistered());
  EXPECT_FALSE(table->pauseHotKey().isRegistered());
  EXPECT_FALSE(table->addChapterMarkHotKey().isRegistered());
  // Two refusals, for pause and the chapter mark; 0x28 is key code 40.
  EXPECT_EQ(log.lines().count(QStringLiteral("Can't register hotkey with keyCode=0x28 modifierCode=1800")), 2);
  type({XKB_KEY_Control_L, XKB_KEY_Alt_L}, XKB_KEY_k);
  ASSERT_TRUE(waitUntil([&] { return !acted.empty(); }));
  EXPECT_EQ(acted, std::vector<QString>{"stop"});
}

TEST_F(RecorderKeysTest, TypedKeysAreCapturedButNotTheHotKeysNorInTheLog) {
  make();
  // Created after `make`, so only lines logged from here on count in the final check that typing
  // leaves no trace.
  LogCapture log;
  // The clock stands still, so the time stored with a stroke can be compared exactly.
  double now = 0.5;
  KeyStrokeCapture capture(true, true, [&] { return now; });
  capture.setHotKeyFilter([&](quint32 code, quint32 mods) { return table->isRegisteredCombination(code, mods); });
  capture.start();
  ASSERT_TRUE(capture.isRunning());
  type({}, XKB_KEY_a);
  // One key gives two strokes, the press (kind 1) and the release (kind 3).
  ASSERT_TRUE(waitUntil([&] { return capture.unicodeStrokes().size() == 2; }));
  type({XKB_KEY_Control_L, XKB_KEY_Alt_L}, XKB_KEY_p);  // pause: acts, not captured
  ASSERT_TRUE(waitUntil([&] { return acted.size() == 1; }));
  type({}, XKB_KEY_Shift_L);
  // Seven entries: one at the start, four from Control and Alt going down and up, two from Shift.
  // Stopping earlier could lose the last ones.
  ASSERT_TRUE(waitUntil([&] { return capture.keyStrokes().size() >= 7; }));
  capture.stop();

  const QVariantList chars = capture.unicodeStrokes();
  // Still two after control + option + P, so the filter kept the hot key's letter out.
  ASSERT_EQ(chars.size(), 2);
  EXPECT_EQ(chars[0].toMap().value("character"), QVariant("a"));
  EXPECT_EQ(chars[0].toMap().value("eventKind").toInt(), 1);
  EXPECT_EQ(chars[1].toMap().value("eventKind").toInt(), 3);
  // {0, ≈0}, control, control+option, control, none (the hot key's modifiers), shift, none.
  std::vector<quint32> masks;
  for (const QVariant& v : capture.keyStrokes()) masks.push_back(v.toMap().value("modifiers").toUInt());
  // Control is 0x1000 and option adds 0x800, giving 0x1800; the releases step back through 0x1000
  // to 0, then Shift gives 0x200 and 0.
  EXPECT_EQ(masks, (std::vector<quint32>{0, 0x1000, 0x1800, 0x1000, 0, 0x200, 0}));
  EXPECT_DOUBLE_EQ(capture.keyStrokes()[0].toMap().value("time").toDouble(), 0.5);
  EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
}

}  // namespace
}  // namespace tvx::recorder
