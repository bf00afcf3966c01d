// The screen recorder end to end on an X server, against a client that shows a frame number on
// an exact clock, so lost frames can be counted and every frame checked in the movie afterwards:
//   bench_screen_recording client <fps> <seconds> [full|noise|window|region|still] [late file]
//       shows a new frame of the whole screen (whatever its size) at exact times, the frame's
//       number as a bar code in the top-left corner of what changes: `full` changes every pixel
//       each frame to one colour (the flat case), `noise` every pixel to noise (the hard case
//       for the Animation codec, as a playing video is: no two neighbours alike, every line
//       changed; kNoisePictures pictures in turn), `window` (and `region`) only a 1024 x 576
//       area in the middle (the rest stays grey), `still` shows frame 0 and then nothing (for
//       the cost of a tick of a still screen). A frame the server had not drawn by half an
//       interval after its time was on screen too briefly for any recorder: their numbers go
//       to the late file (one a line), and stderr says how many
//   bench_screen_recording record <fps> <seconds> <movie> [rss seconds] [region]
//       records the whole screen, whatever its size, with our recorder, or with `region` the
//       changing 1024 x 576 area alone (a fixed-area recording); with `rss` above 0 also prints
//       the resident memory every that many seconds
//   bench_screen_recording count          reads the bar-code strips of decoded frames (gray,
//                                         kStripWidth x kStripHeight each) on stdin and counts
//                                         the distinct numbers
//   bench_screen_recording verify <full|noise|window|region> <W>x<H> [late file]
//                                         reads whole decoded frames (rgb24, of the screen's
//                                         size W x H, or the area's size for `region`) on stdin,
//                                         counts the distinct numbers and compares every pixel
//                                         of each frame with what the client showed; lost
//                                         frames the client showed late are counted apart
//   bench_screen_recording busy           spins until killed (the bench's own load)
// bench/screen_recording.sh runs them against its own Xvfb and compares with ffmpeg's x11grab.

#include <sys/resource.h>
#include <time.h>
#include <xcb/xcb.h>

#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QRect>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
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
// The screen's size (the client's and the recorder's X server; verify is told it).
int screenW = 1920, screenH = 1080;
constexpr uint32_t kGrey = 0x404040;  // the client window's background
// Noise frames show these pictures in turn (frame n the picture n % kNoisePictures).
constexpr int kNoisePictures = 5;

// `Region` draws as `Window` does; its recordings hold the changing area alone.
enum class Change { Full, Noise, Window, Region, Still };
Change changeOf(const QByteArray& name) {
  return name == "window" ? Change::Window
         : name == "region" ? Change::Region
         : name == "still"  ? Change::Still
         : name == "noise"  ? Change::Noise
                            : Change::Full;
}
// Where the picture changes (X coordinates); the bar code sits in its top-left corner.
QRect changingArea(Change change) {
  return change == Change::Window || change == Change::Region
             ? QRect((screenW - 1024) / 2 / 16 * 16, (screenH - 576) / 2, 1024, 576)
             : QRect(0, 0, screenW, screenH);
}
// What a recording of `change` holds (X coordinates).
QRect recordedArea(Change change) {
  return change == Change::Region ? changingArea(change) : QRect(0, 0, screenW, screenH);
}
// The colour of frame n's changing area.
uint32_t frameColour(long long n) { return uint32_t((n * 2654435761u) & 0x7f7f7f) | 0x202020u; }
// Noise picture j's pixel (0xRRGGBB) at (x, y): a hash, so that no two neighbours are alike.
uint32_t noisePixel(int j, int x, int y) {
  uint32_t h = uint32_t(j + 1) * 0x9e3779b9u ^ (uint32_t(y) * 0x85ebca6bu) ^ (uint32_t(x) * 0xc2b2ae35u);
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return h & 0xffffff;
}
// The bar code's pixel at (sx, sy) of the strip.
uint32_t stripPixel(long long n, int sx, int sy) {
  const bool bit = (n >> (kBits - 1 - sx / kCell)) & 1;
  return (sy < kRow ? bit : !bit) ? 0xffffff : 0x000000;
}
// Frame n's pixel (0xRRGGBB) at (x, y).
uint32_t framePixel(Change change, long long n, int x, int y) {
  const QRect area = changingArea(change);
  if (!area.contains(x, y)) return kGrey;
  const int sx = x - area.x(), sy = y - area.y();
  if (sx < kStripWidth && sy < kStripHeight) return stripPixel(n, sx, sy);
  return change == Change::Noise ? noisePixel(int(n % kNoisePictures), x, y) : frameColour(n);
}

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
  int mode = 0;  // 0 full screen, 2 a fixed area
  int recordMode() const override { return mode; }
  quint32 recordingScreen() const override { return display; }
  QRectF recordingScreenFrame() const override { return screen; }
};

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
}

long residentKilobytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

int record(int fps, double seconds, const QString& path, double rssEvery, Change change, bool throughPageCache) {
  auto main = mainScreen();
  if (!main) return 1;
  Coordinator c;
  c.screen = main->frame;
  c.display = main->displayId;
  screenW = int(c.screen.width()), screenH = int(c.screen.height());
  // The recorder's rectangles are y-up from the screen's bottom-left corner.
  const QRect x = recordedArea(change);
  const QRectF rect(c.screen.x() + x.x(), c.screen.y() + c.screen.height() - x.y() - x.height(), x.width(), x.height());
  c.mode = change == Change::Region ? 2 : 0;
  // The movie as the recorder program writes one: with its journal (a checkpoint a second, each
  // followed by fdatasync on the writer's thread) and its writes on the writer's thread.
  MovieWriterOptions options;
  options.journal = true;
  options.writeInBackground = true;
  options.pastPageCache = !throughPageCache;  // the recorder's writes, or every write through the page cache
  auto movie = MovieWriter::create(path, options);
  if (!movie) return 1;
  auto r = alloc<ScreenRecorder>();
  r->initWithRecordRect(rect, c.display, std::shared_ptr<ScreenSource>(createX11ScreenSource()));
  r->setOriginalSize(rect.size());
  r->setFrameRate(fps);
  r->setRecordingCoordinator(&c);
  r->prepareForRecordWithMovie(*movie);
  if (r->failure() != StopReason::None) return 1;
  const double cpuStart = cpuSeconds();
  c.origin = Clock::current().now();
  r->startProcessQueue();
  r->startRecord();
  QEventLoop loop;  // serves the reconfiguration notices, as the recorder's main thread does
  // Precise: a coarse timer may end a long run up to 5% early.
  QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
  QTimer checkpoints;
  QObject::connect(&checkpoints, &QTimer::timeout, [&] {
    movie->setRecoveryExtent(int64_t((Clock::current().now() - c.origin) * 600.0));
    movie->checkpoint();
  });
  checkpoints.start(1000);
  QTimer rss;
  if (rssEvery > 0) {
    QObject::connect(&rss, &QTimer::timeout, [&] {
      std::printf("rss at %.0f s: %ld MB\n", Clock::current().now() - c.origin, residentKilobytes() / 1024);
      std::fflush(stdout);
    });
    rss.start(int(rssEvery * 1000));
  }
  loop.exec();
  r->forceReadOneFrame();
  r->stopRecord();
  r->finishPendingFrames();  // logs the rate achieved
  r->finalizeRecord();
  movie->close();
  const double cpu = cpuSeconds() - cpuStart;
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto counts = r->frameCounts();
  std::printf("tavolux %d fps: frames read %d (%d in parts, %.1f%% of the pixels), requests %d, written %u, "
              "missed %u, lowest rate %d, cpu %.3f s, peak memory %ld MB, frame buffers made %zu of %zu\n",
              fps, r->framesRead(), r->framesReadInParts(),
              r->framesRead() ? 100.0 * double(r->pixelsRead()) / (double(r->framesRead()) * rect.width() * rect.height())
                              : 0.0,
              r->framesRequested(), counts.written, counts.missed(), r->lowestFrameRate(), cpu, u.ru_maxrss / 1024,
              r->pixelBufferPool() ? r->pixelBufferPool()->createdCount() : size_t(0),
              r->pixelBufferPool() ? r->pixelBufferPool()->maximumCount() : size_t(0));
  // What the movie holds against the chosen rate, as the recorder's end line says it.
  std::printf("%s\n", qPrintable(r->rateSummary().logLine()));
  return 0;
}

void sleepUntil(const timespec& t) {
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
  }
}

