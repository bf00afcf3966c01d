#pragma once
// The recordings list of the objects library: the movie library's entries in the order of the
// user default "documentSortIndex" (0 by name, 1 oldest first, 2 newest first; any other value
// by name), kept to those whose display name holds every word of the search text (the library
// search: split at single spaces, case and marks ignored).
//
// The list is rebuilt when the search text or the order changes and when the movie library
// posts one of its two cache notifications. A library fills thousands of entries in a burst,
// so the rebuilds those notifications ask for are coalesced: one rebuild per pass of the event
// loop, however many notices arrived in it.

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "editor/library/core/LibrarySearch.h"
#include "library/MovieLibraryDataSource.h"

namespace tvx {

inline const QString kDocumentSortIndexKey = QStringLiteral("documentSortIndex");

// Runs a function once in the next pass of the event loop however often it was asked for in
// this one. Asking again while the call is pending does nothing; a destroyed caller gets no call.
class OncePerPass {
 public:
  explicit OncePerPass(std::function<void()> fn) : fn_(std::move(fn)), alive_(std::make_shared<bool>(true)) {}
  void request();
  bool pending() const { return pending_; }
  // Calls run so far (tests and benches).
  int runs() const { return runs_; }

 private:
  std::function<void()> fn_;
  std::shared_ptr<bool> alive_;
  bool pending_ = false;
  int runs_ = 0;
};

class ObjectsLibraryMovieList {
 public:
  explicit ObjectsLibraryMovieList(MovieLibraryDataSource& library) : library_(library) {}

  // Rebuilds the shown list for the search text and sort index, from the library's entries as
  // last taken (the first rebuild and the one after libraryChanged take them afresh).
  void rebuild(const QString& searchText, qint64 sortIndex);
  // The library's set of entries changed (its number-changed notice): the next rebuild takes it.
  void libraryChanged() { entriesTaken_ = false; }
  const QList<Ref<MovieEntry>>& entries() const { return shown_; }
  Ref<MovieEntry> entryAt(int row) const { return row >= 0 && row < shown_.size() ? shown_.at(row) : nullptr; }
  int rowOf(const MovieEntry* entry) const;
  // The rows' paths, in the order the rows are given (the drag's payload).
  QStringList pathsOfRows(const QList<int>& rows) const;

 private:
  MovieLibraryDataSource& library_;
  QList<Ref<MovieEntry>> all_;
  bool entriesTaken_ = false;
  QList<Ref<MovieEntry>> shown_;
  // Folded display names by entry, so that a rebuild folds only names it has not seen.
  QHash<const MovieEntry*, std::pair<QString, QString>> folded_;
};

}  // namespace tvx
