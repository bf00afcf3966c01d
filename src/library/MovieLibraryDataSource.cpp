/*
 * Keeps the recordings list as two structures, an ordered list of paths and a map from path to
 * entry, and moves each new path through a load queue to a background loader. A scan compares the
 * folder with the list, appends or drops entries, sorts, and tries to start a loader run, which
 * needs an idle library and a filled queue. The loader reads one file at a time and posts the
 * result to the main thread, then ends its run with a snapshot written to the cache. A second
 * thread rebuilds interrupted recordings and triggers another listing when done. Objects handed to
 * posted calls are held weakly or shared, so a call that arrives after the library is gone does
 * nothing.
 */
#include "library/MovieLibraryDataSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>
#include <algorithm>

#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionNotifications.h"
#include "composition/CoreClasses.h"
#include "library/MovieEntryDetails.h"
#include "library/MovieLibraryFolder.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/System.h"
#include "platform/movie/MovieRecovery.h"

namespace tvx {

TVX_DEFINE_CLASS(MovieLibraryDataSource) {}

namespace {

int compareDates(const QDateTime& a, const QDateTime& b) {
  // An invalid date sorts before a valid one (0 - 1 = -1), and two invalid dates compare equal, so
  // the next descriptor decides between them.
  if (!a.isValid() || !b.isValid()) return int(a.isValid()) - int(b.isValid());
  return a < b ? -1 : (b < a ? 1 : 0);
}

// A key not known here yields 0 for each pair, so its descriptor has no effect and the sort falls
// through to the next one.
int compareByKey(const MovieEntry& a, const MovieEntry& b, const QString& key) {
  if (key == QLatin1String("displayName") || key == QLatin1String("name"))
    return compareLocalizedCaseInsensitive(a.displayName(), b.displayName());
  if (key == QLatin1String("creationDate") || key == QLatin1String("fileCreationDate"))
    return compareDates(a.creationDate(), b.creationDate());
  if (key == QLatin1String("path")) return compareLocalizedCaseInsensitive(a.path(), b.path());
  if (key == QLatin1String("duration")) return a.duration() < b.duration() ? -1 : (b.duration() < a.duration() ? 1 : 0);
  return 0;
}

}  // namespace

// A one-shot latch shared by the waiting loader, the posted call and pendingCall_. Both the posted
// call and the destructor may finish it; the second finish changes nothing.
struct MovieLibraryDataSource::MainCall {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  void finish() {
    {
      // The flag changes under the mutex so that a waiter that has just seen it false cannot miss
      // the notification before it sleeps.
      std::lock_guard lock(mutex);
      done = true;
    }
    cv.notify_all();
  }
};

MovieLibraryDataSource& MovieLibraryDataSource::sharedInstance() {
  // Never released: the library lives to the end of the process, past the static objects
  // (notification centre, application) its destructor would use.
  static Ref<MovieLibraryDataSource>& shared = *new Ref<MovieLibraryDataSource>();
  // The static starts as an empty reference and is filled here rather than in its initializer,
  // because a nested call during initWithLocations would otherwise re-enter the initialization of
  // the static.
  if (!shared) {
    TVX_ASSERT(isMainThread(), "the movie library is first used on the main thread");
    shared = alloc<MovieLibraryDataSource>();
    // The library is reachable from its own creation on (the scan of its creation may be
    // answered by views that ask for it).
    compositionServices().setMovieLibraryCurrentlyIdling = [](bool idling) {
      MovieLibraryDataSource::sharedInstance().setCurrentlyIdling(idling);
    };
    shared->initWithLocations({System::recordingsFolder(), System::cachesFolder()}, nullptr);
  }
  return *shared;
}

Ref<MovieLibraryDataSource> MovieLibraryDataSource::createWithLocations(const Locations& locations, Clock* clock) {
  auto library = alloc<MovieLibraryDataSource>();
  library->initWithLocations(locations, clock);
  return library;
}

// Cached entries go in before the scan, so the scan handles differences alone. With A and B in the
// cache and B and C in the folder, C is added and queued, A is removed, and B keeps its cached
// details without being queued.
void MovieLibraryDataSource::initWithLocations(const Locations& locations, Clock* clock) {
  Object::init();
  registerCoreClasses();
  locations_ = locations;
  clock_ = clock;
  {
    std::lock_guard lock(entryMutex_);
    for (const auto& entry : readMovieEntriesCache(locations_.cacheFolder, locations_.moviesFolder)) {
      movieEntries_.append(entry->path());
      movieMetaData_.insert(entry->path(), entry);
    }
  }
  // The library is not idle yet, so this scan fills the load queue but starts no loader; the first
  // switch to idle does that.
  doScan();
  auto& center = NotificationCenter::defaultCenter();
  // The handler holds a plain pointer to the library, which is why the destructor unregisters the
  // observer before anything else.
  const auto handler = [this](const Notification& n) { compositionPlayPause(n); };
  center.addObserver(this, kDidStartPlayNotification, nullptr, handler);
  center.addObserver(this, kDidStopPlayNotification, nullptr, handler);
}

// The loader uses this object through a plain pointer, so it must be joined before the members go.
// Clearing the idle flag makes it stop before its next movie; a movie already being read is
// finished first, and destruction waits for that.
MovieLibraryDataSource::~MovieLibraryDataSource() {
  NotificationCenter::defaultCenter().removeObserver(this);
  currentlyIdling_ = false;
  std::shared_ptr<MainCall> pending;
  {
    // Setting the flag and taking the pending call under one lock leaves two outcomes: the loader
    // sees stopping_ and never waits, or its call is already registered and is released below.
    // Without this the join would deadlock, since the loader would wait for the thread that is
    // joining it.
    std::lock_guard lock(stopMutex_);
    stopping_ = true;
    pending = pendingCall_;
  }
  // A loader waiting for the main thread (which is here) stops waiting.
  if (pending) pending->finish();
  if (loader_.joinable()) loader_.join();
  // The recovery thread touches no member, but destroying a std::thread that is still joinable
  // ends the process, so its run is waited for.
  if (recovery_.joinable()) recovery_.join();
  if (watchTimer_) watchTimer_->invalidate();
}

// ---- reads ----------------------------------------------------------------------------------------

qsizetype MovieLibraryDataSource::numberOfMovies() const {
  std::lock_guard lock(entryMutex_);
  return movieEntries_.size();
}

QStringList MovieLibraryDataSource::moviePaths() const {
  std::lock_guard lock(entryMutex_);
  return movieEntries_;
}

QList<Ref<MovieEntry>> MovieLibraryDataSource::allEntriesSortedUsingDescriptors(
    const QList<MovieEntrySortDescriptor>& descriptors) const {
  QList<Ref<MovieEntry>> entries;
  {
    std::lock_guard lock(entryMutex_);
    entries.reserve(movieEntries_.size());
    for (const QString& path : movieEntries_)
      if (auto entry = movieMetaData_.value(path)) entries.append(entry);
  }
  // Sorting happens after the lock is released, on a copied list whose references keep the entries
  // alive, so the loader's lookups are not held up by it.
  sortEntriesUsingDescriptors(entries, descriptors);
  return entries;
}

void MovieLibraryDataSource::sortEntriesUsingDescriptors(QList<Ref<MovieEntry>>& entries,
                                                         const QList<MovieEntrySortDescriptor>& descriptors) {
  if (descriptors.isEmpty()) return;
  // The first descriptor with a nonzero result decides. With creationDate descending followed by
  // displayName ascending, two entries of the same date give 0 and are ordered by name. Equal
  // entries answer false in both directions, as std::stable_sort requires.
  std::stable_sort(entries.begin(), entries.end(), [&](const Ref<MovieEntry>& a, const Ref<MovieEntry>& b) {
    for (const auto& d : descriptors) {
      const int c = compareByKey(*a, *b, d.key);
      if (c != 0) return d.ascending ? c < 0 : c > 0;
    }
    return false;
  });
}

MovieEntrySortDescriptor movieEntrySortDescriptorForIndex(qint64 sortIndex) {
  if (sortIndex == 1) return {QStringLiteral("creationDate"), true};
  if (sortIndex == 2) return {QStringLiteral("creationDate"), false};
  return {QStringLiteral("displayName"), true};
}

// Gives null for a path that is not listed, and unlike movieEntryAtIndex leaves the load queue as
// it is.
Ref<MovieEntry> MovieLibraryDataSource::entryForPath(const QString& path) const {
  std::lock_guard lock(entryMutex_);
  return movieMetaData_.value(path);
}

Ref<MovieEntry> MovieLibraryDataSource::movieEntryAtIndex(qsizetype index) {
  Ref<MovieEntry> entry;
  {
    std::lock_guard lock(entryMutex_);
    if (index < 0 || index >= movieEntries_.size()) return nullptr;
    entry = movieMetaData_.value(movieEntries_.at(index));
  }
  // The entry lock is already released here. entryMutex_ and queueMutex_ are taken one after the
  // other and not nested, so there is no lock order to respect; keep it that way.
  if (entry && !entry->infoLoaded()) prioritizeMovieEntry(*entry);
  return entry;
}

void MovieLibraryDataSource::prioritizeMovieEntry(const MovieEntry& entry) {
  if (entry.infoLoaded()) return;
  std::lock_guard lock(queueMutex_);
  const qsizetype at = loadQueue_.indexOf(entry.path());
  // The test covers both cases with nothing to do: -1 when the path is not queued, for instance
  // because the loader has just taken it, and 0 when it is already first. With the queue a, b, c,
  // prioritizing c (index 2) gives c, a, b.
  if (at > 0) loadQueue_.move(at, 0);
}

QStringList MovieLibraryDataSource::loadQueue() const {
  std::lock_guard lock(queueMutex_);
  return loadQueue_;
}

void MovieLibraryDataSource::setBeforeFillHook(std::function<void(const QString&)> hook) {
  // The loader reads the hook without a lock, so it may change only between runs; starting the
  // next thread makes the new value visible to it.
  TVX_ASSERT(!previewThreadRunning_, "the loader's hook is set while no loader runs");
  beforeFillHook_ = std::move(hook);
}

// ---- scan, add, remove, rename --------------------------------------------------------------------

void MovieLibraryDataSource::doScan() {
  TVX_ASSERT(isMainThread(), "the movie library scans on the main thread");
  // A movie with a journal beside it is being recorded, or is a recording whose recorder died:
  // no movie yet. The latter are rebuilt off the main thread (a damaged journal may take a
  // while) and listed when that is done.
  const bool journals = listFolder();
  if (journals) startRecovery();
}

bool MovieLibraryDataSource::listFolder() {
  const QString& folder = locations_.moviesFolder;
  const QStringList journals = MovieRecovery::journalsInFolder(folder);
  QStringList found = moviesInFolder(folder);
  for (const QString& journal : journals) found.removeAll(QDir(folder).filePath(MovieRecovery::movieNameForJournal(journal)));
  // Movies with a journal have been taken out of the found paths, so one that is already listed
  // counts as vanished and is removed until its journal is gone.
  const LibraryScanChanges changes = libraryScanChanges(moviePaths(), found);
  if (!changes.added.isEmpty()) addMoviesAndLoadMetadata(changes.added);
  if (!changes.removed.isEmpty()) removeMovies(changes.removed);
  // Additions are appended at the end, so the path order holds again only after this sort, which
  // must come before the views are notified.
  sortEntries();
  startLoadThread();
  NotificationCenter::defaultCenter().post(kMovieCacheNumberMoviesChangedNotification);
  return !journals.isEmpty();
}

void MovieLibraryDataSource::startRecovery() {
  if (recoveryRunning_.load()) {
    recoveryAgain_ = true;  // journals that came during the run get a run of their own
    return;
  }
  recoveryRunning_ = true;
  // The previous run has already posted its result, so this join is short. It is needed because
  // assigning to a joinable std::thread terminates the process.
  if (recovery_.joinable()) recovery_.join();
  const WeakRef<Object> weak = weak_from_this();
  recovery_ = std::thread([weak, folder = locations_.moviesFolder] {
    // The thread works on its own copy of the folder path and a weak reference, so a long rebuild
    // does not keep the library alive.
    QStringList rebuilt = recoverInterruptedRecordings(folder).rebuilt;
    performOnMainThread(
        [weak, rebuilt = std::move(rebuilt)] {
          if (auto self = std::static_pointer_cast<MovieLibraryDataSource>(weak.lock())) self->recoveryDone(rebuilt);
        },
        false);
  });
}

// Calls listFolder and not doScan: a recording in progress keeps its journal, and doScan would
// answer that journal with another recovery run, over and over. The running flag is cleared first
// so that startRecovery below is not turned away.
void MovieLibraryDataSource::recoveryDone(const QStringList& rebuilt) {
  recoveryRunning_ = false;
  // The rebuilt movies are listed; journals still held (recordings going on) keep theirs out.
  listFolder();
  if (!rebuilt.isEmpty())
    NotificationCenter::defaultCenter().post(kMovieLibraryRecordingsRebuiltNotification, nullptr,
                                             {{QStringLiteral("paths"), rebuilt}});
  // Requests made during a run collapse into one flag, so three scans that met journals meanwhile
  // lead to one further run.
  if (recoveryAgain_) {
    recoveryAgain_ = false;
    startRecovery();
  }
}

// A plain join would not do, because the flag is cleared by recoveryDone on this same thread and
// events must be served for it to run. If recoveryDone starts a further run, the flag is set again
// before the loop tests it, so that run is waited for too.
void MovieLibraryDataSource::waitForRecovery() {
  TVX_ASSERT(isMainThread(), "the main thread waits for the movie library's recovery");
  while (recoveryRunning_.load()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (recovery_.joinable()) recovery_.join();
}

void MovieLibraryDataSource::addMoviesAndLoadMetadata(const QStringList& paths) {
  {
    std::lock_guard lock(entryMutex_);
    for (const QString& path : paths) {
      auto entry = alloc<MovieEntry>();
      entry->initWithPath(path);
      movieMetaData_.insert(path, entry);
    }
    movieEntries_.append(paths);
  }
  // The entries are in the map before their paths are queued. In the reverse order the loader
  // could take a path, find no entry for it and drop it as removed.
  std::lock_guard lock(queueMutex_);
  loadQueue_.append(paths);
}

// Queued paths are left in the load queue; the loader skips those that have no entry. The cache is
// written once for the whole batch, on the calling thread.
void MovieLibraryDataSource::removeMovies(const QStringList& paths) {
  {
    std::lock_guard lock(entryMutex_);
    for (const QString& path : paths) {
      movieMetaData_.remove(path);
      movieEntries_.removeOne(path);
    }
  }
  quint64 generation = 0;
  const auto snapshot = cacheSnapshot(&generation);
  saveEntriesToCache(snapshot, generation);
}

void MovieLibraryDataSource::sortEntries() {
  std::lock_guard lock(entryMutex_);
  sortLibraryPaths(movieEntries_);
}

bool MovieLibraryDataSource::renameEntry(MovieEntry& entry, const QString& newName) {
  TVX_ASSERT(isMainThread(), "the movie library renames on the main thread");
  const QString oldPath = entry.path();
  const qsizetype slash = oldPath.lastIndexOf(QLatin1Char('/'));
  // Everything up to and including the last slash is kept: for "/rec/a" and the new name "b", the
  // slash is at 4, left(5) is "/rec/", and the result is "/rec/b".
  const QString newPath = slash < 0 ? newName : oldPath.left(slash + 1) + newName;
  Ref<MovieEntry> keep;
  {
    std::lock_guard lock(entryMutex_);
    keep = movieMetaData_.value(oldPath);
    // Compares identity, not just the path, so an entry object that was dropped and replaced by
    // another under the same path is refused. The reference in keep also holds the entry alive
    // while it is out of the map.
    if (keep.get() != &entry) return false;
    if (newPath != oldPath && movieMetaData_.contains(newPath)) return false;
    // The map is keyed by path, so the entry leaves under its old key before the name changes and
    // returns under the path it then reports.
    movieMetaData_.remove(oldPath);
    movieEntries_.removeOne(oldPath);
  }
  entry.setDisplayName(newName);
  {
    std::lock_guard lock(entryMutex_);
    movieEntries_.append(entry.path());
    movieMetaData_.insert(entry.path(), keep);
  }
  {
    // A queued path follows the rename, so the entry is still loaded.
    std::lock_guard lock(queueMutex_);
    for (QString& queued : loadQueue_)
      if (queued == oldPath) queued = entry.path();
  }
  sortEntries();
  return true;
}

// ---- idle and the folder watch --------------------------------------------------------------------

void MovieLibraryDataSource::setCurrentlyIdling(bool idling) {
  TVX_ASSERT(isMainThread(), "the movie library switches idle on the main thread");
  // Repeated switches to the same state end here, so they neither register the watch again nor try
  // to start the loader.
  if (currentlyIdling_.load() == idling) return;
  currentlyIdling_ = idling;
  if (idling) {
    subscribeFSChangeEvents();
    startLoadThread();
  } else {
    unsubscribeFromFSChangeEvents();
  }
}

void MovieLibraryDataSource::compositionPlayPause(const Notification& notification) {
  setCurrentlyIdling(notification.name != kDidStartPlayNotification);
}

void MovieLibraryDataSource::subscribeFSChangeEvents() {
  if (observerRegistered_) return;
  const QString folder = locations_.moviesFolder;
  // Returning with observerRegistered_ still false means that the next switch to idle tries again,
  // by which time the folder may exist.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    logLine(QStringLiteral("Tavolux movies directory did not exist, cannot register for FSChangeEvents."));
    return;
  }
  // The watcher is created and connected once, and unsubscribing just removes its paths.
  // Connecting on each switch to idle would deliver every change several times.
  if (!watcher_) {
    watcher_ = std::make_unique<QFileSystemWatcher>();
    QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, watcher_.get(),
                     [this](const QString&) { folderChanged(); });
  }
  if (!watcher_->addPath(folder)) {
    logLine(QStringLiteral("QFileSystemWatcher::addPath(%1) failed").arg(folder));
    return;
  }
  observerRegistered_ = true;
}

