// The screen recorder with a fake screen on a fake clock: pacing, change-driven reads, collapsing
// requests, forced reads, capture falling behind, window following, display reconfiguration and
// resolution changes. Time moves only when a test steps it; the recorder's threads wait on it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSet>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "HeldEncoder.h"
#include "TestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/ScreenRecorder.h"

namespace tvx::recorder {
namespace {

// A screen of two colours per display: `top` above the line y = `split` (global, y up),
// `bottom` below it; or, once painted, a picture with the damage of each painting. Reads can be
// held: `allowed` counts the reads that may pass (-1: all).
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

  // The painted screen: its top row first (global y = height - 1 - row); null until painted.
  QImage picture;
  QList<QRect> damage;  // painted since the last report
  int partReads = 0;
  quint64 pixelsRead = 0;

  bool read(const QRect& rect, FrameBuffer& out) override { return readParts(rect, {rect}, out); }
  bool readParts(const QRect& rect, const QList<QRect>& parts, FrameBuffer& out) override {
    std::unique_lock lock(m);
    inRead = true;
    cv.notify_all();
    cv.wait(lock, [this] { return allowed != 0; });
    if (allowed > 0) --allowed;
    inRead = false;
    ++reads;
    if (parts.size() != 1 || parts[0] != rect) ++partReads;
    cv.notify_all();
    // Bottom row first in memory, as the screen reader delivers it.
    for (const QRect& p : parts) {
      pixelsRead += quint64(p.width()) * quint64(p.height());
      for (int y = p.y(); y < p.y() + p.height(); ++y) {
        uint32_t* row = out.scanLine(out.height() - 1 - (y - rect.y()));
        for (int x = p.x(); x < p.x() + p.width(); ++x)
          row[x - rect.x()] = picture.isNull() ? (y >= split ? top : bottom)
                                               : uint32_t(picture.pixel(x, picture.height() - 1 - y));
      }
    }
    return true;
  }
  ScreenChanges waitForChanges(double deadline) override {
    std::unique_lock lock(m);
    Clock::current().waitUntil(lock, cv, deadline, [this] { return changed || interrupted; });
    interrupted = false;
    if (!std::exchange(changed, false)) return ScreenChanges::none();
    return damage.isEmpty() ? ScreenChanges::all() : ScreenChanges::in(std::exchange(damage, {}));
  }
  // Paints rectangles (global, y up) of the picture at once and reports where.
  void paint(const QList<std::pair<QRect, quint32>>& rects) {
    std::lock_guard lock(m);
    for (const auto& [r, colour] : rects) {
      for (int y = r.y(); y < r.y() + r.height(); ++y)
        for (int x = r.x(); x < r.x() + r.width(); ++x) picture.setPixel(x, picture.height() - 1 - y, colour);
      damage << r;
    }
    changed = true;
    cv.notify_all();
  }
  // Paints without telling: a change the source fails to report.
  void paintUnreported(const QRect& r, quint32 colour) {
    std::lock_guard lock(m);
    for (int y = r.y(); y < r.y() + r.height(); ++y)
      for (int x = r.x(); x < r.x() + r.width(); ++x) picture.setPixel(x, picture.height() - 1 - y, colour);
  }
  QImage snapshot() {
    std::lock_guard lock(m);
    return picture.copy();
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
  // When the pictures read were made, as a screen-cast stream knows it (none: not known).
  std::optional<double> made;
  std::optional<double> timeOfLastRead() override {
    std::lock_guard lock(m);
    return made;
  }
  void setMade(std::optional<double> t) {
    std::lock_guard lock(m);
    made = t;
  }

  // The server drew something: the two colours' screen shows another shade of them.
  void change() {
    std::lock_guard lock(m);
    if (picture.isNull()) {
      top = 0xff000000u | ((top + 0x010203u) & 0xffffffu);
      bottom = 0xff000000u | ((bottom + 0x030201u) & 0xffffffu);
    }
    changed = true;
    cv.notify_all();
  }
  // Reports a change at `r` (global, y up) without drawing: what paintUnreported drew.
  void report(const QRect& r) {
    std::lock_guard lock(m);
    damage << r;
    changed = true;
    cv.notify_all();
  }
  // The server reports a change without drawing anything (a redraw of the same pixels).
  void redrawUnchanged() {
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

// A screen recorder whose encoder can be held.
using GatedScreenRecorder = test::HeldEncoder<ScreenRecorder>;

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
      gated->allow(-1);
      recorder->stopRecord();
      recorder->finishPendingFrames();
    }
  }

