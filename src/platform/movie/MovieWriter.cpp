#include "platform/movie/MovieWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/foundation/Log.h"
#include "platform/movie/Atoms.h"
#include "platform/movie/MacRoman.h"
#include "platform/movie/MovieJournal.h"

namespace tvx {

using atoms::ByteWriter;

namespace {

constexpr size_t kBufferSize = 1 << 20;
constexpr size_t kDirectWrite = 256 << 10;  // larger samples skip the buffer
constexpr uint64_t kMacEpochOffset = 2082844800;  // seconds from 1904 to 1970
// Tail given back per try when the movie atom finds no room after a failed write.
constexpr uint64_t kRoomMargin = 64 << 10;

namespace journal = movie_journal;

bool isOutOfRoom(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// Cuts a run-length table to its first `keep` entries; `count` is the field of a run that says
// how many entries it stands for.
template <typename Runs, typename Run = typename Runs::value_type>
void cutRuns(Runs& runs, uint64_t keep, uint32_t Run::*count = &Run::count) {
  uint64_t seen = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (seen + runs[i].*count >= keep) {
      runs[i].*count = uint32_t(keep - seen);
      runs.resize(runs[i].*count == 0 ? i : i + 1);
      return;
    }
    seen += runs[i].*count;
  }
}

// a * num / den rounded to nearest, without overflow for the values movies hold.
int64_t rescale(int64_t a, int64_t num, int64_t den) {
  if (den <= 0) return 0;
  __int128 p = __int128(a) * num;
  __int128 half = den / 2;
  return int64_t(p >= 0 ? (p + half) / den : -((-p + half) / den));
}

}  // namespace

// ---- track ---------------------------------------------------------------------------------------

MovieTrackWriter::MovieTrackWriter(MovieWriter* writer, TrackKind kind, uint32_t timeScale)
    : writer_(writer), kind_(kind), mediaTimeScale_(timeScale ? timeScale : 600) {
  if (kind == TrackKind::Sound) volume_ = 1.0;
}

void MovieTrackWriter::setName(const QString& name) {
  std::lock_guard lock(writer_->mutex_);
  std::erase_if(userData_, [](const UserDataItem& i) { return i.type == fourCC("name"); });
  userData_.push_back({fourCC("name"), utf8Prefix(name, 255)});
  headerDirty_ = true;
}

QString MovieTrackWriter::name() const {
  std::lock_guard lock(writer_->mutex_);
  for (const auto& i : userData_)
    if (i.type == fourCC("name")) return decodeNameBytes(i.data);
  return QString();
}

void MovieTrackWriter::addUserData(FourCC type, const QByteArray& data) {
  std::lock_guard lock(writer_->mutex_);
  userData_.push_back({type, data});
  headerDirty_ = true;
}

void MovieTrackWriter::removeUserData(FourCC type) {
  std::lock_guard lock(writer_->mutex_);
  std::erase_if(userData_, [type](const UserDataItem& i) { return i.type == type; });
  headerDirty_ = true;
}

std::vector<UserDataItem> MovieTrackWriter::userData() const {
  std::lock_guard lock(writer_->mutex_);
  return userData_;
}

void MovieTrackWriter::setEnabled(bool enabled) {
  std::lock_guard lock(writer_->mutex_);
  enabled_ = enabled;
  headerDirty_ = true;
}
bool MovieTrackWriter::isEnabled() const {
  std::lock_guard lock(writer_->mutex_);
  return enabled_;
}
void MovieTrackWriter::setLayer(int16_t layer) {
  std::lock_guard lock(writer_->mutex_);
  layer_ = layer;
  headerDirty_ = true;
}
void MovieTrackWriter::setAlternateGroup(int16_t group) {
  std::lock_guard lock(writer_->mutex_);
  alternateGroup_ = group;
  headerDirty_ = true;
}
void MovieTrackWriter::setGraphicsMode(const GraphicsMode& mode) {
  std::lock_guard lock(writer_->mutex_);
  graphicsMode_ = mode;
  headerDirty_ = true;
}
void MovieTrackWriter::setMatrix(const Matrix& matrix) {
  std::lock_guard lock(writer_->mutex_);
  matrix_ = matrix;
  headerDirty_ = true;
}
void MovieTrackWriter::setDimensions(double width, double height) {
  std::lock_guard lock(writer_->mutex_);
  width_ = width;
  height_ = height;
  headerDirty_ = true;
}
void MovieTrackWriter::setVolume(double volume) {
  std::lock_guard lock(writer_->mutex_);
  volume_ = volume;
  headerDirty_ = true;
}
void MovieTrackWriter::setLanguage(uint16_t language) {
  std::lock_guard lock(writer_->mutex_);
  language_ = language;
  headerDirty_ = true;
}
void MovieTrackWriter::setOffset(int64_t movieTime) {
  std::lock_guard lock(writer_->mutex_);
  offset_ = qMax<int64_t>(0, movieTime);
  headerDirty_ = true;
}
int64_t MovieTrackWriter::offset() const {
  std::lock_guard lock(writer_->mutex_);
  return offset_;
}
void MovieTrackWriter::setMediaStartTime(int64_t mediaTime) {
  std::lock_guard lock(writer_->mutex_);
  mediaStart_ = qMax<int64_t>(0, mediaTime);
  headerDirty_ = true;
}
void MovieTrackWriter::setEditDuration(int64_t mediaUnits) {
  std::lock_guard lock(writer_->mutex_);
  editDuration_ = qMax<int64_t>(0, mediaUnits);
  headerDirty_ = true;
}
void MovieTrackWriter::addReference(FourCC type, MovieTrackWriter* target) {
  std::lock_guard lock(writer_->mutex_);
  if (target && target != this) references_.push_back({type, target});
  headerDirty_ = true;
}

uint32_t MovieTrackWriter::addSampleDescription(const QByteArray& entry) {
  std::lock_guard lock(writer_->mutex_);
  descriptions_.push_back(entry);
  if (writer_->journalFd_ >= 0) {
    writer_->journalRecordLocked(journal::Description{journalId_, entry});
  }
  return uint32_t(descriptions_.size());
}

void MovieTrackWriter::addMetadataItem(const MetadataItem& item) {
  std::lock_guard lock(writer_->mutex_);
  metadata_.push_back(item);
  if (writer_->journalFd_ >= 0) {
    writer_->journalRecordLocked(journal::Metadata{journalId_, item});
  }
}

void MovieTrackWriter::setRecoveryTail(const QByteArray& data, SampleFlags flags, uint32_t descriptionIndex,
                                       int64_t displayOffset, bool replacedOften) {
  std::lock_guard lock(writer_->mutex_);
  if (writer_->journalFd_ < 0) return;
  tail_ = Tail{data, flags, descriptionIndex, displayOffset, writer_->checkpoints_ + (replacedOften ? 1 : 0), false};
}

void MovieTrackWriter::clearRecoveryTail() {
  std::lock_guard lock(writer_->mutex_);
  if (!tail_) return;
  if (tail_->journalled && writer_->journalFd_ >= 0) {
    journal::Tail cleared;
    cleared.id = journalId_;
    writer_->journalRecordLocked(cleared);
  }
  tail_.reset();
}

void MovieTrackWriter::addRecoveryMetadataPart(const QByteArray& key, const QByteArray& part) {
  std::lock_guard lock(writer_->mutex_);
  if (writer_->journalFd_ < 0) return;
  writer_->journalRecordLocked(journal::MetadataPart{journalId_, key, part});
}

void MovieTrackWriter::journalHeaderLocked() {
  headerDirty_ = false;
  journal::TrackHeader h;
  h.id = journalId_;
  h.enabled = enabled_;
  h.layer = layer_;
  h.alternateGroup = alternateGroup_;
  h.graphicsMode = graphicsMode_;
  h.matrix = matrix_;
  h.width = width_, h.height = height_, h.volume = volume_;
  h.language = language_;
  h.offset = offset_, h.mediaStart = mediaStart_, h.editDuration = editDuration_;
  writer_->journalRecordLocked(h);
  writer_->journalRecordLocked(journal::UserData{journalId_, userData_});
  journal::References refs{journalId_, {}};
  for (const auto& [type, target] : references_) refs.targets.push_back({type, target->journalId_});
  writer_->journalRecordLocked(refs);
}

std::vector<MetadataItem> MovieTrackWriter::metadataItems() const {
  std::lock_guard lock(writer_->mutex_);
  return metadata_;
}

uint64_t MovieTrackWriter::sampleCount() const {
  std::lock_guard lock(writer_->mutex_);
  return sampleCount_;
}
int64_t MovieTrackWriter::mediaDuration() const {
  std::lock_guard lock(writer_->mutex_);
  return mediaDuration_;
}
int64_t MovieTrackWriter::duration() const {
  std::lock_guard lock(writer_->mutex_);
  return durationLocked();
}

int64_t MovieTrackWriter::mediaStartLocked() const {
  if (mediaStart_ >= 0) return qMin(mediaStart_, mediaDuration_);
  return anyDisplayOffset_ ? qMax<int64_t>(0, minDisplayTime_) : 0;
}

int64_t MovieTrackWriter::editDurationLocked() const {
  int64_t span = mediaDuration_ - mediaStartLocked();
  if (editDuration_ >= 0) span = qMin(span, editDuration_);
  return span > 0 ? rescale(span, writer_->options_.timeScale, mediaTimeScale_) : 0;
}

int64_t MovieTrackWriter::durationLocked() const {
  if (sampleCount_ == 0) return 0;
  return offset_ + editDurationLocked();
}

bool MovieTrackWriter::appendSample(const void* data, size_t size, int64_t duration, SampleFlags flags,
                                    uint32_t descriptionIndex, int64_t displayOffset) {
  return appendOneSample(data, size, nullptr, duration, flags, descriptionIndex, displayOffset);
}

bool MovieTrackWriter::appendSample(const QByteArray& data, int64_t duration, SampleFlags flags,
                                    uint32_t descriptionIndex, int64_t displayOffset) {
  return appendOneSample(data.constData(), size_t(data.size()), &data, duration, flags, descriptionIndex,
                         displayOffset);
}

bool MovieTrackWriter::appendOneSample(const void* data, size_t size, const QByteArray* shared, int64_t duration,
                                       SampleFlags flags, uint32_t descriptionIndex, int64_t displayOffset) {
  std::lock_guard lock(writer_->mutex_);
  writer_->adoptSyncFailureLocked();
  if (writer_->closed_ || writer_->failed_) return false;
  if (descriptionIndex == 0 || descriptionIndex > descriptions_.size() || size > UINT32_MAX || duration < 0 ||
      duration > UINT32_MAX || displayOffset < INT32_MIN || displayOffset > INT32_MAX ||
      sampleCount_ >= UINT32_MAX) {
    logLine(QStringLiteral("appendSample: invalid sample (size %1, duration %2, description %3 of %4)")
                .arg(size)
                .arg(duration)
                .arg(descriptionIndex)
                .arg(descriptions_.size()));
    return false;
  }
  uint64_t at = writer_->end_;
  bool continues = writer_->lastTrack_ == this && writer_->lastDescription_ == descriptionIndex && !chunks_.empty();
  if (!writer_->writeBytes(data, size, shared)) return false;
  const bool first = sampleCount_ == 0;
  return appendLocked(size, 1, duration, flags, descriptionIndex, displayOffset, at, continues) &&
         (!first || firstSampleCheckpointLocked());
}

bool MovieTrackWriter::appendSamples(const void* data, size_t size, uint32_t count, int64_t durationEach,
                                     uint32_t descriptionIndex) {
  std::lock_guard lock(writer_->mutex_);
  writer_->adoptSyncFailureLocked();
  if (writer_->closed_ || writer_->failed_) return false;
  if (count == 0) return true;
  if (descriptionIndex == 0 || descriptionIndex > descriptions_.size() || size == 0 || size % count != 0 || durationEach < 0 ||
      durationEach > UINT32_MAX || uint64_t(count) + sampleCount_ > UINT32_MAX) {
    logLine(QStringLiteral("appendSamples: invalid samples (size %1, count %2)").arg(size).arg(count));
    return false;
  }
  uint64_t at = writer_->end_;
  bool continues = writer_->lastTrack_ == this && writer_->lastDescription_ == descriptionIndex && !chunks_.empty();
  if (!writer_->writeBytes(data, size)) return false;
  const bool first = sampleCount_ == 0;
  return appendLocked(size / count, count, durationEach, {true, false}, descriptionIndex, 0, at, continues) &&
         (!first || firstSampleCheckpointLocked());
}

bool MovieTrackWriter::appendLocked(size_t sizeEach, uint32_t count, int64_t durationEach, SampleFlags flags,
                                    uint32_t description, int64_t displayOffset, uint64_t fileOffset,
                                    bool continuesChunk) {
  auto addRun = [](std::vector<Run>& runs, uint32_t value, uint32_t n) {
    if (!runs.empty() && runs.back().value == value)
      runs.back().count += n;
    else
      runs.push_back({n, value});
  };
  uint32_t first = uint32_t(sampleCount_ + 1);
  addRun(sizes_, uint32_t(sizeEach), count);
  int64_t decodeTime = mediaDuration_;
  addRun(durations_, uint32_t(durationEach), count);
  if (!displayOffsets_.empty() && displayOffsets_.back().value == displayOffset)
    displayOffsets_.back().count += count;
  else
    displayOffsets_.push_back({count, displayOffset});
  if (displayOffset != 0) anyDisplayOffset_ = true;
  if (displayOffset < 0) anyNegativeOffset_ = true;
  int64_t display = decodeTime + displayOffset;
  minDisplayTime_ = sampleCount_ == 0 ? display : qMin(minDisplayTime_, display);
  if (flags.sync) {
    if (!syncRuns_.empty() && syncRuns_.back().first + syncRuns_.back().count == first)
      syncRuns_.back().count += count;
    else
      syncRuns_.push_back({first, count});
  }
  uint8_t dependency = uint8_t((flags.sync ? 2 : 1) << 4 | (flags.droppable ? 2 : 1) << 2);
  if (flags.droppable) anyDroppable_ = true;
  if (!dependencies_.empty() && dependencies_.back().value == dependency)
    dependencies_.back().count += count;
  else
    dependencies_.push_back({count, dependency});
  if (continuesChunk)
    chunks_.back().samples += count;
  else
    chunks_.push_back({fileOffset, count, description});
  writer_->lastTrack_ = this;
  writer_->lastDescription_ = description;
  sampleCount_ += count;
  mediaDuration_ += durationEach * count;
  tail_.reset();  // a tail journalled earlier is cleared by this sample's record, too
  if (writer_->journalFd_ >= 0) {
    writer_->journalRecordLocked(journal::Samples{journalId_, fileOffset, uint32_t(sizeEach), count,
                                                  uint32_t(durationEach), flags, description,
                                                  int32_t(displayOffset)});
  }
  return true;
}

bool MovieTrackWriter::firstSampleCheckpointLocked() {
  // A writer killed before its first periodic checkpoint leaves a journal that names the
  // samples it had: each track's first one is on the disk with its record at once.
  return writer_->journalFd_ < 0 || writer_->checkpointLocked();
}

uint64_t MovieTrackWriter::samplesEndLocked() const {
  if (chunks_.empty()) return 0;
  // The last chunk's samples are the last ones of the size table.
  uint64_t bytes = 0;
  uint64_t need = chunks_.back().samples;
  for (auto it = sizes_.rbegin(); it != sizes_.rend() && need > 0; ++it) {
    const uint64_t n = qMin<uint64_t>(need, it->count);
    bytes += n * it->value;
    need -= n;
  }
  return chunks_.back().offset + bytes;
}

void MovieTrackWriter::dropSamplesFromLocked(uint64_t end) {
  // Samples lie in the file in the order they were appended, so the ones to keep are a prefix.
  uint64_t keep = 0;
  size_t sizeRun = 0;
  uint32_t usedOfRun = 0;
  bool cut = false;
  for (const Chunk& c : chunks_) {
    uint64_t at = c.offset;
    for (uint32_t i = 0; i < c.samples; ++i) {
      while (sizeRun < sizes_.size() && usedOfRun == sizes_[sizeRun].count) ++sizeRun, usedOfRun = 0;
      if (sizeRun == sizes_.size()) break;
      at += sizes_[sizeRun].value;
      ++usedOfRun;
      if (at > end) {
        cut = true;
        break;
      }
      ++keep;
    }
    if (cut) break;
  }
  if (keep == sampleCount_) return;
  cutRuns(sizes_, keep);
  cutRuns(durations_, keep);
  cutRuns(displayOffsets_, keep);
  cutRuns(dependencies_, keep);
  std::erase_if(syncRuns_, [keep](const SyncRun& r) { return r.first > keep; });
  if (!syncRuns_.empty()) syncRuns_.back().count = uint32_t(qMin<uint64_t>(syncRuns_.back().count, keep + 1 - syncRuns_.back().first));
  cutRuns(chunks_, keep, &Chunk::samples);
  sampleCount_ = keep;
  // What the kept samples add up to.
  mediaDuration_ = 0;
  for (const Run& r : durations_) mediaDuration_ += int64_t(r.count) * r.value;
  anyDisplayOffset_ = anyNegativeOffset_ = false;
  minDisplayTime_ = 0;
  int64_t decode = 0;
  size_t durationRun = 0;
  uint32_t usedDuration = 0;
  bool first = true;
  for (const OffsetRun& r : displayOffsets_) {
    if (r.value != 0) anyDisplayOffset_ = true;
    if (r.value < 0) anyNegativeOffset_ = true;
    for (uint32_t i = 0; i < r.count; ++i) {
      const int64_t display = decode + r.value;
      minDisplayTime_ = first ? display : qMin(minDisplayTime_, display);
      first = false;
      while (durationRun < durations_.size() && usedDuration == durations_[durationRun].count)
        ++durationRun, usedDuration = 0;
      if (durationRun < durations_.size()) decode += durations_[durationRun].value, ++usedDuration;
    }
  }
  anyDroppable_ = std::any_of(dependencies_.begin(), dependencies_.end(),
                              [](const ByteRun& r) { return ((r.value >> 2) & 3) == 2; });
  if (writer_->lastTrack_ == this) writer_->lastTrack_ = nullptr;
}

// ---- movie ---------------------------------------------------------------------------------------

QString MovieWriter::journalNameFor(const QString& movieName) {
  return QLatin1Char('.') + movieName + QStringLiteral(".journal");
}

std::unique_ptr<MovieWriter> MovieWriter::create(const QString& path, const MovieWriterOptions& options,
                                                 QString* error) {
  const QFileInfo info(path);
  const int dir = ::open(QFile::encodeName(info.absolutePath()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    const int err = errno;
    logCallError("open", err);
    if (error) *error = QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(strerror(err)));
    return nullptr;
  }
  auto w = createIn(dir, info.fileName(), path, options, error);
  ::close(dir);
  return w;
}

std::unique_ptr<MovieWriter> MovieWriter::createIn(int directoryFd, const QString& name, const QString& path,
                                                   const MovieWriterOptions& options, QString* error) {
  MovieWriterOptions o = options;
  if (o.fastStart) o.journal = false;  // the close moves every byte: nothing to recover from meanwhile
  std::unique_ptr<MovieWriter> w(new MovieWriter);
  w->closed_ = true;
  w->path_ = path;
  w->name_ = name;
  w->options_ = o;
  if (w->options_.timeScale == 0) w->options_.timeScale = 600;
  w->directoryFd_ = ::fcntl(directoryFd, F_DUPFD_CLOEXEC, 0);
  auto fail = [&](const char* call, int err) {
    logCallError(call, err);
    if (error) *error = QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(strerror(err)));
    w->removeJournal();
    return nullptr;
  };
  if (w->directoryFd_ < 0) return fail("fcntl", errno);
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
    return fail("open", EINVAL);
  // The journal comes first and is locked from its first moment, so that a library scan never
  // takes the new movie for one whose recorder died.
  QString why;
  if (o.journal) {
    do w->recordingId_ = QRandomGenerator::system()->generate();
    while (w->recordingId_ == 0 || w->recordingId_ == kMinorVersion);
    w->provisionalBrand_ = true;
  }
  if (o.journal && !w->startJournal(&why)) {
    if (error) *error = why;
    return nullptr;
  }
  const int mode = o.exclusive ? O_EXCL | O_NOFOLLOW : O_TRUNC;
  w->fd_ = ::openat(w->directoryFd_, QFile::encodeName(name).constData(), O_RDWR | O_CREAT | mode | O_CLOEXEC, 0644);
  if (w->fd_ < 0) return fail("open", errno);
  if (o.writeInBackground && o.pastPageCache) w->openPastPageCache();
  w->closed_ = false;
  w->buffer_.reserve(kBufferSize);
  ByteWriter head;
  qsizetype ftyp = head.begin(fourCC("ftyp"));
  head.fourcc(fourCC("qt  "));
  head.u32(w->provisionalBrand_ ? w->recordingId_ : kMinorVersion);
  head.fourcc(fourCC("qt  "));
  head.end(ftyp);
  w->mdatHeader_ = uint64_t(head.size());
  // 'wide' keeps room for a 64-bit 'mdat' size, which the close writes when the data needs it.
  head.u32(8);
  head.fourcc(fourCC("wide"));
  head.u32(0);
  head.fourcc(fourCC("mdat"));
  if (o.writeInBackground) w->writeThread_ = std::thread([p = w.get()] { p->writeLoop(); });
  std::lock_guard lock(w->mutex_);
  if (w->journalFd_ >= 0) {
    journal::Header h;
    h.timeScale = w->options_.timeScale;
    h.mdatHeader = w->mdatHeader_;
    h.processId = uint32_t(::getpid());
    h.recordingId = w->recordingId_;
    h.name = name.toUtf8();
    w->journalRecordLocked(h);
  }
  if (!w->writeBytes(head.bytes().constData(), size_t(head.size()))) {
    if (error) *error = w->error_;
    return nullptr;
  }
  if (w->journalFd_ >= 0 && w->options_.syncToDisk) w->syncThread_ = std::thread([p = w.get()] { p->syncLoop(); });
  return w;
}

