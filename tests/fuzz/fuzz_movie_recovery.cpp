// Fuzz target: rebuilding a movie whose writer died, from a journal and a movie file that may be
// anything (both are read after a crash and lie in the user's folder). An input is a u32
// (big-endian) journal length, the journal, and the movie file (the rest; none when the length
// reaches past the end). Whatever the input, the rebuild ends without crashing, in time
// proportional to the input (FuzzWork.h), and a movie it calls rebuilt opens with our reader and
// keeps every byte the file had; one it sets aside is out of the folder.
//
// With TAVOLUX_FUZZ_WRITE_SEEDS=<folder> set, the target writes its seeds there first: a small
// recording killed after its checkpoints (tests/fuzz/corpus/movie_recovery: "killed", "flipped",
// "no-movie" were made so), and that recording with the hostile records of the faults found in
// the rebuild (tests/fuzz/regressions/movie_recovery, the others).

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzWork.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/FrameBuffer.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieJournal.h"
#include "platform/movie/MovieRecovery.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"

namespace {

using namespace tvx;
namespace journal = movie_journal;

QString scratchFolder;

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) abort();
}

QByteArray pack(const QByteArray& journalBytes, const QByteArray& movie) {
  QByteArray out;
  const uint32_t n = uint32_t(journalBytes.size());
  for (int shift : {24, 16, 8, 0}) out += char(n >> shift);
  return out + journalBytes + movie;
}

