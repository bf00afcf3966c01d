// Records the synthetic camera (lavfi testsrc2 at 320x240, 25 fps) through the camera recorder
// into a movie, as a recording does: each frame is scaled into a pool buffer at the camera size
// and encoded to H.264 with the recorder's settings. Prints the frames written and the
// process's CPU and wall seconds from opening the camera to the closed movie; bench/camera.sh
// runs it beside ffmpeg doing the same work.
//   bench_camera <seconds> <width> <height> <frame rate> <movie>
//   bench_camera settings <frame rate>    the H.264 settings of the camera track for ffmpeg

#include <sys/resource.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/CameraRecorder.h"

namespace {

double processCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class Coordinator : public tvx::recorder::RecorderCoordination {
 public:
  double origin = 0;
  double recordStartTime() const override { return origin; }
  void recorderStartedProducingData(tvx::recorder::BaseRecorder& r) override { r.setWriteToMovie(); }
  void stopRecording(tvx::recorder::StopReason) override {}
  int recordMode() const override { return 0; }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  using namespace tvx;
  if (argc == 3 && QByteArray(argv[1]) == "settings") {
    // What PixelBufferRecorder gives the H.264 encoder: the highest quality (crf 6 in
    // VideoEncoder's scale), a key frame at least every rate / 2 frames, libx264's medium preset.
    VideoEncoderSettings s;
    s.quality = 1.0;
    std::printf("-crf %g -g %d -preset medium\n", 40.0 - 34.0 * s.quality, std::max(1, atoi(argv[2]) / 2));
    return 0;
  }
  if (argc != 6) {
    std::fprintf(stderr, "usage: bench_camera <seconds> <width> <height> <frame rate> <movie>\n");
    return 2;
  }
  const double seconds = atof(argv[1]);
  qputenv("TAVOLUX_SYNTHETIC_CAMERA", "1");
  const double cpu0 = processCpuSeconds();
  const auto wall0 = std::chrono::steady_clock::now();
  auto movie = MovieWriter::create(QString::fromLocal8Bit(argv[5]));
  Coordinator coordinator;
  auto camera = alloc<recorder::CameraRecorder>();
  camera->init();
  camera->setCameraSize(QSizeF(atoi(argv[2]), atoi(argv[3])));
  camera->setFrameRate(atoi(argv[4]));
  camera->setRecordingCoordinator(&coordinator);
  if (!movie || !camera->openCameraWithUniqueID(kSyntheticCameraID)) return 1;
  camera->prepareForRecordWithMovie(*movie);
  camera->setCameraName(camera->cameraDisplayName());
  coordinator.origin = Clock::current().now();
  camera->startCapture();
  camera->startProcessQueue();
  camera->startRecord();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  camera->stopRecord();
  camera->stopCapture();
  camera->finishPendingFrames();
  camera->finalizeRecord();
  if (!movie->close()) return 1;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  std::printf("frames %u cpu %.3f s wall %.3f s\n", camera->framesEncoded(), processCpuSeconds() - cpu0, wall);
  return 0;
}
