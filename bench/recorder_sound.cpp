// The recorder's sound against ffmpeg recording the same sink monitor in the same run, on a
// private sound server started here: SECONDS (60) of 48 kHz stereo from the monitor of a null
// sink, a 440 Hz tone played into the sink 2 s after our real start. A listener with 1 ms reads
// on the monitor notes when the tone arrives (the true instant). Each side's error is where its
// file puts the tone's first loud frame less that instant: ours from the time origin (the track's
// offset in 1/600 s plus the frame's place), ffmpeg's from its wall-clock timestamps
// (-copyts into Matroska). ffmpeg is started 1 s ahead, so its start-up is outside the span.
// The tone player and the listener run in a child process. Prints CPU per recorded second (our
// process; ffmpeg from wait4 less a 0.1 s start-up run) and peak memory of each.
//   bench_recorder_sound [seconds] [output folder]

#include <pulse/error.h>
#include <pulse/simple.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

#include "PulseBenchServer.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/foundation/Clock.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/AudioRecorder.h"
#include "recorder/RecorderCoordination.h"

using namespace tvx;

namespace {

constexpr int kRate = 48000;

double clockSeconds(clockid_t id) {
  timespec t;
  clock_gettime(id, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
double realtimeNow() { return clockSeconds(CLOCK_REALTIME); }
double monotonicNow() { return clockSeconds(CLOCK_MONOTONIC); }

double processCpuSeconds(int who = RUSAGE_SELF) {
  rusage u;
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long maxRssKb() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The real start as the coordinator makes it when the sound is the last source: the origin at
// the grabber's first sound, writing from then on.
class Coordinator : public recorder::RecorderCoordination {
 public:
  std::atomic<double> origin{-1};
  double recordStartTime() const override { return origin; }
  void recorderStartedProducingData(recorder::BaseRecorder&) override {}
  void recorderStartedProducingData(recorder::AudioGrabber& g) override {
    origin = Clock::current().now();
    originRealtime = realtimeNow();
    g.setWriteToMovie();
  }
  void stopRecording(recorder::StopReason) override {}
  int recordMode() const override { return 2; }
  std::atomic<double> originRealtime{0};
};

// Plays silence into the sink at its pace, the tone (0.2 s) when asked, then silence again.
class TonePlayer {
 public:
  TonePlayer() {
    thread_ = std::thread([this] { run(); });
  }
  ~TonePlayer() {
    stop_ = true;
    thread_.join();
  }
  void playTone() { toneRequested_ = true; }

 private:
  void run() {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(kRate), 2};
    pa_buffer_attr attr{uint32_t(-1), uint32_t(kRate / 1000 * 8 * 30), uint32_t(-1), uint32_t(-1), uint32_t(-1)};
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "bench-tone", PA_STREAM_PLAYBACK, "bench_sink", "tone", &spec, nullptr, &attr,
                                 &error);
    if (!s) {
      std::fprintf(stderr, "the tone cannot be played: %s\n", pa_strerror(error));
      return;
    }
    std::vector<float> buffer(size_t(kRate / 200) * 2);  // 5 ms
    long toneFrame = -1;
    while (!stop_) {
      if (toneRequested_ && toneFrame < 0) toneFrame = 0;
      for (size_t i = 0; i < buffer.size(); i += 2) {
        float x = 0;
        if (toneFrame >= 0 && toneFrame < kRate / 5) x = 0.5f * float(std::sin(2 * M_PI * 440 * double(toneFrame++) / kRate));
        buffer[i] = buffer[i + 1] = x;
      }
      pa_simple_write(s, buffer.data(), buffer.size() * 4, &error);
    }
    pa_simple_free(s);
  }
  std::thread thread_;
  std::atomic<bool> stop_{false}, toneRequested_{false};
};

// Reads the monitor 1 ms at a time and notes when the first loud sample arrives.
class Listener {
 public:
  Listener() {
    thread_ = std::thread([this] { run(); });
  }
  ~Listener() {
    stop_ = true;
    thread_.join();
  }
  double heardAt() const { return heard_; }  // CLOCK_MONOTONIC seconds, <0 before
  double heardAtRealtime() const { return heardReal_; }

 private:
  void run() {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(kRate), 2};
    pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(kRate / 1000 * 8)};
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "bench-ear", PA_STREAM_RECORD, "bench_sink.monitor", "ear", &spec, nullptr,
                                 &attr, &error);
    if (!s) {
      std::fprintf(stderr, "the monitor cannot be listened to: %s\n", pa_strerror(error));
      return;
    }
    std::vector<float> buffer(size_t(kRate / 1000) * 2);
    while (!stop_) {
      if (pa_simple_read(s, buffer.data(), buffer.size() * 4, &error) < 0) break;
      if (heard_ >= 0) continue;
      for (float x : buffer)
        if (std::fabs(x) > 0.05f) {
          heard_ = monotonicNow();
          heardReal_ = realtimeNow();
          break;
        }
    }
    pa_simple_free(s);
  }
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<double> heard_{-1}, heardReal_{0};
};

