#include "frontend/panes/SetUpPanes.h"

#include "frontend/panes/KeyboardPane.h"
#include "frontend/panes/MousePane.h"
#include "frontend/panes/PreferencePanes.h"
#include "frontend/panes/TimerPane.h"

namespace tvx {

void registerSetUpPanes() {
  registerMousePaneBuilder();
  registerTimerPaneBuilder();
  registerKeyboardPaneBuilder();
  registerPaneClass(QStringLiteral("MousePane"), [] { return std::make_unique<MousePane>(); });
  registerPaneClass(QStringLiteral("TimerPane"), [] { return std::make_unique<TimerPane>(); });
  registerPaneClass(QStringLiteral("KeyboardPane"), [] { return std::make_unique<KeyboardPane>(); });
  registerPreferencePanes();
}

}  // namespace tvx
