#pragma once
// Qt key events as the Mac virtual key codes that delegates and stored settings speak (the
// US keyboard's key places of platform/display/KeyCodes.h): 36 Return, 48 Tab, 49 space,
// 51 Delete (Backspace), 53 Escape, 117 Forward Delete, 123 left, 124 right, 125 down, 126 up,
// letters and digits by their key (A is 0, R is 15, 1 is 18), function keys, keypad keys.
//
// One function serves every window (image browser, update window, media library), so a key
// has the same code everywhere. Modifiers: Command is Ctrl, Option is Alt (see
// isCommandDown).

#include <QKeyEvent>
#include <QtGlobal>
#include <optional>

#include "platform/display/KeyCodes.h"

namespace tvx::ui {

// The named codes live with the key tables (platform/display/KeyCodes.h), where code that
// must not link widgets reads them too.
using tvx::kKeyCodeDelete;
using tvx::kKeyCodeDownArrow;
using tvx::kKeyCodeEscape;
using tvx::kKeyCodeForwardDelete;
using tvx::kKeyCodeKeypadEnter;
using tvx::kKeyCodeLeftArrow;
using tvx::kKeyCodeReturn;
using tvx::kKeyCodeRightArrow;
using tvx::kKeyCodeSpace;
using tvx::kKeyCodeTab;
using tvx::kKeyCodeUpArrow;

// The key code of a Qt key (a Qt::Key value); `modifiers` tells keypad keys apart
// (Qt::KeypadModifier). Nothing for keys without a place on the keyboard.
std::optional<quint16> macKeyCodeForQtKey(int qtKey, Qt::KeyboardModifiers modifiers = {});
std::optional<quint16> macKeyCodeForKeyEvent(const QKeyEvent& event);

// The Mac modifier keys on a PC keyboard.
inline bool isCommandDown(Qt::KeyboardModifiers m) { return m & Qt::ControlModifier; }
inline bool isShiftDown(Qt::KeyboardModifiers m) { return m & Qt::ShiftModifier; }
inline bool isOptionDown(Qt::KeyboardModifiers m) { return m & Qt::AltModifier; }

}  // namespace tvx::ui
