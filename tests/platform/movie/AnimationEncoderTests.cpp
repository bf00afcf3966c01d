// The Animation ('rle ') encoder, checked through libavcodec's decoder as the independent reader,
// and our decoder beside it: every frame of a sequence comes back exactly (alpha included), from
// delta frames in order and from each key frame on its own; key frames where they are due; unchanged frames and bands
// coded small; a written movie that ffprobe counts in full and our frame reader reads back.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>

#include "MovieTestSupport.h"
#include "platform/foundation/Log.h"
#include "platform/movie/AnimationEncoder.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"

namespace tvx {
namespace {

uint32_t hash(uint32_t x, uint32_t y, uint32_t i) {
  uint32_t h = x * 73856093u ^ y * 19349663u ^ i * 83492791u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

uint32_t premultiplied(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
}

// Random premultiplied pixels, alpha included.
uint32_t noise(int x, int y, int i) {
  uint32_t h = hash(uint32_t(x), uint32_t(y), uint32_t(i));
  return premultiplied(h >> 24, (h >> 16) & 0xFF, (h >> 8) & 0xFF, h & 0xFF);
}

// Something like a page of text: runs of paper with short strokes in them.
uint32_t page(int x, int y) { return (y % 9 < 6 && (x * 7 + y * 3) % 13 < 4) ? 0xFF202020u : 0xFFF4F4F0u; }

using PixelFunction = std::function<uint32_t(int x, int y, int frame)>;

FrameBufferRef makeFrame(int w, int h, int i, const PixelFunction& pixel, bool bottomUp = false) {
  auto f = FrameBuffer::create(w, h, bottomUp);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f->setPixel(x, y, pixel(x, y, i));
  return f;
}

// libavcodec's decoder (the independent reader), or ours.
enum class Decoder { Libavcodec, Ours };

std::unique_ptr<VideoDecoder> decoderFor(const VideoEncoder& encoder, Decoder which = Decoder::Libavcodec) {
  SampleDescription description;
  QString error;
  EXPECT_TRUE(parseSampleDescription(encoder.sampleDescription(), TrackKind::Video, &description, &error))
      << error.toStdString();
  auto config = CodecConfig::fromDescription(description);
  EXPECT_TRUE(config);
  if (!config) return nullptr;
  auto decoder = which == Decoder::Ours ? VideoDecoder::create(*config, 1, &error)
                                        : VideoDecoder::createWithLibavcodec(*config, 1, &error);
  EXPECT_TRUE(decoder) << error.toStdString();
  return decoder;
}

// Pixels of `got` that differ from what `sent` should decode to; the first one described.
int mismatches(const FrameBuffer& got, const FrameBuffer& sent, bool alpha, std::string* first) {
  int n = 0;
  for (int y = 0; y < got.height(); ++y)
    for (int x = 0; x < got.width(); ++x) {
      const uint32_t want = alpha ? sent.pixel(x, y) : (sent.pixel(x, y) | 0xFF000000u);
      if (got.pixel(x, y) != want && n++ == 0) {
        char text[80];
        std::snprintf(text, sizeof text, "at %d,%d: %08x instead of %08x", x, y, got.pixel(x, y), want);
        *first = text;
      }
    }
  return n;
}

// Decodes `samples` with a decoder fed from `from` on and checks each frame against `sent`.
void expectFramesBack(const VideoEncoder& encoder, const std::vector<EncodedSample>& samples,
                      const std::vector<FrameBufferRef>& sent, size_t from, size_t to, Decoder which) {
  SCOPED_TRACE(which == Decoder::Ours ? "our decoder" : "libavcodec's decoder");
  auto decoder = decoderFor(encoder, which);
  ASSERT_TRUE(decoder);
  const int w = encoder.settings().width, h = encoder.settings().height;
  auto out = FrameBuffer::create(w, h);
  for (size_t i = from; i < to; ++i) {
    ASSERT_TRUE(decoder->send(samples[i].data, samples[i].displayTime, samples[i].decodeTime)) << "frame " << i;
    int64_t shown = -1;
    ASSERT_TRUE(decoder->receive(&shown)) << "frame " << i;
    EXPECT_EQ(shown, samples[i].displayTime);
    ASSERT_TRUE(decoder->convert(out.get()));
    std::string first;
    EXPECT_EQ(mismatches(*out, *sent[i], encoder.settings().alpha, &first), 0) << "frame " << i << " " << first;
  }
}

struct Sequence {
  const char* name;
  int width, height;
  PixelFunction pixel;
  bool alpha = true;
  int frames = 6;
  bool bottomUp = false;
  int margin = 0;  // the buffers are this much wider and taller than the encoder's size
};

void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }

class AnimationRoundTrip : public ::testing::TestWithParam<Sequence> {};

TEST_P(AnimationRoundTrip, FramesComeBackExactly) {
  const Sequence& c = GetParam();
  VideoEncoderSettings s;
  s.codec = fourCC("rle ");
  s.width = c.width;
  s.height = c.height;
  s.alpha = c.alpha;
  s.keyFrameInterval = 4;
  QString error;
  auto encoder = VideoEncoder::create(s, &error);
  ASSERT_TRUE(encoder) << error.toStdString();
  std::vector<FrameBufferRef> sent;
  std::vector<EncodedSample> samples;
  for (int i = 0; i < c.frames; ++i) {
    auto buffer = makeFrame(c.width + c.margin, c.height + c.margin, i, c.pixel, c.bottomUp);
    ASSERT_TRUE(encoder->encode(*buffer, 100 + i * 10, false, &samples));
    sent.push_back(buffer);
  }
  ASSERT_TRUE(encoder->complete(100 + c.frames * 10, &samples));
  ASSERT_EQ(samples.size(), size_t(c.frames));
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(samples[i].sync, i % 4 == 0) << "frame " << i;
    EXPECT_FALSE(samples[i].droppable);
    EXPECT_EQ(samples[i].duration, 10);
  }
  // In order through the delta frames, and from each key frame with a new decoder; through
  // libavcodec's decoder and through ours.
  for (Decoder which : {Decoder::Libavcodec, Decoder::Ours}) {
    expectFramesBack(*encoder, samples, sent, 0, samples.size(), which);
    for (size_t k = 4; k < samples.size(); k += 4) expectFramesBack(*encoder, samples, sent, k, samples.size(), which);
  }

