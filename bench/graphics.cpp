// Drawing cost on a full-HD frame: a rounded rectangle filled with a soft drop shadow (the
// canvas's most common object drawing), against the same fill without a shadow. The figure is
// milliseconds per drawing (the frame is cleared outside the timing).
//
// ZoomedPicture: a 1920 × 1080 picture zoomed to twice its size over a 1920 × 1080 frame by the
// scaled sampler (copied when opaque, else laid over at opacity 0.8), with its four-pixel rows
// and its two-pixel rows, against the painter's smooth scaling of the same pictures in the same
// run. Run with taskset -c <one core>.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>

#include "BenchMain.h"
#include "CpuTime.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ScaledSampler.h"

namespace tvx {
namespace {

void fillRounded(benchmark::State& state, bool withShadow) {
  Image frame(Size(1920, 1080));
  GraphicsContext ctx(frame);
  // A 1280 × 720 object with corner radius 24 in the middle of the frame.
  const Path shape = Path::withRoundedRect(Rect(320, 180, 1280, 720), 24, 24);
  const float blur = float(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    ctx.fillRect(Rect(0, 0, 1920, 1080), CompositingOperation::Clear);
    state.ResumeTiming();
    ctx.saveGraphicsState();
    if (withShadow) ctx.setShadow({Size(0, -5), blur, Color::deviceRGB(0.1f, 0.1f, 0.1f, 0.5f)});
    ctx.setFillColor(Color::deviceRGB(0.2f, 0.5f, 0.9f, 1));
    ctx.fillPath(shape);
    ctx.restoreGraphicsState();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RoundedFillWithShadow(benchmark::State& state) { fillRounded(state, true); }
void BM_RoundedFillPlain(benchmark::State& state) { fillRounded(state, false); }

BENCHMARK(BM_RoundedFillWithShadow)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundedFillPlain)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ZoomedPicture(benchmark::State& state) {
  const bool over = state.range(0) != 0, wide = state.range(1) != 0;
  QImage picture(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < picture.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < picture.width(); ++x) row[x] = qRgba(x & 255, y & 255, (x ^ y) & 255, 255);
  }
  QImage ours(1920, 1080, QImage::Format_ARGB32_Premultiplied), peer(ours.size(), ours.format());
  ours.fill(qRgba(20, 60, 30, 128));
  peer.fill(qRgba(20, 60, 30, 128));
  const double scale = 2, tx = -700, ty = -400;
  const int alpha = over ? sampling::alphaOfOpacity(0.8) : 255;
  sampling::setWideRows(wide);
  bench::PairedTimes times;
  for (auto _ : state) {
    times.time(true, [&] { sampling::drawScaled(picture, ours, scale, scale, tx, ty, ours.rect(), alpha, !over); });
    times.time(false, [&] {
      QPainter p(&peer);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.setCompositionMode(over ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_Source);
      p.setOpacity(over ? 0.8 : 1.0);
      p.setTransform(QTransform(scale, 0, 0, scale, tx, ty));
      p.drawImage(QPointF(0, 0), picture);
    });
  }
  sampling::setWideRows(true);
  times.report(state, "painter", double(state.iterations()));
}
BENCHMARK(BM_ZoomedPicture)->ArgNames({"over", "wide"})->Args({0, 1})->Args({0, 0})->Args({1, 1})->Args({1, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) {
  return tvx::bench::runBenchmarksOn<QGuiApplication>(argc, argv, tvx::bench::Platform::OffscreenUnlessSet);
}
