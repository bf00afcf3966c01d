#pragma once
// Fixtures of the recorded-event tests: cursor pictures, event entries and a screen recording
// whose track carries the six event lists, written by the recorder's layout code.

#include <QBuffer>
#include <QImage>

#include "MovieClipFixtures.h"
#include "recorder/RecordedMovie.h"

namespace tvx::test {

inline QByteArray tiffOf(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(qRgba(255, 0, 0, 255));
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "TIFF"));
  return data;
}

inline QVariantMap at(double t, QVariantMap m) {
  m.insert(QStringLiteral("time"), t);
  return m;
}

// A movie whose screen track carries all six lists, written by the recorder's layout code.
inline QString writeRecordedMovie(const QString& path, const QVariantMap& lists) {
  auto writer = MovieWriter::create(path);
  if (!writer) return {};
  MovieTrackWriter* track = writer->addTrack(TrackKind::Video, 600);
  EXPECT_TRUE(appendFrameNumberFrames(track, 60));
  for (auto it = lists.cbegin(); it != lists.cend(); ++it)
    EXPECT_EQ(recorder::writeEventList(*track, it.key(), it.value().toList()), 0) << it.key().toStdString();
  EXPECT_TRUE(writer->close());
  return path;
}

}  // namespace tvx::test
