// Switching the main window's panes, offscreen, through the seven sidebar rows in turn:
//
//   BM_PaneSwitch      one switch: the shown pane told and freed, the row's pane made, its nib
//                      loaded and its labels adjusted, its view put into the container and
//                      painted; ms per switch, goal under 50 ms, beside a plain Qt page switch
//                      (qt_page_ms): a QWidget page freed and one with the same kind of contents
//                      (a wrapping label, or a table and three buttons for the library row)
//                      made, added and painted.
//
// The library row shows an empty recordings folder of its own.

#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <chrono>

#include "composition/CoreClasses.h"
#include "frontend/DefaultAppControllerFlow.h"
#include "frontend/FrontendRegistration.h"
#include "frontend/MainWindowViews.h"
#include "frontend/TavoluxBasePaneController.h"
#include "frontend/library/MediaLibraryPane.h"
#include "library/MovieLibraryDataSource.h"
#include "platform/foundation/Log.h"

namespace tvx {
namespace {

using Clock = std::chrono::steady_clock;

// The same kind of page a row shows, made with Qt alone.
QWidget* plainPage(int row, QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setGeometry(parent->rect());
  if (row == 6) {
    auto* layout = new QVBoxLayout(page);
    auto* table = new QTableView(page);
    table->setModel(new QStandardItemModel(0, 2, table));
    layout->addWidget(table, 1);
    auto* buttons = new QHBoxLayout;
    for (const char* t : {"Export", "Create Composition", "Delete"}) buttons->addWidget(new QPushButton(t, page));
    layout->addLayout(buttons);
  } else {
    auto* label = new QLabel(QStringLiteral("These settings are not available in this version yet."), page);
    label->setWordWrap(true);
    label->setGeometry(20, 20, page->width() - 40, label->heightForWidth(page->width() - 40));
  }
  page->show();
  return page;
}

void BM_PaneSwitch(benchmark::State& state) {
  registerCoreClasses();
  registerFrontendClasses();
  QTemporaryDir dir;
  Ref<MovieLibraryDataSource> library =
      MovieLibraryDataSource::createWithLocations({dir.filePath("movies"), dir.filePath("cache")});
  library->setCurrentlyIdling(false);
  registerPaneClass(QStringLiteral("MediaLibraryPane"), [library] { return std::make_unique<MediaLibraryPane>(*library); });

  DefaultAppControllerFlow flow;
  AppController controller(&flow);
  flow.setController(&controller);
  {
    LogCapture quiet;  // no X server for the hot keys
    controller.awakeFromNib();
  }
  QMainWindow* window = controller.appWindow();
  window->show();
  QApplication::processEvents();
  MyOutlineView* sidebar = controller.outlineView();

  int row = 0;
  double ours = 0, plain = 0;
  qint64 switches = 0;
  QWidget* container = controller.mainView();
  QWidget* page = nullptr;
  for (auto _ : state) {
    row = (row + 1) % 7;
    auto t0 = Clock::now();
    sidebar->selectRow(row);
    container->repaint();
    auto t1 = Clock::now();
    ours += std::chrono::duration<double, std::milli>(t1 - t0).count();

    state.PauseTiming();
    if (QWidget* v = controller.currentPane() ? controller.currentPane()->view() : nullptr) v->hide();
    auto p0 = Clock::now();
    delete page;
    page = plainPage(row, container);
    container->repaint();
    auto p1 = Clock::now();
    plain += std::chrono::duration<double, std::milli>(p1 - p0).count();
    delete page;
    page = nullptr;
    if (QWidget* v = controller.currentPane() ? controller.currentPane()->view() : nullptr) v->show();
    state.ResumeTiming();
    ++switches;
  }
  state.counters["ms"] = ours / double(switches);
  state.counters["qt_page_ms"] = plain / double(switches);
  state.counters["ratio"] = plain > 0 ? ours / plain : 0;
  controller.showNibWithName(QString(), QStringLiteral("VideoPane"));
  registerFrontendClasses();
}
BENCHMARK(BM_PaneSwitch)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) { return tvx::bench::runBenchmarksOffscreen<QApplication>(argc, argv); }
