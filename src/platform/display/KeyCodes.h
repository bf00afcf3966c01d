#pragma once
// The program's stored key codes and X key symbols.
//
// Hot keys are stored as virtual key codes of the US keyboard layout (R is 15, F is 3, the
// arrow keys 123 to 126, ...), which name a key by its place on the keyboard. The hot-key
// grabs and the key events of the display layer speak X key symbols. These two functions
// translate between them; a letter's symbol is its lower-case one.

#include <QtGlobal>
#include <optional>

namespace tvx {

// The X key symbol of a virtual key code; 0 for codes with no key.
quint32 keySymForVirtualKeyCode(quint32 virtualKeyCode);
// The virtual key code of an X key symbol; shifted symbols give their key ("R" and "r" both
// give 15, ":" gives the code of the ";" key).
std::optional<quint32> virtualKeyCodeForKeySym(quint32 keySym);

}  // namespace tvx
