// The recorder's writes past the page cache: the movie is the same file on every write path
// (at once, in the background through the page cache, past it, a file system that refuses it,
// a refused or cut-short write), read back by ffprobe and our reader; a writer killed at any
// moment leaves a journal whose every sample is intact in the file; a write that fails fails
// the movie as before, keeping what was written.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "MonoPcmSound.h"
#include "MovieTestSupport.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieJournal.h"
#include "platform/movie/MovieRecovery.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"

namespace tvx {
namespace {

namespace journal = movie_journal;
constexpr size_t kBlock = MovieWriter::kDirectWriteBytes;

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sample n of the picture track: its size crosses, meets and misses the writer's block edges
// (a byte, a block less or more a few, two blocks and one), its bytes tell it from every other.
size_t pictureSize(int n) {
  static const size_t sizes[] = {1,          4095,           4097,      300000, kBlock - 100, kBlock, kBlock + 5000,
                                 777,        2 * kBlock + 1, 65536,     3,      kBlock - 36,  1500000};
  return sizes[size_t(n) % std::size(sizes)];
}
QByteArray pictureBytes(int n) {
  QByteArray b(qsizetype(pictureSize(n)), '\0');
  uint32_t x = uint32_t(n) * 2654435761u + 7;
  for (char& c : b) c = char((x = x * 1664525u + 1013904223u) >> 24);
  return b;
}

QByteArray pictureDescription() {
  VideoEncoderSettings s;
  s.codec = fourCC("rle ");
  s.width = 64;
  s.height = 48;
  return VideoEncoder::create(s)->sampleDescription();
}

// A recording's shape: pictures of pictureSize, sound between them, a checkpoint now and then
// (with a journal); `pictures` pictures in all. Answers false at the first call that failed.
struct Writing {
  MovieWriter* movie = nullptr;
  MovieTrackWriter* video = nullptr;
  MovieTrackWriter* sound = nullptr;
  uint32_t videoDescription = 0, soundDescription = 0;
  std::atomic<int> appended{0};

