// The encoding path of the video recorders, through the real queue, encoder and movie writer:
// stamped synthetic frames in, a movie checked with our reader and with ffprobe out.

#include <gtest/gtest.h>

#include <cstring>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCoreApplication>
#include <QTemporaryDir>

#include "HeldEncoder.h"
#include "TestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/PixelBufferRecorder.h"

namespace tvx::recorder {
namespace {

class FakeCoordinator : public RecorderCoordination {
 public:
  double origin = 0;
  int stops = 0;
  StopReason reason = StopReason::None;
  double recordStartTime() const override { return origin; }
  void recorderStartedProducingData(BaseRecorder&) override {}
  void stopRecording(StopReason r) override {
    ++stops;
    reason = r;
  }
  int recordMode() const override { return 2; }
};

class RleRecorderBase : public PixelBufferRecorder {
 public:
  bool ownPool = false;
  FourCC codecType() const override { return fourCC("rle "); }
  bool needsOwnBufferPool() const override { return ownPool; }
  int minimumNumberOfPixelBuffers() const override { return 2; }
  int maximumNumberOfPixelBuffers() const override { return 3 * maxFrameRate(); }
};
// Its encoder can be held.
using RleRecorder = test::HeldEncoder<RleRecorderBase>;

// A frame whose pixels depend on `n`, with transparency, so that decoding checks every byte.
FrameBufferRef patternFrame(int w, int h, int n) {
  auto f = FrameBuffer::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t a = uint32_t((x * 7 + n * 13) & 0xff);
      uint32_t c = a * uint32_t((y + n) & 0xff) / 255;  // premultiplied: colour <= alpha
      f->setPixel(x, y, (a << 24) | (c << 16) | ((a / 2) << 8) | (a / 3));
    }
  return f;
}

struct RecorderTest : ::testing::Test {
  FakeClock clock{500.0};
  ScopedClock useClock{clock};
  FakeCoordinator coordinator;
  QTemporaryDir dir;
  std::unique_ptr<MovieWriter> movie;
  Ref<RleRecorder> recorder;
  QString path;

  void SetUp() override {
    path = dir.filePath("rec.mov");
    movie = MovieWriter::create(path);
    ASSERT_TRUE(movie);
    coordinator.origin = clock.now();
    recorder = alloc<RleRecorder>();
    recorder->init();
    recorder->setCaptureRect(QRectF(0, 0, 64, 48));
    recorder->setOriginalSize(QSizeF(64, 48));
    recorder->setFrameRate(10);
    recorder->setRecordingCoordinator(&coordinator);
    recorder->prepareForRecordWithMovie(*movie);
    ASSERT_EQ(recorder->failure(), StopReason::None);
  }
  void start() {
    recorder->startProcessQueue();
    recorder->startRecord();
  }
  void stopAt(double secondsAfterOrigin) {
    clock.advance(coordinator.origin + secondsAfterOrigin - clock.now());
    recorder->stopRecord();
    recorder->finishPendingFrames();
    recorder->finalizeRecord();
    ASSERT_TRUE(movie->close());
  }
};

// The frame grid at 10 fps: slots of 60/600 s. A frame takes the slot its time falls in (299
// falls in the slot of 240, 400 in that of 360), or the next free one; the first 21 slots each
// hold a sample, repeating the picture before where nothing new came.
TEST_F(RecorderTest, FramesTakeSlotsOfTheGridAndTheLeadInRepeatsPictures) {
  start();
  const uint32_t stamps[] = {0, 60, 120, 299, 300, 400, 460, 900};
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(recorder->queuePixelBufferEncoding(patternFrame(64, 48, i), stamps[i]));
  stopAt(2.0);  // the last frame lasts until 1200

  auto file = MovieFile::open(path);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->trackCount(), 1u);
  MovieTrack* track = file->track(0);
  EXPECT_EQ(track->mediaTimeScale(), 600u);
  // Slots 0, 1, 2, 4, 5, 6, 7 and 15 hold the eight pictures; 3 and 8 to 14 repeat the one before.
  const int picture[] = {0, 1, 2, 2, 3, 4, 5, 6, 6, 6, 6, 6, 6, 6, 6, 7};
  ASSERT_EQ(track->sampleCount(), 16u);
  EXPECT_EQ(recorder->leadInRepeats(), 8u);
  EXPECT_EQ(recorder->frameCounts().written, 8u);
  for (uint64_t s = 1; s <= 16; ++s) {
    EXPECT_EQ(track->displayTime(s), int64_t(s - 1) * 60) << s;
    EXPECT_EQ(track->sampleDuration(s), s < 16 ? 60 : 300) << s;
  }
  EXPECT_EQ(track->graphicsMode().mode, 256);
  // Key frames: every frame captured up to 299 (slots 0, 1, 2 and 4, not the repeat in 3),
  // then at least every frameRate / 2 = 5 samples.
  for (uint64_t s : {1, 2, 3, 5}) EXPECT_TRUE(track->isSyncSample(s)) << s;
  EXPECT_FALSE(track->isSyncSample(4));
  EXPECT_FALSE(track->isSyncSample(6));
  uint64_t lastKey = 5;
  for (uint64_t s = 6; s <= 16; ++s)
    if (track->isSyncSample(s)) {
      EXPECT_LE(s - lastKey, 5u) << s;
      lastKey = s;
    }
  EXPECT_GE(lastKey, 12u);

