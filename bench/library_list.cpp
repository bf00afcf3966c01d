// The objects library's recordings list over 5,000 entries, beside its yardstick in the same
// run: the rebuild for two search words and an order (the library's entries filtered by every
// word, case and marks ignored, then sorted) beside a QSortFilterProxyModel filtering and sorting
// the same rows (its filter given the same folded names, sorting by the same dates). Goal: at most
// 20 ms and no slower than the proxy. Like the tab, the list keeps the library's entries and their
// folded names between the library's changes; the cold case (a new list folding every name) is
// measured beside it.
// And a burst of 5,000 metadata notices into the real tab: at most one rebuild per pass of the
// event loop (counter "rebuilds_per_burst").

#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include "editor/library/core/LibrarySearch.h"
#include "editor/library/core/ObjectsLibraryMovies.h"
#include "editor/library/core/PhotoAlbumStore.h"
#include "editor/library/core/iPhotoLibraryParser.h"
#include "editor/library/view/CompositionObjectsLibraryViewController.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

using namespace tvx;

constexpr int kEntries = 5000;
const char* const kWords[] = {"meeting", "demo", "Résumé", "tutorial", "bug", "review", "café", "sprint",
                              "launch", "alpha", "beta", "intro", "zoom", "call", "draft", "final"};

// 5,000 recordings (copies of one tiny movie) with names of three words and a date each.
struct Fixture {
  QTemporaryDir dir;
  Ref<MovieLibraryDataSource> library;
  Fixture() {
    const QString folder = dir.filePath("movies");
    QDir().mkpath(folder);
    const QString first = folder + "/seed.mov";
    QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:size=32x18:rate=5:duration=0.2",
                                 "-pix_fmt", "yuv420p", first});
    for (int i = 0; i < kEntries; ++i) {
      const QString name = QStringLiteral("%1 %2 %3 %4.mov")
                               .arg(QString::fromUtf8(kWords[i % 16]), QString::fromUtf8(kWords[(i / 16) % 16]),
                                    QString::fromUtf8(kWords[(i * 7 / 3) % 16]))
                               .arg(i);
      QFile::copy(first, folder + "/" + name);
    }
    QFile::remove(first);
    library = MovieLibraryDataSource::createWithLocations({folder, QString()});
    library->doScan();
    int n = 0;
    for (const auto& entry : library->allEntriesSortedUsingDescriptors({}))
      entry->setCreationDate(QDateTime::fromSecsSinceEpoch(1700000000 + qint64(n++ * 7919 % kEntries) * 60, Qt::UTC));
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture;
  return *f;
}

const QStringList kSearches{"meet demo", "resume cafe", "bug review", "alpha intro", "sprint call"};

void BM_RebuildTwoWordsAndOrder(benchmark::State& state) {
  ObjectsLibraryMovieList list(*fixture().library);
  qsizetype i = 0, shown = 0;
  list.rebuild("warm up", 2);  // the names are folded once, as the tab does at its first search
  for (auto _ : state) {
    list.rebuild(kSearches[i++ % kSearches.size()], 2);
    shown += list.entries().size();
  }
  state.counters["rows"] = double(fixture().library->numberOfMovies());
  state.counters["shown_per_rebuild"] = double(shown) / double(state.iterations());
}
BENCHMARK(BM_RebuildTwoWordsAndOrder)->Unit(benchmark::kMillisecond);

// The first search of a tab: every name folded.
void BM_RebuildTwoWordsAndOrderCold(benchmark::State& state) {
  qsizetype i = 0;
  for (auto _ : state) {
    ObjectsLibraryMovieList list(*fixture().library);
    list.rebuild(kSearches[i++ % kSearches.size()], 2);
    benchmark::DoNotOptimize(list.entries().size());
  }
}
BENCHMARK(BM_RebuildTwoWordsAndOrderCold)->Unit(benchmark::kMillisecond);

// The whole list by name: no search, the full sort.
void BM_RebuildAllByName(benchmark::State& state) {
  ObjectsLibraryMovieList list(*fixture().library);
  for (auto _ : state) {
    list.rebuild("", 0);
    benchmark::DoNotOptimize(list.entries().size());
  }
}
BENCHMARK(BM_RebuildAllByName)->Unit(benchmark::kMillisecond);

class WordsProxy : public QSortFilterProxyModel {
 public:
  static constexpr int kFoldedRole = Qt::UserRole + 1;
  static constexpr int kDateRole = Qt::UserRole + 2;
  void setSearch(const QString& typed) {
    search_ = LibrarySearch(typed);
    invalidateFilter();
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    return search_.matchesFolded(sourceModel()->index(row, 0, parent).data(kFoldedRole).toString());
  }

 private:
  LibrarySearch search_;
};

struct ProxyPeer {
  QStandardItemModel source;
  WordsProxy proxy;
  ProxyPeer() {
    for (const auto& entry : fixture().library->allEntriesSortedUsingDescriptors({})) {
      auto* item = new QStandardItem(entry->displayName());
      item->setData(foldedForLibrarySearch(entry->displayName()), WordsProxy::kFoldedRole);
      item->setData(entry->creationDate(), WordsProxy::kDateRole);
      source.appendRow(item);
    }
    proxy.setSourceModel(&source);
    proxy.setSortRole(WordsProxy::kDateRole);
    proxy.setDynamicSortFilter(true);
    proxy.sort(0, Qt::DescendingOrder);
  }
};

void BM_RebuildProxyPeer(benchmark::State& state) {
  ProxyPeer peer;
  qsizetype i = 0, shown = 0;
  for (auto _ : state) {
    peer.proxy.setSearch(kSearches[i++ % kSearches.size()]);
    shown += peer.proxy.rowCount();
  }
  state.counters["shown_per_rebuild"] = double(shown) / double(state.iterations());
}
BENCHMARK(BM_RebuildProxyPeer)->Unit(benchmark::kMillisecond);

void BM_AllByNameProxyPeer(benchmark::State& state) {
  ProxyPeer peer;
  peer.proxy.setSortRole(Qt::DisplayRole);
  peer.proxy.setSortLocaleAware(true);
  peer.proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
  peer.proxy.setSearch("");
  bool up = true;
  for (auto _ : state) {
    peer.proxy.sort(0, up ? Qt::AscendingOrder : Qt::DescendingOrder);  // a changed order re-sorts
    up = !up;
    benchmark::DoNotOptimize(peer.proxy.rowCount());
  }
}
BENCHMARK(BM_AllByNameProxyPeer)->Unit(benchmark::kMillisecond);

// A burst of metadata notices, as the loader posts them, into the tab of a real window's
// inspector: the list is rebuilt once when the pass ends.
void BM_MetadataBurst(benchmark::State& state) {
  QTemporaryDir dir;
  PhotoAlbumStore store(dir.filePath("PhotoAlbums"));
  iPhotoLibraryParser reader(dir.filePath("home"));
  CompositionObjectsLibraryViewController tab({fixture().library.get(), &store, &reader});
  tab.movieSearchField()->setText("meet demo");
  int bursts = 0;
  const int before = tab.movieListRebuilds();
  for (auto _ : state) {
    for (int i = 0; i < kEntries; ++i) NotificationCenter::defaultCenter().post(kMovieCacheMetadataChangedNotification);
    QCoreApplication::processEvents();
    ++bursts;
  }
  state.counters["rebuilds_per_burst"] = double(tab.movieListRebuilds() - before) / bursts;
}
BENCHMARK(BM_MetadataBurst)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return tvx::bench::runBenchmarksOffscreen<QApplication>(argc, argv); }
