// A whole recording beside ffmpeg's, on one X server and one sound server (bench/recording_e2e.sh):
//   bench_recording_e2e record <seconds> <folder>   the recording coordinator over the real
//                                                   recorders, from a decoded record request as
//                                                   the recorder program gets it: the full screen
//                                                   at 30 fps, the mouse layer, the key lists and
//                                                   the monitor of $TAVOLUX_BENCH_AUDIO_SINK; it
//                                                   prints the movie, its CPU and peak memory
//   bench_recording_e2e marker <seconds> <period>   every <period> s flashes a square white on
//                                                   screen (for 0.25 s) and plays a click into the sink at the
//                                                   same instant (the sync marker); meanwhile it
//                                                   moves the pointer and types keys with XTest
//   bench_recording_e2e clicks <rate> <start>       reads mono 16-bit sound on stdin (starting at
//                                                   <start> s) and prints the time of each click
//   bench_recording_e2e flashes <start>             reads "pts,luma" lines on stdin and prints
//                                                   the time of each flash's first frame

#include <pulse/simple.h>
#include <sys/resource.h>
#include <time.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "CpuTime.h"
#include "MonitorRecordDevice.h"
#include "clips/MouseVisualization.h"
#include "frontend/hotkeys/RecordRequest.h"
#include "platform/display/Screens.h"
#include "platform/foundation/UserDefaults.h"
#include "recorder/RecordingCoordinator.h"

using namespace tvx;
using namespace tvx::recorder;

namespace {

namespace K = RecordRequestKey;

// The flash square, away from the frame-number strip at the screen's top left.
constexpr int kFlashX = 1760, kFlashY = 920, kFlashSize = 96;
constexpr int kRate = 48000;

long peakKilobytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void sleepUntil(double at) {
  const double s = at - now();
  if (s <= 0) return;
  timespec t{time_t(s), long((s - std::floor(s)) * 1e9)};
  nanosleep(&t, nullptr);
}

// Runs the event loop, as the recorder program's main thread does, until `done` answers YES
// (asked every 10 ms); nothing spins meanwhile.
void runUntil(const std::function<bool()>& done) {
  if (done()) return;
  QEventLoop loop;
  QTimer check;
  check.setInterval(10);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  check.start();
  loop.exec();
}

class Delegate : public RecordingCoordinatorDelegate {
 public:
  RecordingCoordinator* coordinator = nullptr;
  bool done = false;
  void stopRecord() override { coordinator->stopRecording(); }
  void doneRecording() override { done = true; }
};

int record(double seconds, const QString& folder) {
  int argc = 1;
  char name[] = "bench_recording_e2e";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  const double cpu0 = bench::processCpuSeconds();
  UserDefaults defaults(QStringLiteral("com.quorvel.TavoluxBench.RecordingE2e"));
  defaults.registerDefaults(MouseVisualization::clickPreferenceInitialValues());
  defaults.registerDefaults({{QStringLiteral("maximumRecordingFrameRate"), 30.0}});
  RecordRequestInputs in;
  in.tavoluxState = 2;  // full screen
  in.screens = screens();
  in.date = QDateTime::currentDateTime();
  in.recordingsFolder = folder;
  in.audioDevices = bench::monitorRecordDevices(qEnvironmentVariable("TAVOLUX_BENCH_AUDIO_SINK"));
  QVariantMap request = buildRecordRequest(defaults, in).request;
  request.insert(K::recordMouse, true);
  request.insert(K::recordNormalKeys, true);
  request.insert(K::recordMetaKeys, true);
  request.insert(K::recordISight, false);

  Delegate delegate;
  RecordingCoordinator coordinator(&delegate);
  delegate.coordinator = &coordinator;
  coordinator.setRecordingsFolder(folder);
  QString error;
  if (!coordinator.prepareWithInfoDictionary(request, &error)) {
    std::fprintf(stderr, "prepare: %s\n", qPrintable(error));
    return 1;
  }
  const double wall0 = now();
  coordinator.startRecording();
  runUntil([&] { return coordinator.realStartComplete(); });
  const double started = now();
  runUntil([&] { return now() - started >= seconds; });
  const double recorded = *coordinator.recordingTimeNow();
  coordinator.stopRecording();
  runUntil([&] { return delegate.done; });
  std::printf("movie %s\nrecorded %.3f s real start %.3f s wall %.3f s cpu %.3f s peak %ld kB\n",
              qPrintable(coordinator.moviePath()), recorded, started - wall0, now() - wall0, bench::processCpuSeconds() - cpu0,
              peakKilobytes());
  return 0;
}

int marker(double seconds, double period) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t win = xcb_generate_id(c);
  uint32_t values[] = {0x000000, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, win, s->root, kFlashX, kFlashY, kFlashSize, kFlashSize, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, win);
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, win, 0, nullptr);
  auto fill = [&](uint32_t rgb) {
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &rgb);
    xcb_rectangle_t all{0, 0, kFlashSize, kFlashSize};
    xcb_poly_fill_rectangle(c, win, gc, 1, &all);
    xcb_flush(c);
  };
  fill(0x000000);
  // The keys typed: "x" by its key code (whatever the server maps there).
  const xcb_keycode_t key = 53;

  // The click: a stream of silence with a short buffer, the click written at the flash.
  pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
  pa_buffer_attr attr{};
  attr.maxlength = uint32_t(-1);
  attr.tlength = uint32_t(pa_usec_to_bytes(10000, &spec));
  attr.prebuf = uint32_t(-1);
  attr.minreq = uint32_t(pa_usec_to_bytes(5000, &spec));
  attr.fragsize = uint32_t(-1);
  int err = 0;
  const QByteArray sink = qgetenv("TAVOLUX_BENCH_AUDIO_SINK");
  pa_simple* pa = pa_simple_new(nullptr, "bench marker", PA_STREAM_PLAYBACK, sink.constData(), "marker", &spec, nullptr,
                                &attr, &err);
  if (!pa) {
    std::fprintf(stderr, "pa_simple_new: %d\n", err);
    return 1;
  }
  const int block = kRate / 100;  // 10 ms
  std::vector<int16_t> silence(size_t(block) * 2, 0), click(size_t(block) * 2);
  for (int i = 0; i < block; ++i) click[size_t(2 * i)] = click[size_t(2 * i + 1)] = int16_t(i % 24 < 12 ? 30000 : -30000);

  const double t0 = now();
  double nextFlash = t0 + period, flashOff = 0, nextMove = t0, nextKey = t0 + 0.25;
  int flashes = 0;
  std::vector<int16_t> buffer;
  while (now() - t0 < seconds) {
    // The block written now plays from now + the stream's latency on; the click starts inside
    // the block at the flash's instant, and the flash is shown at that instant.
    const double latency = double(pa_simple_get_latency(pa, &err)) / 1e6;
    const double blockStart = now() + latency;
    buffer = silence;
    bool flash = false;
    if (nextFlash < blockStart + 0.010) {
      const int from = std::max(0, int((nextFlash - blockStart) * kRate));
      for (int i = from; i < block; ++i) buffer[size_t(2 * i)] = buffer[size_t(2 * i + 1)] = click[size_t(2 * (i - from))];
      flash = true;
    }
    pa_simple_write(pa, buffer.data(), buffer.size() * 2, &err);
    if (flash) {
      sleepUntil(nextFlash);
      fill(0xffffff);
      std::printf("flash %d at %.3f s (sound latency %.1f ms)\n", ++flashes, nextFlash - t0, latency * 1e3);
      std::fflush(stdout);
      flashOff = nextFlash + 0.25;  // long enough to be seen by a recorder that loses frames
      nextFlash += period;
    }
    const double t1 = now();
    if (flashOff && t1 >= flashOff) {
      fill(0x000000);
      flashOff = 0;
    }
    if (t1 >= nextMove) {  // the pointer goes round a circle, 20 moves a second
      const double a = (t1 - t0) * 1.5;
      xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, s->root, int16_t(960 + 300 * std::cos(a)),
                          int16_t(600 + 200 * std::sin(a)), 0);
      xcb_flush(c);
      nextMove += 0.05;
    }
    if (t1 >= nextKey) {  // a key typed every half second
      xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
      xcb_test_fake_input(c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
      xcb_flush(c);
      nextKey += 0.5;
    }
  }
  pa_simple_drain(pa, &err);
  pa_simple_free(pa);
  xcb_disconnect(c);
  return 0;
}

