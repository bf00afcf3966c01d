// Key-stroke capture fed with monitor events: what lands in the two lists, with which times,
// and what is left out (repeats, pauses, the recorder's own hot keys).

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "platform/foundation/Log.h"
#include "recorder/KeyStrokeCapture.h"

namespace tvx::recorder {
namespace {

// Hand-built input events are passed straight to handleEvent, so no X server is needed, and the
// time of each entry comes from a variable the test sets beforehand. Characters land in
// unicodeStrokes and modifier masks in keyStrokes, each governed by its own constructor flag.
// Capturing begins with start(), which also matters for the modifier list, since that opens with
// an entry of its own.
InputEvent key(InputEventType type, quint32 keyCode, quint32 keySym, const QString& chars, quint32 modifiers = 0,
               bool repeat = false) {
  InputEvent e;
  e.type = type;
  e.keyCode = keyCode;
  e.keySym = keySym;
  e.characters = chars;
  e.modifiers = modifiers;
  e.isRepeat = repeat;
  return e;
}
// The flags are the whole mask after the change, not the key that changed; 0 means that all
// modifiers are up.
InputEvent modifiersTo(quint32 flags) {
  InputEvent e;
  e.type = InputEventType::ModifiersChanged;
  e.modifiers = flags;
  return e;
}

struct KeyStrokeCaptureTest : ::testing::Test {
  double now = 0;
  LogCapture log;  // the monitor cannot start without an X server here
  std::unique_ptr<KeyStrokeCapture> make(bool chars, bool mods) {
    // The lambda reads the fixture's `now` at each call, so a test sets `now` before handing over
    // the event it should apply to.
    auto c = std::make_unique<KeyStrokeCapture>(chars, mods, [this] { return now; });
    c->start(":9999");
    return c;
  }
};

QVariantMap entry(const QVariant& v) { return v.toMap(); }

TEST(KeyStrokeCharacters, KeysThatDoNotPrintAreStoredAsTheEditorDrawsThem) {
  struct Case {
    quint32 sym;
    char16_t stored;
  } cases[] = {{XKB_KEY_Return, 13},  {XKB_KEY_KP_Enter, 13}, {XKB_KEY_Tab, 9},      {XKB_KEY_Escape, 27},
               {XKB_KEY_BackSpace, 127}, {XKB_KEY_Up, 0xF700}, {XKB_KEY_Right, 0xF703}, {XKB_KEY_F1, 0xF704},
               {XKB_KEY_F12, 0xF70F}, {XKB_KEY_Delete, 0xF728}, {XKB_KEY_Home, 0xF729}, {XKB_KEY_Next, 0xF72D}};
  // The "x" passed in must be ignored for these keys, since the key symbol alone decides. F1 and
  // F12 lie 11 apart in the stored codes as well, 0xF704 and 0xF70F.
  for (const Case& c : cases)
    EXPECT_EQ(KeyStrokeCapture::storedCharacters(c.sym, QStringLiteral("x")), QString(QChar(c.stored))) << c.sym;
  EXPECT_EQ(KeyStrokeCapture::storedCharacters(XKB_KEY_a, QStringLiteral("a")), QStringLiteral("a"));
  EXPECT_EQ(KeyStrokeCapture::storedCharacters(XKB_KEY_A, QStringLiteral("A")), QStringLiteral("A"));
}

TEST_F(KeyStrokeCaptureTest, CharactersOnlyPressAndReleaseOnceEachWithTheirTimes) {
  auto c = make(true, false);
  // Capture counts as running even though the monitor could not connect, which is what lets these
  // tests feed events by hand.
  ASSERT_TRUE(c->isRunning());
  now = 1.25;
  c->handleEvent(key(InputEventType::KeyDown, 38, XKB_KEY_a, "a"));
  now = 1.5;
  c->handleEvent(key(InputEventType::KeyDown, 38, XKB_KEY_a, "a", 0, true));  // auto-repeat
  c->handleEvent(modifiersTo(0x200));  // modifier keys are not wanted
  now = 2.0;
  c->handleEvent(key(InputEventType::KeyUp, 38, XKB_KEY_a, "a"));
  ASSERT_EQ(c->unicodeStrokes().size(), 2);
  const QVariantMap down = entry(c->unicodeStrokes()[0]), up = entry(c->unicodeStrokes()[1]);
  EXPECT_EQ(down.value("character"), QVariant("a"));
  // The stored type is checked apart from the value because toInt() would convert other number
  // types and hide a change.
  EXPECT_EQ(down.value("eventKind").metaType(), QMetaType::fromType<qint32>());
  EXPECT_EQ(down.value("eventKind").toInt(), 1);
  EXPECT_DOUBLE_EQ(down.value("time").toDouble(), 1.25);
  EXPECT_EQ(up.value("eventKind").toInt(), 3);
  EXPECT_DOUBLE_EQ(up.value("time").toDouble(), 2.0);
  // The modifier list holds only its first entry.
  EXPECT_EQ(c->keyStrokes().size(), 1);
  // What was typed must not reach the log, neither in quotes nor at the end of a line.
  for (const QString& line : log.lines()) EXPECT_FALSE(line.contains("\"a\"") || line.endsWith(" a")) << line.toStdString();
}

TEST_F(KeyStrokeCaptureTest, ModifiersOnlyBeginWithTheEmptyMask) {
  // The time is set before make() because the opening entry, with mask 0, is stamped during it:
  // the first expected time is 0.01, not the 3 of the first event.
  now = 0.01;
  auto c = make(false, true);
  now = 3;
  c->handleEvent(modifiersTo(0x200));
  // The mask inside a key event adds no modifier entry; only ModifiersChanged events do.
  c->handleEvent(key(InputEventType::KeyDown, 38, XKB_KEY_A, "A", 0x200));  // characters are not wanted
  now = 4;
  c->handleEvent(modifiersTo(0));
  ASSERT_EQ(c->keyStrokes().size(), 3);
  const quint32 masks[] = {0, 0x200, 0};
  const double times[] = {0.01, 3, 4};
  for (int i = 0; i < 3; ++i) {
    const QVariantMap m = entry(c->keyStrokes()[i]);
    EXPECT_EQ(m.value("modifiers").metaType(), QMetaType::fromType<quint32>());
    EXPECT_EQ(m.value("modifiers").toUInt(), masks[i]);
    EXPECT_DOUBLE_EQ(m.value("time").toDouble(), times[i]);
  }
  EXPECT_TRUE(c->unicodeStrokes().isEmpty());
}

TEST_F(KeyStrokeCaptureTest, NeitherFlagStartsNothing) {
  // With both flags off even the opening empty mask is left out, though make() calls start() as
  // usual.
  auto c = make(false, false);
  EXPECT_FALSE(c->isRunning());
  c->handleEvent(key(InputEventType::KeyDown, 38, XKB_KEY_a, "a"));
  c->handleEvent(modifiersTo(0x200));
  EXPECT_TRUE(c->keyStrokes().isEmpty());
  EXPECT_TRUE(c->unicodeStrokes().isEmpty());
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(KeyStrokeCaptureTest, NothingWhilePausedOrBeforeTheStartAndNoHotKeys) {
  // Built directly instead of through make(), which would call start() before the countdown event
  // could be sent.
  KeyStrokeCapture c(true, true, [this] { return now; });
  c.handleEvent(key(InputEventType::KeyDown, 38, XKB_KEY_a, "a"));  // the countdown: not yet started
  // The filter matches code 35 while the events below carry 33 for the same key, so it must be
  // asked with a translated code, not the event's own keyCode.
  c.setHotKeyFilter([](quint32 code, quint32 mods) { return code == 35 && mods == 0x1800; });  // control+option+P
  c.start(":9999");
  c.setPaused(true);
  c.handleEvent(key(InputEventType::KeyDown, 38, XKB_KEY_a, "a"));
  // A modifier change during the pause is dropped, not made up for on resuming: the modifier list
  // still has one entry at the end.
  c.handleEvent(modifiersTo(0x200));
  c.handleEvent(key(InputEventType::KeyUp, 38, XKB_KEY_a, "a"));
  c.setPaused(false);
  c.handleEvent(key(InputEventType::KeyDown, 33, XKB_KEY_p, "\x10", 0x1800));
  // With mask 0 the filter alone would let this release through, so the capture has to remember
  // that the press was a hot key and drop its release too.
  c.handleEvent(key(InputEventType::KeyUp, 33, XKB_KEY_p, "p", 0));  // released after the modifiers
  // That memory ends with the release: the same key pressed without modifiers is ordinary typing
  // and becomes the one character entry.
  c.handleEvent(key(InputEventType::KeyDown, 33, XKB_KEY_p, "p", 0));  // plain p is typed
  EXPECT_EQ(c.keyStrokes().size(), 1);
  ASSERT_EQ(c.unicodeStrokes().size(), 1);
  EXPECT_EQ(entry(c.unicodeStrokes()[0]).value("character"), QVariant("p"));
}

}  // namespace
}  // namespace tvx::recorder
