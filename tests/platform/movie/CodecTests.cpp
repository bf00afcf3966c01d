// Movies with real codecs, written with the layer and checked two ways: ffprobe as an independent
// reader, and our own reader and decoders (frames back as written: exact for Animation, close
// for H.264; sound back as written).

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>

#include "MovieTestSupport.h"
#include "platform/foundation/Log.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"
#include "platform/movie/TextSample.h"
#include "platform/movie/Yuv420Converter.h"

namespace tvx {
namespace {

uint32_t premultiplied(int a, int r, int g, int b) {
  a = qBound(0, a, 255);
  auto pm = [a](int c) { return uint32_t(qBound(0, c, 255) * a / 255); };
  return (uint32_t(a) << 24) | (pm(r) << 16) | (pm(g) << 8) | pm(b);
}

// Frame `i` of a small moving picture; with `alpha` the coverage varies across it.
FrameBufferRef pictureFrame(int w, int h, int i, bool alpha, bool bottomUp = false) {
  auto f = FrameBuffer::create(w, h, bottomUp);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int a = alpha ? (x * 255 / qMax(1, w - 1) + i * 16) & 0xFF : 255;
      int r = 40 + (x * 3 + i * 5) % 180, g = 30 + (y * 4 + i * 3) % 190, b = 120 + ((x + y) / 2 + i * 7) % 100;
      // A bright square that moves, so that frames differ from each other.
      int sx = (i * 3) % qMax(1, w - 8), sy = (i * 2) % qMax(1, h - 8);
      if (x >= sx && x < sx + 8 && y >= sy && y < sy + 8) r = g = b = 250;
      f->setPixel(x, y, premultiplied(a, r, g, b));
    }
  return f;
}

// Frame `i` of a smooth moving picture, as a camera gives.
FrameBufferRef smoothFrame(int w, int h, int i) {
  auto f = FrameBuffer::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double cx = w / 2 + 20 * std::sin(i * 0.2), cy = h / 2 + 10 * std::cos(i * 0.2);
      double d = std::hypot(x - cx, y - cy);
      int r = int(128 + 100 * std::sin(d / 8.0)), g = int(100 + 80 * std::cos(x / 15.0 + i * 0.1)),
          b = int(90 + 60 * std::sin(y / 11.0));
      f->setPixel(x, y, premultiplied(255, r, g, b));
    }
  return f;
}

double psnr(const FrameBuffer& a, const FrameBuffer& b) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      uint32_t p = a.pixel(x, y), q = b.pixel(x, y);
      for (int shift : {16, 8, 0}) {
        double d = double((p >> shift) & 0xFF) - double((q >> shift) & 0xFF);
        sum += d * d;
        ++n;
      }
    }
  double mse = sum / n;
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<float> sine(int rate, int channels, int frames, double hz) {
  std::vector<float> s(size_t(frames) * size_t(channels));
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) s[size_t(i * channels + c)] = float(0.5 * std::sin(2 * M_PI * hz * (c + 1) * i / rate));
  return s;
}

// Video of `frames` frames 20 units apart through an encoder into a new track.
MovieTrackWriter* addVideo(MovieWriter& movie, const VideoEncoderSettings& s, int frames, bool alpha,
                           std::vector<FrameBufferRef>* written = nullptr) {
  QString error;
  auto enc = VideoEncoder::create(s, &error);
  EXPECT_TRUE(enc) << error.toStdString();
  if (!enc) return nullptr;
  MovieTrackWriter* t = movie.addTrack(TrackKind::Video, s.timeScale);
  t->setDimensions(s.width, s.height);
  uint32_t d = t->addSampleDescription(enc->sampleDescription());
  std::vector<EncodedSample> out;
  for (int i = 0; i < frames; ++i) {
    auto f = s.codec != fourCC("rle ") ? smoothFrame(s.width, s.height, i) : pictureFrame(s.width, s.height, i, alpha);
    EXPECT_TRUE(enc->encode(*f, i * 20, i == 0, &out));
    if (written) written->push_back(f);
  }
  EXPECT_TRUE(enc->complete(frames * 20, &out));
  EXPECT_TRUE(appendEncodedSamples(t, out, d));
  return t;
}

