// The screen recorder with a fake screen on a fake clock: pacing, change-driven reads, collapsing
// requests, forced reads, capture falling behind, window following, display reconfiguration and
// resolution changes. Time moves only when a test steps it; the recorder's threads wait on it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/ScreenRecorder.h"

namespace tvx::recorder {
namespace {

// A screen of two colours per display: `top` above the line y = `split` (global, y up),
// `bottom` below it. Reads can be held: `allowed` counts the reads that may pass (-1: all).
class FakeSource : public ScreenSource {
 public:
  std::mutex m;
  std::condition_variable cv;
  std::map<quint32, QRectF> screens{{1, QRectF(0, 0, 320, 200)}};
  std::map<quint32, QRectF> windows;
  int reads = 0;
  int allowed = -1;
  bool inRead = false;
  bool changed = false, interrupted = false;
  double split = 100;
  quint32 top = 0xff336699, bottom = 0xff336699;
  ReconfigurationCallback reconfigure;

  bool read(const QRect& rect, FrameBuffer& out) override {
    std::unique_lock lock(m);
    inRead = true;
    cv.notify_all();
    cv.wait(lock, [this] { return allowed != 0; });
    if (allowed > 0) --allowed;
    inRead = false;
    ++reads;
    cv.notify_all();
    // Bottom row first in memory, as the screen reader delivers it.
    for (int r = 0; r < rect.height(); ++r)
      for (int x = 0; x < rect.width(); ++x) out.scanLine(out.height() - 1 - r)[x] = rect.y() + r >= split ? top : bottom;
    return true;
  }
  bool waitForChanges(double deadline) override {
    std::unique_lock lock(m);
    Clock::current().waitUntil(lock, cv, deadline, [this] { return changed || interrupted; });
    interrupted = false;
    return std::exchange(changed, false);
  }
  void interruptWait() override {
    std::lock_guard lock(m);
    interrupted = true;
    cv.notify_all();
  }
  std::optional<QRectF> screenFrame(quint32 id) override {
    std::lock_guard lock(m);
    auto it = screens.find(id);
    return it == screens.end() ? std::nullopt : std::optional<QRectF>(it->second);
  }
  std::optional<QRectF> windowFrame(quint32 id) override {
    std::lock_guard lock(m);
    auto it = windows.find(id);
    return it == windows.end() ? std::nullopt : std::optional<QRectF>(it->second);
  }
  void setReconfigurationCallback(ReconfigurationCallback cb) override { reconfigure = std::move(cb); }

  // The server drew something.
  void change() {
    std::lock_guard lock(m);
    changed = true;
    cv.notify_all();
  }
  int readCount() {
    std::lock_guard lock(m);
    return reads;
  }
  void waitForReads(int n) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return reads >= n; });
  }
  void waitInRead() {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return inRead; });
  }
  void allow(int n) {
    std::lock_guard lock(m);
    allowed = n;
    cv.notify_all();
  }
};

class Coordinator : public RecorderCoordination {
 public:
  std::atomic<double> origin{0};
  int mode = 2;
  QRectF screen{0, 0, 320, 200};
  std::atomic<int> stops{0};
  StopReason reason = StopReason::None;
  std::mutex m;
  QList<QPointF> moves;
  QList<QRectF> fullscreenRects;
  double recordStartTime() const override { return origin; }
  void recorderStartedProducingData(BaseRecorder& r) override { r.setWriteToMovie(); }
  void stopRecording(StopReason r) override {
    ++stops;
    reason = r;
  }
  int recordMode() const override { return mode; }
  quint32 recordingScreen() const override { return 1; }
  QRectF recordingScreenFrame() const override { return screen; }
  void captureRectMovedTo(const QPointF& p) override {
    std::lock_guard lock(m);
    moves << p;
  }
  void fullscreenRecordingRectChangedTo(const QRectF& r) override { fullscreenRects << r; }
};

