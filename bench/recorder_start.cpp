// From the requested start to the real start of a recording (every source has delivered data,
// the time origin is set, writing is allowed): the coordinator over the real recorders (screen,
// mouse layer, synthetic camera, and a sink's monitor as the sound device), with and without the
// GUI program's countdown between preparing and the start, beside the same
// video recorders started by hand with nothing but a report counter (what those sources alone
// take to deliver). Preparing is outside the timing. Run by bench/recorder_sound.sh on an X
// server and a sound server of its own.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>

#include "BenchMain.h"
#include "MonitorRecordDevice.h"
#include "audio/AudioRecorder.h"
#include "clips/MouseVisualization.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "frontend/hotkeys/RecordRequest.h"
#include "platform/camera/CameraDevices.h"
#include "platform/display/Screens.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/CameraRecorder.h"
#include "recorder/MouseRecorder.h"
#include "recorder/RecordingCoordinator.h"
#include "recorder/ScreenRecorder.h"

namespace tvx::bench {
namespace {

using namespace tvx::recorder;
namespace K = RecordRequestKey;
using Seconds = std::chrono::duration<double>;

// The monitor of $TAVOLUX_BENCH_AUDIO_SINK (none without it).
QList<QVariantMap> soundDevices() { return monitorRecordDevices(qEnvironmentVariable("TAVOLUX_BENCH_AUDIO_SINK")); }

// The record request of a fixed 640 × 480 area with the mouse layer, the synthetic camera and
// the sound device.
QVariantMap benchRequest(const QString& folder) {
  UserDefaults defaults(QStringLiteral("com.quorvel.TavoluxBench.RecorderStart"));
  defaults.registerDefaults(MouseVisualization::clickPreferenceInitialValues());
  defaults.registerDefaults({{QStringLiteral("maximumRecordingFrameRate"), 30.0}});
  RecordRequestInputs in;
  in.tavoluxState = 1;
  in.captureRect = QRectF(100, 100, 640, 480);
  in.screens = screens();
  in.date = QDateTime::currentDateTime();
  in.recordingsFolder = folder;
  static const QList<QVariantMap> sound = soundDevices();
  in.audioDevices = sound;
  QVariantMap r = buildRecordRequest(defaults, in).request;
  r.insert(K::recordMouse, true);
  r.insert(K::recordISight, true);
  r.insert(K::cameraDeviceUniqueID, kSyntheticCameraID);
  r.insert(K::iSightSize, QVariant::fromValue(QList<double>{320, 240}));
  r.insert(K::showRecordArea, true);
  return r;
}

class Delegate : public RecordingCoordinatorDelegate {
 public:
  void stopRecord() override {}
  void doneRecording() override {}
};

void pumpUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

void CoordinatorRealStart(benchmark::State& state) {
  qputenv("TAVOLUX_SYNTHETIC_CAMERA", "1");
  double total = 0;
  for (auto _ : state) {
    QTemporaryDir folder;
    Delegate delegate;
    RecordingCoordinator coordinator(&delegate);
    coordinator.setRecordingsFolder(folder.path());
    QString error;
    if (!coordinator.prepareWithInfoDictionary(benchRequest(folder.path()), &error)) {
      state.SkipWithError(qPrintable(error));
      return;
    }
    // The GUI program's countdown, when it has one, runs between preparing and the start.
    const double countdown = double(state.range(0));
    const auto prepared = std::chrono::steady_clock::now();
    pumpUntil([&] { return Seconds(std::chrono::steady_clock::now() - prepared).count() >= countdown; });
    const auto start = std::chrono::steady_clock::now();
    coordinator.startRecording();
    pumpUntil([&] { return coordinator.recordingHasStarted(); });
    const double seconds = Seconds(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    pumpUntil([&] { return coordinator.realStartComplete(); });
    // Leaving the scope abandons the recording (no 5 s minimum, no movie).
  }
  state.counters["real_start_ms"] = total / double(state.iterations()) * 1e3;
  state.counters["sound_devices"] = double(soundDevices().size() > 0);
}

// The peer: the same recorders prepared against a movie and started by hand; done when each
// has delivered its first data.
class CountingCoordination : public RecorderCoordination {
 public:
  std::atomic<int> reports{0};
  QRectF screen;
  double recordStartTime() const override { return 0; }
  void recorderStartedProducingData(BaseRecorder&) override { ++reports; }
  void stopRecording(StopReason) override {}
  int recordMode() const override { return 2; }
  QRectF recordingScreenFrame() const override { return screen; }
};

void RecordersAloneFirstData(benchmark::State& state) {
  qputenv("TAVOLUX_SYNTHETIC_CAMERA", "1");
  const auto main = mainScreen();
  if (!main) {
    state.SkipWithError("no X display");
    return;
  }
  const QRectF area(100, 100, 640, 480);
  for (auto _ : state) {
    QTemporaryDir folder;
    auto movie = MovieWriter::create(folder.filePath("peer.mov"));
    CountingCoordination c;
    c.screen = main->frame;
    auto screen = alloc<ScreenRecorder>();
    screen->initWithRecordRect(area, main->displayId, std::shared_ptr<ScreenSource>(createX11ScreenSource()));
    auto mouse = alloc<MouseRecorder>();
    mouse->init();
    mouse->setMouseVisualization(create<MouseVisualization>());
    mouse->setRecordMouseTrack(true);
    auto camera = alloc<CameraRecorder>();
    camera->init();
    camera->setCameraSize(QSizeF(320, 240));
    camera->openCameraWithUniqueID(kSyntheticCameraID);
    const QList<Ref<PixelBufferRecorder>> recorders{screen, mouse, camera};
    for (const auto& r : recorders) {
      r->setCaptureRect(area);
      r->setOriginalSize(area.size());
      r->setFrameRate(30);
      r->setRecordingCoordinator(&c);
      r->prepareForRecordWithMovie(*movie);
    }
    camera->startCapture();
    const auto start = std::chrono::steady_clock::now();
    for (const auto& r : recorders) r->startProcessQueue();
    for (const auto& r : recorders) r->startRecord();
    pumpUntil([&] { return c.reports == 3; });
    state.SetIterationTime(Seconds(std::chrono::steady_clock::now() - start).count());
    camera->stopCapture();
    for (const auto& r : recorders) r->stopRecord();
    for (const auto& r : recorders) r->finishPendingFrames();
    movie->abandon();
  }
}

// Without a countdown, and after one of 3 s.
BENCHMARK(CoordinatorRealStart)->Arg(0)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(RecordersAloneFirstData)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace tvx::bench

int main(int argc, char** argv) { return tvx::bench::runBenchmarks(argc, argv, tvx::bench::Application::Gui); }
