// The writer's crash safety: a journalled movie ends exactly as one without; a writer that
// dies at any moment leaves files that rebuild into a movie ffprobe and ffmpeg accept, with what
// the last checkpoint had (tails and metadata parts included); damaged or stale journals are
// handled without losing a movie; a write that fails keeps the samples written before it. Each
// with the writes made at once and by the writer's thread.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "MonoPcmSound.h"
#include "MovieTestSupport.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/FrameBuffer.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieRecovery.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"
#include "platform/movie/TextSample.h"

namespace tvx {
namespace {

using Outcome = MovieRecoveryResult::Outcome;

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The parts of the key "events", joined: what a rebuilt movie holds for it.
std::optional<QByteArray> joinParts(const QByteArray& key, const std::vector<QByteArray>& parts) {
  if (key != "events") return std::nullopt;
  QByteArray joined;
  for (const QByteArray& p : parts) joined += p;
  return joined;
}

// A small movie written as the recorder writes one: Animation video of 64 × 48 at 10 frames a
// second (the frame the encoder holds back is the video's recovery tail), 8 kHz sound, a
// chapter track referenced from the video whose open chapter is its tail, an event list added
// as metadata parts once a second (and as a whole item at the end), a checkpoint once a second.
class SmallRecording {
 public:
  bool create(const QString& path, bool journal, bool background = false) {
    MovieWriterOptions options;
    options.exclusive = true;
    options.journal = journal;
    options.writeInBackground = background;
    movie_ = MovieWriter::create(path, options);
    if (!movie_) return false;
    VideoEncoderSettings settings;
    settings.codec = fourCC("rle ");
    settings.width = 64;
    settings.height = 48;
    encoder_ = VideoEncoder::create(settings);
    video_ = movie_->addTrack(TrackKind::Video, 600);
    video_->setName("Desktop Video");
    video_->setDimensions(64, 48);
    videoDescription_ = video_->addSampleDescription(encoder_->sampleDescription());
    chapters_ = movie_->addTrack(TrackKind::Text, 600);
    chapters_->setName("TavoluxChapterTrack");
    TextDescriptionParams text;
    text.displayFlags = 1;
    chapterDescription_ = chapters_->addSampleDescription(makeTextSampleDescription(text));
    chapters_->setEnabled(false);
    video_->addReference(fourCC("chap"), chapters_);
    sound_ = movie_->addTrack(TrackKind::Sound, 8000);
    sound_->setName("Microphone");
    sound_->setOffset(300);  // its first sound came half a second in
    soundDescription_ = sound_->addSampleDescription(makeSoundSampleDescription(test::monoPcm16(8000)));
    return encoder_ != nullptr;
  }

  // Second `k` of the recording; a chapter mark in the seconds 1, 4, 7, ... A still screen
  // gives no frame.
  bool second(int k, bool still = false) {
    for (int i = 0; i < (still ? 0 : 10); ++i) {
      auto frame = FrameBuffer::create(64, 48);
      frame->fill(0xFF000000u | uint32_t((k * 10 + i) * 0x0A1B2C));
      std::vector<EncodedSample> out;
      if (!encoder_->encode(*frame, (k * 10 + i) * 60, false, &out) ||
          !appendEncodedSamples(video_, out, videoDescription_))
        return false;
      if (const EncodedSample* held = encoder_->heldSample())
        video_->setRecoveryTail(held->data, {held->sync, held->droppable}, videoDescription_, held->displayOffset(),
                                true);
    }
    if (!appendSound(8000)) return false;
    if (k % 3 == 1) {
      ++marks_;
      const int64_t end = int64_t(k) * 600;
      if (!chapters_->appendSample(makeUtf8TextSample(QStringLiteral("Chapter %1").arg(marks_)), end - chapterEnd_, {},
                                   chapterDescription_))
        return false;
      chapterEnd_ = end;
      chapters_->setRecoveryTail(makeUtf8TextSample(QStringLiteral("Chapter %1").arg(marks_ + 1)), {},
                                 chapterDescription_);
    }
    addPart(QByteArray::number(k) + ';');
    movie_->setRecoveryExtent(int64_t(k + 1) * 600);
    if (!movie_->checkpoint()) return false;
    movie_->waitForSync();  // the journal has the checkpoint's records once the data is on the disk
    journalledEvents_ = events_;
    return true;
  }