  Ref<GatedScreenRecorder> gated;
  void make(const QRectF& rect, QSizeF requested, int fps = 30) {
    rate = fps;
    recorder = gated = alloc<GatedScreenRecorder>();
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
  // The screen changes and the next tick's read is held at the gate; answers once the record
  // loop is in it.
  void holdTheNextRead() {
    source->allow(0);
    source->change();
    settle();
    step();
    source->waitInRead();
  }
  // `n` more changes, one each interval, while the read stays held.
  void changeWhileTheReadIsHeld(int n) {
    for (int i = 0; i < n; ++i) {
      clock.waitForRestingThreads(kThreads - 1);  // all but the record loop, which is in the read
      source->change();
      step();
    }
    clock.waitForRestingThreads(kThreads - 1);
  }
  std::unique_ptr<MovieFile> finish() {
    source->allow(-1);
    if (gated) gated->allow(-1);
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

// The write watch blames the disk only when the frames take longer than the interval and
// writing took longer than encoding, once, with the rates it measured.
TEST(ScreenRecorderRules, TheWriteWatchFindsADiskThatCannotKeepUp) {
  const struct {
    const char* name;
    double work, encode;
    bool behind;
  } cases[] = {
      {"keeps up", 0.010, 0.004, false},           // 10 ms a frame at 60 fps
      {"the encoder is slow", 0.030, 0.025, false},  // late, but encoding took most of it
      {"the disk is slow", 0.040, 0.005, true},
  };
  for (const auto& c : cases) {
    WriteWatch watch(1.0 / 60);
    int found = 0;
    for (int i = 0; i < 3 * WriteWatch::kWindow; ++i) found += watch.frameDone(c.work, c.encode, 8000000);
    EXPECT_EQ(watch.diskBehind(), c.behind) << c.name;
    EXPECT_EQ(found, c.behind ? 1 : 0) << c.name;
  }
  WriteWatch slow(1.0 / 60);
  for (int i = 0; i < WriteWatch::kWindow; ++i) slow.frameDone(0.045, 0.005, 8000000);
  // 8 MB written in 40 ms: 200 MB/s; the recording makes 480 MB/s.
  EXPECT_EQ(slow.line(60), QStringLiteral("the disk takes the movie at 200 MB/s, the recording makes 480 MB/s at 60 fps "
                                          "(writing a frame takes 40.0 ms): frames are lost"));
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

TEST_F(ScreenRecorderTest, StillScreenGivesOnlyTheFirstFrame) {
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
  // The forced last read found the first frame's picture: the first lasts to the end, with the
  // lead-in's repeats of it.
  EXPECT_EQ(recorder->frameCounts().written, 1u);
  EXPECT_EQ(recorder->frameCounts().requested, 1u);
  EXPECT_EQ(t->sampleCount(), 1u + recorder->leadInRepeats());
  EXPECT_TRUE(t->isSyncSample(1));
}

// A picture the source made shortly before its read (it waited for a thread that was held back)
// goes into the frame slot it was made in; one made longer ago, or at a time the source does
// not know, into the slot of the read.
TEST_F(ScreenRecorderTest, AFrameTakesTheSlotItsPictureWasMadeIn) {
  const struct {
    const char* name;
    std::optional<double> madeBefore;  // seconds before the read
    bool madeSlot;                     // the frame goes where the picture was made
  } cases[] = {{"made a fifth of a second before", 0.2, true},
               {"made just within the limit", ScreenRecorder::kMadeBeforeReadLimit - 0.01, true},
               {"made longer ago than the limit", ScreenRecorder::kMadeBeforeReadLimit + 0.3, false},
               {"made at a time not known", std::nullopt, false}};
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200));
  tick();
  int reads = 1;
  struct Expected {
    const char* name;
    int64_t slot, other;
  };
  QList<Expected> expected;
  const double slot = 1.0 / rate;
  for (const auto& c : cases) {
    clock.advance(1.0);  // past the lead-in, the screen still
    settle();
    const double now = clock.now();
    source->setMade(c.madeBefore ? std::optional<double>(now - *c.madeBefore) : std::nullopt);
    source->change();
    source->waitForReads(++reads);
    settle();
    const auto slotOf = [&](double t) { return int64_t(std::floor((t - coordinator.origin + 1e-9) / slot)); };
    const int64_t readSlot = slotOf(now);
    const int64_t madeSlot = c.madeBefore ? slotOf(now - *c.madeBefore) : readSlot;
    expected << Expected{c.name, c.madeSlot ? madeSlot : readSlot, c.madeSlot ? readSlot : madeSlot};
  }
  source->setMade(std::nullopt);
  auto file = finish();
  ASSERT_TRUE(file);
  MovieTrack* t = file->track(0);
  QSet<int64_t> filled;
  for (uint64_t s = 1; s <= t->sampleCount(); ++s) filled << t->decodeTime(s) / int64_t(600 / rate);
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    EXPECT_TRUE(filled.contains(e.slot)) << "the frame's slot " << e.slot;
    if (e.other != e.slot) {
      EXPECT_FALSE(filled.contains(e.other)) << "a frame in slot " << e.other;
    }
  }
}

// A stream that delivers every picture about the limit late (a backlog its producer keeps after
// a stall): each frame goes into the slot its picture was made in, its delay just under the
// limit or just over it, and none is lost where the two placements would have met.
TEST_F(ScreenRecorderTest, AStreamLateByAboutTheLimitKeepsEveryFrameWhereItsPictureWasMade) {
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200));
  tick();
  clock.advance(1.0);  // past the lead-in, the screen still
  settle();
  int reads = source->readCount();
  const double limit = ScreenRecorder::kMadeBeforeReadLimit;
  const double slot = 1.0 / rate;
  const auto slotOf = [&](double t) { return int64_t(std::floor((t - coordinator.origin + 1e-9) / slot)); };
  QList<int64_t> madeSlots;
  for (const double delay : {limit - 0.02, limit + 0.01, limit - 0.01, limit + 0.02, limit - 0.015, limit + 0.015,
                             limit - 0.005, limit + 0.025}) {
    clock.advance(0.1);  // a picture every tenth of a second
    settle();
    const double now = clock.now();
    source->setMade(now - delay);
    source->change();
    source->waitForReads(++reads);
    settle();
    madeSlots << slotOf(now - delay);
  }
  source->setMade(std::nullopt);
  auto file = finish();
  ASSERT_TRUE(file);
  EXPECT_EQ(recorder->frameCounts().lostTo(BaseRecorder::Loss::TooSoon), 0u) << "frames that found their slots taken";
  MovieTrack* t = file->track(0);
  QSet<int64_t> filled;
  for (uint64_t s = 1; s <= t->sampleCount(); ++s) filled << t->decodeTime(s) / int64_t(600 / rate);
  for (const int64_t s : madeSlots) EXPECT_TRUE(filled.contains(s)) << "no frame in the slot of making " << s;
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
  // Every read became a sample; the forced last one found the last change's picture again.
  EXPECT_EQ(recorder->frameCounts().written, 21u);
  EXPECT_EQ(recorder->frameCounts().requested, 21u);
  EXPECT_EQ(file->track(0)->sampleCount(), 21u + recorder->leadInRepeats());
}