// Times of the clicks in mono 16-bit sound: where the level first passes half of full scale
// after a quiet of at least half a second.
int clicks(int rate, double start) {
  int16_t v = 0;
  long long n = 0, lastLoud = -rate;
  while (std::fread(&v, 2, 1, stdin) == 1) {
    if (std::abs(int(v)) > 16000) {
      if (n - lastLoud > rate / 2) std::printf("%.4f\n", start + double(n) / rate);
      lastLoud = n;
    }
    ++n;
  }
  return 0;
}

// Times of the flashes: the first frame whose luma passes 128 after a dark one.
int flashes(double start) {
  std::string line;
  bool lit = false;
  while (std::getline(std::cin, line)) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const double pts = std::atof(line.c_str()), luma = std::atof(line.c_str() + comma + 1);
    if (luma > 128 && !lit) std::printf("%.4f\n", pts - start);
    lit = luma > 128;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "record" && argc > 3) return record(std::atof(argv[2]), QString::fromLocal8Bit(argv[3]));
  if (what == "marker" && argc > 3) return marker(std::atof(argv[2]), std::atof(argv[3]));
  if (what == "clicks" && argc > 3) return clicks(std::atoi(argv[2]), std::atof(argv[3]));
  if (what == "flashes" && argc > 2) return flashes(std::atof(argv[2]));
  std::fprintf(stderr, "usage: %s record <seconds> <folder> | marker <seconds> <period> | clicks <rate> <start> | flashes <start>\n",
               argv[0]);
  return 2;
}
