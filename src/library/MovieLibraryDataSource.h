#pragma once
// The program's single list of recordings: one MovieEntry per movie file directly inside the
// recordings folder, filled in on a background loader thread while the program is idle, kept in
// the cache file across launches, and watched for changes while idle.
//
// Threads. Everything but the loader runs on the main thread: creation, scans, adds, removals,
// renames, idle switches, the notifications and every view's reads. The loader thread (one at a
// time) takes paths from the load queue, reads each movie's details into a plain record off the
// main thread and hands the record to the main thread, which applies it to the entry only when
// that entry is still listed. Entries are shared-owned, so a removal never frees an entry the
// loader still holds; the loader never writes an entry.
//
// Notifications (default centre, object nil, main thread):
//   "TavoluxMovieCacheMetadataChangedNotification"   once for every entry the loader filled
//   "TavoluxMovieCacheNumberMoviesChangedNotification" at the end of every scan and loader run
//   "TavoluxMovieLibraryRecordingsRebuiltNotification" after a scan that rebuilt recordings
//       whose recorder died; "paths": their full paths

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "library/MovieEntry.h"
#include "platform/foundation/Object.h"

class QFileSystemWatcher;

namespace tvx {

class Clock;
class Timer;
struct MovieEntryDetails;
struct Notification;

inline const QString kMovieCacheMetadataChangedNotification =
    QStringLiteral("TavoluxMovieCacheMetadataChangedNotification");
inline const QString kMovieCacheNumberMoviesChangedNotification =
    QStringLiteral("TavoluxMovieCacheNumberMoviesChangedNotification");
inline const QString kMovieLibraryRecordingsRebuiltNotification =
    QStringLiteral("TavoluxMovieLibraryRecordingsRebuiltNotification");

// One key of a row order: "displayName" (locale-aware, case-insensitive) or "creationDate"
// (entries without a date first).
struct MovieEntrySortDescriptor {
  QString key;
  bool ascending = true;
};
// The order of a sort-index user default of the library views: 1 oldest first, 2 newest first,
// 0 or any other value by name.
MovieEntrySortDescriptor movieEntrySortDescriptorForIndex(qint64 sortIndex);

class MovieLibraryDataSource : public Object {
  TVX_OBJECT(MovieLibraryDataSource, Object)
 public:
  // Where a library lives: the folder of its movies and the folder of its cache file (empty:
  // no cache is read or written).
  struct Locations {
    QString moviesFolder;
    QString cacheFolder;
  };
  static constexpr double kWatchCoalescingDelay = 0.2;

  // The program's library over the recordings folder and Tavolux's caches folder, created on
  // first use (on the main thread) and kept to the end of the process. Its creation also
  // registers it as the composition services' idle hook.
  static MovieLibraryDataSource& sharedInstance();
  // A library of its own over the given folders (tests, benches); `clock` runs the watch's
  // coalescing timer (default: the current clock).
  static Ref<MovieLibraryDataSource> createWithLocations(const Locations& locations, Clock* clock = nullptr);
  ~MovieLibraryDataSource() override;

  // ---- what the views read ----
  qsizetype numberOfMovies() const;
  // The paths in library order (locale-aware, case-insensitive).
  QStringList moviePaths() const;
  // Every entry, sorted by the descriptors (ties keep the path order).
  QList<Ref<MovieEntry>> allEntriesSortedUsingDescriptors(const QList<MovieEntrySortDescriptor>& descriptors) const;
  // Sorts any list of entries the same way (ties keep their order).
  static void sortEntriesUsingDescriptors(QList<Ref<MovieEntry>>& entries,
                                          const QList<MovieEntrySortDescriptor>& descriptors);
  // The entry at that index of the path order; an unloaded entry moves to the front of the
  // load queue. Null for an index out of range.
  Ref<MovieEntry> movieEntryAtIndex(qsizetype index);
  Ref<MovieEntry> entryForPath(const QString& path) const;
  // Moves a queued, unloaded entry to the front of the load queue.
  void prioritizeMovieEntry(const MovieEntry& entry);

