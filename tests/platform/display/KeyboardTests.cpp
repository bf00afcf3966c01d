// Key symbols, characters and modifier flags from a US keymap (xkbcommon, no X server), click
// counting, and the table between stored key codes and key symbols.

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

#include "platform/display/InputMonitor.h"
#include "platform/display/KeyCodes.h"
#include "platform/display/Keyboard.h"

using namespace tvx;

namespace {

// evdev key codes of a pc105 keyboard.
constexpr quint32 kA = 38, kR = 27, kOne = 10, kShiftL = 50, kControlL = 37, kAltL = 64, kSuperL = 133, kCapsLock = 66;

TEST(Keyboard, KeysTypeWhatTheModifiersSay) {
  auto kb = KeyboardState::fromNames("us");
  ASSERT_TRUE(kb);
  KeyboardState::Key a = kb->press(kA);
  EXPECT_EQ(a.keySym, quint32(XKB_KEY_a));
  EXPECT_EQ(a.characters, QStringLiteral("a"));
  EXPECT_FALSE(a.isModifierKey);
  EXPECT_EQ(a.modifiersBefore, 0u);
  kb->release(kA);

  const KeyboardState::Key shift = kb->press(kShiftL);
  EXPECT_TRUE(shift.isModifierKey);
  EXPECT_EQ(shift.modifiersBefore, 0u);
  EXPECT_EQ(shift.modifiersAfter, quint32(kShiftModifier));
  a = kb->press(kA);
  EXPECT_EQ(a.keySym, quint32(XKB_KEY_A));
  EXPECT_EQ(a.characters, QStringLiteral("A"));
  EXPECT_EQ(a.charactersIgnoringModifiers, QStringLiteral("a"));
  EXPECT_EQ(a.modifiersBefore, quint32(kShiftModifier));
  const KeyboardState::Key one = kb->press(kOne);
  EXPECT_EQ(one.characters, QStringLiteral("!"));
  EXPECT_EQ(one.charactersIgnoringModifiers, QStringLiteral("1"));
  kb->release(kOne);
  kb->release(kA);
  EXPECT_EQ(kb->release(kShiftL).modifiersAfter, 0u);
}

TEST(Keyboard, ModifierFlagsCombine) {
  auto kb = KeyboardState::fromNames("us");
  ASSERT_TRUE(kb);
  kb->press(kControlL);
  kb->press(kAltL);
  EXPECT_EQ(kb->modifierFlags(), quint32(kControlModifier | kOptionModifier));  // 0x1800
  EXPECT_EQ(kb->press(kSuperL).modifiersAfter, quint32(kControlModifier | kOptionModifier | kCommandModifier));
  // Caps Lock is a modifier key but not one of the flags.
  const KeyboardState::Key caps = kb->press(kCapsLock);
  EXPECT_TRUE(caps.isModifierKey);
  EXPECT_EQ(caps.modifiersAfter, caps.modifiersBefore);
}

TEST(Keyboard, SymbolsAreFoundOnTheirKeys) {
  auto kb = KeyboardState::fromNames("us");
  ASSERT_TRUE(kb);
  EXPECT_EQ(kb->keycodesForKeySym(XKB_KEY_r), std::vector<quint32>{kR});
  EXPECT_EQ(kb->keycodesForKeySym(XKB_KEY_R), std::vector<quint32>{kR});  // the shifted level
  EXPECT_TRUE(kb->keycodesForKeySym(0x12345678).empty());
}

struct StateCase {
  quint16 state;
  quint32 flags;
};

TEST(Keyboard, CoreStatesMapToFlagsAndBack) {
  const StateCase cases[] = {
      {0, 0},
      {XCB_MOD_MASK_SHIFT, kShiftModifier},
      {XCB_MOD_MASK_CONTROL, kControlModifier},
      {XCB_MOD_MASK_1, kOptionModifier},
      {XCB_MOD_MASK_4, kCommandModifier},
      {XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, 0x1800},
  };
  for (const StateCase& c : cases) {
    EXPECT_EQ(modifierFlagsFromCoreState(c.state), c.flags) << c.state;
    EXPECT_EQ(coreStateFromModifierFlags(c.flags), c.state) << c.flags;
  }
  // Locks and buttons are not flags.
  EXPECT_EQ(modifierFlagsFromCoreState(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2 | XCB_BUTTON_MASK_1), 0u);
}

TEST(ClickCounter, CountsQuickRepeatsOfOneButtonInOnePlace) {
  ClickCounter c;
  c.setInterval(500);
  c.setDistance(4);
  EXPECT_EQ(c.press(1, {100, 100}, 1000), 1);
  EXPECT_EQ(c.release(1), 1);
  EXPECT_EQ(c.press(1, {102, 99}, 1300), 2);
  EXPECT_EQ(c.release(1), 2);
  EXPECT_EQ(c.press(1, {102, 99}, 1700), 3);
  EXPECT_EQ(c.press(1, {102, 99}, 2300), 1);   // too late
  EXPECT_EQ(c.press(2, {102, 99}, 2400), 1);   // another button
  EXPECT_EQ(c.press(1, {102, 99}, 2500), 1);   // the other button broke the run
  EXPECT_EQ(c.press(1, {110, 99}, 2600), 1);   // moved too far
  // The server's millisecond clock wraps around.
  EXPECT_EQ(c.press(3, {0, 0}, 0xffffff00u), 1);
  EXPECT_EQ(c.press(3, {0, 0}, 0x00000010u), 2);
}

TEST(KeyCodes, StoredCodesAndSymbolsTranslate) {
  struct Case {
    quint32 code;
    quint32 sym;
  };
  const Case cases[] = {{15, XKB_KEY_r},     {3, XKB_KEY_f},      {46, XKB_KEY_m},       {1, XKB_KEY_s},
                        {35, XKB_KEY_p},     {37, XKB_KEY_l},     {8, XKB_KEY_c},        {40, XKB_KEY_k},
                        {0, XKB_KEY_a},      {29, XKB_KEY_0},     {22, XKB_KEY_6},       {41, XKB_KEY_semicolon},
                        {49, XKB_KEY_space}, {53, XKB_KEY_Escape}, {122, XKB_KEY_F1},    {105, XKB_KEY_F13},
                        {123, XKB_KEY_Left}, {126, XKB_KEY_Up},   {117, XKB_KEY_Delete}, {51, XKB_KEY_BackSpace}};
  for (const Case& c : cases) {
    EXPECT_EQ(keySymForVirtualKeyCode(c.code), c.sym) << c.code;
    EXPECT_EQ(virtualKeyCodeForKeySym(c.sym), c.code) << c.code;
  }
  EXPECT_EQ(virtualKeyCodeForKeySym(XKB_KEY_R), 15u);
  EXPECT_EQ(virtualKeyCodeForKeySym(XKB_KEY_colon), 41u);
  EXPECT_EQ(virtualKeyCodeForKeySym(XKB_KEY_bar), 42u);
  EXPECT_EQ(keySymForVirtualKeyCode(10), 0u);   // no key there on a US keyboard
  EXPECT_EQ(keySymForVirtualKeyCode(200), 0u);
  EXPECT_FALSE(virtualKeyCodeForKeySym(XKB_KEY_eacute).has_value());
}

}  // namespace
