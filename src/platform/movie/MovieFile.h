#pragma once
// Reading movie files. QuickTime and MP4 files are read by our own atom code; other containers
// (Matroska, WebM, AVI, ...) through libavformat, behind the same interface and with the
// features they have.
//
// A damaged or hostile file gives an error at open or on the failing read, never a crash: every
// size, count and offset taken from the file is checked against its parent atom and the length
// of the file before it is used.
//
// A MovieFile is read-only after it is open; its tracks and their lookups may be used from any
// thread, and readSample may run on several threads at once.

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/movie/MovieTypes.h"
#include "platform/movie/SampleDescription.h"

namespace tvx {

class CodecConfig;

// What a reader knows of a track besides its samples.
struct TrackProperties {
  uint32_t trackId = 0;
  TrackKind kind = TrackKind::Other;
  FourCC mediaType = 0;  // handler subtype: 'vide', 'soun', 'text', ...
  bool enabled = true;
  int16_t layer = 0;
  int16_t alternateGroup = 0;
  double volume = 0;
  Matrix matrix;
  QSizeF dimensions;
  GraphicsMode graphicsMode;
  uint16_t language = 0;
  uint32_t movieTimeScale = 600;
  uint32_t mediaTimeScale = 600;
  int64_t mediaDuration = 0;  // media units
  int64_t headerDuration = 0;  // the track header's duration, movie units
  std::vector<EditEntry> edits;  // empty: the whole media from time 0
  std::vector<SampleDescription> descriptions;
  std::vector<MetadataItem> metadata;
  std::vector<UserDataItem> userData;
  std::vector<std::pair<FourCC, std::vector<uint32_t>>> references;
  QString foreignName;  // the name a foreign container gives (no user data there)
};

class MovieTrack {
 public:
  virtual ~MovieTrack();

  const TrackProperties& properties() const { return p_; }
  uint32_t trackId() const { return p_.trackId; }
  TrackKind kind() const { return p_.kind; }
  FourCC mediaType() const { return p_.mediaType; }
  // The name from the track's user-data 'name' item (UTF-8 when valid, else Mac OS Roman, at
  // most 255 bytes, cut at a zero byte); a null string when the track has none.
  QString name() const;
  bool isEnabled() const { return p_.enabled; }
  int16_t layer() const { return p_.layer; }
  int16_t alternateGroup() const { return p_.alternateGroup; }
  double volume() const { return p_.volume; }
  Matrix matrix() const { return p_.matrix; }
  QSizeF dimensions() const { return p_.dimensions; }
  GraphicsMode graphicsMode() const { return p_.graphicsMode; }

  uint32_t movieTimeScale() const { return p_.movieTimeScale; }
  uint32_t mediaTimeScale() const { return p_.mediaTimeScale; }
  int64_t mediaDuration() const { return p_.mediaDuration; }
  // The track's duration in the movie's time scale (its offset included).
  int64_t duration() const;
  // Leading empty edits, in the movie's time scale.
  int64_t offset() const;
  const std::vector<EditEntry>& edits() const { return p_.edits; }

  // Track time (movie units) to media display time; -1 inside an empty edit or past the end.
  int64_t mediaTimeForTrackTime(int64_t trackTime) const;
  // Media display time to track time (movie units); -1 when no edit shows that media time.
  int64_t trackTimeForMediaTime(int64_t mediaTime) const;

  const std::vector<SampleDescription>& sampleDescriptions() const { return p_.descriptions; }
  const SampleDescription* sampleDescription(uint32_t index) const;  // 1-based; nullptr when absent
  const std::vector<MetadataItem>& metadataItems() const { return p_.metadata; }
  const std::vector<UserDataItem>& userData() const { return p_.userData; }
  // The payload of the index-th (1-based) user-data item of `type`; `found` says whether it exists.
  QByteArray userDataItem(FourCC type, int index = 1, bool* found = nullptr) const;
  int userDataCount(FourCC type) const;
  std::vector<uint32_t> references(FourCC type) const;

