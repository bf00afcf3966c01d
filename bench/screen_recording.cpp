// The screen recorder end to end on an X server, against a client that shows a frame number on
// an exact clock, so lost frames can be counted in the movie afterwards:
//   bench_screen_recording client <fps> <seconds>   shows a new 1920 x 1080 frame at exact
//                                                   times (every pixel changes), the frame's
//                                                   number as a bar code in its top-left corner
//   bench_screen_recording record <fps> <seconds> <movie>
//                                                   records the whole screen with our recorder
//   bench_screen_recording count                    reads the bar-code strips of decoded frames
//                                                   (gray, kStripWidth x kStripHeight each) on
//                                                   stdin and counts the distinct numbers
// bench/screen_recording.sh runs them against its own Xvfb and compares with ffmpeg's x11grab.

#include <sys/resource.h>
#include <time.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

#include "platform/display/Screens.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/ScreenRecorder.h"

using namespace tvx;
using namespace tvx::recorder;

namespace {

// The bar code: kBits cells of kCell x kRow pixels, the number's bits from the highest; below
// them a second row with every cell inverted, so a frame read back is checked cell by cell.
constexpr int kBits = 16, kCell = 64, kRow = 40;
constexpr int kStripWidth = kBits * kCell, kStripHeight = 2 * kRow;

class Coordinator : public RecorderCoordination {
 public:
  QRectF screen;
  quint32 display = 0;
  double origin = 0;
  double recordStartTime() const override { return origin; }
  void recorderStartedProducingData(BaseRecorder& r) override { r.setWriteToMovie(); }
  void stopRecording(StopReason reason) override {
    std::fprintf(stderr, "recorder asked to stop: %s\n", qPrintable(stopReasonName(reason)));
  }
  int recordMode() const override { return 0; }
  quint32 recordingScreen() const override { return display; }
  QRectF recordingScreenFrame() const override { return screen; }
};

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
}

int record(int fps, double seconds, const QString& path) {
  auto main = mainScreen();
  if (!main) return 1;
  Coordinator c;
  c.screen = main->frame;
  c.display = main->displayId;
  auto movie = MovieWriter::create(path);
  auto r = alloc<ScreenRecorder>();
  r->initWithRecordRect(c.screen, c.display, std::shared_ptr<ScreenSource>(createX11ScreenSource()));
  r->setOriginalSize(c.screen.size());
  r->setFrameRate(fps);
  r->setRecordingCoordinator(&c);
  r->prepareForRecordWithMovie(*movie);
  if (r->failure() != StopReason::None) return 1;
  const double cpuStart = cpuSeconds();
  c.origin = Clock::current().now();
  r->startProcessQueue();
  r->startRecord();
  QEventLoop loop;  // serves the reconfiguration notices, as the recorder's main thread does
  QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
  r->forceReadOneFrame();
  r->stopRecord();
  r->finishPendingFrames();  // logs the rate achieved
  r->finalizeRecord();
  movie->close();
  const double cpu = cpuSeconds() - cpuStart;
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("tavolux %d fps: frames read %d, requests %d, lowest rate %d, cpu %.3f s, peak memory %ld MB\n", fps,
              r->framesRead(), r->framesRequested(), r->lowestFrameRate(), cpu, u.ru_maxrss / 1024);
  return 0;
}

void sleepUntil(const timespec& t) {
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
  }
}