  void begin(MovieWriter& m) {
    movie = &m;
    video = m.addTrack(TrackKind::Video, 600);
    video->setDimensions(64, 48);
    videoDescription = video->addSampleDescription(pictureDescription());
    sound = m.addTrack(TrackKind::Sound, 8000);
    soundDescription = sound->addSampleDescription(makeSoundSampleDescription(test::monoPcm16(8000)));
  }
  bool picture(int n) {
    if (!video->appendSample(pictureBytes(n), 60, {n % 10 == 0, false}, videoDescription)) return false;
    appended = n + 1;
    if (n % 3 == 1) {
      const QByteArray pcm(2 * 801, char(n));
      if (!sound->appendSamples(pcm.constData(), size_t(pcm.size()), 801, 1, soundDescription)) return false;
    }
    return n % 4 != 3 || movie->checkpoint();
  }
  bool pictures(int count) {
    for (int n = 0; n < count; ++n)
      if (!picture(n)) return false;
    return true;
  }
};

// Every picture (1-based in the reader) of the movie's first track is the one appended at its place; `count` of them.
void expectPictures(const QString& file, uint64_t count) {
  QString error;
  auto movie = MovieFile::open(file, &error);
  ASSERT_TRUE(movie) << error.toStdString();
  MovieTrack* video = movie->track(0);
  ASSERT_TRUE(video);
  ASSERT_EQ(video->sampleCount(), count);
  for (uint64_t i = 0; i < count; ++i) {
    QByteArray bytes;
    ASSERT_TRUE(video->readSample(i + 1, &bytes, &error)) << i << ": " << error.toStdString();
    ASSERT_TRUE(bytes == pictureBytes(int(i))) << "picture " << i << " of " << file.toStdString();
  }
}

// ffprobe's packets of the picture stream: each at its place in the file with its bytes.
void expectPacketsInFile(const QString& file, int count) {
  const QJsonObject probe = test::ffprobe(file, {"-show_packets", "-select_streams", "v:0"});
  const QJsonArray packets = probe["packets"].toArray();
  ASSERT_EQ(packets.size(), count);
  const QByteArray bytes = readFile(file);
  for (int i = 0; i < count; ++i) {
    const QJsonObject p = packets[i].toObject();
    const qsizetype pos = p["pos"].toString().toLongLong(), size = p["size"].toString().toLongLong();
    ASSERT_EQ(size, qsizetype(pictureSize(i))) << "packet " << i;
    ASSERT_TRUE(bytes.mid(pos, size) == pictureBytes(i)) << "packet " << i << " at " << pos;
  }
}

class MovieDirectWriteTest : public ::testing::Test {
 protected:
  void TearDown() override { MovieWriter::setDirectWriteHooksForTests({}); }
  QTemporaryDir dir;
};

// The same calls make the same file however its bytes reach it. The folder is on a disk file
// system (the test's temporary folder) or a memory one (/dev/shm), whichever way it takes
// writes past its cache; the hooks stand for a file system that refuses them at the open or at
// a write, and for a write cut short.
TEST_F(MovieDirectWriteTest, EveryWritePathMakesTheSameMovie) {
  constexpr int kPictures = 40;
  enum class Hook { None, OpenRefused, FirstWriteRefused, ThirdWriteRefused, WriteCutShort };
  struct Case {
    const char* name;
    bool background, pastPageCache;
    Hook hook;
    bool inMemory;
    int pastCacheAtEnd;  // 1 yes, 0 no, -1 as the file system decides
  };
  const Case cases[] = {
      {"at once", false, false, Hook::None, false, 0},
      {"in the background through the page cache", true, false, Hook::None, false, 0},
      {"past the page cache", true, true, Hook::None, false, 1},
      {"past the page cache, no journal", true, true, Hook::None, false, 1},
      {"in memory", true, true, Hook::None, true, -1},
      {"the open refused", true, true, Hook::OpenRefused, false, 0},
      {"the first write refused", true, true, Hook::FirstWriteRefused, false, 0},
      {"the third write refused", true, true, Hook::ThirdWriteRefused, false, 0},
      {"a write cut short", true, true, Hook::WriteCutShort, false, 0},
  };
  QTemporaryDir memory(QStringLiteral("/dev/shm/tavolux-test-XXXXXX"));
  ASSERT_TRUE(memory.isValid());
  QByteArray reference;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int writes = 0;
    bool cut = false;
    MovieWriter::DirectWriteHooks hooks;
    if (c.hook == Hook::OpenRefused)
      hooks.open = [](int) {
        errno = EINVAL;
        return -1;
      };
    if (c.hook != Hook::None && c.hook != Hook::OpenRefused)
      hooks.write = [&, hook = c.hook](int fd, const void* data, size_t size, uint64_t at) -> ssize_t {
        ++writes;
        if ((hook == Hook::FirstWriteRefused && writes == 1) || (hook == Hook::ThirdWriteRefused && writes == 3)) {
          errno = EINVAL;
          return -1;
        }
        // About half of a write of several blocks reaches the file, and less than that is
        // said (the rest goes through the page cache, from an offset inside a block).
        if (hook == Hook::WriteCutShort && !cut && size >= 3 * 4096) {
          cut = true;
          const ssize_t n = ::pwrite(fd, data, size / 2 / 4096 * 4096, off_t(at));
          return n > 1000 ? n - 1000 : n;
        }
        return ::pwrite(fd, data, size, off_t(at));
      };
    MovieWriter::setDirectWriteHooksForTests(hooks);
    const QString file = QDir(c.inMemory ? memory.path() : dir.path()).filePath(QStringLiteral("%1.mov").arg(&c - cases));
    MovieWriterOptions options;
    options.journal = QByteArray(c.name).indexOf("no journal") < 0;
    options.writeInBackground = c.background;
    options.pastPageCache = c.pastPageCache;
    auto movie = MovieWriter::create(file, options);
    ASSERT_TRUE(movie);
    Writing w;
    w.begin(*movie);
    ASSERT_TRUE(w.pictures(kPictures));
    movie->waitForSync();
    if (c.pastCacheAtEnd >= 0) {
      EXPECT_EQ(movie->writesPastPageCache(), c.pastCacheAtEnd == 1);
    }
    ASSERT_TRUE(movie->close());
    if (c.hook == Hook::ThirdWriteRefused) {
      EXPECT_EQ(writes, 3);
    }
    if (c.hook == Hook::WriteCutShort) {
      EXPECT_TRUE(cut);
    }
    MovieWriter::setDirectWriteHooksForTests({});
    const QByteArray bytes = test::withoutDates(readFile(file));
    if (reference.isEmpty()) {
      reference = bytes;
      expectPacketsInFile(file, kPictures);
      expectPictures(file, kPictures);
    } else {
      EXPECT_EQ(bytes.size(), reference.size());
      EXPECT_TRUE(bytes == reference);
    }
    EXPECT_FALSE(QFile::exists(QFileInfo(file).dir().filePath(MovieWriter::journalNameFor(QFileInfo(file).fileName()))));
  }
}

// Which path a writer takes: past the page cache on a disk file system, through it where the
// open was refused, until a refused write, or without the option.
TEST_F(MovieDirectWriteTest, TheWriterSaysWhichWayItWrites) {
  struct Case {
    const char* name;
    bool pastPageCache, refuseOpen, refuseWrite;
    bool beforeWriting, afterAWrite;
  };
  for (const Case& c : {Case{"past the page cache", true, false, false, true, true},
                        Case{"not asked", false, false, false, false, false},
                        Case{"the open refused", true, true, false, false, false},
                        Case{"a write refused", true, false, true, true, false}}) {
    SCOPED_TRACE(c.name);
    MovieWriter::DirectWriteHooks hooks;
    if (c.refuseOpen)
      hooks.open = [](int) {
        errno = EINVAL;
        return -1;
      };
    if (c.refuseWrite)
      hooks.write = [](int, const void*, size_t, uint64_t) -> ssize_t {
        errno = EINVAL;
        return -1;
      };
    MovieWriter::setDirectWriteHooksForTests(hooks);
    MovieWriterOptions options;
    options.journal = true;
    options.writeInBackground = true;
    options.pastPageCache = c.pastPageCache;
    auto movie = MovieWriter::create(dir.filePath(QStringLiteral("way.mov")), options);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->writesPastPageCache(), c.beforeWriting);
    Writing w;
    w.begin(*movie);
    ASSERT_TRUE(w.pictures(4));  // a checkpoint: what is staged is written
    movie->waitForSync();
    EXPECT_EQ(movie->writesPastPageCache(), c.afterAWrite);
    ASSERT_TRUE(movie->close());
    MovieWriter::setDirectWriteHooksForTests({});
    expectPictures(dir.filePath(QStringLiteral("way.mov")), 4);
    QFile::remove(dir.filePath(QStringLiteral("way.mov")));
  }
}