  // ---- samples (1-based numbers, media time) ----
  virtual uint64_t sampleCount() const = 0;
  virtual bool sampleInfo(uint64_t sample, SampleInfo* info) const = 0;
  // The sample whose decode span holds the time; times before the first sample give 1, times
  // after the last give the last; 0 when the track has no samples.
  virtual uint64_t sampleAtDecodeTime(int64_t time) const = 0;
  // The sample shown at a display time (the one with the latest display time not after it).
  virtual uint64_t sampleAtDisplayTime(int64_t time) const = 0;
  // The first sync sample at or after `sample`, or 0; the last one at or before it, or 0.
  virtual uint64_t nextSyncSample(uint64_t sample) const = 0;
  virtual uint64_t previousSyncSample(uint64_t sample) const = 0;
  virtual bool readSample(uint64_t sample, QByteArray* out, QString* error = nullptr) const = 0;
  // Reads a sample straight into memory the caller provides: `space(size)` answers room for the
  // sample's `size` bytes (nullptr: none, the read fails). Spares the copy out of a QByteArray.
  using SampleSpace = std::function<char*(uint32_t size)>;
  virtual bool readSampleInto(uint64_t sample, const SampleSpace& space, QString* error = nullptr) const;
  // Reads up to `maxCount` consecutive samples that lie back to back in the file when the
  // samples have one fixed size (uncompressed sound); otherwise one. `count` gets how many.
  virtual bool readSamples(uint64_t first, uint32_t maxCount, QByteArray* out, uint32_t* count,
                           QString* error = nullptr) const;
  // The decoder configuration of a sample description (1-based), or nullptr when libavcodec has
  // no decoder for it.
  virtual std::shared_ptr<const CodecConfig> codecConfig(uint32_t descriptionIndex = 1) const;

  int64_t decodeTime(uint64_t sample) const;
  int64_t displayTime(uint64_t sample) const;
  int64_t sampleDuration(uint64_t sample) const;
  uint32_t sampleSize(uint64_t sample) const;
  bool isSyncSample(uint64_t sample) const;
  // "Nothing depends on it": the sample may be skipped when it is not shown itself.
  bool isDroppable(uint64_t sample) const;
  uint32_t descriptionIndex(uint64_t sample) const;

 protected:
  TrackProperties p_;
};

class MovieFile {
 public:
  // Opens any movie file; nullptr with a message when it cannot be read.
  static std::unique_ptr<MovieFile> open(const QString& path, QString* error = nullptr);
  virtual ~MovieFile();

  QString path() const { return path_; }
  // True when our own atom reader reads the file (QuickTime and MP4).
  bool isQuickTime() const { return quickTime_; }
  QString formatName() const { return formatName_; }

  uint32_t timeScale() const { return timeScale_; }
  // The longest track's duration, in the movie's time scale.
  int64_t duration() const;
  Matrix matrix() const { return matrix_; }
  double preferredRate() const { return rate_; }
  double preferredVolume() const { return volume_; }
  // The bounding box of the enabled visual tracks, each placed by its matrix, in the movie's
  // coordinates (its matrix applied; y downwards), and its size.
  QRectF naturalBox() const;
  QSizeF naturalSize() const { return naturalBox().size(); }

  size_t trackCount() const { return tracks_.size(); }
  MovieTrack* track(size_t index) const;  // 0-based; nullptr past the end
  MovieTrack* trackWithId(uint32_t trackId) const;

  const std::vector<UserDataItem>& userData() const { return userData_; }
  const std::vector<MetadataItem>& metadataItems() const { return metadata_; }

  // The chapters of the movie: the text track that the first track with a 'chap' reference
  // refers to (QuickTime), or the container's own chapter list (foreign files).
  virtual std::vector<Chapter> chapters() const;

 protected:
  MovieFile() = default;
  QString path_;
  bool quickTime_ = false;
  QString formatName_;
  uint32_t timeScale_ = 600;
  int64_t duration_ = 0;
  Matrix matrix_;
  double rate_ = 1.0, volume_ = 1.0;
  std::vector<std::unique_ptr<MovieTrack>> tracks_;
  std::vector<UserDataItem> userData_;
  std::vector<MetadataItem> metadata_;
};

}  // namespace tvx
