// Sound capture and metering against a private sound server started here:
//   Capture - 60 s of 48 kHz 16-bit stereo fed in real time into a pipe source, captured into a
//             movie ('sowt') by our grabber vs. ffmpeg recording the same source into a .mov
//             (pcm_s16le); ffmpeg's start-up (a 0.1 s run) is taken out. CPU time beside wall.
//   Meter   - the level meter's CPU per second of metering a 48 kHz source, its update timer
//             running, less the same time of the idle process.
//   Thru    - an impulse played into our sink until it is heard on the output sink's monitor,
//             routed by our pass-through vs. the server's module-loopback (latency_msec given).

#include <benchmark/benchmark.h>
#include <pulse/simple.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <sys/resource.h>
#include <sys/wait.h>

#include "CpuTime.h"
#include "PulseBenchServer.h"
#include "audio/AudioGrabber.h"
#include "audio/AudioMeter.h"
#include "audio/AudioRouterN.h"
#include "audio/AudioThruEngine.h"
#include "audio/MovieCreator.h"
#include "audio/SoundFlowerController.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/audio/PulseStreams.h"

using namespace tvx;
using Steady = std::chrono::steady_clock;

namespace {

QString gRoot;
constexpr int kRate = 48000;

double processCpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Writes `seconds` of a 440 Hz tone into the pipe source at the pace of real time; answers the
// CPU seconds the feeding took (left out of our side).
double feedPipe(double seconds) {
  const QByteArray path = (gRoot + "/pipe").toUtf8();
  // Not blocking: once nothing records the source, the server stops reading the pipe.
  const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
  if (fd < 0) return 0;
  const double cpu = bench::threadCpuSeconds();
  const int chunk = kRate / 100;  // 10 ms
  std::vector<int16_t> buffer(size_t(chunk) * 2);
  const auto start = Steady::now();
  long frame = 0;
  for (int c = 0; c < int(seconds * 100); ++c) {
    for (int i = 0; i < chunk; ++i, ++frame)
      buffer[2 * i] = buffer[2 * i + 1] = int16_t(8000 * std::sin(2 * M_PI * 440 * frame / kRate));
    if (::write(fd, buffer.data(), buffer.size() * 2) < 0 && errno != EAGAIN) break;
    std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (c + 1)));
  }
  ::close(fd);
  return bench::threadCpuSeconds() - cpu;
}

void BM_CaptureOurs(benchmark::State& state) {
  const double seconds = double(state.range(0));
  for (auto _ : state) {
    const QString path = gRoot + "/ours.mov";
    MovieCreator::CreateMovieWithName(path);
    SGGrabberManager::ProcessState(1);
    auto device = AudioDevice::stereo(AudioHardwareSystem::DeviceWithUID("bench_pipe", true), 2, 1, 2, "Pipe", true);
    device->setSGUID("bench_pipe");
    device->setEnableCapturing(1);
    auto grabber = AudioGrabber::initWithRecordDevice(device, device->asbd());
    const double cpu = processCpuSeconds();
    const auto start = Steady::now();
    SGGrabberManager::ProcessState(3);
    SGGrabberManager::ProcessState(6);
    double feederCpu = 0;
    std::thread feeder([&] { feederCpu = feedPipe(seconds); });
    // The main thread drains the queue every 0.1 s, as the idle timer does.
    const uint64_t bytes = uint64_t(seconds * kRate) * 4;
    while (grabber->receivedBytes() < bytes && !grabber->streamEnded()) {
      grabber->waitForReceived(grabber->receivedBytes() + 1, 0.1);
      SGGrabberManager::IdleProc();
    }
    feeder.join();
    SGGrabberManager::ProcessState(7);
    SGGrabberManager::ProcessState(4);
    SGGrabberManager::ProcessState(2);
    MovieCreator::DoneMovie();
    const double wall = std::chrono::duration<double>(Steady::now() - start).count();
    state.SetIterationTime(wall);
    state.counters["cpu_s"] = processCpuSeconds() - cpu - feederCpu;
  }
}

