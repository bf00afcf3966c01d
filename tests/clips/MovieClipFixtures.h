#pragma once
// Fixtures of the clip tests: colour-coded movies (each frame shows its number as 16 black or
// white blocks, bit b at column b % 8 and row b / 8 of a 160 × 64 picture; fewer than 96 rows,
// so QPainter draws them on the calling thread alone) written by the ffmpeg
// tool and by our own writer and checked with ffprobe first; a document with clips of them; a
// fake frame decoder whose decodes can be held, failed and counted.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>
#include <condition_variable>
#include <mutex>

#include "../composition/CompositionFixtures.h"
#include "../support/lib/TestSupport.h"
#include "clips/CompositionMovieTrackObject.h"
#include "clips/CompositionQTMovie.h"
#include "composition/CompositionDocument.h"
#include "composition/DocumentMediaManager.h"
#include "composition/CompositionMediaEntry.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/FrameBuffer.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"

namespace tvx::test {

constexpr int kFixtureWidth = 160, kFixtureHeight = 64;

enum class Fixture { H264At600, H264At1000, H264At90000, RleAlpha, Raw24, Raw32, RleOffset };

struct FixtureInfo {
  const char* name;
  int frames;
  double leadingEmptySeconds;
};

inline FixtureInfo fixtureInfo(Fixture f) {
  switch (f) {
    case Fixture::H264At600: return {"h264-600", 120, 0};
    case Fixture::H264At1000: return {"h264-1000", 120, 0};
    case Fixture::H264At90000: return {"h264-90000", 120, 0};
    case Fixture::RleAlpha: return {"rle-alpha", 60, 0};
    case Fixture::Raw24: return {"raw24", 60, 0};
    case Fixture::Raw32: return {"raw32", 60, 0};
    case Fixture::RleOffset: return {"rle-offset", 60, 1.0};
  }
  return {"", 0, 0};
}

// The frame number a picture shows; -1 when a block is neither black nor white.
inline int frameNumberOf(const QImage& image) {
  if (image.width() != kFixtureWidth || image.height() != kFixtureHeight) return -1;
  int n = 0;
  for (int b = 0; b < 16; ++b) {
    const QRgb p = image.pixel((b % 8) * 20 + 10, (b / 8) * 32 + 16);
    const int grey = (qRed(p) + qGreen(p) + qBlue(p)) / 3;
    if (grey > 170) n |= 1 << b;
    else if (grey > 85) return -1;
  }
  return n;
}

inline int frameNumberOf(const ClipFrame& frame) { return frameNumberOf(frame.image); }

inline void paintFrameNumber(FrameBuffer& buffer, int n) {
  for (int y = 0; y < buffer.height(); ++y)
    for (int x = 0; x < buffer.width(); ++x) {
      // The fixture's layout scaled to the buffer (a decoder scales to the size it is given).
      const int bit = (x * kFixtureWidth / buffer.width()) / 20 + 8 * ((y * kFixtureHeight / buffer.height()) / 32);
      buffer.setPixel(x, y, (n >> bit) & 1 ? 0xffffffffu : 0xff000000u);
    }
}

// Fills a video track of our writer with `frames` frame-number pictures of the fixture's size:
// 'rle ' 30 fps in time scale 600. False when the encoder fails.
inline bool appendFrameNumberFrames(MovieTrackWriter* track, int frames, bool alpha = VideoEncoderSettings{}.alpha) {
  track->setDimensions(kFixtureWidth, kFixtureHeight);
  VideoEncoderSettings s;
  s.codec = fourCC("rle ");
  s.width = kFixtureWidth;
  s.height = kFixtureHeight;
  s.timeScale = 600;
  s.alpha = alpha;
  auto encoder = VideoEncoder::create(s);
  if (!encoder) return false;
  const uint32_t desc = track->addSampleDescription(encoder->sampleDescription());
  auto buffer = FrameBuffer::create(kFixtureWidth, kFixtureHeight);
  std::vector<EncodedSample> out;
  for (int i = 0; i < frames; ++i) {
    paintFrameNumber(*buffer, i);
    if (!encoder->encode(*buffer, i * 20, false, &out)) return false;
  }
  return encoder->complete(frames * 20, &out) && appendEncodedSamples(track, out, desc);
}

// Our writer: 'rle ' 30 fps in time scale 600, after a leading empty edit.
inline bool writeOffsetMovie(const QString& path, int frames, double emptySeconds) {
  auto writer = MovieWriter::create(path);
  if (!writer) return false;
  MovieTrackWriter* track = writer->addTrack(TrackKind::Video, 600);
  if (!appendFrameNumberFrames(track, frames, false)) return false;
  track->setOffset(int64_t(emptySeconds * 600));
  return writer->close();
}

// A movie with one video track of `units` (time scale 600) in samples of 20 units, of a codec
// nothing decodes (for the point rules and the fake decoder); `width` × `height` pixels.
inline QString writeSyntheticMovie(const QString& path, int units, int width = kFixtureWidth,
                                   int height = kFixtureHeight) {
  auto w = MovieWriter::create(path);
  MovieTrackWriter* t = w->addTrack(TrackKind::Video, 600);
  t->setDimensions(width, height);
  const uint32_t desc = t->addSampleDescription(makeVideoSampleDescription(fourCC("tvxt"), width, height, 24, ""));
  for (int done = 0; done < units; done += 20) t->appendSample(QByteArray(4, 'x'), std::min(20, units - done), {}, desc);
  EXPECT_TRUE(w->close());
  return path;
}

// The movie of a fixture, made once per run of the suite and checked with ffprobe.
inline QString fixturePath(Fixture f) {
  static QTemporaryDir dir;
  static QMap<int, QString> made;
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  if (made.contains(int(f))) return made.value(int(f));
  const FixtureInfo info = fixtureInfo(f);
  const QString path = dir.filePath(QString::fromLatin1(info.name) + ".mov");
  const QString blocks = QStringLiteral("geq=lum='if(bitand(N,pow(2,floor(X/20)+8*floor(Y/32))),235,16)':cb=128:cr=128");
  const QString seconds = QString::number(info.frames / 30);
  const QString source = QStringLiteral("color=black:s=160x64:r=30:d=") + seconds;
  QStringList args{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source};
  switch (f) {
    case Fixture::H264At600:
    case Fixture::H264At1000:
    case Fixture::H264At90000: {
      const char* scale = f == Fixture::H264At600 ? "600" : f == Fixture::H264At1000 ? "1000" : "90000";
      args << "-vf" << "format=yuv420p," + blocks << "-c:v" << "libx264" << "-g" << "10" << "-bf" << "2"
           << "-video_track_timescale" << scale << path;
      break;
    }
    case Fixture::RleAlpha:
      args << "-vf" << "format=yuv444p," + blocks + ",format=argb,colorchannelmixer=aa=0.5" << "-c:v" << "qtrle"
           << "-video_track_timescale" << "600" << path;
      break;
    case Fixture::Raw24:
    case Fixture::Raw32:
      args << "-vf" << "format=yuv444p," + blocks + (f == Fixture::Raw24 ? ",format=rgb24" : ",format=argb") << "-c:v"
           << "rawvideo" << "-video_track_timescale" << "600" << path;
      break;
    case Fixture::RleOffset:
      args.clear();
      break;
  }
  int rc = 0;
  if (args.isEmpty()) {
    if (!writeOffsetMovie(path, info.frames, info.leadingEmptySeconds)) rc = 1;
  } else {
    runTool(args, &rc);
  }
  EXPECT_EQ(rc, 0) << info.name;
  // An independent reader agrees on the frames.
  const QByteArray probe = runTool({"ffprobe", "-v", "error", "-select_streams", "v", "-count_frames", "-show_entries",
                                    "stream=nb_read_frames", "-of", "csv=p=0", path},
                                   &rc);
  EXPECT_EQ(rc, 0) << info.name;
  EXPECT_EQ(probe.trimmed().toInt(), info.frames) << info.name;
  made.insert(int(f), path);
  return path;
}

// A gate that holds threads until it opens.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> l(m_);
    open_ = true;
    cv_.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> l(m_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait(l, [this] { return open_; });
  }
  // Waits until `count` threads arrived.
  void waitForArrivals(int count) {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [&] { return arrived_ >= count; });
  }
  int arrivals() {
    std::lock_guard<std::mutex> l(m_);
    return arrived_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
  int arrived_ = 0;
};

