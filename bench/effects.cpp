// Cost of an object's effect chain on a full-HD frame: three effects (Gaussian blur of radius
// 10, colour controls, sepia tone) applied through the filter chain as the drawing of a visible
// object does it, from the frame picture to the filtered picture drawn into a full-HD canvas.
// Variants: the whole frame (the usual case) and a mask on the right half of each effect (the
// masked steps composite input and output). The argument is the filter thread count (0 = one
// per core); figures are milliseconds per frame.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include "BenchMain.h"
#include "clips/Effects.h"
#include "clips/EffectsState.h"
#include "clips/FilterChain.h"
#include "composition/CompositionBaseObject.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/imaging/FilterThreads.h"

namespace tvx {
namespace {

constexpr int kWidth = 1920, kHeight = 1080;

Image frame() {
  QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < img.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) row[x] = qRgb(x % 256, y % 256, (x ^ y) % 256);
  }
  return Image::fromQImage(img);
}

Ref<CompositionBaseObject> objectWithThreeEffects(bool masked) {
  installEffectSupport();
  auto o = alloc<CompositionBaseObject>();
  o->initWithCompositionObjectsContainer(nullptr);
  o->setStartTimeEndTime(CompositionTime(0), CompositionTime(10));
  StateEffects s(*o->noneAnimationState());
  s.addEffect(imageEffectDescription(QStringLiteral("CIGaussianBlur")));
  s.addEffect(imageEffectDescription(QStringLiteral("CIColorControls")));
  s.addEffect(imageEffectDescription(QStringLiteral("CISepiaTone")));
  s.setFloat(10, QStringLiteral("CIGaussianBlur"), QStringLiteral("inputRadius"));
  s.setFloat(0.6f, QStringLiteral("CIColorControls"), QStringLiteral("inputSaturation"));
  s.setFloat(0.1f, QStringLiteral("CIColorControls"), QStringLiteral("inputBrightness"));
  s.setFloat(1.2f, QStringLiteral("CIColorControls"), QStringLiteral("inputContrast"));
  s.setFloat(0.5f, QStringLiteral("CISepiaTone"), QStringLiteral("inputIntensity"));
  if (masked)
    for (const char* name : {"CIGaussianBlur", "CIColorControls", "CISepiaTone"})
      s.setMask(QRectF(0.5, 0, 0.5, 1), QString::fromLatin1(name));
  return o;
}

void runChain(benchmark::State& state, bool masked) {
  setFilterThreadCount(int(state.range(0)));
  state.counters["threads"] = filterThreadCount();
  auto object = objectWithThreeEffects(masked);
  FilterChain chain(*object, [](const CompositionBaseObject&, CompositionTime) { return Rect(0, 0, kWidth, kHeight); });
  const Image picture = frame();
  Image canvas(Size(kWidth, kHeight));
  const Rect rect(0, 0, kWidth, kHeight);
  for (auto _ : state) {
    ImageFocus focus(canvas);
    chain.drawImageWithFiltersApplied(picture, CompositionTime(1), rect, 1.0f);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);  // pixels
  setFilterThreadCount(0);
}

void BM_ThreeEffectChain_1080p(benchmark::State& state) { runChain(state, false); }
BENCHMARK(BM_ThreeEffectChain_1080p)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThreeMaskedEffectChain_1080p(benchmark::State& state) { runChain(state, true); }
BENCHMARK(BM_ThreeMaskedEffectChain_1080p)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) {
  return tvx::bench::runBenchmarksOn<QGuiApplication>(argc, argv, tvx::bench::Platform::AsGiven);
}
