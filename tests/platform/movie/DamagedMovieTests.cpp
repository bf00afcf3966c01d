// Damaged sample data: a frame that cannot be decoded fails its own request with a reason, the
// reader stays usable and the frames after the next sync sample come back as from the intact
// file. Fixtures are made by the ffmpeg tool and damaged here.

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cmath>

#include "MovieTestSupport.h"
#include "platform/foundation/Log.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"

namespace tvx {
namespace {

constexpr int kFrames = 30;
constexpr int kDamaged = 12;  // display index of the damaged frame

QByteArray readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

MovieTrack* firstTrack(const MovieFile& movie, TrackKind kind) {
  for (size_t i = 0; i < movie.trackCount(); ++i)
    if (movie.track(i)->kind() == kind) return movie.track(i);
  return nullptr;
}

// The samples of a video track in display order.
std::vector<uint64_t> displayOrder(const MovieTrack& t) {
  std::vector<uint64_t> order;
  for (uint64_t s = 1; s <= t.sampleCount(); ++s) order.push_back(s);
  std::stable_sort(order.begin(), order.end(), [&](uint64_t a, uint64_t b) { return t.displayTime(a) < t.displayTime(b); });
  return order;
}

// The display indexes [first, end) that damage to the sample shown at `damaged` may touch: from
// the earliest frame decoded after its sync sample (open groups show frames before their sync
// sample) up to the next sync sample after it.
std::pair<int, int> affectedSpan(const MovieTrack& t, int damaged) {
  const std::vector<uint64_t> order = displayOrder(t);
  const uint64_t sample = order[size_t(damaged)];
  uint64_t sync = t.previousSyncSample(sample);
  uint64_t next = t.nextSyncSample(sample + 1);
  int first = damaged, end = int(order.size());
  for (int n = 0; n < int(order.size()); ++n) {
    if (order[size_t(n)] >= qMax<uint64_t>(sync, 1)) first = qMin(first, n);
    if (next != 0 && order[size_t(n)] == next) end = n;
  }
  return {first, end};
}

struct Fixture {
  const char* file;
  QStringList args;
  bool quickTime;
};

const Fixture kFixtures[] = {
    {"h264.mov", {"-c:v", "libx264", "-bf", "2", "-g", "10", "-pix_fmt", "yuv420p"}, true},
    {"qtrle.mov", {"-c:v", "qtrle", "-g", "10"}, true},
    {"mpeg4.mp4", {"-c:v", "mpeg4", "-bf", "2", "-g", "10"}, true},
    {"mjpeg.avi", {"-c:v", "mjpeg", "-q:v", "3"}, false},
    {"vp9.webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-g", "10"}, false},
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.file; }

enum class Damage { Zeroed, Garbled, Truncated };

struct Frames {
  std::vector<FrameBufferRef> pictures;  // null where the request failed
  std::vector<QString> errors;
};

// Every frame of the movie's video track in display order, through one reader.
Frames readAll(const QString& file, QString* error) {
  Frames out;
  auto movie = MovieFile::open(file, error);
  if (!movie) return out;
  MovieTrack* video = firstTrack(*movie, TrackKind::Video);
  if (!video) return out;
  auto reader = VideoFrameReader::create(*video, 1, error);
  if (!reader) return out;
  for (uint64_t s : displayOrder(*video)) {
    auto picture = FrameBuffer::create(96, 64);
    QString why;
    int64_t shown = -1;
    if (reader->frameAtMediaTime(video->displayTime(s), picture.get(), &shown, &why)) {
      out.pictures.push_back(picture);
      out.errors.push_back({});
    } else {
      EXPECT_FALSE(why.isEmpty());
      out.pictures.push_back(nullptr);
      out.errors.push_back(why);
    }
  }
  return out;
}

bool samePixels(const FrameBuffer& a, const FrameBuffer& b) {
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.scanLine(y), b.scanLine(y), size_t(a.width()) * 4) != 0) return false;
  return true;
}

// Where a sample's bytes lie in the file: found by content, so that it works for any container.
qsizetype locateSample(const QByteArray& file, const MovieTrack& t, uint64_t s, QByteArray* bytes) {
  if (!t.readSample(s, bytes) || bytes->size() < 16) return -1;
  qsizetype at = file.indexOf(*bytes);
  return at >= 0 && file.indexOf(*bytes, at + 1) < 0 ? at : -1;
}

