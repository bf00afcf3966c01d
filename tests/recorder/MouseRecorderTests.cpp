// The mouse recorder with a fake pointer on a fake clock: which events become records and
// clicks, the layer's drawing through the recording context, and when layer frames are made.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "FakeCoordinator.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/MouseRecorder.h"

namespace tvx::recorder {
namespace {

class FakePointer : public PointerSource {
 public:
  bool startMonitoring(std::function<void(const InputEvent&)> cb) override {
    callback = std::move(cb);
    return true;
  }
  bool stopMonitoring() override {
    callback = nullptr;
    return true;
  }
  quint32 cursorSerial() override {
    std::lock_guard lock(m);
    return serial;
  }
  std::optional<CursorImage> cursorImage() override {
    std::function<void()> making;
    std::optional<CursorImage> out;
    {
      std::lock_guard lock(m);
      if (!hasCursor) return std::nullopt;
      out = CursorImage{image, hotSpot, serial, QString(), QPoint()};
      making = std::exchange(whileMakingTheImage, nullptr);
    }
    if (making) making();
    return out;
  }
  std::optional<QPointF> pointerPosition() override {
    std::lock_guard lock(m);
    return position;
  }
  void setHasCursor(bool on) {
    std::lock_guard lock(m);
    hasCursor = on;
  }
  void setCursor(QSize size, QPoint hot) {
    std::lock_guard lock(m);
    image = size.isEmpty() ? QImage() : QImage(size, QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull()) image.fill(0xff202020);
    hotSpot = hot;
    ++serial;
  }

  std::mutex m;
  std::function<void(const InputEvent&)> callback;
  bool hasCursor = true;
  QImage image = [] {
    QImage i(16, 16, QImage::Format_ARGB32_Premultiplied);
    i.fill(0xff000000);
    return i;
  }();
  QPoint hotSpot{3, 2};
  quint32 serial = 7;
  std::optional<QPointF> position;  // where the server has the pointer; none: it cannot tell
  std::function<void()> whileMakingTheImage;  // runs once, in the next call of cursorImage()
};

struct MouseTest : ::testing::Test {
  FakeClock clock{1000.0};
  ScopedClock useClock{clock};
  test::FakeCoordinator coordinator;
  std::shared_ptr<FakePointer> pointer = std::make_shared<FakePointer>();
  QTemporaryDir dir;
  std::unique_ptr<MovieWriter> movie = MovieWriter::create(dir.filePath("mouse.mov"));
  Ref<MouseVisualization> style = create<MouseVisualization>();
  Ref<MouseRecorder> recorder;
  int rate = 10;
  // Threads that rest on the clock while nothing happens: the timer and the encoding worker.
  static constexpr int kThreads = 2;

  void TearDown() override {
    if (recorder && recorder->isRunning()) {
      recorder->stopRecord();
      recorder->finishPendingFrames();
    }
  }
  void make(bool layer, const QRectF& capture = QRectF(0, 0, 320, 240)) {
    recorder = alloc<MouseRecorder>();
    recorder->init();
    recorder->setPointerSource(pointer);
    recorder->setMouseVisualization(style);
    recorder->setRecordMouseTrack(layer);
    recorder->setCaptureRect(capture);
    recorder->setOriginalSize(capture.size());
    recorder->setFrameRate(rate);
    recorder->setRecordingCoordinator(&coordinator);
    recorder->prepareForRecordWithMovie(*movie);
    ASSERT_EQ(recorder->failure(), StopReason::None);
    coordinator.origin = clock.now();
    recorder->startProcessQueue();
    recorder->startRecord();
  }
  // Lets time go on by `seconds` once the threads rest, and waits until they rest again.
  void advance(double seconds) {
    clock.waitForRestingThreads(kThreads);
    clock.advance(seconds);
    clock.waitForRestingThreads(kThreads);
  }
  // The first tick (0.001 s after the start) reports to the coordinator, which lets it write.
  void firstTick() { advance(0.001 + 1e-6); }
  void tick() { advance(1.0 / rate); }

