// The effects tab's and the effect panels' costs, each beside its yardstick in the same run:
//   a library search (the two groups filtered by the typed words, the model reset) beside a
//   QSortFilterProxyModel filtering the same 44 items with one case-insensitive expression
//   (goal: at most 1 ms, at most 1× the proxy);
//   applying an effect to 500 selected objects in one undo group, as a double click in the
//   library does (goal: at most 100 ms);
//   re-reading five effect panels (real sliders) at a playback tick beside reading the same
//   values straight from the model (the floor; the inspector's whole tick, with its property
//   groups, must stay within 2 ms and 2× the floor).

#include <benchmark/benchmark.h>

#include "BenchMain.h"
#include "EditedDocument.h"

#include <QApplication>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include "clips/Effects.h"
#include "clips/EffectsObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/CompositionUndoManager.h"
#include "editor/inspector/core/EffectPanelChoice.h"
#include "editor/inspector/core/EffectsLibrary.h"
#include "editor/inspector/view/EffectPanels.h"

namespace {

using namespace tvx;

// What a user types, one text per search.
const QStringList kTyped{"b", "bl", "blu", "blur", "blur g", "blur gauss", "col", "color con", "filter", "e", ""};

void BM_LibrarySearch(benchmark::State& state) {
  installEffectSupport();
  inspector::EffectsLibraryModel model;
  qsizetype i = 0;
  for (auto _ : state) {
    model.search(kTyped[i++ % kTyped.size()]);
    int shown = 0;
    for (int g = 0; g < model.rowCount(); ++g) shown += model.rowCount(model.index(g, 0));
    benchmark::DoNotOptimize(shown);
  }
}
BENCHMARK(BM_LibrarySearch);

// The same items in a standard tree under a proxy that filters the effect rows by one
// case-insensitive expression requiring every word.
void BM_LibrarySearchProxyPeer(benchmark::State& state) {
  installEffectSupport();
  QStandardItemModel source;
  for (const auto& group : inspector::buildEffectsLibraryGroups()) {
    auto* row = new QStandardItem(group.displayName);
    for (const QVariantMap& child : group.children) row->appendRow(new QStandardItem(child.value("displayName").toString()));
    source.appendRow(row);
  }
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&source);
  proxy.setRecursiveFilteringEnabled(true);
  qsizetype i = 0;
  for (auto _ : state) {
    QString pattern = QStringLiteral("^");
    for (const QString& word : kTyped[i++ % kTyped.size()].split(QLatin1Char(' '), Qt::SkipEmptyParts))
      pattern += QStringLiteral("(?=.*") + QRegularExpression::escape(word) + QLatin1Char(')');
    proxy.setFilterRegularExpression(QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
    int shown = 0;
    for (int g = 0; g < proxy.rowCount(); ++g) shown += proxy.rowCount(proxy.index(g, 0));
    benchmark::DoNotOptimize(shown);
  }
}
BENCHMARK(BM_LibrarySearchProxyPeer);

// A window controller that answers a selection and a time.
class BenchWindowController : public CompositionWindowController {
 public:
  CompositionTime currentTime() const override { return now; }
  QList<Ref<CompositionBaseObject>> selectedObjects() const override { return selection; }
  void setSelectedObjects(const QList<Ref<CompositionBaseObject>>& objects) override { selection = objects; }
  bool isPlaying() const override { return false; }
  void startPlay() override {}
  void stopPlay() override {}
  void updatePreviewView() override {}
  void updateSequencerView() override {}
  void setCurrentlyEditingEffectName(const QString&) override {}
  void setDisplayAndDragMode(int) override {}
  CompositionTime now{2};
  QList<Ref<CompositionBaseObject>> selection;
};

// The document with its window controller made.
struct Document : bench::EditedDocument {
  std::shared_ptr<BenchWindowController> window = std::make_shared<BenchWindowController>();
  Document() {
    compositionServices().makeWindowController = [w = window](CompositionDocument&) { return w; };
    document->makeWindowControllers();
  }
};

void BM_ApplyEffectTo500SelectedObjects(benchmark::State& state) {
  Document d;
  for (int i = 0; i < 500; ++i) d.window->selection.append(d.add(0, 10));
  QCoreApplication::processEvents();
  const QVariant blur = imageEffectDescription(QStringLiteral("CIGaussianBlur"));
  for (auto _ : state) {
    const int taken = d.document->addEffectsToCurrentSelectionAndTime(blur);
    if (taken != 500) state.SkipWithError("not every object took the effect");
    state.PauseTiming();
    QCoreApplication::processEvents();  // the pass ends: one undo step
    d.document->undoManager()->undo();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ApplyEffectTo500SelectedObjects)->Unit(benchmark::kMillisecond);

// One animated object with five effects and key frames at 0, 4 and 8 s; the tick moves the time
// by 0.04 s.
struct AnimatedEffects {
  Document d;
  Ref<CompositionRectangularObject> object;
  const QStringList filters{"CIGaussianBlur", "CIColorControls", "CIBloom", "CIZoomBlur", "CIHueAdjust"};
  AnimatedEffects() {
    object = d.add(0, 10);
    object->enableAnimations();
    for (const QString& f : filters) ObjectEffects(*object).addEffect(imageEffectDescription(f), CompositionTime(0));
    for (double t : {4.0, 8.0})
      for (const QString& f : filters)
        for (const QString& input : effectAttributeNamesOfClass("NSNumber", f, false))
          ObjectEffects(*object).setFloat(float(t), f, input, CompositionTime(t));
    QCoreApplication::processEvents();
  }
};

void BM_EffectPanelsTick(benchmark::State& state) {
  registerEffectPanels();
  AnimatedEffects scene;
  QList<Ref<InspectorGroupViewController>> panels;
  for (const QString& f : scene.filters) {
    const auto choice = inspector::effectPanelForFilter(f);
    auto panel = std::dynamic_pointer_cast<EffectGroupViewController>(makeGroupController(choice.controllerClass, choice.nibName));
    panel->setCurrentObjectEffectName(scene.object, f);
    panel->setCompositionDocument(scene.d.document);
    panels.append(panel);
  }
  double t = 0;
  for (auto _ : state) {
    t = t >= 9.9 ? 0 : t + 0.04;
    for (const auto& panel : panels) panel->setCurrentTime(t);
  }
}
BENCHMARK(BM_EffectPanelsTick)->Unit(benchmark::kMicrosecond);

// The floor: the same values read from the model, nothing shown.
void BM_EffectValuesFromTheModel(benchmark::State& state) {
  AnimatedEffects scene;
  QList<std::pair<QString, QStringList>> reads;
  for (const QString& f : scene.filters) reads.append({f, effectAttributeNamesOfClass("NSNumber", f, false)});
  double t = 0;
  for (auto _ : state) {
    t = t >= 9.9 ? 0 : t + 0.04;
    float sum = 0;
    for (const auto& [filter, inputs] : reads)
      for (const QString& input : inputs) sum += scene.object->floatForEffectNamed(filter, input, CompositionTime(t));
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_EffectValuesFromTheModel)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return tvx::bench::runBenchmarksOffscreen<QApplication>(argc, argv); }
