// The journal as outside input: every record kind encodes and decodes to itself; damaged
// stretches are passed over; journals with valid checksums but hostile values (the table of
// fixtures below, each a small journal + movie pair made from a real recording) end either in a
// movie our reader and ffmpeg accept, or with the pair set aside, within a few seconds each.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cstring>
#include <functional>

#include "MovieTestSupport.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/FrameBuffer.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieJournal.h"
#include "platform/movie/MovieRecovery.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"
#include "MonoPcmSound.h"

namespace tvx {
namespace {

namespace journal = movie_journal;
using Outcome = MovieRecoveryResult::Outcome;

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// ffmpeg decodes the whole file and says nothing.
bool ffmpegAccepts(const QString& file, std::string* complaint) {
  QProcess p;
  p.start("ffmpeg", {"-v", "error", "-xerror", "-i", file, "-f", "null", "-"});
  if (!p.waitForFinished(120000)) return false;
  *complaint = p.readAllStandardError().toStdString();
  return p.exitCode() == 0 && complaint->empty();
}

// ---- round trip of every record kind -------------------------------------------------------------

TEST(MovieJournal, EveryRecordKindDecodesToWhatWasEncoded) {
  journal::Header header{journal::kVersion, 600, 20, 4242, 0xC0FFEE, "rec.mov"};
  journal::TrackHeader th;
  th.id = 3, th.enabled = false, th.layer = -2, th.alternateGroup = 5, th.graphicsMode.mode = 0x100;
  th.matrix = Matrix::translation(12.5, -7), th.width = 640, th.height = 480, th.volume = 0.5;
  th.language = 0x1234, th.offset = 300, th.mediaStart = 7, th.editDuration = -1;
  MetadataItem item;
  item.key = "events", item.dataType = 1, item.locale = 9, item.value = "a;b;";
  journal::Tail tail{2, true, {false, true}, 1, -20, "frame"};
  journal::Tail cleared;
  cleared.id = 2;

  QByteArray bytes;
  journal::append(bytes, header);
  journal::append(bytes, journal::AddTrack{1, uint8_t(TrackKind::Sound), 48000});
  journal::append(bytes, journal::RemoveTrack{4});
  journal::append(bytes, th);
  journal::append(bytes, journal::UserData{1, {{fourCC("name"), "Microphone"}, {fourCC("tvxk"), ""}}});
  journal::append(bytes, journal::References{1, {{fourCC("chap"), 2}, {fourCC("sync"), 3}}});
  journal::append(bytes, journal::Description{1, QByteArray(40, 'd')});
  journal::append(bytes, journal::Samples{1, 1ull << 40, 4, 1024, 1, {true, false}, 1, -3});
  journal::append(bytes, journal::Metadata{1, item});
  journal::append(bytes, journal::MetadataPart{1, "events", "c;"});
  journal::append(bytes, tail);
  journal::append(bytes, cleared);
  journal::append(bytes, journal::Extent{123456789});

  journal::ReadStats stats;
  const std::vector<journal::Record> records = journal::readRecords(bytes, &stats);
  EXPECT_TRUE(stats.complete);
  EXPECT_EQ(stats.skipped, 0);
  ASSERT_EQ(records.size(), 13u);
  auto h = journal::Header::decode(records[0].payload);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->recordingId, 0xC0FFEEu);
  EXPECT_EQ(h->name, "rec.mov");
  EXPECT_EQ(h->mdatHeader, 20u);
  EXPECT_EQ(h->encode(), header.encode());
  // Each record's payload re-encodes byte for byte from its decoding, and has its type.
  auto same = [&](size_t i, auto decoded, journal::Type type) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].type, type);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->encode(), records[i].payload);
  };
  same(1, journal::AddTrack::decode(records[1].payload), journal::kAddTrack);
  same(2, journal::RemoveTrack::decode(records[2].payload), journal::kRemoveTrack);
  same(3, journal::TrackHeader::decode(records[3].payload), journal::kTrackHeader);
  same(4, journal::UserData::decode(records[4].payload), journal::kUserData);
  same(5, journal::References::decode(records[5].payload), journal::kReferences);
  same(6, journal::Description::decode(records[6].payload), journal::kDescription);
  same(7, journal::Samples::decode(records[7].payload), journal::kSamples);
  same(8, journal::Metadata::decode(records[8].payload), journal::kMetadataItem);
  same(9, journal::MetadataPart::decode(records[9].payload), journal::kMetadataPart);
  same(10, journal::Tail::decode(records[10].payload), journal::kTail);
  same(11, journal::Tail::decode(records[11].payload), journal::kTail);
  same(12, journal::Extent::decode(records[12].payload), journal::kExtent);
  // Field by field where the bytes alone would not show a mix-up.
  const auto th2 = journal::TrackHeader::decode(records[3].payload);
  EXPECT_EQ(th2->matrix.tx, 12.5);
  EXPECT_EQ(th2->layer, -2);
  EXPECT_EQ(th2->editDuration, -1);
  const auto s = journal::Samples::decode(records[7].payload);
  EXPECT_EQ(s->offset, 1ull << 40);
  EXPECT_EQ(s->count, 1024u);
  EXPECT_EQ(s->displayOffset, -3);
  EXPECT_TRUE(s->flags.sync);
  EXPECT_TRUE(journal::Tail::decode(records[10].payload)->set);
  EXPECT_FALSE(journal::Tail::decode(records[11].payload)->set);
  EXPECT_EQ(journal::Tail::decode(records[10].payload)->flags.droppable, true);
  EXPECT_EQ(journal::Metadata::decode(records[8].payload)->item, item);
  // A payload cut short decodes to nothing.
  EXPECT_FALSE(journal::Samples::decode(records[7].payload.left(20)));
  EXPECT_FALSE(journal::TrackHeader::decode(records[3].payload.left(60)));
}