  bool appendSound(int samples) {
    QByteArray pcm(2 * samples, '\0');
    for (int i = 0; i < samples; ++i) pcm[2 * i + 1] = char((i * 7) & 0x3F);
    return sound_->appendSamples(pcm.constData(), size_t(pcm.size()), uint32_t(samples), 1, soundDescription_);
  }
  void addPart(const QByteArray& part) {
    events_ += part;
    video_->addRecoveryMetadataPart("events", part);
  }

  // Closes the movie in any case; true when every step succeeded.
  bool finish(int seconds) {
    std::vector<EncodedSample> out;
    bool ok = encoder_->complete(int64_t(seconds) * 600, &out) && appendEncodedSamples(video_, out, videoDescription_);
    ok = chapters_->appendSample(makeUtf8TextSample(QStringLiteral("Chapter %1").arg(marks_ + 1)),
                                 int64_t(seconds) * 600 - chapterEnd_, {}, chapterDescription_) && ok;
    MetadataItem item;
    item.key = "events";
    item.value = events_;
    video_->addMetadataItem(item);
    return movie_->close() && ok;
  }

  MovieWriter& movie() { return *movie_; }
  MovieTrackWriter* video() { return video_; }
  int marks() const { return marks_; }
  // The event parts up to the last checkpoint.
  const QByteArray& journalledEvents() const { return journalledEvents_; }

