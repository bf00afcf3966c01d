// The Animation ('rle ') encoder on 1920x1080 desktop frames, one thread: a static desktop
// (wallpaper gradient, windows with lines of text) where one 400x300 window changes every frame
// (its text scrolls and a coloured bar moves). Measured in the same run and process against
// libavcodec's qtrle encoder on the same frames, its input frames made before the timing.
// Goals: delta frames <= 3 ms, key frames <= 10 ms; against libavcodec <= 0.25x (wall and CPU).
// Run pinned to 8 cores: taskset -c 0-7 bench_animation_encoder
//   Key:    a key frame of the desktop (every line coded).
//   Delta:  the next frame against the previous one (only the changed window coded).
//   Same:   a frame equal to the previous one.
//   NoiseDelta/threads: noise against other noise (every pixel of every line changed).
//   VideoEncoder: the recorder's path (a key frame every 30 frames, samples with durations).
//   ...AgainstLibavcodec: ours and qtrle on the same frame in each iteration (counters below).
// Counter "bytes": the size of the encoded sample.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QtEndian>
#include <cstring>

#include "BenchMain.h"
#include "platform/movie/AnimationEncoder.h"
#include "CpuTime.h"
#include "QtrleEncoder.h"
#include "platform/movie/Codecs.h"

namespace tvx {
namespace {

constexpr int kWidth = 1920, kHeight = 1080, kCycle = 8;
const QRect kWindow(1200, 500, 400, 300);

QImage desktop() {
  QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  QLinearGradient g(0, 0, kWidth, kHeight);
  g.setColorAt(0, QColor(40, 70, 120));
  g.setColorAt(1, QColor(90, 40, 100));
  p.fillRect(img.rect(), g);
  for (int w = 0; w < 3; ++w) {
    QRect r(60 + w * 330, 80 + w * 140, 1000, 620);
    p.fillRect(r, QColor(245, 245, 245));
    p.fillRect(QRect(r.topLeft(), QSize(r.width(), 28)), QColor(210, 210, 215));
    p.setPen(Qt::black);
    for (int line = 0; line < 29; ++line)
      p.drawText(r.left() + 12, r.top() + 50 + line * 20,
                 QStringLiteral("Line %1 of window %2: the quick brown fox jumps over the lazy dog, 0123456789")
                     .arg(line).arg(w));
  }
  return img;
}

// Frame n: the desktop with the changing window drawn into it.
FrameBufferRef frame(const QImage& base, int n) {
  QImage img = base.copy();
  QPainter p(&img);
  p.fillRect(kWindow, QColor(255, 255, 250));
  p.setClipRect(kWindow);
  p.setPen(QColor(30, 30, 30));
  for (int line = 0; line < 17; ++line)
    p.drawText(kWindow.left() + 10, kWindow.top() + 20 + line * 18 - (n * 5) % 18,
               QStringLiteral("log %1: request served in %2 ms").arg(n + line).arg((n + line) * 37 % 1000));
  p.fillRect(QRect(kWindow.left() + (n * 23) % 300, kWindow.bottom() - 30, 100, 20), QColor(200, 60, 40));
  p.end();
  auto f = FrameBuffer::create(kWidth, kHeight);
  f->copyFromImage(img);
  return f;
}

const std::vector<FrameBufferRef>& frames() {
  static std::vector<FrameBufferRef> all = [] {
    const QImage base = desktop();
    std::vector<FrameBufferRef> v;
    for (int n = 0; n < kCycle; ++n) v.push_back(frame(base, n));
    return v;
  }();
  return all;
}

void BM_OursKeyFrame(benchmark::State& state) {
  auto encoder = AnimationEncoder::create(kWidth, kHeight, true, 0);
  const auto& f = frames();
  size_t bytes = 0;
  for (auto _ : state) {
    QByteArray sample = encoder->encode(*f[0], true);
    bytes = size_t(sample.size());
    benchmark::DoNotOptimize(sample.data());
  }
  state.counters["bytes"] = double(bytes);
}

void BM_OursDeltaFrame(benchmark::State& state) {
  auto encoder = AnimationEncoder::create(kWidth, kHeight, true, 0);
  const auto& f = frames();
  encoder->encode(*f[0], true);
  size_t n = 1, bytes = 0;
  for (auto _ : state) {
    QByteArray sample = encoder->encode(*f[n++ % kCycle], false);
    bytes += size_t(sample.size());
    benchmark::DoNotOptimize(sample.data());
  }
  state.counters["bytes"] = double(bytes) / double(state.iterations());
}

void BM_OursSameFrame(benchmark::State& state) {
  auto encoder = AnimationEncoder::create(kWidth, kHeight, true, 0);
  const auto& f = frames();
  encoder->encode(*f[0], true);
  for (auto _ : state) benchmark::DoNotOptimize(encoder->encode(*f[0], false).data());
}

void BM_OursThroughVideoEncoder(benchmark::State& state) {
  VideoEncoderSettings s;
  s.codec = fourCC("rle ");
  s.width = kWidth;
  s.height = kHeight;
  s.keyFrameInterval = 30;
  auto encoder = VideoEncoder::create(s);
  const auto& f = frames();
  std::vector<EncodedSample> out;
  int64_t n = 0;
  for (auto _ : state) {
    encoder->encode(*f[size_t(n % kCycle)], n * 20, false, &out);
    ++n;
    out.clear();
  }
}

// Noise: every pixel of every line changes, no two neighbours alike (the hard case, as a
// playing video is): delta frames between kCycle noise pictures, one thread and four.
const std::vector<FrameBufferRef>& noiseFrames() {
  static std::vector<FrameBufferRef> all = [] {
    std::vector<FrameBufferRef> v;
    uint32_t seed = 2463534242u;
    for (int n = 0; n < kCycle; ++n) {
      auto f = FrameBuffer::create(kWidth, kHeight);
      for (int y = 0; y < kHeight; ++y) {
        uint32_t* row = f->scanLine(y);
        for (int x = 0; x < kWidth; ++x) {
          seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
          row[x] = 0xff000000u | (seed & 0xffffff);
        }
      }
      v.push_back(f);
    }
    return v;
  }();
  return all;
}

void BM_OursNoiseDeltaFrame(benchmark::State& state) {
  auto encoder = AnimationEncoder::create(kWidth, kHeight, true, 0);
  encoder->setThreadCount(int(state.range(0)));
  const auto& f = noiseFrames();
  encoder->encode(*f[0], true);
  size_t n = 1, bytes = 0;
  for (auto _ : state) {
    QByteArray sample = encoder->encode(*f[n++ % kCycle], false);
    bytes += size_t(sample.size());
    benchmark::DoNotOptimize(sample.data());
  }
  state.counters["bytes"] = double(bytes) / double(state.iterations());
}

// ---- against libavcodec's qtrle encoder, in the same process --------------------------------------
// Both encode the same frames, one thread each. libavcodec's frames are made once before the
// timing (ARGB bytes from our words), so that only the encoding is measured on both sides.

struct Libavcodec : bench::QtrleEncoder {
  std::vector<AVFrame*> frames;
  int64_t pts = 0;