// Cuts a sample to half its size (QuickTime and MP4 only): its entry in the sample size table is
// halved and the samples after it in its chunk move up, so that they stay intact.
bool halveSample(QByteArray* file, const MovieTrack& t, uint64_t sample) {
  qsizetype at = file->indexOf("stsz");
  if (at < 4) return false;
  auto u32 = [&](qsizetype p) {
    const auto* b = reinterpret_cast<const uint8_t*>(file->constData() + p);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  };
  if (u32(at + 8) != 0 || u32(at + 12) < sample) return false;  // sizes are not listed one by one
  SampleInfo info;
  if (!t.sampleInfo(sample, &info)) return false;
  const uint32_t half = info.size / 2;
  qsizetype entry = at + 16 + qsizetype(sample - 1) * 4;
  for (int k = 0; k < 4; ++k) (*file)[entry + k] = char(half >> (24 - 8 * k));
  uint64_t end = info.fileOffset + info.size;
  SampleInfo next;
  for (uint64_t s = sample + 1; t.sampleInfo(s, &next) && next.fileOffset == end; ++s) end += next.size;
  const qsizetype from = qsizetype(info.fileOffset + info.size), rest = qsizetype(end) - from;
  std::memmove(file->data() + from - (info.size - half), file->constData() + from, size_t(rest));
  return true;
}

class DamagedMovieTest : public ::testing::TestWithParam<Fixture> {
 protected:
  void SetUp() override {
    const Fixture& f = GetParam();
    good = dir.filePath(f.file);
    const QStringList input = {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=30:duration=1", "-frames:v",
                               QString::number(kFrames)};
    ASSERT_TRUE(test::runFfmpeg(input + f.args + QStringList{good}));
    QString error;
    intact = readAll(good, &error);
    ASSERT_EQ(int(intact.pictures.size()), kFrames) << error.toStdString();
    for (const auto& p : intact.pictures) ASSERT_TRUE(p);
  }

  // A copy of the fixture with the sample shown at frame `kDamaged` damaged.
  QString damaged(Damage how) {
    QByteArray bytes = readFile(good);
    auto movie = MovieFile::open(good);
    MovieTrack* video = movie ? firstTrack(*movie, TrackKind::Video) : nullptr;
    if (!video) return {};
    const uint64_t sample = displayOrder(*video)[kDamaged];
    QByteArray data;
    qsizetype at = locateSample(bytes, *video, sample, &data);
    if (at < 0) return {};
    switch (how) {
      case Damage::Zeroed:
        std::memset(bytes.data() + at, 0, size_t(data.size()));
        break;
      case Damage::Garbled: {
        QRandomGenerator rng(7);
        for (qsizetype k = data.size() / 4; k < data.size(); k += 3) bytes[at + k] = char(rng.bounded(256));
        break;
      }
      case Damage::Truncated:
        if (!halveSample(&bytes, *video, sample)) return {};
        break;
    }
    QString out = dir.filePath(QStringLiteral("damaged-") + GetParam().file);
    writeFile(out, bytes);
    return out;
  }

  QTemporaryDir dir;
  QString good;
  Frames intact;
};

TEST_P(DamagedMovieTest, DamageStaysWithinItsGroupOfPictures) {
  for (Damage how : {Damage::Zeroed, Damage::Garbled, Damage::Truncated}) {
    SCOPED_TRACE(int(how));
    if (how == Damage::Truncated && !GetParam().quickTime) continue;
    QString file = damaged(how);
    ASSERT_FALSE(file.isEmpty());
    auto [first, end] = affectedSpan(*firstTrack(*MovieFile::open(good), TrackKind::Video), kDamaged);
    LogCapture log;
    QString error;
    Frames got = readAll(file, &error);
    ASSERT_EQ(int(got.pictures.size()), kFrames) << error.toStdString();
    int failures = 0;
    for (int n = 0; n < kFrames; ++n) {
      if (!got.pictures[size_t(n)]) {
        ++failures;
        EXPECT_TRUE(n >= first && n < end) << "frame " << n << ": " << got.errors[size_t(n)].toStdString();
        continue;
      }
      // Up to the damage and from the next sync sample on, the pictures are the intact ones.
      if (n < first || n >= end) {
        EXPECT_TRUE(samePixels(*got.pictures[size_t(n)], *intact.pictures[size_t(n)])) << "frame " << n;
      }
    }
    // One line for each failed request, not a line for each broken slice.
    EXPECT_LE(log.lines().size(), failures) << log.lines().join('\n').toStdString();
  }
}

