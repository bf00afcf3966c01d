// End-to-end measurement of the recorder's encoding path with desktop-like 1920x1080 frames:
// a capture thread queues frames at 30 and at 60 fps for a while (TAVOLUX_BENCH_SECONDS, 20 by
// default) while the frame-rate rule runs every 0.1 s, as the screen recorder does. Reports
// frames queued, encoded, dropped by the rule, encoder time per frame and peak memory; then
// compares the encoder alone with the ffmpeg tool encoding the same frames with qtrle.

#include <sys/resource.h>

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/movie/Codecs.h"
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
  const int dropped = queued - int(r->framesEncoded()) - int(r->framesDroppedBeforeEncoding());
  std::printf("pipeline %d fps, %.0f s: queued %d, encoded %u, dropped by the rate rule %d, refused %d, "
              "lowest rate %d fps, peak memory %ld MB\n",
              fps, seconds, queued.load(), r->framesEncoded(), dropped, refused.load(), lowestRate.load(),
              peakKilobytes() / 1024);
}

void compareWithFfmpeg(const QImage& base, const QString& dir) {
  const int frames = 120;
  std::vector<FrameBufferRef> buffers;
  QFile raw(dir + "/frames.bgra");
  raw.open(QIODevice::WriteOnly);
  for (int i = 0; i < frames; ++i) {
    auto b = FrameBuffer::create(1920, 1080);
    paintFrame(base, i, *b);
    for (int y = 0; y < 1080; ++y) raw.write(reinterpret_cast<const char*>(b->scanLine(y)), 1920 * 4);
    buffers.push_back(b);
  }
  raw.close();

  VideoEncoderSettings s;
  s.codec = fourCC("rle ");
  s.width = 1920;
  s.height = 1080;
  s.keyFrameInterval = 15;
  s.threads = 1;
  auto encoder = VideoEncoder::create(s);
  std::vector<EncodedSample> out;
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < frames; ++i) encoder->encode(*buffers[i], i * 20, i == 0, &out);
  encoder->complete(frames * 20, &out);
  const double ours = t.nsecsElapsed() * 1e-6 / frames;

  QProcess ff;
  t.restart();
  ff.start("ffmpeg", {"-v", "error", "-threads", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "1920x1080",
                      "-r", "30", "-i", dir + "/frames.bgra", "-c:v", "qtrle", "-pix_fmt", "argb", "-g", "15",
                      "-threads", "1", "-f", "mov", "-y", dir + "/ff.mov"});
  ff.waitForFinished(-1);
  const double theirs = t.nsecsElapsed() * 1e-6 / frames;
  std::printf("encoder alone: %.2f ms per 1080p frame; ffmpeg tool -c:v qtrle: %.2f ms per frame "
              "(includes reading raw frames and process start); ratio %.2f\n",
              ours, theirs, ours / theirs);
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
  compareWithFfmpeg(base, dir.path());
  return 0;
}
