// The editor's pop-overs on an X server (bench/popovers.sh):
//   * the first show of each pop-over, from its creation until it is on the screen and drawn,
//     beside a bare frameless Qt tool window with one label shown the same way (the floor);
//   * one keystroke in the objects overview's search field over 500 objects (the rows arranged
//     again, the table reloaded and the selection shown), beside a QSortFilterProxyModel over a
//     QStandardItemModel of the same 500 rows, sorted by start, filtered by the same texts and
//     shown in a QTableView of the same size.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QWindow>
#include <functional>

#include "BenchMain.h"
#include "RecordingBuilder.h"
#include "WidgetBench.h"
#include "clips/CompositionMovieTrackObject.h"
#include "clips/Effects.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionTextObject.h"
#include "composition/CompositionTriggeredStates.h"
#include "composition/CoreClasses.h"
#include "composition/Helpers.h"
#include "editor/controls/view/GeneralMessagePopupWindow.h"
#include "editor/popovers/view/EditorPopovers.h"
#include "editor/popovers/view/NamePopovers.h"
#include "editor/popovers/view/TriggeredStateWindow.h"
#include "platform/ui/ScreenCoordinates.h"
#include "recorder/RecordedMovie.h"

namespace tvx::bench {
namespace {

// Measures how long the editor's pop-overs take to appear and how fast the objects overview
// follows typing, each beside a plain Qt counterpart. One World, built once, supplies the document
// objects they show. Each pop-over benchmark hands firstShow a function that makes its window;
// firstShow then attaches it to the shared parent, waits until it is exposed and closes it
// untimed. The two keystroke benchmarks show their window before the loop and time only the filter
// changes, with the same texts over the same 500 names. Without a display every benchmark skips.
constexpr int kObjects = 500;
// A word typed letter by letter and deleted again, so a cycle both narrows and widens the list. In
// the proxy's case-insensitive filter "i" keeps 375 of the 500 rows and "in" to "intro" keep 63.
const QStringList kKeystrokes = {"i", "in", "int", "intr", "intro", "intr", "int", "in", "i", ""};

QWidget& parentWindow() { return bench::parentWindow(QRect(200, 150, 900, 650)); }

// One composition for every benchmark: 500 named texts, two chapter marks and a recording with
// clicks whose clip carries an event-triggered state.
struct World {
  // Holds the recording that the document's clip was made from, so it lives as long as the
  // document.
  QTemporaryDir dir;
  Ref<CompositionDocument> document;
  Ref<CompositionObjectsContainer> container;
  Ref<CompositionBaseObject> text;
  // Stays null if the recording cannot be written or added; the triggered state benchmark then
  // skips.
  Ref<CompositionEventTriggeredState> state;
  // Parallel lists, one entry per text in order of creation, from which the proxy benchmark builds
  // its rows.
  QStringList names, starts;