std::unique_ptr<MovieWriter> MovieWriter::reopenForRecovery(int fd, const QString& path, uint32_t timeScale,
                                                             uint64_t mdatHeader, uint64_t fileSize) {
  if (fd < 0 || timeScale == 0 || timeScale > kMaxTimeScale || mdatHeader > fileSize ||
      fileSize - mdatHeader < 16 || ::lseek(fd, off_t(fileSize), SEEK_SET) < 0) {
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  std::unique_ptr<MovieWriter> w(new MovieWriter);
  w->path_ = path;
  w->name_ = QFileInfo(path).fileName();
  w->options_.timeScale = timeScale;
  w->options_.syncToDisk = false;
  w->mdatHeader_ = mdatHeader;
  w->fd_ = fd;
  w->end_ = w->written_ = fileSize;
  w->provisionalBrand_ = true;
  w->buffer_.reserve(kBufferSize);
  return w;
}

bool MovieTrackWriter::appendRecordedSamples(uint64_t fileOffset, uint32_t sizeEach, uint32_t count,
                                             uint32_t durationEach, SampleFlags flags, uint32_t descriptionIndex,
                                             int32_t displayOffset) {
  std::lock_guard lock(writer_->mutex_);
  MovieWriter& w = *writer_;
  if (w.closed_ || w.failed_ || !w.buffer_.empty()) return false;
  const uint64_t dataStart = w.mdatHeader_ + 16;
  const uint64_t bytes = uint64_t(sizeEach) * count;  // < 2^64: both are 32 bits
  if (count == 0 || descriptionIndex == 0 || descriptionIndex > descriptions_.size() || fileOffset < dataStart ||
      fileOffset > w.written_ || bytes > w.written_ - fileOffset || uint64_t(count) > UINT32_MAX - sampleCount_ ||
      __int128(durationEach) * count > __int128(INT64_MAX) - mediaDuration_)
    return false;
  const bool continues = w.recordedTrack_ == this && w.recordedDescription_ == descriptionIndex &&
                         w.recordedEnd_ == fileOffset && !chunks_.empty();
  appendLocked(sizeEach, count, durationEach, flags, descriptionIndex, displayOffset, fileOffset, continues);
  w.recordedTrack_ = this;
  w.recordedDescription_ = descriptionIndex;
  w.recordedEnd_ = fileOffset + bytes;
  w.lastTrack_ = nullptr;  // samples appended later go after the file's end, in a chunk of their own
  return true;
}

bool MovieWriter::startJournal(QString* error) {
  // Made under a temporary name and renamed when it is locked; an existing journal of that
  // name (of a movie still to be rebuilt) is never replaced.
  const QString final = journalNameFor(name_);
  const QByteArray temp = QFile::encodeName(final + QStringLiteral(".new"));
  auto fail = [&](const char* call, int err) {
    logCallError(call, err);
    if (error)
      *error = QStringLiteral("cannot create %1 beside %2: %3").arg(final, path_, QString::fromLocal8Bit(strerror(err)));
    if (journalFd_ >= 0) ::close(journalFd_);
    journalFd_ = -1;
    ::unlinkat(directoryFd_, temp.constData(), 0);
    return false;
  };
  ::unlinkat(directoryFd_, temp.constData(), 0);  // left by a process that died right here
  journalFd_ = ::openat(directoryFd_, temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (journalFd_ < 0) return fail("open", errno);
  if (::flock(journalFd_, LOCK_EX | LOCK_NB) != 0) return fail("flock", errno);
  const QByteArray finalName = QFile::encodeName(final);
  if (::renameat2(directoryFd_, temp.constData(), directoryFd_, finalName.constData(), RENAME_NOREPLACE) != 0) {
    const int err = errno;
    if (err != EINVAL && err != ENOSYS) return fail("renameat2", err);
    // A file system without the no-replace rename.
    if (::faccessat(directoryFd_, finalName.constData(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) return fail("renameat", EEXIST);
    if (::renameat(directoryFd_, temp.constData(), directoryFd_, finalName.constData()) != 0) return fail("renameat", errno);
  }
  return true;
}

void MovieWriter::removeJournal() {
  if (journalFd_ < 0) return;
  ::unlinkat(directoryFd_, QFile::encodeName(journalNameFor(name_)).constData(), 0);
  ::close(journalFd_);  // the lock goes with it
  journalFd_ = -1;
}

namespace {
// Pieces at least this large stay on their own; smaller ones are joined.
constexpr qsizetype kOwnPiece = 64 * 1024;
}  // namespace

void MovieWriter::JournalBytes::append(const QByteArray& bytes) {
  if (bytes.isEmpty()) return;
  if (pieces.empty() || bytes.size() >= kOwnPiece || pieces.back().size() >= kOwnPiece)
    pieces.push_back(bytes);
  else
    pieces.back().append(bytes);
}

void MovieWriter::JournalBytes::append(JournalBytes&& more) {
  for (QByteArray& b : more.pieces) append(b);
  more.clear();
}

void MovieWriter::journalLocked(uint8_t type, const QByteArray& payload) {
  if (journalFd_ < 0 || journalFailed_.load()) return;
  QByteArray record;
  journal::appendRecord(record, type, payload);
  journalPending_.append(record);
}

bool MovieWriter::writeJournalBytes(const JournalBytes& bytes) {
  if (journalFd_ < 0 || journalFailed_.load()) return false;
  for (const QByteArray& piece : bytes.pieces) {
  const char* p = piece.constData();
  size_t left = size_t(piece.size());
  while (left > 0) {
    const ssize_t n = ::write(journalFd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The movie goes on without; what the journal holds so far still serves a rebuild.
      logCallError("write", errno);
      logLine(QStringLiteral("MovieWriter: the journal of %1 cannot be written; it keeps what it has").arg(path_));
      journalFailed_ = true;
      return false;
    }
    p += n;
    left -= size_t(n);
  }
  }
  return true;
}

bool MovieWriter::writeJournalLocked() {
  if (journalFd_ < 0 || journalFailed_.load() || journalPending_.isEmpty()) return !journalFailed_.load();
  const bool ok = writeJournalBytes(journalPending_);
  journalPending_.clear();
  return ok;
}

bool MovieWriter::checkpoint() {
  std::lock_guard lock(mutex_);
  return checkpointLocked();
}

bool MovieWriter::checkpointLocked() {
  if (closed_) return !failed_;
  adoptSyncFailureLocked();
  if (!failed_) flushLocked();
  if (journalFd_ >= 0) {
    for (auto& t : tracks_) {
      if (t->headerDirty_) t->journalHeaderLocked();
      if (t->tail_ && !t->tail_->journalled && t->tail_->serial <= checkpoints_) {
        journal::Tail tail;
        tail.id = t->journalId_;
        tail.set = true;
        tail.flags = t->tail_->flags;
        tail.description = t->tail_->description;
        tail.displayOffset = int32_t(std::clamp<int64_t>(t->tail_->displayOffset, INT32_MIN, INT32_MAX));
        // The frame goes to the journal from the sample's own memory, between the record's
        // head and its check sum.
        if (journalFd_ >= 0 && !journalFailed_.load()) {
          const auto [head, end] = journal::framing(journal::Tail::kType, tail.encodeHead(), t->tail_->data);
          journalPending_.append(head);
          journalPending_.append(t->tail_->data);
          journalPending_.append(end);
        }
        t->tail_->journalled = true;
      }
    }
    if (recoveryExtentDirty_) {
      journalRecordLocked(journal::Extent{recoveryExtent_});
      recoveryExtentDirty_ = false;
    }
    // Records only of samples whose bytes are in the file: those of a failed write stay out.
    if (failed_) journalPending_.clear();
    if (writeThreadRunning()) {
      // Behind the bytes queued so far, which the records name (writeLoop hands them on).
      if (!failed_) queueWriteLocked(WriteRecord{QByteArray(), true, std::exchange(journalPending_, JournalBytes())});
    } else if (!syncThread_.joinable()) {
      writeJournalLocked();
    } else if (!failed_) {
      // The records go to the journal once the data they name is on the disk (syncLoop): a
      // journal that reached the disk before its data would name bytes a power cut took.
      std::lock_guard s(syncMutex_);
      syncRecords_.append(std::move(journalPending_));
      syncPending_ = true;
      syncWanted_.notify_one();
    }
  }
  ++checkpoints_;
  return !failed_;
}

void MovieWriter::setRecoveryExtent(int64_t movieTime) {
  std::lock_guard lock(mutex_);
  if (movieTime <= recoveryExtent_) return;
  recoveryExtent_ = movieTime;
  recoveryExtentDirty_ = true;
}

namespace {

MovieWriter::SyncHook& syncHook() {
  static MovieWriter::SyncHook hook;
  return hook;
}

}  // namespace

void MovieWriter::setSyncHookForTests(SyncHook hook) { syncHook() = std::move(hook); }

int MovieWriter::syncFile(int fd, bool journal) const {
  if (const SyncHook& hook = syncHook()) return hook(fd, journal);
  return ::fdatasync(fd);
}

void MovieWriter::syncLoop() {
  std::unique_lock lock(syncMutex_);
  for (;;) {
    syncWanted_.wait(lock, [this] { return syncPending_ || syncStop_; });
    if (!syncPending_) return;  // stopped, with nothing left to do
    syncPending_ = false;
    JournalBytes records = std::move(syncRecords_);
    syncRecords_.clear();
    syncBusy_ = true;
    lock.unlock();
    // The samples first; the records naming them only once they are on the disk. After a failed
    // sync nothing more goes to the journal: the pages it failed on may be lost for good, even
    // when a later sync succeeds.
    if (!syncFailed_.load()) {
      const char* call = "fdatasync";
      int err = 0;
      if (syncFile(fd_, false) != 0) {
        err = errno;
      } else if (!records.isEmpty() && writeJournalBytes(records) && syncFile(journalFd_, true) != 0) {
        err = errno;
      }
      if (err != 0) {
        syncErrno_ = err;
        syncFailedCall_ = call;
        syncFailed_ = true;
      }
    }
    lock.lock();
    syncBusy_ = false;
    syncIdle_.notify_all();
  }
}

void MovieWriter::waitForSync() {
  {
    std::unique_lock w(writeMutex_);
    writeRoom_.wait(w, [this] { return writeQueue_.empty() && !writeBusy_; });
  }
  std::unique_lock lock(syncMutex_);
  syncIdle_.wait(lock, [this] { return !syncPending_ && !syncBusy_; });
}

void MovieWriter::adoptSyncFailureLocked() {
  if (writeFailed_.load() && !failed_) failLocked("write", writeErrno_);
  if (syncFailed_.load() && !failed_) failLocked(syncFailedCall_, syncErrno_);
}

void MovieWriter::queueWriteLocked(WriteRecord&& record) {
  const size_t size = size_t(record.bytes.size());
  std::unique_lock w(writeMutex_);
  // Room for it, or nothing else waiting: a sample larger than the queue goes alone.
  writeRoom_.wait(w, [&] { return queuedBytes_ == 0 || queuedBytes_ + size <= kWriteQueueBytes; });
  queuedBytes_ += size;
  writeQueue_.push_back(std::move(record));
  writeWanted_.notify_one();
}

void MovieWriter::handOverRecords(JournalBytes&& records) {
  if (syncThread_.joinable()) {
    // The sync thread puts the data on the disk and only then writes the records.
    std::lock_guard s(syncMutex_);
    syncRecords_.append(std::move(records));
    syncPending_ = true;
    syncWanted_.notify_one();
  } else if (!records.isEmpty()) {
    writeJournalBytes(records);
  }
}

namespace {

MovieWriter::DirectWriteHooks& directWriteHooks() {
  static MovieWriter::DirectWriteHooks hooks;
  return hooks;
}

}  // namespace

void MovieWriter::setDirectWriteHooksForTests(DirectWriteHooks hooks) { directWriteHooks() = std::move(hooks); }

bool MovieWriter::openPastPageCache() {
  // A descriptor of its own, so that the movie atom and the header at the close still go
  // through the page cache; reopened through the open file, not its name.
  const auto refused = [this](const char* call, int err) {
    logCallError(call, err);
    logLine(QStringLiteral("MovieWriter: %1 is written through the page cache").arg(path_));
    closePastPageCache();
    return false;
  };
  struct stat st = {};
  if (::fstat(fd_, &st) != 0) return refused("fstat", errno);
  // The file system's block, which aligns the writes' offsets, lengths and memory.
  const size_t block = size_t(st.st_blksize);
  directAlign_ = block >= 4096 && block <= (size_t(1) << 20) && (block & (block - 1)) == 0 ? block : 4096;
  if (const auto& hook = directWriteHooks().open) {
    directFd_ = hook(fd_);
  } else {
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd_);
    directFd_ = ::open(link.constData(), O_WRONLY | O_DIRECT | O_CLOEXEC);
  }
  if (directFd_ < 0) return refused("open O_DIRECT", errno);
  struct stat same = {};
  if (::fstat(directFd_, &same) != 0) return refused("fstat", errno);
  if (same.st_dev != st.st_dev || same.st_ino != st.st_ino) return refused("open O_DIRECT", EXDEV);
  // In huge pages where the system gives them: each write pins the buffer's pages.
  constexpr size_t kHugePage = size_t(2) << 20;
  void* memory = nullptr;
  if (const int err = ::posix_memalign(&memory, qMax(directAlign_, kHugePage), kDirectWriteBytes); err != 0)
    return refused("posix_memalign", err);
  ::madvise(memory, kDirectWriteBytes, MADV_HUGEPAGE);  // a hint: without, the buffer still serves
  staging_.reset(static_cast<char*>(memory));
  stagingAt_ = 0;
  stagingUsed_ = 0;
  pastPageCache_ = true;
  wentPastPageCache_ = true;
  return true;
}

void MovieWriter::closePastPageCache() {
  if (directFd_ >= 0) ::close(directFd_);
  directFd_ = -1;
  staging_.reset();
  stagingUsed_ = 0;
  pastPageCache_ = false;
}

bool MovieWriter::writeThroughCacheAt(const char* p, size_t size, uint64_t at) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_, p, size, off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      writeErrno_ = errno;
      writeFailed_ = true;
      return false;
    }
    p += n;
    size -= size_t(n);
    at += uint64_t(n);
    written_ = qMax(written_, at);
  }
  return true;
}

