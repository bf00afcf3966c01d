#pragma once
// What the desktop's screen casting leaves to the recording front-end on a Wayland session: the
// area that follows the mouse needs the pointer apart from the picture (the cursor metadata of
// the screen-cast service), and the Mouse pane says what a recording gets of the pointer.

#include <QString>

namespace tvx {

// YES when the area that follows the mouse can be recorded; NO with the reason to show.
bool mouseAreaIsOffered(QString* why = nullptr);
// The Mouse pane's note on the pointer, empty on X11.
QString mousePanePointerNote();

}  // namespace tvx
