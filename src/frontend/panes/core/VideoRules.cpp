/*
 * Small decisions made from the values passed in; only generateSettingsForDisplayRect writes
 * anything, and it stores what seededArea decides. The display-settings lookup tries its
 * candidates one by one through the PATH search.
 */
#include "frontend/panes/core/VideoRules.h"

#include <QDir>
#include <QFileInfo>

#include "frontend/area/core/RecordFlowRules.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx::panes {

QString screenTitle(const QString& productName, const QRectF& frame, int depth, const QString& descriptionFormat) {
  // Each single-argument arg() fills the lowest-numbered marker left, so the order of these calls
  // fixes what %1 to %5 mean in the localized format.
  const QString description = descriptionFormat.arg(int(frame.width()))
                                  .arg(int(frame.height()))
                                  .arg(depth)
                                  .arg(int(frame.x()))
                                  .arg(int(frame.y()));
  // The two-argument arg() fills both markers in one pass, so a "%2" inside a product name stays
  // as it is.
  return QStringLiteral("%1 (%2)").arg(productName, description);
}

int selectedIndexForVideoSource(qint64 videoSource, int count) {
  // As an unsigned number a negative value becomes huge, so one comparison rejects both ends of
  // the range.
  return quint64(videoSource) < quint64(qMax(count, 0)) ? int(videoSource) : -1;
}

std::optional<QRectF> seededArea(const QRectF& screenFrame, const QVariant& stored) {
  QRectF area;
  // Only the size is compared, not the position. On a 1920 x 1080 screen a stored 800 x 600 area
  // stays, while a 2560 x 1440 one gives way to (0, 0, 960, 540).
  if (stored.typeId() == QMetaType::QString && rectFromString(stored.toString(), &area) &&
      screenFrame.width() >= area.width() && screenFrame.height() >= area.height())
    return std::nullopt;
  return QRectF(0, 0, screenFrame.width() * 0.5, screenFrame.height() * 0.5);
}

void generateSettingsForDisplayRect(UserDefaults& defaults, const QRectF& screenFrame) {
  const QString key = area::selectedAreaKey(Rect::fromQt(screenFrame));
  // Nothing is written when the stored area fits, so a user's own area survives repeated scans.
  if (const std::optional<QRectF> area = seededArea(screenFrame, defaults.objectForKey(key)))
    defaults.setString(stringFromRect(*area), key);
}

QString findProgramOnPath(const QString& name, const QString& path) {
  const QString searchPath = path.isEmpty() ? qEnvironmentVariable("PATH") : path;
  for (const QString& dir : searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    const QFileInfo file(QDir(dir).filePath(name));
    // Folders can carry the execute permission too, hence the isFile test.
    if (file.isFile() && file.isExecutable()) return file.absoluteFilePath();
  }
  return {};
}

ProgramCommand displaySettingsCommand(const QString& path) {
  // Here the program field holds a bare name; the command returned carries the full path instead.
  static const ProgramCommand candidates[] = {
      {QStringLiteral("gnome-control-center"), {QStringLiteral("display")}},
      {QStringLiteral("systemsettings"), {QStringLiteral("kcm_kscreen")}},
      {QStringLiteral("xfce4-display-settings"), {}},
      {QStringLiteral("arandr"), {}}};
  for (const ProgramCommand& c : candidates)
    if (const QString found = findProgramOnPath(c.program, path); !found.isEmpty()) return {found, c.arguments};
  return {};
}

}  // namespace tvx::panes