// CPU seconds of one ffmpeg run recording `seconds` of the pipe source.
double ffmpegCpu(double seconds, double* wall) {
  const QString out = gRoot + "/ffmpeg.mov";
  const QByteArray t = QByteArray::number(seconds), o = out.toUtf8();
  const auto start = Steady::now();
  const pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "pulse", "-sample_rate", "48000", "-channels", "2",
           "-i", "bench_pipe", "-t", t.constData(), "-c:a", "pcm_s16le", o.constData(), nullptr);
    _exit(127);
  }
  std::thread feeder([&] { feedPipe(seconds + 0.5); });
  int status = 0;
  rusage u{};
  wait4(pid, &status, 0, &u);
  feeder.join();
  *wall = std::chrono::duration<double>(Steady::now() - start).count();
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_CaptureFfmpeg(benchmark::State& state) {
  const double seconds = double(state.range(0));
  for (auto _ : state) {
    double startWall = 0, wall = 0;
    const double startup = ffmpegCpu(0.1, &startWall);
    const double cpu = ffmpegCpu(seconds, &wall);
    state.SetIterationTime(wall);
    state.counters["cpu_s"] = cpu - startup;
    state.counters["startup_cpu_s"] = startup;
  }
}

// Runs the event loop for `seconds`; answers the process's CPU seconds meanwhile.
double runLoop(double seconds) {
  const double cpu = processCpuSeconds();
  QTimer::singleShot(int(seconds * 1000), qApp, &QCoreApplication::quit);
  QCoreApplication::exec();
  return processCpuSeconds() - cpu;
}

void BM_MeterCpu(benchmark::State& state) {
  const double seconds = 10;
  for (auto _ : state) {
    const double idle = runLoop(seconds);
    auto meter = alloc<AudioMeter>();
    meter->awakeFromNib();
    auto device = AudioDevice::stereo(AudioHardwareSystem::DeviceWithUID("bench_sine", true), 1, 0, 0, "Sine", true);
    device->setSGUID("bench_sine");
    if (!meter->setAudioDevice(device)) {
      state.SkipWithError("the meter did not take the device");
      return;
    }
    const double metering = runLoop(seconds);
    state.SetIterationTime(seconds);
    state.counters["percent_of_one_core"] = (metering - idle) / seconds * 100;
    state.counters["idle_percent"] = idle / seconds * 100;
    meter->setAudioDevice(nullptr);
  }
}

// ---- pass-through latency ---------------------------------------------------------------------