// The movie and its journal copied while the writer goes on, as a process killed at that
// moment leaves them (the journal first: what it names was on the disk before the movie's copy
// began). Each copy rebuilds into a movie whose pictures are every one its journal names, each
// with the bytes appended: a block written again never spoils bytes named before, and no
// record names bytes still staged.
TEST_F(MovieDirectWriteTest, AKilledWriterLeavesEveryNamedPictureIntact) {
  constexpr int kPictures = 60;
  MovieWriterOptions options;
  options.journal = true;
  options.writeInBackground = true;
  const QString name = QStringLiteral("live.mov");
  auto movie = MovieWriter::create(dir.filePath(name), options);
  ASSERT_TRUE(movie);
  ASSERT_TRUE(movie->writesPastPageCache()) << "the test's folder takes no writes past the page cache";
  Writing w;
  w.begin(*movie);
  std::mutex m;
  std::condition_variable progressed;
  std::atomic<bool> ok{true};
  std::thread writer([&] {
    for (int n = 0; n < kPictures && ok; ++n) {
      ok = w.picture(n);
      std::lock_guard lock(m);
      progressed.notify_all();
    }
    std::lock_guard lock(m);
    progressed.notify_all();
  });
  std::vector<QString> copies;
  for (int at = 4; at < kPictures; at += 5) {
    {
      std::unique_lock lock(m);
      progressed.wait(lock, [&] { return w.appended >= at || !ok; });
    }
    if (!ok) break;
    const QString folder = dir.filePath(QStringLiteral("at-%1").arg(at));
    QDir().mkpath(folder);
    ASSERT_TRUE(QFile::copy(dir.filePath(MovieWriter::journalNameFor(name)),
                            QDir(folder).filePath(MovieWriter::journalNameFor(name))));
    ASSERT_TRUE(QFile::copy(dir.filePath(name), QDir(folder).filePath(name)));
    copies.push_back(folder);
  }
  writer.join();
  ASSERT_TRUE(ok);
  ASSERT_TRUE(movie->close());
  expectPictures(dir.filePath(name), kPictures);
  ASSERT_GE(copies.size(), 8u);
  uint64_t lastNamed = 0;
  size_t rebuilt = 0;
  for (const QString& folder : copies) {
    SCOPED_TRACE(folder.toStdString());
    // The pictures the copied journal names.
    uint64_t named = 0;
    for (const auto& r : journal::readRecords(readFile(QDir(folder).filePath(MovieWriter::journalNameFor(name)))))
      if (r.type == journal::kSamples)
        if (const auto s = journal::Samples::decode(r.payload); s && s->id == 1) named += s->count;
    EXPECT_GE(named, lastNamed);
    lastNamed = named;
    if (named == 0) continue;  // killed before its first records: nothing to rebuild from
    ++rebuilt;
    const MovieRecoveryResult result =
        MovieRecovery::recover(folder, MovieWriter::journalNameFor(name),
                               [](const QByteArray&, const std::vector<QByteArray>&) { return std::optional<QByteArray>(); });
    ASSERT_EQ(result.outcome, MovieRecoveryResult::Outcome::Rebuilt) << result.error.toStdString();
    expectPictures(QDir(folder).filePath(name), named);
  }
  EXPECT_GT(lastNamed, 8u);
  EXPECT_GE(rebuilt, copies.size() - 2);
}

