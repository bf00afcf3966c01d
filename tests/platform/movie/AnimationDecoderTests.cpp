// Our Animation decoder beside what the encoder tests check (every frame back exactly, through it
// and through libavcodec's): a damaged sample is refused whole and leaves the picture as it was,
// and a frame the frame reader handed out is never written while someone holds it, however the
// frames are asked for.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstring>
#include <set>
#include <vector>

#include "MovieTestSupport.h"
#include "platform/movie/AnimationDecoder.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/FrameBuffer.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"

namespace tvx {
namespace {

// A sample of 4 × 2 pixels at 32 bits: the size, the band header (unless `whole`), the lines.
QByteArray sample(std::vector<uint8_t> lines, int first = 0, int count = 2, bool whole = false) {
  std::vector<uint8_t> b = {0, 0, 0, 0};
  if (whole) {
    b.insert(b.end(), {0x00, 0x00});
  } else {
    b.insert(b.end(), {0x00, 0x08, uint8_t(first >> 8), uint8_t(first), 0, 0, uint8_t(count >> 8), uint8_t(count), 0, 0});
  }
  b.insert(b.end(), lines.begin(), lines.end());
  const uint32_t n = uint32_t(b.size());
  b[0] = uint8_t(n >> 24), b[1] = uint8_t(n >> 16), b[2] = uint8_t(n >> 8), b[3] = uint8_t(n);
  return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// One line: no skip, two literal pixels (A R G B each), the end.
const std::vector<uint8_t> kTwoPixels = {1, 2, 0xff, 0x10, 0x20, 0x30, 0xff, 0x40, 0x50, 0x60, 0xff};

std::vector<uint8_t> twice(const std::vector<uint8_t>& line) {
  std::vector<uint8_t> v = line;
  v.insert(v.end(), line.begin(), line.end());
  return v;
}

// The movie layer's decoder of 4 × 2 Animation pictures at 32 bits.
std::unique_ptr<VideoDecoder> smallDecoder() {
  VideoEncoderSettings settings;
  settings.codec = fourCC("rle ");
  settings.width = 4;
  settings.height = 2;
  auto encoder = VideoEncoder::create(settings);
  SampleDescription description;
  QString why;
  if (!encoder || !parseSampleDescription(encoder->sampleDescription(), TrackKind::Video, &description, &why)) return nullptr;
  auto config = CodecConfig::fromDescription(description);
  return config ? VideoDecoder::create(*config) : nullptr;
}

TEST(AnimationDecoder, ADamagedSampleIsRefusedWholeAndLeavesThePictureAsItWas) {
  struct Case {
    const char* what;
    QByteArray data;
  };
  const QByteArray good = sample(twice(kTwoPixels));
  const std::vector<Case> cases = {
      {"a band past the last line", sample(twice(kTwoPixels), 1, 2)},
      {"a band starting below the picture", sample(kTwoPixels, 3, 0)},
      {"literals past the line's end", sample({3, 3, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 0xff, 1, 0xff})},
      {"a run past the line's end", sample({1, uint8_t(-5), 9, 9, 9, 9, 0xff, 1, 0xff})},
      {"a skip past the line's end", sample({6, 0xff, 1, 0xff})},
      {"a skip code past the line's end", sample({1, 0, 10, 0xff, 1, 0xff})},
      {"the data ending inside a literal", good.left(good.size() - 5)},
      {"the data ending before the last line's end", good.left(good.size() - 1)},
      {"the data ending before a line", sample(kTwoPixels)},
      {"a band header without its band", sample({}, 0, 0).left(10)},
  };
  // A key frame first: the whole picture in one colour.
  std::vector<uint8_t> fill = {1, uint8_t(-4), 0xff, 0x0a, 0x0b, 0x0c, 0xff};
  const QByteArray key = sample(twice(fill), 0, 2, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnimationDecoder decoder(4, 2, 32);
    AnimationDecoder::Lines lines;
    QString why;
    EXPECT_FALSE(decoder.check(reinterpret_cast<const uint8_t*>(c.data.constData()), size_t(c.data.size()), &lines, &why));
    EXPECT_FALSE(why.isEmpty());
    // Through the movie layer's decoder: counted as a failure, and the frame before stays.
    auto video = smallDecoder();
    ASSERT_TRUE(video);
    int64_t shown = -1;
    ASSERT_TRUE(video->send(key, 0, 0));
    ASSERT_TRUE(video->receive(&shown));
    EXPECT_FALSE(video->send(c.data, 20, 20));
    EXPECT_EQ(video->errorCount(), 1u);
    EXPECT_FALSE(video->receive(&shown));
    auto out = FrameBuffer::create(4, 2);
    ASSERT_TRUE(video->convert(out.get()));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(out->pixel(x, y), 0xff0a0b0cu) << x << "," << y;
  }
  // The undamaged sample: both lines, two pixels of each, the others as they were.
  AnimationDecoder decoder(4, 2, 32);
  AnimationDecoder::Lines lines;
  QString why;
  ASSERT_TRUE(decoder.check(reinterpret_cast<const uint8_t*>(good.constData()), size_t(good.size()), &lines, &why))
      << why.toStdString();
  EXPECT_EQ(lines.first, 0);
  EXPECT_EQ(lines.end, 2);
  auto picture = FrameBuffer::create(4, 2);
  picture->fill(0x11223344u);
  decoder.apply(reinterpret_cast<const uint8_t*>(good.constData()), size_t(good.size()), *picture, false);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(picture->pixel(0, y), 0xff102030u);
    EXPECT_EQ(picture->pixel(1, y), 0xff405060u);
    EXPECT_EQ(picture->pixel(2, y), 0x11223344u);
  }
}

// A page of lines with a block that moves and changes colour; alpha varies in the block.
uint32_t picture(int x, int y, int i) {
  const int bx = 3 + 4 * i, by = 2 + 2 * i;
  if (x >= bx && x < bx + 12 && y >= by && y < by + 9) return uint32_t(0x40 + 16 * i) << 24 | uint32_t(10 * i) << 8;
  return y % 5 < 3 && (x + y) % 7 < 3 ? 0xff202020u : 0xfff0f0e8u;
}

bool samePicture(const FrameBuffer& got, int frame, std::string* first) {
  for (int y = 0; y < got.height(); ++y)
    for (int x = 0; x < got.width(); ++x)
      if (got.pixel(x, y) != (picture(x, y, frame) | 0xff000000u)) {
        *first = "at " + std::to_string(x) + "," + std::to_string(y);
        return false;
      }
  return true;
}

TEST(AnimationFrames, AHeldFrameIsNeverWrittenAndFramesComeRightInAnyOrder) {
  QTemporaryDir dir;
  const QString file = dir.filePath("screen.mov");
  constexpr int w = 64, h = 48, frames = 12;
  ASSERT_TRUE(test::writeAnimationMovie(file, w, h, frames, 30, 5, picture));
  auto movie = MovieFile::open(file);
  ASSERT_TRUE(movie);
  QString error;
  auto reader = VideoFrameReader::create(*movie->track(0), 1, &error);
  ASSERT_TRUE(reader) << error.toStdString();
  reader->setOpaque(true);
  std::string first;
  // Every frame in turn, all of them held: each comes in a buffer of its own.
  std::vector<FrameBufferRef> held;
  for (int i = 0; i < frames; ++i) {
    int64_t shown = -1;
    FrameBufferRef f = reader->sharedFrameAtMediaTime(i * 20 + 3, &shown, &error);
    ASSERT_TRUE(f) << error.toStdString();
    EXPECT_EQ(shown, i * 20);
    EXPECT_TRUE(samePicture(*f, i, &first)) << "frame " << i << " " << first;
    for (const auto& other : held) EXPECT_NE(other.get(), f.get()) << "frame " << i;
    held.push_back(f);
  }
  for (int i = 0; i < frames; ++i) EXPECT_TRUE(samePicture(*held[size_t(i)], i, &first)) << "held frame " << i << " " << first;
  held.clear();
  // In any order, one held at a time or none: a few buffers serve, each frame right (forward
  // from where decoding stands, back from a sync sample, the same frame again).
  std::set<const FrameBuffer*> buffers;
  FrameBufferRef kept;
  int keptFrame = -1;
  for (int i : {11, 3, 4, 6, 9, 0, 10, 10, 2, 7}) {
    FrameBufferRef f = reader->sharedFrameAtMediaTime(i * 20, nullptr, &error);
    ASSERT_TRUE(f) << error.toStdString();
    EXPECT_TRUE(samePicture(*f, i, &first)) << "frame " << i << " " << first;
    if (kept) { EXPECT_TRUE(samePicture(*kept, keptFrame, &first)) << "held frame " << keptFrame << " " << first; }
    buffers.insert(f.get());
    if (i % 2) kept = f, keptFrame = i;
  }
  EXPECT_LE(buffers.size(), 3u);
  // A copy into the caller's buffer is the same picture.
  auto out = FrameBuffer::create(w, h);
  ASSERT_TRUE(reader->frameAtMediaTime(5 * 20, out.get(), nullptr, &error)) << error.toStdString();
  EXPECT_TRUE(samePicture(*out, 5, &first)) << first;
}

}  // namespace
}  // namespace tvx
