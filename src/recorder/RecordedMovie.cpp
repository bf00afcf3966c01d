#include "recorder/RecordedMovie.h"

#include <algorithm>
#include <cmath>

#include "clips/TrackMetadata.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"
#include "platform/movie/TextSample.h"

namespace tvx::recorder {

QStringList eventListKeys() {
  return {kMouseLocationsKey, kMouseClicksKey, kMouseCursorImagesKey, kFocusRectKey, kModifiersKey, kCharactersKey};
}

void applyMouseLayerTrackSettings(MovieTrackWriter& track) {
  GraphicsMode mode;
  mode.mode = 258;  // premultiplied black alpha
  mode.opColor[0] = mode.opColor[1] = mode.opColor[2] = 0;
  track.setGraphicsMode(mode);
}

void applyCameraTrackSettings(MovieTrackWriter& track, double alpha, const Matrix& matrix) {
  GraphicsMode mode;
  mode.mode = 32;  // blend
  const uint16_t a = uint16_t(std::clamp(alpha, 0.0, 1.0) * 65535.0);
  mode.opColor[0] = mode.opColor[1] = mode.opColor[2] = a;
  track.setGraphicsMode(mode);
  track.setMatrix(matrix);
}

Matrix cameraTrackMatrix(const QPointF& position, const QSizeF& size, bool flipH, bool flipV) {
  // Translated by the position (by -position - size on a mirrored axis), then scaled by -1 about
  // the origin on each mirrored axis, which turns that translation too: the mirrored picture
  // covers the rectangle from the position over its size, as the unmirrored one does.
  Matrix m = Matrix::translation(position.x(), position.y());
  if (flipH) {
    m.a = -1;
    m.tx = -(-position.x() - size.width());
  }
  if (flipV) {
    m.d = -1;
    m.ty = -(-position.y() - size.height());
  }
  return m;
}

ChapterTrack::ChapterTrack(MovieWriter& movie, MovieTrackWriter* screenTrack) : movie_(movie), screen_(screenTrack) {
  track_ = movie.addTrack(TrackKind::Text, 600);
  track_->setName(kChapterTrackName);
  track_->setDimensions(0, 0);
  TextDescriptionParams text;
  text.displayFlags = 1;   // don't display
  text.justification = 1;  // centred
  description_ = track_->addSampleDescription(makeTextSampleDescription(text));
}

void ChapterTrack::appendSample(double seconds) {
  // A mark in the same 1/600 s as the previous one gives an empty chapter; one that would lie
  // before it (a clock read out of order) is held at the previous end: no negative duration.
  const int64_t end = std::max(end_, int64_t(std::trunc(600.0 * std::max(0.0, seconds))));
  const int64_t duration = end - end_;
  const QByteArray sample = makeUtf8TextSample(QStringLiteral("Chapter %1").arg(marks_ + 1), 255);
  if (!track_->appendSample(sample, duration, SampleFlags{}, description_))
    logLine(QStringLiteral("AddMediaSample error %1").arg(-1));
  end_ = end;
  ++marks_;
}

void ChapterTrack::becomeChapterList() {
  if (listed_) return;
  listed_ = true;
  track_->setEnabled(false);
  if (screen_) screen_->addReference(fourCC("chap"), track_);
}

void ChapterTrack::addMark(double seconds) {
  if (!track_) return;
  appendSample(seconds);
  // A movie rebuilt after a crash is a chapter list already, its open chapter reaching to its end.
  becomeChapterList();
  track_->setRecoveryTail(makeUtf8TextSample(QStringLiteral("Chapter %1").arg(marks_ + 1), 255), SampleFlags{},
                          description_);
}

void ChapterTrack::finish(double seconds) {
  if (!track_) return;
  if (marks_ == 0) {
    movie_.removeTrack(track_);
    track_ = nullptr;
    return;
  }
  appendSample(seconds);
  becomeChapterList();
}

void EventListJournal::add(MovieTrackWriter& screenTrack, const QString& key, const QVariantList& list,
                           bool evenWhenEmpty) {
  const auto known = journalled_.find(key);
  const qsizetype from = known == journalled_.end() ? 0 : *known;
  if (from >= list.size() && (known != journalled_.end() || !evenWhenEmpty)) return;
  QString error;
  const QByteArray part = archivedDataWithRootObject(QVariant(list.mid(from)), &error);
  if (part.isEmpty()) {
    logLine(QStringLiteral("The events of %1 cannot be kept for a crash: %2").arg(key, error));
    return;
  }
  screenTrack.addRecoveryMetadataPart(key.toUtf8(), part);
  journalled_.insert(key, list.size());
}

int writeEventList(MovieTrackWriter& screenTrack, const QString& key, const QVariantList& list) {
  const QByteArray keyBytes = key.toUtf8();
  for (const MetadataItem& item : screenTrack.metadataItems())
    if (item.key == keyBytes) {
      logLine(QStringLiteral("event list %1 is written once per recording").arg(key));
      return kMetadataParameterError;
    }
  return writePropertyListToTrack(&screenTrack, QVariant(list), key);
}

QVariantMap readEventLists(const MovieTrack& screenTrack) {
  QVariantMap lists;
  for (const QString& key : eventListKeys()) {
    const QVariant value = propertyListFromTrack(&screenTrack, key);
    if (value.metaType() == QMetaType::fromType<QVariantList>()) lists.insert(key, value);
  }
  return lists;
}

}  // namespace tvx::recorder