// A write past the page cache that fails (an I/O error at the third) fails the movie from the
// next append or checkpoint on with its errno; the close answers false and keeps the pictures
// written before it as a playable movie, each intact, and removes the journal.
TEST_F(MovieDirectWriteTest, AFailedWriteFailsTheMovieAndKeepsWhatWasWritten) {
  std::atomic<int> writes{0};
  std::atomic<uint64_t> reached{0};  // the end of the writes made before the failure
  MovieWriter::setDirectWriteHooksForTests(
      {{}, [&](int fd, const void* data, size_t size, uint64_t at) -> ssize_t {
         if (++writes >= 3) {
           errno = EIO;
           return -1;
         }
         const ssize_t n = ::pwrite(fd, data, size, off_t(at));
         if (n > 0) reached = std::max<uint64_t>(reached, at + uint64_t(n));
         return n;
       }});
  MovieWriterOptions options;
  options.journal = true;
  options.writeInBackground = true;
  const QString file = dir.filePath(QStringLiteral("failing.mov"));
  auto movie = MovieWriter::create(file, options);
  ASSERT_TRUE(movie);
  Writing w;
  w.begin(*movie);
  bool failed = false;
  for (int n = 0; n < 200 && !failed; ++n) {
    failed = !w.picture(n);
    if (n % 4 == 3) movie->waitForSync();  // the failure is the writer's by then
  }
  ASSERT_TRUE(failed);
  EXPECT_TRUE(movie->hasFailed());
  EXPECT_EQ(movie->failureErrorNumber(), EIO);
  QString error;
  EXPECT_FALSE(movie->close(&error));
  EXPECT_TRUE(error.contains(QStringLiteral("write"))) << error.toStdString();
  EXPECT_TRUE(movie->isPlayable());
  MovieWriter::setDirectWriteHooksForTests({});
  EXPECT_FALSE(QFile::exists(dir.filePath(MovieWriter::journalNameFor(QStringLiteral("failing.mov")))));
  QString why;
  auto kept = MovieFile::open(file, &why);
  ASSERT_TRUE(kept) << why.toStdString();
  const uint64_t count = kept->track(0)->sampleCount();
  EXPECT_GT(count, 0u);
  kept.reset();
  expectPictures(file, count);
  // Every kept picture lies in what the writes before the failure put in the file.
  const QJsonArray packets =
      test::ffprobe(file, {"-show_packets", "-select_streams", "v:0"})["packets"].toArray();
  ASSERT_EQ(packets.size(), qsizetype(count));
  for (const auto& p : packets) {
    const uint64_t end = p.toObject()["pos"].toString().toULongLong() + p.toObject()["size"].toString().toULongLong();
    EXPECT_LE(end, reached.load());
  }
  EXPECT_TRUE(test::runFfmpeg({"-xerror", "-i", file, "-map", "0:a", "-f", "null", "-"}));
}

}  // namespace
}  // namespace tvx
