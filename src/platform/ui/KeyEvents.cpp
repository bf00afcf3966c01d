/*
 * Turns a Qt key into a Mac virtual key code in two steps, with an X key symbol as the link
 * between them. The key and its modifiers select a symbol from the tables here or by arithmetic,
 * and the shared key tables then give the code for that symbol. The event form only unpacks the
 * event, so both entry points agree for the same key and modifiers. No state is kept between
 * calls.
 */
#include "platform/ui/KeyEvents.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include "platform/display/KeyCodes.h"

namespace tvx::ui {

namespace {

struct KeyPair {
  int qt;
  quint32 sym;
};

// Qt keys outside Latin-1 and their X key symbols.
const KeyPair kSpecial[] = {
    {Qt::Key_Escape, XKB_KEY_Escape},     {Qt::Key_Tab, XKB_KEY_Tab},
    {Qt::Key_Backtab, XKB_KEY_Tab},       {Qt::Key_Backspace, XKB_KEY_BackSpace},
    {Qt::Key_Return, XKB_KEY_Return},     {Qt::Key_Enter, XKB_KEY_KP_Enter},
    {Qt::Key_Insert, XKB_KEY_Help},       {Qt::Key_Delete, XKB_KEY_Delete},
    {Qt::Key_Clear, XKB_KEY_Clear},       {Qt::Key_Home, XKB_KEY_Home},
    {Qt::Key_End, XKB_KEY_End},           {Qt::Key_Left, XKB_KEY_Left},
    {Qt::Key_Up, XKB_KEY_Up},             {Qt::Key_Right, XKB_KEY_Right},
    {Qt::Key_Down, XKB_KEY_Down},         {Qt::Key_PageUp, XKB_KEY_Prior},
    {Qt::Key_PageDown, XKB_KEY_Next},     {Qt::Key_Shift, XKB_KEY_Shift_L},
    {Qt::Key_Control, XKB_KEY_Control_L}, {Qt::Key_Meta, XKB_KEY_Super_L},
    {Qt::Key_Alt, XKB_KEY_Alt_L},         {Qt::Key_CapsLock, XKB_KEY_Caps_Lock},
    {Qt::Key_NumLock, XKB_KEY_Num_Lock},  {Qt::Key_Help, XKB_KEY_Help},
};

// Keypad keys: Qt reports the character with the keypad modifier.
const KeyPair kKeypad[] = {
    {Qt::Key_0, XKB_KEY_KP_0},         {Qt::Key_1, XKB_KEY_KP_1},
    {Qt::Key_2, XKB_KEY_KP_2},         {Qt::Key_3, XKB_KEY_KP_3},
    {Qt::Key_4, XKB_KEY_KP_4},         {Qt::Key_5, XKB_KEY_KP_5},
    {Qt::Key_6, XKB_KEY_KP_6},         {Qt::Key_7, XKB_KEY_KP_7},
    {Qt::Key_8, XKB_KEY_KP_8},         {Qt::Key_9, XKB_KEY_KP_9},
    {Qt::Key_Period, XKB_KEY_KP_Decimal}, {Qt::Key_Asterisk, XKB_KEY_KP_Multiply},
    {Qt::Key_Plus, XKB_KEY_KP_Add},    {Qt::Key_Minus, XKB_KEY_KP_Subtract},
    {Qt::Key_Slash, XKB_KEY_KP_Divide}, {Qt::Key_Equal, XKB_KEY_KP_Equal},
    {Qt::Key_Enter, XKB_KEY_KP_Enter},
};

quint32 keySymForQtKey(int key, Qt::KeyboardModifiers modifiers) {
  // The keypad table comes first because Qt gives the digit 5 the same key value on both blocks:
  // with the modifier it becomes XKB_KEY_KP_5, without it the plain character 0x35 further down. A
  // keypad key that is not in this table, such as Home, falls through to the other rules.
  if (modifiers & Qt::KeypadModifier)
    for (const KeyPair& k : kKeypad)
      if (k.qt == key) return k.sym;
  for (const KeyPair& k : kSpecial)
    if (k.qt == key) return k.sym;
  // Both sets number F1 to F20 consecutively, so the offset carries over: Key_F5 is four past
  // Key_F1 and gives XKB_KEY_F5.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F20) return XKB_KEY_F1 + quint32(key - Qt::Key_F1);
  // Latin-1 keys: Qt's key value is the character, which is also its X key symbol.
  if (key >= 0x20 && key <= 0xff) return quint32(key);
  // Zero stands for "no symbol"; the caller turns it into an empty result.
  return 0;
}

}  // namespace

std::optional<quint16> macKeyCodeForQtKey(int qtKey, Qt::KeyboardModifiers modifiers) {
  const quint32 sym = keySymForQtKey(qtKey, modifiers);
  if (!sym) return std::nullopt;
  // Two keys give Enter; the keypad's is 76 (52 is the laptop key the table lists first).
  if (sym == XKB_KEY_KP_Enter) return kKeyCodeKeypadEnter;
  if (auto code = virtualKeyCodeForKeySym(sym)) return quint16(*code);
  return std::nullopt;
}

std::optional<quint16> macKeyCodeForKeyEvent(const QKeyEvent& event) {
  return macKeyCodeForQtKey(event.key(), event.modifiers());
}

}  // namespace tvx::ui
