#pragma once
// Writes QuickTime movie files (.mov) with our own atom code.
//
// A movie is created at a path (replacing any file there); tracks are added at any time before
// the movie is closed; samples are appended to tracks with a duration, flags and a sample
// description and go to the file at once (one 'mdat'); the movie atom with every table is written
// at close, after the samples or, with fast start, in front of them. Chunk offsets switch to 64
// bits when the file needs them. Appending to different tracks from different threads is safe.

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/movie/MovieTypes.h"

namespace tvx {

class MovieWriter;

struct MovieWriterOptions {
  uint32_t timeScale = 600;
  bool fastStart = false;               // the movie atom before the samples (the file is rewritten at close)
  bool force64BitChunkOffsets = false;  // 'co64' even when 32 bits would do (tests)
  bool exclusive = false;               // a new file only: fails when anything, a link too, is at the path
};

class MovieTrackWriter {
 public:
  TrackKind kind() const { return kind_; }
  uint32_t mediaTimeScale() const { return mediaTimeScale_; }
  MovieWriter* movie() const { return writer_; }

  // The track's name: its user-data 'name' item, UTF-8 of at most 255 bytes. Replaces every
  // earlier 'name' item.
  void setName(const QString& name);
  QString name() const;
  // Raw user-data items (kept in the order added).
  void addUserData(FourCC type, const QByteArray& data);
  void removeUserData(FourCC type);  // every item of this type
  std::vector<UserDataItem> userData() const;

  void setEnabled(bool enabled);
  bool isEnabled() const;
  void setLayer(int16_t layer);  // lower layers are drawn in front
  void setAlternateGroup(int16_t group);
  void setGraphicsMode(const GraphicsMode& mode);  // video media only
  void setMatrix(const Matrix& matrix);
  void setDimensions(double width, double height);  // stored as 16.16
  void setVolume(double volume);                    // 1.0 full; sound tracks start at 1.0, others at 0
  void setLanguage(uint16_t isoPackedLanguage);     // 'und' when never set
  // Leading empty edit: the media starts this many movie time units into the movie.
  void setOffset(int64_t movieTime);
  int64_t offset() const;
  // The media time at which the track's edit starts. By default the earliest display time of
  // the samples (0 without display offsets); sound encoders with priming frames set it.
  void setMediaStartTime(int64_t mediaTime);
  // The edit's length in media units (the default: all media from the start on); a sound
  // encoder's trailing padding is left out this way.
  void setEditDuration(int64_t mediaUnits);
  // A track reference ('chap', 'sync', ...) from this track to `target`.
  void addReference(FourCC type, MovieTrackWriter* target);

  // Adds a whole 'stsd' entry (see SampleDescription.h); answers its 1-based index.
  uint32_t addSampleDescription(const QByteArray& entry);

  // Appends one sample of `duration` media units; `displayOffset` is display minus decode time.
  bool appendSample(const void* data, size_t size, int64_t duration, SampleFlags flags = {},
                    uint32_t descriptionIndex = 1, int64_t displayOffset = 0);
  bool appendSample(const QByteArray& data, int64_t duration, SampleFlags flags = {}, uint32_t descriptionIndex = 1,
                    int64_t displayOffset = 0) {
    return appendSample(data.constData(), size_t(data.size()), duration, flags, descriptionIndex, displayOffset);
  }
  // Appends `count` equal-sized sync samples at once (uncompressed sound: one sample per frame).
  bool appendSamples(const void* data, size_t size, uint32_t count, int64_t durationEach,
                     uint32_t descriptionIndex = 1);

  // Track-level QuickTime metadata ('meta' with 'keys' and 'ilst'); items are never replaced.
  void addMetadataItem(const MetadataItem& item);
  std::vector<MetadataItem> metadataItems() const;

  uint64_t sampleCount() const;
  int64_t mediaDuration() const;  // sum of sample durations, media units
  // Offset plus the edit's duration, in the movie's time scale.
  int64_t duration() const;

 private:
  friend class MovieWriter;
  struct Run {
    uint32_t count;
    uint32_t value;
  };
  struct OffsetRun {
    uint32_t count;
    int64_t value;
  };
  struct SyncRun {
    uint32_t first;
    uint32_t count;
  };
  struct ByteRun {
    uint32_t count;
    uint8_t value;
  };
  struct Chunk {
    uint64_t offset;
    uint32_t samples;
    uint32_t description;
  };