// A held frame's record is written in three pieces, the frame from its own memory: joined they
// are the record made in one piece, and it reads back with its check sum.
TEST(MovieJournal, ARecordFramedAroundItsFrameIsTheRecordMadeWhole) {
  QByteArray frame(300000, Qt::Uninitialized);
  for (qsizetype i = 0; i < frame.size(); ++i) frame[i] = char((i * 7919) >> 3);
  const journal::Tail tail{5, true, {true, false}, 2, 40, frame};
  QByteArray whole;
  journal::append(whole, tail);
  const auto [head, end] = journal::framing(journal::Tail::kType, tail.encodeHead(), frame);
  EXPECT_EQ(head + frame + end, whole);
  journal::ReadStats stats;
  const auto records = journal::readRecords(head + frame + end, &stats);
  EXPECT_TRUE(stats.complete);
  ASSERT_EQ(records.size(), 1u);
  const auto back = journal::Tail::decode(records[0].payload);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, frame);
  EXPECT_EQ(back->displayOffset, 40);
}

// Damage costs the records it hits: reading goes on at the next record that checks.
TEST(MovieJournal, DamagedRecordsArePassedOver) {
  QByteArray bytes;
  std::vector<qsizetype> starts;
  for (uint32_t i = 0; i < 50; ++i) {
    starts.push_back(bytes.size());
    journal::append(bytes, journal::Samples{1, 1000 + i, 10, 1, 1, {}, 1, 0});
  }
  struct Case {
    const char* what;
    std::function<void(QByteArray&)> damage;
    size_t records;
  };
  const Case cases[] = {
      {"a flipped byte in a payload", [&](QByteArray& b) { b[starts[10] + 15] ^= 0x40; }, 49},
      {"a flipped length", [&](QByteArray& b) { b[starts[10] + 5] ^= 0x01; }, 49},
      {"a flipped marker", [&](QByteArray& b) { b[starts[10]] ^= 0x01; }, 49},
      {"eight bytes over two records", [&](QByteArray& b) { for (int k = -4; k < 4; ++k) b[starts[20] + k] = 'T'; },
       48},
      {"noise in the middle", [&](QByteArray& b) { b.insert(starts[30], QByteArray(777, 'T')); }, 50},
      {"cut in the last record", [&](QByteArray& b) { b.chop(3); }, 49},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray damaged = bytes;
    c.damage(damaged);
    journal::ReadStats stats;
    const auto records = journal::readRecords(damaged, &stats);
    EXPECT_EQ(records.size(), c.records);
    EXPECT_FALSE(stats.complete);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(journal::Samples::decode(records.back().payload)->offset, c.records == 49 && c.what[0] == 'c' ? 1048u : 1049u);
  }
  // A journal of the first version is read as it always was.
  QByteArray old;
  journal::appendFirstVersionRecord(old, journal::kExtent, journal::Extent{5}.encode());
  journal::appendFirstVersionRecord(old, journal::kExtent, journal::Extent{6}.encode());
  const auto records = journal::readRecords(old);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(journal::Extent::decode(records[1].payload)->movieTime, 6);
}