  auto reader = VideoFrameReader::create(*track);
  ASSERT_TRUE(reader);
  for (uint64_t s = 1; s <= 16; ++s) {
    auto out = FrameBuffer::create(64, 48);
    ASSERT_TRUE(reader->frameAtMediaTime(track->displayTime(s), out.get()));
    auto expected = patternFrame(64, 48, picture[s - 1]);
    int wrong = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) wrong += out->pixel(x, y) != expected->pixel(x, y);
    EXPECT_EQ(wrong, 0) << "sample " << s;
  }
  EXPECT_EQ(recorder->numberOfPendingFrames(), 0u);
}

TEST_F(RecorderTest, FfprobeSeesTheTrackWithTimeBase600) {
  start();
  for (int i = 0; i < 5; ++i) recorder->queuePixelBufferEncoding(patternFrame(64, 48, i), uint32_t(i * 120));
  stopAt(1.5);
  const QByteArray json = tvx::test::runTool({"ffprobe", "-v", "error", "-show_streams", "-count_frames", "-of", "json", path});
  auto streams = QJsonDocument::fromJson(json).object().value("streams").toArray();
  ASSERT_EQ(streams.size(), 1);
  auto v = streams[0].toObject();
  EXPECT_EQ(v.value("codec_name").toString(), "qtrle");
  EXPECT_EQ(v.value("time_base").toString(), "1/600");
  EXPECT_EQ(v.value("nb_read_frames").toString(), "9");  // five frames, four lead-in repeats
  EXPECT_EQ(v.value("r_frame_rate").toString(), "10/1");
  EXPECT_EQ(v.value("duration_ts").toInt(), 900);
  EXPECT_EQ(v.value("width").toInt(), 64);
}

TEST_F(RecorderTest, ForcedKeyFrameAndEqualStampsTakeTheNextSlot) {
  start();
  recorder->queuePixelBufferEncoding(patternFrame(64, 48, 0), 400);
  recorder->queuePixelBufferEncoding(patternFrame(64, 48, 1), 400);  // the same time: the next slot
  recorder->queuePixelBufferEncoding(patternFrame(64, 48, 2), 450);
  clock.waitForRestingThreads(1);  // the worker has encoded them
  recorder->setForceKeyFrame(true);
  recorder->queuePixelBufferEncoding(patternFrame(64, 48, 3), 500);
  stopAt(1.0);
  auto file = MovieFile::open(path);
  MovieTrack* track = file->track(0);
  ASSERT_EQ(track->sampleCount(), 4u);
  EXPECT_EQ(track->offset(), 360);  // the track starts at its first frame's slot, 6
  for (uint64_t s = 1; s <= 4; ++s) EXPECT_EQ(track->displayTime(s), int64_t(s - 1) * 60) << s;
  EXPECT_TRUE(track->isSyncSample(1));   // the first frame
  EXPECT_FALSE(track->isSyncSample(2));  // 400 > 299 and not forced
  EXPECT_FALSE(track->isSyncSample(3));
  EXPECT_TRUE(track->isSyncSample(4));   // forced
  EXPECT_EQ(recorder->frameCounts().written, 4u);
  EXPECT_EQ(recorder->numberOfPendingFrames(), 0u);
}

