#pragma once
// Whether a program can open its windows: Qt ends the process when its X connection fails, so the
// programs ask first and say in one line why they cannot start.

#include <QString>

namespace tvx {

// Empty when the window system Qt will use is reachable (an X server for the default platform,
// or a platform named in QT_QPA_PLATFORM that needs none, such as "offscreen"); otherwise why not.
QString displayUnavailableReason();

}  // namespace tvx
