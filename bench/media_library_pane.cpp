// Scrolling the media library pane over 1,000 loaded recordings, offscreen at 520 × 420:
//
//   BM_PaneScrollFrame   one frame: the table scrolled by one row and its viewport painted at
//                        once (thumbnail and entry cell of every visible row); ms per frame,
//                        goal under 8 ms, beside a plain QTableView over a QStandardItemModel
//                        with the same names and thumbnails and Qt's default delegates
//                        (qt_table_ms)
//
// MOVIE_LIBRARY_FILES sets the number of rows (default 1000).

#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <chrono>
#include <unistd.h>

#include "composition/CoreClasses.h"
#include "frontend/library/MediaLibraryPane.h"
#include "frontend/library/PXTableView.h"
#include "library/MovieLibraryDataSource.h"

namespace tvx {
namespace {

// Qt returns 0 for a variable that is unset or not a number, so these cases, like zero and
// negative values, give 1000 rows.
int fileCount() {
  const int n = qEnvironmentVariableIntValue("MOVIE_LIBRARY_FILES");
  return n > 0 ? n : 1000;
}

// Returns the seconds for all frames together, not for one. Each step moves the bar by one and
// wraps to 0 after the maximum: with a maximum of 995, 995 becomes 996 % 996 = 0. A table that
// fits its viewport has maximum 0 and is repainted in place.
double scrollFrames(QTableView* table, int frames) {
  QScrollBar* bar = table->verticalScrollBar();
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    bar->setValue((bar->value() + 1) % (bar->maximum() + 1));
    // repaint() paints before it returns; update() would only queue a paint event, and the loop
    // would time almost nothing.
    table->viewport()->repaint();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_PaneScrollFrame(benchmark::State& state) {
  registerCoreClasses();
  QTemporaryDir dir;
  const QString movies = dir.filePath("Tavolux");
  QDir().mkpath(movies);
  const QString source = dir.filePath("source.mov");
  const QString command = QStringLiteral(
                              "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=10:duration=2 "
                              "-c:v libx264 -pix_fmt yuv420p '%1'")
                              .arg(source);
  if (std::system(command.toLocal8Bit().constData()) != 0) return state.SkipWithError("no source movie");
  // Hard links give every row a file of its own without copying the movie. They need one file
  // system, which holds as source and links share the temporary folder. Names are padded to four
  // digits, such as "Recording 0007.mov".
  for (int i = 0; i < fileCount(); ++i)
    if (link(QFile::encodeName(source).constData(),
             QFile::encodeName(QDir(movies).filePath(QStringLiteral("Recording %1.mov").arg(i, 4, 10, QChar('0'))))
                 .constData()) != 0)
      return state.SkipWithError("no links");
  auto library = MovieLibraryDataSource::createWithLocations({movies, dir.filePath("cache")});
  // The loop below drains the queue and the preview thread first, so that loading does not run
  // into the timed frames and the plain model can copy finished previews.
  library->setCurrentlyIdling(true);
  while (!library->loadQueue().isEmpty() || library->previewThreadRunning()) library->waitForLoader();

  QWidget window;
  window.resize(520, 420);
  MediaLibraryPane pane(*library);
  pane.init();
  (new QVBoxLayout(&window))->addWidget(pane.view());
  window.show();
  QApplication::processEvents();

  QStandardItemModel plain(int(library->numberOfMovies()), 2);
  int row = 0;
  for (const auto& entry : library->allEntriesSortedUsingDescriptors({{"displayName", true}})) {
    auto* icon = new QStandardItem;
    icon->setData(entry->previewImage(), Qt::DecorationRole);
    plain.setItem(row, 0, icon);
    plain.setItem(row++, 1, new QStandardItem(entry->displayName()));
  }
  QTableView qtTable;
  qtTable.setModel(&plain);
  // Row height decides how many rows a frame paints, so Qt's lower default would give this table
  // more cells to draw.
  qtTable.verticalHeader()->setDefaultSectionSize(80);
  qtTable.resize(504, 370);
  qtTable.show();
  // Lets the pending show and layout events run, since the scroll bar's range depends on them.
  QApplication::processEvents();

  constexpr int kFrames = 200;
  double ours = 0, qt = 0;
  int runs = 0;
  const int sortsBefore = pane.model()->sortPasses();
  for (auto _ : state) {
    ours += scrollFrames(pane.tableView(), kFrames);
    // Keeps the Qt table's pass out of the benchmark's own time; scrollFrames still measures it
    // for its counter.
    state.PauseTiming();
    qt += scrollFrames(&qtTable, kFrames);
    state.ResumeTiming();
    ++runs;
  }
  state.counters["rows"] = double(library->numberOfMovies());
  // Three runs make 600 frames, so 1.2 s in total gives 2 ms per frame.
  state.counters["ours_ms_per_frame"] = ours / (runs * kFrames) * 1e3;
  state.counters["qt_table_ms_per_frame"] = qt / (runs * kFrames) * 1e3;
  state.counters["sorts_while_scrolling"] = pane.model()->sortPasses() - sortsBefore;
  pane.releasePane();
}
BENCHMARK(BM_PaneScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) { return tvx::bench::runBenchmarksOffscreen<QApplication>(argc, argv); }