// Paints the frame number of the sample shown at the asked time; can hold, fail and count.
struct FakeDecoderControl {
  std::shared_ptr<Gate> gate;  // when set, every decode passes it first
  std::atomic<bool> fail{false};
  std::atomic<int> failFromFrame{-1};  // decodes of this frame and later fail
  std::atomic<int> decodes{0};
};

class FakeFrameDecoder : public ClipFrameDecoder {
 public:
  FakeFrameDecoder(const MovieTrack& track, std::shared_ptr<FakeDecoderControl> control)
      : track_(track), control_(std::move(control)) {}
  bool frameAtMediaTime(int64_t mediaTime, FrameBuffer* out, int64_t* shownAt, QString* error) override {
    if (auto gate = control_->gate) gate->pass();
    ++control_->decodes;
    ++decoded_;
    const uint64_t n = track_.sampleAtDisplayTime(mediaTime);
    const int frame = int(n) - 1;
    if (control_->fail || n == 0 || (control_->failFromFrame >= 0 && frame >= control_->failFromFrame)) {
      if (error) *error = QStringLiteral("a damaged sample");
      return false;
    }
    paintFrameNumber(*out, frame);
    if (shownAt) *shownAt = track_.displayTime(n);
    return true;
  }
  uint64_t samplesDecoded() const override { return decoded_; }

