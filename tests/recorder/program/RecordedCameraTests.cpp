// The camera of a recording that tavolux-recorder made, as the editor shows it: the synthetic
// camera is recorded with each mirror setting, the movie is imported into a composition, and the
// camera clip's picture, drawn for export, is compared with the camera track's stored frame as
// ffmpeg decodes it, mirrored as the setting says, and with the frame as a player shows it.

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <cmath>

#include "../../composition/PackageFixtures.h"
#include "../../platform/movie/MovieTestSupport.h"
#include "RecorderDriver.h"
#include "TestSupport.h"
#include "XClient.h"
#include "audio/AudioRecorder.h"
#include "clips/CompositionMovieTrackObject.h"
#include "clips/ExtractionQueue.h"
#include "clips/MediaImport.h"
#include "clips/MouseVisualization.h"
#include "composition/CompositionRectangularObject.h"
#include "frontend/hotkeys/RecordRequest.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/camera/CameraDevices.h"
#include "platform/display/Screens.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"

namespace tvx::recorder {
namespace {

namespace K = RecordRequestKey;
using tvx::test::RecorderDriver;

const QSize kArea(320, 240);
const QSize kCamera(160, 120);
const QPointF kCameraAt(20, 10);  // from the movie's top-left corner

class RecordedCameraTest : public tvx::test::PackageFixture {
 protected:
  tvx::test::DisplayLock lock;
  tvx::test::XClient x;

  void SetUp() override {
    PackageFixture::SetUp();
    ASSERT_TRUE(x.ok()) << "no X server";
    compositionServices().queueWaveformExtractionDone = [](CompositionBaseObject*) {};
    compositionServices().queueThumbnailGenerationDone = [](CompositionBaseObject*) {};
    compositionServices().askToEnlargeCanvas = [](CompositionDocument&, bool) { return EnlargeCanvasAnswer{true, false}; };
    CompositionExtractionQueue::install();
    CompositionMediaImport::install();
    AudioHardwareSystem::setBackend(nullptr);
  }