 private:
  std::unique_ptr<MovieWriter> movie_;
  std::unique_ptr<VideoEncoder> encoder_;
  MovieTrackWriter *video_ = nullptr, *chapters_ = nullptr, *sound_ = nullptr;
  uint32_t videoDescription_ = 0, chapterDescription_ = 0, soundDescription_ = 0;
  int marks_ = 0;
  int64_t chapterEnd_ = 0;
  QByteArray events_, journalledEvents_;
};

// Bytes that look like nothing in particular, the same in every run.
QByteArray noise(uint32_t seed, int size) {
  QByteArray b(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : b) {
    x = x * 1664525u + 1013904223u;
    c = char(x >> 24);
  }
  return b;
}

// A sample description entry: size, format, six reserved bytes, data reference index 1, then
// `rest` (the writer copies entries as they are).
QByteArray entry(const char* format, const QByteArray& rest) {
  QByteArray e;
  const uint32_t size = uint32_t(16 + rest.size());
  for (int shift : {24, 16, 8, 0}) e += char(size >> shift);
  e += QByteArray(format, 4);
  e += QByteArray(6, '\0');
  e += QByteArray("\0\1", 2);
  return e + rest;
}

// Eight seconds as the recorder writes them: a screen track with the frames of 10 a second (one
// larger than the writer's buffer, display offsets on some), a chapter track it refers to,
// sound that starts half a second in, a camera track that is taken out again, a track that
// never gets a description, the event list as a metadata item at the end. With `journalCalls`
// the calls only a journal heeds come in between: tails, metadata parts, extents, checkpoints.
bool writeKnownMovie(MovieWriter& m, bool journalCalls) {
  MovieTrackWriter* video = m.addTrack(TrackKind::Video, 600);
  video->setName(QStringLiteral("Desktop Video"));
  video->setDimensions(320, 240);
  video->setLayer(-1);
  video->addUserData(fourCC("tvxk"), "kept");
  const uint32_t videoDescription = video->addSampleDescription(entry("rle ", noise(1, 70)));
  MovieTrackWriter* chapters = m.addTrack(TrackKind::Text, 600);
  chapters->setName(QStringLiteral("TavoluxChapterTrack"));
  const uint32_t chapterDescription = chapters->addSampleDescription(entry("text", noise(2, 40)));
  chapters->setEnabled(false);
  video->addReference(fourCC("chap"), chapters);
  MovieTrackWriter* sound = m.addTrack(TrackKind::Sound, 8000);
  sound->setName(QStringLiteral("Microphone"));
  sound->setOffset(300);
  sound->setVolume(0.75);
  const uint32_t soundDescription = sound->addSampleDescription(entry("sowt", noise(3, 28)));
  MovieTrackWriter* camera = m.addTrack(TrackKind::Video, 600);
  const uint32_t cameraDescription = camera->addSampleDescription(entry("rle ", noise(4, 70)));
  m.addTrack(TrackKind::Video, 600);  // no description: left out
  bool ok = true;
  int64_t chapterEnd = 0;
  int marks = 0;
  QByteArray events;
  for (int k = 0; k < 8; ++k) {
    for (int i = 0; i < 10; ++i) {
      const int n = k * 10 + i;
      const int size = n == 33 ? (300 << 10) : 200 + (n * 37) % 900;
      const SampleFlags flags{n % 20 == 0, n % 20 != 0 && n % 3 == 0};
      ok = video->appendSample(noise(100 + n, size), 60, flags, videoDescription, n % 4 == 1 ? 60 : 0) && ok;
      if (journalCalls) video->setRecoveryTail(noise(500 + n, 50), {}, videoDescription, 0, true);
      if (k < 2) ok = camera->appendSample(noise(700 + n, 120), 60, {}, cameraDescription) && ok;
    }
    ok = sound->appendSamples(noise(1000 + k, 16000).constData(), 16000, 8000, 1, soundDescription) && ok;
    if (k == 2) m.removeTrack(camera);
    if (k % 3 == 1) {
      ++marks;
      const int64_t end = int64_t(k) * 600;
      ok = chapters->appendSample(noise(900 + marks, 20), end - chapterEnd, {}, chapterDescription) && ok;
      chapterEnd = end;
      if (journalCalls) chapters->setRecoveryTail(noise(950 + marks, 20), {}, chapterDescription);
    }
    const QByteArray part = QByteArray::number(k) + ';';
    events += part;
    if (journalCalls) {
      video->addRecoveryMetadataPart("events", part);
      m.setRecoveryExtent(int64_t(k + 1) * 600);
      ok = m.checkpoint() && ok;
    }
  }
  ok = chapters->appendSample(noise(900 + marks + 1, 20), 8 * 600 - chapterEnd, {}, chapterDescription) && ok;
  MetadataItem item;
  item.key = "events";
  item.value = events;
  video->addMetadataItem(item);
  return ok;
}

class MovieRecoveryTest : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return dir.filePath(name); }
  QString journalOf(const QString& folder, const QString& movie) const {
    return QDir(folder).filePath(MovieWriter::journalNameFor(movie));
  }
  // The movie and its journal as a process killed now would leave them, copied into `folder`.
  void snapshot(const QString& folder, const QString& movie) {
    QDir().mkpath(folder);
    ASSERT_TRUE(QFile::copy(path(movie), QDir(folder).filePath(movie)));
    ASSERT_TRUE(QFile::copy(journalOf(dir.path(), movie), journalOf(folder, movie)));
  }
  void expectDecodes(const QString& file) {
    const QJsonObject probe = test::ffprobe(file);
    EXPECT_FALSE(probe.isEmpty());
    EXPECT_TRUE(test::runFfmpeg({"-xerror", "-i", file, "-f", "null", "-"})) << file.toStdString();
  }
  void killedAtAnyMoment(bool background) {
    SCOPED_TRACE(background ? "written in the background" : "written at once");
    const QString name = background ? QStringLiteral("rec-background.mov") : QStringLiteral("rec.mov");
    SmallRecording r;
    ASSERT_TRUE(r.create(path(name), true, background));
    struct Snap {
      QString folder;
      int seconds;  // checkpoints made
      int marks;
      bool stillForACheckpoint;
      QByteArray events;
    };
    std::vector<Snap> snaps;
    for (int k = 0; k < 6; ++k) {
      const bool still = k >= 4;
      ASSERT_TRUE(r.second(k, still));
      if (k == 0) continue;  // no chapter yet: a track fewer
      snaps.push_back({path(QStringLiteral("%1after-%2").arg(background ? "b-" : "").arg(k)), k + 1, r.marks(), k >= 4, r.journalledEvents()});
      snapshot(snaps.back().folder, name);
      if (k > 2) continue;
      // More than the writer's buffer: written to the file at once, named by no record yet.
      ASSERT_TRUE(r.appendSound(150000));
      r.addPart("late;");
      snaps.push_back({path(QStringLiteral("%1between-%2").arg(background ? "b-" : "").arg(k)), k + 1, r.marks(), false, r.journalledEvents()});
      snapshot(snaps.back().folder, name);
    }
    for (const Snap& s : snaps) {
      SCOPED_TRACE(s.folder.toStdString());
      const MovieRecoveryResult result = MovieRecovery::recover(s.folder, MovieWriter::journalNameFor(name), joinParts);
      ASSERT_EQ(result.outcome, Outcome::Rebuilt) << result.error.toStdString();
      EXPECT_GE(result.seconds, s.seconds - 0.01);
      EXPECT_FALSE(QFile::exists(journalOf(s.folder, name)));
      const QString file = QDir(s.folder).filePath(name);
      QString error;
      auto movie = MovieFile::open(file, &error);
      ASSERT_TRUE(movie) << error.toStdString();
      ASSERT_EQ(movie->trackCount(), 3u);
      EXPECT_NEAR(double(movie->duration()) / 600.0, result.seconds, 0.01);
      MovieTrack* video = movie->track(0);
      EXPECT_EQ(video->name(), "Desktop Video");
      EXPECT_GE(video->sampleCount(), uint64_t(std::min(s.seconds, 4) * 10 - 1));
      if (s.stillForACheckpoint) { EXPECT_EQ(video->duration(), movie->duration()); }
      ASSERT_EQ(video->metadataItems().size(), 1u);
      EXPECT_EQ(video->metadataItems()[0].key, "events");
      EXPECT_EQ(video->metadataItems()[0].value, s.events);
      MovieTrack* chapters = movie->track(1);
      EXPECT_EQ(chapters->name(), "TavoluxChapterTrack");
      EXPECT_FALSE(chapters->isEnabled());
      EXPECT_EQ(video->references(fourCC("chap")), std::vector<uint32_t>{chapters->trackId()});
      // The open chapter reaches the journal at the checkpoint after its mark, and the end.
      const std::vector<Chapter> list = movie->chapters();
      ASSERT_EQ(list.size(), size_t(s.marks + 1));
      EXPECT_EQ(list.back().start + list.back().duration, movie->duration());
      MovieTrack* sound = movie->track(2);
      EXPECT_EQ(sound->name(), "Microphone");
      EXPECT_EQ(sound->offset(), 300);
      EXPECT_GE(sound->sampleCount(), uint64_t(8000 * s.seconds));
      expectDecodes(file);
    }
    ASSERT_TRUE(r.finish(6));
    expectDecodes(path(name));

  }
  void failedWriteKeeps(bool background);
  QTemporaryDir dir;
};