int client(int fps, double seconds) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const uint16_t w = s->width_in_pixels, h = s->height_in_pixels;
  xcb_window_t win = xcb_generate_id(c);
  uint32_t values[] = {0x404040, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, win, s->root, 0, 0, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, win);
  // Each frame is drawn off screen and shown with one copy, as toolkits draw through a back
  // buffer: the screen goes from one whole frame to the next.
  xcb_pixmap_t back = xcb_generate_id(c);
  xcb_create_pixmap(c, s->root_depth, back, win, w, h);
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, back, 0, nullptr);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  auto colour = [&](uint32_t rgb) { xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &rgb); };
  timespec t0{};
  clock_gettime(CLOCK_MONOTONIC, &t0);
  const long long frames = (long long)(seconds * fps);
  long long shownLate = 0;
  double worst = 0;
  for (long long n = 0; n < frames; ++n) {
    colour(0xff000000u | uint32_t((n * 2654435761u) & 0x7f7f7f) | 0x202020u);  // every pixel changes
    xcb_rectangle_t all{0, 0, w, h};
    xcb_poly_fill_rectangle(c, back, gc, 1, &all);
    std::vector<xcb_rectangle_t> ones, zeros;
    for (int b = 0; b < kBits; ++b) {
      const bool bit = (n >> (kBits - 1 - b)) & 1;
      xcb_rectangle_t top{int16_t(b * kCell), 0, kCell, kRow}, bottom{int16_t(b * kCell), kRow, kCell, kRow};
      (bit ? ones : zeros).push_back(top);
      (bit ? zeros : ones).push_back(bottom);
    }
    colour(0xffffffff);
    xcb_poly_fill_rectangle(c, back, gc, uint32_t(ones.size()), ones.data());
    colour(0xff000000);
    xcb_poly_fill_rectangle(c, back, gc, uint32_t(zeros.size()), zeros.data());
    // The back buffer is ready (one round trip); the frame goes on screen at its exact time.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const long long at = (long long)t0.tv_nsec + n * 1000000000LL / fps;
    timespec t{t0.tv_sec + time_t(at / 1000000000LL), long(at % 1000000000LL)};
    sleepUntil(t);
    xcb_copy_area(c, back, win, gc, 0, 0, 0, 0, w, h);
    xcb_flush(c);
    // A frame shown late is on screen for less than an interval: no recorder can be asked to
    // read it in time. Such frames are counted (the client does not know when the server drew).
    timespec shown{};
    clock_gettime(CLOCK_MONOTONIC, &shown);
    const double late = double(shown.tv_sec - t.tv_sec) + double(shown.tv_nsec - t.tv_nsec) * 1e-9;
    if (late > 0.5 / fps) ++shownLate;
    worst = std::max(worst, late);
  }
  xcb_disconnect(c);
  std::fprintf(stderr, "client %d fps: %lld of %lld frames shown more than half an interval late (latest %.1f ms)\n",
               fps, shownLate, frames, worst * 1e3);
  return 0;
}

int count() {
  std::vector<unsigned char> strip(size_t(kStripWidth) * kStripHeight);
  std::set<int> seen;
  long long frames = 0, invalid = 0;
  while (std::fread(strip.data(), 1, strip.size(), stdin) == strip.size()) {
    ++frames;
    int n = 0;
    bool ok = true;
    for (int b = 0; b < kBits; ++b) {
      const int x = b * kCell + kCell / 2;
      const bool top = strip[size_t(kRow / 2) * kStripWidth + x] > 128;
      const bool bottom = strip[size_t(kRow + kRow / 2) * kStripWidth + x] > 128;
      ok = ok && top != bottom;
      n = (n << 1) | int(top);
    }
    if (ok) seen.insert(n);
    else ++invalid;
  }
  if (seen.empty()) {
    std::printf("frames %lld, no bar code found\n", frames);
    return 1;
  }
  const int first = *seen.begin(), last = *seen.rbegin();
  const long long lost = (last - first + 1) - (long long)seen.size();
  // The numbers missing between the first and the last, so a loss can be placed in the run.
  QByteArray missing;
  for (int n = first, shown = 0; n <= last && shown < 20; ++n)
    if (!seen.count(n)) {
      missing += ' ' + QByteArray::number(n - first);
      ++shown;
    }
  std::printf("frames %lld distinct %zu first %d last %d lost %lld unreadable %lld%s%s\n", frames, seen.size(), first,
              last, lost, invalid, missing.isEmpty() ? "" : " (lost after the first:", missing.isEmpty() ? "" : (missing + ")").constData());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const QByteArray what = argc > 1 ? argv[1] : "";
  if (what == "count") return count();
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s record <fps> <seconds> <movie> | client <fps> <seconds> | count\n", argv[0]);
    return 2;
  }
  const int fps = atoi(argv[2]);
  const double seconds = atof(argv[3]);
  if (what == "client") return client(fps, seconds);
  QGuiApplication app(argc, argv);
  return record(fps, seconds, argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("/tmp/bench.mov"));
}