bool MovieWriter::appendInBackground(const char* p, size_t size) {
  if (!staging_) return writeThroughCacheAt(p, size, written_);
  while (size > 0) {
    const size_t n = qMin(size, kDirectWriteBytes - stagingUsed_);
    std::memcpy(staging_.get() + stagingUsed_, p, n);
    stagingUsed_ += n;
    p += n;
    size -= n;
    if (stagingUsed_ == kDirectWriteBytes && !writeStaged()) return false;
  }
  return true;
}

bool MovieWriter::writeStaged() {
  if (!staging_ || stagingUsed_ == 0) return true;
  const size_t used = stagingUsed_;
  const size_t length = (used + directAlign_ - 1) / directAlign_ * directAlign_;
  // The padding lies after the end of the data, where the next bytes come or the close cuts.
  std::memset(staging_.get() + used, 0, length - used);
  const auto& hook = directWriteHooks().write;
  size_t done = 0;
  while (done < length) {
    const ssize_t n = hook ? hook(directFd_, staging_.get() + done, length - done, stagingAt_ + done)
                           : ::pwrite(directFd_, staging_.get() + done, length - done, off_t(stagingAt_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EINVAL) {
      writeErrno_ = errno;
      writeFailed_ = true;
      return false;
    }
    if (n <= 0 || size_t(n) < length - done) {
      // Refused (a file system that takes no such write after all), or cut short (a file-size
      // limit, a full disk): the rest goes through the page cache, which tells the failure
      // exactly, and so does every write after it. Bytes written again are the same bytes.
      if (n < 0) logCallError("pwrite O_DIRECT", EINVAL);
      if (n > 0) done += size_t(n);
      written_ = qMax(written_, stagingAt_ + qMin(done, used));
      const uint64_t at = stagingAt_ + done;
      logLine(QStringLiteral("MovieWriter: %1 is written through the page cache from byte %2 on").arg(path_).arg(at));
      const bool ok = done >= used || writeThroughCacheAt(staging_.get() + done, used - done, at);
      closePastPageCache();
      return ok;
    }
    done += size_t(n);
  }
  written_ = qMax(written_, stagingAt_ + used);
  // A partial last block is written again whole with the bytes after it; the data the journal
  // may name in it is the same in both writes.
  const size_t keep = used % directAlign_;
  if (keep > 0) std::memmove(staging_.get(), staging_.get() + (used - keep), keep);
  stagingAt_ += used - keep;
  stagingUsed_ = keep;
  return true;
}

void MovieWriter::writeLoop() {
  // The only thread that writes to the file while it runs; written_ and the staged bytes are
  // its own until it ends.
  std::unique_lock lock(writeMutex_);
  for (;;) {
    writeWanted_.wait(lock, [this] { return !writeQueue_.empty() || writeStop_; });
    if (writeQueue_.empty()) {
      // Stopped, with everything written once what is staged is.
      if (!writeDiscard_ && !writeFailed_.load()) {
        lock.unlock();
        writeStaged();
      }
      return;
    }
    WriteRecord record = std::move(writeQueue_.front());
    writeQueue_.pop_front();
    const size_t size = size_t(record.bytes.size());
    writeBusy_ = true;
    lock.unlock();
    // After a failed write nothing more goes to the file, and no record to the journal: the
    // records name bytes after the failure.
    if (!writeFailed_.load()) {
      if (record.checkpoint) {
        // The records name bytes staged so far: they go to the file first.
        if (writeStaged()) handOverRecords(std::move(record.records));
      } else {
        appendInBackground(record.bytes.constData(), size);
      }
    }
    record = WriteRecord();  // its memory goes before room is given
    lock.lock();
    queuedBytes_ -= size;
    writeBusy_ = false;
    writeRoom_.notify_all();
  }
}

void MovieWriter::stopWriteThread(bool discard) {
  if (!writeThread_.joinable()) return;
  {
    std::lock_guard w(writeMutex_);
    if (discard) {
      for (const WriteRecord& r : writeQueue_) queuedBytes_ -= size_t(r.bytes.size());
      writeQueue_.clear();
      writeDiscard_ = true;
    }
    writeStop_ = true;
    writeWanted_.notify_one();
  }
  writeThread_.join();
  closePastPageCache();
}

void MovieWriter::stopSyncThread() {
  if (!syncThread_.joinable()) return;
  {
    std::lock_guard s(syncMutex_);
    syncStop_ = true;
    syncWanted_.notify_one();
  }
  syncThread_.join();
}

MovieWriter::~MovieWriter() {
  if (!closed_) close();
  stopWriteThread(true);
  stopSyncThread();
  if (journalFd_ >= 0) ::close(journalFd_);
  if (directoryFd_ >= 0) ::close(directoryFd_);
}

MovieTrackWriter* MovieWriter::addTrack(TrackKind kind, uint32_t mediaTimeScale) {
  std::lock_guard lock(mutex_);
  if (closed_) return nullptr;
  tracks_.push_back(std::unique_ptr<MovieTrackWriter>(new MovieTrackWriter(this, kind, mediaTimeScale)));
  MovieTrackWriter* t = tracks_.back().get();
  t->journalId_ = ++journalTracks_;
  if (journalFd_ >= 0) {
    journalRecordLocked(journal::AddTrack{t->journalId_, uint8_t(kind), t->mediaTimeScale_});
  }
  return t;
}

void MovieWriter::removeTrack(MovieTrackWriter* track) {
  std::lock_guard lock(mutex_);
  if (lastTrack_ == track) lastTrack_ = nullptr;
  for (auto& t : tracks_) {
    const auto before = t->references_.size();
    std::erase_if(t->references_, [track](const auto& r) { return r.second == track; });
    if (t->references_.size() != before) t->headerDirty_ = true;
  }
  // The track object lives on (callers may still hold it) but leaves the movie.
  auto it = std::find_if(tracks_.begin(), tracks_.end(), [track](const auto& t) { return t.get() == track; });
  if (it != tracks_.end()) {
    if (journalFd_ >= 0) {
      journalRecordLocked(journal::RemoveTrack{track->journalId_});
    }
    removed_.push_back(std::move(*it));
    tracks_.erase(it);
  }
}

std::vector<MovieTrackWriter*> MovieWriter::tracks() const {
  std::lock_guard lock(mutex_);
  std::vector<MovieTrackWriter*> out;
  for (const auto& t : tracks_) out.push_back(t.get());
  return out;
}

bool MovieWriter::hasFailed() const {
  std::lock_guard lock(mutex_);
  return failed_ || writeFailed_.load() || syncFailed_.load();
}

bool MovieWriter::isPlayable() const {
  std::lock_guard lock(mutex_);
  return playable_;
}

QString MovieWriter::errorString() const {
  std::lock_guard lock(mutex_);
  return error_;
}

int MovieWriter::failureErrorNumber() const {
  std::lock_guard lock(mutex_);
  if (!failed_ && writeFailed_.load()) return writeErrno_;
  if (!failed_ && syncFailed_.load()) return syncErrno_;
  return failureErrno_;
}

uint64_t MovieWriter::bytesWritten() const {
  std::lock_guard lock(mutex_);
  return end_;
}

void MovieWriter::failLocked(const char* call, int err) {
  if (!failed_) {
    logCallError(call, err);
    error_ = QStringLiteral("%1 failed on %2: %3").arg(QString::fromLatin1(call), path_,
                                                        QString::fromLocal8Bit(strerror(err)));
    failureErrno_ = err;
  }
  failed_ = true;
}

bool MovieWriter::writeAll(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      failLocked("write", errno);
      return false;
    }
    p += n;
    size -= size_t(n);
    written_ += uint64_t(n);
  }
  return true;
}

