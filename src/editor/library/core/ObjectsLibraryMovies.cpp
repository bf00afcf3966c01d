#include "editor/library/core/ObjectsLibraryMovies.h"

#include <QCoreApplication>

namespace tvx {

void OncePerPass::request() {
  if (pending_) return;
  QCoreApplication* app = QCoreApplication::instance();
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
        pending_ = false;
        ++runs_;
        fn_();
      },
      Qt::QueuedConnection);
}

void ObjectsLibraryMovieList::rebuild(const QString& searchText, qint64 sortIndex) {
  const LibrarySearch search(searchText);
  QList<Ref<MovieEntry>> all = library_.allEntriesSortedUsingDescriptors({});
  QList<Ref<MovieEntry>> kept;
  if (search.isEmpty()) {
    kept = std::move(all);
    folded_.clear();
  } else {
    // Filtering before sorting: the sort then compares only the rows shown.
    QHash<const MovieEntry*, std::pair<QString, QString>> folded;
    folded.reserve(all.size());
    for (const Ref<MovieEntry>& entry : all) {
      const QString name = entry->displayName();
      auto it = folded_.constFind(entry.get());
      const QString key = it != folded_.constEnd() && it->first == name ? it->second : foldedForLibrarySearch(name);
      if (search.matchesFolded(key)) kept.append(entry);
      folded.insert(entry.get(), {name, key});
    }
    folded_ = std::move(folded);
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