// ---- hostile journals with valid checksums ------------------------------------------------------

// A real recording of two seconds, killed right after its second checkpoint: Animation video of
// 64 × 48 at 10 frames a second (track 1), 8 kHz sound half a second in (track 2); 40 KB of sample
// data follow that no record names.
struct Killed {
  QByteArray movie;
  std::vector<journal::Record> records;
  uint64_t describedEnd = 0;  // where the last named sample ends
};

Killed killedRecording(const QString& folder) {
  Killed k;
  MovieWriterOptions options;
  options.journal = true;
  options.exclusive = true;
  const QString file = QDir(folder).filePath("source.mov");
  auto movie = MovieWriter::create(file, options);
  if (!movie) return k;
  VideoEncoderSettings settings;
  settings.codec = fourCC("rle ");
  settings.width = 64;
  settings.height = 48;
  auto encoder = VideoEncoder::create(settings);
  MovieTrackWriter* video = movie->addTrack(TrackKind::Video, 600);
  video->setName("Desktop Video");
  video->setDimensions(64, 48);
  const uint32_t vd = video->addSampleDescription(encoder->sampleDescription());
  MovieTrackWriter* sound = movie->addTrack(TrackKind::Sound, 8000);
  sound->setOffset(300);
  const uint32_t sd = sound->addSampleDescription(makeSoundSampleDescription(test::monoPcm16(8000)));
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < 10; ++i) {
      auto frame = FrameBuffer::create(64, 48);
      frame->fill(0xFF000000u | uint32_t((s * 10 + i) * 0x0A1B2C));
      std::vector<EncodedSample> out;
      encoder->encode(*frame, (s * 10 + i) * 60, false, &out);
      appendEncodedSamples(video, out, vd);
    }
    QByteArray pcm(16000, '\0');
    for (int i = 0; i < pcm.size(); ++i) pcm[i] = char((i * 7) & 0x3F);
    sound->appendSamples(pcm.constData(), size_t(pcm.size()), 8000, 1, sd);
    movie->setRecoveryExtent(int64_t(s + 1) * 600);
    movie->checkpoint();
    movie->waitForSync();
  }
  QByteArray more(40000, '\x11');
  sound->appendSamples(more.constData(), size_t(more.size()), 20000, 1, sd);
  movie->checkpoint();  // into the file; its record is dropped below as if it never got there
  movie->waitForSync();
  k.movie = readFile(file);
  const QByteArray bytes = readFile(QDir(folder).filePath(MovieWriter::journalNameFor("source.mov")));
  movie->abandon();
  k.records = journal::readRecords(bytes);
  // The last record is that of the 40 KB: take it out.
  for (size_t i = k.records.size(); i-- > 0;)
    if (k.records[i].type == journal::kSamples) {
      k.records.erase(k.records.begin() + qsizetype(i));
      break;
    }
  for (const auto& r : k.records)
    if (r.type == journal::kSamples) {
      const auto s = journal::Samples::decode(r.payload);
      k.describedEnd = std::max(k.describedEnd, s->offset + uint64_t(s->sizeEach) * s->count);
    }
  return k;
}

// Frames records as the writer does, the header renamed to the movie of the case.
QByteArray frame(const std::vector<journal::Record>& records, const QString& movieName) {
  QByteArray out;
  for (const auto& r : records) {
    if (r.type == journal::kHeader) {
      auto h = journal::Header::decode(r.payload);
      h->name = movieName.toUtf8();
      journal::append(out, *h);
    } else {
      journal::appendRecord(out, r.type, r.payload);
    }
  }
  return out;
}