bool MovieWriter::writeAllAt(const void* data, size_t size, uint64_t at, int* err) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd_, p, size, off_t(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (err) *err = errno;
      failLocked("pwrite", errno);
      return false;
    }
    p += n;
    size -= size_t(n);
    at += uint64_t(n);
  }
  return true;
}

bool MovieWriter::flushLocked() {
  if (buffer_.empty()) return !failed_;
  if (writeThreadRunning()) {
    if (!failed_) queueWriteLocked(WriteRecord{QByteArray(buffer_.data(), qsizetype(buffer_.size())), false, {}});
    buffer_.clear();
    return !failed_;
  }
  bool ok = writeAll(buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok;
}

bool MovieWriter::writeBytes(const void* data, size_t size, const QByteArray* shared) {
  if (failed_) return false;
  if (size >= kDirectWrite && writeThreadRunning()) {
    if (!flushLocked()) return false;
    queueWriteLocked(WriteRecord{shared && size_t(shared->size()) == size && shared->constData() == data
                                     ? *shared
                                     : QByteArray(static_cast<const char*>(data), qsizetype(size)),
                                 false, {}});
  } else if (size >= kDirectWrite) {
    if (!flushLocked() || !writeAll(data, size)) return false;
  } else {
    if (buffer_.size() + size > kBufferSize && !flushLocked()) return false;
    buffer_.insert(buffer_.end(), static_cast<const char*>(data), static_cast<const char*>(data) + size);
  }
  end_ += size;
  return true;
}

void MovieWriter::abandon() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  stopWriteThread(true);
  stopSyncThread();
  buffer_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  closed_ = true;
  removeJournal();
}

