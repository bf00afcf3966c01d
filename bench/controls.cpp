// The controls' costs, each beside its peer in the same run:
//   the time display's update at a playback tick (changed cells only) beside a full repaint of
//   its strip (goal: ratio at most 0.5);
//   opening a pop-over (build, keep on screen, show until exposed, close) beside showing and
//   closing a plain frameless QWidget of the same size (goal: ratio at most 2, at most 50 ms).
// The pop-over pair needs an X server: bench/controls.sh runs this on one of its own.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QWindow>
#include <chrono>
#include <thread>

#include "BenchMain.h"
#include "WidgetBench.h"
#include "editor/controls/core/TimeDisplayStrip.h"
#include "editor/controls/view/PXInspectorWindow.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/ScreenCoordinates.h"

namespace {

using namespace tvx;

constexpr Size kStrip{180, 34};

// Both sides draw into one back buffer through one context, as the view's paint events do;
// each tick's drawing is one saved and restored graphics state.
void BM_TimeDisplayTick(benchmark::State& state) {
  TimeDisplayStrip strip(kStrip);
  Image picture = strip.renderWhole();
  GraphicsContext ctx(picture);
  double t = 0;
  for (auto _ : state) {
    t += 0.04;
    const Rect dirty = strip.setTime(t);
    ctx.saveGraphicsState();
    ctx.fillRect(dirty, CompositingOperation::Clear);
    ctx.clipToRect(dirty);
    strip.draw(ctx, dirty);
    ctx.restoreGraphicsState();
    benchmark::DoNotOptimize(picture);
  }
}
BENCHMARK(BM_TimeDisplayTick);

void BM_TimeDisplayFullRepaint(benchmark::State& state) {
  TimeDisplayStrip strip(kStrip);
  Image picture = strip.renderWhole();
  const Rect whole(0, 0, kStrip.width, kStrip.height);
  GraphicsContext ctx(picture);
  double t = 0;
  for (auto _ : state) {
    t += 0.04;
    strip.setTime(t);
    ctx.saveGraphicsState();
    ctx.fillRect(whole, CompositingOperation::Clear);
    ctx.clipToRect(whole);
    strip.draw(ctx, whole);
    ctx.restoreGraphicsState();
    benchmark::DoNotOptimize(picture);
  }
}
BENCHMARK(BM_TimeDisplayFullRepaint);

class BenchInspector : public PXInspectorWindow {
 public:
  using PXInspectorWindow::PXInspectorWindow;
  QString nibName() const override { return QStringLiteral("BenchInspector"); }
};

using bench::hasDisplay;
using bench::waitExposed;
QWidget& parentWindow() { return bench::parentWindow(QRect(200, 150, 800, 600)); }

void BM_OpenPopover(benchmark::State& state) {
  if (!hasDisplay()) return state.SkipWithError("needs an X server (bench/controls.sh)");
  PXInspectorWindow::registerNib(QStringLiteral("BenchInspector"), [](PXInspectorWindow&) {
    auto* root = new QLabel(QStringLiteral("Pop-over"));
    root->resize(200, 100);
    return root;
  });
  QWidget& parent = parentWindow();
  const Point origin = screen::fromQt(parent.mapToGlobal(QPoint(400, 300)));
  for (auto _ : state) {
    QPointer<BenchInspector> w = PXInspectorWindow::create<BenchInspector>(&parent, origin, 4);
    w->inspectorContentView()->setDrawsCloseWidget(true);
    w->addAsChildToWindow(&parent);
    waitExposed(w);
    w->closeCurrentInspector(nullptr);
    while (w) QApplication::processEvents();
  }
}
BENCHMARK(BM_OpenPopover)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShowPlainFramelessWidget(benchmark::State& state) {
  if (!hasDisplay()) return state.SkipWithError("needs an X server (bench/controls.sh)");
  QWidget& parent = parentWindow();
  for (auto _ : state) {
    QPointer<QWidget> w = bench::plainPopover(parent);
    w->show();
    waitExposed(w);
    w->close();
    while (w) QApplication::processEvents();
  }
}
BENCHMARK(BM_ShowPlainFramelessWidget)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return tvx::bench::runBenchmarksOn<QApplication>(argc, argv, tvx::bench::Platform::OffscreenWithoutX);
}
