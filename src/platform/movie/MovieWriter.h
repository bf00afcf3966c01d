#pragma once
// Writes QuickTime movie files (.mov) with our own atom code.
//
// A movie is created at a path (replacing any file there); tracks are added at any time before
// the movie is closed; samples are appended to tracks with a duration, flags and a sample
// description and go to the file at once (one 'mdat'), or, with writeInBackground, to a thread
// of the writer that writes them in order; the movie atom with every table is written
// at close, after the samples or, with fast start, in front of them. Chunk offsets switch to 64
// bits when the file needs them. Appending to different tracks from different threads is safe.
//
// A write that fails (a full disk, a file-size limit, a device gone) fails the movie: no sample
// is taken after it, and closing keeps the samples written before it as a playable movie,
// giving back the tail of the samples when the movie atom finds no room after them.
//
// With a journal (the recorder's movies) a process that dies never leaves an unusable file:
// the journal beside the movie (journalName) records every track, sample description, sample
// position and metadata item as it is added, and each checkpoint() puts the samples into the
// file and, once the disk has them, those records into the journal (see checkpoint). The file's
// 'ftyp' carries the journal's recording id until the close. After a crash MovieRecovery.h
// rebuilds the movie from the two files, with the movie atom a normal close would have written
// for the samples of the last checkpoint. A normal close removes the journal, so the finished
// movie is what it is without one.

#include <QByteArray>
#include <QString>
#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/movie/MovieTypes.h"

namespace tvx {

class MovieWriter;

struct MovieWriterOptions {
  uint32_t timeScale = 600;
  bool fastStart = false;               // the movie atom before the samples (the file is rewritten at close)
  bool force64BitChunkOffsets = false;  // 'co64' even when 32 bits would do (tests)
  bool exclusive = false;               // a new file only: fails when anything, a link too, is at the path
  bool journal = false;                 // crash safety (see above); not with fast start
  bool syncToDisk = true;               // with a journal: each checkpoint is followed by fdatasync of both files
  // The file's writes are made by a thread of the writer, in the order asked for, from a queue of
  // at most kWriteQueueBytes: an append then only waits while that much is still to be written.
  // A failed write fails the movie as one made at once does, from the next append or checkpoint
  // on (failureErrorNumber gives its errno); the samples before it are kept at the close.
  bool writeInBackground = false;
  // With writeInBackground: the writes go past the page cache (O_DIRECT) in aligned blocks of
  // kDirectWriteBytes gathered by the write thread, where the file system takes such writes;
  // elsewhere they go through the page cache. The file and its journal are the same either way.
  bool pastPageCache = true;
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
  // The same; a writer that writes in the background keeps a reference to `data` instead of a copy.
  bool appendSample(const QByteArray& data, int64_t duration, SampleFlags flags = {}, uint32_t descriptionIndex = 1,
                    int64_t displayOffset = 0);
  // Appends `count` equal-sized sync samples at once (uncompressed sound: one sample per frame).
  bool appendSamples(const void* data, size_t size, uint32_t count, int64_t durationEach,
                     uint32_t descriptionIndex = 1);

  // Track-level QuickTime metadata ('meta' with 'keys' and 'ilst'); items are never replaced.
  void addMetadataItem(const MetadataItem& item);
  std::vector<MetadataItem> metadataItems() const;

  // Only for a movie that is rebuilt after a crash (journal only; a normal close ignores them):
  // - a sample that follows the track's last sample and lasts to the rebuilt movie's end (a
  //   frame an encoder holds back until the next gives its duration, the chapter still open);
  //   any sample appended later clears it. It reaches the journal at the next checkpoint, or,
  //   when it is `replacedOften` (a frame), once it has outlived a checkpoint: a tail replaced
  //   at every frame then costs nothing.
  // - one more part of the metadata item `key`: the rebuilder hands all parts of a key to its
  //   merger, unless the track got a whole item with that key.
  void setRecoveryTail(const QByteArray& data, SampleFlags flags, uint32_t descriptionIndex,
                       int64_t displayOffset = 0, bool replacedOften = false);
  void clearRecoveryTail();
  void addRecoveryMetadataPart(const QByteArray& key, const QByteArray& part);