// Random bytes in the sample data: whatever the decoder makes of them, every request ends with a
// picture or a reason, and nothing reads or aborts outside the decoder's own checks.
TEST_P(DamagedMovieTest, MutatedSampleDataNeverAborts) {
  const QByteArray bytes = readFile(good);
  auto movie = MovieFile::open(good);
  MovieTrack* video = firstTrack(*movie, TrackKind::Video);
  ASSERT_TRUE(video);
  std::vector<std::pair<qsizetype, qsizetype>> samples;  // where each sample lies, and its size
  for (uint64_t s = 1; s <= video->sampleCount(); ++s) {
    QByteArray data;
    qsizetype at = locateSample(bytes, *video, s, &data);
    if (at >= 0) samples.push_back({at, data.size()});
  }
  ASSERT_GT(samples.size(), video->sampleCount() / 2);
  QRandomGenerator rng(1234);
  const QString file = dir.filePath(QStringLiteral("mutated-") + GetParam().file);
  LogCapture log;
  for (int round = 0; round < 40; ++round) {
    QByteArray mutated = bytes;
    const int damage = 1 + int(rng.bounded(12));
    for (int k = 0; k < damage; ++k) {
      auto [at, size] = samples[rng.bounded(quint32(samples.size()))];
      mutated[at + qsizetype(rng.bounded(quint32(size)))] = char(rng.bounded(256));
    }
    writeFile(file, mutated);
    QString error;
    auto m = MovieFile::open(file, &error);
    ASSERT_TRUE(m) << error.toStdString();  // the tables are intact
    MovieTrack* t = firstTrack(*m, TrackKind::Video);
    // Frame threads report failures late and not by sample: every other round uses them.
    const int threads = round % 2 ? 4 : 1;
    auto reader = VideoFrameReader::create(*t, threads, &error);
    ASSERT_TRUE(reader) << error.toStdString();
    auto picture = FrameBuffer::create(96, 64);
    // In display order, then jumping about (the same frame twice shows it again).
    std::vector<uint64_t> order = displayOrder(*t);
    for (int k = 0; k < 12; ++k) order.push_back(order[rng.bounded(quint32(kFrames))]);
    order.push_back(order.back());
    for (uint64_t s : order) {
      QString why;
      if (!reader->frameAtMediaTime(t->displayTime(s), picture.get(), nullptr, &why)) {
        EXPECT_FALSE(why.isEmpty()) << "round " << round;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, DamagedMovieTest, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                           std::string name = info.param.file;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// The case that aborted in the pixel converter: an H.264 frame zeroed in an ordinary movie.
TEST(DamagedFrameTest, ZeroedH264FrameFailsItsOwnRequestOnly) {
  QTemporaryDir dir;
  const QString good = dir.filePath("good.mov"), bad = dir.filePath("bad.mov");
  ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=30:duration=1", "-c:v", "libx264",
                               "-bf", "0", "-g", "10", "-pix_fmt", "yuv420p", good}));
  QByteArray bytes = readFile(good);
  auto intact = MovieFile::open(good);
  MovieTrack* video = firstTrack(*intact, TrackKind::Video);
  QByteArray data;
  qsizetype at = locateSample(bytes, *video, 13, &data);  // display frame 12, no reordering
  ASSERT_GE(at, 0);
  std::memset(bytes.data() + at, 0, size_t(data.size()));
  writeFile(bad, bytes);

  auto movie = MovieFile::open(bad);
  MovieTrack* t = firstTrack(*movie, TrackKind::Video);
  auto reader = VideoFrameReader::create(*t, 1);
  ASSERT_TRUE(reader);
  auto picture = FrameBuffer::create(96, 64);
  LogCapture log;
  QString error;
  int64_t shown = -1;
  // The frame before it, twice (the second time from the frame the reader holds).
  for (int k = 0; k < 2; ++k) ASSERT_TRUE(reader->frameAtMediaTime(t->displayTime(12), picture.get(), &shown));
  EXPECT_EQ(shown, t->displayTime(12));
  for (int k = 0; k < 2; ++k) {
    EXPECT_FALSE(reader->frameAtMediaTime(t->displayTime(13), picture.get(), &shown, &error));
    EXPECT_TRUE(error.contains("sample 13")) << error.toStdString();
  }
  EXPECT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();
  // Later frames, in order and after a jump back, still come.
  EXPECT_TRUE(reader->frameAtMediaTime(t->displayTime(14), picture.get(), &shown, &error)) << error.toStdString();
  EXPECT_EQ(shown, t->displayTime(14));
  EXPECT_TRUE(reader->frameAtMediaTime(t->displayTime(3), picture.get(), &shown, &error)) << error.toStdString();
  EXPECT_TRUE(reader->frameAtMediaTime(t->displayTime(25), picture.get(), &shown, &error)) << error.toStdString();
  EXPECT_EQ(shown, t->displayTime(25));
}

// A sample that decodes to no frame and no error (a not-coded MPEG-4 picture): its time shows the
// frame before it, which the reader let go when that sample went in.
TEST(DamagedFrameTest, SampleWithoutPictureShowsTheFrameBefore) {
  QTemporaryDir dir;
  const QString good = dir.filePath("good.mp4"), bad = dir.filePath("bad.mp4");
  ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=30:duration=1", "-c:v", "mpeg4",
                               "-bf", "0", "-g", "10", good}));
  QByteArray bytes = readFile(good);
  auto intact = MovieFile::open(good);
  MovieTrack* video = firstTrack(*intact, TrackKind::Video);
  ASSERT_TRUE(video);
  const uint64_t last = video->sampleCount();
  QByteArray data;
  qsizetype at = locateSample(bytes, *video, last, &data);
  ASSERT_GE(at, 0);
  // A P picture header with vop_coded 0 (5 bits of time increment at 30 per second).
  const char notCoded[] = {0, 0, 1, char(0xB6), 0x50, 0x4F};
  std::memset(bytes.data() + at, 0, size_t(data.size()));
  std::memcpy(bytes.data() + at, notCoded, sizeof notCoded);
  writeFile(bad, bytes);

  auto expected = FrameBuffer::create(96, 64);
  auto intactReader = VideoFrameReader::create(*video, 1);
  ASSERT_TRUE(intactReader->frameAtMediaTime(video->displayTime(last - 1), expected.get()));
  auto movie = MovieFile::open(bad);
  MovieTrack* t = firstTrack(*movie, TrackKind::Video);
  for (bool first : {true, false}) {
    // From the sync sample, and going on from the frame before.
    auto reader = VideoFrameReader::create(*t, 1);
    ASSERT_TRUE(reader);
    if (!first) {
      ASSERT_TRUE(reader->frameAtMediaTime(t->displayTime(last - 1), FrameBuffer::create(96, 64).get()));
    }
    auto picture = FrameBuffer::create(96, 64);
    int64_t shown = -1;
    QString error;
    ASSERT_TRUE(reader->frameAtMediaTime(t->displayTime(last), picture.get(), &shown, &error)) << error.toStdString();
    EXPECT_EQ(shown, t->displayTime(last - 1));
    EXPECT_EQ(std::memcmp(picture->data(), expected->data(), size_t(expected->bytesPerRow()) * 64), 0);
  }
}