int client(int fps, double seconds, Change change, const QString& lateFile) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const uint16_t w = s->width_in_pixels, h = s->height_in_pixels;
  screenW = w, screenH = h;
  xcb_window_t win = xcb_generate_id(c);
  uint32_t values[] = {kGrey, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, win, s->root, 0, 0, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, win);
  // Each frame is drawn off screen and shown with one copy, as toolkits draw through a back
  // buffer: the screen goes from one whole frame to the next.
  xcb_pixmap_t back = xcb_generate_id(c);
  xcb_create_pixmap(c, s->root_depth, back, win, w, h);
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, back, 0, nullptr);
  auto roundTrip = [c] { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); };
  roundTrip();
  auto colour = [&](uint32_t rgb) { xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &rgb); };
  const QRect area = changingArea(change);
  // The noise pictures live in the server, made once before the clock starts: a frame then
  // costs the client two copies, whatever its content.
  std::vector<xcb_pixmap_t> noise;
  if (change == Change::Noise) {
    // Rows per request: the request's limit (4-byte units) less its header.
    const uint32_t maxRequest = xcb_get_maximum_request_length(c) * 4;
    const int rowsPerPut = std::max(1, int((maxRequest - 64) / (uint32_t(w) * 4)));
    std::vector<uint32_t> rows(size_t(w) * size_t(rowsPerPut));
    for (int j = 0; j < kNoisePictures; ++j) {
      xcb_pixmap_t p = xcb_generate_id(c);
      xcb_create_pixmap(c, s->root_depth, p, win, w, h);
      for (int y0 = 0; y0 < h; y0 += rowsPerPut) {
        const int n = std::min(rowsPerPut, h - y0);
        for (int y = 0; y < n; ++y)
          for (int x = 0; x < w; ++x) rows[size_t(y) * w + x] = noisePixel(j, x, y0 + y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, p, gc, w, uint16_t(n), 0, int16_t(y0), 0, s->root_depth,
                      uint32_t(size_t(w) * n * 4), reinterpret_cast<const uint8_t*>(rows.data()));
      }
      noise.push_back(p);
      roundTrip();
    }
  }
  timespec t0{};
  clock_gettime(CLOCK_MONOTONIC, &t0);
  const long long frames = (long long)(seconds * fps);
  long long shownLate = 0;
  double worst = 0;
  QByteArray late;
  if (change == Change::Window || change == Change::Region) {  // the grey around the area, once
    colour(0xff000000u | kGrey);
    xcb_rectangle_t all{0, 0, w, h};
    xcb_poly_fill_rectangle(c, back, gc, 1, &all);
  }
  for (long long n = 0; n < frames; ++n) {
    if (change == Change::Still && n > 0) {
      // Nothing changes: only the time goes by.
      const long long at = (long long)t0.tv_nsec + n * 1000000000LL / fps;
      timespec t{t0.tv_sec + time_t(at / 1000000000LL), long(at % 1000000000LL)};
      sleepUntil(t);
      continue;
    }
    if (change == Change::Noise) {
      xcb_copy_area(c, noise[size_t(n % kNoisePictures)], back, gc, 0, 0, 0, 0, w, h);
    } else {
      colour(0xff000000u | frameColour(n));  // every pixel of the area changes
      xcb_rectangle_t all{int16_t(area.x()), int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height())};
      xcb_poly_fill_rectangle(c, back, gc, 1, &all);
    }
    std::vector<xcb_rectangle_t> ones, zeros;
    for (int b = 0; b < kBits; ++b) {
      const bool bit = (n >> (kBits - 1 - b)) & 1;
      xcb_rectangle_t top{int16_t(area.x() + b * kCell), int16_t(area.y()), kCell, kRow},
          bottom{int16_t(area.x() + b * kCell), int16_t(area.y() + kRow), kCell, kRow};
      (bit ? ones : zeros).push_back(top);
      (bit ? zeros : ones).push_back(bottom);
    }
    colour(0xffffffff);
    xcb_poly_fill_rectangle(c, back, gc, uint32_t(ones.size()), ones.data());
    colour(0xff000000);
    xcb_poly_fill_rectangle(c, back, gc, uint32_t(zeros.size()), zeros.data());
    // The back buffer is ready (one round trip); the frame goes on screen at its exact time.
    roundTrip();
    const long long at = (long long)t0.tv_nsec + n * 1000000000LL / fps;
    timespec t{t0.tv_sec + time_t(at / 1000000000LL), long(at % 1000000000LL)};
    sleepUntil(t);
    // The whole picture the first time, then only what changes.
    const QRect copied = n == 0 ? QRect(0, 0, w, h) : area;
    xcb_copy_area(c, back, win, gc, int16_t(copied.x()), int16_t(copied.y()), int16_t(copied.x()), int16_t(copied.y()),
                  uint16_t(copied.width()), uint16_t(copied.height()));
    // When the server answers, it has drawn the frame: one drawn later than half an interval
    // after its time is on screen for less than half an interval, which no recorder can be
    // asked to read in time.
    roundTrip();
    timespec shown{};
    clock_gettime(CLOCK_MONOTONIC, &shown);
    const double lateBy = double(shown.tv_sec - t.tv_sec) + double(shown.tv_nsec - t.tv_nsec) * 1e-9;
    if (lateBy > 0.5 / fps) {
      ++shownLate;
      late += QByteArray::number(n) + '\n';
    }
    worst = std::max(worst, lateBy);
  }
  xcb_disconnect(c);
  if (!lateFile.isEmpty()) {
    QFile f(lateFile);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(late);
  }
  std::fprintf(stderr, "client %d fps %dx%d: %lld of %lld frames drawn more than half an interval late (latest %.1f ms)\n",
               fps, int(w), int(h), shownLate, frames, worst * 1e3);
  return 0;
}

