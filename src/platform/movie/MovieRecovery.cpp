#include "platform/movie/MovieRecovery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <map>

#include "platform/foundation/Log.h"
#include "platform/movie/Atoms.h"
#include "platform/movie/MovieJournal.h"
#include "platform/movie/MovieWriter.h"

namespace tvx {

namespace journal = movie_journal;
using atoms::ByteReader;

namespace {

const QString kJournalSuffix = QStringLiteral(".journal");

// A writer that has just died gives up its lock as its process ends; a short wait tells that
// apart from one that is still writing.
constexpr int kLockTries = 10;
constexpr useconds_t kLockWait = 20000;
// 'ftyp', 'wide' and the 'mdat' header a writer starts its file with.
constexpr uint64_t kHeadSize = 36;
// Far beyond the journal of a day's recording (some 30 MB an hour): a larger one is damage.
constexpr off_t kMaxJournal = off_t(1) << 30;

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

}  // namespace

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
  Fd dir(::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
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
  auto removeJournal = [&] { ::unlinkat(dir.fd, journalFile.constData(), 0); };
  // A movie is only removed when it holds nothing but what its writer puts first.
  uint64_t fileSize = 0;
  auto discard = [&] {
    if (fileSize > kHeadSize) return failed(QStringLiteral("the journal %1 names none of the samples of %2")
                                                .arg(journalName, movieName));
    ::unlinkat(dir.fd, movieFile.constData(), 0);
    removeJournal();
    result.outcome = Outcome::Discarded;
    return result;
  };

  QByteArray bytes;
  if (!readAll(journalFd.fd, &bytes)) return failed(errorText(errno));
  const std::vector<journal::Record> records = journal::readRecords(bytes);

  Fd movieFd(::openat(dir.fd, movieFile.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (movieFd.fd < 0) {
    if (errno != ENOENT) return failed(errorText(errno));
    removeJournal();  // a journal of no movie (removed by the user, or never made)
    result.outcome = Outcome::Discarded;
    return result;
  }
  struct stat st = {};
  if (::fstat(movieFd.fd, &st) != 0) return failed(errorText(errno));
  fileSize = uint64_t(st.st_size);
  if (isCompleteMovie(movieFd.fd, fileSize)) {
    removeJournal();
    result.outcome = Outcome::AlreadyComplete;
    return result;
  }
  // No header: the writer died before its first checkpoint, with nothing to keep.
  if (records.empty() || records.front().type != journal::kHeader) return discard();
  ByteReader head(records.front().payload);
  const uint32_t version = head.u32();
  const uint32_t timeScale = head.u32();
  const uint64_t mdatHeader = head.u64();
  head.u32();  // the writer's process
  const QString name = QString::fromUtf8(head.rest());
  if (!head.ok() || version != journal::kVersion || timeScale == 0 || name != movieName)
    return failed(QStringLiteral("the journal %1 does not describe %2").arg(journalName, movieName));

  std::unique_ptr<MovieWriter> w(new MovieWriter);
  w->path_ = result.moviePath;
  w->name_ = movieName;
  w->options_.timeScale = timeScale;
  w->options_.syncToDisk = false;
  w->mdatHeader_ = mdatHeader;
  w->fd_ = movieFd.release();

  // Replay. Samples lie in the file in the order of their records; the first whose bytes are
  // not all in the file ends the samples (later records of other kinds still count).
  std::map<uint32_t, MovieTrackWriter*> byId;
  struct Parts {
    std::vector<QByteArray> keys;  // in the order they came
    std::map<QByteArray, std::vector<QByteArray>> parts;
  };
  std::map<MovieTrackWriter*, Parts> partsOf;
  int64_t extent = 0;
  uint64_t dataEnd = mdatHeader + 16;
  bool samplesCut = false;
  auto track = [&](uint32_t id) -> MovieTrackWriter* {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
  };
  auto f64 = [](ByteReader& r) {
    const uint64_t bits = r.u64();
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  };
  for (size_t i = 1; i < records.size(); ++i) {
    ByteReader r(records[i].payload);
    const uint32_t id = r.u32();
    MovieTrackWriter* t = records[i].type == journal::kExtent ? nullptr : track(id);
    switch (records[i].type) {
      case journal::kAddTrack: {
        const uint8_t kind = r.u8();
        const uint32_t scale = r.u32();
        if (!r.ok() || t || kind > uint8_t(TrackKind::Other)) break;
        byId[id] = w->addTrack(TrackKind(kind), scale);
        break;
      }
      case journal::kRemoveTrack:
        if (t) w->removeTrack(t);
        break;
      case journal::kTrackHeader: {
        if (!t) break;
        const bool enabled = r.u8() != 0;
        const int16_t layer = r.i16();
        const int16_t group = r.i16();
        GraphicsMode mode;
        mode.mode = r.u16();
        for (uint16_t& c : mode.opColor) c = r.u16();
        Matrix m;
        for (double* v : {&m.a, &m.b, &m.u, &m.c, &m.d, &m.v, &m.tx, &m.ty, &m.w}) *v = f64(r);
        const double width = f64(r), height = f64(r), volume = f64(r);
        const uint16_t language = r.u16();
        const int64_t offset = r.i64(), mediaStart = r.i64(), editDuration = r.i64();
        if (!r.ok()) break;
        t->enabled_ = enabled, t->layer_ = layer, t->alternateGroup_ = group, t->graphicsMode_ = mode;
        t->matrix_ = m, t->width_ = width, t->height_ = height, t->volume_ = volume, t->language_ = language;
        t->offset_ = qMax<int64_t>(0, offset), t->mediaStart_ = mediaStart, t->editDuration_ = editDuration;
        break;
      }
      case journal::kUserData: {
        if (!t) break;
        std::vector<UserDataItem> items;
        const uint32_t count = r.u32();
        for (uint32_t k = 0; k < count && r.ok(); ++k) {
          UserDataItem item;
          item.type = r.u32();
          item.data = r.bytes(r.u32());
          items.push_back(item);
        }
        if (r.ok()) t->userData_ = items;
        break;
      }
      case journal::kReferences: {
        if (!t) break;
        std::vector<std::pair<FourCC, MovieTrackWriter*>> refs;
        const uint32_t count = r.u32();
        for (uint32_t k = 0; k < count && r.ok(); ++k) {
          const FourCC type = r.u32();
          if (MovieTrackWriter* target = track(r.u32()); target && target != t) refs.push_back({type, target});
        }
        if (r.ok()) t->references_ = refs;
        break;
      }
      case journal::kDescription:
        if (t) t->descriptions_.push_back(r.rest());
        break;
      case journal::kSamples: {
        const uint64_t offset = r.u64();
        const uint32_t sizeEach = r.u32(), count = r.u32(), duration = r.u32();
        const uint8_t flags = r.u8();
        const uint32_t description = r.u32();
        const int32_t displayOffset = r.i32();
        if (samplesCut || !t || !r.ok() || count == 0 || description == 0 || description > t->descriptions_.size())
          break;
        const uint64_t end = offset + uint64_t(sizeEach) * count;
        if (offset < dataEnd || end > fileSize || t->sampleCount_ + count > UINT32_MAX) {
          samplesCut = true;
          break;
        }
        const bool continues =
            w->lastTrack_ == t && w->lastDescription_ == description && !t->chunks_.empty() && offset == dataEnd;
        t->appendLocked(sizeEach, count, duration, SampleFlags{(flags & 1) != 0, (flags & 2) != 0}, description,
                        displayOffset, offset, continues);
        dataEnd = end;
        break;
      }
      case journal::kMetadataItem: {
        MetadataItem item;
        item.keyNamespace = r.u32();
        item.dataType = r.u32();
        item.locale = r.u32();
        item.key = r.bytes(r.u32());
        item.value = r.rest();
        if (t && r.ok()) t->metadata_.push_back(item);
        break;
      }
      case journal::kMetadataPart: {
        const QByteArray key = r.bytes(r.u32());
        const QByteArray part = r.rest();
        if (!t || !r.ok()) break;
        Parts& p = partsOf[t];
        if (!p.parts.count(key)) p.keys.push_back(key);
        p.parts[key].push_back(part);
        break;
      }
      case journal::kTail: {
        if (!t) break;
        if (r.remaining() == 0) {
          t->tail_.reset();
          break;
        }
        MovieTrackWriter::Tail tail;
        const uint8_t flags = r.u8();
        tail.flags = SampleFlags{(flags & 1) != 0, (flags & 2) != 0};
        tail.description = r.u32();
        tail.displayOffset = r.i32();
        tail.data = r.rest();
        if (r.ok()) t->tail_ = tail;
        break;
      }
      case journal::kExtent:
        r.seek(0);
        extent = qMax<int64_t>(extent, r.i64());
        break;
      default:
        break;  // a record of a later version
    }
  }

  // What lies after the last whole sample was never described: it goes, and the tails follow.
  if (::ftruncate(w->fd_, off_t(qMin(dataEnd, fileSize))) != 0) return failed(errorText(errno));
  if (::lseek(w->fd_, off_t(dataEnd), SEEK_SET) < 0) return failed(errorText(errno));
  w->end_ = w->written_ = dataEnd;
  w->lastTrack_ = nullptr;
  int64_t movieEnd = extent;
  for (const auto& t : w->tracks_) movieEnd = qMax(movieEnd, t->durationLocked());
  for (const auto& t : w->tracks_) {
    if (!t->tail_ || t->tail_->description == 0 || t->tail_->description > t->descriptions_.size()) continue;
    const int64_t trackEnd = t->sampleCount_ > 0 ? t->durationLocked() : t->offset_;
    if (movieEnd <= trackEnd) continue;
    const int64_t units = qMax<int64_t>(
        1, (movieEnd - trackEnd) * int64_t(t->mediaTimeScale_) / int64_t(timeScale));
    const uint64_t at = w->end_;
    if (!w->writeBytes(t->tail_->data.constData(), size_t(t->tail_->data.size()))) return failed(w->error_);
    t->appendLocked(size_t(t->tail_->data.size()), 1, qMin<int64_t>(units, UINT32_MAX), t->tail_->flags,
                    t->tail_->description, t->tail_->displayOffset, at, false);
  }
  for (const auto& [t, p] : partsOf) {
    for (const QByteArray& key : p.keys) {
      const bool whole = std::any_of(t->metadata_.begin(), t->metadata_.end(),
                                     [&key](const MetadataItem& item) { return item.key == key; });
      if (whole || !merger) continue;
      if (std::optional<QByteArray> value = merger(key, p.parts.at(key))) {
        MetadataItem item;
        item.key = key;
        item.value = *value;
        t->metadata_.push_back(item);
      }
    }
  }
  // Tracks that got no sample mean nothing in a rebuilt movie.
  std::vector<MovieTrackWriter*> empty;
  for (const auto& t : w->tracks_)
    if (t->sampleCount_ == 0) empty.push_back(t.get());
  for (MovieTrackWriter* t : empty) w->removeTrack(t);
  if (w->tracks_.empty()) {
    w->abandon();
    return discard();
  }
  int64_t duration = 0;
  for (const auto& t : w->tracks_) duration = qMax(duration, t->durationLocked());
  QString why;
  if (!w->close(&why)) return failed(why);
  const QByteArray moviePathBytes = QFile::encodeName(result.moviePath);
  const int synced = ::open(moviePathBytes.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (synced >= 0) {
    ::fdatasync(synced);
    ::close(synced);
  }
  removeJournal();
  result.outcome = Outcome::Rebuilt;
  result.seconds = double(duration) / double(timeScale);
  return result;
}

}  // namespace tvx
