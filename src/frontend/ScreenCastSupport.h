#pragma once
// What the desktop's screen casting leaves to the recording front-end on a Wayland session: the
// area that follows the mouse needs the pointer apart from the picture (the cursor metadata of
// the screen-cast service), a single window needs a service that shares windows, and the Mouse
// pane says what a recording gets of the pointer.

#include <QString>

namespace tvx {

// YES when the area that follows the mouse can be recorded; NO with the reason to show.
bool mouseAreaIsOffered(QString* why = nullptr);
// YES when a single window can be recorded (the desktop's screen casting shares windows, as
// wlroots desktops do not); NO with the reason to show.
bool singleWindowIsOffered(QString* why = nullptr);
// The Mouse pane's note on the pointer, empty on X11.
QString mousePanePointerNote();

}  // namespace tvx