namespace {

void writeTableOfRuns(ByteWriter& w, FourCC type, const auto& runs, auto value) {
  qsizetype at = w.beginFull(type, 0, 0);
  w.u32(uint32_t(runs.size()));
  for (const auto& r : runs) {
    w.u32(r.count);
    w.u32(value(r));
  }
  w.end(at);
}

}  // namespace

QByteArray MovieWriter::buildMovieAtom(uint64_t shift, bool* uses64) const {
  const uint32_t movieScale = options_.timeScale;
  const uint64_t now = uint64_t(QDateTime::currentSecsSinceEpoch()) + kMacEpochOffset;
  int64_t movieDuration = 0;
  uint64_t maxOffset = 0;
  for (const auto& t : tracks_) {
    movieDuration = qMax(movieDuration, t->durationLocked());
    for (const auto& c : t->chunks_) maxOffset = qMax(maxOffset, c.offset + shift);
  }
  bool co64 = options_.force64BitChunkOffsets || maxOffset > UINT32_MAX;
  *uses64 = co64;
  auto needs64 = [](uint64_t v) { return v > UINT32_MAX; };

  ByteWriter w;
  qsizetype moov = w.begin(fourCC("moov"));
  {
    bool v1 = needs64(uint64_t(movieDuration));
    qsizetype mvhd = w.beginFull(fourCC("mvhd"), v1 ? 1 : 0, 0);
    if (v1) {
      w.u64(now), w.u64(now), w.u32(movieScale), w.u64(uint64_t(movieDuration));
    } else {
      w.u32(uint32_t(now)), w.u32(uint32_t(now)), w.u32(movieScale), w.u32(uint32_t(movieDuration));
    }
    w.fixed16_16(1.0);  // preferred rate
    w.fixed8_8(1.0);    // preferred volume
    w.zeros(10);
    w.matrix(Matrix());
    w.zeros(24);  // preview, poster, selection, current time
    w.u32(uint32_t(tracks_.size() + 1));
    w.end(mvhd);
  }
  for (const auto& tp : tracks_) {
    const MovieTrackWriter& t = *tp;
    qsizetype trak = w.begin(fourCC("trak"));
    int64_t trackDuration = t.durationLocked();
    {
      bool v1 = needs64(uint64_t(trackDuration));
      qsizetype tkhd = w.beginFull(fourCC("tkhd"), v1 ? 1 : 0, (t.enabled_ ? 0x1 : 0) | 0x2);
      if (v1) {
        w.u64(now), w.u64(now), w.u32(t.trackId_), w.u32(0), w.u64(uint64_t(trackDuration));
      } else {
        w.u32(uint32_t(now)), w.u32(uint32_t(now)), w.u32(t.trackId_), w.u32(0), w.u32(uint32_t(trackDuration));
      }
      w.zeros(8);
      w.i16(t.layer_);
      w.i16(t.alternateGroup_);
      w.fixed8_8(t.volume_);
      w.u16(0);
      w.matrix(t.matrix_);
      w.fixed16_16(t.width_);
      w.fixed16_16(t.height_);
      w.end(tkhd);
    }
    // References, grouped by type, to tracks still in the movie.
    if (!t.references_.empty()) {
      qsizetype tref = w.begin(fourCC("tref"));
      std::vector<FourCC> types;
      for (const auto& r : t.references_)
        if (std::find(types.begin(), types.end(), r.first) == types.end()) types.push_back(r.first);
      for (FourCC type : types) {
        qsizetype ref = w.begin(type);
        for (const auto& r : t.references_)
          if (r.first == type && r.second->trackId_ != 0) w.u32(r.second->trackId_);
        w.end(ref);
      }
      w.end(tref);
    }
    if (t.sampleCount_ > 0) {
      qsizetype edts = w.begin(fourCC("edts"));
      qsizetype elst = w.beginFull(fourCC("elst"), 0, 0);
      w.u32(t.offset_ > 0 ? 2 : 1);
      if (t.offset_ > 0) {
        w.u32(uint32_t(qMin<int64_t>(t.offset_, UINT32_MAX)));
        w.i32(-1);
        w.fixed16_16(1.0);
      }
      w.u32(uint32_t(qMin<int64_t>(t.editDurationLocked(), UINT32_MAX)));
      w.i32(int32_t(qMin<int64_t>(t.mediaStartLocked(), INT32_MAX)));
      w.fixed16_16(1.0);
      w.end(elst);
      w.end(edts);
    }
    qsizetype mdia = w.begin(fourCC("mdia"));
    {
      bool v1 = needs64(uint64_t(t.mediaDuration_));
      qsizetype mdhd = w.beginFull(fourCC("mdhd"), v1 ? 1 : 0, 0);
      if (v1) {
        w.u64(now), w.u64(now), w.u32(t.mediaTimeScale_), w.u64(uint64_t(t.mediaDuration_));
      } else {
        w.u32(uint32_t(now)), w.u32(uint32_t(now)), w.u32(t.mediaTimeScale_), w.u32(uint32_t(t.mediaDuration_));
      }
      w.u16(t.language_);
      w.u16(0);  // quality
      w.end(mdhd);
    }
    FourCC mediaType = mediaTypeForKind(t.kind_);
    const char* handlerName = t.kind_ == TrackKind::Video   ? "VideoHandler"
                              : t.kind_ == TrackKind::Sound ? "SoundHandler"
                              : t.kind_ == TrackKind::Text  ? "TextHandler"
                                                            : "MediaHandler";
    {
      qsizetype hdlr = w.beginFull(fourCC("hdlr"), 0, 0);
      w.fourcc(fourCC("mhlr"));
      w.fourcc(mediaType);
      w.zeros(12);
      w.pascal(QByteArray(handlerName));
      w.end(hdlr);
    }
    qsizetype minf = w.begin(fourCC("minf"));
    if (t.kind_ == TrackKind::Video) {
      qsizetype vmhd = w.beginFull(fourCC("vmhd"), 0, 1);
      w.u16(t.graphicsMode_.mode);
      for (uint16_t c : t.graphicsMode_.opColor) w.u16(c);
      w.end(vmhd);
    } else if (t.kind_ == TrackKind::Sound) {
      qsizetype smhd = w.beginFull(fourCC("smhd"), 0, 0);
      w.u16(0);
      w.u16(0);
      w.end(smhd);
    } else {
      qsizetype gmhd = w.begin(fourCC("gmhd"));
      qsizetype gmin = w.beginFull(fourCC("gmin"), 0, 0);
      w.u16(0x40);
      w.u16(0x8000), w.u16(0x8000), w.u16(0x8000);
      w.u16(0);
      w.u16(0);
      w.end(gmin);
      if (t.kind_ == TrackKind::Text) {
        qsizetype text = w.begin(fourCC("text"));
        w.matrix(Matrix());
        w.end(text);
      }
      w.end(gmhd);
    }
    {
      qsizetype hdlr = w.beginFull(fourCC("hdlr"), 0, 0);
      w.fourcc(fourCC("dhlr"));
      w.fourcc(fourCC("alis"));
      w.zeros(12);
      w.pascal(QByteArray("DataHandler"));
      w.end(hdlr);
      qsizetype dinf = w.begin(fourCC("dinf"));
      qsizetype dref = w.beginFull(fourCC("dref"), 0, 0);
      w.u32(1);
      qsizetype alis = w.beginFull(fourCC("alis"), 0, 1);  // the data is in this file
      w.end(alis);
      w.end(dref);
      w.end(dinf);
    }
    qsizetype stbl = w.begin(fourCC("stbl"));
    {
      qsizetype stsd = w.beginFull(fourCC("stsd"), 0, 0);
      w.u32(uint32_t(t.descriptions_.size()));
      for (const auto& d : t.descriptions_) w.bytes(d);
      w.end(stsd);
    }
    writeTableOfRuns(w, fourCC("stts"), t.durations_, [](const auto& r) { return r.value; });
    if (t.anyDisplayOffset_) {
      qsizetype ctts = w.beginFull(fourCC("ctts"), t.anyNegativeOffset_ ? 1 : 0, 0);
      w.u32(uint32_t(t.displayOffsets_.size()));
      for (const auto& r : t.displayOffsets_) {
        w.u32(r.count);
        w.i32(int32_t(r.value));
      }
      w.end(ctts);
    }
    bool allSync = t.syncRuns_.size() == 1 && t.syncRuns_[0].first == 1 && t.syncRuns_[0].count == t.sampleCount_;
    if (!allSync && t.sampleCount_ > 0) {
      qsizetype stss = w.beginFull(fourCC("stss"), 0, 0);
      uint64_t n = 0;
      for (const auto& r : t.syncRuns_) n += r.count;
      w.u32(uint32_t(n));
      for (const auto& r : t.syncRuns_)
        for (uint32_t i = 0; i < r.count; ++i) w.u32(r.first + i);
      w.end(stss);
    }
    if (t.anyDroppable_) {
      qsizetype sdtp = w.beginFull(fourCC("sdtp"), 0, 0);
      for (const auto& r : t.dependencies_) w.bytes(QByteArray(qsizetype(r.count), char(r.value)));
      w.end(sdtp);
    }
    {
      // Runs of chunks with the same sample count and description.
      qsizetype stsc = w.beginFull(fourCC("stsc"), 0, 0);
      qsizetype countAt = w.size();
      w.u32(0);
      uint32_t runs = 0;
      for (size_t i = 0; i < t.chunks_.size(); ++i) {
        const auto& c = t.chunks_[i];
        if (i > 0 && t.chunks_[i - 1].samples == c.samples && t.chunks_[i - 1].description == c.description) continue;
        w.u32(uint32_t(i + 1));
        w.u32(c.samples);
        w.u32(c.description);
        ++runs;
      }
      w.patch32(countAt, runs);
      w.end(stsc);
    }
    {
      qsizetype stsz = w.beginFull(fourCC("stsz"), 0, 0);
      if (t.sizes_.size() == 1) {
        w.u32(t.sizes_[0].value);
        w.u32(uint32_t(t.sampleCount_));
      } else {
        w.u32(0);
        w.u32(uint32_t(t.sampleCount_));
        for (const auto& r : t.sizes_)
          for (uint32_t i = 0; i < r.count; ++i) w.u32(r.value);
      }
      w.end(stsz);
    }
    {
      qsizetype stco = w.beginFull(co64 ? fourCC("co64") : fourCC("stco"), 0, 0);
      w.u32(uint32_t(t.chunks_.size()));
      for (const auto& c : t.chunks_) {
        if (co64)
          w.u64(c.offset + shift);
        else
          w.u32(uint32_t(c.offset + shift));
      }
      w.end(stco);
    }
    w.end(stbl);
    w.end(minf);
    w.end(mdia);
    if (!t.userData_.empty()) {
      qsizetype udta = w.begin(fourCC("udta"));
      for (const auto& item : t.userData_) w.atom(item.type, item.data);
      w.end(udta);
    }
    if (!t.metadata_.empty()) {
      qsizetype meta = w.begin(fourCC("meta"));
      qsizetype hdlr = w.beginFull(fourCC("hdlr"), 0, 0);
      w.u32(0);
      w.fourcc(fourCC("mdta"));
      w.zeros(12);
      w.u8(0);
      w.end(hdlr);
      qsizetype keys = w.beginFull(fourCC("keys"), 0, 0);
      w.u32(uint32_t(t.metadata_.size()));
      for (const auto& item : t.metadata_) {
        w.u32(uint32_t(item.key.size() + 8));
        w.fourcc(item.keyNamespace);
        w.bytes(item.key);
      }
      w.end(keys);
      qsizetype ilst = w.begin(fourCC("ilst"));
      uint32_t index = 0;
      for (const auto& item : t.metadata_) {
        qsizetype entry = w.begin(++index);
        qsizetype data = w.begin(fourCC("data"));
        w.u32(item.dataType & 0x00FFFFFF);
        w.u32(item.locale);
        w.bytes(item.value);
        w.end(data);
        w.end(entry);
      }
      w.end(ilst);
      w.end(meta);
    }
    w.end(trak);
  }
  w.end(moov);
  return w.bytes();
}

