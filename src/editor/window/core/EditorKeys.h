#pragma once
// The key codes the editor window handles itself, as the framework's Qt-key function reports
// them (platform/ui/KeyEvents.h): space and the four arrows.

namespace tvx::editor_keys {

inline constexpr int kSpace = 49;
inline constexpr int kLeftArrow = 123;
inline constexpr int kRightArrow = 124;
inline constexpr int kDownArrow = 125;
inline constexpr int kUpArrow = 126;

// The keys the window routes to its controller before its own handling.
constexpr bool routedToController(int keyCode) {
  return keyCode == kSpace || (keyCode >= kLeftArrow && keyCode <= kUpArrow);
}

}  // namespace tvx::editor_keys