TEST_F(ScreenRecorderTest, RequestsDuringAHeldReadCollapseAndCountAsMissed) {
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200), 10);
  tick();
  holdTheNextRead();  // the tick asks for a frame, whose read is held
  changeWhileTheReadIsHeld(2);
  // Counted while the read is still held, so the rule sees it at once; the second change may
  // fall after the rule lowered the rate for the first.
  EXPECT_GE(recorder->frameCounts().lostTo(BaseRecorder::Loss::Collapsed), 1u);
  source->allow(-1);
  settle();
  EXPECT_EQ(source->readCount(), 3);  // first, the held one, and one for both changes
  finish();
}

TEST_F(ScreenRecorderTest, CaptureFallingBehindLowersTheRate) {
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200), 25);
  tick();
  holdTheNextRead();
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
  holdTheNextRead();  // a read under way, held at the gate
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
  // The area is the window's own, also off the screen's edge.
  EXPECT_EQ(coordinator.moves[0], QPointF(-30, 60));
  EXPECT_EQ(recorder->currentCaptureRect().topLeft(), QPointF(-30, 60));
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

// What ffmpeg says decoding a movie as it does for a user (warnings included).
QByteArray ffmpegWarnings(const QString& path) {
  int status = -1;
  const QByteArray said = tvx::test::runTool(
      {"sh", "-c", "ffmpeg -nostdin -v warning -xerror -i '" + path + "' -f null - 2>&1"}, &status);
  return status == 0 ? said.trimmed() : said.trimmed() + " (status " + QByteArray::number(status) + ")";
}

