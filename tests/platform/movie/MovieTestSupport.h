#pragma once
// Helpers of the movie tests: an independent reader (ffprobe), the ffmpeg tool, and movies of
// one Animation track.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

#include "platform/movie/Codecs.h"
#include "platform/movie/MovieWriter.h"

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

// Writes a movie of one Animation track (32-bit with alpha, as the recorder writes its screen)
// of `frames` pictures `pixel(x, y, frame)`, `fps` a second, a key frame at least every
// `keyFrameInterval`, the track placed by `matrix`; answers whether it could.
inline bool writeAnimationMovie(const QString& path, int width, int height, int frames, int fps, int keyFrameInterval,
                                const std::function<uint32_t(int x, int y, int frame)>& pixel,
                                const Matrix& matrix = Matrix()) {
  auto movie = MovieWriter::create(path);
  VideoEncoderSettings s;
  s.codec = fourCC("rle ");
  s.width = width;
  s.height = height;
  s.keyFrameInterval = keyFrameInterval;
  auto encoder = VideoEncoder::create(s);
  if (!movie || !encoder) return false;
  MovieTrackWriter* track = movie->addTrack(TrackKind::Video, 600);
  track->setDimensions(uint32_t(width), uint32_t(height));
  track->setMatrix(matrix);
  const uint32_t description = track->addSampleDescription(encoder->sampleDescription());
  auto frame = FrameBuffer::create(width, height);
  std::vector<EncodedSample> samples;
  for (int i = 0; i < frames; ++i) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) frame->setPixel(x, y, pixel(x, y, i));
    if (!encoder->encode(*frame, int64_t(i) * 600 / fps, false, &samples)) return false;
  }
  return encoder->complete(int64_t(frames) * 600 / fps, &samples) && appendEncodedSamples(track, samples, description) &&
         movie->close();
}

// The file with the creation and modification dates of its movie, track and media headers set
// to zero (they are the moment of closing).
inline QByteArray withoutDates(QByteArray bytes) {
  const qsizetype moov = bytes.lastIndexOf("moov");
  for (const char* type : {"mvhd", "tkhd", "mdhd"})
    for (qsizetype at = bytes.indexOf(type, moov); at >= 0; at = bytes.indexOf(type, at + 4))
      for (int i = 8; i < 16; ++i) bytes[at + i] = 0;
  return bytes;
}

}  // namespace tvx::test
