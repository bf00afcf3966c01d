// Sound devices against a private sound server started here (40 null sinks, 40 null sources):
//   Scan   - a full scan of the record and output lists with the capture identifiers
//            (setupSources + mapDeviceDicts) vs. the sink and source lists asked of the server
//            in-process on a connected context.
//   Hint   - BuiltInAudioPlayer::play until the first sound arrives on the built-in sink's
//            monitor vs. a connected pa_simple stream writing the same decoded samples.
// Connecting and decoding happen outside the timing.

#include <benchmark/benchmark.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <unistd.h>
#include <sys/wait.h>

#include "BenchMain.h"
#include "PulseBenchServer.h"
#include "PulseListPeer.h"
#include "audio/AudioDevicesController.h"
#include "audio/BuiltInAudioPlayer.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/foundation/Strings.h"

using namespace tvx;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kDevices = 40;

// The server's script: 40 null sinks (the first internal) and 40 null sources.
QStringList serverScript() {
  QStringList lines = {"load-module module-null-sink sink_name=bench_speakers "
                       "sink_properties='device.description=\"Bench Speakers\" device.form_factor=internal'"};
  for (int i = 1; i < kDevices; ++i)
    lines << QStringLiteral("load-module module-null-sink sink_name=bench_sink_%1 "
                            "sink_properties='device.description=\"Sink %1\"'").arg(i);
  for (int i = 0; i < kDevices; ++i)
    lines << QStringLiteral("load-module module-null-source source_name=bench_source_%1 channels=%2 "
                            "description=\"Source_%1\"").arg(i).arg(i % 3 == 0 ? 4 : 2);
  lines << "set-default-sink bench_sink_1";
  return lines;
}

// ---- Scan ----------------------------------------------------------------------------------------

void BM_ScanOurs(benchmark::State& state) {
  AudioHardwareSystem::backend();  // connected before the timing
  auto controller = AudioDevicesController::initWithDelegate(nullptr);
  for (auto _ : state) {
    controller->setupSources();
    controller->mapDeviceDicts();
    benchmark::DoNotOptimize(controller->audioRecordDevices()->count());
  }
  state.counters["records"] = double(controller->audioRecordDevices()->count());
  state.counters["outputs"] = double(controller->audioOutputDevices().size());
}

void BM_ScanPeer(benchmark::State& state) {
  bench::PulseListPeer peer;
  for (auto _ : state) {
    peer.listBoth();
    benchmark::DoNotOptimize(peer.names.size());
  }
  state.counters["devices"] = double(peer.names.size());
}

// ---- Hint ----------------------------------------------------------------------------------------

// Records the built-in sink's monitor and notes when sound arrives after being armed.
class Ear {
 public:
  Ear() {
    thread_ = std::thread([this] {
      pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 44100, 1};
      pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), 441 * 4};  // 10 ms pieces
      int error = 0;
      pa_simple* s = pa_simple_new(nullptr, "bench-ear", PA_STREAM_RECORD, "bench_speakers.monitor", "ear", &spec,
                                   nullptr, &attr, &error);
      float buffer[441];
      while (s && !stop_) {
        if (pa_simple_read(s, buffer, sizeof buffer, &error) < 0) break;
        bool loud = false;
        for (float x : buffer) loud |= std::fabs(x) > 0.01f;
        std::lock_guard lock(m_);
        if (loud) {
          lastLoud_ = Steady::now();
          if (armed_ && !heard_) {
            heard_ = true;
            heardAt_ = lastLoud_;
            cv_.notify_all();
          }
        }
      }
      if (s) pa_simple_free(s);
    });
  }
  ~Ear() {
    stop_ = true;
    thread_.join();
  }
  // Waits for 150 ms of silence, then arms; answers the arming time.
  Steady::time_point armAfterSilence() {
    while (true) {
      {
        std::lock_guard lock(m_);
        if (Steady::now() - lastLoud_ > std::chrono::milliseconds(150)) {
          armed_ = true;
          heard_ = false;
          return Steady::now();
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  Steady::time_point waitHeard() {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, std::chrono::seconds(5), [this] { return heard_; });
    armed_ = false;
    return heard_ ? heardAt_ : Steady::now();
  }

 private:
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  std::atomic<bool> stop_{false};
  bool armed_ = false, heard_ = false;
  Steady::time_point lastLoud_{}, heardAt_{};
};

const QString kSound = "sounds/RecordWillTerminate.caf";

void BM_HintOurs(benchmark::State& state) {
  auto player = BuiltInAudioPlayer::initWithPath(resourcePath(kSound));  // decoded here
  if (!player) {
    state.SkipWithError("no player");
    return;
  }
  Ear ear;
  // One untimed round first, as for the peer: the monitor's first listener finds the sink
  // rendering far ahead, and its first sound can wait up to the sink's old block (2 s).
  ear.armAfterSilence();
  player->play();
  ear.waitHeard();
  player->cleanup();
  for (auto _ : state) {
    const auto start = ear.armAfterSilence();
    player->play();
    const auto heard = ear.waitHeard();
    state.SetIterationTime(std::chrono::duration<double>(heard - start).count());
    player->cleanup();
  }
}

void BM_HintPeer(benchmark::State& state) {
  auto player = BuiltInAudioPlayer::initWithPath(resourcePath(kSound));
  if (!player) {
    state.SkipWithError("no player");
    return;
  }
  // The same decoded samples, on a stream connected before the timing. The player goes before
  // it: its held stream would be on the sink too.
  const std::vector<float> samples = *player->decodedSamples();
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(player->sampleRate()), uint8_t(player->channels())};
  player = nullptr;
  int error = 0;
  pa_simple* s = pa_simple_new(nullptr, "bench-peer", PA_STREAM_PLAYBACK, "bench_speakers", "hint", &spec, nullptr,
                               nullptr, &error);
  Ear ear;
  ear.armAfterSilence();  // the untimed first round of BM_HintOurs
  pa_simple_write(s, samples.data(), samples.size() * sizeof(float), &error);
  ear.waitHeard();
  pa_simple_flush(s, &error);
  for (auto _ : state) {
    const auto start = ear.armAfterSilence();
    pa_simple_write(s, samples.data(), samples.size() * sizeof(float), &error);
    const auto heard = ear.waitHeard();
    state.SetIterationTime(std::chrono::duration<double>(heard - start).count());
    pa_simple_flush(s, &error);
  }
  pa_simple_free(s);
}

}  // namespace

BENCHMARK(BM_ScanOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanPeer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HintOurs)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HintPeer)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QTemporaryDir root;
  QStandardPaths::setTestModeEnabled(true);
  bench::PulseBenchServer server;
  if (!server.start(root.path(), serverScript(), QStringLiteral("bench_source_%1").arg(kDevices - 1))) {
    fprintf(stderr, "bench_AudioDevicesBench: the private PulseAudio server did not start\n");
    return 1;
  }
  return bench::runBenchmarksOn<QCoreApplication>(argc, argv, bench::Platform::AsGiven, {},
                                                  [] { AudioHardwareSystem::setBackend(nullptr); });
}