// The frames a decode of the movie's first video track counts (ffprobe), as it prints them.
QByteArray framesCountedByFfprobe(const QString& path, int* status) {
  return tvx::test::runTool({"sh", "-c",
                             "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                             "stream=nb_read_frames -of csv=p=0 '" +
                                 path + "'"},
                            status);
}

// The decoded pictures of a track in order, each one that equals the one before left out (the
// lead-in's repeats, the forced last frame of an unchanged screen).
QList<QImage> distinctPictures(MovieTrack& t) {
  QList<QImage> pictures;
  auto reader = VideoFrameReader::create(t);
  if (!reader) return pictures;
  const QSize size = reader->frameSize();
  for (uint64_t s = 1; s <= t.sampleCount(); ++s) {
    auto out = FrameBuffer::create(size.width(), size.height());
    if (!reader->frameAtMediaTime(t.displayTime(s), out.get())) break;
    QImage picture = out->toImage().convertToFormat(QImage::Format_ARGB32);
    if (pictures.isEmpty() || pictures.last() != picture) pictures << picture;
  }
  return pictures;
}

// Reading only the damaged parts, into buffers that rotate while the encoder lags behind by
// one frame or more, gives every frame exactly as the screen was when it was read.
TEST_F(ScreenRecorderTest, PartialReadsIntoRotatingBuffersGiveExactFrames) {
  source->picture = QImage(320, 200, QImage::Format_ARGB32);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) source->picture.setPixel(x, y, 0xff000000u | uint32_t(x * 3 << 16 | y << 8 | (x ^ y)));
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200));
  tick();  // the first frame, read whole
  QList<QImage> expected{source->snapshot()};
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  int reads = source->readCount();
  for (int i = 0; i < 60; ++i) {
    // The encoder falls behind for a while, then catches up: the loop fills new buffers and
    // ones that missed several frames.
    if (i % 10 == 2) gated->allow(0);
    if (i % 10 == 6) gated->allow(-1);
    if (i % 7 != 6) {  // every seventh interval nothing is drawn: no read
      QList<std::pair<QRect, quint32>> rects;
      for (int k = 0; k < 1 + int(next(2)); ++k) {
        const int w = 1 + int(next(80)), h = 1 + int(next(50));
        rects.append({QRect(int(next(320 - w)), int(next(200 - h)), w, h), 0xff000000u | next(0xffffff)});
      }
      source->paint(rects);  // a read allowed meanwhile may come before the tick
    }
    tick();
    if (source->readCount() > reads) {
      reads = source->readCount();
      expected << source->snapshot();
    }
  }
  auto file = finish();
  ASSERT_TRUE(file);
  const QList<QImage> got = distinctPictures(*file->track(0));
  for (qsizetype k = 0; k < std::min(got.size(), expected.size()); ++k)
    if (got[k] != expected[k]) {
      int wrong = 0, x0 = -1, y0 = -1;
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
          if (got[k].pixel(x, y) != expected[k].pixel(x, y) && wrong++ == 0) x0 = x, y0 = y;
      ADD_FAILURE() << "first differing frame " << k << ": " << wrong << " pixels, first at " << x0 << "," << y0;
      break;
    }
  ASSERT_EQ(got.size(), expected.size());
  for (qsizetype k = 0; k < got.size(); ++k) {
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) wrong += got[k].pixel(x, y) != expected[k].pixel(x, y);
    EXPECT_EQ(wrong, 0) << "frame " << k;
  }
  // Most reads took parts only, and far fewer pixels than whole reads would.
  EXPECT_GT(source->partReads, source->readCount() / 2);
  EXPECT_EQ(recorder->framesReadInParts(), source->partReads);
  EXPECT_LT(source->pixelsRead, quint64(source->readCount()) * 320 * 200 / 2);
  EXPECT_EQ(recorder->framesMissed(), 0u);
}

