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
  track->setDimensions(kFixtureWidth, kFixtureHeight);
  VideoEncoderSettings s;
  s.codec = fourCC("rle ");
  s.width = kFixtureWidth;
  s.height = kFixtureHeight;
  s.timeScale = 600;
  auto encoder = VideoEncoder::create(s);
  const uint32_t desc = track->addSampleDescription(encoder->sampleDescription());
  auto buffer = FrameBuffer::create(kFixtureWidth, kFixtureHeight);
  std::vector<EncodedSample> out;
  for (int i = 0; i < 60; ++i) {
    paintFrameNumber(*buffer, i);
    EXPECT_TRUE(encoder->encode(*buffer, i * 20, false, &out));
  }
  EXPECT_TRUE(encoder->complete(60 * 20, &out));
  EXPECT_TRUE(appendEncodedSamples(track, out, desc));
  for (auto it = lists.cbegin(); it != lists.cend(); ++it)
    EXPECT_EQ(recorder::writeEventList(*track, it.key(), it.value().toList()), 0) << it.key().toStdString();
  EXPECT_TRUE(writer->close());
  return path;
}

}  // namespace tvx::test
