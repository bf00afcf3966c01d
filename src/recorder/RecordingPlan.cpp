#include "recorder/RecordingPlan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace tvx::recorder {

double widenedWidth(double width, double screenWidth) {
  const quint32 w = width > 0 ? quint32(width) : 0;
  if (w % 16 == 0) return width;
  const quint32 wider = (w + 15) & ~quint32(15);
  return wider <= screenWidth ? double(wider) : screenWidth;
}

std::optional<RecordingPlan> planRecording(const QVariantMap& raw, const QList<Screen>& screens, QString* error) {
  QString decodeError;
  std::optional<RecordRequest> r = decodeRecordRequest(raw, &decodeError);
  if (!r) {
    if (error) *error = decodeError;
    return std::nullopt;
  }
  if (r->recordScreenIndex < 0 || r->recordScreenIndex >= screens.size()) {
    if (error)
      *error = QStringLiteral("recordScreenIndex %1 names no connected screen (%2 connected)")
                   .arg(r->recordScreenIndex)
                   .arg(screens.size());
    return std::nullopt;
  }
  RecordingPlan p;
  p.request = *r;
  // A mode we do not know records a fixed area without the frame.
  const bool unknownMode = r->recordMode < 0 || r->recordMode > 3;
  p.mode = unknownMode ? 2 : r->recordMode;
  p.request.recordMode = p.mode;
  p.screen = screens.at(r->recordScreenIndex);
  p.recordRect = r->recordRect;
  p.originalRecordSize = r->recordRect.size();
  if (p.mode != 0) p.recordRect.setWidth(widenedWidth(p.recordRect.width(), p.screen.frame.width()));
  p.recorders = {PlannedRecorder::Screen, PlannedRecorder::ChapterMark, PlannedRecorder::Mouse};
  if (r->recordISight) p.recorders.append(PlannedRecorder::Camera);
  for (PlannedRecorder k : p.recorders)
    if (k != PlannedRecorder::ChapterMark) p.pending.append(k);
  p.frontWindowReader = p.mode == 0;
  p.showFrame = !unknownMode && r->showRecordArea && (p.mode == 2 || p.mode == 3);
  p.mouseFollowLocked = p.mode != 3;
  // X11 desktops draw the wallpaper and the icons in one window: the cover hides both, so
  // either box asks for it.
  p.desktopCover = r->hideDesktop || r->hideDesktopIcons;
  if (raw.contains(kScreenCastRequestKey)) {
    std::optional<ScreenCastGrant> grant = decodeScreenCastGrant(raw.value(kScreenCastRequestKey), error);
    if (!grant) return std::nullopt;
    p.screenCast = std::shared_ptr<ScreenCastGrant>(new ScreenCastGrant(*grant), [](ScreenCastGrant* g) {
      if (g->pipeWireFd >= 0) ::close(g->pipeWireFd);
      delete g;
    });
  }
  if (error) error->clear();
  return p;
}

bool isRecordingPath(const QString& path, const QString& recordingsFolder, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = QStringLiteral("path: %1").arg(why);
    return false;
  };
  if (path.contains(QChar(0))) return fail(QStringLiteral("holds a NUL character"));
  const QFileInfo info(path);
  if (path.isEmpty() || !info.isAbsolute()) return fail(QStringLiteral("not an absolute path"));
  // The path is taken as the file system resolves it: a ".." after a link climbs out of the
  // link's target, so no component may climb (or stand still).
  for (const QString& component : path.split(QLatin1Char('/')))
    if (component == QLatin1String("..") || component == QLatin1String("."))
      return fail(QStringLiteral("has a \"%1\" component").arg(component));
  if (info.fileName().startsWith('.') || info.suffix() != QStringLiteral("mov") || info.completeBaseName().isEmpty())
    return fail(QStringLiteral("not the name of a .mov file"));
  // Its folder, as written or with links resolved, is the recordings folder.
  const QString folder = QDir::cleanPath(recordingsFolder);
  const QString parent = QDir::cleanPath(info.absolutePath());
  const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
  const QString canonicalParent = QFileInfo(parent).canonicalFilePath();
  if (parent != folder && (canonicalFolder.isEmpty() || canonicalParent != canonicalFolder))
    return fail(QStringLiteral("not directly in the recordings folder"));
  if (error) error->clear();
  return true;
}

std::unique_ptr<MovieWriter> createRecordingMovie(const QString& path, const QString& recordingsFolder,
                                                  QString* error, bool journal) {
  if (!isRecordingPath(path, recordingsFolder, error)) return nullptr;
  auto fail = [&](const QString& why) {
    if (error) *error = QStringLiteral("path: %1").arg(why);
    return nullptr;
  };
  // Made by name inside the open recordings folder, never through a link, never over a file.
  const int folder = ::open(QFile::encodeName(recordingsFolder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return fail(QStringLiteral("the recordings folder cannot be opened: %1").arg(strerror(errno)));
  const auto closeFolder = qScopeGuard([folder] { ::close(folder); });
  const QString name = QFileInfo(path).fileName();
  MovieWriterOptions options;
  options.exclusive = true;
  options.journal = journal;
  // The encoding worker hands its samples on instead of waiting for each write.
  options.writeInBackground = true;
  QString why;
  auto movie = MovieWriter::createIn(folder, name, path, options, &why);
  if (!movie) return fail(why);
  // What the folder holds under the name is the file made, and the path leads to it.
  struct stat made = {}, atPath = {};
  const QByteArray nameBytes = QFile::encodeName(name);
  if (::fstatat(folder, nameBytes.constData(), &made, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::stat(QFile::encodeName(path).constData(), &atPath) != 0 || made.st_dev != atPath.st_dev ||
      made.st_ino != atPath.st_ino) {
    movie->abandon();
    ::unlinkat(folder, nameBytes.constData(), 0);
    return fail(QStringLiteral("%1 does not lead to the movie made in the recordings folder").arg(path));
  }
  return movie;
}

}  // namespace tvx::recorder