MovieTrackWriter* addSound(MovieWriter& movie, const AudioEncoderSettings& s, const std::vector<float>& pcm) {
  QString error;
  auto enc = AudioEncoder::create(s, &error);
  EXPECT_TRUE(enc) << error.toStdString();
  if (!enc) return nullptr;
  MovieTrackWriter* t = movie.addTrack(TrackKind::Sound, enc->timeScale());
  uint32_t d = t->addSampleDescription(enc->sampleDescription());
  std::vector<EncodedSample> out;
  // In pieces of 1000 frames, as sound arrives from a device.
  int frames = int(pcm.size() / size_t(s.channels));
  for (int at = 0; at < frames; at += 1000) {
    EXPECT_TRUE(enc->encode(pcm.data() + size_t(at * s.channels), qMin(1000, frames - at), &out));
  }
  EXPECT_TRUE(enc->complete(&out));
  EXPECT_TRUE(appendEncodedSamples(t, out, d));
  if (enc->primingFrames() > 0) t->setMediaStartTime(enc->primingFrames());
  return t;
}

class CodecTest : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return dir.filePath(name); }
  QTemporaryDir dir;
};

// The movie every check below reads: screen 'rle ' with alpha, the chapter track, a mouse layer,
// an H.264 camera track with B-frames, then AAC and PCM sound added after the video.
struct FullMovie {
  std::vector<FrameBufferRef> screenFrames, cameraFrames;
  std::vector<float> sound = sine(44100, 2, 44100, 440);
  QByteArray events = QByteArray::fromHex("62706c6973743030d4010203") + QByteArray(3000, '\x07');
};

void writeFullMovie(const QString& file, FullMovie* m) {
  auto movie = MovieWriter::create(file);
  ASSERT_TRUE(movie);
  VideoEncoderSettings rle;
  rle.codec = fourCC("rle ");
  rle.width = 64;
  rle.height = 48;
  MovieTrackWriter* screen = addVideo(*movie, rle, 12, true, &m->screenFrames);
  ASSERT_TRUE(screen);
  screen->setName("Desktop Video");

  MovieTrackWriter* chapters = movie->addTrack(TrackKind::Text, 600);
  chapters->setName("TavoluxChapterTrack");
  TextDescriptionParams text;
  text.displayFlags = 1;
  text.justification = 1;
  uint32_t td = chapters->addSampleDescription(makeTextSampleDescription(text));
  for (int k = 1; k <= 3; ++k) chapters->appendSample(makeUtf8TextSample(QString("Chapter %1").arg(k)), 300, {}, td);
  chapters->setEnabled(false);
  screen->addReference(fourCC("chap"), chapters);

  MovieTrackWriter* mouse = addVideo(*movie, rle, 12, true);
  mouse->setName("TavoluxMouseTrack");
  mouse->setLayer(-5);
  GraphicsMode pmw;
  pmw.mode = 257;
  pmw.opColor[0] = pmw.opColor[1] = pmw.opColor[2] = 256;
  mouse->setGraphicsMode(pmw);

  VideoEncoderSettings h264;
  h264.width = 96;
  h264.height = 64;
  h264.keyFrameInterval = 15;
  h264.threads = 1;
  MovieTrackWriter* camera = addVideo(*movie, h264, 45, false, &m->cameraFrames);
  ASSERT_TRUE(camera);
  camera->setName("Camera");
  camera->setLayer(-10);

  AudioEncoderSettings aac;
  MovieTrackWriter* a = addSound(*movie, aac, m->sound);
  a->setName("Microphone AAC");
  AudioEncoderSettings pcm;
  pcm.codec = fourCC("sowt");
  MovieTrackWriter* p = addSound(*movie, pcm, m->sound);
  p->setName("Microphone PCM");
  p->setOffset(300);

  MetadataItem item;
  item.key = "mouseLocations";
  item.value = m->events;
  screen->addMetadataItem(item);
  QString error;
  ASSERT_TRUE(movie->close(&error)) << error.toStdString();
}

