#pragma once
// The geometry of one inspector group view, apart from its widget: the 20-point title bar, the
// disclosure triangle, collapsing to the title bar and back, the row of effect buttons at the top
// right, the title-bar hit test and the audio-presets pull-down's menu. The group view is not
// flipped: all coordinates here are y up, with the title bar at the top edge.

#include "platform/graphics/GeometryTypes.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace tvx::inspector {

// Options of a group view, a bit set given at creation.
enum GroupOption : int {
  kOptionCenterButton = 1,
  kOptionMaskButton = 2,
  kOptionPresetsPullDown = 4,
};

// A Core Image effect's group shows the mask button, and the centre button when its filter has a
// centre; an audio unit's group shows the presets pull-down when the unit has presets.
constexpr int effectGroupOptions(bool hasCenter) {
  return hasCenter ? (kOptionCenterButton | kOptionMaskButton) : kOptionMaskButton;
}
constexpr int audioUnitGroupOptions(bool hasPresets) { return hasPresets ? kOptionPresetsPullDown : 0; }

// Where the optional controls sit for a view of width `width` and height `height`.
struct ButtonRow {
  std::optional<Rect> mask;
  std::optional<Rect> center;
  std::optional<Rect> presets;
};
ButtonRow buttonRow(float width, float height, int options);

class GroupViewGeometry {
 public:
  static constexpr float kTitleBarHeight = 20;

  // A new group view framing content of size `content`, shown expanded or collapsed.
  GroupViewGeometry(Size content, bool expanded);

  float width() const { return width_; }
  float height() const { return height_; }
  bool isExpanded() const { return expanded_; }
  Rect triangleFrame() const { return triangle_; }
  // The full height, remembered while collapsed.
  float originalHeight() const { return h_; }
  float originalHeightWithoutTitleBar() const { return h_ - kTitleBarHeight; }

  // The frame and triangle changes of collapsing and expanding; `isExpanded` is left to
  // `toggle`, as the disclosure button does.
  void collapse();
  void expand();
  // The disclosure button: expands a collapsed view, collapses an expanded one.
  void toggle();
  // The frame takes the content's size plus the title bar (audio unit views bring their own).
  void adjustToContentSize(Size content);
  void setWidth(float width) { width_ = width; }

  // Whether a point in the view's coordinates lies in the title bar; the edges are half-open, so
  // the top edge itself (y = height) is outside.
  bool titleBarContains(Point p) const;

 private:
  float width_ = 0;
  float height_ = 0;
  float h_ = 0;
  bool expanded_ = true;
  Rect triangle_;
};

// The new origin y of a view dragged vertically from `downY` to `eventY` (both view coordinates).
constexpr float verticalDragOriginY(float originY, float downY, float eventY) {
  return originY - (downY - eventY);
}

// The audio-presets pull-down's menu: item 0 is the pull-down's face (no title, no action); one
// item per preset follows, so preset i is item i + 1.
struct PresetMenuItem {
  QString title;
  int presetNumber = -1;  // -1 for the face
  bool checked = false;
};

class PresetMenu {
 public:
  // Presets as the clip lists them: dictionaries with "presetName" and "presetNumber".
  explicit PresetMenu(const QVariantList& presets);
  const QList<PresetMenuItem>& items() const { return items_; }
  // Puts the check mark on preset `index` (item index + 1); an index outside the list is ignored.
  void checkPresetAtIndex(int index);
  // The preset number of menu item `item`, or nothing for the face or an item outside the menu.
  std::optional<int> presetNumberOfItem(int item) const;

 private:
  QList<PresetMenuItem> items_;
};

}  // namespace tvx::inspector
