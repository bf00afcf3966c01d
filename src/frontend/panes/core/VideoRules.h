#pragma once
// The Video pane's rules, apart from any widget: a screen's title in the chooser, which item a
// stored "videoSource" selects, the recording area seeded for a screen, and the program that
// opens the desktop's display settings.

#include <QString>
#include <QStringList>
#include <optional>

#include "platform/display/Screens.h"

namespace tvx {
class UserDefaults;
}

namespace tvx::panes {

// "<product name> (<description>)", the description being `descriptionFormat` filled with
// width, height, bits per pixel, x and y of the frame, each truncated to an integer.
QString screenTitle(const QString& productName, const QRectF& frame, int depth, const QString& descriptionFormat);
// The chooser item of a stored "videoSource": -1 unless 0 <= value < count.
int selectedIndexForVideoSource(qint64 videoSource, int count);

// The area to store for a screen (global frame F), or nothing when the stored one fits: with
// no stored area, one that does not parse, or one wider or taller than the screen, the
// screen's lower-left quarter in the screen's own coordinates, (0, 0, w / 2, h / 2).
std::optional<QRectF> seededArea(const QRectF& screenFrame, const QVariant& stored);
// Applies seededArea to the defaults under the frame's ".selectedArea" key.
void generateSettingsForDisplayRect(UserDefaults& defaults, const QRectF& screenFrame);

// A program and its arguments, started without a shell.
struct ProgramCommand {
  QString program;  // the full path found on PATH
  QStringList arguments;
  bool isValid() const { return !program.isEmpty(); }
};
// The full path of the executable `name` in the first folder of `path` (a PATH value; empty:
// this process's PATH) that holds one; empty when none does.
QString findProgramOnPath(const QString& name, const QString& path = {});
// The first of the desktops' display-settings programs found on `path` (a PATH value; empty:
// this process's PATH), in the order GNOME, KDE, Xfce, arandr; invalid when none is.
ProgramCommand displaySettingsCommand(const QString& path = {});

}  // namespace tvx::panes