template <typename R>
journal::Record record(const R& r) {
  return {R::kType, r.encode()};
}

TEST(MovieJournal, HostileJournalsEndInAPlayableMovieOrAreSetAside) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const Killed base = killedRecording(dir.path());
  ASSERT_FALSE(base.records.empty());
  const uint64_t size = uint64_t(base.movie.size());
  ASSERT_GT(size, base.describedEnd + 30000);

  enum class End { Rebuilt, SetAside };
  struct Case {
    const char* what;
    std::function<void(std::vector<journal::Record>&, QByteArray& movie)> make;
    End end;
    size_t tracks = 2;  // of a rebuilt movie
  };
  auto samples = [](uint32_t track, uint64_t offset, uint32_t size, uint32_t count, uint32_t duration,
                    int32_t displayOffset = 0) {
    return record(journal::Samples{track, offset, size, count, duration, {true, count % 2 == 0}, 1, displayOffset});
  };
  auto header = [](std::vector<journal::Record>& r) -> journal::Header {
    return *journal::Header::decode(r.front().payload);
  };
  const uint64_t free = base.describedEnd;  // the 40 KB no record names
  // The first frame of the screen, as a track's held frame.
  QByteArray firstFrame;
  for (const auto& r : base.records)
    if (r.type == journal::kSamples && firstFrame.isEmpty())
      if (const auto s = journal::Samples::decode(r.payload); s && s->id == 1)
        firstFrame = base.movie.mid(qsizetype(s->offset), qsizetype(s->sizeEach));
  const Case cases[] = {
      {"2^31 zero-byte samples",
       [&](auto& r, auto&) { r.push_back(samples(1, free, 0, 1u << 31, 1)); }, End::Rebuilt},
      {"200,000 empty tracks",
       [&](auto& r, auto&) {
         for (uint32_t i = 0; i < 200000; ++i) r.push_back(record(journal::AddTrack{100 + i, 4, 600}));
       },
       End::Rebuilt},
      {"offset 2^64-1000", [&](auto& r, auto&) { r.push_back(samples(2, UINT64_MAX - 999, 1000, 1, 1000)); },
       End::Rebuilt},
      {"333 s of 1-byte samples",
       [&](auto& r, auto&) { r.push_back(samples(2, free, 1, 40000, 8000 * 333 / 40000)); }, End::Rebuilt},
      {"a duration that overflows",
       [&](auto& r, auto&) {
         r.push_back(samples(2, free, 1, 2, UINT32_MAX));
         r.push_back(samples(1, free + 2, 1, 1, UINT32_MAX));
       },
       End::Rebuilt},
      {"an extent of INT64_MAX", [&](auto& r, auto&) { r.push_back(record(journal::Extent{INT64_MAX})); },
       End::Rebuilt},
      {"a display offset of INT32_MIN",
       [&](auto& r, auto&) {
         r.push_back(samples(1, free, 100, 1, 60, INT32_MIN));
         r.push_back(record(journal::Tail{1, true, {}, 1, INT32_MIN, "x"}));
       },
       End::Rebuilt},
      {"a movie time scale of 0xFFFFFFFF",
       [&](auto& r, auto&) {
         journal::Header h = header(r);
         h.timeScale = 0xFFFFFFFF;
         r.front() = record(h);
       },
       End::SetAside},
      {"a media time scale of 0xFFFFFFFF",
       [&](auto& r, auto&) {
         r.push_back(record(journal::AddTrack{50, uint8_t(TrackKind::Sound), 0xFFFFFFFF}));
         r.push_back(record(journal::Description{50, r[4].payload.mid(4)}));
         r.push_back(samples(50, free, 2, 1000, 1));
       },
       End::Rebuilt},
      {"a matrix of -3.46e274",
       [&](auto& r, auto&) {
         journal::TrackHeader th;
         th.id = 1;
         th.matrix.a = -3.46e274;
         th.width = 1e300;
         r.push_back(record(th));
       },
       End::Rebuilt},
      {"a tail of a description the track lacks",
       [&](auto& r, auto&) { r.push_back(record(journal::Tail{1, true, {}, 9, 0, "x"})); }, End::Rebuilt},
      {"samples of another track's bytes, back in the file",
       [&](auto& r, auto&) { r.push_back(samples(1, 36, 100, 1, 60)); }, End::Rebuilt},
      {"a track whose only frame is the one its encoder held back",
       [&](auto& r, auto&) {
         r.push_back(record(journal::AddTrack{60, uint8_t(TrackKind::Video), 600}));
         r.push_back(record(journal::Description{60, journal::Description::decode(r[2].payload)->entry}));
         r.push_back(record(journal::Tail{60, true, {}, 1, 0, firstFrame}));
       },
       End::Rebuilt, 3},
      {"no header", [&](auto& r, auto&) { r.erase(r.begin()); }, End::SetAside},
      {"a journal of another recording",
       [&](auto& r, auto&) {
         journal::Header h = header(r);
         h.recordingId ^= 0x10;
         r.front() = record(h);
       },
       End::SetAside},
      {"a movie that is not the writer's",
       [&](auto&, QByteArray& m) { m.replace(24, 4, "free"); }, End::SetAside},
      {"a journal of the first version",
       [&](auto& r, auto&) {
         journal::Header h = header(r);
         h.version = journal::kFirstVersion;
         r.front() = record(h);
       },
       End::Rebuilt},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString folder = dir.filePath(QStringLiteral("case-%1").arg(++n));
    QDir().mkpath(folder);
    std::vector<journal::Record> records = base.records;
    QByteArray movie = base.movie;
    c.make(records, movie);
    QByteArray bytes = frame(records, "rec.mov");
    if (QByteArray(c.what).contains("first version")) {
      bytes.clear();
      for (const auto& r : records)
        journal::appendFirstVersionRecord(bytes, r.type, r.type == journal::kHeader ? journal::Header::decode(r.payload).value().encode().replace("source.mov", "rec.mov") : r.payload);
    }
    const QString file = QDir(folder).filePath("rec.mov");
    writeFile(file, movie);
    writeFile(QDir(folder).filePath(".rec.mov.journal"), bytes);
    QElapsedTimer timer;
    timer.start();
    const MovieRecoveryResult result = MovieRecovery::recover(folder, ".rec.mov.journal", {});
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(".rec.mov.journal")));
    if (c.end == End::Rebuilt) {
      ASSERT_EQ(result.outcome, Outcome::Rebuilt) << result.error.toStdString();
      // Nothing of the file was cut: the movie atom went after every byte that was there.
      EXPECT_GT(QFileInfo(file).size(), qint64(size));
      EXPECT_EQ(readFile(file).left(qsizetype(size)).mid(36), movie.mid(36));
      QString error;
      auto rebuilt = MovieFile::open(file, &error);
      ASSERT_TRUE(rebuilt) << error.toStdString();
      EXPECT_EQ(rebuilt->trackCount(), c.tracks);
      EXPECT_NEAR(result.seconds, 2.5, 0.01);  // the sound's half second of offset and two seconds
      std::string complaint;
      EXPECT_TRUE(ffmpegAccepts(file, &complaint)) << complaint;
    } else {
      ASSERT_EQ(result.outcome, Outcome::SetAside) << result.error.toStdString();
      EXPECT_FALSE(QFile::exists(file));
      const QDir aside(QDir(folder).filePath(MovieRecovery::kSetAsideFolder));
      EXPECT_EQ(readFile(aside.filePath("rec.mov")), movie);
      EXPECT_EQ(readFile(aside.filePath(".rec.mov.journal")), bytes);
      // Nothing is left to try again.
      EXPECT_TRUE(MovieRecovery::journalsInFolder(folder).isEmpty());
    }
  }
}

