#include "platform/movie/MovieWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/foundation/Log.h"
#include "platform/movie/Atoms.h"
#include "platform/movie/MacRoman.h"

namespace tvx {

using atoms::ByteWriter;

namespace {

constexpr size_t kBufferSize = 1 << 20;
constexpr size_t kDirectWrite = 256 << 10;  // larger samples skip the buffer
constexpr uint64_t kMacEpochOffset = 2082844800;  // seconds from 1904 to 1970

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
}

void MovieTrackWriter::removeUserData(FourCC type) {
  std::lock_guard lock(writer_->mutex_);
  std::erase_if(userData_, [type](const UserDataItem& i) { return i.type == type; });
}

std::vector<UserDataItem> MovieTrackWriter::userData() const {
  std::lock_guard lock(writer_->mutex_);
  return userData_;
}

void MovieTrackWriter::setEnabled(bool enabled) {
  std::lock_guard lock(writer_->mutex_);
  enabled_ = enabled;
}
bool MovieTrackWriter::isEnabled() const {
  std::lock_guard lock(writer_->mutex_);
  return enabled_;
}
void MovieTrackWriter::setLayer(int16_t layer) {
  std::lock_guard lock(writer_->mutex_);
  layer_ = layer;
}
void MovieTrackWriter::setAlternateGroup(int16_t group) {
  std::lock_guard lock(writer_->mutex_);
  alternateGroup_ = group;
}
void MovieTrackWriter::setGraphicsMode(const GraphicsMode& mode) {
  std::lock_guard lock(writer_->mutex_);
  graphicsMode_ = mode;
}
void MovieTrackWriter::setMatrix(const Matrix& matrix) {
  std::lock_guard lock(writer_->mutex_);
  matrix_ = matrix;
}
void MovieTrackWriter::setDimensions(double width, double height) {
  std::lock_guard lock(writer_->mutex_);
  width_ = width;
  height_ = height;
}
void MovieTrackWriter::setVolume(double volume) {
  std::lock_guard lock(writer_->mutex_);
  volume_ = volume;
}
void MovieTrackWriter::setLanguage(uint16_t language) {
  std::lock_guard lock(writer_->mutex_);
  language_ = language;
}
void MovieTrackWriter::setOffset(int64_t movieTime) {
  std::lock_guard lock(writer_->mutex_);
  offset_ = qMax<int64_t>(0, movieTime);
}
int64_t MovieTrackWriter::offset() const {
  std::lock_guard lock(writer_->mutex_);
  return offset_;
}
void MovieTrackWriter::setMediaStartTime(int64_t mediaTime) {
  std::lock_guard lock(writer_->mutex_);
  mediaStart_ = qMax<int64_t>(0, mediaTime);
}
void MovieTrackWriter::setEditDuration(int64_t mediaUnits) {
  std::lock_guard lock(writer_->mutex_);
  editDuration_ = qMax<int64_t>(0, mediaUnits);
}
void MovieTrackWriter::addReference(FourCC type, MovieTrackWriter* target) {
  std::lock_guard lock(writer_->mutex_);
  if (target && target != this) references_.push_back({type, target});
}

uint32_t MovieTrackWriter::addSampleDescription(const QByteArray& entry) {
  std::lock_guard lock(writer_->mutex_);
  descriptions_.push_back(entry);
  return uint32_t(descriptions_.size());
}

void MovieTrackWriter::addMetadataItem(const MetadataItem& item) {
  std::lock_guard lock(writer_->mutex_);
  metadata_.push_back(item);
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
  std::lock_guard lock(writer_->mutex_);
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
  if (!writer_->writeBytes(data, size)) return false;
  return appendLocked(size, 1, duration, flags, descriptionIndex, displayOffset, at, continues);
}

bool MovieTrackWriter::appendSamples(const void* data, size_t size, uint32_t count, int64_t durationEach,
                                     uint32_t descriptionIndex) {
  std::lock_guard lock(writer_->mutex_);
  if (writer_->closed_ || writer_->failed_) return false;
  if (count == 0) return true;
  if (descriptionIndex == 0 || descriptionIndex > descriptions_.size() || size % count != 0 || durationEach < 0 ||
      durationEach > UINT32_MAX || uint64_t(count) + sampleCount_ > UINT32_MAX) {
    logLine(QStringLiteral("appendSamples: invalid samples (size %1, count %2)").arg(size).arg(count));
    return false;
  }
  uint64_t at = writer_->end_;
  bool continues = writer_->lastTrack_ == this && writer_->lastDescription_ == descriptionIndex && !chunks_.empty();
  if (!writer_->writeBytes(data, size)) return false;
  return appendLocked(size / count, count, durationEach, {true, false}, descriptionIndex, 0, at, continues);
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
  return true;
}

// ---- movie ---------------------------------------------------------------------------------------

std::unique_ptr<MovieWriter> MovieWriter::create(const QString& path, const MovieWriterOptions& options,
                                                 QString* error) {
  std::unique_ptr<MovieWriter> w(new MovieWriter);
  w->path_ = path;
  w->options_ = options;
  if (w->options_.timeScale == 0) w->options_.timeScale = 600;
  QByteArray native = QFile::encodeName(path);
  const int mode = options.exclusive ? O_EXCL | O_NOFOLLOW : O_TRUNC;
  w->fd_ = ::open(native.constData(), O_RDWR | O_CREAT | mode | O_CLOEXEC, 0644);
  if (w->fd_ < 0) {
    int err = errno;
    logCallError("open", err);
    if (error) *error = QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(strerror(err)));
    w->closed_ = true;  // nothing to write at destruction
    return nullptr;
  }
  w->buffer_.reserve(kBufferSize);
  ByteWriter head;
  qsizetype ftyp = head.begin(fourCC("ftyp"));
  head.fourcc(fourCC("qt  "));
  head.u32(0x00000200);
  head.fourcc(fourCC("qt  "));
  head.end(ftyp);
  w->mdatHeader_ = uint64_t(head.size());
  // 'wide' keeps room for a 64-bit 'mdat' size, which the close writes when the data needs it.
  head.u32(8);
  head.fourcc(fourCC("wide"));
  head.u32(0);
  head.fourcc(fourCC("mdat"));
  std::lock_guard lock(w->mutex_);
  if (!w->writeBytes(head.bytes().constData(), size_t(head.size()))) {
    if (error) *error = w->error_;
    return nullptr;
  }
  return w;
}

