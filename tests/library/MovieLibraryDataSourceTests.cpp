// The movie library over a temporary recordings folder: what it lists, what its loader fills
// while idle (and only then), the cache across launches, the folder watch, renames and removals
// while the loader runs, and damaged files.

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include "LibraryFixtures.h"
#include "composition/CompositionNotifications.h"
#include "library/MovieLibraryFolder.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/movie/MovieRecovery.h"

namespace tvx {
namespace {

using namespace tvx::test;

class MovieLibraryTest : public LibraryFolderFixture {};

QStringList names(const MovieLibraryDataSource& library) {
  QStringList out;
  for (const QString& p : library.moviePaths()) out.append(QFileInfo(p).fileName());
  return out;
}

TEST_F(MovieLibraryTest, ListsMoviesAndFillsThemOnlyWhileIdle) {
  colourMovie(at("b wide.mp4"), "64x36", "2.4");
  colourMovie(at("C tall.mov"), "48x64");
  writerRecording(at("a recording.mov"), 80, 45, 1499);
  ffmpegMovie(at("sound.mov"), {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac"});
  writeBytes(at("notes.mov"), "these are notes, not a movie\n");
  const QByteArray whole = readBytes(at("b wide.mp4"));
  writeBytes(at("truncated.mp4"), whole.left(whole.size() / 3));
  colourMovie(at(".hidden.mov"));
  writeBytes(at("readme.txt"), "text");

  LibraryNotificationCounter counter;
  auto library = makeLibrary();
  EXPECT_EQ(names(*library),
            (QStringList{"a recording.mov", "b wide.mp4", "C tall.mov", "notes.mov", "sound.mov", "truncated.mp4"}));
  EXPECT_EQ(counter.number, 1);
  // Busy at creation: nothing is opened.
  EXPECT_EQ(library->loaderRunsStarted(), 0);
  EXPECT_EQ(library->loadQueue().size(), 6);
  for (const QString& p : library->moviePaths()) EXPECT_FALSE(library->entryForPath(p)->infoLoaded());

  loadAll(*library);
  EXPECT_EQ(library->loaderRunsStarted(), 1);
  EXPECT_EQ(library->moviesOpened(), 6);
  EXPECT_EQ(counter.metadata, 6);
  EXPECT_EQ(counter.number, 2);
  for (const QString& p : library->moviePaths()) EXPECT_TRUE(library->entryForPath(p)->infoLoaded()) << p.toStdString();

  auto recording = library->entryForPath(at("a recording.mov"));
  EXPECT_FALSE(recording->isBroken());
  EXPECT_EQ(recording->duration(), 2);  // 1,499 / 600 rounded
  EXPECT_EQ(recording->numberVideoTracks(), 1);  // the mouse layer is not counted
  EXPECT_EQ(recording->numberAudioTracks(), 1);
  EXPECT_EQ(recording->dimensions(), QSizeF(80, 45));
  EXPECT_EQ(recording->previewImage().deviceIndependentSize(), QSizeF(120, 67.5));
  const QImage thumb = recording->previewImage();
  const QRgb middle = thumb.pixel(thumb.width() / 2, thumb.height() / 2);
  EXPECT_GT(qBlue(middle), 180);  // upright picture of the screen, not of the mouse layer
  EXPECT_EQ(library->entryForPath(at("C tall.mov"))->previewImage().deviceIndependentSize(), QSizeF(90, 120));

  auto sound = library->entryForPath(at("sound.mov"));
  EXPECT_FALSE(sound->isBroken());
  EXPECT_FALSE(sound->hasPreviewImage());
  EXPECT_EQ(sound->duration(), 0);
  EXPECT_EQ(sound->numberAudioTracks(), 0);
  EXPECT_TRUE(library->entryForPath(at("notes.mov"))->isBroken());
  EXPECT_TRUE(library->entryForPath(at("truncated.mp4"))->isBroken());

  // The cache holds every entry; a new launch takes them as they are and opens no movie.
  EXPECT_EQ(library->cacheWrites(), 1);
  EXPECT_EQ(readMovieEntriesCache(cache_, folder_).size(), 6);
  LibraryNotificationCounter again;
  auto relaunched = makeLibrary();
  loadAll(*relaunched);
  EXPECT_EQ(relaunched->moviesOpened(), 0);
  EXPECT_EQ(relaunched->loaderRunsStarted(), 0);
  EXPECT_EQ(relaunched->cacheWrites(), 0);
  EXPECT_EQ(relaunched->entryForPath(at("a recording.mov"))->previewImage().deviceIndependentSize(), QSizeF(120, 67.5));
  EXPECT_TRUE(relaunched->entryForPath(at("notes.mov"))->isBroken());
}

// A journalled recording of two seconds in `folder`, its writer alive (checkpointed, not closed).
std::unique_ptr<MovieWriter> journalledRecording(const QString& path) {
  MovieWriterOptions options;
  options.journal = true;
  options.exclusive = true;
  auto movie = MovieWriter::create(path, options);
  if (!movie) return nullptr;
  MovieTrackWriter* screen = movie->addTrack(TrackKind::Video, 600);
  screen->setName("Desktop Video");
  screen->setDimensions(64, 48);
  VideoEncoderSettings s;
  s.codec = fourCC("rle ");
  s.width = 64;
  s.height = 48;
  auto encoder = VideoEncoder::create(s);
  const uint32_t desc = screen->addSampleDescription(encoder->sampleDescription());
  auto buffer = FrameBuffer::create(64, 48);
  std::vector<EncodedSample> out;
  for (int i = 0; i < 20; ++i) {
    buffer->fill(0xff2040e0u + uint32_t(i));
    encoder->encode(*buffer, i * 60, false, &out);
  }
  appendEncodedSamples(screen, out, desc);
  movie->setRecoveryExtent(1200);
  movie->checkpoint();
  movie->waitForSync();
  return movie;
}

// A recording whose recorder died is a movie again once the library scans (with one log line)
// and loads as any other; one whose recorder still writes is no movie yet and is listed when it
// has ended.
TEST_F(MovieLibraryTest, TheScanRebuildsARecordingWhoseRecorderDiedAndLeavesOneBeingRecorded) {
  {
    auto dead = journalledRecording(dir_.filePath("killed.mov"));
    ASSERT_TRUE(dead);
    // What the files are when its process is killed now.
    ASSERT_TRUE(QFile::copy(dir_.filePath("killed.mov"), at("killed.mov")));
    ASSERT_TRUE(QFile::copy(dir_.filePath(".killed.mov.journal"), at(".killed.mov.journal")));
  }
  // A movie beside a journal that cannot be used (noise): set aside, never listed, never retried.
  ASSERT_TRUE(QFile::copy(at("killed.mov"), at("damaged.mov")));
  {
    QFile noise(at(".damaged.mov.journal"));
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    noise.write(QByteArray(5000, 'T'));
  }
  auto live = journalledRecording(at("live.mov"));
  ASSERT_TRUE(live);
  LogCapture log;
  auto library = makeLibrary();
  // The rebuild runs off the main thread: the movie is listed once it is done.
  EXPECT_EQ(names(*library), QStringList{});
  library->waitForRecovery();
  EXPECT_EQ(names(*library), QStringList{"killed.mov"});
  EXPECT_EQ(log.lines().filter("ended without being finished").size(), 2) << log.lines().join('\n').toStdString();
  EXPECT_TRUE(log.contains(at("killed.mov")));
  EXPECT_FALSE(QFile::exists(at(".killed.mov.journal")));
  loadAll(*library);
  auto killed = library->entryForPath(at("killed.mov"));
  ASSERT_TRUE(killed);
  EXPECT_TRUE(killed->infoLoaded());
  EXPECT_FALSE(killed->isBroken());
  EXPECT_EQ(killed->duration(), 2);
  EXPECT_EQ(killed->dimensions(), QSizeF(64, 48));
  EXPECT_TRUE(killed->hasPreviewImage());

  EXPECT_EQ(log.lines().filter("cannot be rebuilt").size(), 1) << log.lines().join('\n').toStdString();
  EXPECT_TRUE(QFile::exists(QDir(at(MovieRecovery::kSetAsideFolder)).filePath("damaged.mov")));

  ASSERT_TRUE(live->close());
  library->doScan();
  EXPECT_EQ(names(*library), (QStringList{"killed.mov", "live.mov"}));
  library->waitForRecovery();
  EXPECT_EQ(log.lines().filter("ended without being finished").size(), 2);
}

TEST_F(MovieLibraryTest, RescansAddRemoveAndRewriteTheCacheOnlyOnChange) {
  colourMovie(at("one.mov"));
  colourMovie(at("two.mov"));
  auto library = makeLibrary();
  loadAll(*library);
  ASSERT_EQ(library->cacheWrites(), 1);

  LibraryNotificationCounter counter;
  library->doScan();  // identical: no adds, no removes, no write
  EXPECT_EQ(counter.number, 1);
  EXPECT_EQ(library->cacheWrites(), 1);
  EXPECT_EQ(library->loaderRunsStarted(), 1);

  ASSERT_TRUE(QFile::remove(at("one.mov")));
  library->doScan();
  EXPECT_EQ(names(*library), QStringList{"two.mov"});
  EXPECT_EQ(library->cacheWrites(), 2);
  const auto cached = readMovieEntriesCache(cache_, folder_);
  ASSERT_EQ(cached.size(), 1);
  EXPECT_EQ(cached[0]->path(), at("two.mov"));

  // A replaced file is loaded again at the next launch; a new one is added unloaded and loaded.
  colourMovie(at("two.mov"), "32x32");
  colourMovie(at("three.mov"));
  auto relaunched = makeLibrary();
  EXPECT_EQ(names(*relaunched), (QStringList{"three.mov", "two.mov"}));
  EXPECT_FALSE(relaunched->entryForPath(at("two.mov"))->infoLoaded());
  loadAll(*relaunched);
  EXPECT_EQ(relaunched->moviesOpened(), 2);
  EXPECT_EQ(relaunched->entryForPath(at("two.mov"))->dimensions(), QSizeF(32, 32));

  // An empty folder: no movies, one number-changed notice per scan.
  ASSERT_TRUE(QFile::remove(at("two.mov")));
  ASSERT_TRUE(QFile::remove(at("three.mov")));
  LibraryNotificationCounter empty;
  relaunched->doScan();
  relaunched->doScan();
  EXPECT_EQ(relaunched->numberOfMovies(), 0);
  EXPECT_EQ(empty.number, 2);
}

TEST_F(MovieLibraryTest, DamagedCacheIsIgnoredAndRebuilt) {
  colourMovie(at("one.mov"));
  {
    auto library = makeLibrary();
    loadAll(*library);
  }
  const QString file = movieEntriesCachePath(cache_);
  const QByteArray good = readBytes(file);
  writeBytes(file, good.left(good.size() / 2));
  auto library = makeLibrary();
  EXPECT_EQ(names(*library), QStringList{"one.mov"});
  EXPECT_FALSE(library->entryForPath(at("one.mov"))->infoLoaded());
  loadAll(*library);
  EXPECT_EQ(library->moviesOpened(), 1);
  EXPECT_EQ(readMovieEntriesCache(cache_, folder_).size(), 1);
}

TEST_F(MovieLibraryTest, IdleOffMidRunLeavesTheRestForLaterWithOneThread) {
  for (const char* n : {"a.mov", "b.mov", "c.mov", "d.mov"}) colourMovie(at(n));
  auto library = makeLibrary();
  LoaderGate gate;
  std::atomic<int> filled{0};
  QString first;
  library->setBeforeFillHook([&](const QString& path) {
    if (++filled == 1) {
      first = path;
      gate.arriveAndWait();
    }
  });
  library->setCurrentlyIdling(true);
  gate.waitForArrival();
  EXPECT_TRUE(library->previewThreadRunning());
  library->startLoadThread();  // during a run: no second thread
  library->doScan();
  EXPECT_EQ(library->loaderRunsStarted(), 1);
  library->setCurrentlyIdling(false);
  gate.open();
  library->waitForLoader();
  EXPECT_EQ(library->moviesOpened(), 1);
  EXPECT_EQ(library->loadQueue().size(), 3);
  EXPECT_FALSE(library->loadQueue().contains(first));
  for (const QString& p : library->moviePaths()) EXPECT_EQ(library->entryForPath(p)->infoLoaded(), p == first);

  loadAll(*library);
  EXPECT_EQ(library->loaderRunsStarted(), 2);
  EXPECT_EQ(library->moviesOpened(), 4);
  for (const QString& p : library->moviePaths()) EXPECT_TRUE(library->entryForPath(p)->infoLoaded());

  // Playback switches idle through its two notifications, from any sender.
  NotificationCenter::defaultCenter().post(kDidStartPlayNotification);
  EXPECT_FALSE(library->currentlyIdling());
  NotificationCenter::defaultCenter().post(kDidStopPlayNotification);
  EXPECT_TRUE(library->currentlyIdling());
}

TEST_F(MovieLibraryTest, EntryRemovedOrRenamedWhileItLoads) {
  colourMovie(at("gone.mov"));
  colourMovie(at("moved.mov"));
  colourMovie(at("queued.mov"));
  auto library = makeLibrary();
  LoaderGate gate;
  library->setBeforeFillHook([&](const QString& path) {
    if (path == at("gone.mov")) gate.arriveAndWait();
  });
  library->setCurrentlyIdling(true);
  gate.waitForArrival();
  // The entry being read is removed; a queued one and one whose turn comes are renamed.
  auto goneEntry = library->entryForPath(at("gone.mov"));
  ASSERT_TRUE(QFile::remove(at("gone.mov")));
  library->doScan();
  ASSERT_TRUE(QFile::rename(at("queued.mov"), at("0 first.mov")));
  EXPECT_TRUE(library->renameEntry(*library->entryForPath(at("queued.mov")), "0 first.mov"));
  gate.open();
  library->waitForLoader();
  ASSERT_TRUE(serveUntil([&] { return library->loadQueue().isEmpty() && !library->previewThreadRunning(); }));
  library->waitForLoader();
  EXPECT_EQ(names(*library), (QStringList{"0 first.mov", "moved.mov"}));
  EXPECT_FALSE(goneEntry->infoLoaded());  // its details were not applied
  EXPECT_TRUE(library->entryForPath(at("0 first.mov"))->infoLoaded());
  const auto cached = readMovieEntriesCache(cache_, folder_);
  EXPECT_EQ(cached.size(), 2);
}

TEST_F(MovieLibraryTest, RenameKeepsDetailsAndResorts) {
  colourMovie(at("a.mov"));
  colourMovie(at("b.mov"));
  auto library = makeLibrary();
  loadAll(*library);
  auto a = library->entryForPath(at("a.mov"));
  const QByteArray thumb = a->previewImageData();
  ASSERT_TRUE(QFile::rename(at("a.mov"), at("c.mov")));
  ASSERT_TRUE(library->renameEntry(*a, "c.mov"));
  EXPECT_EQ(names(*library), (QStringList{"b.mov", "c.mov"}));
  EXPECT_EQ(a->path(), at("c.mov"));
  EXPECT_EQ(a->displayName(), "c.mov");
  EXPECT_EQ(a->previewImageData(), thumb);
  EXPECT_EQ(library->entryForPath(at("c.mov")), a);
  EXPECT_FALSE(library->entryForPath(at("a.mov")));
  // Onto another listed entry, or for an entry that is not listed: refused, nothing changes.
  EXPECT_FALSE(library->renameEntry(*a, "b.mov"));
  auto stranger = alloc<MovieEntry>();
  stranger->initWithPath(at("b.mov"));
  EXPECT_FALSE(library->renameEntry(*stranger, "d.mov"));
  EXPECT_EQ(names(*library), (QStringList{"b.mov", "c.mov"}));
  library->doScan();  // the files agree
  EXPECT_EQ(library->moviesOpened(), 2);
}

TEST_F(MovieLibraryTest, VisibleEntriesMoveToTheFrontOfTheQueue) {
  for (const char* n : {"a.mov", "b.mov", "c.mov"}) colourMovie(at(n));
  auto library = makeLibrary();
  // The queue is in listing order; the shown entries move to its front.
  ASSERT_EQ(library->loadQueue().size(), 3);
  EXPECT_EQ(library->movieEntryAtIndex(2)->path(), at("c.mov"));
  EXPECT_EQ(library->loadQueue().first(), at("c.mov"));
  library->prioritizeMovieEntry(*library->entryForPath(at("b.mov")));
  EXPECT_EQ(library->loadQueue().mid(0, 2), (QStringList{at("b.mov"), at("c.mov")}));
  EXPECT_FALSE(library->movieEntryAtIndex(3));
  EXPECT_FALSE(library->movieEntryAtIndex(-1));

  // Sorting by the views' keys.
  loadAll(*library);
  const auto byName = library->allEntriesSortedUsingDescriptors({{"displayName", false}});
  ASSERT_EQ(byName.size(), 3);
  EXPECT_EQ(byName[0]->displayName(), "c.mov");
}

TEST_F(MovieLibraryTest, WatchRescansOnlyWhileIdle) {
  FakeClock clock;
  ScopedClock installed(clock);
  auto library = makeLibrary(&clock);
  EXPECT_FALSE(library->observerRegistered());
  library->setCurrentlyIdling(true);
  ASSERT_TRUE(library->observerRegistered());

  LibraryNotificationCounter counter;
  colourMovie(at("new.mov"));
  colourMovie(at("other.mov"));
  // The folder's change notices become one scan 0.2 s after the first.
  ASSERT_TRUE(serveUntil([&] { return clock.pendingTimers() > 0; }));
  EXPECT_EQ(library->numberOfMovies(), 0);
  clock.advance(0.19);
  EXPECT_EQ(library->numberOfMovies(), 0);
  clock.advance(0.02);
  EXPECT_EQ(names(*library), (QStringList{"new.mov", "other.mov"}));
  EXPECT_EQ(counter.number, 1);
  library->waitForLoader();

  // Busy: the watch is off, a change waits for the next scan.
  library->setCurrentlyIdling(false);
  EXPECT_FALSE(library->observerRegistered());
  ASSERT_TRUE(QFile::remove(at("new.mov")));
  test::drainEvents();
  clock.advance(1);
  EXPECT_EQ(library->numberOfMovies(), 2);
  library->setCurrentlyIdling(true);
  ASSERT_TRUE(QFile::remove(at("other.mov")));
  ASSERT_TRUE(serveUntil([&] { return clock.pendingTimers() > 0; }));
  clock.advance(0.2);
  EXPECT_EQ(library->numberOfMovies(), 0);
  library->waitForLoader();
}

TEST_F(MovieLibraryTest, MissingFolderIsLoggedAndWatchStaysOff) {
  ASSERT_TRUE(QDir(folder_).removeRecursively());
  LogCapture log;
  auto library = makeLibrary();
  library->setCurrentlyIdling(true);
  EXPECT_FALSE(library->observerRegistered());
  EXPECT_EQ(library->numberOfMovies(), 0);
  EXPECT_TRUE(log.lines().contains("Tavolux movies directory did not exist, cannot register for FSChangeEvents."));
}

// Damaged files of every kind: the loader marks them and goes on.
TEST_F(MovieLibraryTest, HostileFilesNeverStopTheLoader) {
  writerRecording(at("good.mov"), 32, 18, 600);
  const QByteArray good = readBytes(at("good.mov"));
  const qsizetype moov = good.indexOf("moov") - 4;
  ASSERT_GT(moov, 0);
  QRandomGenerator rng(7);
  for (int i = 0; i < 24; ++i) {
    QByteArray damaged = good;
    for (int k = 0; k < 6; ++k) damaged[moov + qsizetype(rng.bounded(int(good.size() - moov)))] = char(rng.bounded(256));
    writeBytes(at(QStringLiteral("damaged%1.mov").arg(i, 2, 10, QLatin1Char('0'))), damaged);
  }
  for (qsizetype cut : {qsizetype(0), qsizetype(8), moov + 20, good.size() - 9})
    writeBytes(at(QStringLiteral("cut%1.mov").arg(cut)), good.left(cut));
  // A sample table whose counts reach far beyond its atom.
  const auto u32 = [](uint32_t v) {
    QByteArray a;
    for (int s = 24; s >= 0; s -= 8) a.append(char(v >> s));
    return a;
  };
  const auto atom = [&](const char* type, const QByteArray& payload) { return u32(payload.size() + 8) + type + payload; };
  QByteArray stbl = atom("stsd", u32(0) + u32(0)) + atom("stts", u32(0) + u32(0x20000000)) +
                    atom("stsz", u32(0) + u32(0) + u32(0x40000000));
  QByteArray trak = atom("trak", atom("tkhd", u32(1) + QByteArray(80, '\0')) +
                                     atom("mdia", atom("mdhd", QByteArray(12, '\0') + u32(600) + u32(600) + u32(0)) +
                                                      atom("hdlr", u32(0) + "mhlrvide" + QByteArray(13, '\0')) +
                                                      atom("minf", atom("stbl", stbl))));
  writeBytes(at("counts.mov"), atom("moov", atom("mvhd", QByteArray(12, '\0') + u32(600) + u32(600) + QByteArray(80, '\0')) + trak));

  auto library = makeLibrary();
  ASSERT_EQ(library->numberOfMovies(), 24 + 4 + 2);
  loadAll(*library);
  for (const QString& p : library->moviePaths()) EXPECT_TRUE(library->entryForPath(p)->infoLoaded()) << p.toStdString();
  EXPECT_FALSE(library->entryForPath(at("good.mov"))->isBroken());
  EXPECT_TRUE(library->entryForPath(at("counts.mov"))->isBroken());
  EXPECT_TRUE(library->entryForPath(at("cut0.mov"))->isBroken());
}

}  // namespace
}  // namespace tvx
