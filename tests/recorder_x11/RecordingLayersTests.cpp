// The recorders beside the screen through the real pipeline on the test X server: the pointer
// and clicks made with XTest, a cursor change, the front window, the mouse layer, chapter marks
// and the synthetic camera, all in one movie with the screen track, checked with our reader
// and with ffprobe / ffmpeg.

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "../recorder/FakeCoordinator.h"
#include "TestSupport.h"
#include "XClient.h"
#include "platform/display/Screens.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/CameraRecorder.h"
#include "recorder/ChapterMarkRecorder.h"
#include "recorder/MouseRecorder.h"
#include "recorder/RecordedMovie.h"
#include "recorder/ScreenRecorder.h"
#include "recorder/WindowFrameReader.h"

namespace tvx::recorder {
namespace {

using tvx::test::pumpFor;
using tvx::test::waitUntil;

class Coordinator : public test::FakeCoordinator {
 public:
  QRectF screen;
  quint32 display = 0;
  quint32 recordingScreen() const override { return display; }
  QRectF recordingScreenFrame() const override { return screen; }
};

struct LayersTest : ::testing::Test {
  tvx::test::DisplayLock lock;
  tvx::test::XClient x;
  QTemporaryDir dir;
  QString path = dir.filePath("layers.mov");
  std::unique_ptr<MovieWriter> movie = MovieWriter::create(path);
  Coordinator coordinator;
  QRectF screenFrame;
  QList<Ref<BaseRecorder>> recorders;
  Ref<ScreenRecorder> screen;
  Ref<ChapterMarkRecorder> chapters;
  Ref<MouseRecorder> mouse;
  Ref<CameraRecorder> camera;

  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "no X server";
    ASSERT_TRUE(x.hasXTest()) << "the test X server has no XTest";
    auto main = mainScreen();
    ASSERT_TRUE(main);
    screenFrame = main->frame;
    coordinator.screen = screenFrame;
    coordinator.display = main->displayId;
  }
  void TearDown() override {
    if (camera) camera->stopCapture();
    for (auto& r : recorders)
      if (r->isRunning()) r->stopRecord();
  }
  // The X server's point for a global (y-up) one.
  QPoint server(QPointF global) const { return QPoint(int(global.x()), int(screenFrame.height() - global.y())); }

  // The recorders in the coordinator's order: screen, chapter marks, mouse, camera.
  void start(int mode, const QRectF& area, bool withCamera) {
    coordinator.mode = mode;
    screen = alloc<ScreenRecorder>();
    ASSERT_TRUE(screen->initWithRecordRect(area, coordinator.display, std::shared_ptr<ScreenSource>(createX11ScreenSource())));
    chapters = alloc<ChapterMarkRecorder>();
    chapters->init();
    mouse = alloc<MouseRecorder>();
    mouse->init();
    mouse->setMouseVisualization(create<MouseVisualization>());
    mouse->setRecordMouseTrack(true);
    recorders = {screen, chapters, mouse};
    if (withCamera) {
      qputenv("TAVOLUX_SYNTHETIC_CAMERA", "1");
      camera = alloc<CameraRecorder>();
      camera->init();
      camera->setCameraSize(QSizeF(160, 120));
      camera->setCameraAlpha(0.75f);
      camera->setCameraPosition(QPointF(10, 20));
      ASSERT_TRUE(camera->openCameraWithUniqueID(kSyntheticCameraID));
      qunsetenv("TAVOLUX_SYNTHETIC_CAMERA");
      recorders << camera;
    }
    for (auto& r : recorders) {
      if (r->isAVideoRecorder()) {
        auto* video = static_cast<PixelBufferRecorder*>(r.get());
        video->setCaptureRect(area);
        video->setOriginalSize(area.size());
      }
      r->setFrameRate(20);
      r->setRecordingCoordinator(&coordinator);
      if (r == chapters) chapters->setReferenceTrack(screen->track());
      r->prepareForRecordWithMovie(*movie);
      ASSERT_EQ(r->failure(), StopReason::None) << r->className().toStdString();
    }
    if (camera) {
      camera->setCameraName(camera->cameraDisplayName());
      ASSERT_TRUE(camera->startCapture());
    }
    coordinator.origin = Clock::current().now();
    for (auto& r : recorders) r->startProcessQueue();
    for (auto& r : recorders) r->startRecord();
    ASSERT_TRUE(waitUntil([&] { return mouse->mouseCursorImages().size() >= 1 && screen->framesRead() >= 1; }));
  }
  double recordingTime() const { return Clock::current().now() - coordinator.origin; }