// Frames faster than the grid (slots of 60 at 10 fps) take the next free slots, at most three
// slots after their own; one that would go later is dropped and counted.
TEST_F(RecorderTest, FramesFasterThanTheGridGoAtMostThreeSlotsLate) {
  start();
  for (uint32_t t : {0u, 10u, 20u, 30u, 40u, 50u, 60u}) ASSERT_TRUE(recorder->queuePixelBufferEncoding(patternFrame(64, 48, int(t)), t));
  stopAt(1.0);
  auto file = MovieFile::open(path);
  MovieTrack* track = file->track(0);
  ASSERT_EQ(track->sampleCount(), 5u);  // slots 0 to 3 for the first four, slot 4 for 60
  EXPECT_EQ(track->displayTime(5), 240);
  const auto counts = recorder->frameCounts();
  EXPECT_EQ(counts.written, 5u);
  EXPECT_EQ(counts.lostTo(BaseRecorder::Loss::TooSoon), 2u);  // 40 and 50
  EXPECT_EQ(counts.requested, counts.written + counts.missed());
}

TEST_F(RecorderTest, QueueingRules) {
  // Not running: refused, the pending count unchanged.
  EXPECT_FALSE(recorder->queuePixelBufferEncoding(patternFrame(64, 48, 0), 0));
  EXPECT_EQ(recorder->numberOfPendingFrames(), 0u);
  start();
  // Without a time stamp: now minus the origin in 1/600 s; 2.5 s and 3.0 s give 1500 and 1800,
  // so the first sample lasts 300 and the second until the stop at 4.0 s (2400).
  clock.advance(2.5);
  ASSERT_TRUE(recorder->queuePixelBufferEncoding(patternFrame(64, 48, 0)));
  clock.advance(0.5);
  ASSERT_TRUE(recorder->queuePixelBufferEncoding(patternFrame(64, 48, 1)));
  LogCapture log;
  stopAt(4.0);
  EXPECT_TRUE(log.contains(": 2 frames in 4.00 s (0.50 fps), rate 10 fps (lowest 10 fps), "
                           "0 of 2 requested frames missed (0 collapsed while capture was busy, "
                           "0 without room in the pipeline, 0 failed reads, 0 thinned out"))
      << log.lines().join('\n').toStdString();
  EXPECT_FALSE(recorder->queuePixelBufferEncoding(patternFrame(64, 48, 2), 0));  // stopped
  // Refused before the start and after the stop: no frames of the recording, not counted.
  EXPECT_EQ(recorder->frameCounts().requested, 2u);
  auto file = MovieFile::open(path);
  MovieTrack* track = file->track(0);
  // Slots 25 and 30, the lead-in's repeats between them; the last lasts until the stop. The
  // track starts at 1500.
  ASSERT_EQ(track->sampleCount(), 6u);
  EXPECT_EQ(track->offset(), 1500);
  EXPECT_EQ(track->displayTime(6), 300);
  EXPECT_EQ(track->sampleDuration(5), 60);
  EXPECT_EQ(track->sampleDuration(6), 600);
  EXPECT_EQ(recorder->numberOfPendingFrames(), 0u);
}

TEST_F(RecorderTest, StuckBuffersAreAwaitedTwelveTimesThenIgnored) {
  start();
  recorder->incrementPendingFrames();  // a buffer the encoder never gives back
  recorder->stopRecord();
  LogCapture log;
  const double before = clock.now();
  recorder->finishPendingFrames();
  EXPECT_DOUBLE_EQ(clock.now() - before, 12.0);
  int pendingLines = 0, ignoring = 0;
  for (const QString& l : log.lines()) {
    pendingLines += l.startsWith("recorder RleRecorder pending frames 1") ||
                    l.startsWith("recorder PixelBufferRecorder pending frames 1");
    ignoring += l.endsWith("ignoring last frames.");
  }
  EXPECT_EQ(pendingLines, 12);
  EXPECT_EQ(ignoring, 1);
}

