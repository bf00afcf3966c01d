#pragma once
// Display names of the stored key codes (virtual key codes of the US keyboard layout).

#include <QString>
#include <QtGlobal>

namespace tvx {

// The name a menu or the hot-key widget shows for a key: the letter, digit or character on the
// key, a word for the named keys ("Return", "Left Arrow", "F13", "KP 5"), otherwise the code in
// lower-case hexadecimal ("c8").
QString NSStringFromKeyCode(quint32 keyCode);

}  // namespace tvx