// A change the source failed to report stays out of the movie for at most a key-frame interval
// (frameRate / 2 reads): then the area is read whole.
TEST_F(ScreenRecorderTest, AnUnreportedChangeLastsAtMostAKeyFrameInterval) {
  source->picture = QImage(320, 200, QImage::Format_ARGB32);
  source->picture.fill(0xff202020u);
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200), 10);  // a whole read every 5 reads
  tick();
  int painted = 0;
  auto paintAndTick = [&] {
    source->paint({{QRect(10 + painted * 20, 10, 10, 10), 0xff00ff00u + quint32(painted)}});
    ++painted;
    tick();
  };
  for (int i = 0; i < 2; ++i) paintAndTick();  // the rotating buffers now hold earlier reads
  source->paintUnreported(QRect(200, 100, 20, 20), 0xffff0000u);
  for (int i = 0; i < 6; ++i) paintAndTick();
  auto file = finish();
  ASSERT_TRUE(file);
  const QList<QImage> pictures = distinctPictures(*file->track(0));
  ASSERT_EQ(pictures.size(), 1 + painted);  // the first frame and one for each painting
  auto shown = [](const QImage& picture) { return picture.pixel(210, 200 - 1 - 110) == 0xffff0000u; };
  EXPECT_FALSE(shown(pictures[3])) << "the read after it takes the reported parts only";
  int first = -1;
  for (int k = 3; k < pictures.size() && first < 0; ++k)
    if (shown(pictures[k])) first = k;
  ASSERT_GE(first, 4) << "never shown";
  EXPECT_LE(first - 3, 4) << "shown within a key-frame interval of reads";
  EXPECT_TRUE(shown(pictures.last()));
}

// Every frame asked for ends written or counted lost: requests that fell together while a read
// stalled, frames without room while the encoder was slow, frames the rule thinned out. The end
// line says so, and the rate falls while it happens.
TEST_F(ScreenRecorderTest, MissedFramesAreTheRequestedLessTheWritten) {
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200), 4);  // a budget of 12 frames
  ASSERT_EQ(recorder->pipelineDepth(), 12);
  tick();
  // A read stalls for five intervals with a change in each.
  holdTheNextRead();
  changeWhileTheReadIsHeld(5);
  const unsigned collapsed = recorder->frameCounts().lostTo(BaseRecorder::Loss::Collapsed);
  EXPECT_GE(collapsed, 3u);
  EXPECT_LT(recorder->frameRate(), 4) << "collapsed " << collapsed << " requests " << recorder->framesRequested()
                                      << " renewals " << recorder->timerRenewals();  // the rule saw it while the read was held
  source->allow(-1);
  settle();
  const int rateBeforeTheBacklog = recorder->frameRate();
  // The encoder is held for thirty intervals with a change in each: the pipeline fills to its
  // depth, the rule slows down and thins the backlog.
  gated->allow(0);
  for (int k = 0; k < 30; ++k) {
    source->change();
    tick();
  }
  const auto held = recorder->frameCounts();
  EXPECT_GT(held.lostTo(BaseRecorder::Loss::NoRoom) + held.lostTo(BaseRecorder::Loss::Thinned), 0u);
  LogCapture log;
  auto file = finish();
  ASSERT_TRUE(file);
  const auto counts = recorder->frameCounts();
  const unsigned written = unsigned(file->track(0)->sampleCount()) - recorder->leadInRepeats();
  EXPECT_EQ(counts.written, written);
  // Reads that found the picture before (the forced last one) are no frames asked for.
  EXPECT_EQ(counts.requested + recorder->framesTakenBack(), unsigned(recorder->framesRequested()));
  EXPECT_EQ(counts.missed(), counts.requested - written);
  EXPECT_GT(counts.missed(), collapsed);
  EXPECT_LT(recorder->lowestFrameRate(), 4);
  const QString line = QStringLiteral("%1 of %2 requested frames missed (%3 collapsed while capture was busy")
                           .arg(counts.missed())
                           .arg(counts.requested)
                           .arg(counts.lostTo(BaseRecorder::Loss::Collapsed));
  EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.lines().join('\n').toStdString();
  // Against the chosen rate: the rule slowed down for capture and for the backlog, and every
  // frame offered is written or missing for one cause.
  const RecordingRateSummary s = recorder->rateSummary();
  EXPECT_EQ(s.slowdown, unsigned(RecordingRateSummary::SlowCapture | RecordingRateSummary::SlowPipeline))
      << "the rate when the backlog began: " << rateBeforeTheBacklog;
  EXPECT_EQ(s.captureBusy, counts.lostTo(BaseRecorder::Loss::Collapsed) + counts.lostTo(BaseRecorder::Loss::ReadFailed) +
                               counts.lostTo(BaseRecorder::Loss::TooSoon));
  EXPECT_EQ(s.backlog, counts.lostTo(BaseRecorder::Loss::NoRoom) + counts.lostTo(BaseRecorder::Loss::Thinned));
  EXPECT_EQ(s.written, written);
  EXPECT_EQ(s.written + s.missing(), s.offered);
  EXPECT_EQ(s.offered, counts.requested + recorder->framesNotAskedFor());
  // A movie whose rate the rule changed and whose backlog it thinned: ffmpeg decodes it without
  // a word, its times rounded to the rate it finds.
  EXPECT_EQ(ffmpegWarnings(path), QByteArray());
}