TEST_F(CodecTest, FfprobeReadsTheMovie) {
  FullMovie m;
  writeFullMovie(path("full.mov"), &m);
  QJsonObject probe = test::ffprobe(path("full.mov"), {"-count_frames"});
  QJsonArray streams = probe["streams"].toArray();
  ASSERT_EQ(streams.size(), 6);
  struct Expect {
    int index;
    const char* codec;
    const char* timeBase;
    int frames;
    double duration;
  } expect[] = {
      {0, "qtrle", "1/600", 12, 0.4},
      {2, "qtrle", "1/600", 12, 0.4},
      {3, "h264", "1/600", 45, 1.5},
      {4, "aac", "1/44100", -1, 1.0},
      {5, "pcm_s16le", "1/44100", -1, 1.0},
  };
  for (const auto& e : expect) {
    QJsonObject s = test::stream(probe, e.index);
    EXPECT_EQ(s["codec_name"].toString(), e.codec) << e.index;
    EXPECT_EQ(s["time_base"].toString(), e.timeBase) << e.index;
    if (e.frames >= 0) {
      EXPECT_EQ(s["nb_frames"].toString().toInt(), e.frames) << e.index;
      EXPECT_EQ(s["nb_read_frames"].toString().toInt(), e.frames) << e.index;
    }
    EXPECT_NEAR(s["duration"].toString().toDouble(), e.duration, 0.03) << e.index;
  }
  EXPECT_EQ(test::stream(probe, 3)["has_b_frames"].toInt() > 0, true);
  EXPECT_EQ(test::stream(probe, 0)["pix_fmt"].toString(), "argb");
  EXPECT_NEAR(test::stream(probe, 5)["start_time"].toString().toDouble(), 0.5, 0.001);
  QJsonArray chapters = probe["chapters"].toArray();
  ASSERT_EQ(chapters.size(), 3);
  EXPECT_EQ(chapters[1].toObject()["tags"].toObject()["title"].toString(), "Chapter 2");
  EXPECT_EQ(chapters[1].toObject()["start"].toInt(), 300);
  EXPECT_EQ(chapters[2].toObject()["end"].toInt(), 900);
}

TEST_F(CodecTest, OurReaderReadsTheMovie) {
  FullMovie m;
  writeFullMovie(path("full.mov"), &m);
  QString error;
  auto movie = MovieFile::open(path("full.mov"), &error);
  ASSERT_TRUE(movie) << error.toStdString();
  ASSERT_EQ(movie->trackCount(), 6u);
  struct Expect {
    int index;
    const char* name;
    bool enabled;
    int layer;
    const char* format;
  } expect[] = {{0, "Desktop Video", true, 0, "rle "},          {1, "TavoluxChapterTrack", false, 0, "text"},
                {2, "TavoluxMouseTrack", true, -5, "rle "},     {3, "Camera", true, -10, "avc1"},
                {4, "Microphone AAC", true, 0, "mp4a"},         {5, "Microphone PCM", true, 0, "sowt"}};
  for (const auto& e : expect) {
    MovieTrack* t = movie->track(size_t(e.index));
    EXPECT_EQ(t->name(), e.name);
    EXPECT_EQ(t->isEnabled(), e.enabled) << e.name;
    EXPECT_EQ(t->layer(), e.layer) << e.name;
    EXPECT_EQ(fourCCString(t->sampleDescription(1)->format), e.format) << e.name;
  }
  EXPECT_EQ(movie->track(0)->metadataItems().at(0).value, m.events);
  EXPECT_EQ(movie->track(2)->graphicsMode().mode, 257);
  EXPECT_EQ(movie->track(0)->references(fourCC("chap")), std::vector<uint32_t>{movie->track(1)->trackId()});
  EXPECT_EQ(movie->chapters().size(), 3u);

  // H.264 with B-frames: display offsets, samples nothing depends on, a sync sample every 15.
  MovieTrack* cam = movie->track(3);
  EXPECT_EQ(cam->sampleCount(), 45u);
  bool anyOffset = false, anyDroppable = false;
  for (uint64_t s = 1; s <= cam->sampleCount(); ++s) {
    SampleInfo i;
    ASSERT_TRUE(cam->sampleInfo(s, &i));
    anyOffset |= i.displayOffset != 0;
    anyDroppable |= i.droppable;
    EXPECT_EQ(cam->sampleAtDisplayTime(i.displayTime()), s);
  }
  EXPECT_TRUE(anyOffset);
  EXPECT_TRUE(anyDroppable);
  EXPECT_TRUE(cam->isSyncSample(1));
  EXPECT_EQ(cam->nextSyncSample(2), 16u);
  EXPECT_EQ(cam->duration(), 900);
  EXPECT_EQ(cam->mediaTimeForTrackTime(0), cam->displayTime(1));

  // Sound: AAC starts after its priming frames; PCM after its offset.
  MovieTrack* aac = movie->track(4);
  EXPECT_EQ(aac->mediaTimeScale(), 44100u);
  EXPECT_EQ(aac->edits().back().mediaTime, 1024);
  EXPECT_NEAR(double(aac->duration()), 600, 20);
  MovieTrack* pcm = movie->track(5);
  EXPECT_EQ(pcm->sampleCount(), 44100u);
  EXPECT_EQ(pcm->sampleSize(1), 4u);
  EXPECT_EQ(pcm->offset(), 300);
  EXPECT_EQ(pcm->duration(), 900);
}