// Flipped bytes in the middle of a journal cost the records they hit: the samples named after
// them are still in the rebuilt movie.
TEST(MovieJournal, AFlippedByteMidJournalKeepsTheLaterRecords) {
  QTemporaryDir dir;
  const Killed base = killedRecording(dir.path());
  ASSERT_FALSE(base.records.empty());
  QByteArray bytes = frame(base.records, "source.mov");
  // The first sound record of the second second, hit in its offset.
  qsizetype at = 0;
  int soundRecords = 0;
  for (const auto& r : base.records) {
    const qsizetype length = r.payload.size() + 13;
    if (r.type == journal::kSamples && journal::Samples::decode(r.payload)->id == 2 && ++soundRecords == 2) break;
    at += length;
  }
  ASSERT_EQ(soundRecords, 2);
  bytes[at + 12] ^= 0x5A;
  bytes[at + 13] ^= 0x01;
  const QString folder = dir.filePath("flipped");
  QDir().mkpath(folder);
  writeFile(QDir(folder).filePath("source.mov"), base.movie);
  writeFile(QDir(folder).filePath(".source.mov.journal"), bytes);
  const MovieRecoveryResult result = MovieRecovery::recover(folder, ".source.mov.journal", {});
  ASSERT_EQ(result.outcome, Outcome::Rebuilt) << result.error.toStdString();
  auto movie = MovieFile::open(QDir(folder).filePath("source.mov"));
  ASSERT_TRUE(movie);
  // The video of both seconds is there (one frame the encoder held back aside).
  EXPECT_GE(movie->track(0)->sampleCount(), 19u);
  // The sound of the first second only.
  EXPECT_EQ(movie->track(1)->sampleCount(), 8000u);
  std::string complaint;
  EXPECT_TRUE(ffmpegAccepts(QDir(folder).filePath("source.mov"), &complaint)) << complaint;
}

