#pragma once
// The state a top-level window asks the window manager for when it is mapped (X11's WM_HINTS).

class QWidget;

namespace tvx::ui {

// Before a hidden top-level window is shown again: it is mapped as a normal window, not a
// minimised one, whatever an earlier minimise and the window manager left behind. Does nothing
// for a window on the screen, or off X11.
void forgetMinimisedStartState(QWidget& window);

}  // namespace tvx::ui
