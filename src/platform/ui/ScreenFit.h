#pragma once
// Windows fit the screen they open on: the part of it that panels and docks leave free (Qt's
// available geometry), in the logical pixels of the window's scale. A window keeps the size it
// asks for where that fits; otherwise it gets as much as fits, and where even its minimum size
// does not fit, the whole free area (its minimum is lowered to that, so that its views give up
// the space). Its frame, title bar included, is moved inside the free area.

#include <QMargins>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace tvx::ui {

// The frame rectangle (title bar and borders included) of a window whose frame would be
// `frame`, fitted into `available`: the size bounded by the free area but not below `minimum`
// where that fits, then moved inside. `decorations` is the frame's margins around the window's
// contents, so that `minimum` (a contents size) is compared with the frame less them.
QRect fittedFrame(const QRect& frame, const QSize& minimum, const QMargins& decorations, const QRect& available);

// The screen a top-level widget opens on: that of the window it belongs to (a dialog's parent)
// when it has one, else its own, else the primary screen.
QScreen* screenOfWindow(const QWidget* window);

// The margins the window manager puts around the window: known once the window is framed, else
// those of another framed window of this program, else none.
QMargins frameMargins(const QWidget* window);

// Sizes and moves the top-level `window` so that its frame lies within the free area of its
// screen; `preferred` (a contents size) is the size it asks for, the current size when empty.
void fitWindowToScreen(QWidget* window, QSize preferred = QSize());

// From now on every decorated top-level window of the program (main windows, dialogs, message
// boxes, file panels) is fitted when it is shown, and once more when the window manager has
// framed it. Frameless windows (pop-overs, overlays, the area window) place themselves.
// Installing twice changes nothing.
void keepWindowsOnScreen();

}  // namespace tvx::ui
