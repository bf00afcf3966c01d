#include "library/MovieEntryDetails.h"

#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>

#include "library/MovieEntry.h"
#include "library/MovieLibraryDetails.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/FrameBuffer.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/TextTrackPicture.h"

namespace tvx {

namespace {

bool isVisual(const MovieTrack& track) {
  return track.kind() == TrackKind::Video || track.kind() == TrackKind::Text;
}

// The track time at which the first sample shown at or after `from` begins, or -1.
int64_t nextSampleStart(const MovieTrack& track, int64_t from) {
  const uint64_t count = track.sampleCount();
  if (count == 0) return -1;
  const int64_t mediaTime = track.mediaTimeForTrackTime(from);
  if (mediaTime < 0) return -1;
  uint64_t sample = track.sampleAtDisplayTime(mediaTime);
  if (sample == 0) return -1;
  while (sample <= count && track.displayTime(sample) < mediaTime) ++sample;
  if (sample > count) return -1;
  return track.trackTimeForMediaTime(track.displayTime(sample));
}

// The next time at or after `from` at which a sample of a visual track begins, or -1.
int64_t nextVisualSampleTime(const MovieFile& movie, int64_t from) {
  int64_t best = -1;
  for (size_t i = 0; i < movie.trackCount(); ++i) {
    const MovieTrack* track = movie.track(i);
    if (!track || !isVisual(*track)) continue;
    const int64_t t = nextSampleStart(*track, from);
    if (t >= 0 && (best < 0 || t < best)) best = t;
  }
  return best;
}

// The first enabled track that shows a picture: a video track, or a text track that draws (a
// chapter track, marked "don't display", does not).
const MovieTrack* firstVisualTrack(const MovieFile& movie) {
  for (size_t i = 0; i < movie.trackCount(); ++i) {
    const MovieTrack* track = movie.track(i);
    if (!track || !track->isEnabled()) continue;
    if (track->kind() == TrackKind::Video) return track;
    if (track->kind() == TrackKind::Text && textTrackDraws(*track) && track->sampleCount() > 0 &&
        !track->dimensions().isEmpty())
      return track;
  }
  return nullptr;
}

// The picture of the first visual track at the movie time, or a null image, with the track's
// picture size. `scaledTo` maps the picture size to the size wanted (the decoder scales while it
// converts); none: the picture's own size.
QImage movieFrameAtTime(const MovieFile& movie, int64_t time, QSize* pictureSize,
                        const std::function<QSize(QSize)>& scaledTo = {}) {
  const MovieTrack* track = time >= 0 ? firstVisualTrack(movie) : nullptr;
  if (!track) return {};
  if (track->kind() == TrackKind::Text) {
    const int64_t mediaTime = track->mediaTimeForTrackTime(time);
    const uint64_t sample = mediaTime >= 0 ? track->sampleAtDisplayTime(mediaTime) : 0;
    const QSize size = track->dimensions().toSize();
    if (sample == 0 || size.isEmpty()) return {};
    QImage text(size, QImage::Format_ARGB32_Premultiplied);
    if (!drawTextSample(*track, sample, text)) return {};
    if (pictureSize) *pictureSize = size;
    const QSize wanted = scaledTo ? scaledTo(size) : size;
    return wanted == size ? text : text.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  auto reader = VideoFrameReader::create(*track);
  if (!reader) return {};
  const QSize size = reader->frameSize();
  if (size.isEmpty()) return {};
  const QSize wanted = scaledTo ? scaledTo(size) : size;
  auto frame = FrameBuffer::create(wanted.width(), wanted.height());
  if (!frame || !reader->frameAtTrackTime(time, frame.get())) return {};
  if (pictureSize) *pictureSize = size;
  return frame->toImage();
}

// The time of the picture the library shows of an open movie: the first visual sample at or
// after half the duration, else the first from time 1, else the first of all (a still screen's
// recording can be one picture held from 0 to its end).
int64_t middlePictureTime(const MovieFile& movie) {
  int64_t time = nextVisualSampleTime(movie, std::max<int64_t>(0, movie.duration() / 2));
  if (time < 0) time = nextVisualSampleTime(movie, 1);
  if (time < 0) time = nextVisualSampleTime(movie, 0);
  return time;
}

}  // namespace

QImage libraryMoviePicture(const QString& path) {
  auto movie = MovieFile::open(path);
  return movie ? movieFrameAtTime(*movie, middlePictureTime(*movie), nullptr) : QImage();
}

MovieEntryDetails readMovieEntryDetails(const QString& path) {
  MovieEntryDetails details;
  const QFileInfo info(path);
  details.fileSize = info.size();
  details.fileModificationDate = info.lastModified().toUTC();
  const QDateTime born = info.birthTime();
  details.creationDate = (born.isValid() ? born : info.lastModified()).toUTC();

  auto movie = MovieFile::open(path);
  if (!movie) {
    details.broken = true;
    return details;
  }
  const int64_t duration = movie->duration();
  // The decoder scales the picture straight to the thumbnail's pixels.
  QSize pictureSize;
  QImage thumbnail = movieFrameAtTime(*movie, middlePictureTime(*movie), &pictureSize, [](QSize size) {
    const QSizeF points = libraryThumbnailSize(QSizeF(size));
    return QSize(std::max(1, int(std::lround(points.width() * MovieEntry::kThumbnailPixelRatio))),
                 std::max(1, int(std::lround(points.height() * MovieEntry::kThumbnailPixelRatio))));
  });
  if (thumbnail.isNull()) return details;

  details.hasPicture = true;
  details.duration = libraryDurationSeconds(duration, movie->timeScale());
  details.dimensions = QSizeF(pictureSize);
  details.numberAudioTracks = numberOfTracksOfType(*movie, fourCC("soun"));
  details.numberVideoTracks = numberOfTracksOfTypeIgnoreNames(*movie, fourCC("vide"), {kMouseTrackName});
  thumbnail.setDevicePixelRatio(MovieEntry::kThumbnailPixelRatio);
  details.thumbnail = thumbnail;
  return details;
}

void applyMovieEntryDetails(MovieEntry& entry, const MovieEntryDetails& details) {
  entry.setCreationDate(details.creationDate);
  entry.setFileStamp(details.fileSize, details.fileModificationDate);
  entry.setInfoLoaded(true);
  if (details.broken) {
    entry.setIsBroken(true);
    return;
  }
  if (!details.hasPicture) return;
  entry.setPreviewImage(details.thumbnail);
  entry.setDuration(details.duration);
  entry.setDimensions(details.dimensions);
  entry.setNumberAudioTracks(details.numberAudioTracks);
  entry.setNumberVideoTracks(details.numberVideoTracks);
}

}  // namespace tvx
