/*
 * Enters the six sidebar panes in two registries, one for the builders of their views and one for
 * the factories of their classes, then has the preference panes register themselves.
 */
#include "frontend/panes/SetUpPanes.h"

#include "frontend/panes/AudioPane.h"
#include "frontend/panes/CameraPane.h"
#include "frontend/panes/KeyboardPane.h"
#include "frontend/panes/MousePane.h"
#include "frontend/panes/PreferencePanes.h"
#include "frontend/panes/TimerPane.h"
#include "frontend/panes/VideoPane.h"

namespace tvx {

void registerSetUpPanes() {
  registerVideoPaneBuilder();
  registerAudioPaneBuilder();
  registerCameraPaneBuilder();
  registerMousePaneBuilder();
  registerTimerPaneBuilder();
  registerKeyboardPaneBuilder();
  // The class name is the key here, while builders go by the view's name: the mouse pane is
  // "MousePane" here and "Mouse" there. Each call of a factory makes a new pane, owned by the
  // caller.
  registerPaneClass(QStringLiteral("VideoPane"), [] { return std::make_unique<VideoPane>(); });
  registerPaneClass(QStringLiteral("AudioPane"), [] { return std::make_unique<AudioPane>(); });
  registerPaneClass(QStringLiteral("CameraPane"), [] { return std::make_unique<CameraPane>(); });
  registerPaneClass(QStringLiteral("MousePane"), [] { return std::make_unique<MousePane>(); });
  registerPaneClass(QStringLiteral("TimerPane"), [] { return std::make_unique<TimerPane>(); });
  registerPaneClass(QStringLiteral("KeyboardPane"), [] { return std::make_unique<KeyboardPane>(); });
  registerPreferencePanes();
}

}  // namespace tvx
