/*
 * Registers a builder under the name "EditorPreferences" that makes a fresh 480 by 240 view with
 * one label on each call.
 */
#include "frontend/StandInPanes.h"

#include <QLabel>
#include <QWidget>

#include "platform/foundation/Strings.h"
#include "platform/ui/ViewBuilders.h"

namespace tvx {

namespace {

// A fixed-size view with one wrapping label along its top.
ui::NibContents standInNib(QSize size) {
  ui::NibContents nib;
  auto* view = new QWidget;
  view->resize(size);
  auto* label = new QLabel(localizedString(QStringLiteral("StandInPane_Text")), view);
  label->setObjectName(QStringLiteral("standInLabel"));
  label->setWordWrap(true);
  // At width 480 the label is 440 wide, 20 free on either side. Its height is a starting value
  // that resizeTextFields adapts to the text.
  label->setGeometry(20, 20, size.width() - 40, 20);
  nib.topLevel = view;
  nib.outlets.insert(QStringLiteral("view"), view);
  nib.outlets.insert(QStringLiteral("label"), label);
  return nib;
}

}  // namespace

void registerStandInPanes() {
  ui::registerViewBuilder(QStringLiteral("EditorPreferences"), [](Object*) { return standInNib(QSize(480, 240)); });
}

}  // namespace tvx
