/*
 * Answers stateless questions for the style preset controls: which menu row matches a style, which
 * cursor tags apply, where the preset editor opens.
 */
#include "editor/inspector/core/StylePresetRules.h"

#include "clips/BaseVisualization.h"

namespace tvx::inspector {

qsizetype presetItemIndexForUid(const MenuDescription& menu, const QString& uid) {
  if (uid.isEmpty()) return -1;
  for (qsizetype i = 0; i < menu.items.size(); ++i) {
    const MenuItemDescription& item = menu.items.at(i);
    if (item.isSeparator) continue;
    // The cast gives null for an item without a style, which is then passed over.
    const auto* style = dynamic_cast<const BaseVisualization*>(item.representedObject.get());
    if (style && style->uid() == uid) return i;
  }
  return -1;
}

QList<int> cursorKindTags(bool hasRecordedMouseCursorImages) {
  return hasRecordedMouseCursorImages ? QList<int>{0, 1, 2, 3} : QList<int>{1, 2, 3};
}

int shownCursorKindTag(int kind, bool hasRecordedMouseCursorImages) {
  return kind == 0 && !hasRecordedMouseCursorImages ? 1 : kind;
}

Point presetEditorOrigin(const Rect& popupInWindow, Point windowOrigin) {
  // A pop-up at (10, 20), 30 high, in a window at (100, 200) gives (110, 235).
  return Point(popupInWindow.x() + windowOrigin.x, popupInWindow.y() + windowOrigin.y + 0.5f * popupInWindow.height());
}

}  // namespace tvx::inspector