TEST_F(RecorderTest, AFailedAppendAsksTheMainThreadToStopOnce) {
  start();
  movie->abandon();  // every append fails from now on
  LogCapture log;
  recorder->queuePixelBufferEncoding(patternFrame(64, 48, 0), 0);
  recorder->queuePixelBufferEncoding(patternFrame(64, 48, 1), 60);
  recorder->stopRecord();
  recorder->finishPendingFrames();  // drains on the worker, which must not stop by itself
  EXPECT_EQ(coordinator.stops, 0);
  QCoreApplication::processEvents();  // the request reaches the main thread
  EXPECT_EQ(coordinator.stops, 1);
  EXPECT_EQ(coordinator.reason, StopReason::WriteFailed);
  EXPECT_EQ(recorder->failure(), StopReason::WriteFailed);
  // One line for the failure (the frame after it is not tried), carrying the writer's reason.
  int lines = 0;
  for (const QString& l : log.lines()) lines += l.startsWith("AddMediaSampleFromEncodedFrame error");
  EXPECT_EQ(lines, 1);
  EXPECT_TRUE(recorder->lastError().startsWith("AddMediaSampleFromEncodedFrame error: "));
  EXPECT_GT(recorder->lastError().size(), QStringLiteral("AddMediaSampleFromEncodedFrame error: ").size());
}

// The system gives no thread for the encoder (pthread_create's EAGAIN): the start fails with
// that reason, the coordinator is asked once to stop, and no frame is taken that would never be
// encoded.
TEST_F(RecorderTest, AnEncodingThreadThatCannotBeMadeFailsTheStartWithTheReason) {
  int asked = 0;
  FrameQueue::setThreadStarterForTests([&asked](std::function<void()>) -> std::thread {
    ++asked;
    throw std::system_error(EAGAIN, std::generic_category());
  });
  struct Restore {
    ~Restore() { FrameQueue::setThreadStarterForTests(nullptr); }
  } restore;
  LogCapture log;
  start();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(recorder->failure(), StopReason::ThreadFailed);
  EXPECT_TRUE(recorder->lastError().contains("encoding thread")) << recorder->lastError().toStdString();
  EXPECT_TRUE(recorder->lastError().contains(QString::fromLocal8Bit(std::strerror(EAGAIN))))
      << recorder->lastError().toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("pthread_create() is %1").arg(EAGAIN)));
  EXPECT_FALSE(recorder->queuePixelBufferEncoding(patternFrame(64, 48, 0), 0));
  QCoreApplication::processEvents();  // the request reaches the main thread
  EXPECT_EQ(coordinator.stops, 1);
  EXPECT_EQ(coordinator.reason, StopReason::ThreadFailed);
  recorder->stopRecord();
  recorder->finishPendingFrames();
  recorder->finalizeRecord();
  EXPECT_EQ(recorder->frameCounts().written, 0u);
  movie->abandon();
}

TEST(PixelBufferRecorderFailures, APoolThatCannotBeMadeFailsThePreparation) {
  QTemporaryDir dir;
  auto movie = MovieWriter::create(dir.filePath("pool.mov"));
  FakeCoordinator coordinator;
  auto r = alloc<RleRecorder>();
  r->init();
  r->ownPool = true;
  r->setCaptureRect(QRectF(0, 0, 0, 48));  // a pool of width 0 cannot be made
  r->setOriginalSize(QSizeF(64, 48));
  r->setFrameRate(10);
  r->setRecordingCoordinator(&coordinator);
  LogCapture log;
  r->prepareForRecordWithMovie(*movie);
  EXPECT_EQ(r->failure(), StopReason::BufferPoolFailed);
  EXPECT_EQ(r->lastError(), "CVPixelBufferPoolCreate() failed with error -6661");
  EXPECT_EQ(log.lines(), QStringList({"CVPixelBufferPoolCreate() failed with error -6661"}));
  EXPECT_EQ(r->pixelBufferPool(), nullptr);
  EXPECT_EQ(coordinator.stops, 0);  // a preparation reports through failure(), it stops nothing
  movie->abandon();
}