bool MovieWriter::shiftFileContents(uint64_t from, uint64_t to, uint64_t by) {
  // Moves [from, to) up by `by` bytes, last block first so that nothing is overwritten unread.
  std::vector<char> block(4 << 20);
  uint64_t pos = to;
  while (pos > from) {
    uint64_t n = qMin<uint64_t>(block.size(), pos - from);
    pos -= n;
    uint64_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_, block.data() + done, n - done, off_t(pos + done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        failLocked("pread", r < 0 ? errno : EIO);
        return false;
      }
      done += uint64_t(r);
    }
    if (!writeAllAt(block.data(), n, pos + by)) return false;
  }
  return true;
}

QByteArray MovieWriter::mdatHeaderLocked(uint64_t end, uint64_t* at) const {
  ByteWriter header;
  const uint64_t mdatSize = end - (mdatHeader_ + 8);
  if (mdatSize <= UINT32_MAX) {
    header.u32(uint32_t(mdatSize));
    header.fourcc(fourCC("mdat"));
    *at = mdatHeader_ + 8;
  } else {
    header.u32(1);
    header.fourcc(fourCC("mdat"));
    header.u64(end - mdatHeader_);
    *at = mdatHeader_;
  }
  return header.bytes();
}

void MovieWriter::assignTrackIdsLocked() {
  // A track without a sample description cannot be described to any reader (other readers
  // refuse the whole file), so it is left out.
  for (auto it = tracks_.begin(); it != tracks_.end();) {
    if ((*it)->descriptions_.empty()) {
      logLine(QStringLiteral("MovieWriter: a track without a sample description is left out of %1").arg(path_));
      MovieTrackWriter* gone = it->get();
      for (auto& t : tracks_) std::erase_if(t->references_, [gone](const auto& r) { return r.second == gone; });
      removed_.push_back(std::move(*it));
      it = tracks_.erase(it);
    } else {
      ++it;
    }
  }
  uint32_t id = 0;
  for (auto& t : tracks_) t->trackId_ = ++id;
  for (auto& t : removed_) t->trackId_ = 0;
}