  // Only for a movie reopened for a rebuild (MovieWriter::reopenForRecovery): `count` samples
  // of `sizeEach` bytes each whose bytes are in the file already from `fileOffset` on. Refused
  // (false) unless they lie wholly within the file's sample data and the track's tables can
  // take them.
  bool appendRecordedSamples(uint64_t fileOffset, uint32_t sizeEach, uint32_t count, uint32_t durationEach,
                             SampleFlags flags, uint32_t descriptionIndex, int32_t displayOffset);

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
  bool appendOneSample(const void* data, size_t size, const QByteArray* shared, int64_t duration, SampleFlags flags,
                       uint32_t descriptionIndex, int64_t displayOffset);
  bool appendLocked(size_t sizeEach, uint32_t count, int64_t durationEach, SampleFlags flags, uint32_t description,
                    int64_t displayOffset, uint64_t fileOffset, bool continuesChunk);
  // Takes out the samples whose bytes do not all lie before `end` (a failed or cut-off write).
  void dropSamplesFromLocked(uint64_t end);
  bool firstSampleCheckpointLocked();
  uint64_t samplesEndLocked() const;  // where the track's last sample ends in the file (0: none)
  void journalHeaderLocked();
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

  // The journal's side.
  struct Tail {
    QByteArray data;
    SampleFlags flags;
    uint32_t description = 0;
    int64_t displayOffset = 0;
    uint64_t serial = 0;  // the checkpoint from which on it goes into the journal
    bool journalled = false;
  };
  uint32_t journalId_ = 0;
  bool headerDirty_ = true;
  std::optional<Tail> tail_;
};

class MovieWriter {
 public:
  // Creates the file (replacing one that exists); nullptr with a message on failure.
  static std::unique_ptr<MovieWriter> create(const QString& path, const MovieWriterOptions& options = {},
                                             QString* error = nullptr);
  // Creates the file `name` (no '/') in the folder open as `directoryFd` (which the writer
  // duplicates), never following a link at the name; `path` is its full path, for path() and
  // messages. The journal goes beside it.
  static std::unique_ptr<MovieWriter> createIn(int directoryFd, const QString& name, const QString& path,
                                               const MovieWriterOptions& options = {}, QString* error = nullptr);
  // The journal's file name for a movie's: "." + name + ".journal".
  static QString journalNameFor(const QString& movieName);
  // A movie whose writer died, for its rebuild: the writer takes `fd` (the movie file, open for
  // reading and writing, `fileSize` bytes long, its sample data starting after the 'wide' atom
  // at `mdatHeader`), keeps every byte there and adds new samples and the movie atom after
  // them; the tracks are added anew and given their samples with appendRecordedSamples. No
  // journal, no syncing: the caller syncs once it has checked the result.
  static std::unique_ptr<MovieWriter> reopenForRecovery(int fd, const QString& path, uint32_t timeScale,
                                                        uint64_t mdatHeader, uint64_t fileSize);
  // Bounds the writer keeps for what it writes (and a rebuild checks a journal against).
  static constexpr uint32_t kMaxTimeScale = INT32_MAX;
  // The 'ftyp' minor version of every closed movie; a journalled movie's carries its recording
  // id until it is closed.
  static constexpr uint32_t kMinorVersion = 0x00000200;
  static constexpr uint64_t kMinorVersionAt = 12;
  // With writeInBackground: the bytes waiting for or in a write at most (one larger sample may
  // wait alone).
  static constexpr size_t kWriteQueueBytes = size_t(12) << 20;
  // With writes past the page cache: the bytes gathered for one write (a multiple of any block
  // size the writer aligns to).
  static constexpr size_t kDirectWriteBytes = size_t(4) << 20;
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