struct ScreenRecorderTest : ::testing::Test {
  FakeClock clock;
  ScopedClock useClock{clock};
  QTemporaryDir dir;
  QString path = dir.filePath("screen.mov");
  std::unique_ptr<MovieWriter> movie = MovieWriter::create(path);
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  Coordinator coordinator;
  Ref<ScreenRecorder> recorder;
  int rate = 30;
  // The recorder's threads that wait on the clock when nothing happens: timer, record loop,
  // encoding worker.
  static constexpr int kThreads = 3;

  void TearDown() override {
    if (recorder && recorder->isRunning()) {
      source->allow(-1);
      recorder->stopRecord();
      recorder->finishPendingFrames();
    }
  }

  void make(const QRectF& rect, QSizeF requested, int fps = 30) {
    rate = fps;
    recorder = alloc<ScreenRecorder>();
    ASSERT_TRUE(recorder->initWithRecordRect(rect, 1, source));
    recorder->setOriginalSize(requested);
    recorder->setFrameRate(fps);
    recorder->setRecordingCoordinator(&coordinator);
    recorder->prepareForRecordWithMovie(*movie);
    ASSERT_EQ(recorder->failure(), StopReason::None);
    coordinator.origin = clock.now();
    recorder->startProcessQueue();
    recorder->startRecord();
  }
  // Waits until the threads rest and no frame request is outstanding.
  void settle(int resting = kThreads) {
    for (;;) {
      clock.waitForRestingThreads(resting);
      if (recorder->requestsPending() == 0) return;
      std::this_thread::yield();
    }
  }
  // Time moves on by one interval of the current rate (a hair more, so rounding never keeps
  // the read it allows from coming); the first step goes to the first read, 0.001 s after the
  // start.
  void step() {
    clock.advance((ticked_ ? 1.0 / recorder->frameRate() : 0.001) + 1e-6);
    ticked_ = true;
  }
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      settle();
      step();
    }
    settle();
  }
  bool ticked_ = false;
  std::unique_ptr<MovieFile> finish() {
    source->allow(-1);
    recorder->forceReadOneFrame();
    recorder->stopRecord();
    recorder->finishPendingFrames();
    recorder->finalizeRecord();
    EXPECT_TRUE(movie->close());
    return MovieFile::open(path);
  }
};

TEST(ScreenRecorderRules, CaptureWidth) {
  struct Case {
    int mode;
    double requested, screen;
    int expected;
  } cases[] = {
      {2, 1001, 1440, 1008}, {2, 1435, 1440, 1440}, {2, 1437, 1438, 1438},
      {2, 1024, 1440, 1024}, {0, 1001, 1440, 1001}, {1, 1001.9, 1440, 1008},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScreenRecorder::captureWidth(c.mode, c.requested, c.screen), c.expected) << c.requested;
}

TEST(ScreenRecorderRules, WindowAreaStaysOnTheScreen) {
  const QRectF screen(0, 0, 1440, 900), high(0, 900, 1440, 900);
  const QSizeF capture(400, 300);
  struct Case {
    QRectF window, screen;
    QPointF expected;
  } cases[] = {
      {QRectF(100, 200, 400, 300), screen, QPointF(100, 200)},
      {QRectF(-50, 200, 400, 300), screen, QPointF(0, 200)},      // dragged off the left edge
      {QRectF(1200, 200, 400, 300), screen, QPointF(1040, 200)},  // past the right edge
      {QRectF(100, -20, 400, 300), screen, QPointF(100, 0)},      // below the bottom
      {QRectF(100, 800, 400, 300), screen, QPointF(100, 600)},    // above the top
      {QRectF(100, 850, 400, 300), high, QPointF(100, 900)},      // a screen starting at y = 900
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScreenRecorder::clampedWindowOrigin(c.window, capture, c.screen), c.expected) << c.window.x();
}