 private:
  const MovieTrack& track_;
  std::shared_ptr<FakeDecoderControl> control_;
  uint64_t decoded_ = 0;
};

// Installs the fake decoder for every record made while it lives.
class ScopedFakeDecoder {
 public:
  ScopedFakeDecoder() {
    clipFrameDecoderFactory() = [c = control](const MovieTrack& t, QString*) {
      return std::make_unique<FakeFrameDecoder>(t, c);
    };
  }
  ~ScopedFakeDecoder() { clipFrameDecoderFactory() = {}; }
  std::shared_ptr<FakeDecoderControl> control = std::make_shared<FakeDecoderControl>();
};

// Runs the main thread's events until `done` holds (the workers post to it as they go).
template <class F> bool runEventsUntil(F done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 60000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

class ClipFixture : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    container->setCanvasSize(QSizeF(640, 480));
  }
  void TearDown() override {
    // Every clip thread has ended and handed its clip back before the next test.
    EXPECT_TRUE(runEventsUntil([] { return CompositionMovieTrackObject::runningThreads() == 0; }));
    drainEvents();
    trackClipServices() = TrackClipServices();
    DocumentFixture::TearDown();
  }
  Ref<CompositionQTMovie> wrapper(const QString& path) {
    auto w = alloc<CompositionQTMovie>();
    w->initWithMediaEntry(document->mediaManager()->entryForResourceWithFileSystemPath(path));
    return w;
  }
  // A movie clip of the file's first track as the import makes it, at `start`.
  Ref<CompositionMovieTrackObject> clip(const QString& path, double start = 0, Ref<CompositionQTMovie> w = nullptr) {
    if (!w) w = wrapper(path);
    auto c = alloc<CompositionMovieTrackObject>();
    c->initWithCompositionObjectsContainer(container);
    c->setMovie(w);
    const MovieTrack* t = w->trackWithIndex(0);
    c->setTrackOffset(t ? double(t->offset()) / double(t->movieTimeScale()) : 0.0);
    c->setTrackIndex(0);
    c->setStartTimeEndTime(CompositionTime(start), CompositionTime(start + c->duration()));
    container->addObject(c);
    return c;
  }
  Ref<CompositionMovieTrackObject> clip(Fixture f, double start = 0) { return clip(fixturePath(f), start); }
};

}  // namespace tvx::test