// ---- the write order ----------------------------------------------------------------------------

// Where the last sample a journal names ends.
uint64_t namedEnd(const QByteArray& journalBytes) {
  uint64_t end = 0;
  for (const auto& r : journal::readRecords(journalBytes))
    if (r.type == journal::kSamples)
      if (const auto s = journal::Samples::decode(r.payload)) end = std::max(end, s->offset + uint64_t(s->sizeEach) * s->count);
  return end;
}

QByteArray noiseBytes(uint32_t seed, int size) {
  QByteArray b(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : b) c = char((x = x * 1664525u + 1013904223u) >> 24);
  return b;
}

// At every moment a power cut could come (here: each time the writer is about to sync its data)
// the journal names only bytes that earlier syncs put on the disk. A sync that fails ends the
// movie as a failed write does, with its errno, and its close says so.
TEST(MovieJournal, TheJournalNeverNamesBytesNotOnTheDisk) {
  for (const auto& [failAt, background] : {std::pair{0, false}, {2, false}, {0, true}, {2, true}}) {
    SCOPED_TRACE(std::string(failAt ? "the second data sync fails" : "every sync succeeds") +
                 (background ? ", written in the background" : ""));
    QTemporaryDir dir;
    const QString journalPath = dir.filePath(".rec.mov.journal");
    uint64_t synced = 0;
    int dataSyncs = 0;
    std::vector<std::string> named;  // what the journal named beyond the disk's data
    MovieWriter::setSyncHookForTests([&](int fd, bool isJournal) {
      if (isJournal) return ::fdatasync(fd);
      const uint64_t end = namedEnd(readFile(journalPath));
      if (end > synced) named.push_back(std::to_string(end) + " > " + std::to_string(synced));
      if (++dataSyncs == failAt) {
        errno = EIO;
        return -1;
      }
      struct stat st = {};
      ::fstat(fd, &st);
      const int r = ::fdatasync(fd);
      if (r == 0) synced = uint64_t(st.st_size);
      return r;
    });
    auto restore = qScopeGuard([] { MovieWriter::setSyncHookForTests({}); });
    MovieWriterOptions options;
    options.journal = true;
    options.writeInBackground = background;
    auto movie = MovieWriter::create(dir.filePath("rec.mov"), options);
    ASSERT_TRUE(movie);
    MovieTrackWriter* video = movie->addTrack(TrackKind::Video, 600);
    QByteArray description = noiseBytes(1, 86);
    description.replace(0, 8, QByteArray("\0\0\0\x56rle ", 8));
    const uint32_t d = video->addSampleDescription(description);
    MovieTrackWriter* sound = movie->addTrack(TrackKind::Sound, 8000);
    const uint32_t sd = sound->addSampleDescription(makeSoundSampleDescription(test::monoPcm16(8000)));
    bool ok = true;
    for (int k = 0; k < 10 && ok; ++k) {
      for (int i = 0; i < 10 && ok; ++i) ok = video->appendSample(noiseBytes(uint32_t(k * 10 + i), 3000), 60, {}, d);
      // One larger than the writer's buffer: written without it (queued alone in the background).
      ok = ok && video->appendSample(noiseBytes(uint32_t(500 + k), 400 << 10), 60, {}, d);
      ok = ok && sound->appendSamples(noiseBytes(uint32_t(k), 16000).constData(), 16000, 8000, 1, sd);
      ok = ok && movie->checkpoint();
      if (k % 3 == 0) movie->waitForSync();  // now and then the next checkpoint comes during a sync
    }
    movie->waitForSync();
    ok = ok && movie->checkpoint();  // syncs asked for together are made as one: the failure may come last
    movie->waitForSync();
    EXPECT_TRUE(named.empty()) << named.front();
    EXPECT_GT(namedEnd(readFile(journalPath)), 0u);
    if (failAt) {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(movie->hasFailed());
      EXPECT_EQ(movie->failureErrorNumber(), EIO);
      QString error;
      EXPECT_FALSE(movie->close(&error));
      EXPECT_TRUE(error.contains("fdatasync")) << error.toStdString();
    } else {
      EXPECT_TRUE(ok);
      EXPECT_TRUE(movie->close());
    }
    EXPECT_TRUE(movie->isPlayable());
    EXPECT_TRUE(named.empty());
  }
}

