#pragma once
// The file side of the movie library: which files of the recordings folder are movies, the
// order of the library's paths, what a rescan adds and removes, and the cache file of loaded
// entries (a keyed archive whose root is an array of MovieEntry records).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "library/MovieEntry.h"

namespace tvx {

// Full paths of the movies directly inside `folder`, in listing order: names beginning with "."
// and files whose content type is not a movie are left out. A missing folder has none.
QStringList moviesInFolder(const QString& folder);

// The recordings of the folder whose recorder died, rebuilt into movies from their journals
// (MovieRecovery.h), with one log line each. A journal that its recorder still holds is a
// recording going on: its movie is `beingRecorded`, which the library leaves out until it ends.
struct InterruptedRecordings {
  QStringList rebuilt;        // full paths of movies that play again
  QStringList beingRecorded;  // full paths
};
// (A rebuilt movie was never listed before: while its recorder ran it was being recorded.)
InterruptedRecordings recoverInterruptedRecordings(const QString& folder);

// Sorts paths by locale-aware, case-insensitive comparison (all share one folder, so this is
// file-name order).
void sortLibraryPaths(QStringList& paths);

struct LibraryScanChanges {
  QStringList added;    // found in the folder, not known yet (in listing order)
  QStringList removed;  // known, no longer in the folder (in known order)
  bool isEmpty() const { return added.isEmpty() && removed.isEmpty(); }
};
LibraryScanChanges libraryScanChanges(const QStringList& known, const QStringList& found);

// Whether `path` names a file directly inside `folder` as moviesInFolder lists it: the folder's
// path, one separator and a name that is not empty, does not begin with "." and holds no
// separator or NUL ("<folder>/../x", "<folder>/sub/x" and paths elsewhere do not).
bool isPathInMovieFolder(const QString& path, const QString& folder);

// The cache file's bytes for the entries; empty with `error` set when archiving fails.
QByteArray archivedMovieEntries(const QList<Ref<MovieEntry>>& entries, QString* error = nullptr);
// The usable entries of a cache file's bytes, in archived order: loaded, naming a file in
// `moviesFolder` (isPathInMovieFolder), with a file at the path whose size and modification
// time are those recorded. Data that is not a cache of entries gives none (with `error` set);
// unusable entries are dropped silently, as is a second entry of the same path.
QList<Ref<MovieEntry>> validCachedMovieEntries(const QByteArray& data, const QString& moviesFolder,
                                               QString* error = nullptr);

// The cache file "movieEntriesCache" in `cacheFolder`. Reading a missing or damaged file gives
// no entries, and so does one larger than kMaximumMovieCacheBytes. Writing creates the folder (one level) when missing and replaces the file
// atomically; false when it could not be written (the old file is kept).
inline constexpr qint64 kMaximumMovieCacheBytes = qint64(256) * 1024 * 1024;
QString movieEntriesCachePath(const QString& cacheFolder);
QList<Ref<MovieEntry>> readMovieEntriesCache(const QString& cacheFolder, const QString& moviesFolder);
bool writeMovieEntriesCache(const QString& cacheFolder, const QList<Ref<MovieEntry>>& entries);

}  // namespace tvx