  explicit Libavcodec(int gop) : QtrleEncoder(kWidth, kHeight, gop) {
    if (!ctx) return;
    for (const auto& buffer : tvx::frames()) {
      frames.push_back(newFrame());
      convert(*buffer, frames.back());
    }
  }
  ~Libavcodec() {
    for (AVFrame* f : frames) av_frame_free(&f);
  }
  // Encodes prepared frame `n`; answers the packet's size.
  size_t encode(size_t n) { return QtrleEncoder::encode(frames[n], pts++); }
};

// Ours and libavcodec's on the same frame in each iteration: key frames (every frame, `key`) or
// delta frames against the previous one. Counters: wall and thread CPU time of each side per
// frame (PairedTimes), and the sample sizes.
void againstLibavcodec(benchmark::State& state, bool key) {
  Libavcodec theirs(key ? 1 : 1 << 30);
  if (!theirs.ctx) {
    state.SkipWithError("no qtrle encoder");
    return;
  }
  auto ours = AnimationEncoder::create(kWidth, kHeight, true, 0);
  const auto& f = frames();
  ours->encode(*f[0], true);
  theirs.encode(0);
  size_t n = 1;
  bench::PairedTimes times;
  double oursBytes = 0, theirBytes = 0;
  for (auto _ : state) {
    const size_t k = key ? 0 : n++ % kCycle;
    QByteArray sample;
    state.SetIterationTime(times.time(true, [&] { sample = ours->encode(*f[k], key); }));
    times.time(false, [&] { theirBytes += double(theirs.encode(k)); });
    oursBytes += double(sample.size());
  }
  const double it = double(state.iterations());
  times.report(state, "libavcodec", it);
  state.counters["ours_bytes"] = oursBytes / it;
  state.counters["libavcodec_bytes"] = theirBytes / it;
}

void BM_KeyFrameAgainstLibavcodec(benchmark::State& state) { againstLibavcodec(state, true); }
void BM_DeltaFrameAgainstLibavcodec(benchmark::State& state) { againstLibavcodec(state, false); }

BENCHMARK(BM_OursKeyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursDeltaFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursSameFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursNoiseDeltaFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursThroughVideoEncoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyFrameAgainstLibavcodec)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeltaFrameAgainstLibavcodec)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) {
  return tvx::bench::runBenchmarksOn<QGuiApplication>(argc, argv, tvx::bench::Platform::OffscreenUnlessSet);
}