bool MovieWriter::writeMovieAtomAfterFailureLocked(uint64_t end) {
  const uint64_t dataStart = mdatHeader_ + 16;
  uint64_t giveBack = 0;
  for (int attempt = 0; attempt < 12; ++attempt) {
    uint64_t last = 0;
    bool any = false;
    for (auto& t : tracks_) {
      t->dropSamplesFromLocked(end);
      if (t->sampleCount_ > 0) any = true;
      last = qMax(last, t->samplesEndLocked());
    }
    if (!any) return false;
    end = qMax(last, dataStart);
    // What lies beyond the last whole sample goes, which also frees its room.
    if (::ftruncate(fd_, off_t(end)) != 0) logCallError("ftruncate", errno);
    bool uses64 = false;
    const QByteArray moov = buildMovieAtom(0, &uses64);
    int err = 0;
    if (writeAllAt(moov.constData(), size_t(moov.size()), end, &err)) {
      uint64_t headerAt = 0;
      const QByteArray header = mdatHeaderLocked(end, &headerAt);
      if (!writeAllAt(header.constData(), size_t(header.size()), headerAt, &err)) return false;
      end_ = end + uint64_t(moov.size());
      if (::ftruncate(fd_, off_t(end_)) != 0) logCallError("ftruncate", errno);
      logLine(QStringLiteral("MovieWriter: %1 keeps the samples written before the failure (%2 bytes)")
                  .arg(path_)
                  .arg(end));
      return true;
    }
    if (!isOutOfRoom(err)) return false;
    // No room for the movie atom: give back as much of the samples' tail, more each time.
    giveBack = qMax<uint64_t>(giveBack * 2, uint64_t(moov.size()) + kRoomMargin);
    if (end <= dataStart + giveBack) return false;
    end -= giveBack;
  }
  return false;
}