TEST_F(CodecTest, AnimationFramesComeBackExactly) {
  FullMovie m;
  writeFullMovie(path("full.mov"), &m);
  auto movie = MovieFile::open(path("full.mov"));
  ASSERT_TRUE(movie);
  QString error;
  auto reader = VideoFrameReader::create(*movie->track(0), 1, &error);
  ASSERT_TRUE(reader) << error.toStdString();
  EXPECT_EQ(reader->frameSize(), QSize(64, 48));
  auto out = FrameBuffer::create(64, 48);
  // In order, then backwards and at times between frames.
  std::vector<int> order;
  for (int i = 0; i < 12; ++i) order.push_back(i);
  for (int i = 11; i >= 0; i -= 3) order.push_back(i);
  for (int i : order) {
    int64_t shown = -1;
    ASSERT_TRUE(reader->frameAtMediaTime(i * 20 + (i % 2) * 7, out.get(), &shown, &error)) << error.toStdString();
    EXPECT_EQ(shown, i * 20);
    const FrameBuffer& want = *m.screenFrames[size_t(i)];
    int mismatches = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) mismatches += out->pixel(x, y) != want.pixel(x, y);
    EXPECT_EQ(mismatches, 0) << "frame " << i;
  }
  // A bottom-up buffer receives the same picture.
  auto flipped = FrameBuffer::create(64, 48, true);
  ASSERT_TRUE(reader->frameAtMediaTime(100, flipped.get()));
  EXPECT_EQ(flipped->pixel(3, 0), m.screenFrames[5]->pixel(3, 0));
  EXPECT_EQ(flipped->toImage(), m.screenFrames[5]->toImage());
}

TEST_F(CodecTest, H264FramesComeBackClose) {
  FullMovie m;
  writeFullMovie(path("full.mov"), &m);
  auto movie = MovieFile::open(path("full.mov"));
  ASSERT_TRUE(movie);
  QString error;
  auto reader = VideoFrameReader::create(*movie->track(3), 1, &error);
  ASSERT_TRUE(reader) << error.toStdString();
  auto out = FrameBuffer::create(96, 64);
  // Random access from the sync samples, then sequential play of a stretch.
  std::vector<int> order = {30, 3, 44, 16, 15, 0, 29};
  for (int i = 20; i < 30; ++i) order.push_back(i);
  for (int i : order) {
    int64_t track = i * 20;
    int64_t shown = -1;
    ASSERT_TRUE(reader->frameAtTrackTime(track, out.get(), &shown, &error)) << error.toStdString();
    EXPECT_EQ(movie->track(3)->trackTimeForMediaTime(shown), track);
    double p = psnr(*out, *m.cameraFrames[size_t(i)]);
    EXPECT_GE(p, 40.0) << "frame " << i;
    // And not any other frame.
    if (i > 0) {
      EXPECT_GT(p, psnr(*out, *m.cameraFrames[size_t(i - 1)]) + 3) << "frame " << i;
    }
  }
  // Reaching frame 14 from sync sample 1 skips what nothing depends on.
  auto fresh = VideoFrameReader::create(*movie->track(3), 1);
  ASSERT_TRUE(fresh->frameAtTrackTime(14 * 20, out.get()));
  EXPECT_LT(fresh->samplesDecoded(), 15u);
}