MovieWriter::~MovieWriter() {
  if (!closed_) close();
}

MovieTrackWriter* MovieWriter::addTrack(TrackKind kind, uint32_t mediaTimeScale) {
  std::lock_guard lock(mutex_);
  if (closed_) return nullptr;
  tracks_.push_back(std::unique_ptr<MovieTrackWriter>(new MovieTrackWriter(this, kind, mediaTimeScale)));
  return tracks_.back().get();
}

void MovieWriter::removeTrack(MovieTrackWriter* track) {
  std::lock_guard lock(mutex_);
  if (lastTrack_ == track) lastTrack_ = nullptr;
  for (auto& t : tracks_) std::erase_if(t->references_, [track](const auto& r) { return r.second == track; });
  // The track object lives on (callers may still hold it) but leaves the movie.
  auto it = std::find_if(tracks_.begin(), tracks_.end(), [track](const auto& t) { return t.get() == track; });
  if (it != tracks_.end()) {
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
  return failed_;
}

QString MovieWriter::errorString() const {
  std::lock_guard lock(mutex_);
  return error_;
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
  }
  return true;
}

bool MovieWriter::writeAllAt(const void* data, size_t size, uint64_t at) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd_, p, size, off_t(at));
    if (n < 0) {
      if (errno == EINTR) continue;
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
  bool ok = writeAll(buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok;
}

bool MovieWriter::writeBytes(const void* data, size_t size) {
  if (failed_) return false;
  if (size >= kDirectWrite) {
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
  buffer_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  closed_ = true;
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

bool MovieWriter::close(QString* error) {
  std::lock_guard lock(mutex_);
  if (closed_) {
    if (error && failed_) *error = error_;
    return !failed_;
  }
  closed_ = true;
  flushLocked();
  if (!failed_) {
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
    // The 'mdat' size: 32 bits, or 64 bits over the 'wide' placeholder.
    uint64_t mdatSize = end_ - (mdatHeader_ + 8);
    ByteWriter header;
    uint64_t headerAt;
    if (mdatSize <= UINT32_MAX) {
      header.u32(uint32_t(mdatSize));
      header.fourcc(fourCC("mdat"));
      headerAt = mdatHeader_ + 8;
    } else {
      header.u32(1);
      header.fourcc(fourCC("mdat"));
      header.u64(end_ - mdatHeader_);
      headerAt = mdatHeader_;
    }
    writeAllAt(header.bytes().constData(), size_t(header.size()), headerAt);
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
  if (::close(fd_) != 0 && !failed_) failLocked("close", errno);
  fd_ = -1;
  if (failed_ && error) *error = error_;
  return !failed_;
}

}  // namespace tvx