TEST(PixelBufferRecorderPure, FlippedCopyCropsAndMirrors) {
  auto src = FrameBuffer::create(1008, 600);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 1008; ++x) src->setPixel(x, y, 0xff000000u | uint32_t(y << 12) | uint32_t(x));
  auto out = PixelBufferRecorder::flippedCopy(*src, 1001);
  ASSERT_EQ(out->width(), 1001);
  ASSERT_EQ(out->height(), 600);
  EXPECT_EQ(out->pixel(0, 0), src->pixel(0, 599));
  EXPECT_EQ(out->pixel(1000, 0), src->pixel(1000, 599));
  EXPECT_EQ(out->pixel(5, 599), src->pixel(5, 0));
}

TEST(PixelBufferRecorderPure, CaptureRectAndPool) {
  auto r = alloc<RleRecorder>();
  r->init();
  r->setCaptureRect(QRectF(10, 20, 1001.7, 300));
  EXPECT_FLOAT_EQ(float(r->captureRect().width()), 1001.0f);
  r->setCaptureRect(QRectF(10, 20, 1001.7, 300), false);
  EXPECT_FLOAT_EQ(float(r->captureRect().width()), 1001.7f);
  r->recreatePixelBufferPoolWithSize(QSizeF(100, 100));
  EXPECT_EQ(r->pixelBufferPool(), nullptr);  // no own pool asked for
  r->ownPool = true;
  r->recreatePixelBufferPoolWithSize(QSizeF(100.9, 50));
  ASSERT_NE(r->pixelBufferPool(), nullptr);
  EXPECT_EQ(r->pixelBufferPool()->width(), 100);
  EXPECT_GE(r->pixelBufferPool()->createdCount(), 1u);
}

// The pipeline holds at most its depth of frames: for 4K frames (about 33 MB) that is the
// minimum of three, whatever the budget of 30 frames would allow.
TEST_F(RecorderTest, ThePipelineHoldsAtMostItsDepth) {
  recorder->allow(0);  // the encoder takes the first frame and holds it
  start();
  const int w = 3840, h = 2160;
  EXPECT_EQ(recorder->pipelineDepth(), 30);  // 64 x 48 frames: the rule's budget
  int accepted = 0;
  for (int i = 0; i < 20; ++i)
    if (recorder->queuePixelBufferEncoding(FrameBuffer::create(w, h), uint32_t(i * 60))) ++accepted;
  EXPECT_EQ(recorder->pipelineDepth(), PixelBufferRecorder::kMinimumDepth);
  EXPECT_EQ(accepted, PixelBufferRecorder::kMinimumDepth);
  // The refused frames are losses the rule sees, and its budget is the depth.
  auto counts = recorder->frameCounts();
  EXPECT_EQ(counts.requested, 20u);
  EXPECT_EQ(counts.lostTo(BaseRecorder::Loss::NoRoom), unsigned(20 - accepted));
  EXPECT_EQ(recorder->frameBudget(), accepted);
  const int before = recorder->frameRate();
  recorder->checkFrameRate();
  EXPECT_EQ(recorder->frameRate(), before - 1);
  // Thinning takes the queued ones (the one held by the encoder is out of its reach).
  recorder->messageQueue().dropWithInterval(1);
  EXPECT_EQ(recorder->numberOfPendingFrames(), 1u);
  EXPECT_TRUE(recorder->queuePixelBufferEncoding(FrameBuffer::create(w, h), 2000));  // room again
  recorder->allow(-1);
  stopAt(5.0);
  counts = recorder->frameCounts();
  EXPECT_EQ(counts.written, 2u);
  EXPECT_EQ(counts.lostTo(BaseRecorder::Loss::Thinned), unsigned(accepted - 1));
  EXPECT_EQ(counts.requested, counts.written + counts.missed());
}

}  // namespace
}  // namespace tvx::recorder