  // ---- what the program tells it ----
  // Rescans the folder: adds new movies, removes vanished ones, sorts, starts the loader, posts
  // the number-changed notification. Main thread only. A movie with a journal beside it is left
  // out; recordings whose recorder died are rebuilt on a thread of their own
  // (recoverInterruptedRecordings), after which the folder is listed again.
  void doScan();
  bool recoveryRunning() const { return recoveryRunning_.load(); }
  // Serves the main thread's events until no recovery run is in progress (tests, and the end of a
  // recording whose recorder died, whose movie the run rebuilds).
  void waitForRecovery();
  // Renames the entry in the library after its file was moved to the same folder under
  // `newName`. Refused (false, nothing changed) when the entry is not listed or another entry
  // is listed under the new path.
  bool renameEntry(MovieEntry& entry, const QString& newName);
  // Idle on: the folder watch starts and the loader runs for queued paths; off: the watch stops
  // and a running loader stops before its next movie.
  void setCurrentlyIdling(bool idling);
  bool currentlyIdling() const { return currentlyIdling_.load(); }
  // "didStartPlay" makes the library busy; any other notification idle.
  void compositionPlayPause(const Notification& notification);

  // ---- loader and watch state ----
  // Starts a loader run when none is running and paths are queued.
  void startLoadThread();
  bool previewThreadRunning() const { return previewThreadRunning_.load(); }
  // Serves the main thread's events until no loader run is in progress (tests, benches).
  void waitForLoader();
  bool observerRegistered() const { return observerRegistered_; }
  QStringList loadQueue() const;
  // Loader runs started and movies opened since creation, cache files written.
  int loaderRunsStarted() const { return loaderRunsStarted_.load(); }
  int moviesOpened() const { return moviesOpened_.load(); }
  int cacheWrites() const { return cacheWrites_.load(); }
  QString cacheFolder() const { return locations_.cacheFolder; }
  QString moviesFolder() const { return locations_.moviesFolder; }
  // Runs on the loader thread before each movie is opened (tests hold the loader there).
  void setBeforeFillHook(std::function<void(const QString& path)> hook);

 private:
  struct MainCall;
  void initWithLocations(const Locations& locations, Clock* clock);
  void addMoviesAndLoadMetadata(const QStringList& paths);
  void removeMovies(const QStringList& paths);
  void sortEntries();
  void subscribeFSChangeEvents();
  void unsubscribeFromFSChangeEvents();
  void folderChanged();
  void loadPreviews();
  void applyLoadedDetails(const Ref<MovieEntry>& entry, const MovieEntryDetails& details);
  void loadThreadDone();
  // Lists the folder (see doScan); answers whether it holds journals.
  bool listFolder();
  void startRecovery();
  void recoveryDone(const QStringList& rebuilt);
  // On the main thread: the entries' current state as copies, for writing from any thread.
  QList<Ref<MovieEntry>> cacheSnapshot(quint64* generation);
  void saveEntriesToCache(const QList<Ref<MovieEntry>>& snapshot, quint64 generation);
  // Runs `fn` on the main thread and waits, unless the library is being destroyed.
  void callOnMainThreadAndWait(std::function<void()> fn);

  Locations locations_;
  Clock* clock_ = nullptr;

  // The entry set: written on the main thread under entryMutex_; the loader reads under it.
  mutable std::mutex entryMutex_;
  QHash<QString, Ref<MovieEntry>> movieMetaData_;
  QStringList movieEntries_;

  mutable std::mutex queueMutex_;
  QStringList loadQueue_;

  std::atomic<bool> currentlyIdling_{false};
  bool observerRegistered_ = false;
  std::atomic<bool> previewThreadRunning_{false};
  std::thread loader_;
  // The recovery run: started and ended on the main thread.
  std::atomic<bool> recoveryRunning_{false};
  bool recoveryAgain_ = false;
  std::thread recovery_;
  std::function<void(const QString&)> beforeFillHook_;

  // Destruction: a loader waiting for the main thread gives up.
  std::mutex stopMutex_;  // guards what follows
  bool stopping_ = false;
  std::shared_ptr<MainCall> pendingCall_;

  // Cache writes come from the main thread (removals) and from the loader (end of a run); only
  // a snapshot newer than the last one written is written.
  std::mutex cacheMutex_;
  quint64 snapshotGeneration_ = 0;  // main thread
  quint64 writtenGeneration_ = 0;   // under cacheMutex_

  std::unique_ptr<QFileSystemWatcher> watcher_;
  std::shared_ptr<Timer> watchTimer_;

  std::atomic<int> loaderRunsStarted_{0};
  std::atomic<int> moviesOpened_{0};
  std::atomic<int> cacheWrites_{0};
};

}  // namespace tvx
