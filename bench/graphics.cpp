// Drawing cost on a full-HD frame: a rounded rectangle filled with a soft drop shadow (the
// canvas's most common object drawing), against the same fill without a shadow. The figure is
// milliseconds per drawing (the frame is cleared outside the timing).

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "platform/graphics/GraphicsContext.h"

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

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
