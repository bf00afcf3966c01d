#pragma once
// The layout of a recorded movie: the contract between the recorder's writers and the editor's
// readers. Tracks in the order of their creation: the screen "Desktop Video" (layer 0), the
// chapter text track "TavoluxChapterTrack" (disabled; removed when no mark was set), the mouse
// layer "TavoluxMouseTrack" (layer -5), the camera (layer -10) and one sound track per device.
// The screen track carries the recorded events as six archived lists in its 'mdta' metadata.

#include <QHash>
#include <QPointF>
#include <QSizeF>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "platform/movie/MovieTypes.h"

namespace tvx {
class MovieWriter;
class MovieTrackWriter;
class MovieTrack;
}  // namespace tvx

namespace tvx::recorder {

inline const QString kScreenTrackName = QStringLiteral("Desktop Video");
inline const QString kChapterTrackName = QStringLiteral("TavoluxChapterTrack");
inline const QString kMouseTrackName = QStringLiteral("TavoluxMouseTrack");

inline const QString kMouseLocationsKey = QStringLiteral("mouseLocations");
inline const QString kMouseClicksKey = QStringLiteral("mouseClicks");
inline const QString kMouseCursorImagesKey = QStringLiteral("mouseCursorImages");
inline const QString kFocusRectKey = QStringLiteral("focusRect");
inline const QString kModifiersKey = QStringLiteral("modifiers");
inline const QString kCharactersKey = QStringLiteral("characters");
QStringList eventListKeys();

constexpr int kScreenTrackLayer = 0;
constexpr int kMouseTrackLayer = -5;
constexpr int kCameraTrackLayer = -10;

// The mouse layer is drawn with premultiplied ARGB (against black), so its track says so: a
// player blends it as premultiplied-black alpha and the editor reads it the same way.
void applyMouseLayerTrackSettings(MovieTrackWriter& track);

// The camera track is blended with opacity `alpha` (0..1) and placed by its matrix.
void applyCameraTrackSettings(MovieTrackWriter& track, double alpha, const Matrix& matrix);
// Identity translated to `position` (by -position - size on a mirrored axis), then scaled by -1
// about the origin on each mirrored axis: as the file stores it, a mirrored axis has the scale -1
// and the translation position + size, so the picture covers position .. position + size.
Matrix cameraTrackMatrix(const QPointF& position, const QSizeF& cameraSize, bool flipHorizontally,
                         bool flipVertically);

// The chapter text track. Each mark appends one sample "Chapter k" covering the span that ends
// at the mark; finishing appends one more up to the end of the recording. Times are seconds
// since the recording's time origin; a mark not after the previous one gives duration 0. From
// the first mark on the track is the screen track's chapter list (disabled, referenced with
// 'chap') and its open chapter is the recovery tail, so that a movie rebuilt after a crash has
// the chapters up to there.
class ChapterTrack {
 public:
  ChapterTrack(MovieWriter& movie, MovieTrackWriter* screenTrack);
  MovieTrackWriter* track() const { return track_; }
  int markCount() const { return marks_; }
  // The track that names this one as its chapter list.
  void setScreenTrack(MovieTrackWriter* screenTrack) { screen_ = screenTrack; }
  void addMark(double seconds);
  // With marks: the last sample, the track disabled and referenced from the screen track with
  // 'chap'. Without: the track is taken out of the movie.
  void finish(double seconds);

 private:
  void appendSample(double seconds);
  void becomeChapterList();
  MovieWriter& movie_;
  MovieTrackWriter* screen_;
  MovieTrackWriter* track_ = nullptr;
  uint32_t description_ = 0;
  int marks_ = 0;
  int64_t end_ = 0;  // end of the last sample, 1/600 s
  bool listed_ = false;
};

// Keeps the recorded events for a crash: each call puts the entries added to a list since the
// last call into the movie's journal as one more part of the screen track's item of that key
// (MovieTrackWriter::addRecoveryMetadataPart); a rebuilt movie holds the parts joined
// (mergeArchivedListParts), read as any event list. A list written even when empty gets its
// first part at once.
class EventListJournal {
 public:
  void add(MovieTrackWriter& screenTrack, const QString& key, const QVariantList& list, bool evenWhenEmpty);

 private:
  QHash<QString, qsizetype> journalled_;
};

// Writes one event list into the screen track's metadata (at most once per key). An empty or
// failing archive writes nothing ('????'); answers the status, 0 on success.
int writeEventList(MovieTrackWriter& screenTrack, const QString& key, const QVariantList& list);
// Reads the event lists the screen track carries, by key; lists that are missing or cannot be
// read are absent.
QVariantMap readEventLists(const MovieTrack& screenTrack);

}  // namespace tvx::recorder
