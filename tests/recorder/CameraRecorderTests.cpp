// The camera recorder with the synthetic camera into a real movie: the track's settings, the
// frames it keeps (the latest before the start as its first, at most 25 a second, key frames in
// the first half second), and the cameras that leave no track.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <thread>

#include "FakeCoordinator.h"
#include "TestSupport.h"
#include "platform/foundation/Log.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/CameraRecorder.h"

namespace tvx::recorder {
namespace {

bool waitFor(const std::function<bool()>& done, double seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct CameraTest : ::testing::Test {
  QTemporaryDir dir;
  QString path = dir.filePath("camera.mov");
  std::unique_ptr<MovieWriter> movie = MovieWriter::create(path);
  test::FakeCoordinator coordinator;
  Ref<CameraRecorder> camera;

  void SetUp() override { qputenv("TAVOLUX_SYNTHETIC_CAMERA", "1"); }
  void TearDown() override {
    if (camera) camera->stopCapture();
    qunsetenv("TAVOLUX_SYNTHETIC_CAMERA");
  }
  void make(const QString& id) {
    camera = alloc<CameraRecorder>();
    camera->init();
    camera->setCameraSize(QSizeF(128.6, 96));
    camera->setCameraAlpha(0.5f);
    camera->setFlipHorizontally(true);
    camera->setCameraPosition(QPointF(5, 499));
    // The coordinator hands every video recorder the record area; the camera keeps its own size.
    camera->setCaptureRect(QRectF(0, 0, 640, 480));
    camera->setOriginalSize(QSizeF(640, 480));
    camera->setFrameRate(30);
    camera->setRecordingCoordinator(&coordinator);
    camera->openCameraWithUniqueID(id);
    camera->prepareForRecordWithMovie(*movie);
    if (camera->isCameraOpen()) camera->setCameraName(camera->cameraDisplayName());
    camera->startCapture();
    camera->startProcessQueue();
    camera->startRecord();
  }
  // A recorder of 64 × 48 at 25 fps into a new movie, no camera opened yet.
  void makeBare() {
    movie = MovieWriter::create(path);
    camera = alloc<CameraRecorder>();
    camera->init();
    camera->setCameraSize(QSizeF(64, 48));
    camera->setFrameRate(25);
    camera->setRecordingCoordinator(&coordinator);
  }
  std::unique_ptr<MovieFile> finish() {
    camera->stopRecord();
    camera->stopCapture();
    camera->finishPendingFrames();
    camera->finalizeRecord();
    EXPECT_TRUE(movie->close());
    return MovieFile::open(path);
  }
};

TEST_F(CameraTest, SyntheticCameraBecomesAPlacedBlendedH264TrackFromTheRealStartOn) {
  coordinator.autoWrite = false;
  coordinator.started = false;
  make(kSyntheticCameraID);
  ASSERT_TRUE(camera->isCameraOpen());
  // Frames arrive before the real start: none is written yet.
  ASSERT_TRUE(waitFor([&] { return camera->session().framesReceived() >= 5; }));
  EXPECT_EQ(coordinator.reports, 1);
  EXPECT_EQ(camera->numberOfPendingFrames(), 0u);
  // The origin is set, and the hand-over that allows writing comes three camera frames later,
  // as on a busy machine: the track still begins at the origin, with the frame the camera
  // showed then, and has the frames of the wait.
  const double origin = Clock::current().now();
  coordinator.origin = origin;
  coordinator.started = true;
  const uint64_t before = camera->session().framesReceived();
  ASSERT_TRUE(waitFor([&] { return camera->session().framesReceived() >= before + 3; }));
  camera->setWriteToMovie();
  ASSERT_TRUE(waitFor([&] { return camera->framesEncoded() >= 20; }));
  const double seconds = Clock::current().now() - origin;
  auto file = finish();
  ASSERT_TRUE(file);
  ASSERT_EQ(file->trackCount(), 1u);
  MovieTrack* t = file->track(0);
  EXPECT_EQ(t->name(), "Tavolux Test Camera");
  EXPECT_EQ(t->layer(), -10);
  EXPECT_EQ(t->sampleDescription(1)->format, fourCC("avc1"));
  EXPECT_EQ(t->dimensions(), QSizeF(128, 96));
  EXPECT_EQ(t->graphicsMode().mode, 32);
  EXPECT_EQ(t->graphicsMode().opColor[0], 32767);
  EXPECT_DOUBLE_EQ(t->matrix().a, -1);
  EXPECT_DOUBLE_EQ(t->matrix().tx, 133);  // mirrored, over x from 5 to 133
  EXPECT_DOUBLE_EQ(t->matrix().ty, 499);
  // At most 25 frames a second (and one more for the frame under way at the stop).
  EXPECT_LE(double(t->sampleCount()), 25.0 * (seconds + 0.2) + 1);
  // Every frame captured in the first half second is a key frame: those whose slot of the
  // frame grid (1/25 s) lies wholly in it.
  for (uint64_t s = 1; s <= t->sampleCount(); ++s)
    if (t->offset() + t->displayTime(s) + 24 <= 300) { EXPECT_TRUE(t->isSyncSample(s)) << s; }
  EXPECT_TRUE(t->isSyncSample(1));
  ASSERT_GE(t->sampleCount(), 2u);
  EXPECT_EQ(t->offset() + t->displayTime(1), 0) << "the track begins after the origin";
  EXPECT_LE(t->offset() + t->displayTime(2), 2 * 24) << "the frames of the hand-over's wait are missing";

  const QByteArray json = tvx::test::runTool(
      {"ffprobe", "-v", "error", "-show_streams", "-count_frames", "-of", "json", path});
  auto streams = QJsonDocument::fromJson(json).object().value("streams").toArray();
  ASSERT_EQ(streams.size(), 1);
  EXPECT_EQ(streams[0].toObject().value("codec_name").toString(), "h264");
  EXPECT_EQ(streams[0].toObject().value("time_base").toString(), "1/600");
  EXPECT_EQ(streams[0].toObject().value("nb_read_frames").toString().toULongLong(), t->sampleCount());
}

TEST_F(CameraTest, CamerasThatCannotBeOpenedOrGiveNoFrameLeaveNoTrack) {
  struct Case {
    const char* name;
    QString id;
    QString logStart;
  } cases[] = {
      {"not a listed camera", "usb-Someone_Else-video-index0", "camera \"usb-Someone_Else-video-index0\" is not one of"},
      {"a path given as identifier", "/dev/video0", "camera \"/dev/video0\" is not one of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    movie = MovieWriter::create(path);
    LogCapture log;
    make(c.id);
    EXPECT_FALSE(camera->isCameraOpen());
    auto file = finish();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->trackCount(), 0u);
    QStringList lines = log.lines().filter(QStringLiteral("camera"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(c.logStart)) << lines[0].toStdString();
  }

  // A camera whose stream ends before the real start: no frame written, no track, one line.
  {
    coordinator.autoWrite = false;
    coordinator.started = false;
    LogCapture log;
    makeBare();
    CameraDevice shortLived{"short", "Short Camera", "testsrc2=size=320x240:rate=25:duration=0.2", true};
    ASSERT_TRUE(camera->openCamera(shortLived));
    camera->prepareForRecordWithMovie(*movie);
    camera->startProcessQueue();
    camera->startRecord();
    ASSERT_TRUE(camera->startCapture());
    // Its five frames went by (taken for delivery, or dropped for a newer one).
    ASSERT_TRUE(waitFor([&] { return camera->session().framesReceived() + camera->session().framesDropped() >= 4; }));
    auto file = finish();
    EXPECT_EQ(file->trackCount(), 0u);
    EXPECT_EQ(log.lines().filter("the camera gave no frames").size(), 1);
    coordinator.autoWrite = true;
    coordinator.started = true;
  }

  // A node that is no camera: the open call fails with its error, once.
  QFile plain(dir.filePath("video7"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  LogCapture log;
  makeBare();
  EXPECT_FALSE(camera->openCamera(CameraDevice{"x", "Broken", plain.fileName()}));
  camera->prepareForRecordWithMovie(*movie);
  EXPECT_FALSE(camera->startCapture());
  camera->startProcessQueue();
  camera->startRecord();
  auto file = finish();
  EXPECT_EQ(file->trackCount(), 0u);
  QStringList ours;
  for (const QString& l : log.lines())
    // Beside ours: the end-of-recording rate line, and FFmpeg's own diagnostics ("[v4l2 @ …] …").
    if (!l.startsWith("recorder ") && !l.startsWith('[')) ours << l;
  ASSERT_EQ(ours.size(), 1) << ours.join('\n').toStdString();
  EXPECT_TRUE(ours[0].startsWith("avformat_open_input(")) << ours[0].toStdString();
}

}  // namespace
}  // namespace tvx::recorder