  World() {
    registerCoreClasses();
    installEffectSupport();
    document = create<CompositionDocument>();
    container = document->compositionObjectContainer();
    static const char* words[] = {"Intro", "Title", "Outro", "Caption", "Arrow", "Highlight", "Übersicht", "Credits"};
    for (int i = 0; i < kObjects; ++i) {
      auto o = alloc<CompositionTextObject>();
      o->initWithCompositionObjectsContainer(container);
      // 7919 and 500 share no factor, so the 500 starts are all different and out of order, which
      // gives the sorting real work: i = 1 gives 419 × 0.5 = 209.5 s, i = 2 gives 169 s.
      const double start = double((i * 7919) % kObjects) * 0.5;
      o->setStartTimeEndTime(CompositionTime(start), CompositionTime(start + 2));
      // The words repeat every eight objects and the index makes each name unique: i = 9 is "Title
      // 9". fromUtf8 is needed for the "Ü" in one of them.
      o->setName(QStringLiteral("%1 %2").arg(QString::fromUtf8(words[i % 8])).arg(i));
      container->addObject(o);
      names << o->name();
      starts << hoursMinutesSecondsFramesFromTime(start);
    }
    // Taken before the chapter marks and the clip are added, while the container has been given
    // only texts.
    text = container->objects().value(0);
    container->createChapterMarkAtTime(CompositionTime(2.0));
    container->createChapterMarkAtTime(CompositionTime(7.0));
    // A tiny recording is enough: it is needed only for a clip that can carry the triggered state.
    test::RecordingSpec spec;
    spec.screenSize = QSize(64, 48);
    spec.frames = 10;
    QVariantList clicks = test::clickPair(0.2, QPointF(20, 20));
    spec.events[recorder::kMouseClicksKey] = clicks;
    const QString path = dir.filePath(QStringLiteral("recording.mov"));
    if (test::writeRecording(path, spec)) {
      const auto made = document->addMovieFromPath(path, CompositionTime(0), false);
      if (!made.isEmpty())
        state = std::dynamic_pointer_cast<CompositionEventTriggeredState>(
            made.first()->addNewTriggeredStateAtGlobalStartTime(0.1, 0.8));
    }
  }
};

World& world() {
  // Allocated with new and never deleted, so no static destructor takes the document apart at
  // exit, when the application object may be gone.
  static World* w = new World;
  return *w;
}

// The first show of one pop-over: made, added to the parent, on the screen and drawn, closed.
void firstShow(benchmark::State& state, const std::function<PXInspectorWindow*(QWidget&, Point)>& make) {
  if (!hasDisplay()) return state.SkipWithError("needs an X server (bench/popovers.sh)");
  QWidget& parent = parentWindow();
  // Called for its side effect: the World is built before the loop, so its 500 objects are not
  // charged to the first pop-over.
  world();
  // The anchor lies inside the parent, halfway across its width of 900, and is converted from Qt's
  // global coordinates to the program's own screen coordinates.
  const Point origin = screen::fromQt(parent.mapToGlobal(QPoint(450, 300)));
  for (auto _ : state) {
    // A QPointer becomes null when the window is deleted, which the wait after closing relies on.
    QPointer<PXInspectorWindow> w = make(parent, origin);
    if (!w) return state.SkipWithError("the pop-over could not be made");
    w->addAsChildToWindow(&parent);
    waitExposed(w);
    state.PauseTiming();
    // Closing may leave the deletion to the event loop, so events are processed until the pointer
    // is null. No old window is then left when the next iteration starts.
    w->closeCurrentInspector(nullptr);
    while (w) QApplication::processEvents();
    state.ResumeTiming();
  }
}

void BM_FirstShow_NameEditor(benchmark::State& state) {
  firstShow(state, [](QWidget& p, Point o) {
    return PXInspectorWindow::create<NameInspectorWindowController>(&p, o, 1, world().text, world().document.get()).data();
  });
}
void BM_FirstShow_ChapterMarkOverview(benchmark::State& state) {
  firstShow(state, [](QWidget& p, Point o) {
    return PXInspectorWindow::create<ChapterMarkOverviewInspectorWindowController>(&p, o, 4, world().container).data();
  });
}
void BM_FirstShow_TriggeredStateWindow(benchmark::State& state) {
  // The return type is written out because nullptr and the window pointer would not deduce to one
  // type.
  firstShow(state, [](QWidget& p, Point o) -> PXInspectorWindow* {
    if (!world().state) return nullptr;
    return PXInspectorWindow::create<TriggeredEffectStateConfigurationWindow>(&p, o, 2, world().state).data();
  });
}
void BM_FirstShow_ObjectsOverview500(benchmark::State& state) {
  firstShow(state, [](QWidget& p, Point o) {
    return PXInspectorWindow::create<CompositionObjectsOverviewInspectorWindowController>(&p, o, 2, world().container,
                                                                                          nullptr)
        .data();
  });
}
void BM_FirstShow_AudioScaling(benchmark::State& state) {
  firstShow(state, [](QWidget& p, Point o) {
    return PXInspectorWindow::create<AudioScalingPopupWindow>(&p, o, 4, world().container).data();
  });
}
void BM_FirstShow_TrimDuration(benchmark::State& state) {
  firstShow(state, [](QWidget& p, Point o) {
    auto w = PXInspectorWindow::create<ClipDragDurationInspectorWindow>(&p, o, 1);
    // Set before the window is shown, so the first drawing already has the duration. The test
    // leaves a failed creation for firstShow to report.
    if (w) w->setDuration(75.5);
    return w.data();
  });
}
void BM_FirstShow_MessageBubble(benchmark::State& state) {
  firstShow(state, [](QWidget& p, Point o) {
    return PXInspectorWindow::create<GeneralMessagePopupWindow>(&p, o, 2, QStringLiteral("Bloom cannot be added to Intro"))
        .data();
  });
}
// The first show is what a user waits for: one iteration, in a fresh process for each run.
BENCHMARK(BM_FirstShow_NameEditor)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstShow_ChapterMarkOverview)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstShow_TriggeredStateWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstShow_ObjectsOverview500)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstShow_AudioScaling)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstShow_TrimDuration)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstShow_MessageBubble)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstShow_PlainToolWindow(benchmark::State& state) {
  if (!hasDisplay()) return state.SkipWithError("needs an X server (bench/popovers.sh)");
  QWidget& parent = parentWindow();
  for (auto _ : state) {
    // Made inside the timing, as the pop-overs are, so that the floor covers creation, showing and
    // drawing alike.
    QPointer<QWidget> w = bench::plainPopover(parent);
    w->show();
    waitExposed(w);
    state.PauseTiming();
    // The wait below ends only when the window has been deleted, not merely closed.
    w->close();
    while (w) QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstShow_PlainToolWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- one keystroke in the search field, 500 objects

void BM_ObjectsOverviewKeystroke(benchmark::State& state) {
  if (!hasDisplay()) return state.SkipWithError("needs an X server (bench/popovers.sh)");
  QWidget& parent = parentWindow();
  const Point origin = screen::fromQt(parent.mapToGlobal(QPoint(450, 600)));
  QPointer<CompositionObjectsOverviewInspectorWindowController> w =
      PXInspectorWindow::create<CompositionObjectsOverviewInspectorWindowController>(&parent, origin, 2,
                                                                                     world().container, nullptr);
  w->addAsChildToWindow(&parent);
  // The window is on the screen before the loop starts, so its first show is not part of a
  // keystroke.
  waitExposed(w);
  qsizetype i = 0, shown = 0;
  for (auto _ : state) {
    // The text goes straight to setFilter instead of through key events. processEvents then
    // handles what the change has posted, so updates left to the event loop are timed too.
    w->setFilter(kKeystrokes[i++ % kKeystrokes.size()]);
    QApplication::processEvents();
    shown += w->list().arranged().size();
  }
  benchmark::DoNotOptimize(shown);
  // One item is one keystroke, so the rate reads as keystrokes per second.
  state.SetItemsProcessed(state.iterations());
  w->closeCurrentInspector(nullptr);
  while (w) QApplication::processEvents();
}
BENCHMARK(BM_ObjectsOverviewKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SortFilterProxyKeystroke(benchmark::State& state) {
  if (!hasDisplay()) return state.SkipWithError("needs an X server (bench/popovers.sh)");
  QWidget& parent = parentWindow();
  const World& wd = world();
  QStandardItemModel rows(0, 3);
  for (int r = 0; r < kObjects; ++r)
    rows.appendRow({new QStandardItem(wd.names[r]), new QStandardItem(wd.starts[r]), new QStandardItem("Text")});
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&rows);
  // Only the name column is searched; the start and the kind never make a row match.
  proxy.setFilterKeyColumn(0);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  // Sorted once by the start column, whose items hold text. The proxy keeps its sort order by
  // itself as the filter changes.
  proxy.sort(1);
  QPointer<QWidget> window = new QWidget(&parent, Qt::Tool | Qt::FramelessWindowHint);
  window->setGeometry(parent.x() + 300, parent.y() + 300, 360, 240);
  auto* table = new QTableView(window);
  table->setGeometry(10, 22, 340, 208);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->verticalHeader()->hide();
  table->setModel(&proxy);
  window->show();
  waitExposed(window);
  qsizetype i = 0, shown = 0;
  for (auto _ : state) {
    // Takes the same texts in the same order as the overview, and events are processed after each
    // one here too.
    proxy.setFilterFixedString(kKeystrokes[i++ % kKeystrokes.size()]);
    QApplication::processEvents();
    shown += proxy.rowCount();
  }
  benchmark::DoNotOptimize(shown);
  state.SetItemsProcessed(state.iterations());
  // Deletes the table with its parent window while the proxy and the model, both on the stack,
  // still exist.
  delete window;
}
BENCHMARK(BM_SortFilterProxyKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tvx::bench

// The windows are widgets, so the benchmarks run on a QApplication.
int main(int argc, char** argv) {
  return tvx::bench::runBenchmarksOn<QApplication>(argc, argv, tvx::bench::Platform::OffscreenWithoutX);
}