TEST_F(MovieRecoveryTest, AJournalLeavesTheFinishedMovieAsItIsWithout) {
  for (const bool journal : {false, true}) {
    SmallRecording r;
    const QString name = journal ? QStringLiteral("with.mov") : QStringLiteral("without.mov");
    ASSERT_TRUE(r.create(path(name), journal));
    for (int k = 0; k < 6; ++k) ASSERT_TRUE(r.second(k));
    EXPECT_EQ(QFile::exists(journalOf(dir.path(), name)), journal);
    ASSERT_TRUE(r.finish(6));
    EXPECT_TRUE(r.movie().isPlayable());
    EXPECT_FALSE(QFile::exists(journalOf(dir.path(), name)));
  }
  const QByteArray with = readFile(path("with.mov")), without = readFile(path("without.mov"));
  ASSERT_FALSE(without.isEmpty());
  EXPECT_EQ(with.size(), without.size());
  EXPECT_TRUE(test::withoutDates(with) == test::withoutDates(without));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"with.mov", "without.mov"}));
}

// The finished file is, byte for byte apart from its dates, the one the writer made before it
// kept journals (its size and SHA-256 were taken then, from the same calls without those only a
// journal heeds): a recording that ends normally is what it always was, whether its writes were
// made at once or by the writer's thread. A deliberate change of the file's layout takes new
// figures.
TEST_F(MovieRecoveryTest, AFinishedMovieIsTheFileTheWriterMadeBeforeJournals) {
  constexpr qint64 kSize = 489320;
  const QByteArray kSha256 = "080bfac39b57c0df45126b398e42b6de8673c491b38c0c73b52b17688bd3f480";
  for (const auto& [journal, background] : {std::pair{false, false}, {true, false}, {true, true}, {false, true}}) {
    SCOPED_TRACE(std::string(journal ? "with a journal" : "without") + (background ? ", written in the background" : ""));
    const QString name = QStringLiteral("known%1%2.mov").arg(journal ? "-journal" : "", background ? "-background" : "");
    MovieWriterOptions options;
    options.exclusive = true;
    options.journal = journal;
    options.writeInBackground = background;
    auto movie = MovieWriter::create(path(name), options);
    ASSERT_TRUE(movie);
    ASSERT_TRUE(writeKnownMovie(*movie, journal));
    ASSERT_TRUE(movie->close());
    EXPECT_FALSE(QFile::exists(journalOf(dir.path(), name)));
    const QByteArray bytes = readFile(path(name));
    EXPECT_EQ(bytes.size(), kSize);
    EXPECT_EQ(QCryptographicHash::hash(test::withoutDates(bytes), QCryptographicHash::Sha256).toHex(), kSha256);
  }
}