// The frames an H.264 encoder holds back before it gives out a sample are frames a movie cut
// short by a crash lacks. With a delay of 0 each encode gives out the frame before it (the one
// before that waits only for its duration), with n at most n more; the stream still decodes
// frame for frame. The encoder's own choice (look-ahead and B-frames) holds back far more.
TEST_F(CodecTest, H264HoldsBackNoMoreFramesThanItsDelayAllows) {
  struct Case {
    int delay;
    int threads;
  };
  for (const Case c : {Case{0, 1}, Case{0, 4}, Case{3, 1}, Case{3, 4}, Case{-1, 1}}) {
    SCOPED_TRACE(testing::Message() << "delay " << c.delay << ", threads " << c.threads);
    VideoEncoderSettings s;
    s.width = 96;
    s.height = 64;
    s.keyFrameInterval = 12;
    s.quality = 1.0;
    s.threads = c.threads;
    s.maxFrameDelay = c.delay;
    auto enc = VideoEncoder::create(s);
    ASSERT_TRUE(enc);
    std::vector<EncodedSample> out;
    std::vector<FrameBufferRef> frames;
    int heldMost = 0;
    for (int i = 0; i < 40; ++i) {
      frames.push_back(smoothFrame(s.width, s.height, i));
      ASSERT_TRUE(enc->encode(*frames.back(), i * 24, i == 0, &out));
      // Frames taken less samples given out, less the one waiting for its duration.
      heldMost = std::max(heldMost, i + 1 - int(out.size()) - 1);
    }
    if (c.delay >= 0)
      EXPECT_LE(heldMost, c.delay);
    else
      EXPECT_GT(heldMost, 3);
    ASSERT_TRUE(enc->complete(40 * 24, &out));
    ASSERT_EQ(out.size(), 40u);
    if (c.delay != 0) continue;
    for (const EncodedSample& e : out) EXPECT_EQ(e.displayOffset(), 0);
    const QString file = path(QStringLiteral("delay-%1-%2.mov").arg(c.delay).arg(c.threads));
    {
      auto movie = MovieWriter::create(file);
      MovieTrackWriter* t = movie->addTrack(TrackKind::Video, 600);
      t->setDimensions(s.width, s.height);
      ASSERT_TRUE(appendEncodedSamples(t, out, t->addSampleDescription(enc->sampleDescription())));
      ASSERT_TRUE(movie->close());
    }
    auto movie = MovieFile::open(file);
    ASSERT_TRUE(movie);
    auto reader = VideoFrameReader::create(*movie->track(0), 1);
    ASSERT_TRUE(reader);
    auto picture = FrameBuffer::create(s.width, s.height);
    for (int i : {0, 1, 13, 39}) {
      ASSERT_TRUE(reader->frameAtTrackTime(i * 24, picture.get()));
      EXPECT_GE(psnr(*picture, *frames[size_t(i)]), 40.0) << "frame " << i;
    }
  }
}

TEST_F(CodecTest, SoundComesBack) {
  const int rate = 44100;
  std::vector<float> pcm = sine(rate, 2, rate / 2, 300);
  struct Case {
    FourCC codec;
    int bits;
    bool floatSamples;
    double tolerance;  // largest difference per value
  } cases[] = {
      {fourCC("sowt"), 16, false, 1.0 / 32767 + 1e-6}, {fourCC("twos"), 16, false, 1.0 / 32767 + 1e-6},
      {fourCC("lpcm"), 24, false, 1.0 / 8388607 + 1e-6}, {fourCC("lpcm"), 32, true, 0},
      {fourCC("alac"), 16, false, 1.0 / 32767 + 1e-6},   {fourCC("alac"), 24, false, 1.0 / 8388607 + 1e-6},
      {fourCC("mp4a"), 16, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fourCCString(c.codec).toStdString() + " " + std::to_string(c.bits));
    QString file = path("s.mov");
    {
      auto movie = MovieWriter::create(file);
      AudioEncoderSettings s;
      s.codec = c.codec;
      s.bitsPerChannel = c.bits;
      s.floatSamples = c.floatSamples;
      ASSERT_TRUE(addSound(*movie, s, pcm));
      ASSERT_TRUE(movie->close());
    }
    QJsonObject probe = test::ffprobe(file);
    EXPECT_NEAR(test::stream(probe, 0)["duration"].toString().toDouble(), 0.5, 0.03);
    auto movie = MovieFile::open(file);
    ASSERT_TRUE(movie);
    MovieTrack* t = movie->track(0);
    auto config = t->codecConfig(1);
    ASSERT_TRUE(config);
    QString error;
    auto dec = AudioDecoder::create(*config, &error);
    ASSERT_TRUE(dec) << error.toStdString();
    EXPECT_EQ(dec->sampleRate(), rate);
    EXPECT_EQ(dec->channels(), 2);
    std::vector<float> back;
    for (uint64_t s = 1; s <= t->sampleCount();) {
      QByteArray bytes;
      uint32_t n = 0;
      ASSERT_TRUE(t->readSamples(s, 8192, &bytes, &n));
      ASSERT_GT(n, 0u);
      dec->decode(bytes, &back);
      s += n;
    }
    dec->drain(&back);
    if (c.tolerance >= 0) {
      ASSERT_EQ(back.size(), pcm.size());
      double worst = 0;
      for (size_t i = 0; i < pcm.size(); ++i) worst = std::max(worst, double(std::fabs(back[i] - pcm[i])));
      EXPECT_LE(worst, c.tolerance);
    } else {
      // AAC: priming and padding around the sound, which correlates with what went in.
      int64_t priming = t->edits().back().mediaTime;
      ASSERT_GE(back.size(), pcm.size() + size_t(priming) * 2);
      double dot = 0, norm = 0;
      for (size_t i = 0; i < pcm.size(); ++i) {
        dot += double(back[i + size_t(priming) * 2]) * pcm[i];
        norm += double(pcm[i]) * pcm[i];
      }
      EXPECT_GT(dot / norm, 0.9);
    }
  }
}

