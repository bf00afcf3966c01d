// The mouse layer of a 30 s recording at 30 fps on 1920x1080: the pointer moves every frame and
// clicks every 0.5 s. Each frame is drawn as the recorder draws it (expired clicks removed, the
// buffer cleared, rings, labels and the cursor drawn into it) and encoded with our Animation
// ('rle ') encoder as the layer track's settings say; the same frames go through libavcodec's
// qtrle encoder in the same process and run, its ARGB input made outside the timing.
// Goals: encode ratio <= 1.0 (ours against qtrle, wall and CPU); drawing under 3 ms a frame on
// one core. Run pinned: taskset -c 0-7 bench_mouse_layer
// Counters per frame: draw_ms / draw_cpu_ms, ours_ms / qtrle_ms (encoding) and their ratios,
// bytes of both.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "CpuTime.h"
#include "QtrleEncoder.h"
#include "platform/foundation/Clock.h"
#include "platform/movie/Codecs.h"
#include "recorder/MouseRecorder.h"
#include "BenchMain.h"

namespace tvx {
namespace {

constexpr int kWidth = 1920, kHeight = 1080, kRate = 30, kSeconds = 30;

class Coordinator : public recorder::RecorderCoordination {
 public:
  double recordStartTime() const override { return 0; }
  void recorderStartedProducingData(recorder::BaseRecorder& r) override { r.setWriteToMovie(); }
  void stopRecording(recorder::StopReason) override {}
  int recordMode() const override { return 0; }
};

// A pointer that does not move by itself, with an arrow cursor of 24 x 24.
class Pointer : public recorder::PointerSource {
 public:
  std::function<void(const InputEvent&)> callback;
  bool startMonitoring(std::function<void(const InputEvent&)> cb) override {
    callback = std::move(cb);
    return true;
  }
  bool stopMonitoring() override { return true; }
  quint32 cursorSerial() override { return 1; }
  std::optional<CursorImage> cursorImage() override {
    QImage arrow(24, 24, QImage::Format_ARGB32_Premultiplied);
    arrow.fill(Qt::transparent);
    QPainter p(&arrow);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::black);
    p.setPen(QPen(Qt::white, 1.5));
    p.drawPolygon(QPolygonF({{1, 1}, {1, 19}, {6, 14}, {10, 22}, {13, 21}, {9, 13}, {16, 13}}));
    return CursorImage{arrow, QPoint(1, 1), 1, QString(), QPoint()};
  }
  void send(InputEventType type, QPointF at) {
    InputEvent e;
    e.type = type;
    e.location = at;
    e.button = 1;
    if (callback) callback(e);
  }
};

void BM_MouseLayer30sAt30fps(benchmark::State& state) {
  FakeClock clock(1000.0);
  ScopedClock use(clock);
  Coordinator coordinator;
  auto pointer = std::make_shared<Pointer>();
  auto style = create<MouseVisualization>();
  style->setShowClickCount(true);
  style->setShowButtonName(true);
  auto mouse = alloc<recorder::MouseRecorder>();
  mouse->init();
  mouse->setPointerSource(pointer);
  mouse->setMouseVisualization(style);
  mouse->setCaptureRect(QRectF(0, 0, kWidth, kHeight));
  mouse->setOriginalSize(QSizeF(kWidth, kHeight));
  // The layer's frames are drawn here, not by the timer thread (which ticks once a second).
  mouse->setFrameRate(1);
  mouse->setRecordingCoordinator(&coordinator);
  mouse->startRecord();
  clock.waitForRestingThreads(1);
  clock.advance(0.002);  // the first tick: the recorder may write, and takes the cursor
  clock.waitForRestingThreads(1);

  VideoEncoderSettings settings;  // as the layer track's recorder sets it up at 30 fps
  settings.codec = fourCC("rle ");
  settings.width = kWidth;
  settings.height = kHeight;
  settings.keyFrameInterval = kRate / 2;
  settings.expectedFrameRate = kRate;
  settings.quality = 1.0;
  bench::QtrleEncoder theirs(kWidth, kHeight, kRate / 2);
  AVFrame* theirFrame = theirs.ctx ? theirs.newFrame() : nullptr;
  if (!theirFrame) {
    state.SkipWithError("no qtrle encoder");
    return;
  }
  auto pool = FrameBufferPool::create(kWidth, kHeight, 2);
  const int frames = kRate * kSeconds;
  bench::PairedTimes encoding;
  double drawWall = 0, drawCpu = 0;
  size_t oursBytes = 0, theirBytes = 0;
  for (auto _ : state) {
    auto ours = VideoEncoder::create(settings);
    std::vector<EncodedSample> samples;
    for (int n = 0; n < frames; ++n) {
      const double t = double(n) / kRate;
      clock.advance(1000.002 + t - clock.now());
      // The pointer circles the screen; a click every 0.5 s.
      const QPointF at(960 + 700 * std::cos(t), 540 + 400 * std::sin(1.3 * t));
      pointer->send(InputEventType::MouseMoved, at);
      if (n % (kRate / 2) == 0) {
        pointer->send(InputEventType::MouseDown, at);
        pointer->send(InputEventType::MouseUp, at);
      }
      const double cpu = bench::threadCpuSeconds();
      const auto start = std::chrono::steady_clock::now();
      FrameBufferRef frame = mouse->drawLayerFrame(clock.now(), false, true, [&] { return pool->take(); });
      drawWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      drawCpu += bench::threadCpuSeconds() - cpu;
      if (!frame) continue;
      bench::QtrleEncoder::convert(*frame, theirFrame);
      encoding.time(true, [&] {
        ours->encode(*frame, int64_t(n) * 20, false, &samples);
      });
      for (const auto& s : samples) oursBytes += size_t(s.data.size());
      samples.clear();
      encoding.time(false, [&] { theirBytes += theirs.encode(theirFrame, int64_t(n) * 20); });
    }
  }
  mouse->stopRecord();
  av_frame_free(&theirFrame);
  const double units = double(frames) * double(state.iterations());
  encoding.report(state, "qtrle", units);
  state.counters["draw_ms"] = drawWall / units * 1e3;
  state.counters["draw_cpu_ms"] = drawCpu / units * 1e3;
  state.counters["ours_bytes"] = double(oursBytes) / units;
  state.counters["qtrle_bytes"] = double(theirBytes) / units;
}
BENCHMARK(BM_MouseLayer30sAt30fps)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) { return tvx::bench::runBenchmarks(argc, argv, tvx::bench::Application::Gui); }
