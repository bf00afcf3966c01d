#include "platform/movie/MovieRecovery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "platform/foundation/Log.h"
#include "platform/movie/Atoms.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieJournal.h"
#include "platform/movie/MovieReaders.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"

namespace tvx {

namespace journal = movie_journal;
using atoms::ByteReader;

namespace {

const QString kJournalSuffix = QStringLiteral(".journal");

// A writer that has just died gives up its lock as its process ends; a short wait tells that
// apart from one that is still writing.
constexpr int kLockTries = 10;
constexpr useconds_t kLockWait = 20000;
// Far beyond the journal of a day's recording (some 30 MB an hour): a larger one is damage.
constexpr off_t kMaxJournal = off_t(1) << 30;

// Bounds a journal's values are held to beyond the writer's own: what the movie atom can say
// without clamping and what other readers accept.
constexpr size_t kMaxTracks = 1024;
// 'ftyp', 'wide' and the 'mdat' header a writer starts its file with: a file no longer than
// that holds nothing worth keeping.
constexpr uint64_t kWriterHead = 36;
constexpr size_t kMaxDescriptions = 256;
constexpr int64_t kMaxMovieTime = INT32_MAX;          // movie units, of any track's end
constexpr int32_t kMaxDisplayOffset = (1 << 28) - 1;  // media units, either way
constexpr int64_t kMaxMediaStart = INT32_MAX;

QString errorText(int err) { return QString::fromLocal8Bit(strerror(err)); }

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

bool readAll(int fd, QByteArray* out) {
  struct stat st = {};
  if (::fstat(fd, &st) != 0) return false;
  if (st.st_size > kMaxJournal) {
    errno = EFBIG;
    return false;
  }
  out->resize(qsizetype(st.st_size));
  qsizetype done = 0;
  while (done < out->size()) {
    const ssize_t n = ::pread(fd, out->data() + done, size_t(out->size() - done), off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) out->resize(done);  // shorter than it said: what is there counts
      return n == 0;
    }
    done += n;
  }
  return true;
}

// The file is a whole movie: its top-level atoms reach exactly to its end, with a movie atom
// and a sized 'mdat' among them.
bool isCompleteMovie(int fd, uint64_t size) {
  uint64_t at = 0;
  bool moov = false, mdat = false;
  while (at < size) {
    uint8_t head[16];
    const ssize_t n = ::pread(fd, head, sizeof head, off_t(at));
    if (n < 8) return false;
    ByteReader r(head, uint64_t(n));
    uint64_t atomSize = r.u32();
    const FourCC type = r.u32();
    if (atomSize == 1) {
      if (n < 16) return false;
      atomSize = r.u64();
    }
    if (atomSize < 8 || atomSize > size - at) return false;  // 0 ("to the end") is an open 'mdat'
    if (type == fourCC("moov")) moov = true;
    if (type == fourCC("mdat")) mdat = true;
    at += atomSize;
  }
  return moov && mdat;
}

uint32_t be32(const char* p) {
  const auto* u = reinterpret_cast<const uint8_t*>(p);
  return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | u[3];
}

bool preadAll(int fd, char* out, size_t size, uint64_t at) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, off_t(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool pwriteAll(int fd, const char* data, size_t size, uint64_t at) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// ---- check: the journal's records as far as they hold against the movie file ------------------

struct MovieFacts {
  uint64_t size = 0;
  QByteArray head;  // the file's first bytes, up to the end of its 'mdat' header when it has one
};

struct TrackModel {
  uint32_t id = 0;
  TrackKind kind = TrackKind::Video;
  uint32_t timeScale = 0;
  bool removed = false;
  std::optional<journal::TrackHeader> header;
  std::vector<UserDataItem> userData;
  std::vector<std::pair<FourCC, uint32_t>> references;
  std::vector<QByteArray> descriptions;
  std::vector<uint32_t> frameBytes;  // per description: bytes of a frame of uncompressed sound, else 0
  std::vector<journal::Samples> samples;
  uint64_t sampleCount = 0;
  __int128 mediaDuration = 0;
  std::optional<journal::Tail> tail;
  std::vector<MetadataItem> metadata;
  std::vector<QByteArray> partKeys;  // in the order they came
  std::map<QByteArray, std::vector<QByteArray>> parts;
};

struct JournalModel {
  journal::Header header;
  std::vector<TrackModel> tracks;  // in the order they were added
  std::map<uint32_t, size_t> byId;
  int64_t extent = 0;
  int refused = 0;  // whole records whose values did not check
  TrackModel* track(uint32_t id) {
    auto it = byId.find(id);
    return it == byId.end() || tracks[it->second].removed ? nullptr : &tracks[it->second];
  }
};

bool inRange(double v, double limit) { return std::isfinite(v) && v > -limit && v < limit; }

bool checks(const journal::TrackHeader& h) {
  const Matrix& m = h.matrix;
  for (double v : {m.a, m.b, m.c, m.d, m.tx, m.ty})
    if (!inRange(v, 32768)) return false;
  for (double v : {m.u, m.v, m.w})
    if (!inRange(v, 2)) return false;
  return inRange(h.width, 32768) && h.width >= 0 && inRange(h.height, 32768) && h.height >= 0 &&
         inRange(h.volume, 128) && h.offset >= 0 && h.offset <= kMaxMovieTime && h.mediaStart >= -1 &&
         h.mediaStart <= kMaxMediaStart && h.editDuration >= -1 && h.editDuration <= (int64_t(1) << 62);
}

// A whole 'stsd' entry: its size field says its size.
bool checksAsEntry(const QByteArray& e) {
  return e.size() >= 16 && e.size() <= (1 << 20) && be32(e.constData()) == uint32_t(e.size());
}

// The bytes of one frame when the entry describes uncompressed sound (one frame a sample, of one
// media unit each), else 0.
uint32_t uncompressedFrameBytes(const QByteArray& entry, TrackKind kind) {
  if (kind != TrackKind::Sound) return 0;
  SampleDescription d;
  if (!parseSampleDescription(entry, kind, &d, nullptr)) return 0;
  static const FourCC pcm[] = {fourCC("sowt"), fourCC("twos"), fourCC("lpcm"), fourCC("in24"),
                               fourCC("in32"), fourCC("fl32"), fourCC("fl64"), fourCC("raw ")};
  if (std::find(std::begin(pcm), std::end(pcm), d.format) == std::end(pcm) || d.framesPerPacket != 1) return 0;
  return d.bytesPerFrame;
}

// Movie units of `media` units at `mediaScale`, rounded up.
__int128 movieUnits(__int128 media, uint32_t mediaScale, uint32_t movieScale) {
  return (media * movieScale + mediaScale - 1) / mediaScale;
}

// The header record, when it describes this movie file. Journals of the first version carry no
// recording id: their movie is known by its name only.
std::optional<journal::Header> checkHeader(const std::vector<journal::Record>& records, const QString& movieName,
                                           const MovieFacts& movie, QString* why) {
  if (records.empty() || records.front().type != journal::kHeader) {
    *why = QStringLiteral("it has no header");
    return std::nullopt;
  }
  std::optional<journal::Header> h = journal::Header::decode(records.front().payload);
  if (!h || h->version < journal::kFirstVersion || h->version > journal::kVersion ||
      QString::fromUtf8(h->name) != movieName) {
    *why = QStringLiteral("it does not describe this movie");
    return std::nullopt;
  }
  if (h->timeScale == 0 || h->timeScale > MovieWriter::kMaxTimeScale) {
    *why = QStringLiteral("its time scale is %1").arg(h->timeScale);
    return std::nullopt;
  }
  // The head the writer puts first: 'ftyp', then at mdatHeader 'wide' and the 'mdat' header.
  const QByteArray& head = movie.head;
  if (h->mdatHeader < 16 || h->mdatHeader > 4096 || uint64_t(head.size()) < h->mdatHeader + 16 ||
      be32(head.constData()) != h->mdatHeader || be32(head.constData() + 4) != fourCC("ftyp") ||
      be32(head.constData() + h->mdatHeader + 4) != fourCC("wide") ||
      be32(head.constData() + h->mdatHeader + 12) != fourCC("mdat")) {
    *why = QStringLiteral("the movie does not start as its writer started it");
    return std::nullopt;
  }
  if (h->version >= 2 && be32(head.constData() + MovieWriter::kMinorVersionAt) != h->recordingId) {
    *why = QStringLiteral("the movie is of another recording");
    return std::nullopt;
  }
  return h;
}

JournalModel checkRecords(const std::vector<journal::Record>& records, const journal::Header& header,
                          const MovieFacts& movie) {
  JournalModel j;
  j.header = header;
  const uint64_t dataStart = header.mdatHeader + 16;
  uint64_t dataEnd = dataStart;  // samples lie in the file in the order of their records
  auto refuse = [&j] { ++j.refused; };
  for (size_t i = 1; i < records.size(); ++i) {
    const QByteArray& payload = records[i].payload;
    switch (records[i].type) {
      case journal::kAddTrack: {
        const auto r = journal::AddTrack::decode(payload);
        if (!r || j.byId.count(r->id) || r->kind > uint8_t(TrackKind::Other) || r->timeScale == 0 ||
            r->timeScale > MovieWriter::kMaxTimeScale || j.tracks.size() >= kMaxTracks) {
          refuse();
          break;
        }
        TrackModel t;
        t.id = r->id;
        t.kind = TrackKind(r->kind);
        t.timeScale = r->timeScale;
        j.byId[r->id] = j.tracks.size();
        j.tracks.push_back(std::move(t));
        break;
      }
      case journal::kRemoveTrack: {
        const auto r = journal::RemoveTrack::decode(payload);
        TrackModel* t = r ? j.track(r->id) : nullptr;
        if (t)
          t->removed = true;
        else
          refuse();
        break;
      }
      case journal::kTrackHeader: {
        const auto r = journal::TrackHeader::decode(payload);
        TrackModel* t = r ? j.track(r->id) : nullptr;
        if (t && checks(*r))
          t->header = *r;
        else
          refuse();
        break;
      }
      case journal::kUserData: {
        auto r = journal::UserData::decode(payload);
        TrackModel* t = r ? j.track(r->id) : nullptr;
        if (t)
          t->userData = std::move(r->items);
        else
          refuse();
        break;
      }
      case journal::kReferences: {
        const auto r = journal::References::decode(payload);
        TrackModel* t = r ? j.track(r->id) : nullptr;
        if (!t) {
          refuse();
          break;
        }
        t->references.clear();
        for (const auto& [type, target] : r->targets)
          if (target != t->id && j.byId.count(target)) t->references.push_back({type, target});
        break;
      }
      case journal::kDescription: {
        auto r = journal::Description::decode(payload);
        TrackModel* t = r ? j.track(r->id) : nullptr;
        if (t && checksAsEntry(r->entry) && t->descriptions.size() < kMaxDescriptions) {
          t->frameBytes.push_back(uncompressedFrameBytes(r->entry, t->kind));
          t->descriptions.push_back(std::move(r->entry));
        } else
          refuse();
        break;
      }
      case journal::kSamples: {
        const auto r = journal::Samples::decode(payload);
        TrackModel* t = r ? j.track(r->id) : nullptr;
        if (!t) {
          refuse();
          break;
        }
        const journal::Samples& s = *r;
        const uint64_t bytes = uint64_t(s.sizeEach) * s.count;  // both 32 bits: no overflow
        const __int128 media = t->mediaDuration + __int128(s.duration) * s.count;
        const int64_t offset = t->header ? t->header->offset : 0;
        // Whole in the file after the samples before them; a count the tables can hold, which
        // zero-byte samples (one per record from the writer) do not inflate; frames of the size
        // their description gives; times the movie atom can say.
        if (s.count == 0 || (s.sizeEach == 0 && s.count != 1) || s.description == 0 ||
            s.description > t->descriptions.size() ||
            (t->frameBytes[s.description - 1] != 0 &&
             (s.sizeEach != t->frameBytes[s.description - 1] || s.duration != 1)) ||
            s.displayOffset < -kMaxDisplayOffset ||
            s.displayOffset > kMaxDisplayOffset || s.offset < dataEnd || s.offset > movie.size ||
            bytes > movie.size - s.offset || t->sampleCount + s.count > UINT32_MAX ||
            offset + movieUnits(media, t->timeScale, header.timeScale) > kMaxMovieTime) {
          refuse();
          break;
        }
        t->samples.push_back(s);
        t->sampleCount += s.count;
        t->mediaDuration = media;
        t->tail.reset();  // a sample after a tail clears it
        dataEnd = s.offset + bytes;
        break;
      }
      case journal::kMetadataItem: {
        auto r = journal::Metadata::decode(payload);
        TrackModel* t = r ? j.track(r->id) : nullptr;
        if (t)
          t->metadata.push_back(std::move(r->item));
        else
          refuse();
        break;
      }
      case journal::kMetadataPart: {
        auto r = journal::MetadataPart::decode(payload);
        TrackModel* t = r ? j.track(r->id) : nullptr;
        if (!t) {
          refuse();
          break;
        }
        auto [it, added] = t->parts.try_emplace(r->key);
        if (added) t->partKeys.push_back(r->key);
        it->second.push_back(std::move(r->part));
        break;
      }
      case journal::kTail: {
        auto r = journal::Tail::decode(payload);
        TrackModel* t = r ? j.track(r->id) : nullptr;
        if (!t || (r->set && (r->description == 0 || r->description > t->descriptions.size() ||
                              r->displayOffset < -kMaxDisplayOffset || r->displayOffset > kMaxDisplayOffset))) {
          refuse();
          break;
        }
        if (r->set)
          t->tail = std::move(*r);
        else
          t->tail.reset();
        break;
      }
      case journal::kExtent: {
        const auto r = journal::Extent::decode(payload);
        if (r && r->movieTime >= 0 && r->movieTime <= kMaxMovieTime)
          j.extent = std::max(j.extent, r->movieTime);
        else
          refuse();
        break;
      }
      default:
        break;  // a record of a later version
    }
  }
  return j;
}

// ---- rebuild: the checked model into a writer over the file --------------------------------------

struct Rebuilt {
  std::unique_ptr<MovieWriter> writer;
  std::vector<MovieTrackWriter*> tracks;
  std::vector<uint64_t> sampleCounts;  // per track of `tracks`, tails included
  int64_t duration = 0;                // the movie's, movie units
};

// The tracks still being written when the writer stopped end where their samples had reached
// the disk at its last checkpoint: each a little apart from the others, by what its own pipeline
// held (a buffer of sound, a frame waiting for its duration). They end together, where the
// earliest of them ends. A track that ended well before the others (a sound source that went
// away) ends where it did, and makes no other shorter.
constexpr double kCommonEndReach = 0.25;  // seconds a track is cut by at most

void cutToCommonEnd(const std::vector<MovieTrackWriter*>& tracks, uint32_t movieTimeScale) {
  const int64_t reach = int64_t(kCommonEndReach * movieTimeScale);
  int64_t latest = 0;
  for (const MovieTrackWriter* t : tracks)
    if (t->sampleCount() > 0) latest = std::max(latest, t->duration());
  int64_t common = latest;
  for (const MovieTrackWriter* t : tracks)
    if (t->sampleCount() > 0 && t->duration() >= latest - reach) common = std::min(common, t->duration());
  for (MovieTrackWriter* t : tracks) {
    if (t->sampleCount() == 0 || t->duration() <= common || common <= t->offset()) continue;
    t->setEditDuration(movie_detail::rescaleRound(common - t->offset(), t->mediaTimeScale(), movieTimeScale));
  }
}

std::optional<Rebuilt> rebuildTables(JournalModel& j, int fd, const QString& path, uint64_t fileSize,
                                     const MetadataPartsMerger& merger, QString* why) {
  Rebuilt out;
  out.writer = MovieWriter::reopenForRecovery(fd, path, j.header.timeScale, j.header.mdatHeader, fileSize);
  if (!out.writer) {
    *why = QStringLiteral("the movie cannot be reopened");
    return std::nullopt;
  }
  MovieWriter& w = *out.writer;
  auto abandoned = [&w](std::optional<Rebuilt>) {
    w.abandon();  // no movie atom: the caller puts the file back
    return std::nullopt;
  };
  // Tracks that got no sample (nor a tail: a frame an encoder held back) mean nothing in a
  // rebuilt movie: they are never added.
  std::map<uint32_t, MovieTrackWriter*> made;
  std::vector<TrackModel*> kept;
  for (TrackModel& t : j.tracks) {
    if (t.removed || (t.sampleCount == 0 && !t.tail)) continue;
    MovieTrackWriter* track = w.addTrack(t.kind, t.timeScale);
    if (t.header) {
      const journal::TrackHeader& h = *t.header;
      track->setEnabled(h.enabled);
      track->setLayer(h.layer);
      track->setAlternateGroup(h.alternateGroup);
      track->setGraphicsMode(h.graphicsMode);
      track->setMatrix(h.matrix);
      track->setDimensions(h.width, h.height);
      track->setVolume(h.volume);
      track->setLanguage(h.language);
      track->setOffset(h.offset);
      if (h.mediaStart >= 0) track->setMediaStartTime(h.mediaStart);
      if (h.editDuration >= 0) track->setEditDuration(h.editDuration);
    }
    for (const UserDataItem& item : t.userData) track->addUserData(item.type, item.data);
    for (const QByteArray& d : t.descriptions) track->addSampleDescription(d);
    for (const journal::Samples& s : t.samples)
      if (!track->appendRecordedSamples(s.offset, s.sizeEach, s.count, s.duration, s.flags, s.description,
                                        s.displayOffset)) {
        *why = QStringLiteral("its samples do not fit the movie");
        return abandoned({});
      }
    made[t.id] = track;
    kept.push_back(&t);
    out.tracks.push_back(track);
  }
  for (TrackModel* t : kept)
    for (const auto& [type, target] : t->references)
      if (auto it = made.find(target); it != made.end()) made[t->id]->addReference(type, it->second);
  // The tails reach to the movie's end: the last track's or the journal's extent.
  int64_t movieEnd = j.extent;
  for (MovieTrackWriter* t : out.tracks) movieEnd = std::max(movieEnd, t->duration());
  for (size_t i = 0; i < kept.size(); ++i) {
    TrackModel& t = *kept[i];
    MovieTrackWriter* track = out.tracks[i];
    if (t.tail) {
      const int64_t trackEnd = track->sampleCount() > 0 ? track->duration() : track->offset();
      if (movieEnd > trackEnd) {
        const __int128 units = (__int128(movieEnd - trackEnd) * t.timeScale) / j.header.timeScale;
        const int64_t duration = int64_t(std::clamp<__int128>(units, 1, UINT32_MAX));
        if (!track->appendSample(t.tail->data, duration, t.tail->flags, t.tail->description, t.tail->displayOffset)) {
          *why = w.hasFailed() ? w.errorString() : QStringLiteral("a recovery tail does not fit");
          return abandoned({});
        }
      }
    }
    for (const QByteArray& key : t.partKeys) {
      const bool whole = std::any_of(t.metadata.begin(), t.metadata.end(),
                                     [&key](const MetadataItem& item) { return item.key == key; });
      if (whole || !merger) continue;
      if (std::optional<QByteArray> value = merger(key, t.parts.at(key))) {
        MetadataItem item;
        item.key = key;
        item.value = *value;
        t.metadata.push_back(item);
      }
    }
    for (const MetadataItem& item : t.metadata) track->addMetadataItem(item);
  }
  cutToCommonEnd(out.tracks, w.timeScale());
  // A track whose tail did not reach past its start is still empty: it goes.
  std::vector<MovieTrackWriter*> withSamples;
  for (MovieTrackWriter* t : out.tracks)
    if (t->sampleCount() > 0)
      withSamples.push_back(t);
    else
      w.removeTrack(t);
  out.tracks = std::move(withSamples);
  if (out.tracks.empty()) {
    *why = QStringLiteral("it names no sample");
    return abandoned({});
  }
  for (MovieTrackWriter* t : out.tracks) {
    out.sampleCounts.push_back(t->sampleCount());
    out.duration = std::max(out.duration, t->duration());
  }
  return out;
}

// ---- verify: the written movie read back whole ---------------------------------------------------

bool readsBackWhole(const QString& path, const Rebuilt& r, QString* why) {
  QString error;
  const std::unique_ptr<MovieFile> movie = MovieFile::open(path, &error);
  if (!movie) {
    *why = QStringLiteral("the rebuilt movie does not read back: %1").arg(error);
    return false;
  }
  if (movie->trackCount() != r.tracks.size() || movie->duration() != r.duration) {
    *why = QStringLiteral("the rebuilt movie reads back with other tracks");
    return false;
  }
  for (size_t i = 0; i < r.tracks.size(); ++i) {
    MovieTrack* t = movie->track(i);
    QByteArray bytes;
    if (!t || t->sampleCount() != r.sampleCounts[i] || !t->readSample(1, &bytes, &error) ||
        !t->readSample(t->sampleCount(), &bytes, &error)) {
      *why = QStringLiteral("track %1 of the rebuilt movie does not read back").arg(i + 1);
      return false;
    }
  }
  return true;
}

}  // namespace

const QString MovieRecovery::kSetAsideFolder = QStringLiteral(".Unusable recordings");

QString MovieRecovery::movieNameForJournal(const QString& journalName) {
  if (!journalName.startsWith(QLatin1Char('.')) || !journalName.endsWith(kJournalSuffix)) return {};
  const QString name = journalName.mid(1, journalName.size() - 1 - kJournalSuffix.size());
  if (name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
  return name;
}

QStringList MovieRecovery::journalsInFolder(const QString& folder) {
  QStringList out;
  const QDir dir(folder);
  if (folder.isEmpty() || !dir.exists()) return out;
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
    if (!movieNameForJournal(name).isEmpty()) out.append(name);
  return out;
}

namespace {

// Moves `name` from the folder into the set-aside folder under a name not taken there; answers
// the name it got ("" on failure).
QString moveAside(int dir, int aside, const QString& name) {
  for (int n = 1; n < 1000; ++n) {
    const QString target = n == 1 ? name : QStringLiteral("%1 %2").arg(n).arg(name);
    if (::renameat2(dir, QFile::encodeName(name).constData(), aside, QFile::encodeName(target).constData(),
                    RENAME_NOREPLACE) == 0)
      return target;
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace

MovieRecoveryResult MovieRecovery::recover(const QString& folder, const QString& journalName,
                                           const MetadataPartsMerger& merger) {
  using Outcome = MovieRecoveryResult::Outcome;
  MovieRecoveryResult result;
  const QString movieName = movieNameForJournal(journalName);
  result.moviePath = QDir(folder).filePath(movieName);
  auto failed = [&](const QString& why) {
    result.outcome = Outcome::Failed;
    result.error = why;
    return result;
  };
  if (movieName.isEmpty()) return failed(QStringLiteral("%1 is not the name of a journal").arg(journalName));
  const QByteArray journalFile = QFile::encodeName(journalName);
  const QByteArray movieFile = QFile::encodeName(movieName);
  Fd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return failed(errorText(errno));
  Fd journalFd(::openat(dir.fd, journalFile.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (journalFd.fd < 0) return failed(errorText(errno));
  bool locked = false;
  for (int i = 0; i < kLockTries && !locked; ++i) {
    locked = ::flock(journalFd.fd, LOCK_EX | LOCK_NB) == 0;
    if (locked) break;
    if (errno != EWOULDBLOCK) return failed(errorText(errno));
    if (i + 1 < kLockTries) ::usleep(kLockWait);
  }
  if (!locked) {
    result.outcome = Outcome::InUse;
    return result;
  }
  // A writer that closed normally meanwhile has removed the name we opened.
  struct stat mine = {}, named = {};
  if (::fstat(journalFd.fd, &mine) != 0 || ::fstatat(dir.fd, journalFile.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      mine.st_ino != named.st_ino || mine.st_dev != named.st_dev) {
    result.outcome = Outcome::AlreadyComplete;
    return result;
  }
  auto removeJournal = [&] {
    ::unlinkat(dir.fd, journalFile.constData(), 0);
    ::fsync(dir.fd);
  };
  bool movieExists = false;
  // A journal that cannot be used goes aside with its movie, unless the movie holds nothing but
  // what its writer puts first (or is not there): then both go.
  MovieFacts movie;
  auto unusable = [&](const QString& why) {
    const bool onlyHead = movie.size <= kWriterHead;
    if (!movieExists || onlyHead) {
      if (movieExists) ::unlinkat(dir.fd, movieFile.constData(), 0);
      removeJournal();
      result.outcome = Outcome::Discarded;
      result.error = why;
      return result;
    }
    const QByteArray asideName = QFile::encodeName(kSetAsideFolder);
    if (::mkdirat(dir.fd, asideName.constData(), 0700) != 0 && errno != EEXIST) return failed(errorText(errno));
    Fd aside(::openat(dir.fd, asideName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (aside.fd < 0) return failed(errorText(errno));
    const QString movedMovie = moveAside(dir.fd, aside.fd, movieName);
    if (movedMovie.isEmpty()) return failed(errorText(errno));
    moveAside(dir.fd, aside.fd, journalName);
    ::fsync(aside.fd);
    ::fsync(dir.fd);
    result.outcome = Outcome::SetAside;
    result.error = why;
    result.setAsidePath = QDir(QDir(folder).filePath(kSetAsideFolder)).filePath(movedMovie);
    return result;
  };

  // Read.
  QByteArray bytes;
  if (!readAll(journalFd.fd, &bytes)) {
    if (errno == EFBIG) return unusable(QStringLiteral("the journal is too large"));
    return failed(errorText(errno));
  }
  journal::ReadStats stats;
  const std::vector<journal::Record> records = journal::readRecords(bytes, &stats);
  bytes = QByteArray();

  Fd movieFd(::openat(dir.fd, movieFile.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (movieFd.fd < 0) {
    if (errno != ENOENT) return failed(errorText(errno));
    removeJournal();  // a journal of no movie (removed by the user, or never made)
    result.outcome = Outcome::Discarded;
    return result;
  }
  movieExists = true;
  struct stat st = {};
  if (::fstat(movieFd.fd, &st) != 0) return failed(errorText(errno));
  if (!S_ISREG(st.st_mode)) return unusable(QStringLiteral("the movie is not a file"));
  movie.size = uint64_t(st.st_size);
  movie.head.resize(qsizetype(std::min<uint64_t>(movie.size, 4096 + 16)));
  if (!preadAll(movieFd.fd, movie.head.data(), size_t(movie.head.size()), 0)) return failed(errorText(errno));
  if (isCompleteMovie(movieFd.fd, movie.size)) {
    removeJournal();
    result.outcome = Outcome::AlreadyComplete;
    return result;
  }

  // Check.
  QString why;
  const std::optional<journal::Header> header = checkHeader(records, movieName, movie, &why);
  if (!header) return unusable(QStringLiteral("the journal %1 cannot be used: %2").arg(journalName, why));
  JournalModel model = checkRecords(records, *header, movie);
  if (stats.skipped > 0 || model.refused > 0)
    logLine(QStringLiteral("MovieRecovery: the journal of %1 had %2 damaged stretches and %3 records that do not "
                           "hold; they are left out")
                .arg(result.moviePath)
                .arg(stats.skipped)
                .arg(model.refused));
  const bool anySamples = std::any_of(model.tracks.begin(), model.tracks.end(),
                                      [](const TrackModel& t) { return !t.removed && (t.sampleCount > 0 || t.tail); });
  if (!anySamples)
    return unusable(QStringLiteral("the journal %1 names none of the samples of %2").arg(journalName, movieName));

  // Rebuild and write, over a second descriptor of the file; what is overwritten (the head) is
  // kept to put back when the result does not read back.
  const uint64_t headEnd = header->mdatHeader + 16;
  const QByteArray originalHead = movie.head.left(qsizetype(headEnd));
  Fd keep(::fcntl(movieFd.fd, F_DUPFD_CLOEXEC, 0));
  if (keep.fd < 0) return failed(errorText(errno));
  auto putBack = [&] {
    const bool ok = pwriteAll(keep.fd, originalHead.constData(), size_t(originalHead.size()), 0) &&
                    ::ftruncate(keep.fd, off_t(movie.size)) == 0;
    if (!ok) logCallError("pwrite", errno);
  };
  std::optional<Rebuilt> rebuilt = rebuildTables(model, movieFd.release(), result.moviePath, movie.size, merger, &why);
  if (!rebuilt) {
    putBack();
    return unusable(QStringLiteral("the journal %1 cannot be used: %2").arg(journalName, why));
  }
  if (!rebuilt->writer->close(&why)) {
    putBack();
    return failed(why);
  }

  // Verify.
  if (!readsBackWhole(result.moviePath, *rebuilt, &why)) {
    putBack();
    return unusable(why);
  }

  // Replace: the movie and its folder on the disk before the journal goes.
  if (::fdatasync(keep.fd) != 0 || ::fsync(dir.fd) != 0) {
    const int err = errno;
    logCallError("fdatasync", err);
    return failed(QStringLiteral("the rebuilt movie cannot be put on the disk: %1").arg(errorText(err)));
  }
  removeJournal();
  result.outcome = Outcome::Rebuilt;
  result.seconds = double(rebuilt->duration) / double(header->timeScale);
  return result;
}

}  // namespace tvx
