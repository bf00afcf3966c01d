// The screen recorder with a fake screen: pacing, change-driven reads, collapsing requests,
// window following, display reconfiguration and resolution changes.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/ScreenRecorder.h"

namespace tvx::recorder {
namespace {

// A screen of one colour per display; reads can be held at a gate.
class FakeSource : public ScreenSource {
 public:
  std::mutex m;
  std::condition_variable cv;
  std::map<quint32, QRectF> screens{{1, QRectF(0, 0, 320, 200)}};
  std::map<quint32, QRectF> windows;
  std::atomic<int> reads{0};
  bool gateClosed = false;
  bool inRead = false;
  quint32 colour = 0xff336699;
  RefreshCallback refresh;
  ReconfigurationCallback reconfigure;

  bool read(const QRect& rect, FrameBuffer& out) override {
    std::unique_lock lock(m);
    inRead = true;
    cv.notify_all();
    cv.wait(lock, [this] { return !gateClosed; });
    inRead = false;
    ++reads;
    for (int y = 0; y < rect.height(); ++y)
      for (int x = 0; x < rect.width(); ++x) out.scanLine(y)[x] = colour;
    return true;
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
  void setRefreshCallback(RefreshCallback cb) override { refresh = std::move(cb); }
  void setReconfigurationCallback(ReconfigurationCallback cb) override { reconfigure = std::move(cb); }
};

class Coordinator : public RecorderCoordination {
 public:
  std::atomic<double> origin{0};
  int mode = 2;
  QRectF screen{0, 0, 320, 200};
  std::atomic<int> stops{0};
  std::mutex m;
  QList<QPointF> moves;
  QList<QRectF> fullscreenRects;
  double recordStartTime() const override { return origin; }
  void recorderStartedProducingData(BaseRecorder& r) override { r.setWriteToMovie(); }
  void stopRecording() override { ++stops; }
  int recordMode() const override { return mode; }
  quint32 recordingScreen() const override { return 1; }
  QRectF recordingScreenFrame() const override { return screen; }
  void captureRectMovedTo(const QPointF& p) override {
    std::lock_guard lock(m);
    moves << p;
  }
  void fullscreenRecordingRectChangedTo(const QRectF& r) override { fullscreenRects << r; }
};

void waitFor(const std::function<bool()>& done, int ms = 3000) {
  for (int i = 0; i < ms / 5 && !done(); ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

struct ScreenRecorderTest : ::testing::Test {
  QTemporaryDir dir;
  QString path = dir.filePath("screen.mov");
  std::unique_ptr<MovieWriter> movie = MovieWriter::create(path);
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  Coordinator coordinator;
  Ref<ScreenRecorder> recorder;

  void make(const QRectF& rect, QSizeF requested, int rate = 30) {
    recorder = alloc<ScreenRecorder>();
    ASSERT_TRUE(recorder->initWithRecordRect(rect, 1, source));
    recorder->setOriginalSize(requested);
    recorder->setFrameRate(rate);
    recorder->setRecordingCoordinator(&coordinator);
    recorder->prepareForRecordWithMovie(*movie);
    ASSERT_TRUE(recorder->stateIsOK());
    coordinator.origin = Clock::current().now();
    recorder->startProcessQueue();
    recorder->startRecord();
  }
  std::unique_ptr<MovieFile> finish() {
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

TEST(ScreenRecorderRules, PacerFiresFirstAfterOneMillisecondAndRenewsWithTheNewRate) {
  FramePacer p;
  p.start(10.0, 25);
  EXPECT_FALSE(p.tickDue(10.0005));
  EXPECT_TRUE(p.tickDue(10.001));
  EXPECT_FALSE(p.tickDue(10.03));
  EXPECT_TRUE(p.tickDue(10.041));
  EXPECT_FALSE(p.checkDue(10.05));
  EXPECT_TRUE(p.checkDue(10.1));
  p.renew(10.1, 24);
  EXPECT_DOUBLE_EQ(p.interval(), 1.0 / 24);
  EXPECT_TRUE(p.tickDue(10.101));
  EXPECT_FALSE(p.tickDue(10.12));
  EXPECT_TRUE(p.tickDue(10.1011 + 1.0 / 24));
}

TEST_F(ScreenRecorderTest, StillScreenGivesOnlyTheFirstAndTheLastFrame) {
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200));
  waitFor([&] { return source->reads >= 1; });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // ten ticks without a change
  EXPECT_EQ(source->reads, 1);
  auto file = finish();
  ASSERT_TRUE(file);
  EXPECT_EQ(source->reads, 2);
  MovieTrack* t = file->track(0);
  EXPECT_EQ(t->name(), "Desktop Video");
  EXPECT_EQ(t->sampleCount(), 2u);
  EXPECT_TRUE(t->isSyncSample(1));
}

TEST_F(ScreenRecorderTest, ChangesBecomeFramesAndRequestsCollapse) {
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200));
  waitFor([&] { return source->reads >= 1; });
  {
    std::lock_guard lock(source->m);
    source->gateClosed = true;
  }
  source->refresh();  // a change: the next tick asks for a frame, which waits at the gate
  waitFor([&] {
    std::lock_guard lock(source->m);
    return source->inRead;
  });
  for (int i = 0; i < 5; ++i) {  // five more changes while that read is held
    source->refresh();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  {
    std::lock_guard lock(source->m);
    source->gateClosed = false;
    source->cv.notify_all();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(source->reads, 3);  // first, the held one, and one for all five changes
  finish();
}

TEST_F(ScreenRecorderTest, WindowModeFollowsTheWindowAndKeepsTheLastAreaWhenItCloses) {
  coordinator.mode = 1;
  source->windows[7] = QRectF(10, 50, 100, 80);
  make(QRectF(10, 50, 112, 80), QSizeF(100, 80));
  recorder->setWindowNumber(7);
  waitFor([&] { return source->reads >= 1; });
  {
    std::lock_guard lock(source->m);
    source->windows[7] = QRectF(-30, 60, 100, 80);  // partly off the left edge
  }
  recorder->setScreenChanged(true);
  waitFor([&] { return source->reads >= 2; });
  recorder->setScreenChanged(true);  // the same place again: no new move
  waitFor([&] { return source->reads >= 3; });
  {
    std::lock_guard lock(source->m);
    source->windows.erase(7);  // closed
  }
  recorder->setScreenChanged(true);
  waitFor([&] { return source->reads >= 4; });
  finish();
  std::lock_guard lock(coordinator.m);
  ASSERT_EQ(coordinator.moves.size(), 1);
  EXPECT_EQ(coordinator.moves[0], QPointF(0, 60));
  EXPECT_EQ(recorder->currentCaptureRect().topLeft(), QPointF(0, 60));
}

TEST_F(ScreenRecorderTest, RateChangeRenewsTheTimer) {
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200), 25);
  for (int i = 0; i < 60; ++i) recorder->incrementPendingFrames();  // a backlog: free 15 of 75
  waitFor([&] { return recorder->timerRenewals() >= 1; }, 1000);
  EXPECT_GE(recorder->timerRenewals(), 1);
  EXPECT_LT(recorder->frameRate(), 25);
  for (int i = 0; i < 60; ++i) recorder->decrementPendingFrames();
  finish();
}

TEST_F(ScreenRecorderTest, ReconfigurationStates) {
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200));
  waitFor([&] { return source->reads >= 1; });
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
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int readsDuringChange = source->reads;
  source->reconfigure(1, 512);
  EXPECT_TRUE(recorder->displayRemoved());
  EXPECT_EQ(coordinator.stops, 0);  // the stop waits for the change that follows to end
  source->reconfigure(1, 1);
  source->reconfigure(1, 16);
  EXPECT_EQ(coordinator.stops, 1);
  EXPECT_EQ(readsDuringChange, source->reads);
  recorder->stopRecord();
  recorder->finishPendingFrames();
}

TEST_F(ScreenRecorderTest, FullScreenFollowsAResolutionChangeIntoTheFixedTrackSize) {
  coordinator.mode = 0;
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200));
  waitFor([&] { return source->reads >= 1; });
  {
    std::lock_guard lock(source->m);
    source->screens[1] = QRectF(0, 0, 160, 100);
    source->colour = 0xffcc0000;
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
  waitFor([&] { return source->reads >= 2; });
  auto file = finish();
  MovieTrack* t = file->track(0);
  ASSERT_GE(t->sampleCount(), 2u);
  auto reader = VideoFrameReader::create(*t);
  auto out = FrameBuffer::create(320, 200);
  ASSERT_TRUE(reader->frameAtMediaTime(t->displayTime(t->sampleCount()), out.get()));
  EXPECT_EQ(reader->frameSize(), QSize(320, 200));
  EXPECT_EQ(out->pixel(300, 190), 0xffcc0000u);  // scaled up to the whole track
}

}  // namespace
}  // namespace tvx::recorder
