#pragma once
// The key codes the editor window handles itself: space and the four arrows, as the framework's
// Qt-key function reports them.

#include "platform/display/KeyCodes.h"

namespace tvx::editor_keys {

inline constexpr int kSpace = kKeyCodeSpace;
inline constexpr int kLeftArrow = kKeyCodeLeftArrow;
inline constexpr int kRightArrow = kKeyCodeRightArrow;
inline constexpr int kDownArrow = kKeyCodeDownArrow;
inline constexpr int kUpArrow = kKeyCodeUpArrow;

// The keys the window routes to its controller before its own handling.
constexpr bool routedToController(int keyCode) {
  return keyCode == kSpace || (keyCode >= kLeftArrow && keyCode <= kUpArrow);
}

}  // namespace tvx::editor_keys