  // The bands coded on three threads, and delta frames told which rows changed (the rows that
  // differ from the frame before, found here by comparing): the same samples byte for byte.
  auto banded = AnimationEncoder::create(c.width, c.height, c.alpha, 4);
  ASSERT_TRUE(banded);
  banded->setThreadCount(3, 0);  // shared out whatever a frame costs
  for (int i = 0; i < c.frames; ++i) {
    int first = c.height, end = 0;
    for (int y = 0; i > 0 && y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        if (sent[size_t(i)]->pixel(x, y) != sent[size_t(i) - 1]->pixel(x, y)) {
          first = std::min(first, y);
          end = std::max(end, y + 1);
          break;
        }
    EXPECT_EQ(banded->encode(*sent[size_t(i)], false, nullptr, i > 0 ? first : 0, i > 0 ? end : c.height),
              samples[size_t(i)].data)
        << "frame " << i;
  }

  // The plain code, without the vector forms: the same samples byte for byte.
  ASSERT_TRUE(AnimationEncoder::usesVectorCode());
  struct PlainCode {
    PlainCode() { AnimationEncoder::setVectorCode(false); }
    ~PlainCode() { AnimationEncoder::setVectorCode(true); }
  } plainCode;
  auto plain = AnimationEncoder::create(c.width, c.height, c.alpha, 4);
  ASSERT_TRUE(plain);
  for (int i = 0; i < c.frames; ++i)
    EXPECT_EQ(plain->encode(*sent[size_t(i)], false), samples[size_t(i)].data) << "plain code, frame " << i;
}

// The picture of page() with a small block of noise that moves and changes.
uint32_t movingBlock(int x, int y, int i) {
  const int bx = 5 + i * 3, by = 4 + i;
  return (x >= bx && x < bx + 10 && y >= by && y < by + 8) ? noise(x, y, i) : page(x, y);
}

// Only what lies outside the first `w` x `h` pixels changes in some frames.
PixelFunction noisyMargin(int w, int h) {
  return [w, h](int x, int y, int i) { return x >= w || y >= h ? noise(x, y, i) : movingBlock(x, y, i / 2); };
}

// Long stretches: runs beyond 128 pixels, changes beyond a 254-pixel skip, noise beyond 127.
uint32_t longStretches(int x, int y, int i) {
  if (x < 300) return 0xFF112233u;                                  // a run of 300
  if (x < 600) return i % 2 && y % 2 ? noise(x, y, i) : page(x, y);  // 300 literals or runs
  if (x == 650 + i) return 0xFFFF0000u;                              // a lone change after a long skip
  return 0xFF445566u;
}

// Noise with pairs of equal neighbours (runs of two) and pixels that never change, at
// positions that fall on every place of a group of four: the literals end anywhere.
uint32_t noiseWithPairsAndKeptPixels(int x, int y, int i) {
  if ((x + 2 * y) % 11 == 5) return 0xFF010203u;  // the same in every frame
  if (x > 0 && (x + y) % 7 == 3) return noise(x - 1, y, i);
  return noise(x, y, i);
}

const Sequence kSequences[] = {
    {"AllTheSame", 48, 20, [](int, int, int) { return 0xFF3366CCu; }},
    {"Noise", 64, 40, noise},
    {"NoiseOfLargeSamples", 300, 90, noise, true, 5},  // samples beyond the encoder's first buffer
    {"SmallChangedRegion", 64, 48, movingBlock, true, 8},
    {"FirstLine", 40, 12, [](int x, int y, int i) { return y == 0 && (x + i) % 5 == 0 ? 0xFF00FF00u + uint32_t(i) : page(x, y); }},
    {"LastLine", 40, 12, [](int x, int y, int i) { return y == 11 && (x + i) % 5 == 0 ? 0xFF00FF00u + uint32_t(i) : page(x, y); }},
    {"FirstColumn", 40, 12, [](int x, int y, int i) { return x == 0 && (y + i) % 3 == 0 ? 0xFF0000FFu - uint32_t(i) : page(x, y); }},
    {"LastColumn", 40, 12, [](int x, int y, int i) { return x == 39 && (y + i) % 3 == 0 ? 0xFF0000FFu - uint32_t(i) : page(x, y); }},
    {"AlphaGradients", 70, 16, [](int x, int y, int i) { return premultiplied(uint32_t(x * 255 / 69 + i * 37) & 0xFF, 250, uint32_t(y * 15), 40); }},
    {"AlphaAloneChanges", 30, 10, [](int x, int y, int i) { return uint32_t((x + y + i) % 4 * 60) << 24; }},
    {"WidthOne", 1, 20, [](int, int y, int i) { return y % (i + 2) ? 0xFF808080u : noise(0, y, i); }},
    {"HeightOne", 50, 1, [](int x, int, int i) { return x % (i + 2) ? 0xFF808080u : noise(x, 0, i); }},
    {"OnePixel", 1, 1, [](int, int, int i) { return i % 3 ? 0xFFFFFFFFu : 0x80402010u; }},
    {"LongStretches", 700, 6, longStretches},
    {"NoiseWithPairsAndKeptPixels", 131, 23, noiseWithPairsAndKeptPixels},
    {"Rgb24NoiseWithPairsAndKeptPixels", 131, 23,
     [](int x, int y, int i) { return noiseWithPairsAndKeptPixels(x, y, i) | 0xFF000000u; }, false},
    {"Rgb24Noise", 64, 40, [](int x, int y, int i) { return noise(x, y, i) | 0xFF000000u; }, false},
    {"Rgb24SmallChangedRegion", 64, 48, [](int x, int y, int i) { return movingBlock(x, y, i) | 0xFF000000u; }, false, 8},
    {"Rgb24LongStretches", 700, 6, [](int x, int y, int i) { return longStretches(x, y, i) | 0xFF000000u; }, false},
    {"BottomUpBuffers", 64, 48, movingBlock, true, 8, true},
    {"LargerBuffers", 64, 48, noisyMargin(64, 48), true, 8, false, 7},
    {"LargerBottomUpBuffers", 33, 17, noisyMargin(33, 17), true, 8, true, 5},
    // Many bands of lines; the changed block crosses from one band into the next.
    {"ManyBands", 48, 150, [](int x, int y, int i) {
       return y >= 20 + i * 9 && y < 40 + i * 9 ? noise(x, y, i) : page(x, y); }, true, 12},
};

INSTANTIATE_TEST_SUITE_P(Sequences, AnimationRoundTrip, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

uint16_t be16(const QByteArray& b, int at) { return uint16_t(uint8_t(b[at]) << 8 | uint8_t(b[at + 1])); }

TEST(AnimationEncoderTest, KeyFramesComeWhenDueOrForced) {
  auto encoder = AnimationEncoder::create(16, 8, true, 4);
  ASSERT_TRUE(encoder);
  std::vector<bool> keys;
  for (int i = 0; i < 14; ++i) {
    auto f = makeFrame(16, 8, i, noise);
    bool key = false;
    QByteArray sample = encoder->encode(*f, i == 6, &key);
    ASSERT_GE(sample.size(), 6);
    EXPECT_EQ(be16(sample, 4), key ? 0 : 8) << "frame " << i;  // key frames code the whole picture
    keys.push_back(key);
  }
  const std::vector<bool> want = {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(keys, want);
  // After reset the next frame is a key frame again.
  encoder->reset();
  bool key = false;
  encoder->encode(*makeFrame(16, 8, 20, movingBlock), false, &key);
  EXPECT_TRUE(key);
}

TEST(AnimationEncoderTest, DeltaFramesCodeOnlyTheChangedBand) {
  auto encoder = AnimationEncoder::create(200, 100, true, 0);
  auto base = [](int x, int y, int) { return page(x, y); };
  auto first = makeFrame(200, 100, 0, base);
  QByteArray key = encoder->encode(*first, false);
  // A 10x5 block changes at (50, 40).
  auto second = makeFrame(200, 100, 0, [](int x, int y, int) {
    return x >= 50 && x < 60 && y >= 40 && y < 45 ? 0xFFFF8000u : page(x, y);
  });
  bool isKey = true;
  QByteArray delta = encoder->encode(*second, false, &isKey);
  EXPECT_FALSE(isKey);
  ASSERT_GE(delta.size(), 14);
  EXPECT_EQ(uint32_t(be16(delta, 0)) << 16 | be16(delta, 2), uint32_t(delta.size()));
  EXPECT_EQ(be16(delta, 4), 8);
  EXPECT_EQ(be16(delta, 6), 40);  // start line
  EXPECT_EQ(be16(delta, 10), 5);  // lines
  // Per line a skip, one repeat code with its pixel, the end code.
  EXPECT_EQ(delta.size(), 14 + 5 * (1 + 5 + 1));
  EXPECT_GT(key.size(), 10 * delta.size());
  // The same frame again: only the size and an empty header.
  QByteArray same = encoder->encode(*second, false, &isKey);
  EXPECT_FALSE(isKey);
  EXPECT_EQ(same, QByteArray::fromHex("000000060000"));
}

// Rows outside the changed rows the caller names are taken as unchanged; an empty range makes
// the "nothing changed" sample without looking at the frame.
TEST(AnimationEncoderTest, DeltaFramesCompareOnlyTheRowsNamed) {
  auto encoder = AnimationEncoder::create(64, 100, true, 0);
  encoder->setThreadCount(4, 0);
  auto plain = makeFrame(64, 100, 0, [](int x, int y, int) { return page(x, y); });
  encoder->encode(*plain, false);
  auto changed = makeFrame(64, 100, 0, [](int x, int y, int) {
    return (y >= 10 && y < 12) || (y >= 80 && y < 90) ? 0xFFFF8000u : page(x, y);
  });
  bool key = true;
  QByteArray delta = encoder->encode(*changed, false, &key, 70, 100);  // only the lower change named
  EXPECT_FALSE(key);
  EXPECT_EQ(be16(delta, 6), 80);  // start line
  EXPECT_EQ(be16(delta, 10), 10);  // lines
  EXPECT_EQ(encoder->encode(*changed, false, &key, 0, 0), QByteArray::fromHex("000000060000"));
  // The encoder's picture kept rows 10 and 11 of the first frame: naming them now codes them.
  delta = encoder->encode(*changed, false, &key, 0, 100);
  EXPECT_EQ(be16(delta, 6), 10);
  EXPECT_EQ(be16(delta, 10), 2);
}

// A repeat without the picture gives the samples the picture itself would give: "nothing
// changed", and where a key frame is due the whole picture from what the encoder kept (also
// after delta frames changed only parts of it), at both depths and on several threads.
TEST(AnimationEncoderTest, ARepeatCodesTheKeptPictureAsThePictureItselfWould) {
  for (const bool alpha : {true, false}) {
    SCOPED_TRACE(alpha ? "32-bit" : "24-bit");
    auto repeating = AnimationEncoder::create(100, 70, alpha, 3);
    auto plain = AnimationEncoder::create(100, 70, alpha, 3);
    repeating->setThreadCount(3, 0);
    EXPECT_TRUE(repeating->repeat().isEmpty()) << "nothing to repeat before the first frame";
    FrameBufferRef last;
    // Frames 0 and 1, a repeat (a delta), frame 2, repeats until one is a key frame, a frame.
    const std::vector<int> script = {0, 1, -1, 2, -1, -1, -1, 3};
    int keys = 0;
    for (size_t i = 0; i < script.size(); ++i) {
      bool gotKey = false, wantKey = false;
      QByteArray got, want;
      if (script[i] >= 0) {
        last = makeFrame(100, 70, script[i], script[i] == 2 ? movingBlock : noise);
        got = repeating->encode(*last, false, &gotKey);
        want = plain->encode(*last, false, &wantKey);
      } else {
        got = repeating->repeat(&gotKey);
        want = plain->encode(*last, false, &wantKey);
      }
      EXPECT_EQ(gotKey, wantKey) << "step " << i;
      EXPECT_EQ(got, want) << "step " << i;
      if (script[i] < 0) {
        if (gotKey)
          ++keys;
        else
          EXPECT_EQ(got, QByteArray::fromHex("000000060000")) << "step " << i;
      }
    }
    EXPECT_EQ(keys, 1) << "the script reaches one key frame in a repeat";
  }
}

// Large samples are coded into memory the encoder reuses once nothing else holds it. A sample
// still held (every third here, as the movie's write queue or journal holds one) stays as it
// was made while later frames are coded into memory of every size: noise, then a page with a
// moving block (much smaller), then noise again (each band's room, sized by the frame before,
// too small: its lines are coded beside and joined), on several threads; and every frame
// decodes back.
TEST(AnimationEncoderTest, ASampleStillHeldIsNeverWrittenOverByLaterFrames) {
  const int w = 512, h = 544;  // a noise frame takes more than a megabyte
  VideoEncoderSettings s;
  s.codec = fourCC("rle ");
  s.width = w;
  s.height = h;
  s.alpha = true;
  auto described = VideoEncoder::create(s);
  ASSERT_TRUE(described);
  auto encoder = AnimationEncoder::create(w, h, true, 5);
  ASSERT_TRUE(encoder);
  encoder->setThreadCount(3, 0);
  const auto pixel = [](int x, int y, int i) {
    switch (i % 9) {
      case 3: case 4: case 5: return movingBlock(x, y, i);
      case 6: return y < 200 ? noise(x, y, i) : page(x, y);
      default: return noise(x, y, i);
    }
  };
  std::vector<FrameBufferRef> sent;
  std::vector<EncodedSample> copies;
  std::vector<std::pair<size_t, QByteArray>> held;
  for (int i = 0; i < 20; ++i) {
    sent.push_back(makeFrame(w, h, i, pixel));
    const QByteArray sample = encoder->encode(*sent.back(), false);
    ASSERT_FALSE(sample.isEmpty());
    EncodedSample copy;
    copy.data = QByteArray(sample.constData(), sample.size());  // its own memory
    copy.decodeTime = copy.displayTime = 100 + i * 10;
    copies.push_back(copy);
    if (i % 3 == 0) held.emplace_back(size_t(i), sample);
  }
  for (const auto& [i, sample] : held) EXPECT_EQ(sample, copies[i].data) << "frame " << i << " was written over";
  expectFramesBack(*described, copies, sent, 0, copies.size(), Decoder::Libavcodec);
}

TEST(AnimationEncoderTest, RefusesSizesTheFormatCannotHold) {
  QString error;
  EXPECT_FALSE(AnimationEncoder::create(0, 10, true, 0, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(AnimationEncoder::create(10, 70000, true, 0));
  auto encoder = AnimationEncoder::create(10, 10, true, 0);
  LogCapture log;
  EXPECT_TRUE(encoder->encode(*FrameBuffer::create(9, 10), false).isEmpty());
  EXPECT_TRUE(log.contains("smaller than 10x10"));
}

// A screen recording of both depths in a movie: ffprobe decodes every frame, our reader gives
// each frame back exactly at random times.
TEST(AnimationEncoderTest, WrittenMovieReadsBack) {
  QTemporaryDir dir;
  const QString file = dir.filePath("screen.mov");
  const int w = 320, h = 200, frames = 25;
  auto picture = [](int x, int y, int i) {
    const int bx = 20 + i * 9, by = 30 + i * 5;
    // The moving block half transparent: only the 32-bit track keeps that.
    return x >= bx && x < bx + 60 && y >= by && y < by + 40 ? (noise(x, y, i) & 0x00FFFFFFu) | 0x80000000u
                                                            : page(x, y);
  };
  std::vector<FrameBufferRef> sent;
  for (int i = 0; i < frames; ++i) sent.push_back(makeFrame(w, h, i / 2 * 2 == i ? i : i - 1, picture));  // pairs of equal frames
  {
    auto movie = MovieWriter::create(file);
    ASSERT_TRUE(movie);
    for (bool alpha : {true, false}) {
      VideoEncoderSettings s;
      s.codec = fourCC("rle ");
      s.width = w;
      s.height = h;
      s.alpha = alpha;
      s.keyFrameInterval = 10;
      auto encoder = VideoEncoder::create(s);
      ASSERT_TRUE(encoder);
      MovieTrackWriter* track = movie->addTrack(TrackKind::Video, 600);
      track->setDimensions(w, h);
      uint32_t d = track->addSampleDescription(encoder->sampleDescription());
      std::vector<EncodedSample> samples;
      for (int i = 0; i < frames; ++i) ASSERT_TRUE(encoder->encode(*sent[size_t(i)], i * 20, i == 13, &samples));
      ASSERT_TRUE(encoder->complete(frames * 20, &samples));
      ASSERT_TRUE(appendEncodedSamples(track, samples, d));
    }
    QString error;
    ASSERT_TRUE(movie->close(&error)) << error.toStdString();
  }
  QJsonObject probe = test::ffprobe(file, {"-count_frames"});
  for (int t = 0; t < 2; ++t) {
    QJsonObject stream = test::stream(probe, t);
    EXPECT_EQ(stream["codec_name"].toString(), "qtrle");
    EXPECT_EQ(stream["pix_fmt"].toString(), t == 0 ? "argb" : "rgb24");
    EXPECT_EQ(stream["nb_read_frames"].toString().toInt(), frames);
  }
  auto movie = MovieFile::open(file);
  ASSERT_TRUE(movie);
  for (size_t t = 0; t < 2; ++t) {
    MovieTrack* track = movie->track(t);
    ASSERT_TRUE(track);
    QString error;
    auto reader = VideoFrameReader::create(*track, 1, &error);
    ASSERT_TRUE(reader) << error.toStdString();
    auto out = FrameBuffer::create(w, h);
    // Then once more with the alpha left out of the picture.
    for (bool opaque : {false, true}) {
      reader->setOpaque(opaque);
      for (int i : {24, 3, 13, 12, 0, 19, 20, 7}) {
        int64_t shown = -1;
        ASSERT_TRUE(reader->frameAtMediaTime(i * 20 + 5, out.get(), &shown, &error)) << error.toStdString();
        EXPECT_EQ(shown, i * 20);
        std::string first;
        EXPECT_EQ(mismatches(*out, *sent[size_t(i)], t == 0 && !opaque, &first), 0)
            << "track " << t << " frame " << i << " opaque " << opaque << " " << first;
      }
    }
  }
}

}  // namespace
}  // namespace tvx
