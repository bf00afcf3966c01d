// Records the X server's whole screen for a while and reports what it wrote and what it cost:
//   bench_screen_recording record <fps> <seconds> <movie>   the recorder, through the real pipeline
//   bench_screen_recording client <fps> <seconds>           a client that redraws a region per frame
// bench/screen_recording.sh runs both against its own Xvfb and compares with ffmpeg's x11grab.

#include <sys/resource.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <thread>

#include "platform/display/Screens.h"
#include "platform/foundation/Clock.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/ScreenRecorder.h"

using namespace tvx;
using namespace tvx::recorder;

namespace {

class Coordinator : public RecorderCoordination {
 public:
  QRectF screen;
  quint32 display = 0;
  double origin = 0;
  double recordStartTime() const override { return origin; }
  void recorderStartedProducingData(BaseRecorder& r) override { r.setWriteToMovie(); }
  void stopRecording(StopReason) override {}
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
  const double cpuStart = cpuSeconds();
  c.origin = Clock::current().now();
  r->startProcessQueue();
  r->startRecord();
  int lowest = fps;
  QTimer sample;
  QObject::connect(&sample, &QTimer::timeout, [&] { lowest = std::min(lowest, r->frameRate()); });
  sample.start(50);
  QEventLoop loop;  // serves the screen's change notices, as the recorder's main thread does
  QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
  r->forceReadOneFrame();
  r->stopRecord();
  r->finishPendingFrames();
  r->finalizeRecord();
  movie->close();
  const double cpu = cpuSeconds() - cpuStart;
  auto file = MovieFile::open(path);
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("tavolux: %d fps for %.0f s: frames written %llu, frames read %d, requests %d, lowest rate %d, "
              "CPU %.2f s per recorded second, peak memory %ld MB\n",
              fps, seconds, (unsigned long long)(file ? file->track(0)->sampleCount() : 0), r->framesRead(),
              r->framesRequested(), lowest, cpu / seconds, u.ru_maxrss / 1024);
  return 0;
}

int client(int fps, double seconds) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t w = xcb_generate_id(c);
  uint32_t values[] = {0x404040};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 200, 150, 1200, 700, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    s->root_visual, XCB_CW_BACK_PIXEL, values);
  xcb_map_window(c, w);
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, w, 0, nullptr);
  QElapsedTimer t;
  t.start();
  for (int n = 0; t.nsecsElapsed() * 1e-9 < seconds; ++n) {
    uint32_t colour = 0xff000000u | uint32_t((n * 2654435761u) & 0xffffff);
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
    xcb_rectangle_t r{int16_t(100 + (n * 13) % 600), 100, 400, 300};  // a region that moves and changes
    xcb_poly_fill_rectangle(c, w, gc, 1, &r);
    xcb_flush(c);
    std::this_thread::sleep_for(std::chrono::microseconds(1000000 / fps));
  }
  xcb_disconnect(c);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s record <fps> <seconds> <movie> | client <fps> <seconds>\n", argv[0]);
    return 2;
  }
  const QByteArray what = argv[1];
  const int fps = atoi(argv[2]);
  const double seconds = atof(argv[3]);
  if (what == "client") return client(fps, seconds);
  QGuiApplication app(argc, argv);
  return record(fps, seconds, argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("/tmp/bench.mov"));
}