void MovieLibraryDataSource::unsubscribeFromFSChangeEvents() {
  if (!observerRegistered_) return;
  if (watcher_ && !watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
  // A scan already scheduled is cancelled too, so it does not run while the library is busy.
  if (watchTimer_) watchTimer_->invalidate();
  watchTimer_.reset();
  observerRegistered_ = false;
}

void MovieLibraryDataSource::folderChanged() {
  // A burst of changes (a file being copied in) becomes one scan.
  if (!observerRegistered_ || (watchTimer_ && watchTimer_->isValid())) return;
  const WeakRef<Object> weak = weak_from_this();
  // The delay counts from the first change and is not extended by later ones: changes at 0, 0.05
  // and 0.15 s give one scan at about 0.2 s.
  watchTimer_ = Timer::scheduled(
      kWatchCoalescingDelay, false,
      [weak](Timer&) {
        auto self = std::static_pointer_cast<MovieLibraryDataSource>(weak.lock());
        if (self && self->observerRegistered_) self->doScan();
      },
      clock_);
}

// ---- the loader -----------------------------------------------------------------------------------

void MovieLibraryDataSource::startLoadThread() {
  // A run while busy would end at once: none is started then.
  if (previewThreadRunning_.load() || !currentlyIdling_.load()) return;
  {
    std::lock_guard lock(queueMutex_);
    if (loadQueue_.isEmpty()) return;
  }
  // The flag is set here, before the thread exists, so that a second call starts no second
  // thread; the previous thread has cleared it and is about to end.
  previewThreadRunning_ = true;
  // Assigning to a joinable std::thread terminates the process, so the old one is joined first.
  // After clearing the flag it has just one post left to make, so the wait is short.
  if (loader_.joinable()) loader_.join();
  ++loaderRunsStarted_;
  loader_ = std::thread([this] { loadPreviews(); });
}

void MovieLibraryDataSource::waitForLoader() {
  TVX_ASSERT(isMainThread(), "the main thread waits for the movie library's loader");
  // The loader posts to the main thread after clearing its flag, so this wait always wakes.
  while (previewThreadRunning_.load()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (loader_.joinable()) loader_.join();
}

void MovieLibraryDataSource::loadPreviews() {
  const WeakRef<Object> weak = weak_from_this();
  for (;;) {
    // Checked before a path is taken, so when the library turns busy the remaining paths stay
    // queued for the next run.
    if (!currentlyIdling_.load()) break;
    QString path;
    {
      std::lock_guard lock(queueMutex_);
      if (loadQueue_.isEmpty()) break;
      path = loadQueue_.takeFirst();
    }
    Ref<MovieEntry> entry;
    {
      std::lock_guard lock(entryMutex_);
      entry = movieMetaData_.value(path);
    }
    if (!entry) continue;  // removed while queued
    if (beforeFillHook_) beforeFillHook_(path);
    ++moviesOpened_;
    // The slow read runs with no lock held, so the views can go on reading the list. The record is
    // shared and constant because the posted call may run after the loader has moved on to the
    // next movie.
    auto details = std::make_shared<const MovieEntryDetails>(readMovieEntryDetails(path));
    performOnMainThread(
        [weak, entry, details] {
          if (auto self = std::static_pointer_cast<MovieLibraryDataSource>(weak.lock()))
            self->applyLoadedDetails(entry, *details);
        },
        false);
  }
  // The views learn that the run ended, then the cache takes the entries' state at that time.
  quint64 generation = 0;
  QList<Ref<MovieEntry>> snapshot;
  // This call is posted after those that apply the details, and relies on calls being served in
  // posting order for the snapshot to contain them. Waiting also keeps the two captured locals
  // valid while the main thread fills them.
  callOnMainThreadAndWait([this, &snapshot, &generation] {
    // The run still counts as active here, so an observer that calls startLoadThread starts
    // nothing; loadThreadDone makes up for it afterwards.
    NotificationCenter::defaultCenter().post(kMovieCacheNumberMoviesChangedNotification);
    snapshot = cacheSnapshot(&generation);
  });
  // Generations start at 1, so 0 means the call never ran because the library is being destroyed,
  // and the empty snapshot must not overwrite the cache.
  if (generation != 0) saveEntriesToCache(snapshot, generation);
  // Cleared after the cache write, so when waitForLoader returns, the write of this run has
  // already been attempted.
  previewThreadRunning_ = false;
  // Paths queued while the run was ending are taken up by a new run.
  performOnMainThread(
      [weak] {
        if (auto self = std::static_pointer_cast<MovieLibraryDataSource>(weak.lock())) self->loadThreadDone();
      },
      false);
}

void MovieLibraryDataSource::applyLoadedDetails(const Ref<MovieEntry>& entry, const MovieEntryDetails& details) {
  {
    // Only an entry still listed takes its details (it may have been removed or renamed).
    std::lock_guard lock(entryMutex_);
    // The path is read from the entry now, not from the queue: a renamed entry is found under its
    // new path and takes its details, while one replaced by a new entry under the same path is
    // rejected.
    if (movieMetaData_.value(entry->path()) != entry) return;
  }
  applyMovieEntryDetails(*entry, details);
  NotificationCenter::defaultCenter().post(kMovieCacheMetadataChangedNotification);
}

void MovieLibraryDataSource::loadThreadDone() {
  // This does not loop on its own, because startLoadThread returns when the queue is empty.
  if (currentlyIdling_.load()) startLoadThread();
}

void MovieLibraryDataSource::callOnMainThreadAndWait(std::function<void()> fn) {
  auto call = std::make_shared<MainCall>();
  {
    std::lock_guard lock(stopMutex_);
    // Returns without running fn, so callers must be able to tell from their own untouched result
    // that nothing happened.
    if (stopping_) return;
    pendingCall_ = call;
  }
  const WeakRef<Object> weak = weak_from_this();
  performOnMainThread(
      [weak, call, fn = std::move(fn)] {
        // A library being destroyed runs no call; its destructor has released the loader.
        if (auto alive = weak.lock()) fn();
        call->finish();
      },
      false);
  {
    std::unique_lock lock(call->mutex);
    // The predicate covers a call that finished before the wait began, as well as spurious
    // wakeups.
    call->cv.wait(lock, [&] { return call->done; });
  }
  std::lock_guard lock(stopMutex_);
  pendingCall_.reset();
}

// ---- the cache ------------------------------------------------------------------------------------

QList<Ref<MovieEntry>> MovieLibraryDataSource::cacheSnapshot(quint64* generation) {
  QList<Ref<MovieEntry>> snapshot;
  std::lock_guard lock(entryMutex_);
  snapshot.reserve(movieMetaData_.size());
  for (const QString& path : movieEntries_)
    if (const auto& entry = movieMetaData_.value(path)) snapshot.append(entry->fullCopy());
  *generation = ++snapshotGeneration_;
  return snapshot;
}

void MovieLibraryDataSource::saveEntriesToCache(const QList<Ref<MovieEntry>>& snapshot, quint64 generation) {
  if (locations_.cacheFolder.isEmpty()) return;
  std::lock_guard lock(cacheMutex_);
  // Suppose the loader holds snapshot 5 and a removal on the main thread then takes and writes 6.
  // When the loader gets the lock, 5 <= 6 ends its write, and the removed movie does not come back
  // into the file.
  if (generation <= writtenGeneration_) return;  // a newer state is already on disk
  if (!writeMovieEntriesCache(locations_.cacheFolder, snapshot)) {
    // A failed write leaves writtenGeneration_ unchanged, so the file still counts as being at the
    // older state and a later snapshot is written as usual.
    logLine(QStringLiteral("writing the movie library cache %1 failed").arg(movieEntriesCachePath(locations_.cacheFolder)));
    return;
  }
  writtenGeneration_ = generation;
  ++cacheWrites_;
}

}  // namespace tvx