TEST_F(CodecTest, EncoderRefusesWhatItCannotEncode) {
  VideoEncoderSettings s;
  s.codec = fourCC("rle ");
  s.width = 16;
  s.height = 16;
  auto enc = VideoEncoder::create(s);
  ASSERT_TRUE(enc);
  std::vector<EncodedSample> out;
  auto f = pictureFrame(16, 16, 0, true);
  LogCapture log;
  EXPECT_TRUE(enc->encode(*f, 10, false, &out));
  EXPECT_FALSE(enc->encode(*f, 10, false, &out));  // no frame of zero duration
  EXPECT_FALSE(enc->encode(*FrameBuffer::create(8, 8), 20, false, &out));
  EXPECT_TRUE(log.contains("not after 10"));
  // A larger buffer is cut to the encoder's size; forcing a key frame makes one.
  auto big = pictureFrame(20, 18, 1, true);
  EXPECT_TRUE(enc->encode(*big, 30, true, &out));
  EXPECT_TRUE(enc->complete(50, &out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].duration, 20);
  EXPECT_EQ(out[1].duration, 20);
  EXPECT_TRUE(out[1].sync);
  EXPECT_FALSE(enc->encode(*f, 60, false, &out));
  s.codec = fourCC("xxxx");
  QString error;
  EXPECT_FALSE(VideoEncoder::create(s, &error));
  EXPECT_FALSE(error.isEmpty());
  AudioEncoderSettings a;
  a.codec = fourCC("lpcm");
  a.bitsPerChannel = 12;
  EXPECT_FALSE(AudioEncoder::create(a));
}

TEST(FrameBufferPoolTest, BuffersReturnToTheirPool) {
  auto pool = FrameBufferPool::create(33, 10, 2);
  EXPECT_EQ(pool->freeCount(), 2u);
  FrameBuffer* first;
  {
    FrameBufferRef a = pool->take();
    FrameBufferRef b = pool->take();
    FrameBufferRef c = pool->take();  // beyond the minimum: a new one
    first = a.get();
    EXPECT_EQ(pool->createdCount(), 3u);
    EXPECT_EQ(pool->freeCount(), 0u);
    EXPECT_EQ(a->bytesPerRow() % 64, 0);
    EXPECT_GE(a->bytesPerRow(), 33 * 4);
  }
  EXPECT_EQ(pool->freeCount(), 3u);
  FrameBufferRef again = pool->take();
  EXPECT_TRUE(again.get() == first || pool->createdCount() == 3u);
  // A buffer outliving its pool is freed by itself.
  pool.reset();
  again.reset();
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// MPEG-4 Part 2 with its esds (frames in order), and H.264 in its lossless mode: ffprobe names the codecs and our
// reader gets the pictures back (MPEG-4 close at the finest quantiser, H.264 as good as 4:2:0
// allows).
TEST_F(CodecTest, Mpeg4AndLosslessH264ComeBack) {
  struct Case {
    const char* name;
    FourCC codec;
    bool lossless;
    const char* ffprobeName;
    double minimumPsnr;
  };
  for (const Case& c : {Case{"mp4v", fourCC("mp4v"), false, "mpeg4", 34.0}, Case{"lossless", fourCC("avc1"), true, "h264", 44.0}}) {
    const QString file = path(QStringLiteral("%1.mov").arg(c.name));
    VideoEncoderSettings s;
    s.codec = c.codec;
    s.width = 97;  // odd sides lose their last column and row
    s.height = 65;
    s.quality = 1.0;
    s.lossless = c.lossless;
    s.keyFrameInterval = 5;
    std::vector<FrameBufferRef> written;
    {
      auto movie = MovieWriter::create(file);
      ASSERT_TRUE(movie);
      ASSERT_TRUE(addVideo(*movie, s, 12, false, &written));
      ASSERT_TRUE(movie->close());
    }
    const QJsonObject probe = test::ffprobe(file);
    EXPECT_EQ(test::stream(probe, 0)["codec_name"].toString(), QString::fromLatin1(c.ffprobeName)) << c.name;
    EXPECT_EQ(test::stream(probe, 0)["width"].toInt(), 96) << c.name;
    EXPECT_EQ(test::stream(probe, 0)["height"].toInt(), 64) << c.name;
    auto movie = MovieFile::open(file);
    ASSERT_TRUE(movie);
    auto reader = VideoFrameReader::create(*movie->track(0), 1);
    ASSERT_TRUE(reader);
    auto out = FrameBuffer::create(96, 64);
    auto expected = FrameBuffer::create(96, 64);
    for (int i : {0, 7, 11}) {
      ASSERT_TRUE(reader->frameAtTrackTime(i * 20, out.get())) << c.name << " frame " << i;
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) expected->setPixel(x, y, written[size_t(i)]->pixel(x, y));
      EXPECT_GE(psnr(*out, *expected), c.minimumPsnr) << c.name << " frame " << i;
    }
  }
}