// A pipeline of three large frames: the frame the encoder works on is no backlog, so the rule
// keeps the rate; a frame waiting behind it lowers it.
TEST_F(ScreenRecorderTest, TheFrameInTheEncoderIsNoBacklog) {
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200), 30);
  gated->allow(0);  // the encoder takes the first frame and holds it
  ASSERT_TRUE(recorder->queuePixelBufferEncoding(FrameBuffer::create(3840, 2160), 60));
  ASSERT_EQ(recorder->pipelineDepth(), PixelBufferRecorder::kMinimumDepth);
  clock.waitForRestingThreads(kThreads);  // the worker waits in the held encoder
  recorder->checkFrameRate();
  EXPECT_EQ(recorder->frameRate(), 30);
  ASSERT_TRUE(recorder->queuePixelBufferEncoding(FrameBuffer::create(3840, 2160), 120));
  recorder->checkFrameRate();
  EXPECT_EQ(recorder->frameRate(), 29);
}

// A screen that changes every interval of the chosen rate, an encoder that takes only every
// other frame: the rule lowers the rate, and the end line counts against the chosen rate what
// the movie holds (its decoded frames, less the lead-in's repeats), what the screen offered,
// and why the rest is missing.
TEST_F(ScreenRecorderTest, TheSummaryCountsTheMovieAgainstTheChosenRate) {
  source->picture = QImage(320, 200, QImage::Format_ARGB32);
  make(QRectF(0, 0, 320, 200), QSizeF(320, 200), 10);  // a budget of 30 frames
  const int changes = 120;
  for (int k = 0; k < changes; ++k) {
    source->paint({{QRect(0, 0, 320, 200), 0xff000000u | quint32(k * 0x010305 + 0x102030)}});
    gated->allow(k % 2 == 0 ? 1 : 0);  // an encoder at half the rate
    settle();
    clock.advance((k == 0 ? 0.001 : 0.1) + 1e-6);
    settle();  // what the tick allows is read before the screen changes again
  }
  auto file = finish();
  ASSERT_TRUE(file);
  const RecordingRateSummary s = recorder->rateSummary();
  EXPECT_EQ(s.rate, 10);
  EXPECT_EQ(s.lowest, recorder->lowestFrameRate());
  EXPECT_LT(s.lowest, 8);
  EXPECT_TRUE(s.slowdown & RecordingRateSummary::SlowPipeline) << s.slowdown;
  // Every change was offered once; the forced last read may ask for the last state again.
  EXPECT_GE(s.offered, unsigned(changes));
  EXPECT_LE(s.offered, unsigned(changes) + 1);
  EXPECT_GT(s.notAsked, 10u) << "the lowered rate asked for fewer frames than the screen offered";
  EXPECT_EQ(s.written + s.missing(), s.offered);
  EXPECT_EQ(s.written, recorder->frameCounts().written);
  // What a decode of the movie counts.
  int status = -1;
  const QByteArray counted = framesCountedByFfprobe(path, &status);
  ASSERT_EQ(status, 0) << counted.toStdString();
  EXPECT_EQ(counted.trimmed().toUInt(), s.written + recorder->leadInRepeats()) << counted.toStdString();
  // Each written frame is a state of the screen: the distinct pictures are the written frames,
  // one less when the forced last read found the screen as the read before it.
  const qsizetype distinct = distinctPictures(*file->track(0)).size();
  EXPECT_GE(distinct, qsizetype(s.written) - 1);
  EXPECT_LE(distinct, qsizetype(s.written));
  EXPECT_LT(distinct, changes);
  // The end line says it, and reads back.
  const auto back = RecordingRateSummary::fromLogLine(s.logLine());
  ASSERT_TRUE(back) << s.logLine().toStdString();
  EXPECT_EQ(back->written, s.written);
  EXPECT_EQ(back->offered, s.offered);
  EXPECT_TRUE(s.logLine().contains(QStringLiteral("rate lowered from 10 to %1 fps because").arg(s.lowest)))
      << s.logLine().toStdString();
  EXPECT_EQ(ffmpegWarnings(path), QByteArray());
}

