#pragma once
// Key symbols, characters and modifier flags of X key codes, through xkbcommon.
//
// Modifier flags use the program's values: command (Super) 0x100, shift 0x200, option (Alt)
// 0x800, control 0x1000. Caps Lock and Num Lock are not modifiers in this sense.

#include <xcb/xcb.h>

#include <QString>
#include <memory>

namespace tvx {

enum ModifierFlag : quint32 {
  kCommandModifier = 0x100,
  kShiftModifier = 0x200,
  kOptionModifier = 0x800,
  kControlModifier = 0x1000,
};
constexpr quint32 kAllModifierFlags = kCommandModifier | kShiftModifier | kOptionModifier | kControlModifier;

// The flags of an X core event state (Shift, Control, Mod1 = Alt, Mod4 = Super).
quint32 modifierFlagsFromCoreState(quint16 state);
// The X core modifier mask for flags (the inverse, with the usual Alt and Super bits).
quint16 coreStateFromModifierFlags(quint32 flags);

// A keymap with its state: what each key press types, as the server's keyboard is set up now.
// Not thread-safe; each event reader keeps its own.
class KeyboardState {
 public:
  struct Key {
    quint32 keySym = 0;               // the symbol with the modifiers in effect
    QString characters;               // what the key types with the modifiers in effect
    QString charactersIgnoringModifiers;  // what it types on its own
    bool isModifierKey = false;       // Shift, Control, Alt, Super, locks and level keys
    quint32 modifiersBefore = 0;      // flags before the key
    quint32 modifiersAfter = 0;       // flags after the key
  };

  // The keyboard of the X server (XKB); null (logged) when it cannot be read.
  static std::unique_ptr<KeyboardState> fromServer(xcb_connection_t* connection);
  // A keymap compiled from layout names (tests, and servers without XKB).
  static std::unique_ptr<KeyboardState> fromNames(const char* layout = "us", const char* variant = "");
  ~KeyboardState();

  // Feed every key press and release in order; the answer describes the key.
  Key press(quint32 keycode);
  Key release(quint32 keycode);
  quint32 modifierFlags() const;
  // X key codes that produce `keySym` at any level, the base level first.
  std::vector<quint32> keycodesForKeySym(quint32 keySym) const;

 private:
  struct Impl;
  explicit KeyboardState(std::unique_ptr<Impl> impl);
  Key update(quint32 keycode, bool down);
  std::unique_ptr<Impl> d;
};

}  // namespace tvx