// The quality of MPEG-4 is its constant quantiser (1 + 20 × (1 − quality)): the frames take what
// the ffmpeg tool makes of the same 4:2:0 pictures at that quantiser, and a lower quality less.
TEST_F(CodecTest, Mpeg4QualityIsTheQuantiserTheFfmpegToolGetsForIt) {
  constexpr int w = 96, h = 64, frames = 10;
  auto encodedBytes = [&](double quality) {
    VideoEncoderSettings s;
    s.codec = fourCC("mp4v");
    s.width = w;
    s.height = h;
    s.quality = quality;
    s.keyFrameInterval = 24;
    s.threads = 1;
    auto encoder = VideoEncoder::create(s);
    EXPECT_TRUE(encoder);
    std::vector<EncodedSample> out;
    for (int i = 0; i < frames; ++i) EXPECT_TRUE(encoder->encode(*smoothFrame(w, h, i), i * 20, false, &out));
    EXPECT_TRUE(encoder->complete(frames * 20, &out));
    qsizetype bytes = 0;
    for (const auto& sample : out) bytes += sample.data.size();
    return bytes;
  };
  // The same pictures as the encoder converts them, through the tool.
  QByteArray raw;
  Yuv420Converter converter(w, h, Yuv420Converter::Matrix::Bt601);
  auto yuv = Yuv420Picture::create(w, h);
  for (int i = 0; i < frames; ++i) {
    ASSERT_TRUE(converter.convert(*smoothFrame(w, h, i), *yuv));
    for (int p = 0; p < 3; ++p)
      for (int r = 0; r < (p ? h / 2 : h); ++r)
        raw.append(reinterpret_cast<const char*>(yuv->plane(p) + ptrdiff_t(r) * yuv->stride(p)), p ? w / 2 : w);
  }
  QFile rawFile(path(QStringLiteral("frames.yuv")));
  ASSERT_TRUE(rawFile.open(QIODevice::WriteOnly));
  rawFile.write(raw);
  rawFile.close();
  const QString stream = path(QStringLiteral("tool.m4v"));
  ASSERT_TRUE(test::runFfmpeg({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "96x64", "-r", "30", "-i", rawFile.fileName(),
                               "-c:v", "mpeg4", "-q:v", "11", "-g", "24", "-bf", "0", "-threads", "1", "-f", "m4v", stream}));
  const qsizetype tool = QFileInfo(stream).size();
  const qsizetype normal = encodedBytes(0.5);
  // The tool's stream holds its configuration and stamps of another time base; the frames are
  // the same within a few bytes each.
  EXPECT_NEAR(double(normal), double(tool), 0.03 * double(tool));
  EXPECT_LT(encodedBytes(0.0), normal);
  EXPECT_GT(encodedBytes(1.0), normal);
}

}  // namespace
}  // namespace tvx
