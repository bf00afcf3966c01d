#include "recorder/RecordingPlan.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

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
  p.desktopCover = r->hideDesktop;
  if (error) error->clear();
  return p;
}

bool isRecordingPath(const QString& path, const QString& recordingsFolder, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = QStringLiteral("path: %1").arg(why);
    return false;
  };
  const QFileInfo info(path);
  if (path.isEmpty() || !info.isAbsolute()) return fail(QStringLiteral("not an absolute path"));
  if (info.fileName().startsWith('.') || info.suffix() != QStringLiteral("mov") || info.completeBaseName().isEmpty())
    return fail(QStringLiteral("not the name of a .mov file"));
  // Compared as written and with the folder's links resolved, never the file's own.
  const QString folder = QDir::cleanPath(recordingsFolder);
  const QString parent = QDir::cleanPath(info.absolutePath());
  const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
  const QString canonicalParent = QFileInfo(parent).canonicalFilePath();
  if (parent != folder && (canonicalFolder.isEmpty() || canonicalParent != canonicalFolder))
    return fail(QStringLiteral("not directly in the recordings folder"));
  if (QDir::cleanPath(path) != QDir(parent).filePath(info.fileName()))
    return fail(QStringLiteral("not directly in the recordings folder"));
  if (error) error->clear();
  return true;
}

std::unique_ptr<MovieWriter> createRecordingMovie(const QString& path, const QString& recordingsFolder,
                                                  QString* error) {
  if (!isRecordingPath(path, recordingsFolder, error)) return nullptr;
  MovieWriterOptions options;
  options.exclusive = true;
  QString why;
  auto movie = MovieWriter::create(path, options, &why);
  if (!movie && error) *error = QStringLiteral("path: %1").arg(why);
  return movie;
}

}  // namespace tvx::recorder
