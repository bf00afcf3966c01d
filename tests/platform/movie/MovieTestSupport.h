#pragma once
// Helpers of the movie tests: an independent reader (ffprobe) and the ffmpeg tool.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace tvx::test {

// ffprobe's JSON view of a file: format, streams, chapters (and frames when asked).
inline QJsonObject ffprobe(const QString& path, const QStringList& extra = {}) {
  QProcess p;
  QStringList args = {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", "-show_chapters"};
  args += extra;
  args << path;
  p.start("ffprobe", args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    ADD_FAILURE() << "ffprobe failed on " << path.toStdString() << ": " << p.readAllStandardError().toStdString();
    return {};
  }
  QByteArray err = p.readAllStandardError();
  if (!err.isEmpty()) ADD_FAILURE() << "ffprobe complained: " << err.toStdString();
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Runs the ffmpeg tool; answers whether it succeeded.
inline bool runFfmpeg(const QStringList& args) {
  QProcess p;
  p.start("ffmpeg", QStringList{"-v", "error", "-y"} + args);
  if (!p.waitForFinished(120000) || p.exitCode() != 0) {
    ADD_FAILURE() << "ffmpeg failed: " << p.readAllStandardError().toStdString();
    return false;
  }
  return true;
}

inline QJsonObject stream(const QJsonObject& probe, int index) {
  return probe["streams"].toArray().at(index).toObject();
}

}  // namespace tvx::test
