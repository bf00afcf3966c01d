/*
 * Computes the frame, disclosure triangle and button rectangles of a group view, plus its presets
 * menu. height_ is the height in use and h_ the full height to return to, so collapse saves one
 * into the other and expand copies it back, while toggle picks between them by expanded_.
 */
#include "editor/inspector/core/InspectorGroupGeometry.h"

namespace tvx::inspector {

namespace {
constexpr float kButtonWidth = 32;
constexpr float kButtonHeight = 16;
constexpr float kTriangleSize = 32;
}  // namespace

// Buttons fill from the right edge inwards. At width 300 with all options, mask starts at x 258,
// center at 216 and presets at 184; without the mask the next button takes 258.
ButtonRow buttonRow(float width, float height, int options) {
  ButtonRow row;
  const float y = height - 18;
  float right = width - 10;
  if (options & kOptionMaskButton) {
    row.mask = Rect(width - 42, y, kButtonWidth, kButtonHeight);
    right = width - 52;
  }
  if (options & kOptionCenterButton) {
    row.center = Rect(right - kButtonWidth, y, kButtonWidth, kButtonHeight);
    right -= kButtonWidth;
  }
  if (options & kOptionPresetsPullDown) row.presets = Rect(right - kButtonWidth, y, kButtonWidth, kButtonHeight);
  return row;
}

GroupViewGeometry::GroupViewGeometry(Size content, bool expanded) : expanded_(expanded) {
  width_ = content.width;
  height_ = kTitleBarHeight + content.height;
  h_ = height_;
  // The 32-point square is centred on the title bar: 26 is half the bar plus half the square.
  triangle_ = Rect(0, height_ - 26, kTriangleSize, kTriangleSize);
  if (!expanded) {
    height_ = kTitleBarHeight;
    triangle_ = Rect(0, kTitleBarHeight - 26, kTriangleSize, kTriangleSize);
  }
}

// Call it only on an expanded view: a second call would store 20 in h_ and lose the full height.
void GroupViewGeometry::collapse() {
  h_ = height_;
  height_ = kTitleBarHeight;
  triangle_ = Rect(0, -6, kTriangleSize, kTriangleSize);
}

void GroupViewGeometry::expand() {
  height_ = h_;
  triangle_ = Rect(0, h_ - 26, kTriangleSize, kTriangleSize);
}

void GroupViewGeometry::toggle() {
  if (expanded_)
    collapse();
  else
    expand();
  expanded_ = !expanded_;
}

void GroupViewGeometry::adjustToContentSize(Size content) {
  width_ = content.width;
  height_ = content.height + kTitleBarHeight;
  if (expanded_) h_ = height_;
}

bool GroupViewGeometry::titleBarContains(Point p) const {
  return p.x >= 0 && p.x < width_ && p.y >= height_ - kTitleBarHeight && p.y < height_;
}

PresetMenu::PresetMenu(const QVariantList& presets) {
  items_.append(PresetMenuItem{});
  for (const QVariant& entry : presets) {
    const QVariantMap preset = entry.toMap();
    bool ok = false;
    const int number = preset.value(QStringLiteral("presetNumber")).toInt(&ok);
    // A preset without a readable number gets -1, for which presetNumberOfItem returns nothing.
    items_.append(PresetMenuItem{preset.value(QStringLiteral("presetName")).toString(), ok ? number : -1, false});
  }
}

void PresetMenu::checkPresetAtIndex(int index) {
  if (index < 0 || index + 1 >= items_.size()) return;
  items_[index + 1].checked = true;
}

std::optional<int> PresetMenu::presetNumberOfItem(int item) const {
  if (item <= 0 || item >= items_.size() || items_[item].presetNumber < 0) return std::nullopt;
  return items_[item].presetNumber;
}

}  // namespace tvx::inspector