// A failed final sync: close answers false and the journal stays for a rebuild.
TEST(MovieJournal, CloseReportsAFailedFinalSync) {
  QTemporaryDir dir;
  bool failData = false;
  MovieWriter::setSyncHookForTests([&](int fd, bool isJournal) {
    if (!isJournal && failData) {
      errno = EIO;
      return -1;
    }
    return ::fdatasync(fd);
  });
  auto restore = qScopeGuard([] { MovieWriter::setSyncHookForTests({}); });
  MovieWriterOptions options;
  options.journal = true;
  auto movie = MovieWriter::create(dir.filePath("rec.mov"), options);
  ASSERT_TRUE(movie);
  MovieTrackWriter* sound = movie->addTrack(TrackKind::Sound, 8000);
  const uint32_t sd = sound->addSampleDescription(makeSoundSampleDescription(test::monoPcm16(8000)));
  ASSERT_TRUE(sound->appendSamples(noiseBytes(1, 16000).constData(), 16000, 8000, 1, sd));
  ASSERT_TRUE(movie->checkpoint());
  movie->waitForSync();
  // The first sample took a checkpoint of its own: the journal names it already.
  failData = true;
  QString error;
  EXPECT_FALSE(movie->close(&error));
  EXPECT_EQ(movie->failureErrorNumber(), EIO);
  EXPECT_TRUE(QFile::exists(dir.filePath(".rec.mov.journal")));
}

// A writer killed after its first samples, before any periodic checkpoint, leaves a journal
// that names them.
TEST(MovieJournal, EachTracksFirstSampleIsJournalledAtOnce) {
  QTemporaryDir dir;
  MovieWriterOptions options;
  options.journal = true;
  auto movie = MovieWriter::create(dir.filePath("rec.mov"), options);
  ASSERT_TRUE(movie);
  MovieTrackWriter* sound = movie->addTrack(TrackKind::Sound, 8000);
  const uint32_t sd = sound->addSampleDescription(makeSoundSampleDescription(test::monoPcm16(8000)));
  ASSERT_TRUE(sound->appendSamples(noiseBytes(1, 1600).constData(), 1600, 800, 1, sd));
  movie->waitForSync();
  EXPECT_EQ(namedEnd(readFile(dir.filePath(".rec.mov.journal"))), 36u + 1600u);
  movie->abandon();
}

}  // namespace
}  // namespace tvx