bool MovieWriter::close(QString* error) {
  std::lock_guard lock(mutex_);
  if (closed_) {
    if (error && failed_) *error = error_;
    return !failed_;
  }
  closed_ = true;
  flushLocked();
  // The queued writes and the checkpoints' syncs end first: one that failed fails the movie.
  stopWriteThread(false);
  const bool writeFailed = writeFailed_.load();
  stopSyncThread();
  adoptSyncFailureLocked();
  // Records of samples whose bytes a failed background write did not put in the file stay out.
  if (writeFailed) journalPending_.clear();
  assignTrackIdsLocked();
  // Writes past the page cache end in a padded block: the movie atom comes at the data's end.
  if (!failed_ && wentPastPageCache_ && ::ftruncate(fd_, off_t(end_)) != 0) failLocked("ftruncate", errno);
  if (!failed_) {
    uint64_t headerAt = 0;
    const QByteArray header = mdatHeaderLocked(end_, &headerAt);
    writeAllAt(header.constData(), size_t(header.size()), headerAt);
    bool uses64 = false;
    QByteArray moov;
    if (options_.fastStart) {
      uint64_t shift = 0;
      for (int i = 0; i < 4; ++i) {
        moov = buildMovieAtom(shift, &uses64);
        if (uint64_t(moov.size()) == shift) break;
        shift = uint64_t(moov.size());
      }
      if (!failed_ && shiftFileContents(mdatHeader_, end_, shift))
        writeAllAt(moov.constData(), size_t(moov.size()), mdatHeader_);
      end_ += shift;
    } else {
      moov = buildMovieAtom(0, &uses64);
      writeAllAt(moov.constData(), size_t(moov.size()), end_);
      end_ += uint64_t(moov.size());
    }
  }
  playable_ = !failed_;
  // After a failed write the samples before it still make a movie (a fast start may have
  // moved bytes halfway: nothing to keep there).
  if (failed_ && !options_.fastStart) playable_ = writeMovieAtomAfterFailureLocked(written_);
  if (playable_ && provisionalBrand_) {
    // A movie that plays is no longer the journal's: its 'ftyp' becomes every movie's.
    ByteWriter minor;
    minor.u32(kMinorVersion);
    int err = 0;
    if (!writeAllAt(minor.bytes().constData(), 4, kMinorVersionAt, &err)) playable_ = false;
  }
  if (journalFd_ >= 0) {
    // The journal goes once the movie is on the disk; while it cannot be, a rebuild at the next
    // start may still make one from the records of what is on the disk.
    const bool synced = !options_.syncToDisk || syncFile(fd_, false) == 0;
    if (!synced) failLocked("fdatasync", errno);
    if (playable_ && synced)
      removeJournal();
    else if (synced && !syncFailed_.load())
      writeJournalLocked();
  }
  if (::close(fd_) != 0 && !failed_) failLocked("close", errno);
  fd_ = -1;
  if (failed_ && error) *error = error_;
  return !failed_;
}

}  // namespace tvx