// The number of a frame's bar code (rows of gray or rgb pixels, `step` bytes a pixel, `stride`
// bytes a row, starting at the strip's top-left pixel); -1 when the code is not readable.
int barCode(const unsigned char* strip, qsizetype stride, int step) {
  int n = 0;
  for (int b = 0; b < kBits; ++b) {
    const int x = b * kCell + kCell / 2;
    const bool top = strip[qsizetype(kRow / 2) * stride + x * step] > 128;
    const bool bottom = strip[qsizetype(kRow + kRow / 2) * stride + x * step] > 128;
    if (top == bottom) return -1;
    n = (n << 1) | int(top);
  }
  return n;
}

// Prints what a run of frames held: distinct numbers, the lost ones between the first and the
// last, the numbers that could not be read.
// Frames the client drew late (the numbers in `late`) and that are missing are counted apart:
// they were on screen too briefly, and are not the recorder's loss.
void report(const std::set<int>& seen, long long frames, long long invalid, const QByteArray& extra,
            const std::set<int>& late = {}) {
  const int first = *seen.begin(), last = *seen.rbegin();
  long long lost = 0, lostLate = 0;
  QByteArray missing;
  for (int n = first, shown = 0; n <= last; ++n) {
    if (seen.count(n)) continue;
    if (late.count(n)) {
      ++lostLate;
      continue;
    }
    ++lost;
    if (shown++ < 20) missing += ' ' + QByteArray::number(n - first);
  }
  std::printf("frames %lld distinct %zu first %d last %d lost %lld unreadable %lld%s client-late-lost %lld%s%s\n", frames,
              seen.size(), first, last, lost, invalid, extra.constData(), lostLate,
              missing.isEmpty() ? "" : " (lost after the first:", missing.isEmpty() ? "" : (missing + ")").constData());
}

std::set<int> lateFrames(const QString& path) {
  std::set<int> late;
  QFile f(path);
  if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) return late;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (!line.trimmed().isEmpty()) late.insert(line.trimmed().toInt());
  return late;
}

int count() {
  std::vector<unsigned char> strip(size_t(kStripWidth) * kStripHeight);
  std::set<int> seen;
  long long frames = 0, invalid = 0;
  while (std::fread(strip.data(), 1, strip.size(), stdin) == strip.size()) {
    ++frames;
    const int n = barCode(strip.data(), kStripWidth, 1);
    if (n >= 0)
      seen.insert(n);
    else
      ++invalid;
  }
  if (seen.empty()) {
    std::printf("frames %lld, no bar code found\n", frames);
    return 1;
  }
  report(seen, frames, invalid, {});
  return 0;
}

