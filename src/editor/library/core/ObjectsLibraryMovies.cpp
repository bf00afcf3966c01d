/*
 * Merges bursts of requests into one queued call, and keeps the recordings shown in the objects
 * library. A rebuild takes the library's entries afresh when they are marked stale, filters them
 * by folded name, sorts the rest and replaces the shown rows.
 */
#include "editor/library/core/ObjectsLibraryMovies.h"

#include <QCoreApplication>

namespace tvx {

void OncePerPass::request() {
  if (pending_) return;
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application object there is no event loop to queue on, so the function runs at once
  // and pending_ stays false.
  if (!app) {
    ++runs_;
    fn_();
    return;
  }
  pending_ = true;
  QMetaObject::invokeMethod(
      app,
      [this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock()) return;
        // Cleared before the call, so that a request made inside fn_ queues another pass.
        pending_ = false;
        ++runs_;
        fn_();
      },
      Qt::QueuedConnection);
}

void ObjectsLibraryMovieList::rebuild(const QString& searchText, qint64 sortIndex) {
  const LibrarySearch search(searchText);
  if (!entriesTaken_) {
    all_ = library_.allEntriesSortedUsingDescriptors({});
    entriesTaken_ = true;
  }
  const QList<Ref<MovieEntry>>& all = all_;
  QList<Ref<MovieEntry>> kept;
  if (search.isEmpty()) {
    kept = all;
  } else {
    // Filtering before sorting: the sort then compares only the rows shown. Names are folded
    // when first seen or renamed; entries gone from the library are dropped now and then.
    if (folded_.size() > 2 * all.size() + 64) folded_.clear();
    for (const Ref<MovieEntry>& entry : all) {
      const QString name = entry->displayName();
      // The key is a bare address, so the stored name is compared too: a new entry at a reused
      // address is folded again.
      auto it = folded_.find(entry.get());
      if (it == folded_.end())
        it = folded_.insert(entry.get(), {name, foldedForLibrarySearch(name)});
      else if (it->first != name)
        *it = {name, foldedForLibrarySearch(name)};
      if (search.matchesFolded(it->second)) kept.append(entry);
    }
  }
  MovieLibraryDataSource::sortEntriesUsingDescriptors(kept, {movieEntrySortDescriptorForIndex(sortIndex)});
  shown_ = std::move(kept);
}

int ObjectsLibraryMovieList::rowOf(const MovieEntry* entry) const {
  for (int i = 0; i < shown_.size(); ++i)
    if (shown_.at(i).get() == entry) return i;
  return -1;
}

QStringList ObjectsLibraryMovieList::pathsOfRows(const QList<int>& rows) const {
  QStringList paths;
  for (int row : rows)
    if (const Ref<MovieEntry> entry = entryAt(row)) paths.append(entry->path());
  return paths;
}

}  // namespace tvx
