// End-to-end measurement of the recorder's encoding path with desktop-like 1920x1080 frames:
// a capture thread queues frames at 30 and at 60 fps for a while (TAVOLUX_BENCH_SECONDS, 20 by
// default) while the frame-rate rule runs every 0.1 s, as the screen recorder does. Reports
// frames queued, encoded, dropped by the rule, refused, the lowest rate and peak memory.
// The encoder against libavcodec's qtrle on the same frames, in one process, is
// bench_animation_encoder; the whole screen recorder against ffmpeg's x11grab is
// bench/screen_recording.sh.

#include <sys/resource.h>

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/PixelBufferRecorder.h"

using namespace tvx;
using namespace tvx::recorder;

namespace {

class Coordinator : public RecorderCoordination {
 public:
  double origin = Clock::current().now();
  double recordStartTime() const override { return origin; }
  void recorderStartedProducingData(BaseRecorder&) override {}
  void stopRecording(StopReason) override {}
  int recordMode() const override { return 0; }
};

class ScreenLikeRecorder : public PixelBufferRecorder {
 public:
  FourCC codecType() const override { return fourCC("rle "); }
  bool needsOwnBufferPool() const override { return true; }
  int minimumNumberOfPixelBuffers() const override { return maxFrameRate(); }
  int maximumNumberOfPixelBuffers() const override { return 3 * maxFrameRate(); }
};

// A desktop: a wallpaper gradient, a few windows with title bars and lines of text.
QImage desktop() {
  QImage img(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  QLinearGradient g(0, 0, 1920, 1080);
  g.setColorAt(0, QColor(40, 70, 120));
  g.setColorAt(1, QColor(90, 40, 100));
  p.fillRect(img.rect(), g);
  for (int w = 0; w < 4; ++w) {
    QRect r(100 + w * 380, 120 + w * 150, 900, 560);
    p.fillRect(r, QColor(245, 245, 245));
    p.fillRect(QRect(r.topLeft(), QSize(r.width(), 28)), QColor(210, 210, 215));
    p.setPen(Qt::black);
    for (int line = 0; line < 24; ++line)
      p.drawText(r.left() + 12, r.top() + 50 + line * 20,
                 QStringLiteral("Line %1 of window %2: the quick brown fox jumps over the lazy dog").arg(line).arg(w));
  }
  return img;
}

// Frame n: the desktop with a typing cursor and a moving mouse block (small changes).
void paintFrame(const QImage& base, int n, FrameBuffer& out) {
  for (int y = 0; y < out.height(); ++y)
    std::memcpy(out.scanLine(y), base.constScanLine(y), size_t(out.width()) * 4);
  const int cx = 200 + (n * 7) % 1400, cy = 300 + (n * 3) % 500;
  for (int y = cy; y < cy + 24; ++y)
    for (int x = cx; x < cx + 16; ++x) out.setPixel(x, y, 0xff000000u);
  const int tx = 120 + (n % 80) * 9;
  for (int y = 700; y < 716; ++y)
    for (int x = tx; x < tx + 8; ++x) out.setPixel(x, y, 0xff202020u);
}

long peakKilobytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void runPipeline(const QImage& base, int fps, double seconds, const QString& path) {
  Coordinator coordinator;
  auto movie = MovieWriter::create(path);
  auto r = alloc<ScreenLikeRecorder>();
  r->init();
  r->setCaptureRect(QRectF(0, 0, 1920, 1080));
  r->setOriginalSize(QSizeF(1920, 1080));
  r->setFrameRate(fps);
  r->setRecordingCoordinator(&coordinator);
  r->prepareForRecordWithMovie(*movie);
  r->startProcessQueue();
  r->startRecord();
  coordinator.origin = Clock::current().now();

  std::atomic<bool> running{true};
  std::atomic<int> queued{0}, refused{0}, lowestRate{fps};
  std::thread capture([&] {
    QElapsedTimer t;
    t.start();
    int n = 0;
    double next = 0;
    while (t.nsecsElapsed() * 1e-9 < seconds) {
      const double now = t.nsecsElapsed() * 1e-9;
      if (now < next) {
        std::this_thread::sleep_for(std::chrono::microseconds(int((next - now) * 1e6)));
        continue;
      }
      next += 1.0 / r->frameRate();
      FrameBufferRef buffer = r->pixelBufferPool()->take();
      if (!buffer) {  // every buffer is in the pipeline
        ++refused;
        continue;
      }
      paintFrame(base, n++, *buffer);
      if (r->queuePixelBufferEncoding(buffer)) ++queued;
      else ++refused;
    }
    running = false;
  });
  std::thread rule([&] {
    while (running) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      r->checkFrameRate();
      lowestRate = std::min(lowestRate.load(), r->frameRate());
    }
  });
  capture.join();
  rule.join();
  r->stopRecord();
  r->finishPendingFrames();
  r->finalizeRecord();
  movie->close();
  const int dropped = int(r->framesThinned());
  std::printf("pipeline %d fps, %.0f s: queued %d, encoded %u, dropped by the rate rule %d, refused %d, "
              "lowest rate %d fps, peak memory %ld MB\n",
              fps, seconds, queued.load(), r->framesEncoded(), dropped, refused.load(), lowestRate.load(),
              peakKilobytes() / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  double seconds = qEnvironmentVariableIsSet("TAVOLUX_BENCH_SECONDS")
                       ? qEnvironmentVariable("TAVOLUX_BENCH_SECONDS").toDouble()
                       : 20.0;
  QTemporaryDir dir;
  const QImage base = desktop();
  runPipeline(base, 30, seconds, dir.filePath("30.mov"));
  runPipeline(base, 60, seconds, dir.filePath("60.mov"));
  return 0;
}