// A read that finds the picture of the frame before is no frame of the track: a redraw that
// changed nothing is no frame asked for at all; a read that came back late and had found the
// next state already makes that state's own read find it again, and the state the late read was
// asked for counts as lost while capture was busy. Either way the counts are what a decode of
// the movie counts, and every frame written is a picture of its own.
TEST_F(ScreenRecorderTest, AReadThatFindsThePictureBeforeIsNoFrameWritten) {
  const QRect all(0, 0, 320, 200);
  struct Case {
    const char* name;
    bool late;  // else a redraw of the same pixels
  };
  for (const Case c : {Case{"a redraw of the same pixels", false}, Case{"a state a late read passed over", true}}) {
    SCOPED_TRACE(c.name);
    source->picture = QImage(320, 200, QImage::Format_ARGB32);
    source->picture.fill(0xff102030u);
    make(QRectF(all), QSizeF(320, 200), 30);
    tick();
    source->paint({{all, 0xff405060u}});
    tick();
    if (c.late) {
      // The next change is reported; its read is held for two intervals, while the state after
      // it is drawn, reported only once the read is back.
      source->allow(0);
      source->paint({{all, 0xff708090u}});
      step();  // the read comes at once where the pacing allows it, else at this tick
      source->waitInRead();
      clock.waitForRestingThreads(kThreads - 1);
      clock.advance(2.0 / 30);
      clock.waitForRestingThreads(kThreads - 1);
      source->paintUnreported(all, 0xffa0b0c0u);
      source->allow(-1);
      source->waitForReads(3);
      settle();
      source->report(all);
    } else {
      source->redrawUnchanged();
    }
    tick();
    source->waitForReads(c.late ? 4 : 3);
    auto file = finish();
    ASSERT_TRUE(file);
    const auto counts = recorder->frameCounts();
    const unsigned distinct = c.late ? 3 : 2;
    EXPECT_EQ(counts.written, distinct);
    EXPECT_EQ(counts.lostTo(BaseRecorder::Loss::Collapsed), c.late ? 1u : 0u);
    EXPECT_EQ(counts.missed(), c.late ? 1u : 0u);
    EXPECT_EQ(counts.requested, counts.written + counts.missed());
    EXPECT_EQ(recorder->framesTakenBack(), c.late ? 1u : 2u) << "the forced last read, and the redraw";
    const RecordingRateSummary s = recorder->rateSummary();
    EXPECT_EQ(s.written, distinct);
    EXPECT_EQ(s.captureBusy, c.late ? 1u : 0u);
    EXPECT_EQ(s.written + s.missing(), s.offered);
    // What a decode of the movie counts, and its pictures.
    int status = -1;
    const QByteArray counted = framesCountedByFfprobe(path, &status);
    ASSERT_EQ(status, 0) << counted.toStdString();
    EXPECT_EQ(counted.trimmed().toUInt(), s.written + recorder->leadInRepeats()) << counted.toStdString();
    EXPECT_EQ(distinctPictures(*file->track(0)).size(), qsizetype(distinct));
    EXPECT_EQ(ffmpegWarnings(path), QByteArray());
    // The next case records anew.
    recorder = nullptr;
    gated = nullptr;
    ticked_ = false;
    movie = MovieWriter::create(path);
  }
}

}  // namespace
}  // namespace tvx::recorder
