#pragma once
// The rules of the style preset groups apart from their widgets: which pop-up item shows the
// style in use, which cursor kinds a clip offers, which of the key group's controls are
// enabled, and where the preset editor opens.

#include <QList>
#include <QString>

#include "clips/VisualizationMenu.h"
#include "platform/graphics/GeometryTypes.h"

namespace tvx::inspector {

// The first item, in menu order and skipping separators, whose style has that identifier; -1
// when none has (the pop-up then shows no selection).
qsizetype presetItemIndexForUid(const MenuDescription& menu, const QString& uid);

// The cursor kinds of the kind pop-up, by tag, in order: 0 the recorded cursor images (only
// when the clip has them), 1 the arrow picture, 2 the ring mark, 3 the dot mark.
QList<int> cursorKindTags(bool hasRecordedMouseCursorImages);
// The tag the kind pop-up shows for a clip's cursor kind: the kind itself, except the recorded
// cursor of a clip without recorded cursor pictures, which draws the arrow picture instead (and
// which the pop-up does not offer): the arrow, so that the pop-up is never blank.
int shownCursorKindTag(int kind, bool hasRecordedMouseCursorImages);

// The key group's controls: the key-strokes check box and the preset pop-up need recorded key
// strokes, the modifiers check box recorded modifier events.
struct KeyGroupEnabling {
  bool keystrokesCheckbox = false;
  bool presetPopup = false;
  bool modifiersCheckbox = false;
  bool operator==(const KeyGroupEnabling&) const = default;
};
constexpr KeyGroupEnabling keyGroupEnabling(bool canVisualizeKeystrokes, bool canVisualizeModifiers) {
  return {canVisualizeKeystrokes, canVisualizeKeystrokes, canVisualizeModifiers};
}

// The preset editor's origin on the y-up screen: the pop-up's left edge at its vertical middle
// (`popupInWindow` is the pop-up's frame in y-up window coordinates, `windowOrigin` the window
// frame's y-up screen origin). The editor opens from direction 3, to the left of that point.
constexpr int kPresetEditorDirection = 3;
Point presetEditorOrigin(const Rect& popupInWindow, Point windowOrigin);

}  // namespace tvx::inspector
