/*
 * Finds the movies of a recordings folder, repairs interrupted ones, compares scans and keeps
 * loaded entries in a cache file. Listing, sorting and comparing work on plain path strings, which
 * the caller passes from one step to the next. Writing the cache archives the entries and replaces
 * the file in one step; reading it checks every entry again against the movie folder and the disk,
 * because the file's content is not taken on faith. The functions share no state here, but the
 * core classes are registered before an archive is made or read.
 */
#include "library/MovieLibraryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <algorithm>

#include "clips/TrackMetadata.h"
#include "composition/CoreClasses.h"
#include "composition/Helpers.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/movie/MovieRecovery.h"

namespace tvx {

QStringList moviesInFolder(const QString& folder) {
  QStringList movies;
  const QDir dir(folder);
  if (folder.isEmpty() || !dir.exists()) return movies;
  const QStringList names =
      dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
  for (const QString& name : names) {
    // The filter above asks for hidden entries too, so names with a leading dot are dropped here.
    if (name.startsWith(QLatin1Char('.'))) continue;
    const QString path = dir.filePath(name);
    // Directories are listed as well, so the content type alone decides. The path comes from
    // QDir::filePath, the form isPathInMovieFolder compares with, so both must keep building it
    // the same way.
    if (typeConformsTo(typeOfFile(path), QStringLiteral("public.movie"))) movies.append(path);
  }
  return movies;
}

InterruptedRecordings recoverInterruptedRecordings(const QString& folder) {
  using Outcome = MovieRecoveryResult::Outcome;
  InterruptedRecordings found;
  for (const QString& journal : MovieRecovery::journalsInFolder(folder)) {
    const MovieRecoveryResult r = MovieRecovery::recover(folder, journal, mergeArchivedListParts);
    // Only Rebuilt and InUse put a path in the result. Discarded, SetAside and Failed leave just a
    // log line, and AlreadyComplete leaves nothing.
    switch (r.outcome) {
      case Outcome::Rebuilt:
        logLine(QStringLiteral("The recording %1 ended without being finished; rebuilt as a movie of %2 s")
                    .arg(r.moviePath)
                    .arg(r.seconds, 0, 'f', 1));
        found.rebuilt.append(r.moviePath);
        break;
      case Outcome::InUse: found.beingRecorded.append(r.moviePath); break;
      case Outcome::Discarded:
        logLine(QStringLiteral("The recording %1 ended before anything was recorded; nothing kept").arg(r.moviePath));
        break;
      case Outcome::SetAside:
        logLine(QStringLiteral("The recording %1 ended without being finished and cannot be rebuilt (%2); it is kept in %3")
                    .arg(r.moviePath, r.error, r.setAsidePath.isEmpty() ? MovieRecovery::kSetAsideFolder : r.setAsidePath));
        break;
      case Outcome::Failed:
        logLine(QStringLiteral("The recording %1 ended without being finished and cannot be rebuilt: %2")
                    .arg(r.moviePath, r.error));
        break;
      case Outcome::AlreadyComplete: break;
    }
  }
  return found;
}

void sortLibraryPaths(QStringList& paths) {
  // The sort is stable, so names that compare equal, such as two differing only in case, keep
  // their order instead of changing places between sorts.
  std::stable_sort(paths.begin(), paths.end(),
                   [](const QString& a, const QString& b) { return compareLocalizedCaseInsensitive(a, b) < 0; });
}

LibraryScanChanges libraryScanChanges(const QStringList& known, const QStringList& found) {
  LibraryScanChanges changes;
  const QSet<QString> knownSet(known.begin(), known.end());
  const QSet<QString> foundSet(found.begin(), found.end());
  // Mirrors changes.added so that a path found twice is reported once. Known a, b and found b, c,
  // c give added c and removed a.
  QSet<QString> added;
  for (const QString& path : found)
    if (!knownSet.contains(path) && !added.contains(path)) {
      added.insert(path);
      changes.added.append(path);
    }
  for (const QString& path : known)
    if (!foundSet.contains(path)) changes.removed.append(path);
  return changes;
}

bool isPathInMovieFolder(const QString& path, const QString& folder) {
  // An empty folder has to be refused first, because QDir takes an empty path as the current
  // directory.
  if (folder.isEmpty() || path.contains(QChar(0))) return false;
  const QString name = QFileInfo(path).fileName();
  if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/'))) return false;
  // The path must equal, character for character, the one rebuilt from the folder and its last
  // component. For folder /m, the path /m/sub/x.mov has the name x.mov and is rebuilt as /m/x.mov,
  // which differs, so it is refused.
  return path == QDir(folder).filePath(name);
}

QByteArray archivedMovieEntries(const QList<Ref<MovieEntry>>& entries, QString* error) {
  registerCoreClasses();
  QVariantList list;
  list.reserve(entries.size());
  for (const auto& entry : entries)
    if (entry) list.append(toVariant(entry));
  return archivedDataWithRootObject(QVariant(list), error);
}

QList<Ref<MovieEntry>> validCachedMovieEntries(const QByteArray& data, const QString& moviesFolder, QString* error) {
  QList<Ref<MovieEntry>> entries;
  const QVariant root = unarchiveObjectWithData(data, {&MovieEntry::staticClass()}, error);
  if (!root.isValid()) return entries;
  // An archive can be readable and still hold another kind of root; the unarchiver reports no
  // error for that, so it is set here.
  if (root.metaType() != QMetaType::fromType<QVariantList>()) {
    if (error) *error = QStringLiteral("the movie cache is not an array");
    return entries;
  }
  QSet<QString> paths;
  for (const QVariant& v : root.toList()) {
    auto entry = objectFromVariant<MovieEntry>(v);
    // The cache may have been edited: an entry for a file elsewhere (whose size and date match,
    // /etc/passwd say) would put that file in the library, to be opened, exported and trashed.
    if (!entry || !entry->infoLoaded() || paths.contains(entry->path()) ||
        !isPathInMovieFolder(entry->path(), moviesFolder) || !entry->matchesFileOnDisk())
      continue;
    // Noted only once the entry has passed every test, so a rejected entry does not shut out a
    // later usable one with the same path.
    paths.insert(entry->path());
    entries.append(entry);
  }
  return entries;
}

QString movieEntriesCachePath(const QString& cacheFolder) {
  return QDir(cacheFolder).filePath(QStringLiteral("movieEntriesCache"));
}

QList<Ref<MovieEntry>> readMovieEntriesCache(const QString& cacheFolder, const QString& moviesFolder) {
  if (cacheFolder.isEmpty()) return {};
  QFile file(movieEntriesCachePath(cacheFolder));
  // The size is checked before readAll, so an oversized file is not loaded into memory.
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaximumMovieCacheBytes) return {};
  registerCoreClasses();
  return validCachedMovieEntries(file.readAll(), moviesFolder);
}

bool writeMovieEntriesCache(const QString& cacheFolder, const QList<Ref<MovieEntry>>& entries) {
  if (cacheFolder.isEmpty()) return false;
  // A fresh home may not have its cache folder's parents yet (~/.cache) either.
  if (!QDir().mkpath(cacheFolder)) return false;
  const QByteArray data = archivedMovieEntries(entries);
  // Returning before the save file is opened leaves the previous cache as it was when archiving
  // fails.
  if (data.isEmpty()) return false;
  QSaveFile file(movieEntriesCachePath(cacheFolder));
  if (!file.open(QIODevice::WriteOnly)) return false;
  // A short write counts as failure; cancelling makes sure that the partial data does not replace
  // the old cache.
  if (file.write(data) != data.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace tvx