TEST(ScreenRecorderRules, PacerKeepsTheRateButALateReadDelaysNoOther) {
  FramePacer p;
  p.start(10.0, 25);  // an interval of 0.04 s
  EXPECT_FALSE(p.readAllowed(10.0005));
  EXPECT_TRUE(p.readAllowed(10.001));
  p.didRead(10.001);
  EXPECT_FALSE(p.readAllowed(10.02));   // half an interval apart at least
  EXPECT_TRUE(p.readAllowed(10.0211));
  // Changes every interval, one of them read late: the next is read on time all the same.
  p.didRead(10.041);
  p.didRead(10.09);  // 0.009 s late
  EXPECT_TRUE(p.readAllowed(10.121));
  p.didRead(10.121);
  // After a still spell the credit holds three reads; then the rate holds.
  p.didRead(11.0);
  p.didRead(11.02);
  p.didRead(11.04);
  p.didRead(11.06);
  EXPECT_FALSE(p.readAllowed(11.07));
  EXPECT_TRUE(p.readAllowed(11.0801));
  int reads = 0;
  for (double t = 11.0801; t < 13.0801; t += 0.001)
    if (p.readAllowed(t)) {
      p.didRead(t);
      ++reads;
    }
  EXPECT_NEAR(reads, 50, 1);  // 2 s at 25 fps
  EXPECT_FALSE(p.checkDue(10.05));
  EXPECT_TRUE(p.checkDue(10.1));
  EXPECT_DOUBLE_EQ(p.nextCheck(), 10.2);
  p.renew(14.0, 24);
  EXPECT_DOUBLE_EQ(p.interval(), 1.0 / 24);
}

TEST_F(ScreenRecorderTest, AChangeBetweenTicksIsReadAtOnceWhenAReadIsAllowed) {
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200));
  tick();
  clock.advance(0.05);  // past the next allowed read, the screen still
  settle();
  EXPECT_EQ(source->readCount(), 1);
  source->change();  // no time passes: the read follows the change
  source->waitForReads(2);
  settle();
  EXPECT_EQ(source->readCount(), 2);
  finish();
}

// The first read takes the changes drawn before it with it: the next read waits for a new
// state instead of reading the same one again (and spending the credit the next state needs).
TEST_F(ScreenRecorderTest, TheFirstReadTakesTheEarlierChangesWithIt) {
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200));
  source->change();  // drawn before the first tick
  tick();
  EXPECT_EQ(source->readCount(), 1);
  tick(3);
  EXPECT_EQ(source->readCount(), 1);
  source->change();
  source->waitForReads(2);
  settle();
  EXPECT_EQ(source->readCount(), 2);
  finish();
}

TEST_F(ScreenRecorderTest, StillScreenGivesOnlyTheFirstAndTheLastFrame) {
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200));
  tick();
  EXPECT_EQ(source->readCount(), 1);  // the first tick reads without a change
  tick(10);                           // ten ticks without a change
  EXPECT_EQ(source->readCount(), 1);
  auto file = finish();
  ASSERT_TRUE(file);
  EXPECT_EQ(source->readCount(), 2);  // and the forced last frame
  MovieTrack* t = file->track(0);
  EXPECT_EQ(t->name(), "Desktop Video");
  EXPECT_EQ(t->sampleCount(), 2u);
  EXPECT_TRUE(t->isSyncSample(1));
}

TEST_F(ScreenRecorderTest, EveryChangeMadeBeforeATickIsRead) {
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200));
  tick();
  for (int i = 0; i < 20; ++i) {
    source->change();  // drawn just before the tick (or read at once when a read is allowed)
    tick();
    source->waitForReads(i + 2);
  }
  settle();
  EXPECT_EQ(source->readCount(), 21);
  EXPECT_EQ(recorder->framesMissed(), 0u);
  auto file = finish();
  // Every read and the forced last one became a sample, except frames read at the very time of
  // the frame before them (nothing to show for), which are merged before encoding.
  EXPECT_EQ(file->track(0)->sampleCount() + recorder->framesDroppedBeforeEncoding(), 22u);
}

