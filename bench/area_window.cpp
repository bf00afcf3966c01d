// The area selection's costs at 1080p on the X server of bench/area_window.sh.
//
//   bench_area_window magnifier SECONDS   the magnifier's read-back at 25 a second for SECONDS:
//                                         prints "reads N cpu C s wall W s" (all threads)
//   bench_area_window [benchmark flags]   one area-window frame (backdrop, shade, ants, handles)
//                                         and one countdown frame, each beside a plain QPainter
//                                         drawing of the same picture in the same run

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "BenchMain.h"
#include "CpuTime.h"
#include "frontend/area/view/AreaSelectionMagnifier.h"
#include "frontend/area/view/AreaSelectionWindowContentView.h"
#include "frontend/area/view/DelayAnimation.h"
#include "platform/display/Screens.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Strings.h"

using namespace tvx;

namespace {

constexpr int kW = 1920, kH = 1080;

QImage desktopPicture() {
  QImage picture(kW, kH, QImage::Format_RGB32);
  for (int y = 0; y < kH; ++y) {
    auto* row = reinterpret_cast<quint32*>(picture.scanLine(y));
    for (int x = 0; x < kW; ++x) row[x] = 0xff000000u | quint32((x * 7) & 0xff) << 16 | quint32((y * 3) & 0xff) << 8 | 0x40;
  }
  return picture;
}

int magnifier(double seconds) {
  const auto main = mainScreen();
  if (!main) {
    std::fprintf(stderr, "no screen\n");
    return 1;
  }
  AreaSelectionFrameReader reader(*main);
  const double cpu0 = bench::processCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const int requests = int(seconds * 25);
  for (int i = 0; i < requests; ++i) {
    reader.readScreenAsyncBeginSynchronized();
    std::this_thread::sleep_until(start + std::chrono::microseconds(40000LL * (i + 1)));
  }
  reader.waitUntilIdle();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("reads %llu cpu %.3f s wall %.3f s\n", static_cast<unsigned long long>(reader.completedReads()),
              bench::processCpuSeconds() - cpu0, wall);
  return 0;
}

void BM_AreaWindowFrame(benchmark::State& state) {
  AreaSelectionWindowContentView view({0, 0, kW, kH}, {400, 300, 960, 540});
  view.setBackdrop(desktopPicture());
  for (auto _ : state) {
    view.animateOneStep();
    benchmark::DoNotOptimize(view.renderWhole());
  }
}
BENCHMARK(BM_AreaWindowFrame)->Unit(benchmark::kMillisecond);

// The same picture with QPainter alone: backdrop, shade, two dashed strokes, eight handles.
void BM_AreaWindowFramePeerQPainter(benchmark::State& state) {
  const QImage backdrop = desktopPicture();
  const QImage handle(resourcePath(QStringLiteral("images/dragAreaHandle.png")));
  float phase = 0;
  for (auto _ : state) {
    QImage frame(kW, kH, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, backdrop);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPainterPath shade;
    shade.setFillRule(Qt::OddEvenFill);
    shade.addRect(0, 0, kW, kH);
    const QRectF f(399, 1080 - 841, 962, 542);
    shade.addRect(f);
    p.fillPath(shade, QColor(128, 128, 128, 128));
    phase = phase + 1.5f >= 24 ? phase - 22.5f : phase + 1.5f;
    for (int k = 0; k < 2; ++k) {
      QPen pen(k ? Qt::black : Qt::white, 2);
      pen.setDashPattern({6, 6});
      pen.setDashOffset((phase + 12 * k) / 2);
      p.setPen(pen);
      p.drawRect(f);
    }
    for (QPointF c : {f.topLeft(), f.topRight(), f.bottomLeft(), f.bottomRight(), QPointF(f.center().x(), f.top()),
                      QPointF(f.center().x(), f.bottom()), QPointF(f.left(), f.center().y()),
                      QPointF(f.right(), f.center().y())})
      p.drawImage(c - QPointF(handle.width() / 2.0, handle.height() / 2.0), handle);
    p.end();
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_AreaWindowFramePeerQPainter)->Unit(benchmark::kMillisecond);

void BM_CountdownFrame(benchmark::State& state) {
  const int side = int(0.75 * kH);
  FakeClock clock;
  ScopedClock scoped(clock);
  DelayAnimationView view(QRect(0, 0, side, side), QStringLiteral("Ctrl+Shift+2"), 0);
  for (auto _ : state) {
    // Every tick of a running countdown: the sweep, the number, the lines and the hints.
    if (!view.isRunning()) {
      view.setCounter(3);
      view.run();
    }
    clock.advance(1.0 / 30);
    benchmark::DoNotOptimize(view.renderWhole());
  }
  view.stop(false);
}
BENCHMARK(BM_CountdownFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "magnifier") == 0) {
    QApplication app(argc, argv);
    return magnifier(std::atof(argv[2]));
  }
  return tvx::bench::runBenchmarksOn<QApplication>(argc, argv, tvx::bench::Platform::AsGiven);
}
