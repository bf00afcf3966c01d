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

// Codes of the keys that windows and delegates handle by name.
inline constexpr quint16 kKeyCodeReturn = 36;
inline constexpr quint16 kKeyCodeTab = 48;
inline constexpr quint16 kKeyCodeSpace = 49;
inline constexpr quint16 kKeyCodeDelete = 51;
inline constexpr quint16 kKeyCodeEscape = 53;
inline constexpr quint16 kKeyCodeKeypadEnter = 76;
inline constexpr quint16 kKeyCodeForwardDelete = 117;
inline constexpr quint16 kKeyCodeLeftArrow = 123;
inline constexpr quint16 kKeyCodeRightArrow = 124;
inline constexpr quint16 kKeyCodeDownArrow = 125;
inline constexpr quint16 kKeyCodeUpArrow = 126;

// The X key symbol of a virtual key code; 0 for codes with no key.
quint32 keySymForVirtualKeyCode(quint32 virtualKeyCode);
// The virtual key code of an X key symbol; shifted symbols give their key ("R" and "r" both
// give 15, ":" gives the code of the ";" key).
std::optional<quint32> virtualKeyCodeForKeySym(quint32 keySym);

}  // namespace tvx
