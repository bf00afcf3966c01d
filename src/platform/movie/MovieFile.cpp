#include "platform/movie/MovieFile.h"

#include <QRectF>
#include <cstring>

#include "platform/movie/MacRoman.h"
#include "platform/movie/MovieReaders.h"
#include "platform/movie/TextSample.h"

namespace tvx {

using movie_detail::addSaturating;
using movie_detail::rescaleFloor;
using movie_detail::rescaleRound;

MovieTrack::~MovieTrack() = default;

QString MovieTrack::name() const {
  bool found = false;
  QByteArray bytes = userDataItem(fourCC("name"), 1, &found);
  if (!found) return p_.foreignName;
  if (bytes.isEmpty()) return QString();
  return decodeNameBytes(bytes.left(255));
}

int64_t MovieTrack::duration() const {
  if (!p_.edits.empty()) {
    int64_t sum = 0;
    for (const auto& e : p_.edits) sum = addSaturating(sum, qMax<int64_t>(0, e.trackDuration));
    return sum;
  }
  if (p_.headerDuration > 0) return p_.headerDuration;
  return rescaleRound(p_.mediaDuration, p_.movieTimeScale, p_.mediaTimeScale);
}

int64_t MovieTrack::offset() const {
  int64_t sum = 0;
  for (const auto& e : p_.edits) {
    if (e.mediaTime != -1) break;
    sum = addSaturating(sum, qMax<int64_t>(0, e.trackDuration));
  }
  return sum;
}

int64_t MovieTrack::mediaTimeForTrackTime(int64_t trackTime) const {
  if (trackTime < 0) return -1;
  if (p_.edits.empty()) {
    int64_t m = rescaleFloor(trackTime, p_.mediaTimeScale, p_.movieTimeScale);
    return m < p_.mediaDuration ? m : -1;
  }
  int64_t start = 0;
  for (const auto& e : p_.edits) {
    int64_t d = qMax<int64_t>(0, e.trackDuration);
    if (trackTime < addSaturating(start, d)) {
      if (e.mediaTime == -1) return -1;
      double rate = e.rate > 0 ? e.rate : 1.0;
      int64_t into = rescaleFloor(trackTime - start, p_.mediaTimeScale, p_.movieTimeScale);
      return addSaturating(e.mediaTime, int64_t(double(into) * rate));
    }
    start = addSaturating(start, d);
  }
  return -1;
}

int64_t MovieTrack::trackTimeForMediaTime(int64_t mediaTime) const {
  if (p_.edits.empty()) {
    if (mediaTime < 0 || mediaTime >= p_.mediaDuration) return -1;
    return rescaleFloor(mediaTime, p_.movieTimeScale, p_.mediaTimeScale);
  }
  int64_t start = 0;
  for (const auto& e : p_.edits) {
    int64_t d = qMax<int64_t>(0, e.trackDuration);
    if (e.mediaTime != -1) {
      double rate = e.rate > 0 ? e.rate : 1.0;
      int64_t span = int64_t(double(rescaleRound(d, p_.mediaTimeScale, p_.movieTimeScale)) * rate);
      if (mediaTime >= e.mediaTime && mediaTime < addSaturating(e.mediaTime, span))
        return addSaturating(start,
                             rescaleFloor(int64_t(double(mediaTime - e.mediaTime) / rate), p_.movieTimeScale,
                                          p_.mediaTimeScale));
    }
    start = addSaturating(start, d);
  }
  return -1;
}

const SampleDescription* MovieTrack::sampleDescription(uint32_t index) const {
  if (index == 0 || index > p_.descriptions.size()) return nullptr;
  return &p_.descriptions[index - 1];
}

QByteArray MovieTrack::userDataItem(FourCC type, int index, bool* found) const {
  int seen = 0;
  for (const auto& item : p_.userData) {
    if (item.type == type && ++seen == index) {
      if (found) *found = true;
      return item.data;
    }
  }
  if (found) *found = false;
  return {};
}

int MovieTrack::userDataCount(FourCC type) const {
  int n = 0;
  for (const auto& item : p_.userData) n += item.type == type;
  return n;
}

std::vector<uint32_t> MovieTrack::references(FourCC type) const {
  for (const auto& r : p_.references)
    if (r.first == type) return r.second;
  return {};
}

bool MovieTrack::readSampleInto(uint64_t sample, const SampleSpace& space, QString* error) const {
  QByteArray bytes;
  if (!readSample(sample, &bytes, error)) return false;
  char* out = space(uint32_t(bytes.size()));
  if (!out) {
    if (error) *error = QStringLiteral("no room for a sample of %1 bytes").arg(bytes.size());
    return false;
  }
  std::memcpy(out, bytes.constData(), size_t(bytes.size()));
  return true;
}

bool MovieTrack::readSamples(uint64_t first, uint32_t maxCount, QByteArray* out, uint32_t* count,
                             QString* error) const {
  *count = 0;
  if (maxCount == 0) return true;
  if (!readSample(first, out, error)) return false;
  *count = 1;
  return true;
}

int64_t MovieTrack::decodeTime(uint64_t sample) const {
  SampleInfo i;
  return sampleInfo(sample, &i) ? i.decodeTime : 0;
}
int64_t MovieTrack::displayTime(uint64_t sample) const {
  SampleInfo i;
  return sampleInfo(sample, &i) ? i.displayTime() : 0;
}
int64_t MovieTrack::sampleDuration(uint64_t sample) const {
  SampleInfo i;
  return sampleInfo(sample, &i) ? i.duration : 0;
}
uint32_t MovieTrack::sampleSize(uint64_t sample) const {
  SampleInfo i;
  return sampleInfo(sample, &i) ? i.size : 0;
}
bool MovieTrack::isSyncSample(uint64_t sample) const {
  SampleInfo i;
  return sampleInfo(sample, &i) && i.sync;
}
bool MovieTrack::isDroppable(uint64_t sample) const {
  SampleInfo i;
  return sampleInfo(sample, &i) && i.droppable;
}
uint32_t MovieTrack::descriptionIndex(uint64_t sample) const {
  SampleInfo i;
  return sampleInfo(sample, &i) ? i.descriptionIndex : 0;
}

// ---- movie ---------------------------------------------------------------------------------------

MovieFile::~MovieFile() = default;

std::unique_ptr<MovieFile> MovieFile::open(const QString& path, QString* error) {
  bool notQuickTime = false;
  QString qtError;
  auto movie = movie_detail::openQuickTimeMovie(path, &qtError, &notQuickTime);
  if (movie) return movie;
  if (!notQuickTime) {
    if (error) *error = qtError;
    return nullptr;
  }
  return movie_detail::openForeignMovie(path, error);
}

int64_t MovieFile::duration() const {
  int64_t longest = 0;
  for (const auto& t : tracks_) longest = qMax(longest, t->duration());
  return tracks_.empty() ? duration_ : longest;
}

QRectF MovieFile::naturalBox() const {
  QRectF box;
  for (const auto& t : tracks_) {
    if (!t->isEnabled() || (t->kind() != TrackKind::Video && t->kind() != TrackKind::Text)) continue;
    QSizeF d = t->dimensions();
    if (d.width() <= 0 || d.height() <= 0) continue;
    QRectF r = t->matrix().toTransform().mapRect(QRectF(QPointF(0, 0), d));
    box = box.isNull() ? r : box.united(r);
  }
  if (box.isNull()) return QRectF(0, 0, 0, 0);
  return matrix_.toTransform().mapRect(box);
}

MovieTrack* MovieFile::track(size_t index) const {
  return index < tracks_.size() ? tracks_[index].get() : nullptr;
}

MovieTrack* MovieFile::trackWithId(uint32_t trackId) const {
  for (const auto& t : tracks_)
    if (t->trackId() == trackId) return t.get();
  return nullptr;
}

std::vector<Chapter> MovieFile::chapters() const {
  std::vector<Chapter> out;
  for (const auto& t : tracks_) {
    std::vector<uint32_t> ids = t->references(fourCC("chap"));
    if (ids.empty()) continue;
    MovieTrack* text = trackWithId(ids.front());
    if (!text || text->kind() != TrackKind::Text) continue;
    uint64_t n = qMin<uint64_t>(text->sampleCount(), 100000);
    for (uint64_t s = 1; s <= n; ++s) {
      SampleInfo info;
      QByteArray bytes;
      if (!text->sampleInfo(s, &info) || !text->readSample(s, &bytes)) break;
      Chapter c;
      int64_t start = text->trackTimeForMediaTime(info.displayTime());
      if (start < 0) continue;  // not shown by the track's edits
      c.start = start;
      c.duration = rescaleRound(info.duration, text->movieTimeScale(), text->mediaTimeScale());
      c.title = parseTextSample(bytes);
      out.push_back(c);
    }
    break;
  }
  return out;
}

}  // namespace tvx
