// The set-up panes' running costs, offscreen, each beside a peer doing the same work in the
// same run:
//   CameraPreview - the camera pane's preview of the synthetic 320x240 camera, shown and
//                   repainted for every frame, for PANES_SECONDS (30): CPU seconds of the whole
//                   process per second, against `ffmpeg -re -f lavfi -i
//                   testsrc2=size=320x240:rate=30 -vf scale=224:168,format=argb -f null -` for
//                   as long, its start-up (`ffmpeg -version`) taken out. Goal: cpu_ratio <= 1.5.
//   AudioRescan   - the Audio pane's rescan after a device change (the server's lists read
//                   again, the record and output lists, the capture identifiers, the outline
//                   reloaded) with 16 sources on a private sound
//                   server, against the sink and source lists asked of the server in-process.
//                   Goal: under 50 ms.
// Run pinned: taskset -c 0-7 build/test/bench/bench_panes

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include "CpuTime.h"
#include "PulseBenchServer.h"
#include "PulseListPeer.h"
#include "ToolRun.h"
#include "frontend/panes/AudioPane.h"
#include "frontend/panes/CameraPane.h"
#include "frontend/panes/PaneControls.h"
#include "frontend/panes/SetUpPanes.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/audio/PulseAudioBackend.h"
#include "platform/foundation/UserDefaults.h"

using namespace tvx;

namespace {

constexpr int kSources = 16;

double previewSeconds() {
  const double s = qEnvironmentVariable("PANES_SECONDS").toDouble();
  return s > 0 ? s : 30;
}

// Counts the preview's repaints, one per camera frame shown.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

void BM_CameraPreview(benchmark::State& state) {
  const double seconds = previewSeconds();
  qputenv("TAVOLUX_SYNTHETIC_CAMERA", "1");
  const std::optional<CameraDevice> camera = cameraDeviceWithUniqueID(kSyntheticCameraID);
  if (!camera) return state.SkipWithError("no synthetic camera");
  paneUserDefaults().setBool(true, QStringLiteral("iSightCapture"));
  paneUserDefaults().setInteger(1, QStringLiteral("iSightSize"));
  paneUserDefaults().setDouble(1.0, QStringLiteral("cameraTransparency"));
  QTemporaryDir work;
  double oursCpu = 0, oursWall = 0, peerCpu = 0, peerWall = 0;
  int frames = 0;
  for (auto _ : state) {
    {
      CameraPreviewView preview;
      preview.resize(400, 300);
      preview.show();
      PaintCounter counter;
      preview.installEventFilter(&counter);
      const double cpu0 = bench::processCpuSeconds();
      const auto wall0 = std::chrono::steady_clock::now();
      if (!preview.setCamera(*camera)) return state.SkipWithError("the synthetic camera did not start");
      QTimer::singleShot(int(seconds * 1000), qApp, &QCoreApplication::quit);
      QCoreApplication::exec();
      preview.stopPreview();
      oursCpu += bench::processCpuSeconds() - cpu0;
      oursWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
      frames += counter.paints;
    }
    const bench::ToolRun peer = bench::runTimedToolWithoutStartup(
        QStringLiteral("ffmpeg"),
        {"-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-t",
         QString::number(seconds), "-vf", "scale=224:168,format=argb", "-f", "null", "-"},
        work.filePath(QStringLiteral("times")));
    if (peer.wall < 0) return state.SkipWithError("ffmpeg failed");
    peerCpu += peer.cpu;
    peerWall += peer.wall;
  }
  const double runs = double(state.iterations());
  state.counters["ours_cpu_ms_per_s"] = oursCpu / (oursWall) * 1e3;
  state.counters["ffmpeg_cpu_ms_per_s"] = peerCpu / (runs * seconds) * 1e3;
  state.counters["cpu_ratio"] = (oursCpu / oursWall) / (peerCpu / (runs * seconds));
  state.counters["ours_fps"] = frames / oursWall;
  // The synthetic camera runs at its own 25 frames a second, the peer at 30: per frame too.
  state.counters["ours_cpu_ms_per_frame"] = frames ? oursCpu / frames * 1e3 : 0;
  state.counters["ffmpeg_cpu_ms_per_frame"] = peerCpu / (runs * seconds * 30) * 1e3;
  state.counters["ffmpeg_wall_s"] = peerWall / runs;
}

// ---- the Audio pane's rescan ----------------------------------------------------------------------

QStringList serverScript() {
  QStringList lines = {"load-module module-null-sink sink_name=bench_speakers "
                       "sink_properties='device.description=\"Bench Speakers\" device.form_factor=internal'"};
  for (int i = 0; i < kSources; ++i)
    lines << QStringLiteral("load-module module-null-source source_name=bench_source_%1 channels=2 "
                            "description=\"Source_%1\"").arg(i);
  return lines;
}

// A rescan as a device change runs it: the server's lists read again, then the pane's own
// rescan over them.
void BM_AudioRescanOurs(benchmark::State& state) {
  auto pulse = std::dynamic_pointer_cast<PulseAudioBackend>(AudioHardwareSystem::backend());  // connected first
  if (!pulse) return state.SkipWithError("no sound server");
  AudioPane pane;
  pane.init();
  pane.view()->resize(560, 420);
  pane.view()->show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    pulse->refreshNow();
    pane.defaultListener();
    benchmark::DoNotOptimize(pane.model()->rowCount());
  }
  state.counters["rows"] = double(pane.model()->rowCount());
  pane.paneWillClose();
}

void BM_AudioRescanPeer(benchmark::State& state) {
  bench::PulseListPeer peer;
  for (auto _ : state) {
    peer.listBoth();
    benchmark::DoNotOptimize(peer.names.size());
  }
  state.counters["devices"] = double(peer.names.size());
}

}  // namespace

BENCHMARK(BM_CameraPreview)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_AudioRescanOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AudioRescanPeer)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QTemporaryDir root;
  QStandardPaths::setTestModeEnabled(true);
  bench::PulseBenchServer server;
  if (!server.start(root.path(), serverScript(), QStringLiteral("bench_source_%1").arg(kSources - 1))) {
    fprintf(stderr, "bench_panes: the private PulseAudio server did not start\n");
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  UserDefaults defaults(QStringLiteral("com.quorvel.TavoluxBench.Panes"));
  setPaneUserDefaults(&defaults);
  registerSetUpPanes();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  setPaneUserDefaults(nullptr);
  AudioHardwareSystem::setBackend(nullptr);
  return 0;
}