// The tone player and the listener in a child process of their own, so that their CPU stays
// out of ours: a byte from us plays the tone; the child answers when it heard it (monotonic
// and wall-clock seconds) and ends when we close our end.
struct Helper {
  pid_t pid = -1;
  int toChild = -1, fromChild = -1;

  // libpulse refuses to work in a forked child of a process that used it: the helper is this
  // program run again ("helper"), on pipes as its standard input and output.
  bool start(const char* program) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(down[0], 0);
      dup2(up[1], 1);
      ::close(down[1]);
      ::close(up[0]);
      execl(program, program, "helper", nullptr);
      _exit(127);
    }
    ::close(down[0]);
    ::close(up[1]);
    toChild = down[1];
    fromChild = up[0];
    return pid > 0;
  }
  void playTone() {
    if (::write(toChild, "t", 1) < 0) std::perror("tone request");
  }
  // Monotonic and wall-clock seconds of the tone's arrival; then the child ends.
  bool heard(double* monotonic, double* realtime) {
    double v[2] = {-1, 0};
    const bool ok = ::read(fromChild, v, sizeof v) == ssize_t(sizeof v) && v[0] >= 0;
    ::close(toChild);
    waitpid(pid, nullptr, 0);
    *monotonic = v[0];
    *realtime = v[1];
    return ok;
  }
};

// The helper's side: plays silence (the tone when a byte arrives), answers the tone's arrival and
// ends at the end of its input.
int runHelper() {
  TonePlayer tone;
  Listener ear;
  char c;
  if (::read(0, &c, 1) != 1) return 0;
  tone.playTone();
  for (int i = 0; i < 5000 && ear.heardAt() < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double heard[2] = {ear.heardAt(), ear.heardAtRealtime()};
  if (::write(1, heard, sizeof heard) < 0) return 1;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}

// The index of the first sample louder than `threshold` in interleaved 16-bit sound.
long firstLoudFrame(const QByteArray& pcm, int channels, int threshold = 1600) {
  const auto* v = reinterpret_cast<const int16_t*>(pcm.constData());
  for (qsizetype i = 0; i < pcm.size() / 2; ++i)
    if (std::abs(v[i]) > threshold) return long(i / channels);
  return -1;
}

QByteArray decoded(const QString& path) {
  QProcess p;
  p.start("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-ac", "2", "-ar", "48000", "-"});
  p.waitForFinished(120000);
  return p.readAllStandardOutput();
}

pid_t startFfmpeg(double seconds, const QString& out) {
  const QByteArray t = QByteArray::number(seconds), o = out.toUtf8();
  const pid_t pid = fork();
  if (pid == 0) {
    // The length as an input option: with -copyts an output -t counts from time 0.
    execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "pulse", "-sample_rate", "48000", "-channels", "2",
           "-t", t.constData(), "-i", "bench_sink.monitor", "-c:a", "pcm_s16le", "-copyts", "-f", "matroska",
           o.constData(), nullptr);
    _exit(127);
  }
  return pid;
}