// Snapshots right after each checkpoint and, early on, halfway to the next (sound in the file
// that no journal record names yet): each rebuilds into the movie of its last checkpoint with
// every track, the event parts joined, the open chapter and, once the screen has been still for
// a checkpoint, the held frame as their tails reaching to the end.
// The writes made at once, and by the writer's thread (each case a process of its own: the
// thread sanitizer refuses threads started after the fork of a checking tool).
TEST_F(MovieRecoveryTest, AMovieKilledAtAnyMomentIsRebuiltFromItsJournal) { killedAtAnyMoment(false); }
TEST_F(MovieRecoveryTest, AMovieWrittenInTheBackgroundKilledAtAnyMomentIsRebuiltFromItsJournal) {
  killedAtAnyMoment(true);
}

// Killed after a checkpoint at 2 s: the picture reached the disk up to the frame its encoder
// held (1.9 s), one sound up to the checkpoint, another a sound buffer beyond it, and a third
// sound whose source went away at 0.5 s. The tracks still being written end together where the
// earliest of them ends; the sound that ended long before ends where it did and shortens none.
TEST_F(MovieRecoveryTest, TheTracksOfARebuiltMovieEndTogether) {
  MovieWriterOptions options;
  options.exclusive = true;
  options.journal = true;
  auto movie = MovieWriter::create(path("ends.mov"), options);
  ASSERT_TRUE(movie);
  VideoEncoderSettings settings;
  settings.codec = fourCC("rle ");
  settings.width = 32;
  settings.height = 24;
  auto encoder = VideoEncoder::create(settings);
  ASSERT_TRUE(encoder);
  MovieTrackWriter* video = movie->addTrack(TrackKind::Video, 600);
  video->setDimensions(32, 24);
  const uint32_t vd = video->addSampleDescription(encoder->sampleDescription());
  std::vector<EncodedSample> out;
  for (int i = 0; i < 20; ++i) {
    auto frame = FrameBuffer::create(32, 24);
    frame->fill(0xFF000000u | uint32_t(i * 0x0A1B2C));
    ASSERT_TRUE(encoder->encode(*frame, i * 60, i == 0, &out));
  }
  ASSERT_TRUE(appendEncodedSamples(video, out, vd));
  const QByteArray description = makeSoundSampleDescription(test::monoPcm16(8000));
  auto addSound = [&](int64_t offset, int samples) {
    MovieTrackWriter* t = movie->addTrack(TrackKind::Sound, 8000);
    t->setOffset(offset);
    const uint32_t d = t->addSampleDescription(description);
    const QByteArray pcm(2 * samples, '\x11');
    return t->appendSamples(pcm.constData(), size_t(pcm.size()), uint32_t(samples), 1, d);
  };
  ASSERT_TRUE(addSound(0, 16000));       // to 2.0 s
  ASSERT_TRUE(addSound(0, 16000 + 800));  // to 2.1 s
  ASSERT_TRUE(addSound(0, 4000));        // to 0.5 s
  movie->setRecoveryExtent(1200);
  ASSERT_TRUE(movie->checkpoint());
  movie->waitForSync();
  snapshot(path("killed"), "ends.mov");
  movie->abandon();

  const MovieRecoveryResult result = MovieRecovery::recover(path("killed"), MovieWriter::journalNameFor("ends.mov"), joinParts);
  ASSERT_EQ(result.outcome, Outcome::Rebuilt) << result.error.toStdString();
  const QString file = QDir(path("killed")).filePath("ends.mov");
  auto rebuilt = MovieFile::open(file);
  ASSERT_TRUE(rebuilt);
  ASSERT_EQ(rebuilt->trackCount(), 4u);
  EXPECT_EQ(rebuilt->duration(), 1140);
  EXPECT_EQ(rebuilt->track(0)->duration(), 1140);
  EXPECT_EQ(rebuilt->track(1)->duration(), 1140);
  EXPECT_EQ(rebuilt->track(2)->duration(), 1140);
  EXPECT_EQ(rebuilt->track(3)->duration(), 300);
  expectDecodes(file);
  const QJsonObject probe = test::ffprobe(file);
  for (const QJsonValue stream : probe.value("streams").toArray()) {
    const double seconds = stream.toObject().value("duration").toString().toDouble();
    EXPECT_NEAR(seconds, stream.toObject().value("codec_type").toString() == "audio" && seconds < 1 ? 0.5 : 1.9, 0.002);
  }
}

