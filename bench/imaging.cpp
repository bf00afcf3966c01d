// Cost of the two filters a movie effect uses most on a full-HD frame: Gaussian blur of radius
// 10 and colour controls, on one thread and on all of them. Each iteration renders the output
// cropped to the frame, as the effect chain does (QImage in, QImage out). The argument is the
// thread count (0 = one per core); figures are milliseconds per frame.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QThread>

#include "platform/imaging/Filter.h"
#include "platform/imaging/FilterThreads.h"

namespace tvx {
namespace {

QImage frame() {
  QImage img(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < img.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) row[x] = qRgb(x % 256, y % 256, (x ^ y) % 256);
  }
  return img;
}

void runFilter(benchmark::State& state, const FilterRef& filter) {
  setFilterThreadCount(int(state.range(0)));
  state.counters["threads"] = filterThreadCount();
  const FilterRect rect(0, 0, 1920, 1080);
  for (auto _ : state) {
    QImage out = filter->outputImage().imageByCroppingToRect(rect).toImage();
    benchmark::DoNotOptimize(out.constBits());
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);  // pixels
  setFilterThreadCount(0);
}

void BM_GaussianBlurRadius10_1080p(benchmark::State& state) {
  auto f = Filter::filterWithName(QStringLiteral("CIGaussianBlur"));
  f->setValue(QVariant::fromValue(FilterImage(frame())), QStringLiteral("inputImage"));
  f->setValue(10.0, QStringLiteral("inputRadius"));
  runFilter(state, f);
}
BENCHMARK(BM_GaussianBlurRadius10_1080p)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColorControls_1080p(benchmark::State& state) {
  auto f = Filter::filterWithName(QStringLiteral("CIColorControls"));
  f->setValue(QVariant::fromValue(FilterImage(frame())), QStringLiteral("inputImage"));
  f->setValue(0.6, QStringLiteral("inputSaturation"));
  f->setValue(0.1, QStringLiteral("inputBrightness"));
  f->setValue(1.3, QStringLiteral("inputContrast"));
  runFilter(state, f);
}
BENCHMARK(BM_ColorControls_1080p)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