  // Records the screen's top-left area with the synthetic camera, opaque and mirrored as asked,
  // for the shortest recording; the movie's path.
  QString record(bool flipH, bool flipV) {
    RecorderDriver driver;
    EXPECT_TRUE(driver.ok()) << "no private session bus";
    const QString domain = QStringLiteral("com.quorvel.TavoluxTests.RecordedCamera");
    QDir(System::defaultsFolder(domain)).removeRecursively();
    UserDefaults defaults(domain);
    defaults.registerDefaults(MouseVisualization::clickPreferenceInitialValues());
    driver.environment().insert("TAVOLUX_SYNTHETIC_CAMERA", "1");
    if (!driver.vend() || !driver.launch() || !driver.waitForAnnouncement()) {
      ADD_FAILURE() << driver.output().toStdString();
      return {};
    }
    const auto main = mainScreen();
    EXPECT_TRUE(main);
    if (!main) return {};
    AudioDeviceList devices = alloc<tvx::AudioRecorder>()->recordDevices();
    for (const auto& d : devices) d->setEnableCapturing(0);
    RecordRequestInputs in;
    in.tavoluxState = 1;
    in.captureRect = QRectF(0, main->frame.height() - kArea.height(), kArea.width(), kArea.height());
    in.screens = {*main};
    for (const QVariant& v : tvx::AudioRecorder::propertyList(devices)) in.audioDevices << v.toMap();
    QVariantMap m = driver.buildRequest(defaults, in);
    m.insert(K::recordMode, qint32(2));
    m.insert(K::recordISight, true);
    m.insert(K::cameraDeviceUniqueID, kSyntheticCameraID);
    m.insert(K::iSightSize, QVariant::fromValue(QList<double>{double(kCamera.width()), double(kCamera.height())}));
    m.insert(K::iSightPosition, QVariant::fromValue(QList<double>{kCameraAt.x(), kCameraAt.y()}));
    m.insert(K::iSightAlpha, 1.0);
    m.insert(K::flipHorizontally, flipH);
    m.insert(K::flipVertically, flipV);
    m.insert(K::recordTimeout, 5.0);
    const QString path = m.value(K::path).toString();
    const QDBusMessage reply = driver.prepare(m);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(driver.call(QStringLiteral("startRecording")).type(), QDBusMessage::ReplyMessage);
    const bool done = driver.waitForCall(QStringLiteral("recordDone"), 60000) && driver.waitForExit();
    EXPECT_TRUE(done) << driver.output().toStdString();
    QDir(System::defaultsFolder(domain)).removeRecursively();
    // The movie outlives the driver's home.
    const QString kept = path.isEmpty() ? QString() : dir.filePath(QStringLiteral("camera-%1%2.mov").arg(flipH).arg(flipV));
    if (!done || !QFile::copy(path, kept)) return {};
    return kept;
  }
};

// The camera stream's index among the video streams and the times of its frames.
struct CameraStream {
  int videoIndex = -1;
  std::vector<double> times;
};
CameraStream cameraStream(const QString& path) {
  CameraStream out;
  int video = 0;
  for (const QJsonValue& v : tvx::test::ffprobe(path)["streams"].toArray()) {
    const QJsonObject s = v.toObject();
    if (s["codec_type"].toString() != QLatin1String("video")) continue;
    if (s["width"].toInt() == kCamera.width() && s["height"].toInt() == kCamera.height()) out.videoIndex = video;
    ++video;
  }
  if (out.videoIndex < 0) return out;
  const QByteArray times =
      tvx::test::runTool({"ffprobe", "-v", "error", "-select_streams", QStringLiteral("v:%1").arg(out.videoIndex),
                          "-show_entries", "frame=pts_time", "-of", "csv=p=0", path});
  for (const QByteArray& line : times.trimmed().split('\n'))
    if (!line.isEmpty()) out.times.push_back(line.toDouble());
  return out;
}

// Frame `n` of the camera stream as ffmpeg decodes it, rgb24 rows top-down: as stored, or as a
// player shows it (turned by the track's matrix).
QImage decodedFrame(const QString& path, int videoIndex, int n, bool asPlayed) {
  QStringList command{"ffmpeg", "-nostdin", "-v", "error"};
  if (!asPlayed) command << "-noautorotate";  // ffmpeg turns a frame by its track's matrix by default
  command << "-i" << path << "-map" << QStringLiteral("0:v:%1").arg(videoIndex) << "-vf"
          << QStringLiteral("select=eq(n\\,%1)").arg(n) << "-fps_mode" << "passthrough" << "-frames:v" << "1" << "-f"
          << "rawvideo" << "-pix_fmt" << "rgb24" << "-";
  const QByteArray pixels = tvx::test::runTool(command);
  if (pixels.size() < kCamera.width() * kCamera.height() * 3) return {};
  return QImage(reinterpret_cast<const uchar*>(pixels.constData()), kCamera.width(), kCamera.height(),
                kCamera.width() * 3, QImage::Format_RGB888)
      .copy();
}

// The mean difference per channel (0..255) between the drawn picture and the frame, the frame
// mirrored on the axes asked.
double meanDifference(const QImage& drawn, const QImage& frame, bool flipH, bool flipV) {
  double sum = 0;
  int n = 0;
  for (int y = 2; y < drawn.height() - 2; y += 3)
    for (int x = 2; x < drawn.width() - 2; x += 3) {
      const QColor a = drawn.pixelColor(x, y);
      const QColor b = frame.pixelColor(flipH ? frame.width() - 1 - x : x, flipV ? frame.height() - 1 - y : y);
      sum += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
      n += 3;
    }
  return n ? sum / n : 255;
}

TEST_F(RecordedCameraTest, TheCameraClipShowsTheRecordedFramesMirroredAsTheRecordingWas) {
  const struct {
    bool h, v;
  } cases[] = {{false, false}, {true, false}, {false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.h ? "mirrored left to right" : c.v ? "mirrored top to bottom" : "not mirrored"));
    const QString movie = record(c.h, c.v);
    ASSERT_FALSE(movie.isEmpty());
    const CameraStream stream = cameraStream(movie);
    ASSERT_GE(stream.videoIndex, 0) << "no camera track";
    ASSERT_GE(stream.times.size(), 10u);

    auto d = newDocument();
    auto container = d->compositionObjectContainer();
    container->setCanvasSize(QSizeF(kArea));
    Ref<CompositionMovieTrackObject> camera;
    for (const auto& o : d->addMovieFromPath(movie, CompositionTime(0), false))
      if (auto m = std::dynamic_pointer_cast<CompositionMovieTrackObject>(o); m && m->name().contains("Test Camera"))
        camera = m;
    ASSERT_TRUE(camera);
    // At its place in the movie (the canvas has y upwards).
    const Rect r = camera->rectForTime(CompositionTime(0));
    EXPECT_EQ(r, Rect(kCameraAt.x(), kArea.height() - kCameraAt.y() - kCamera.height(), kCamera.width(),
                      kCamera.height()));

    // A frame from the middle of the recording, drawn halfway to the next one.
    const size_t k = stream.times.size() / 2;
    const double t = (stream.times[k] + stream.times[k + 1]) / 2;
    const QImage frame = decodedFrame(movie, stream.videoIndex, int(k), false);
    const QImage played = decodedFrame(movie, stream.videoIndex, int(k), true);
    ASSERT_FALSE(frame.isNull());
    ASSERT_FALSE(played.isNull());
    Image canvas(Size(kArea.width(), kArea.height()));
    canvas.lockFocus();
    const bool drew = camera->renderToCompositionRectForExport(r, CompositionTime(t), true,
                                                               CompositionRectangularObject::kFullQualityMode, false);
    canvas.unlockFocus();
    ASSERT_TRUE(drew);
    const QImage drawn = canvas.qimage().copy(int(r.x()), int(kArea.height() - r.y() - r.height()), int(r.width()),
                                              int(r.height()));
    drawn.save(dir.filePath(QStringLiteral("drawn-%1%2.png").arg(c.h).arg(c.v)));
    const double asRecorded = meanDifference(drawn, frame, c.h, c.v);
    // The picture is the frame as the setting mirrors it, not as another setting would.
    EXPECT_LT(asRecorded, 12) << "the clip's picture is not the camera's frame";
    for (const auto& other : cases)
      if (other.h != c.h || other.v != c.v) {
        EXPECT_GT(meanDifference(drawn, frame, other.h, other.v), 2 * asRecorded + 10);
      }
    // And as a player shows the movie.
    EXPECT_LT(meanDifference(drawn, played, false, false), 12) << "the clip's picture is not the played frame";
  }
}

}  // namespace
}  // namespace tvx::recorder
