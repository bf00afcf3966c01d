// Drawing cost of the styled objects on a full-HD frame, at full quality: a text object of 200
// characters (four lines) whose style has a background, rounded corners, a frame and a shadow,
// and a star of 1,000 corners (filled, then also outlined, then with a drop shadow too). The figure is
// milliseconds per drawing of the object (the frame is cleared outside the timing), with the CPU
// time of all threads beside it.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>

#include "BenchMain.h"
#include "CpuTime.h"
#include "clips/TextVisualization.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionShapeObject.h"
#include "composition/CompositionTextObject.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {
namespace {

// Style controllers over a defaults domain of the benchmark's own (not the user's).
struct Surroundings {
  Surroundings() : defaults(QStringLiteral("com.quorvel.Tavolux.bench-styles")) {
    text = alloc<TextVisualizationController>();
    text->initWithDefaults(&defaults);
    TextVisualizationController::setSharedInstance(text);
    container = create<CompositionObjectsContainer>();
    container->setCanvasSize(QSizeF(1920, 1080));
    container->setPreviewRenderMode(1);
  }
  ~Surroundings() {
    TextVisualizationController::setSharedInstance(nullptr);
    QFile::remove(defaults.filePath());
  }
  UserDefaults defaults;
  Ref<TextVisualizationController> text;
  Ref<CompositionObjectsContainer> container;
};

void drawRepeatedly(benchmark::State& state, CompositionRectangularObject& object) {
  Image frame(Size(1920, 1080));
  GraphicsContext ctx(frame);
  GraphicsContextScope scope(ctx);
  const CompositionTime t(1);
  double cpu = 0;  // of every thread: large outlines are drawn in bands on the row threads
  for (auto _ : state) {
    state.PauseTiming();
    ctx.fillRect(Rect(0, 0, 1920, 1080), CompositingOperation::Clear);
    state.ResumeTiming();
    const double before = bench::processCpuSeconds();
    object.renderToCompositionRectForExport(object.rectForTime(t), t, false, CompositionRectangularObject::kFullQualityMode,
                                            true);
    cpu += bench::processCpuSeconds() - before;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["all_threads_cpu_ms"] = cpu / double(state.iterations()) * 1e3;
}

void BM_TextObject200CharactersWithShadowAndFrame(benchmark::State& state) {
  Surroundings s;
  auto style = create<TextVisualization>();
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(36);
  style->setFont(font);
  style->setColor(Color::deviceRGB(1, 1, 1, 1));
  style->setAlignment(TextVisualization::kAlignCenter);
  style->setVerticalAlignment(TextVisualization::kAlignMiddle);
  style->setHorizontalPadding(20);
  style->setVerticalPadding(10);
  auto& look = *style->state();
  look.setBackgroundColor(Color::deviceRGB(0.2f, 0.2f, 0.3f, 0.8f));
  look.setCornerRadius(12);
  look.setDrawsFrame(true);
  look.setFrameThickness(5);
  look.setDrawsShadow(true);
  look.setShadowRadius(3);
  look.setShadowDistance(5);
  look.setShadowOpacity(0.5f);
  auto o = alloc<CompositionTextObject>();
  o->initWithCompositionObjectsContainer(s.container);
  o->setStartTimeEndTime(CompositionTime(0), CompositionTime(4));
  s.container->addObject(o);
  o->setTextVisualization(style);
  // Four lines of 49 characters and three line breaks, plus one more word: 200 characters.
  QString text;
  for (int line = 0; line < 4; ++line) {
    if (line) text += QLatin1Char('\n');
    text += QStringLiteral("Line %1: the quick brown fox jumps over the lazy dog").arg(line + 1).left(49);
  }
  text += QStringLiteral("!");
  o->setText(text);
  state.counters["characters"] = double(text.size());
  state.counters["width"] = o->rectForTime(CompositionTime(0)).width();
  state.counters["height"] = o->rectForTime(CompositionTime(0)).height();
  drawRepeatedly(state, *o);
}

void BM_Star1000Corners(benchmark::State& state) {
  Surroundings s;
  auto o = alloc<CompositionShapeObject>();
  o->initWithCompositionObjectsContainerAndShapeKind(s.container, CompositionShapeObject::kPolygon);
  o->setStartTimeEndTime(CompositionTime(0), CompositionTime(4));
  s.container->addObject(o);
  const CompositionTime zero(0);
  o->setRectForTime(Rect(460, 140, 1000, 800), zero);
  o->setNumberOfCornersForTime(1000, zero);
  o->setIsStarForTime(true, zero);
  o->setRayInsetForTime(0.3, zero);
  o->setColorForTime(Color::deviceRGB(1, 0.8f, 0.1f, 1), zero);
  // 0: filled, the look of a new shape; 1: also outlined 3 points wide; 2: outlined, with a shadow.
  o->setDrawsFrameForTime(state.range(0) >= 1, zero);
  o->setFrameThicknessForTime(3, zero);
  o->setDrawsShadowForTime(state.range(0) >= 2, zero);
  drawRepeatedly(state, *o);
}

BENCHMARK(BM_TextObject200CharactersWithShadowAndFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Star1000Corners)->Arg(0)->Arg(1)->Arg(2)->ArgName("look")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);
  return tvx::bench::runBenchmarksOn<QGuiApplication>(argc, argv, tvx::bench::Platform::OffscreenUnlessSet);
}