  std::unique_ptr<MovieFile> stop() {
    screen->forceReadOneFrame();
    for (auto& r : recorders) r->stopRecord();
    if (camera) camera->stopCapture();
    for (auto& r : recorders) r->finishPendingFrames();
    mouse->writePositionsToTrack(*screen->track());
    for (auto& r : recorders) r->finalizeRecord();
    EXPECT_TRUE(movie->close());
    return MovieFile::open(path);
  }

  static MovieTrack* trackNamed(MovieFile& file, const QString& name) {
    for (size_t i = 0; i < file.trackCount(); ++i)
      if (file.track(i)->name() == name) return file.track(i);
    return nullptr;
  }
};

// Pixels of a decoded layer frame (top-down rows) that are not transparent, outside `boxes`
// (y-up centres with a half size) and inside them.
struct Coverage {
  int outside = 0, inside = 0;
};
Coverage coverage(const FrameBuffer& f, const QList<std::pair<QPointF, int>>& boxes) {
  Coverage c;
  for (int row = 0; row < f.height(); ++row)
    for (int x = 0; x < f.width(); ++x) {
      if ((f.pixel(x, row) >> 24) == 0) continue;
      const double y = f.height() - 1 - row;
      bool in = false;
      for (const auto& [centre, half] : boxes) in |= std::abs(x - centre.x()) <= half && std::abs(y - centre.y()) <= half;
      (in ? c.inside : c.outside)++;
    }
  return c;
}

TEST_F(LayersTest, PointerClicksCursorLayerChaptersAndCameraInOneMovie) {
  // The window whose pointer is another glyph of the cursor font (a cross), outside the area.
  tvx::test::XClient::WindowOptions crossOptions;
  crossOptions.cursorGlyph = 34;
  x.createWindow(QRect(900, 500, 120, 120), 0x404040, crossOptions);
  x.sync();
  const QRectF area(100, 50, 320, 240);
  const QPoint rest = server({150, 100});
  x.warpPointer(rest.x(), rest.y());
  x.sync();
  start(2, area, true);

  // The pointer at global (300, 200): the point (200, 150) of the recording.
  const QPoint at = server({300, 200});
  x.fakeMotion(at.x(), at.y());
  ASSERT_TRUE(waitUntil([&] { return mouse->mousePositions().size() >= 2; }));
  // A click, and a double click.
  x.fakeButton(1, true);
  x.fakeButton(1, false);
  pumpFor(400);
  x.fakeButton(1, true);
  x.fakeButton(1, false);
  x.fakeButton(1, true);
  x.fakeButton(1, false);
  ASSERT_TRUE(waitUntil([&] { return mouse->mouseEvents().size() >= 6; }));
  EXPECT_TRUE(waitUntil([&] { return !mouse->mouseClicks().isEmpty() && mouse->mouseClicks().last().clickCount == 2; }));
  // Away from the click, inside the area: the rings stay where the click was.
  const qsizetype positionsBefore = mouse->mousePositions().size();
  const QPoint away = server({400, 260});
  x.fakeMotion(away.x(), away.y());
  ASSERT_TRUE(waitUntil([&] { return mouse->mousePositions().size() > positionsBefore; }));
  const double afterMove = recordingTime();
  pumpFor(200);
  ASSERT_TRUE(chapters->addChapterMark());
  const double markTime = recordingTime();

  // Into the window with the other cursor: a second cursor image.
  x.fakeMotion(950, 550);
  EXPECT_TRUE(waitUntil([&] { return mouse->mouseCursorImages().size() >= 2; }));
  ASSERT_TRUE(waitUntil([&] { return camera->framesEncoded() >= 10; }));
  auto file = stop();
  ASSERT_TRUE(file);

  // The event lists.
  MovieTrack* desktop = trackNamed(*file, kScreenTrackName);
  ASSERT_TRUE(desktop);
  const QVariantMap lists = readEventLists(*desktop);
  const QVariantList locations = lists.value(kMouseLocationsKey).toList();
  ASSERT_GE(locations.size(), 2);
  EXPECT_EQ(locations[0].toMap().value("point").toPointF(), QPointF(50, 50));  // where it rested at the start
  EXPECT_EQ(locations[1].toMap().value("point").toPointF(), QPointF(200, 150));
  const QVariantList clicks = lists.value(kMouseClicksKey).toList();
  ASSERT_EQ(clicks.size(), 6);
  for (int i = 0; i < 6; ++i) {
    const QVariantMap c = clicks[i].toMap();
    EXPECT_EQ(c.value("eventType").toInt(), i % 2 ? 2 : 1) << i;
    EXPECT_EQ(c.value("button").toInt(), 1) << i;
    EXPECT_EQ(c.value("point").toPointF(), QPointF(200, 150)) << i;
    if (i) {
      EXPECT_GE(c.value("time").toDouble(), clicks[i - 1].toMap().value("time").toDouble());
    }
  }
  const QVariantList cursors = lists.value(kMouseCursorImagesKey).toList();
  ASSERT_GE(cursors.size(), 2);
  const QImage second = QImage::fromData(cursors[1].toMap().value("mouseTIFFData").toByteArray(), "TIFF");
  EXPECT_FALSE(second.isNull());
  EXPECT_NE(second, QImage::fromData(cursors[0].toMap().value("mouseTIFFData").toByteArray(), "TIFF"));
  EXPECT_FALSE(lists.contains(kFocusRectKey));  // no front-window reader outside full screen

  // The mouse layer: rings at the click point, the cursor at the pointer, nothing elsewhere.
  MovieTrack* layer = trackNamed(*file, kMouseTrackName);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->layer(), -5);
  EXPECT_EQ(layer->dimensions(), area.size());
  auto reader = VideoFrameReader::create(*layer);
  ASSERT_TRUE(reader);
  auto frame = FrameBuffer::create(320, 240);
  ASSERT_TRUE(reader->frameAtMediaTime(int64_t((afterMove + 0.1) * 600), frame.get()));
  const Coverage c = coverage(*frame, {{QPointF(200, 150), 45}, {QPointF(300, 210), 40}});
  EXPECT_GT(c.inside, 20);
  EXPECT_EQ(c.outside, 0);
  EXPECT_GT(coverage(*frame, {{QPointF(300, 210), 40}}).outside, 0);  // the rings themselves