  // Writes the movie atom and closes the file. Answers false when any write failed (the movie
  // may still be playable, see isPlayable). Tracks without a sample description are left out.
  // With a journal the movie is put on the disk (fdatasync) before the journal is removed.
  bool close(QString* error = nullptr);
  // Closes the file without a movie atom (the file stays unusable; the caller removes it); the
  // journal is removed.
  void abandon();
  bool isClosed() const { return closed_; }
  // After close: the file holds a complete movie (also after a failed write, with the samples
  // written before it).
  bool isPlayable() const;
  bool hasFailed() const;
  QString errorString() const;
  int failureErrorNumber() const;  // errno of the first failed call; 0 without one
  uint64_t bytesWritten() const;
  // The sample data goes past the page cache (see MovieWriterOptions::pastPageCache); false once
  // the file system refused such a write and the writer went on through the page cache.
  bool writesPastPageCache() const { return pastPageCache_.load(); }

  // With a journal: the buffered samples go into the file and the records since the last
  // checkpoint into the journal; with syncToDisk a thread of the writer puts the samples on the
  // disk and only then writes the records and syncs the journal, so that the journal never names
  // bytes the disk may not have. A sync that fails fails the movie as a failed write does (the
  // next append or checkpoint answers false, failureErrorNumber gives its errno). A track's
  // first sample takes a checkpoint of its own. Answers false once the movie has failed.
  bool checkpoint();
  // Returns once the writes and syncs asked for so far are done (tests).
  void waitForSync();
  // Tests: called in place of fdatasync, for the movie (`journal` false) and the journal; an
  // empty hook restores fdatasync. Set while no writer syncs.
  using SyncHook = std::function<int(int fd, bool journal)>;
  static void setSyncHookForTests(SyncHook hook);
  // Tests: called in place of opening the descriptor past the page cache of the movie open as
  // `fd` (answers the new descriptor, or -1 with errno set) and of its pwrite calls; an empty
  // member restores the call. Set while no writer runs.
  struct DirectWriteHooks {
    std::function<int(int fd)> open;
    std::function<ssize_t(int fd, const void* data, size_t size, uint64_t at)> write;
  };
  static void setDirectWriteHooksForTests(DirectWriteHooks hooks);
  // With a journal: a rebuilt movie lasts at least this long (movie time units), its recovery
  // tails reaching to there.
  void setRecoveryExtent(int64_t movieTime);

 private:
  friend class MovieTrackWriter;
  MovieWriter() = default;
  // Appends at the end of the sample data; `shared`, when given, holds the same bytes.
  bool writeBytes(const void* data, size_t size, const QByteArray* shared = nullptr);
  bool flushLocked();
  bool writeAllAt(const void* data, size_t size, uint64_t at, int* err = nullptr);
  bool writeAll(const void* data, size_t size);
  void failLocked(const char* call, int err);
  QByteArray buildMovieAtom(uint64_t offsetShift, bool* uses64) const;
  bool shiftFileContents(uint64_t from, uint64_t to, uint64_t by);
  // The movie atom after the samples that lie before `end`, giving back the tail of them while
  // the file system has no room for it (full disk, quota, file-size limit).
  bool writeMovieAtomAfterFailureLocked(uint64_t end);
  void assignTrackIdsLocked();