int verify(Change change, const std::set<int>& late) {
  // Frames of the recorded area; `area` is where the picture changes, in the frame.
  const QRect recorded = recordedArea(change);
  const int frameW = recorded.width(), frameH = recorded.height();
  const qsizetype stride = qsizetype(frameW) * 3;
  std::vector<unsigned char> frame(size_t(stride) * size_t(frameH));
  std::set<int> seen;
  long long frames = 0, invalid = 0, wrongFrames = 0, wrongPixels = 0;
  const QRect area = changingArea(change).translated(-recorded.topLeft());
  QByteArray firstWrong;
  // The noise pictures as the frames hold them (rgb24, the recorded area).
  std::vector<std::vector<unsigned char>> noise;
  if (change == Change::Noise)
    for (int j = 0; j < kNoisePictures; ++j) {
      std::vector<unsigned char> picture(frame.size());
      for (int y = 0; y < frameH; ++y)
        for (int x = 0; x < frameW; ++x) {
          const uint32_t v = noisePixel(j, x + recorded.x(), y + recorded.y());
          unsigned char* p = picture.data() + qsizetype(y) * stride + x * 3;
          p[0] = uint8_t(v >> 16), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v);
        }
      noise.push_back(std::move(picture));
    }
  while (std::fread(frame.data(), 1, frame.size(), stdin) == frame.size()) {
    ++frames;
    const int n = barCode(frame.data() + qsizetype(area.y()) * stride + area.x() * 3, stride, 3);
    if (n < 0) {
      ++invalid;
      continue;
    }
    seen.insert(n);
    // The frame has rows of four kinds: the bar code's upper and lower half, the area's plain
    // colour, and (around the window) grey: each row is compared whole with the one it must be.
    auto rowOf = [&](int y) {
      std::vector<unsigned char> row(static_cast<size_t>(stride));
      for (int x = 0; x < frameW; ++x) {
        const uint32_t v = framePixel(change, n, x + recorded.x(), y + recorded.y());
        row[size_t(x) * 3] = uint8_t(v >> 16), row[size_t(x) * 3 + 1] = uint8_t(v >> 8), row[size_t(x) * 3 + 2] = uint8_t(v);
      }
      return row;
    };
    const std::vector<unsigned char> upper = rowOf(area.y()), lower = rowOf(area.y() + kRow),
                                     plain = rowOf(area.y() + kStripHeight), grey = rowOf(-recorded.y());
    long long wrong = 0;
    std::vector<unsigned char> noiseRow;
    for (int y = 0; y < frameH; ++y) {
      const int sy = y - area.y();
      const unsigned char* want;
      if (change == Change::Noise) {
        // The picture's row, under the bar code in the strip's rows.
        want = noise[size_t(n % kNoisePictures)].data() + qsizetype(y) * stride;
        if (sy >= 0 && sy < kStripHeight) {
          noiseRow.assign(want, want + stride);
          const std::vector<unsigned char>& code = sy < kRow ? upper : lower;
          std::memcpy(noiseRow.data() + area.x() * 3, code.data() + area.x() * 3, size_t(kStripWidth) * 3);
          want = noiseRow.data();
        }
      } else {
        want = (sy < 0 || sy >= area.height() ? grey : sy < kRow ? upper : sy < kStripHeight ? lower : plain).data();
      }
      const unsigned char* p = frame.data() + qsizetype(y) * stride;
      if (std::memcmp(p, want, size_t(stride)) == 0) continue;
      for (int x = 0; x < frameW; ++x)
        if (std::memcmp(p + x * 3, want + x * 3, 3) != 0) {
          if (wrong == 0 && firstWrong.isEmpty())
            firstWrong = QByteArray(" (first in frame ") + QByteArray::number(n) + " at " + QByteArray::number(x) +
                         "," + QByteArray::number(y) + ")";
          ++wrong;
        }
    }
    wrongPixels += wrong;
    wrongFrames += wrong > 0;
  }
  if (seen.empty()) {
    std::printf("frames %lld, no bar code found\n", frames);
    return 1;
  }
  report(seen, frames, invalid,
         " wrong pixels " + QByteArray::number(wrongPixels) + " in " + QByteArray::number(wrongFrames) + " frames" +
             firstWrong,
         late);
  return 0;
}

[[noreturn]] void busy() {
  volatile unsigned long long spin = 0;
  for (;;) spin = spin + 1;
}

}  // namespace

int main(int argc, char** argv) {
  const QByteArray what = argc > 1 ? argv[1] : "";
  if (what == "count") return count();
  if (what == "verify") {
    if (argc > 3 && std::sscanf(argv[3], "%dx%d", &screenW, &screenH) != 2) return 2;
    return verify(changeOf(argc > 2 ? argv[2] : "full"), lateFrames(argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString()));
  }
  if (what == "busy") busy();
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: %s record <fps> <seconds> <movie> [rss seconds] [full|region] [cached] | client <fps> <seconds> "
                 "[full|noise|window|region|still] [late file] | count | verify <full|noise|window|region> <W>x<H> "
                 "[late file] | busy\n",
                 argv[0]);
    return 2;
  }
  const int fps = atoi(argv[2]);
  const double seconds = atof(argv[3]);
  if (what == "client")
    return client(fps, seconds, changeOf(argc > 4 ? argv[4] : "full"),
                  argc > 5 ? QString::fromLocal8Bit(argv[5]) : QString());
  QGuiApplication app(argc, argv);
  return record(fps, seconds, argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("/tmp/bench.mov"),
                argc > 5 ? atof(argv[5]) : 0, changeOf(argc > 6 ? argv[6] : "full"),
                argc > 7 && QByteArray(argv[7]) == "cached");
}