double waitFfmpeg(pid_t pid, long* maxRss) {
  int status = 0;
  rusage u{};
  wait4(pid, &status, 0, &u);
  if (maxRss) *maxRss = u.ru_maxrss;
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "helper") == 0) return runHelper();
  QCoreApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  QTemporaryDir scratch;
  const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : scratch.path();
  bench::PulseBenchServer server;
  if (!server.start(scratch.path(), {"load-module module-null-sink sink_name=bench_sink rate=48000 channels=2 "
                                     "sink_properties=device.description=Bench"},
                    "bench_sink.monitor")) {
    std::fprintf(stderr, "the private sound server did not start\n");
    return 1;
  }
  // The sink runs at the streams' pace from here on.
  Helper helper;
  if (!helper.start(argv[0])) {
    std::fprintf(stderr, "the tone player did not start\n");
    return 1;
  }
  AudioHardwareSystem::setBackend(nullptr);

  // ffmpeg's start-up alone, then the peer, running ahead of us.
  const double ffStartup = waitFfmpeg(startFfmpeg(0.1, folder + "/startup.mkv"), nullptr);
  const pid_t ff = startFfmpeg(seconds + 4, folder + "/ffmpeg.mkv");
  std::this_thread::sleep_for(std::chrono::seconds(1));

  const QString ours = folder + "/tavolux.mov";
  auto movie = MovieWriter::create(ours);
  // Entry 0 is the system-audio source, not recorded here.
  auto device = AudioDevice::stereo(AudioHardwareSystem::DeviceWithUID("bench_sink", false), 2, 1, 2, "Bench", true);
  device->setSGUID("bench_sink.monitor");
  device->setEnableCapturing(1);
  Coordinator coordinator;
  const double cpu0 = processCpuSeconds();
  const auto wall0 = std::chrono::steady_clock::now();
  SGGrabberManager::DoPrepare();
  SGGrabberManager::ProcessState(1);
  auto audio = recorder::AudioRecorder::initWithMovie(movie.get(), AudioDeviceList{AudioDevice::placeholder(AudioDevice::systemAudioName(), true), device}, &coordinator);
  SGGrabberManager::ProcessState(3);
  SGGrabberManager::ProcessState(6);
  // The tone 2 s after the real start; the recording ends `seconds` after it.
  QTimer toneTimer;
  toneTimer.setInterval(10);
  QObject::connect(&toneTimer, &QTimer::timeout, [&] {
    if (coordinator.origin >= 0 && Clock::current().now() >= coordinator.origin + 2.0) {
      helper.playTone();
      toneTimer.stop();
    }
  });
  toneTimer.start();
  QTimer::singleShot(int(seconds * 1000), &app, &QCoreApplication::quit);
  QCoreApplication::exec();
  audio->processState(2);
  SGGrabberManager::ProcessState(7);
  SGGrabberManager::ProcessState(4);
  SGGrabberManager::ProcessState(2);
  const Ref<recorder::AudioGrabber> grabber = audio->audioGrabbers().value(0);
  const int64_t offset = grabber ? grabber->firstSampleTimeValue() : -1;
  audio.reset();
  movie->close();
  const double oursWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double oursCpu = processCpuSeconds() - cpu0;
  const long oursRss = maxRssKb();
  long ffRss = 0;
  const double ffCpu = waitFfmpeg(ff, &ffRss) - ffStartup;

  // Where each file puts the tone.
  double heardMonotonic = -1, heardReal = 0;
  helper.heard(&heardMonotonic, &heardReal);
  // Our clock counts from its own start: the same instant on both.
  const double heard = heardMonotonic < 0 ? -1 : heardMonotonic + (Clock::current().now() - monotonicNow());
  auto read = MovieFile::open(ours);
  double oursTone = -1;
  if (read && read->trackCount() == 1) {
    const long frame = firstLoudFrame(decoded(ours), 2);
    // ffmpeg decodes from the track's start; the track begins `offset` into the movie.
    if (frame >= 0) oursTone = double(offset) / 600 + double(frame) / kRate;
  }
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pts_time", "-read_intervals",
                          "%+#1", "-of", "csv=p=0", folder + "/ffmpeg.mkv"});
  probe.waitForFinished(60000);
  const double ffFirst = probe.readAllStandardOutput().trimmed().split('\n').value(0).toDouble();
  const long ffFrame = firstLoudFrame(decoded(folder + "/ffmpeg.mkv"), 2);
  const double ffTone = ffFrame >= 0 ? ffFirst + double(ffFrame) / kRate : -1;

  if (heard < 0 || oursTone < 0 || ffTone < 0) {
    std::fprintf(stderr, "the tone was not found (heard %g, ours %g, ffmpeg %g)\n", heard, oursTone, ffTone);
    return 1;
  }
  const double oursError = oursTone - (heard - coordinator.origin);
  const double ffError = ffTone - heardReal;
  std::printf("tavolux: track offset %lld/600, tone %+.1f ms from its arrival; cpu %.1f ms per recorded second "
              "(wall %.1f s); peak memory %.1f MB\n",
              (long long)offset, oursError * 1000, oursCpu / seconds * 1000, oursWall, oursRss / 1024.0);
  std::printf("ffmpeg:  tone %+.1f ms from its arrival; cpu %.1f ms per recorded second (start-up %.2f s taken out); "
              "peak memory %.1f MB\n",
              ffError * 1000, ffCpu / (seconds + 4) * 1000, ffStartup, ffRss / 1024.0);
  return 0;
}
