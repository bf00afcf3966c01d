// Timeline Paste on a composition of 500 clips on 20 lanes.
//
//   Paste: 100 copied clips pasted at the playhead: the clipboard's payload decoded and checked,
//       each copied object found by its identifier, copied, and the copies added on free lanes
//       as one undo step; then that step undone (outside the timing). Goal: <= 50 ms per paste.
//       Floor: the model's own insert of the same clips (the document's addTracks of copies
//       made outside the timing) in the same run, also undone outside the timing.
// Run with taskset -c 0-7 (single-threaded); wall and CPU time are reported.

#include <benchmark/benchmark.h>

#include <QMimeData>

#include "BenchMain.h"
#include "CpuTime.h"
#include "ShapeGrid.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionShapeObject.h"
#include "composition/CompositionUndoManager.h"
#include "composition/CoreClasses.h"
#include "editor/timeline/core/SequencerPasteboard.h"
#include "editor/timeline/core/SequencerViewState.h"
#include "editor/window/core/CompositionMainWindowController.h"

namespace tvx {
namespace {

constexpr int kClips = 500, kLanes = 20, kCopied = 100;

class Clipboard : public timeline::GeneralPasteboard {
 public:
  const QMimeData* mimeData() const override { return data_.get(); }
  void setMimeData(std::unique_ptr<QMimeData> d) override { data_ = std::move(d); }

 private:
  std::unique_ptr<QMimeData> data_;
};

class PasteHost : public timeline::SequencerEditingHost {
 public:
  Ref<CompositionDocument> document() const override { return document_; }
  timeline::SequencerViewState& state() override { return state_; }
  void setSelectedTriggeredState(const Ref<CompositionBaseTriggeredState>& s) override { state_.selectedTriggeredState = s; }
  timeline::GeneralPasteboard* generalPasteboard() const override { return &board_; }

  Ref<CompositionDocument> document_;
  timeline::SequencerViewState state_;
  mutable Clipboard board_;
};

// Clip i lies on lane i % 20 from 2 (i / 20) s for 1.5 s; every fifth clip is copied.
struct PasteScene {
  PasteHost host;
  Ref<CompositionMainWindowController> controller;
  QList<Ref<CompositionBaseObject>> copied;

  PasteScene() {
    registerCoreClasses();
    controller = alloc<CompositionMainWindowController>();
    compositionServices().makeWindowController = [c = controller](CompositionDocument&) { return c; };
    auto document = create<CompositionDocument>();
    document->makeWindowControllers();
    controller->setDocument(document);
    auto container = document->compositionObjectContainer();
    // Each paste is one undo step of its own (no event loop runs here to close a pass's group).
    document->undoManager()->setGroupsByEvent(false);
    const QList<Ref<CompositionBaseObject>> all = bench::addShapeGrid(container, kClips, kLanes);
    for (int i = 0; i < kClips; i += kClips / kCopied) copied.append(all.at(i));
    document->undoManager()->removeAllActions();
    host.document_ = document;
    controller->setSelectedObjects(copied, false);
    timeline::SequencerPasteboard(host).copy();
    // The copies go where the playhead is, past the end of the composition.
    controller->setCurrentTime(CompositionTime(60));
  }
};

void Paste(benchmark::State& state) {
  PasteScene s;
  timeline::SequencerPasteboard board(s.host);
  UndoManager* undo = s.host.document_->undoManager();
  auto container = s.host.document_->compositionObjectContainer();
  const qsizetype before = container->objects().size();
  bench::PairedTimes t;
  int64_t n = 0, wrong = 0;
  for (auto _ : state) {
    t.time(true, [&] {
      if (!board.paste()) ++wrong;
    });
    if (container->objects().size() != before + kCopied) ++wrong;
    state.PauseTiming();
    undo->undo();
    // The floor's copies, made without undo steps of their own (the paste's are inside its step).
    QList<Ref<CompositionBaseObject>> copies;
    undo->disableUndoRegistration();
    for (const auto& o : s.copied) copies.append(o->copy());
    undo->enableUndoRegistration();
    state.ResumeTiming();
    t.time(false, [&] {
      UndoGrouping group(undo);
      s.host.document_->addTracks(copies, CompositionTime(60));
    });
    state.PauseTiming();
    undo->undo();
    if (container->objects().size() != before) ++wrong;
    state.ResumeTiming();
    ++n;
  }
  state.counters["wrong"] = double(wrong);
  t.report(state, "insert", double(n));
}
BENCHMARK(Paste)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) { return tvx::bench::runBenchmarks(argc, argv, tvx::bench::Application::Gui); }