TEST_F(ScreenRecorderTest, RequestsDuringAHeldReadCollapseAndCountAsMissed) {
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200), 10);
  tick();
  source->allow(0);
  source->change();
  settle();
  step();  // the tick asks for a frame, whose read is held
  source->waitInRead();
  for (int i = 0; i < 2; ++i) {  // two more changes while that read is held
    clock.waitForRestingThreads(kThreads - 1);  // all but the record loop, which is in the read
    source->change();
    step();
  }
  clock.waitForRestingThreads(kThreads - 1);
  // The second may fall after the rule lowered the rate for the first.
  EXPECT_GE(recorder->framesMissed(), 1u);
  source->allow(-1);
  settle();
  EXPECT_EQ(source->readCount(), 3);  // first, the held one, and one for both changes
  finish();
}

TEST_F(ScreenRecorderTest, CaptureFallingBehindLowersTheRate) {
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200), 25);
  tick();
  source->allow(0);
  source->change();
  settle();
  step();
  source->waitInRead();
  // Every tick finds the read still running; the encoder's backlog stays empty. Until the
  // rule's next check, the rate holds.
  for (;;) {
    clock.waitForRestingThreads(kThreads - 1);  // all but the record loop, which is in the read
    if (recorder->timerRenewals() > 0) break;
    EXPECT_EQ(recorder->frameRate(), 25);
    source->change();
    step();
  }
  EXPECT_LE(recorder->numberOfPendingFrames(), 1u);  // at most the first frame, far from the budget
  EXPECT_EQ(recorder->frameRate(), 24);
  EXPECT_GE(recorder->timerRenewals(), 1);
  LogCapture log;
  finish();
  EXPECT_TRUE(log.contains("rate 25 fps (lowest 24 fps)")) << log.lines().join('\n').toStdString();
}

TEST_F(ScreenRecorderTest, AForcedReadWaitsForItsOwnRequestNotTheReadUnderWay) {
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200));
  tick();
  source->allow(0);
  source->change();
  settle();
  step();
  source->waitInRead();  // a read under way, held at the gate
  std::atomic<bool> forced{false};
  std::thread forcer([&] {
    recorder->forceReadOneFrame();
    forced = true;
  });
  clock.waitForRestingThreads(kThreads);  // timer, worker and the waiting force
  source->allow(1);                       // the held read finishes ...
  source->waitForReads(2);
  source->waitInRead();                   // ... and the loop starts the forced one
  EXPECT_FALSE(forced);
  source->allow(-1);
  forcer.join();
  EXPECT_EQ(source->readCount(), 3);
  recorder->stopRecord();
  recorder->finishPendingFrames();
}

TEST_F(ScreenRecorderTest, WindowModeFollowsTheWindowAndKeepsTheLastAreaWhenItCloses) {
  coordinator.mode = 1;
  source->windows[7] = QRectF(10, 50, 100, 80);
  make(QRectF(10, 50, 112, 80), QSizeF(100, 80));
  recorder->setWindowNumber(7);
  tick();
  {
    std::lock_guard lock(source->m);
    source->windows[7] = QRectF(-30, 60, 100, 80);  // partly off the left edge
  }
  // A requested frame may be read at once: each is awaited before the next request.
  recorder->setScreenChanged(true);
  tick();
  source->waitForReads(2);
  recorder->setScreenChanged(true);  // the same place again: no new move
  tick();
  source->waitForReads(3);
  {
    std::lock_guard lock(source->m);
    source->windows.erase(7);  // closed
  }
  recorder->setScreenChanged(true);
  tick();
  source->waitForReads(4);
  settle();
  EXPECT_EQ(source->readCount(), 4);
  finish();
  std::lock_guard lock(coordinator.m);
  ASSERT_EQ(coordinator.moves.size(), 1);
  EXPECT_EQ(coordinator.moves[0], QPointF(0, 60));
  EXPECT_EQ(recorder->currentCaptureRect().topLeft(), QPointF(0, 60));
}