// A journal and a movie as a crash, the disk or the user may have left them: what each gives,
// and that a movie is only ever removed when it holds nothing.
TEST_F(MovieRecoveryTest, DamagedStaleAndForeignJournals) {
  SmallRecording r;
  ASSERT_TRUE(r.create(path("rec.mov"), true));
  ASSERT_TRUE(r.second(0));
  ASSERT_TRUE(r.second(1));
  const QString base = path("base");
  snapshot(base, "rec.mov");
  ASSERT_TRUE(r.finish(2));
  const QByteArray movieBytes = readFile(QDir(base).filePath("rec.mov"));
  const QByteArray journalBytes = readFile(journalOf(base, "rec.mov"));
  const QByteArray finished = readFile(path("rec.mov"));
  // Another recording of the same name, from another folder.
  SmallRecording other;
  ASSERT_TRUE(QDir().mkpath(path("other")));
  ASSERT_TRUE(other.create(path("other/rec.mov"), true));
  ASSERT_TRUE(other.second(0));
  ASSERT_TRUE(other.second(1));
  const QByteArray otherMovie = readFile(path("other/rec.mov"));
  ASSERT_TRUE(other.finish(2));

  struct Case {
    const char* what;
    QByteArray movie;  // null: no movie file
    QByteArray journal;
    Outcome outcome;
    bool movieKept;  // the movie file is there afterwards
    bool journalKept;
  };
  const Case cases[] = {
      {"the journal's last record cut short", movieBytes, journalBytes.left(journalBytes.size() - 7), Outcome::Rebuilt,
       true, false},
      {"the movie's last blocks lost", movieBytes.left(movieBytes.size() - 5000), journalBytes, Outcome::Rebuilt, true,
       false},
      {"a movie finished before its journal went", finished, journalBytes, Outcome::AlreadyComplete, true, false},
      {"a journal whose movie is gone", QByteArray(), journalBytes, Outcome::Discarded, false, false},
      {"a writer killed before its first checkpoint", QByteArray(), QByteArray(""), Outcome::Discarded, false, false},
      {"an empty journal beside a movie with samples", movieBytes, QByteArray(""), Outcome::SetAside, false, false},
      {"nothing written yet", movieBytes.left(36), journalBytes.left(60), Outcome::Discarded, false, false},
      {"a journal of another movie", movieBytes, QByteArray(journalBytes).replace("rec.mov", "xyz.mov"),
       Outcome::SetAside, false, false},
      {"a journal of noise beside a movie", movieBytes, QByteArray(4000, 'x'), Outcome::SetAside, false, false},
      {"a journal beside another recording's movie of its name", otherMovie, journalBytes, Outcome::SetAside, false,
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString folder = path(QStringLiteral("case-%1").arg(++n));
    QDir().mkpath(folder);
    if (!c.movie.isNull()) {
      QFile f(QDir(folder).filePath("rec.mov"));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.movie);
    }
    {
      QFile f(journalOf(folder, "rec.mov"));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.journal);
    }
    const MovieRecoveryResult result = MovieRecovery::recover(folder, MovieWriter::journalNameFor("rec.mov"), joinParts);
    EXPECT_EQ(result.outcome, c.outcome) << result.error.toStdString();
    EXPECT_EQ(QFile::exists(QDir(folder).filePath("rec.mov")), c.movieKept);
    EXPECT_EQ(QFile::exists(journalOf(folder, "rec.mov")), c.journalKept);
    if (c.outcome == Outcome::Rebuilt) expectDecodes(QDir(folder).filePath("rec.mov"));
    if (c.outcome == Outcome::AlreadyComplete || c.outcome == Outcome::Failed) {
      EXPECT_EQ(readFile(QDir(folder).filePath("rec.mov")), c.movie);
    }
    if (c.outcome == Outcome::SetAside) {
      // Both as they were, out of the folder's listing and never tried again.
      const QDir aside(QDir(folder).filePath(MovieRecovery::kSetAsideFolder));
      EXPECT_EQ(readFile(aside.filePath("rec.mov")), c.movie);
      EXPECT_EQ(readFile(aside.filePath(".rec.mov.journal")), c.journal);
      EXPECT_EQ(result.setAsidePath, aside.filePath("rec.mov"));
      EXPECT_TRUE(MovieRecovery::journalsInFolder(folder).isEmpty());
    }
  }
}