// Plays one impulse into our sink and times it until the output's monitor hears it. An idle
// null sink mixes far ahead: `warmUp` seconds of silence first bring it to the streams' pace.
double impulseLatency(double warmUp = 0.3) {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(kRate), 2};
  pa_buffer_attr ear{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(kRate / 1000 * 8)};  // 1 ms
  int error = 0;
  pa_simple* in = pa_simple_new(nullptr, "bench-ear", PA_STREAM_RECORD, "bench_out.monitor", "ear", &spec, nullptr, &ear, &error);
  pa_buffer_attr play{uint32_t(-1), uint32_t(kRate / 1000 * 8 * 5), uint32_t(-1), uint32_t(-1), uint32_t(-1)};
  pa_simple* out = pa_simple_new(nullptr, "bench-click", PA_STREAM_PLAYBACK, "tavolux_audio", "click", &spec, nullptr, &play, &error);
  if (!in || !out) return -1;
  std::vector<float> silence(size_t(kRate / 100) * 2, 0.0f), click = silence;
  for (size_t i = 0; i < 96; ++i) click[i] = 0.8f;
  // Silence first, so that both streams run; then the click, timed from its write.
  for (int i = 0; i < int(warmUp * 100); ++i) pa_simple_write(out, silence.data(), silence.size() * 4, &error);
  pa_simple_flush(in, &error);
  std::atomic<bool> heard{false};
  Steady::time_point at{};
  std::thread listener([&] {
    std::vector<float> buffer(size_t(kRate / 1000) * 2);
    const auto limit = Steady::now() + std::chrono::seconds(5);
    while (Steady::now() < limit && !heard) {
      pa_simple_read(in, buffer.data(), buffer.size() * 4, &error);
      for (float x : buffer)
        if (std::fabs(x) > 0.1f) {
          at = Steady::now();
          heard = true;
          break;
        }
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = Steady::now();
  pa_simple_write(out, click.data(), click.size() * 4, &error);
  for (int i = 0; i < 30 && !heard; ++i) pa_simple_write(out, silence.data(), silence.size() * 4, &error);
  listener.join();
  pa_simple_free(in);
  pa_simple_free(out);
  return heard ? std::chrono::duration<double>(at - start).count() : -1;
}

AudioStreamBasicDescription formatOf(AudioDeviceID device, bool isInput) {
  AudioStreamBasicDescription f;
  uint32_t size = sizeof f;
  AudioHardwareSystem::GetDevicePropertyData(device, 0, isInput, kAudioDevicePropertyStreamFormat, &size, &f);
  return f;
}

// Times impulses through whatever routes our sink to the output now, after a warm-up.
void timeImpulses(benchmark::State& state) {
  impulseLatency(2.5);
  int lost = 0;
  for (auto _ : state) {
    double latency = impulseLatency();
    // An impulse not heard is counted, and the time of the next one heard stands for it.
    for (int tries = 0; latency < 0 && tries < 5; ++tries) {
      ++lost;
      latency = impulseLatency();
    }
    if (latency < 0) {
      state.SkipWithError("the impulse was not heard");
      break;
    }
    state.SetIterationTime(latency);
  }
  state.counters["lost"] = lost;
}

// Our pass-through from our sink's monitor to the output sink, started.
Ref<AudioRouterN> routeOurs() {
  const AudioDeviceID ours = AudioHardwareSystem::DeviceWithUID("tavolux_audio", false);
  const AudioDeviceID output = AudioHardwareSystem::DeviceWithUID("bench_out", false);
  auto router = alloc<AudioRouterN>();
  router->setupWithInputDeviceID(ours, formatOf(ours, true), output, formatOf(output, false), nullptr, nullptr);
  return router;
}

// The server's loopback on the same route; answers its module.
uint32_t routeLoopback(int64_t latencyMsec) {
  OSStatus status = 0;
  return AudioHardwareSystem::backend()->loadModule(
      "module-loopback", QStringLiteral("source=tavolux_audio.monitor sink=bench_out latency_msec=%1").arg(latencyMsec),
      &status);
}

void BM_ThruOurs(benchmark::State& state) {
  auto router = routeOurs();
  timeImpulses(state);
  router->stop();
}

void BM_ThruLoopback(benchmark::State& state) {
  const uint32_t module = routeLoopback(state.range(0));
  timeImpulses(state);
  AudioHardwareSystem::backend()->unloadModule(module);
}

// Plays a continuous tone into our sink for `seconds` and listens on the output's monitor:
// answers the gaps heard (runs of at least 2 ms of silence inside the tone, where a 997 Hz sine
// of amplitude 0.5 is never near zero for more than a sample), or -1 when the tone never came.
long dropouts(double seconds) {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(kRate), 1};
  int error = 0;
  pa_buffer_attr ear{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(kRate / 100 * 4)};  // 10 ms
  pa_simple* in = pa_simple_new(nullptr, "bench-ear", PA_STREAM_RECORD, "bench_out.monitor", "ear", &spec, nullptr, &ear, &error);
  // The tone's own stream keeps 40 ms queued, so that it never runs dry itself.
  pa_buffer_attr play{uint32_t(-1), uint32_t(kRate / 25 * 4), uint32_t(-1), uint32_t(-1), uint32_t(-1)};
  pa_simple* out = pa_simple_new(nullptr, "bench-tone", PA_STREAM_PLAYBACK, "tavolux_audio", "tone", &spec, nullptr, &play, &error);
  if (!in || !out) return -1;
  std::atomic<bool> done{false};
  std::thread player([&] {
    std::vector<float> chunk(size_t(kRate / 100));
    long frame = 0;
    while (!done) {
      for (float& x : chunk) x = 0.5f * float(std::sin(2 * M_PI * 997 * double(frame++) / kRate));
      if (pa_simple_write(out, chunk.data(), chunk.size() * 4, &error) < 0) break;
    }
  });
  std::vector<float> buffer(size_t(kRate / 100));
  long gaps = 0, quietRun = 0;
  bool heard = false, inGap = false;
  const long total = long(seconds * 100);
  for (long block = 0; block < total + 500 && (heard ? block < total + 500 : block < 500); ) {
    if (pa_simple_read(in, buffer.data(), buffer.size() * 4, &error) < 0) break;
    if (!heard) {
      for (float x : buffer) heard = heard || std::fabs(x) > 0.1f;
      if (heard) block = 500;  // from here on `total` blocks are checked
      else ++block;
      continue;
    }
    for (float x : buffer) {
      if (std::fabs(x) < 1e-3f) {
        if (++quietRun >= kRate / 500 && !inGap) {
          ++gaps;
          inGap = true;
        }
      } else {
        quietRun = 0;
        inGap = false;
      }
    }
    ++block;
  }
  done = true;
  player.join();
  pa_simple_free(in);
  pa_simple_free(out);
  return heard ? gaps : -1;
}

void reportDropouts(benchmark::State& state, double seconds) {
  for (auto _ : state) {
    const long gaps = dropouts(seconds);
    if (gaps < 0) {
      state.SkipWithError("the tone was not heard");
      break;
    }
    state.SetIterationTime(seconds);
    state.counters["gaps"] = double(gaps);
  }
}

// Gaps in a minute of tone routed by our pass-through, and the engine's own count of output
// cycles that found nothing to play.
void BM_ThruDropoutsOurs(benchmark::State& state) {
  auto router = routeOurs();
  impulseLatency(2.5);
  const uint64_t missed = router->audioRouter() ? router->audioRouter()->missedFetches() : 0;
  reportDropouts(state, double(state.range(0)));
  if (router->audioRouter()) {
    state.counters["missed_fetches"] = double(router->audioRouter()->missedFetches() - missed);
    state.counters["recentrings"] = double(router->audioRouter()->recentrings());
  }
  router->stop();
}

// The same through module-loopback at `latency_msec`.
void BM_ThruDropoutsLoopback(benchmark::State& state) {
  const uint32_t module = routeLoopback(state.range(1));
  impulseLatency(2.5);
  reportDropouts(state, double(state.range(0)));
  AudioHardwareSystem::backend()->unloadModule(module);
}

// CPU of routing alone: the pass-through running for ten seconds, less the idle process.
void BM_ThruCpu(benchmark::State& state) {
  for (auto _ : state) {
    const double idle = runLoop(10);
    auto router = routeOurs();
    const double routing = runLoop(10);
    router->stop();
    state.SetIterationTime(10);
    state.counters["cpu_s_per_minute_routed"] = (routing - idle) / 10 * 60;
  }
}

}  // namespace