  MovieTrackWriter(MovieWriter* writer, TrackKind kind, uint32_t timeScale);
  bool appendLocked(size_t sizeEach, uint32_t count, int64_t durationEach, SampleFlags flags, uint32_t description,
                    int64_t displayOffset, uint64_t fileOffset, bool continuesChunk);
  int64_t mediaStartLocked() const;
  int64_t editDurationLocked() const;  // movie units
  int64_t durationLocked() const;

  MovieWriter* writer_;
  TrackKind kind_;
  uint32_t mediaTimeScale_;
  uint32_t trackId_ = 0;  // assigned at close
  bool enabled_ = true;
  int16_t layer_ = 0;
  int16_t alternateGroup_ = 0;
  GraphicsMode graphicsMode_;
  Matrix matrix_;
  double width_ = 0, height_ = 0;
  double volume_ = 0;
  uint16_t language_ = 0x55C4;  // 'und'
  int64_t offset_ = 0;
  int64_t mediaStart_ = -1;  // -1: automatic
  int64_t editDuration_ = -1;  // media units; -1: to the end of the media
  std::vector<std::pair<FourCC, MovieTrackWriter*>> references_;
  std::vector<UserDataItem> userData_;
  std::vector<MetadataItem> metadata_;
  std::vector<QByteArray> descriptions_;

  uint64_t sampleCount_ = 0;
  int64_t mediaDuration_ = 0;
  int64_t minDisplayTime_ = 0;
  bool anyDisplayOffset_ = false;
  bool anyNegativeOffset_ = false;
  bool anyDroppable_ = false;
  std::vector<Run> sizes_;
  std::vector<Run> durations_;
  std::vector<OffsetRun> displayOffsets_;
  std::vector<SyncRun> syncRuns_;
  std::vector<ByteRun> dependencies_;
  std::vector<Chunk> chunks_;
};

class MovieWriter {
 public:
  // Creates the file (replacing one that exists); nullptr with a message on failure.
  static std::unique_ptr<MovieWriter> create(const QString& path, const MovieWriterOptions& options = {},
                                             QString* error = nullptr);
  // Closes the movie when that has not happened yet.
  ~MovieWriter();
  MovieWriter(const MovieWriter&) = delete;
  MovieWriter& operator=(const MovieWriter&) = delete;

  QString path() const { return path_; }
  uint32_t timeScale() const { return options_.timeScale; }

  // The writer owns its tracks; the pointer stays valid until the writer is destroyed.
  MovieTrackWriter* addTrack(TrackKind kind, uint32_t mediaTimeScale);
  // Takes a track out of the movie (its samples stay in the file as unused bytes); later tracks
  // move one place forward. References to it are dropped.
  void removeTrack(MovieTrackWriter* track);
  std::vector<MovieTrackWriter*> tracks() const;

  // Writes the movie atom and closes the file. Answers false when any write failed. Tracks
  // without a sample description are left out.
  bool close(QString* error = nullptr);
  // Closes the file without a movie atom (the file stays unusable; the caller removes it).
  void abandon();
  bool isClosed() const { return closed_; }
  bool hasFailed() const;
  QString errorString() const;
  uint64_t bytesWritten() const;

 private:
  friend class MovieTrackWriter;
  MovieWriter() = default;
  bool writeBytes(const void* data, size_t size);  // appends at the end of the sample data
  bool flushLocked();
  bool writeAllAt(const void* data, size_t size, uint64_t at);
  bool writeAll(const void* data, size_t size);
  void failLocked(const char* call, int err);
  QByteArray buildMovieAtom(uint64_t offsetShift, bool* uses64) const;
  bool shiftFileContents(uint64_t from, uint64_t to, uint64_t by);

  mutable std::mutex mutex_;
  QString path_;
  MovieWriterOptions options_;
  int fd_ = -1;
  bool closed_ = false;
  bool failed_ = false;
  QString error_;
  uint64_t end_ = 0;       // logical end of the file, buffered bytes included
  uint64_t mdatHeader_ = 0;  // where the 8-byte 'wide' placeholder is followed by the 'mdat' header
  std::vector<char> buffer_;
  std::vector<std::unique_ptr<MovieTrackWriter>> tracks_;
  std::vector<std::unique_ptr<MovieTrackWriter>> removed_;  // out of the movie, kept for their holders
  MovieTrackWriter* lastTrack_ = nullptr;  // the track whose sample ends the file, for chunking
  uint32_t lastDescription_ = 0;
};

}  // namespace tvx
