// Document package costs: saving a composition of 1,000 visible objects with 10 key frames each
// (no media) into its package, and reading that package into a new document (goal: under
// 150 ms each). A save includes the archive, the preview picture and the flushes to the disk;
// an open includes reading the file, decoding, the checks and loading the objects' resources,
// not the release of the document afterwards.

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "composition/CompositionDocument.h"
#include "composition/CompositionDocumentController.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionRectangularObject.h"
#include "platform/foundation/Clock.h"
#include "BenchMain.h"

namespace tvx {
namespace {

constexpr int kObjects = 1000;
constexpr int kKeyFrames = 10;

Ref<CompositionDocument> makeDocument() {
  auto document = create<CompositionDocument>();
  auto container = document->compositionObjectContainer();
  for (int i = 0; i < kObjects; ++i) {
    auto o = alloc<CompositionRectangularObject>();
    o->initWithCompositionObjectsContainer(container);
    const double start = (i % 50) * 2.0;
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(start + 20));
    o->setRectForTime(Rect(float(i % 40) * 10, float(i % 30) * 10, 100, 60), CompositionTime(start));
    o->setAnimationEnabled(true);
    // The first key frame comes with the switch; nine more, one per 2 s.
    for (int k = 1; k < kKeyFrames; ++k) {
      const CompositionTime t(start + 2.0 * k);
      o->setXPositionForTime(float(k * 7 + i % 13), t);
      o->setOpacityForTime(1.0f - 0.05f * float(k), t);
    }
    container->addObject(o);
  }
  QCoreApplication::processEvents();
  return document;
}

struct Fixture {
  FakeClock clock;
  ScopedClock useClock{clock};
  QTemporaryDir dir;
  Ref<CompositionDocument> document = makeDocument();
  QString package = dir.filePath(QStringLiteral("bench"));
};

void BM_SavePackage(benchmark::State& state) {
  Fixture f;
  qsizetype states = 0;
  for (const auto& o : f.document->compositionObjectContainer()->objects()) states += o->countOfStates();
  for (auto _ : state) {
    if (!f.document->saveToURL(f.package, SaveOperation::Save)) state.SkipWithError("the save failed");
  }
  state.counters["objects"] = double(f.document->compositionObjectContainer()->objects().size());
  state.counters["keyFrames"] = double(states);
  state.counters["archiveKB"] = double(QFileInfo(f.package + QStringLiteral("/composition")).size()) / 1024.0;
}
BENCHMARK(BM_SavePackage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenPackage(benchmark::State& state) {
  Fixture f;
  if (!f.document->saveToURL(f.package, SaveOperation::Save)) {
    state.SkipWithError("the save failed");
    return;
  }
  qsizetype objects = 0;
  for (auto _ : state) {
    auto read = create<CompositionDocument>();
    if (!read->readFromURL(f.package)) state.SkipWithError("the package does not open");
    objects = read->compositionObjectContainer()->objects().size();
    // Closing the document is not part of opening it.
    state.PauseTiming();
    read.reset();
    state.ResumeTiming();
  }
  state.counters["objects"] = double(objects);
}
BENCHMARK(BM_OpenPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) { return tvx::bench::runBenchmarks(argc, argv, tvx::bench::Application::Gui); }