BENCHMARK(BM_ThruOurs)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThruLoopback)->Arg(5)->Arg(8)->Arg(10)->Arg(20)->Arg(30)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThruDropoutsOurs)->Arg(60)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThruDropoutsLoopback)->Args({60, 5})->Args({60, 8})->Args({60, 10})->Args({60, 15})->Args({60, 20})
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThruCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureOurs)->Arg(60)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureFfmpeg)->Arg(60)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeterCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QTemporaryDir root;
  gRoot = root.path();
  QStandardPaths::setTestModeEnabled(true);
  bench::PulseBenchServer server;
  const QStringList script = {
      "load-module module-null-sink sink_name=bench_out rate=48000 sink_properties='device.description=\"Bench Out\"'",
      QStringLiteral("load-module module-pipe-source source_name=bench_pipe rate=48000 channels=2 format=s16le file=%1/pipe")
          .arg(gRoot),
      "load-module module-sine-source source_name=bench_sine rate=48000 frequency=440",
      "set-default-sink bench_out",
  };
  if (!server.start(gRoot, script, "bench_sine")) {
    fprintf(stderr, "bench_AudioRoutingBench: the private PulseAudio server did not start\n");
    return 1;
  }
  QCoreApplication app(argc, argv);
  if (!SoundFlowerController::loadSoundflowerKext()) {
    fprintf(stderr, "bench_AudioRoutingBench: our sink could not be loaded\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SoundFlowerController::removeTavoluxAudioDevice();
  AudioHardwareSystem::setBackend(nullptr);
  return 0;
}