// A recording of half a second (Animation video of 16 × 16, 8 kHz sound), its files as a kill
// after the second checkpoint leaves them.
void writeSeeds(const QString& folder) {
  QDir().mkpath(folder);
  QTemporaryDir work;
  MovieWriterOptions options;
  options.journal = true;
  options.syncToDisk = false;
  auto movie = MovieWriter::create(QDir(work.path()).filePath("rec.mov"), options);
  VideoEncoderSettings settings;
  settings.codec = fourCC("rle ");
  settings.width = 16;
  settings.height = 16;
  auto encoder = VideoEncoder::create(settings);
  if (!movie || !encoder) abort();
  MovieTrackWriter* video = movie->addTrack(TrackKind::Video, 600);
  video->setDimensions(16, 16);
  const uint32_t vd = video->addSampleDescription(encoder->sampleDescription());
  MovieTrackWriter* sound = movie->addTrack(TrackKind::Sound, 8000);
  SoundDescriptionParams pcm;
  pcm.format = fourCC("sowt");
  pcm.channels = 1;
  pcm.bitsPerChannel = 16;
  pcm.sampleRate = 8000;
  pcm.bytesPerFrame = 2;
  pcm.bytesPerPacket = 2;
  const uint32_t sd = sound->addSampleDescription(makeSoundSampleDescription(pcm));
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < 3; ++i) {
      auto frame = FrameBuffer::create(16, 16);
      frame->fill(0xFF000000u | uint32_t((s * 3 + i) * 0x0A1B2C));
      std::vector<EncodedSample> out;
      encoder->encode(*frame, (s * 3 + i) * 100, false, &out);
      appendEncodedSamples(video, out, vd);
    }
    const QByteArray samples(2000, char(s * 7));
    sound->appendSamples(samples.constData(), size_t(samples.size()), 1000, 1, sd);
    video->addRecoveryMetadataPart("events", QByteArray::number(s));
    movie->setRecoveryExtent(int64_t(s + 1) * 300);
    movie->checkpoint();
  }
  const QByteArray movieBytes = readFile(QDir(work.path()).filePath("rec.mov"));
  const QByteArray journalBytes = readFile(QDir(work.path()).filePath(".rec.mov.journal"));
  movie->abandon();
  const std::vector<journal::Record> records = journal::readRecords(journalBytes);
  const uint64_t end = uint64_t(movieBytes.size());
  auto write = [&](const char* name, const std::vector<journal::Record>& extra, const QByteArray& movieVariant) {
    QByteArray j;
    for (const auto& r : records) journal::appendRecord(j, r.type, r.payload);
    for (const auto& r : extra) journal::appendRecord(j, r.type, r.payload);
    writeFile(QDir(folder).filePath(QString::fromLatin1(name)), pack(j, movieVariant));
  };
  auto rec = [](const auto& r) { return journal::Record{std::decay_t<decltype(r)>::kType, r.encode()}; };
  write("killed", {}, movieBytes);
  write("zero-byte-samples", {rec(journal::Samples{1, end, 0, 1u << 31, 1, {true, true}, 1, 0})}, movieBytes);
  std::vector<journal::Record> tracks;
  for (uint32_t i = 0; i < 3000; ++i) tracks.push_back(rec(journal::AddTrack{10 + i, 4, 600}));
  write("empty-tracks", tracks, movieBytes);
  write("offset-near-2^64", {rec(journal::Samples{2, UINT64_MAX - 999, 1000, 1, 1000, {}, 1, 0})}, movieBytes);
  write("one-byte-sound", {rec(journal::Samples{2, end - 10, 1, 10, 66600, {}, 1, 0})}, movieBytes);
  write("duration-overflow", {rec(journal::Samples{1, end - 10, 1, 10, UINT32_MAX, {}, 1, 0})}, movieBytes);
  write("extent-int64-max", {rec(journal::Extent{INT64_MAX})}, movieBytes);
  write("display-offset-int32-min", {rec(journal::Samples{1, end - 10, 10, 1, 60, {}, 1, INT32_MIN})}, movieBytes);
  write("time-scale-0xffffffff", {rec(journal::AddTrack{77, 1, 0xFFFFFFFF})}, movieBytes);
  journal::TrackHeader th;
  th.id = 1;
  th.matrix.a = -3.46e274;
  write("matrix", {rec(th)}, movieBytes);
  QByteArray flipped = pack(journalBytes, movieBytes);
  flipped[4 + flipped.size() / 3] = char(flipped[4 + flipped.size() / 3] ^ 0x5A);
  writeFile(QDir(folder).filePath("flipped"), flipped);
  write("no-movie", {}, QByteArray());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tvx::fuzz::defaultMaximumLength(argc, argv, "-max_len=131072");
  static QTemporaryDir scratch;
  if (!scratch.isValid()) abort();
  scratchFolder = scratch.path();
  const QString seeds = qEnvironmentVariable("TAVOLUX_FUZZ_WRITE_SEEDS");
  if (!seeds.isEmpty()) writeSeeds(QDir(seeds).absolutePath());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzz::checkWork;
  using fuzz::threadNanoseconds;
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  uint32_t length = 0;
  for (int i = 0; i < 4 && i < input.size(); ++i) length = length << 8 | uint8_t(input[i]);
  const QByteArray rest = input.mid(4);
  const bool hasMovie = length <= uint32_t(rest.size());
  const QByteArray journalBytes = hasMovie ? rest.left(qsizetype(length)) : rest;
  const QByteArray movie = hasMovie ? rest.mid(qsizetype(length)) : QByteArray();

  const QString folder = QDir(scratchFolder).filePath("case");
  QDir(folder).removeRecursively();
  if (!QDir().mkpath(folder)) abort();
  const QString moviePath = QDir(folder).filePath("rec.mov");
  if (hasMovie) writeFile(moviePath, movie);
  writeFile(QDir(folder).filePath(".rec.mov.journal"), journalBytes);

  const auto merger = [](const QByteArray&, const std::vector<QByteArray>& parts) -> std::optional<QByteArray> {
    QByteArray joined;
    for (const QByteArray& p : parts) joined += p;
    return joined;
  };
  const qint64 started = threadNanoseconds();
  const MovieRecoveryResult result = MovieRecovery::recover(folder, ".rec.mov.journal", merger);
  checkWork("recovering", started, size);
  using Outcome = MovieRecoveryResult::Outcome;
  switch (result.outcome) {
    case Outcome::Rebuilt: {
      // It plays, it kept every byte of the file, and the journal is gone.
      QString error;
      if (!MovieFile::open(moviePath, &error)) abort();
      const QByteArray after = readFile(moviePath);
      if (after.size() < movie.size() || after.mid(36, movie.size() - 36) != movie.mid(36)) abort();
      if (QFile::exists(QDir(folder).filePath(".rec.mov.journal"))) abort();
      fuzz::checkSize("the rebuilt movie", size, double(after.size()), 16);
      break;
    }
    case Outcome::SetAside:
      if (QFile::exists(moviePath) || !MovieRecovery::journalsInFolder(folder).isEmpty()) abort();
      break;
    case Outcome::AlreadyComplete:
      if (readFile(moviePath) != movie) abort();
      break;
    default:
      break;
  }
  return 0;
}
