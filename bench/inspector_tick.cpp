// The properties inspector's costs, each beside its floor in the same run:
//   re-reading every group at one playback tick for an animated object with 8 property groups
//   and 5 effects (setCurrentTime as the window controller's time observer calls it) beside
//   reading the same values straight from the model (goals: at most 2 ms, at most 2 × the floor),
//   once with the values changing at every tick and once with the playhead held;
//   rebuilding the stack on a selection change between two such objects (goal: at most 30 ms).
// The effect groups are built when the effect panels' classes are registered; the counters say
// how many groups each stack had.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>

#include "BenchMain.h"
#include "CpuTime.h"
#include "QuorvelMacCore/QuorvelMacCore.h"
#include "clips/Effects.h"
#include "clips/EffectsObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CoreClasses.h"
#include "editor/inspector/core/InspectorStack.h"
#include "editor/inspector/core/ValueGroups.h"
#include "editor/inspector/view/CompositionObjectPropertiesViewController.h"
#include "editor/inspector/view/InspectorGroupViewController.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/view/EditorServices.h"

namespace {

using namespace tvx;

const QStringList kGroups = {
    QStringLiteral("TranslationPropertiesView.nib"),       QStringLiteral("ObjectScaling.nib"),
    QStringLiteral("ObjectFramePropertiesView.nib"),       QStringLiteral("ObjectFrameDrawingPropertiesView.nib"),
    QStringLiteral("ObjectCornerRadiusPropertyView.nib"),  QStringLiteral("ObjectFrameShadowPropertiesView.nib"),
    QStringLiteral("ImagePropertiesView.nib"),             QStringLiteral("ObjectFrameRectProperties.nib")};
const QStringList kEffects = {QStringLiteral("CIGaussianBlur"), QStringLiteral("CIColorControls"),
                              QStringLiteral("CISepiaTone"), QStringLiteral("CIExposureAdjust"),
                              QStringLiteral("CIHueAdjust")};

struct Scene {
  Ref<CompositionDocument> document = create<CompositionDocument>();
  Ref<CompositionMainWindowController> window = create<CompositionMainWindowController>();
  std::unique_ptr<CompositionObjectPropertiesViewController> inspector =
      std::make_unique<CompositionObjectPropertiesViewController>();
  Ref<CompositionImageObject> a, b;

  Scene() {
    window->setDocument(document);
    inspector->setWindowController(window);
    inspector->setDocument(document);
    inspector->scrollView()->resize(280, 900);
    a = addObject();
    b = addObject();
  }
  ~Scene() {
    inspector.reset();
    window->close();
  }
  // An animated image 0–60 s with key frames at 0 and 60 s that differ in every value, and five
  // effects on its first key frame.
  Ref<CompositionImageObject> addObject() {
    auto container = document->compositionObjectContainer();
    auto o = alloc<CompositionImageObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(0), CompositionTime(60));
    o->setRectForTime(Rect(0, 0, 320, 240), CompositionTime(0));
    o->setPropertyNames(kGroups);
    o->setAnimationEnabled(true);
    o->setPropertyNames(kGroups);
    o->setXPositionForTime(500, CompositionTime(60));
    o->setRotationForTime(90, CompositionTime(60));
    o->setShadowRadiusForTime(20, CompositionTime(60));
    for (const QString& e : kEffects) ObjectEffects(*o).addEffect(imageEffectDescription(e), CompositionTime(0));
    container->addObject(o);
    return o;
  }
  int groupCount() const { return int(inspector->propertyControllers().size()); }
};

// What the floor reads, looked up once (as the groups find their controls once).
struct StraightReads {
  QList<const inspector::ValueBinding*> bindings;
  QList<std::pair<QString, QString>> effectInputs;  // effect, numeric input
  StraightReads() {
    for (const QString& nib : kGroups) {
      const auto row = inspector::groupForPropertyName(nib);
      if (const auto* table = row ? inspector::valueGroupTable(row->controllerClass) : nullptr)
        for (const auto& binding : table->bindings)
          if (binding.read) bindings.append(&binding);
    }
    for (const QString& e : kEffects)
      for (const QString& input : effectAttributeNamesOfClass(QStringLiteral("NSNumber"), e, false))
        effectInputs.append({e, input});
  }
  // Every value the eight groups and five effect panels show, read from the model, and the
  // key frame that governs the effects.
  float read(CompositionImageObject& o, double t) const {
    float sum = 0;
    const CompositionTime time(t);
    for (const auto* binding : bindings) sum += binding->read(&o, time).toFloat();
    ObjectEffects effects(o);
    for (const auto& [effect, input] : effectInputs) sum += effects.floatForEffectNamed(effect, input, time);
    benchmark::DoNotOptimize(effects.stateForEffectsAtTime(o.objectTimeFor(time)));
    return sum;
  }
};

// range(0) 1: the playhead moves 0.04 s per tick and the animated values change (their fields
// and sliders are laid out and drawn again); 0: the same tick with the playhead held, so every
// control keeps its value and only the reads remain.
void BM_InspectorTick(benchmark::State& state) {
  const double step = state.range(0) ? 0.04 : 0.0;
  Scene scene;
  scene.window->setSelectedObjects({scene.a}, false);
  const StraightReads straight;
  bench::PairedTimes times;
  double t = 1;
  long ticks = 0;
  for (auto _ : state) {
    t += step;
    if (t > 59) t = 1;
    times.time(true, [&] { scene.inspector->setCurrentTime(t); });
    times.time(false, [&] { benchmark::DoNotOptimize(straight.read(*scene.a, t)); });
    ++ticks;
  }
  times.report(state, "model", double(ticks));
  state.counters["groups"] = scene.groupCount();
}
BENCHMARK(BM_InspectorTick)->ArgName("moving")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_StackRebuild(benchmark::State& state) {
  Scene scene;
  bool first = true;
  for (auto _ : state) {
    scene.window->setSelectedObjects({first ? scene.a : scene.b}, false);
    first = !first;
  }
  state.counters["groups"] = scene.groupCount();
}
BENCHMARK(BM_StackRebuild)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  return tvx::bench::runBenchmarksOn<QApplication>(argc, argv, tvx::bench::Platform::Offscreen, [] {
    qv::registerQuorvelMacCoreClasses();
    registerCoreClasses();
    registerEditorServices();
  });
}