// A journal whose writer is alive is left alone; the journals of a folder are found by name.
TEST_F(MovieRecoveryTest, AJournalInUseIsLeftAlone) {
  SmallRecording r;
  ASSERT_TRUE(r.create(path("live.mov"), true));
  ASSERT_TRUE(r.second(0));
  EXPECT_EQ(MovieRecovery::journalsInFolder(dir.path()), QStringList{".live.mov.journal"});
  EXPECT_EQ(MovieRecovery::movieNameForJournal(".live.mov.journal"), "live.mov");
  EXPECT_EQ(MovieRecovery::movieNameForJournal("live.mov.journal"), "");
  const MovieRecoveryResult result = MovieRecovery::recover(dir.path(), ".live.mov.journal", joinParts);
  EXPECT_EQ(result.outcome, Outcome::InUse);
  ASSERT_TRUE(r.second(1));
  ASSERT_TRUE(r.finish(2));
  expectDecodes(path("live.mov"));
  // A second movie of the same name is refused while the first's journal waits for its rebuild.
  MovieWriterOptions options;
  options.journal = true;
  options.exclusive = true;
  QFile(journalOf(dir.path(), "again.mov")).open(QIODevice::WriteOnly);
  QString error;
  EXPECT_FALSE(MovieWriter::create(path("again.mov"), options, &error));
  EXPECT_FALSE(QFile::exists(path("again.mov")));
}

// A write that fails (here: the file-size limit) fails the movie, and closing keeps the samples
// written before it as a movie, giving back their tail when the movie atom has no room.
void MovieRecoveryTest::failedWriteKeeps(bool background) {
  QStringList made;
  for (const bool journal : {false, true}) {
    SCOPED_TRACE(std::string(journal ? "with a journal" : "without") + (background ? ", written in the background" : ""));
    const QString file =
        path(QStringLiteral("limited%1%2.mov").arg(journal ? "-journal" : "", background ? "-background" : ""));
    rlimit before = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_FSIZE, &before); });
    ::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = 3 << 20;
    SmallRecording r;
    ASSERT_TRUE(r.create(file, journal, background));
    const rlimit small = {limit, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool failed = false;
    for (int k = 0; k < 100 && !failed; ++k) failed = !r.second(k) || !r.appendSound(100000);
    ASSERT_TRUE(failed);
    EXPECT_EQ(r.movie().failureErrorNumber(), EFBIG);
    EXPECT_FALSE(r.finish(100));
    EXPECT_TRUE(r.movie().isPlayable());
    restore.dismiss();
    ::setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_LE(QFileInfo(file).size(), qint64(limit));
    EXPECT_GT(QFileInfo(file).size(), qint64(limit) / 2);
    EXPECT_FALSE(QFile::exists(journalOf(dir.path(), QFileInfo(file).fileName())));
    made << file;
  }
  // Decoded once every writer has ended: the thread sanitizer loses track of the locks of
  // threads started after the fork of a checking tool.
  for (const QString& file : made) expectDecodes(file);
}

TEST_F(MovieRecoveryTest, AFailedWriteKeepsTheSamplesWrittenBeforeIt) { failedWriteKeeps(false); }
TEST_F(MovieRecoveryTest, AFailedBackgroundWriteKeepsTheSamplesWrittenBeforeIt) { failedWriteKeeps(true); }

}  // namespace
}  // namespace tvx