  void event(InputEventType type, QPointF at, int button = 1, int wheelX = 0, int wheelY = 0) {
    InputEvent e;
    e.type = type;
    e.location = at;
    e.button = button;
    e.wheelX = wheelX;
    e.wheelY = wheelY;
    ASSERT_TRUE(pointer->callback);
    pointer->callback(e);
  }
  void click(QPointF at, int button = 1) {
    event(InputEventType::MouseDown, at, button);
    event(InputEventType::MouseUp, at, button);
  }
  // What the layer draws now, through a recording context.
  std::shared_ptr<DrawingLog> drawLayer() {
    auto ctx = GraphicsContext::makeRecording(Size(320, 240));
    GraphicsContextScope scope(*ctx);
    recorder->drawLayerContents(clock.now());
    return ctx->log();
  }
};

TEST_F(MouseTest, ButtonEventsBecomeRecordsAndQuickRepeatsRaiseTheClickCount) {
  struct Press {
    double after;  // seconds after the previous one
    InputEventType type;
    int button;
    int wheelY;
  };
  struct Case {
    const char* name;
    std::vector<Press> presses;
    std::vector<quint32> counts;  // of the clicks shown (wheel steps: 0)
    int downRecords;
    bool paused = false;
    bool beforeWriting = false;
  } cases[] = {
      {"two left presses 0.15 s apart", {{0, InputEventType::MouseDown, 1, 0}, {0.15, InputEventType::MouseDown, 1, 0}},
       {2}, 2},
      {"two left presses 0.25 s apart", {{0, InputEventType::MouseDown, 1, 0}, {0.25, InputEventType::MouseDown, 1, 0}},
       {1, 1}, 2},
      {"right, then left 0.1 s later", {{0, InputEventType::MouseDown, 2, 0}, {0.1, InputEventType::MouseDown, 1, 0}},
       {1, 1}, 2},
      {"wheel up, up, down",
       {{0, InputEventType::Wheel, 0, 1}, {0.05, InputEventType::Wheel, 0, 1}, {0.05, InputEventType::Wheel, 0, -1}},
       {0, 0}, 0},
      {"a press while paused", {{0, InputEventType::MouseDown, 1, 0}}, {}, 0, true},
      {"a press before writing", {{0, InputEventType::MouseDown, 1, 0}}, {}, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    make(false);
    if (!c.beforeWriting) firstTick();
    recorder->setPaused(c.paused);
    const double start = clock.now();
    for (const Press& p : c.presses) {
      if (p.after > 0) advance(p.after);
      event(p.type, QPointF(50, 60), p.button, 0, p.wheelY);
      if (p.type == InputEventType::MouseDown) event(InputEventType::MouseUp, QPointF(50, 60), p.button);
    }
    const QList<MouseClick> clicks = recorder->mouseClicks();
    std::vector<quint32> counts;
    for (const MouseClick& k : clicks) counts.push_back(k.clickCount);
    EXPECT_EQ(counts, c.counts);
    if (c.presses.size() == 3) {  // the wheel: the last up and the down remain
      ASSERT_EQ(clicks.size(), 2);
      EXPECT_EQ(clicks[0].wheelY, 1);
      EXPECT_NEAR(clicks[0].time, start + 0.05, 1e-9);
      EXPECT_EQ(clicks[1].wheelY, -1);
    }
    int downs = 0, ups = 0;
    for (const QVariant& r : recorder->mouseEvents()) {
      const int type = r.toMap().value("eventType").toInt();
      downs += type == 1;
      ups += type == 2;
    }
    EXPECT_EQ(downs, c.downRecords);
    EXPECT_EQ(ups, c.downRecords);
  }
}

TEST_F(MouseTest, RecordsArePointsRelativeToTheCaptureOriginAtRecordingTimes) {
  make(false, QRectF(100, 50, 320, 240));
  firstTick();  // no movement yet: no position record, one cursor record
  EXPECT_TRUE(recorder->mousePositions().isEmpty());
  EXPECT_EQ(recorder->mouseCursorImages().size(), 1);
  advance(0.5);
  event(InputEventType::MouseMoved, QPointF(300, 200));
  tick();
  click(QPointF(300, 200));
  tick();
  recorder->rectOfFrontWindowChangedTo(QRectF(1, 2, 300, 400));

  const QVariantList positions = recorder->mousePositions();
  ASSERT_EQ(positions.size(), 1);
  EXPECT_EQ(positions[0].toMap().value("point").toPointF(), QPointF(200, 150));
  EXPECT_NEAR(positions[0].toMap().value("time").toDouble(), 0.601, 1e-3);
  const QVariantList events = recorder->mouseEvents();
  ASSERT_EQ(events.size(), 2);
  EXPECT_EQ(events[0].toMap().value("point").toPointF(), QPointF(200, 150));
  EXPECT_EQ(events[0].toMap().value("button").toInt(), 1);
  EXPECT_EQ(coordinator.mouseMoves(), QList<QPointF>{QPointF(300, 200)});  // global, for following
  const QVariantMap cursor = recorder->mouseCursorImages()[0].toMap();
  EXPECT_EQ(cursor.value("hotspot").toPointF(), QPointF(3, 2));
  EXPECT_EQ(QImage::fromData(cursor.value("mouseTIFFData").toByteArray()).size(), QSize(16, 16));
  ASSERT_EQ(recorder->focusWindowRects().size(), 1);
  EXPECT_EQ(recorder->focusWindowRects()[0].toMap().value("focusRect").toRectF(), QRectF(1, 2, 300, 400));
}

// The pointer rests where the server has it at the start: the first position and cursor are the
// samples at time 0, and the layer draws the cursor there from its first frame.
TEST_F(MouseTest, APointerAtRestIsRecordedAndDrawnWhereTheServerHasItFromTimeZero) {
  pointer->position = QPointF(300, 200);
  make(true, QRectF(100, 50, 320, 240));
  firstTick();
  advance(0.5);
  const QVariantList positions = recorder->mousePositions();
  ASSERT_EQ(positions.size(), 1);
  EXPECT_EQ(positions[0].toMap().value("point").toPointF(), QPointF(200, 150));
  EXPECT_EQ(positions[0].toMap().value("time").toDouble(), 0.0);
  ASSERT_EQ(recorder->mouseCursorImages().size(), 1);
  EXPECT_EQ(recorder->mouseCursorImages()[0].toMap().value("time").toDouble(), 0.0);
  EXPECT_EQ(recorder->layerFramesDrawn(), 1);
  auto images = drawLayer()->ofKind(DrawingKind::DrawImage);
  ASSERT_EQ(images.size(), 1);
  EXPECT_EQ(images[0].rect, Rect(300 - 3 - 100, 200 - 14 - 50, 16, 16));
  // The first move later is a record of its own time.
  event(InputEventType::MouseMoved, QPointF(310, 210));
  tick();
  ASSERT_EQ(recorder->mousePositions().size(), 2);
  EXPECT_NEAR(recorder->mousePositions()[1].toMap().value("time").toDouble(), 0.601, 1e-3);
}

// The first tick's records and its layer frame are the state at the time origin, also where
// getting the first cursor image took long (a slow build, a busy machine): the layer's track
// begins with the movie, where it began as late as the image took.
TEST_F(MouseTest, TheLayersFirstFrameIsTheStartsAlsoWhenTheFirstCursorImageTakesLong) {
  pointer->position = QPointF(300, 200);
  pointer->whileMakingTheImage = [this] { clock.advance(0.25); };
  make(true, QRectF(100, 50, 320, 240));
  firstTick();
  advance(0.5);
  EXPECT_EQ(recorder->mouseCursorImages().value(0).toMap().value("time").toDouble(), 0.0);
  EXPECT_EQ(recorder->layerFramesDrawn(), 1);
  recorder->stopRecord();
  recorder->finishPendingFrames();
  recorder->finalizeRecord();
  ASSERT_TRUE(movie->close());
  auto file = MovieFile::open(dir.filePath("mouse.mov"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->track(0)->offset(), 0) << "the layer's track begins late";
}

TEST_F(MouseTest, NoCursorOrAZeroSizeCursorGivesNoRecordAndNoFrame) {
  pointer->setCursor(QSize(0, 0), QPoint());
  make(true);
  firstTick();
  EXPECT_TRUE(recorder->mouseCursorImages().isEmpty());
  EXPECT_EQ(recorder->layerFramesDrawn(), 0);
  pointer->setHasCursor(false);
  pointer->setCursor(QSize(16, 16), QPoint(1, 1));  // a new serial, but no image to be had
  event(InputEventType::MouseMoved, QPointF(40, 40));
  tick();
  EXPECT_TRUE(recorder->mouseCursorImages().isEmpty());
  EXPECT_EQ(recorder->layerFramesDrawn(), 0);
  // Once there is a cursor, it is recorded and drawn.
  pointer->setHasCursor(true);
  pointer->setCursor(QSize(16, 16), QPoint(1, 1));
  tick();
  EXPECT_EQ(recorder->mouseCursorImages().size(), 1);
  EXPECT_EQ(recorder->layerFramesDrawn(), 1);
}

TEST_F(MouseTest, LayerPlacesCursorLabelsAndFadesThem) {
  style->setShowClickCount(true);
  style->setShowButtonName(true);
  style->setSize(20);
  make(true);
  firstTick();
  event(InputEventType::MouseMoved, QPointF(100, 100));
  tick();

  // The cursor with hot spot (3, 2) in a 16 × 16 image at the pointer (100, 100).
  auto log = drawLayer();
  auto images = log->ofKind(DrawingKind::DrawImage);
  ASSERT_EQ(images.size(), 1);
  EXPECT_EQ(images[0].rect, Rect(97, 86, 16, 16));
  EXPECT_TRUE(log->ofKind(DrawingKind::DrawText).isEmpty());

  // A double click shows "2x" ending `size` left of the click and "Left" 15 right of it.
  click(QPointF(60, 80));
  advance(0.1);
  click(QPointF(60, 80));
  event(InputEventType::MouseDown, QPointF(200, 100), 2);
  log = drawLayer();
  QMap<QString, DrawingRecord> texts;
  for (const DrawingRecord& r : log->ofKind(DrawingKind::DrawText)) texts.insert(r.text, r);
  ASSERT_TRUE(texts.contains("2x"));
  const DrawingRecord count = texts["2x"];
  EXPECT_NEAR(count.point.x + GraphicsContext::sizeOfText("2x", count.font).width, 60 - 20, 1e-3);
  const QString right = localizedString("Right");
  ASSERT_EQ(right, "Right");
  ASSERT_TRUE(texts.contains(right));
  EXPECT_FLOAT_EQ(texts[right].point.x, 215);
  EXPECT_TRUE(texts.contains(localizedString("Left")));
  // Every label has its shadow and takes it off again.
  auto shadows = log->ofKind(DrawingKind::SetShadow);
  EXPECT_EQ(shadows.size(), 2 * texts.size());
  EXPECT_FALSE(shadows.last().shadow.has_value());

  // Labels stay opaque for three quarters of the duration, then fade.
  for (auto [progress, alpha] : {std::pair{0.5, 1.0f}, {0.9, 0.4f}}) {
    auto ctx = GraphicsContext::makeRecording(Size(320, 240));
    GraphicsContextScope scope(*ctx);
    recorder->drawClickCount(3, QPointF(50, 50), progress, 20);
    auto drawn = ctx->log()->ofKind(DrawingKind::DrawText);
    ASSERT_EQ(drawn.size(), 1);
    EXPECT_NEAR(drawn[0].color.alphaComponent(), alpha, 1e-5) << progress;
  }

  // Without click visualisation only the cursor is drawn.
  style->setVisualizesClicks(false);
  log = drawLayer();
  EXPECT_EQ(log->drawings().size(), 1);
  EXPECT_EQ(log->ofKind(DrawingKind::DrawImage).size(), 1);
}

TEST_F(MouseTest, WheelStepsShowTheirArrows) {
  const QStringList names{"arrow-up.png", "arrow-down.png", "arrow-left.png", "arrow-right.png"};
  for (const QString& n : names)
    if (!QFile::exists(resourcePath("images/" + n)))
      GTEST_SKIP() << "the wheel arrow images are not in resources/images yet (" << n.toStdString() << ")";
  make(true);
  firstTick();
  struct Case {
    int wheelX, wheelY;
    Point at;
  } cases[] = {{0, 1, {84, 112}}, {0, -1, {84, 52}}, {1, 0, {60, 84}}, {-1, 0, {116, 84}}};
  for (const Case& c : cases) {
    event(InputEventType::Wheel, QPointF(100, 100), 0, c.wheelX, c.wheelY);
    auto log = drawLayer();
    auto images = log->ofKind(DrawingKind::DrawImage);
    ASSERT_EQ(images.size(), 2);  // the arrow, then the cursor
    EXPECT_EQ(images[0].rect.origin, c.at);
    EXPECT_FLOAT_EQ(images[0].fraction, 1.0f);
    EXPECT_TRUE(images[0].shadow.has_value());
    advance(1.1);  // the step expires
  }
}

TEST_F(MouseTest, MissingArrowIsNotDrawnButTheCursorIs) {
  QTemporaryDir empty;
  make(true);
  recorder->setImagesFolder(empty.path());
  firstTick();
  LogCapture logs;
  event(InputEventType::Wheel, QPointF(100, 100), 0, 0, 1);
  auto log = drawLayer();
  auto images = log->ofKind(DrawingKind::DrawImage);
  ASSERT_EQ(images.size(), 1);  // the cursor alone
  EXPECT_EQ(images[0].imageSize, Size(16, 16));
  EXPECT_TRUE(logs.contains("arrow-up.png is missing"));
}

TEST_F(MouseTest, LayerFramesUntilTheClickExpiresThenOneClearedFrameThenNone) {
  style->setDuration(1.0);
  // A budget of 10 frames: the frame-rate rule, which runs every second, keeps the rate while
  // the encoder holds a frame or two.
  rate = 20;
  make(true);
  firstTick();  // the first cursor: one frame
  EXPECT_EQ(recorder->layerFramesDrawn(), 1);
  tick();
  EXPECT_EQ(recorder->layerFramesDrawn(), 1);  // nothing changed
  const double t = clock.now();
  event(InputEventType::MouseDown, QPointF(0, 0));  // at the pointer's first place: no movement
  std::vector<int> frames;
  std::vector<int> expected;
  bool expired = false;
  for (int i = 0; i < 26; ++i) {
    const int before = recorder->layerFramesDrawn();
    tick();
    frames.push_back(recorder->layerFramesDrawn() - before);
    const bool alive = clock.now() - t <= 1.0;
    expected.push_back(alive || !expired ? 1 : 0);
    if (!alive) expired = true;
  }
  EXPECT_EQ(frames, expected);
  EXPECT_GE(std::count(frames.begin(), frames.end(), 0), 4);

  // The frames hold the drawing: the rings around the click at (0, 0) (the picture's bottom-left
  // corner) half way through, and nothing once the click expired.
  recorder->stopRecord();
  recorder->finishPendingFrames();
  recorder->finalizeRecord();
  ASSERT_TRUE(movie->close());
  auto file = MovieFile::open(dir.filePath("mouse.mov"));
  ASSERT_TRUE(file);
  MovieTrack* layer = file->track(0);
  EXPECT_EQ(layer->name(), "TavoluxMouseTrack");
  auto reader = VideoFrameReader::create(*layer);
  ASSERT_TRUE(reader);
  auto opaquePixels = [&](double secondsAfterClick) {
    auto f = FrameBuffer::create(320, 240);
    EXPECT_TRUE(reader->frameAtMediaTime(int64_t((t + secondsAfterClick - coordinator.origin) * 600), f.get()));
    int n = 0;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) n += (f->pixel(x, y) >> 24) != 0;
    return n;
  };
  // The cursor alone (hot spot (3, 2) at the corner: 13 × 2 of its pixels lie inside) before
  // and after; the rings in between.
  const int cursorOnly = 13 * 2;
  EXPECT_EQ(opaquePixels(-0.05), cursorOnly);
  EXPECT_GT(opaquePixels(0.5), cursorOnly);
  EXPECT_EQ(opaquePixels(1.4), cursorOnly);
}

}  // namespace
}  // namespace tvx::recorder