// Damaged sound packets: each fails or decodes to something, and the sound after them comes back
// as from the intact packets.
TEST(DamagedSoundTest, DecodingGoesOnAfterDamagedPackets) {
  QTemporaryDir dir;
  const struct {
    const char* file;
    const char* codec;
  } cases[] = {{"aac.m4a", "aac"},     {"alac.mov", "alac"},      {"mp3.mov", "libmp3lame"},
               {"pcm.mov", "pcm_s16le"}, {"flac.mkv", "flac"}, {"opus.webm", "libopus"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const QString file = dir.filePath(c.file);
    ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:a",
                                 c.codec, file}));
    QString error;
    auto movie = MovieFile::open(file, &error);
    ASSERT_TRUE(movie) << error.toStdString();
    MovieTrack* sound = firstTrack(*movie, TrackKind::Sound);
    ASSERT_TRUE(sound);
    std::vector<QByteArray> packets;
    for (uint64_t s = 1; s <= sound->sampleCount();) {
      QByteArray bytes;
      uint32_t got = 0;
      // Uncompressed sound in runs of frames, packets one by one.
      ASSERT_TRUE(sound->readSamples(s, sound->sampleDuration(s) == 1 ? 1024 : 1, &bytes, &got, &error))
          << error.toStdString();
      packets.push_back(bytes);
      s += got;
    }
    ASSERT_GE(packets.size(), 8u);
    auto decodeAll = [&](const std::vector<QByteArray>& in) {
      auto decoder = AudioDecoder::create(*sound->codecConfig(1));
      std::vector<float> pcm;
      for (const QByteArray& p : in) decoder->decode(p, &pcm);
      decoder->drain(&pcm);
      return pcm;
    };
    const std::vector<float> intact = decodeAll(packets);
    QRandomGenerator rng(99);
    LogCapture log;
    for (int round = 0; round < 20; ++round) {
      std::vector<QByteArray> damaged = packets;
      // Only the first half: the second half must then come back as it was.
      for (int k = 0; k < 6; ++k) {
        QByteArray& p = damaged[rng.bounded(quint32(packets.size() / 2))];
        if (p.isEmpty()) continue;
        if (k == 0) p.fill('\0');
        else if (k == 1) p.truncate(p.size() / 2);
        else p[rng.bounded(quint32(p.size()))] = char(rng.bounded(256));
      }
      const std::vector<float> got = decodeAll(damaged);
      const size_t tail = intact.size() / 4;
      ASSERT_GE(got.size(), tail) << "round " << round;
      float worst = 0;
      for (size_t i = 1; i <= tail; ++i) worst = std::max(worst, std::abs(got[got.size() - i] - intact[intact.size() - i]));
      EXPECT_LT(worst, 1e-3) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace tvx