  // Journal bytes to be written in order, in pieces: a large one (a held frame in its record)
  // is the sample's own memory, shared, not a copy; small records are joined.
  struct JournalBytes {
    std::vector<QByteArray> pieces;
    bool isEmpty() const { return pieces.empty(); }
    void clear() { pieces.clear(); }
    void append(const QByteArray& bytes);
    void append(JournalBytes&& more);
  };
  // The journal: records are gathered under mutex_ and written at checkpoints.
  bool startJournal(QString* error);
  void journalLocked(uint8_t type, const QByteArray& payload);
  template <typename R>
  void journalRecordLocked(const R& record) {
    if (journalFd_ >= 0) journalLocked(R::kType, record.encode());
  }
  bool writeJournalLocked();
  bool writeJournalBytes(const JournalBytes& bytes);
  bool checkpointLocked();
  int syncFile(int fd, bool journal) const;
  void adoptSyncFailureLocked();
  void removeJournal();
  void syncLoop();
  void stopSyncThread();
  // The background writes (writeInBackground): records of bytes to append and of checkpoints,
  // taken in order by writeLoop.
  struct WriteRecord {
    QByteArray bytes;         // appended to the file
    bool checkpoint = false;  // the journal records below name only bytes written before
    JournalBytes records;
  };
  void queueWriteLocked(WriteRecord&& record);
  void writeLoop();
  void handOverRecords(JournalBytes&& records);
  void stopWriteThread(bool discard);
  // The write thread's appends: past the page cache, gathered into staging_, or through it.
  bool appendInBackground(const char* data, size_t size);
  bool writeThroughCacheAt(const char* data, size_t size, uint64_t at);
  bool openPastPageCache();
  // Writes what staging_ holds, its last partial block padded with zeros; that block stays
  // staged, to be written again whole once the bytes after it come.
  bool writeStaged();
  void closePastPageCache();
  bool writeThreadRunning() const { return writeThread_.joinable(); }
  // The 'mdat' header for sample data that ends at `end`: 32 bits, or 64 bits over 'wide'.
  QByteArray mdatHeaderLocked(uint64_t end, uint64_t* at) const;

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
  uint64_t written_ = 0;  // bytes that are in the file: the sample data before it is whole
  int failureErrno_ = 0;
  bool playable_ = false;

  int directoryFd_ = -1;  // the folder of the movie and its journal
  QString name_;
  int journalFd_ = -1;
  JournalBytes journalPending_;
  std::atomic<bool> journalFailed_{false};
  uint32_t journalTracks_ = 0;
  uint64_t checkpoints_ = 0;
  int64_t recoveryExtent_ = -1;
  uint32_t recordingId_ = 0;        // with a journal: in the journal's header and the file's 'ftyp'
  bool provisionalBrand_ = false;   // the 'ftyp' minor version is to be set at close
  // A reopened movie: where the last recorded samples end, of which track and description.
  MovieTrackWriter* recordedTrack_ = nullptr;
  uint32_t recordedDescription_ = 0;
  uint64_t recordedEnd_ = 0;
  bool recoveryExtentDirty_ = false;
  // The thread that syncs after each checkpoint.
  std::mutex syncMutex_;
  std::condition_variable syncWanted_, syncIdle_;
  bool syncPending_ = false, syncStop_ = false, syncBusy_ = false;
  JournalBytes syncRecords_;  // journal records waiting for the sync of the data they name
  std::atomic<bool> syncFailed_{false};
  int syncErrno_ = 0;                     // written before syncFailed_ is set
  const char* syncFailedCall_ = "fdatasync";
  std::thread syncThread_;
  // The thread that writes (writeInBackground).
  std::mutex writeMutex_;
  std::condition_variable writeWanted_, writeRoom_;
  std::deque<WriteRecord> writeQueue_;
  size_t queuedBytes_ = 0;  // of the queue and the record being written
  bool writeStop_ = false, writeBusy_ = false;
  std::atomic<bool> writeFailed_{false};
  int writeErrno_ = 0;  // written before writeFailed_ is set
  bool writeDiscard_ = false;  // the thread stops without writing what it has staged
  std::thread writeThread_;
  // Writes past the page cache: the write thread's while it runs.
  struct FreeAligned {
    void operator()(char* p) const { std::free(p); }
  };
  int directFd_ = -1;
  std::atomic<bool> pastPageCache_{false};
  bool wentPastPageCache_ = false;  // the file may hold padding after its end, cut at the close
  size_t directAlign_ = 4096;
  std::unique_ptr<char, FreeAligned> staging_;
  uint64_t stagingAt_ = 0;  // the file offset of staging_[0], aligned
  size_t stagingUsed_ = 0;
};

}  // namespace tvx