TEST_F(ScreenRecorderTest, BacklogLowersTheRateAndRenewsTheTimer) {
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200), 25);
  for (int i = 0; i < 60; ++i) recorder->incrementPendingFrames();  // a backlog: free 15 of 75
  settle();
  clock.advance(0.1);  // the rule's check
  settle();
  EXPECT_EQ(recorder->timerRenewals(), 1);
  EXPECT_EQ(recorder->frameRate(), 24);
  for (int i = 0; i < 60; ++i) recorder->decrementPendingFrames();
  finish();
}

TEST_F(ScreenRecorderTest, ReconfigurationStates) {
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200));
  tick();
  // Another display goes away: frames pause during the change, the recording goes on.
  source->reconfigure(2, 1);
  EXPECT_TRUE(recorder->isChangingDisplayConfiguration());
  source->reconfigure(2, 32);
  EXPECT_FALSE(recorder->isChangingDisplayConfiguration());
  EXPECT_FALSE(recorder->displayRemoved());
  EXPECT_EQ(coordinator.stops, 0);
  // The recorded display is disabled: once the change is over, the recording stops.
  source->reconfigure(1, 1);
  recorder->setScreenChanged(true);
  tick(3);
  const int readsDuringChange = source->readCount();
  source->reconfigure(1, 512);
  EXPECT_TRUE(recorder->displayRemoved());
  EXPECT_EQ(coordinator.stops, 0);  // the stop waits for the change that follows to end
  source->reconfigure(1, 1);
  source->reconfigure(1, 16);
  EXPECT_EQ(coordinator.stops, 1);
  EXPECT_EQ(coordinator.reason, StopReason::DisplayRemoved);
  EXPECT_EQ(recorder->failure(), StopReason::DisplayRemoved);
  EXPECT_EQ(readsDuringChange, 1);
  EXPECT_EQ(source->readCount(), 1);
  recorder->stopRecord();
  recorder->finishPendingFrames();
}

TEST_F(ScreenRecorderTest, FullScreenFollowsAResolutionChangeUprightIntoTheFixedTrackSize) {
  coordinator.mode = 0;
  source->top = 0xffcc0000;
  source->bottom = 0xff0000cc;
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200));
  tick();
  {
    std::lock_guard lock(source->m);
    source->screens[1] = QRectF(0, 0, 160, 100);
    source->split = 50;
  }
  LogCapture log;
  source->reconfigure(1, 1);
  source->reconfigure(1, 8);
  ASSERT_EQ(coordinator.fullscreenRects.size(), 1);
  EXPECT_EQ(coordinator.fullscreenRects[0], QRectF(0, 0, 160, 100));
  EXPECT_TRUE(log.contains("captureRect {{0, 0}, {160, 100}}"));
  ASSERT_NE(recorder->pixelBufferPool(), nullptr);
  EXPECT_EQ(recorder->pixelBufferPool()->width(), 160);
  coordinator.screen = QRectF(0, 0, 160, 100);
  recorder->setScreenChanged(true);
  tick();
  source->waitForReads(2);
  settle();
  EXPECT_EQ(source->readCount(), 2);
  auto file = finish();
  MovieTrack* t = file->track(0);
  // The second sample is the read after the change; the forced last one may follow it.
  ASSERT_GE(t->sampleCount(), 2u);
  auto reader = VideoFrameReader::create(*t);
  EXPECT_EQ(reader->frameSize(), QSize(320, 200));
  for (uint64_t sample : {uint64_t(1), uint64_t(2)}) {  // before and after the change
    auto out = FrameBuffer::create(320, 200);
    ASSERT_TRUE(reader->frameAtMediaTime(t->displayTime(sample), out.get()));
    EXPECT_EQ(out->pixel(300, 10), 0xffcc0000u) << sample;   // the top stays on top
    EXPECT_EQ(out->pixel(10, 190), 0xff0000ccu) << sample;   // the bottom below
  }
}

}  // namespace
}  // namespace tvx::recorder
