// The costs of the effects list pop-over, the style editors and the animation presets, each
// beside its yardstick in the same run (bench/presets_popovers.sh runs it on an X server of its
// own, pinned to 8 cores):
//   first show of the effects list, the text style editor and the click style editor, from
//   making the window to its being exposed on the screen (goal: at most 50 ms each);
//   one reorder in a 50-effect list, a row dropped at the end as the table does it (goal: at
//   most 5 ms);
//   an animation preset applied to 500 selected objects in one undo group, as the apply button
//   does (goal: at most 200 ms and at most 1.5× the floor: addAnimationGroupFromDictionary
//   called on the same objects directly, in the same run).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMimeData>
#include <QWindow>

#include "BenchMain.h"
#include "EditedDocument.h"
#include "clips/Effects.h"
#include "clips/EffectsState.h"
#include "clips/MouseVisualization.h"
#include "clips/TextVisualization.h"
#include "composition/CompositionAnimationGroups.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/CompositionUndoManager.h"
#include "editor/inspector/core/AnimationPresets.h"
#include "editor/inspector/core/EffectsListModel.h"
#include "editor/inspector/view/CompositionEffectsInspectorWindow.h"
#include "editor/inspector/view/VisualizationInspectorWindows.h"
#include "platform/foundation/UndoManager.h"