  // The camera.
  MovieTrack* cam = trackNamed(*file, "Tavolux Test Camera");
  ASSERT_TRUE(cam);
  EXPECT_EQ(cam->layer(), -10);
  EXPECT_EQ(cam->graphicsMode().mode, 32);
  EXPECT_EQ(cam->graphicsMode().opColor[0], 49151);
  EXPECT_DOUBLE_EQ(cam->matrix().tx, 10);
  EXPECT_DOUBLE_EQ(cam->matrix().ty, 20);

  // Independent readers: ffprobe sees H.264 at 1/600 and the chapters at their times; ffmpeg
  // decodes the whole file without an error.
  const QByteArray json = tvx::test::runTool(
      {"ffprobe", "-v", "error", "-show_streams", "-show_chapters", "-of", "json", path});
  const QJsonObject probe = QJsonDocument::fromJson(json).object();
  bool h264 = false;
  for (const QJsonValue& s : probe.value("streams").toArray())
    if (s.toObject().value("codec_name").toString() == "h264") {
      h264 = true;
      EXPECT_EQ(s.toObject().value("time_base").toString(), "1/600");
    }
  EXPECT_TRUE(h264);
  const QJsonArray chapterList = probe.value("chapters").toArray();
  ASSERT_EQ(chapterList.size(), 2);
  EXPECT_EQ(chapterList[0].toObject().value("tags").toObject().value("title").toString(), "Chapter 1");
  EXPECT_NEAR(chapterList[0].toObject().value("end").toDouble() / 600.0, markTime, 0.05);
  EXPECT_EQ(chapterList[1].toObject().value("tags").toObject().value("title").toString(), "Chapter 2");
  int exitCode = -1;
  // Frames are decoded at their own times (the null output would otherwise put the camera's
  // uneven frames onto a 25 fps grid and complain of equal time stamps).
  const QByteArray errors = tvx::test::runTool(
      {"sh", "-c", "ffmpeg -nostdin -v error -i '" + path + "' -map 0:v -fps_mode passthrough -enc_time_base -1 -f null - 2>&1"},
      &exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(errors.trimmed().isEmpty()) << errors.toStdString();
}

// The pointer rests at a place of the recorded area before the recording starts: the movie has
// it there from time 0 (in the locations and in the layer's first frame), whether it never moves
// or first moves much later; no clicks, one cursor image.
TEST_F(LayersTest, APointerAtRestIsInTheMovieWhereItIsFromTheStart) {
  const QRectF area(0, 0, 160, 120);
  const QPointF rest(60, 40), later(120, 90);  // global, y up
  for (const bool moves : {false, true}) {
    SCOPED_TRACE(moves ? "first moved after 1.5 s" : "never moved");
    movie.reset();
    path = dir.filePath(moves ? "moves.mov" : "rests.mov");
    movie = MovieWriter::create(path);
    ASSERT_NE(movie, nullptr);
    x.warpPointer(server(rest).x(), server(rest).y());
    x.sync();
    start(2, area, false);
    if (moves) {
      pumpFor(1500);
      x.fakeMotion(server(later).x(), server(later).y());
      x.sync();
    }
    pumpFor(500);
    auto file = stop();
    ASSERT_TRUE(file);
    MovieTrack* desktop = trackNamed(*file, kScreenTrackName);
    ASSERT_TRUE(desktop);
    const QVariantMap lists = readEventLists(*desktop);
    const QVariantList locations = lists.value(kMouseLocationsKey).toList();
    ASSERT_EQ(locations.size(), moves ? 2 : 1);
    EXPECT_EQ(locations[0].toMap().value("time").toDouble(), 0.0);
    EXPECT_EQ(locations[0].toMap().value("point").toPointF(), rest - area.topLeft());
    if (moves) {
      EXPECT_GT(locations[1].toMap().value("time").toDouble(), 1.0);
      EXPECT_EQ(locations[1].toMap().value("point").toPointF(), later - area.topLeft());
    }
    EXPECT_FALSE(lists.contains(kMouseClicksKey));
    EXPECT_EQ(lists.value(kMouseCursorImagesKey).toList().size(), 1);
    EXPECT_FALSE(trackNamed(*file, kChapterTrackName));  // no mark, no chapter track
    // The layer's first frame holds the cursor at the resting place, and nothing elsewhere.
    MovieTrack* layer = trackNamed(*file, kMouseTrackName);
    ASSERT_TRUE(layer);
    QString why;
    auto reader = VideoFrameReader::create(*layer, 1, &why);
    ASSERT_TRUE(reader) << why.toStdString();
    auto frame = FrameBuffer::create(int(area.width()), int(area.height()));
    int64_t shownAt = -1;
    ASSERT_TRUE(reader->frameAtMediaTime(0, frame.get(), &shownAt, &why)) << why.toStdString();
    const Coverage c = coverage(*frame, {{rest - area.topLeft(), 24}});
    EXPECT_GT(c.inside, 10);
    EXPECT_EQ(c.outside, 0);
    recorders.clear();
  }
}

TEST_F(LayersTest, FrontWindowGivesFocusRectsInFullScreen) {
  x.createWindow(QRect(150, 120, 300, 200), 0x2050a0);
  x.sync();
  start(0, screenFrame, false);
  auto reader = alloc<WindowFrameReader>();
  reader->init();
  reader->setFrameRate(20);
  reader->setRecordingScreenFrame(screenFrame);
  reader->setFrontWindowObserver(mouse.get());
  reader->startObserving();
  reader->readWindowFrameOnce();  // the real start
  ASSERT_TRUE(waitUntil([&] { return !mouse->focusWindowRects().isEmpty(); }));
  // A window in front of it: one more report.
  x.createWindow(QRect(600, 300, 200, 150), 0xa05020);
  x.sync();
  ASSERT_TRUE(waitUntil([&] { return mouse->focusWindowRects().size() >= 2; }));
  reader->stopObserving();
  auto file = stop();
  const QVariantList rects = readEventLists(*trackNamed(*file, kScreenTrackName)).value(kFocusRectKey).toList();
  ASSERT_GE(rects.size(), 2);
  const double h = screenFrame.height();
  EXPECT_EQ(rects[0].toMap().value("focusRect").toRectF(), QRectF(150, h - 320, 300, 200));
  EXPECT_EQ(rects.last().toMap().value("focusRect").toRectF(), QRectF(600, h - 450, 200, 150));
}

}  // namespace
}  // namespace tvx::recorder
