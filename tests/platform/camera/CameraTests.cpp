// The camera layer: identifiers over a fake device folder, and capture from the synthetic
// camera (libavdevice's lavfi) and, where the machine has one, from a real V4L2 camera.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <condition_variable>
#include <mutex>

#include "platform/camera/CameraCapture.h"
#include "platform/camera/CameraDevices.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

namespace tvx {
namespace {

TEST(CameraDevices, IdentifierIsTheByIdNameElseTheByPathNameElseCardAndBus) {
  QTemporaryDir root;
  QDir dir(root.path());
  ASSERT_TRUE(dir.mkpath("dev/v4l/by-id") && dir.mkpath("dev/v4l/by-path"));
  for (const char* node : {"video0", "video1", "video2", "video3", "video10", "vbi0"}) {
    QFile f(dir.filePath(QStringLiteral("dev/") + node));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  auto link = [&](const QString& target, const QString& name) {
    ASSERT_TRUE(QFile::link("../../" + target, dir.filePath("dev/v4l/" + name)));
  };
  link("video0", "by-id/usb-Acme_Cam_1234-video-index0");
  link("video0", "by-path/pci-0000:00:14.0-usb-0:1:1.0-video-index0");
  link("video1", "by-path/pci-0000:00:14.0-usb-0:2:1.0-video-index0");
  link("video9", "by-id/usb-Gone_Cam-video-index0");  // a camera that went away: ignored
  CameraDeviceFolders folders{dir.filePath("dev"), dir.filePath("dev/v4l/by-id"), dir.filePath("dev/v4l/by-path")};

  // video3 is the metadata node of a camera: no capture, not listed.
  auto query = [](const QString& path) -> std::optional<V4L2NodeInfo> {
    const QString name = QFileInfo(path).fileName();
    if (name == "vbi0") return std::nullopt;
    V4L2NodeInfo info{"Cam " + name, "usb-" + name, name != "video3", name == "video10"};
    return info;
  };
  qunsetenv("TAVOLUX_SYNTHETIC_CAMERA");
  const QList<CameraDevice> devices = cameraDevices(folders, query);
  struct Expect {
    const char* id;
    const char* name;
    bool inUse;
  } expected[] = {
      {"usb-Acme_Cam_1234-video-index0", "Cam video0", false},
      {"pci-0000:00:14.0-usb-0:2:1.0-video-index0", "Cam video1", false},
      {"Cam video2@usb-video2", "Cam video2", false},
      {"Cam video10@usb-video10", "Cam video10", true},
  };
  ASSERT_EQ(devices.size(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(devices[i].uniqueID, expected[i].id) << i;
    EXPECT_EQ(devices[i].localizedDisplayName, expected[i].name) << i;
    EXPECT_EQ(devices[i].isInUse, expected[i].inUse) << i;
    EXPECT_FALSE(devices[i].isSynthetic);
  }
  qputenv("TAVOLUX_SYNTHETIC_CAMERA", "1");
  const QList<CameraDevice> withSynthetic = cameraDevices(folders, query);
  qunsetenv("TAVOLUX_SYNTHETIC_CAMERA");
  ASSERT_EQ(withSynthetic.size(), 5);
  EXPECT_TRUE(withSynthetic.last().isSynthetic);
  EXPECT_EQ(withSynthetic.last().uniqueID, kSyntheticCameraID);
}

// Collects what the session delivers into buffers of a chosen size.
class Sink : public CameraFrameSink {
 public:
  QSize size{320, 240};
  bool bottomUp = false;
  std::mutex m;
  std::condition_variable cv;
  std::vector<double> times;
  std::vector<FrameBufferRef> frames;
  FrameBufferRef bufferForCameraFrame() override { return FrameBuffer::create(size.width(), size.height(), bottomUp); }
  void cameraFrameDelivered(const FrameBufferRef& b) override {
    std::lock_guard lock(m);
    times.push_back(Clock::current().now());
    frames.push_back(b);
    cv.notify_all();
  }
  bool waitForFrames(size_t n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return frames.size() >= n; });
  }
};

CameraDevice synthetic() {
  qputenv("TAVOLUX_SYNTHETIC_CAMERA", "1");
  auto d = cameraDeviceWithUniqueID(kSyntheticCameraID);
  qunsetenv("TAVOLUX_SYNTHETIC_CAMERA");
  return d.value_or(CameraDevice{});
}

// Every pixel of the picture opaque, and not all of one colour (a test picture moved in).
void expectCameraPicture(const FrameBuffer& f) {
  int transparent = 0;
  QSet<quint32> colours;
  for (int y = 0; y < f.height(); ++y)
    for (int x = 0; x < f.width(); ++x) {
      transparent += (f.pixel(x, y) >> 24) != 0xff;
      colours.insert(f.pixel(x, y));
    }
  EXPECT_EQ(transparent, 0);
  EXPECT_GT(colours.size(), 8);
}

TEST(CameraCapture, SyntheticCameraDeliversPacedFramesIntoBuffersOfAnySizeAndPitch) {
  struct Case {
    QSize size;
    bool bottomUp;
  } cases[] = {{{320, 240}, false}, {{101, 77}, false}, {{640, 481}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size.width());
    CameraCaptureSession session;
    ASSERT_TRUE(session.open(synthetic()));
    EXPECT_EQ(session.sourceSize(), QSize(320, 240));
    Sink sink;
    sink.size = c.size;
    sink.bottomUp = c.bottomUp;
    session.setSink(&sink);
    ASSERT_TRUE(session.startRunning());
    ASSERT_TRUE(sink.waitForFrames(6));
    session.stopRunning();
    std::lock_guard lock(sink.m);
    // 25 frames a second at most: five intervals take 0.2 s (one may be short when delivery
    // catches up after a delay).
    EXPECT_GE(sink.times[5] - sink.times[0], 4 * CameraCaptureSession::kMinimumFrameInterval);
    for (const auto& f : sink.frames) EXPECT_EQ(f->size(), c.size);
    expectCameraPicture(*sink.frames.back());
    EXPECT_FALSE(session.streamFailed());
  }
}

TEST(CameraCapture, SkippedFramesAndANodeThatIsNoCamera) {
  // A sink that takes no frame: nothing is delivered, the session still runs and stops.
  struct Refusing : Sink {
    std::atomic<int> asked{0};
    FrameBufferRef bufferForCameraFrame() override {
      ++asked;
      cv.notify_all();
      return nullptr;
    }
  } refusing;
  CameraCaptureSession session;
  ASSERT_TRUE(session.open(synthetic()));
  session.setSink(&refusing);
  ASSERT_TRUE(session.startRunning());
  {
    std::unique_lock lock(refusing.m);
    refusing.cv.wait_for(lock, std::chrono::seconds(20), [&] { return refusing.asked >= 3; });
  }
  session.stopRunning();
  EXPECT_GE(refusing.asked, 3);
  EXPECT_EQ(session.framesDelivered(), 0u);

  QTemporaryDir dir;
  QFile plain(dir.filePath("video0"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  LogCapture log;
  CameraCaptureSession broken;
  EXPECT_FALSE(broken.open(CameraDevice{"x", "Not a camera", plain.fileName()}));
  EXPECT_FALSE(broken.isOpen());
  ASSERT_EQ(log.lines().size(), 1);
  EXPECT_TRUE(log.lines()[0].startsWith("avformat_open_input(" + plain.fileName() + ") error -")) << log.lines()[0].toStdString();
  EXPECT_FALSE(broken.startRunning());
}

TEST(CameraCapture, RealV4L2CameraWhenPresent) {
  qunsetenv("TAVOLUX_SYNTHETIC_CAMERA");
  std::optional<CameraDevice> camera;
  for (const CameraDevice& d : cameraDevices())
    if (!d.isInUse) camera = d;
  if (!camera) GTEST_SKIP() << "no V4L2 camera that is free on this machine";
  CameraCaptureSession session;
  ASSERT_TRUE(session.open(*camera)) << camera->path.toStdString();
  Sink sink;
  sink.size = QSize(160, 120);
  session.setSink(&sink);
  ASSERT_TRUE(session.startRunning());
  ASSERT_TRUE(sink.waitForFrames(3));
  session.stopRunning();
  std::lock_guard lock(sink.m);
  EXPECT_EQ(sink.frames.back()->size(), QSize(160, 120));
}

}  // namespace
}  // namespace tvx