namespace {

using namespace tvx;

using Document = bench::EditedDocument;

// Runs the event loop until the pop-over is on the screen.
void waitUntilExposed(QWidget* w) {
  for (int i = 0; i < 100000; ++i) {
    if (w->windowHandle() && w->windowHandle()->isExposed()) return;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

void closeAndDelete(QPointer<PXInspectorWindow> w) {
  if (w) w->closeCurrentInspector(nullptr);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

struct Host {
  QWidget window;
  Host() {
    window.resize(900, 600);
    window.show();
    waitUntilExposed(&window);
  }
  Point middle() const { return Point(450, 300); }
};

void BM_FirstShowEffectsList(benchmark::State& state) {
  Document d;
  auto object = d.add(0, 10);
  QVariantList effects;
  for (const char* f : {"CIGaussianBlur", "CIBloom", "CIColorControls"}) effects << imageEffectDescription(QString::fromLatin1(f));
  StateEffects(*object->noneAnimationState()).setEffects(effects);
  registerEffectsInspectorWindow();
  Host host;
  for (auto _ : state) {
    QPointer<PXInspectorWindow> w = PXInspectorWindow::createWindowNamed(
        QStringLiteral("CompositionEffectsInspectorWindow"), &host.window, host.middle(), 2,
        toVariant(object->noneAnimationState()));
    if (!w) {
      state.SkipWithError("no pop-over");
      break;
    }
    w->addAsChildToWindow(&host.window);
    waitUntilExposed(w);
    state.PauseTiming();
    closeAndDelete(w);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstShowEffectsList)->Unit(benchmark::kMillisecond);

template <class Window, class Style>
void firstShowOfStyleEditor(benchmark::State& state, const Ref<Style>& style) {
  Document d;
  Host host;
  for (auto _ : state) {
    QPointer<Window> w = PXInspectorWindow::create<Window>(&host.window, host.middle(), 3, style, d.document.get());
    if (!w) {
      state.SkipWithError("no editor");
      break;
    }
    w->addAsChildToWindow(&host.window);
    waitUntilExposed(w);
    state.PauseTiming();
    closeAndDelete(w.data());
    state.ResumeTiming();
  }
}

void BM_FirstShowTextStyleEditor(benchmark::State& state) {
  firstShowOfStyleEditor<TextVisualizationInspectorWindow>(
      state, std::static_pointer_cast<TextVisualization>(TextVisualizationController::sharedInstance()->visualizationAtIndex(0)));
}
BENCHMARK(BM_FirstShowTextStyleEditor)->Unit(benchmark::kMillisecond);

void BM_FirstShowClickStyleEditor(benchmark::State& state) {
  firstShowOfStyleEditor<MouseClickVisualizationInspectorWindow>(
      state,
      std::static_pointer_cast<MouseVisualization>(MouseVisualizationController::sharedInstance()->visualizationAtIndex(0)));
}
BENCHMARK(BM_FirstShowClickStyleEditor)->Unit(benchmark::kMillisecond);

// The first of 50 effects dropped below the last row, as the table hands the drop over.
void BM_ReorderIn50EffectList(benchmark::State& state) {
  Document d;
  auto object = d.add(0, 10);
  QVariantList effects;
  const QStringList& filters = effectsLibraryFilterNames();
  for (int i = 0; i < 50; ++i) {
    QVariantMap e = imageEffectDescription(filters.at(i % filters.size()));
    e.insert(QStringLiteral("name"), QStringLiteral("effect %1").arg(i));
    effects << e;
  }
  auto state50 = object->noneAnimationState();
  StateEffects(*state50).setEffects(effects);
  inspector::EffectsListModel model;
  model.setState(state50);
  QApplication::processEvents();
  for (auto _ : state) {
    std::unique_ptr<QMimeData> drag(model.mimeData({model.index(0, 0)}));
    if (!model.dropMimeData(drag.get(), Qt::CopyAction, -1, 0, QModelIndex())) state.SkipWithError("refused");
    state.PauseTiming();
    QApplication::processEvents();  // the pass's undo group closes
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReorderIn50EffectList)->Unit(benchmark::kMicrosecond);

struct FiveHundred {
  Document d;
  QList<Ref<CompositionBaseObject>> selection;
  QVariantMap preset;
  FiveHundred() {
    for (int i = 0; i < 500; ++i) selection.append(d.add(0, 10));
    for (const QVariant& c : animationGroupCategories())
      for (const QVariant& p : c.toMap().value(QStringLiteral("Animations")).toList())
        if (p.toMap().value(QStringLiteral("Name")) == QStringLiteral("Spin")) preset = p.toMap();
    QApplication::processEvents();
    // Undo goes back to here, never past the objects.
    d.document->undoManager()->removeAllActions();
  }
  // Every object back without animation and key frames, for the next round.
  void reset() {
    CompositionUndoManager* um = d.document->undoManager();
    while (um->canUndo()) um->undo();
    QApplication::processEvents();
    for (const auto& o : selection)
      if (!o->states().isEmpty()) qFatal("an object kept its key frames after undo");
  }
};

void BM_AnimationPresetTo500Objects(benchmark::State& state) {
  FiveHundred scene;
  if (scene.preset.isEmpty()) state.SkipWithError("no preset");
  for (auto _ : state) {
    const auto candidates = inspector::animationCandidates(scene.selection, 2.0);
    if (inspector::applyAnimationPreset(scene.preset, candidates, 2.0, scene.d.document->undoManager()) != 500) {
      state.SkipWithError("not every object changed");
      break;
    }
    state.PauseTiming();
    QApplication::processEvents();
    scene.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AnimationPresetTo500Objects)->Unit(benchmark::kMillisecond);

// The floor: the model's own call on each object, no selection filter, inside the one undo group
// that a pass of the event loop opens (without a group the model's undo registrations would
// have nowhere to go).
void BM_AddAnimationGroupFloor(benchmark::State& state) {
  FiveHundred scene;
  if (scene.preset.isEmpty()) state.SkipWithError("no preset");
  for (auto _ : state) {
    {
      UndoGrouping pass(scene.d.document->undoManager());
      for (const auto& o : scene.selection)
        addAnimationGroupFromDictionary(static_cast<CompositionRectangularObject&>(*o), scene.preset, CompositionTime(2.0));
    }
    state.PauseTiming();
    QApplication::processEvents();
    scene.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AddAnimationGroupFloor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return tvx::bench::runBenchmarksOn<QApplication>(argc, argv, tvx::bench::Platform::OffscreenWithoutX);
}
