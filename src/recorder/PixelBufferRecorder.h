#pragma once
// Base of the recorders that produce video (screen, mouse layer, camera). Subclasses only
// capture: they fill a frame buffer and queue it with a time stamp. Everything after that runs on
// the recorder's one encoding worker: the optional vertical flip and crop, encoding with forced
// key frames, appending the samples to the track, giving the buffers back, and at the end
// draining the encoder.
//
// Time stamps: a frame is queued with its capture time in 1/600 s since the coordinator's time
// origin. The worker places each frame on the track's frame grid, the slots of
// frameSlotRate() (a slot is 600 / rate units, rounded down to whole units): a frame takes the
// slot its capture time falls in, or the slot after the previous frame's when that one is taken,
// but never more than kMaxSlotsLate slots later (such a frame is dropped and counted). So frames
// are at least a slot apart and on one grid, which players that round the times to the track's
// frame rate need (ffmpeg's "non monotonically increasing dts" otherwise), and the track's first
// leadInSlots() slots each hold a sample: a slot in which nothing new came repeats the previous
// picture (an Animation "nothing changed" sample of 6 bytes), so readers that guess the rate
// from the first frames find the grid. The track starts at its first frame's slot (an empty
// edit before it). A frame lasts until the next one; the last one until the stop time given to
// finishPendingFrames (where frames that show nothing new are left out, it is repeated in the
// slot of the stop, so the track has a sample at its end).
//
// Frames travel to the worker as typed records (FrameRecord) through the recorder's
// FrameQueue. The pipeline's depth is explicit: at most pipelineDepth() frames wait for or are
// in the encoder (kPipelineBytes of frames, at least kMinimumDepth and at most the frame
// budget), and the pool makes at most that many buffers and one more (the one being filled;
// and one the lead-in repeats where the encoder cannot repeat a frame without its picture), but
// no more than kPoolBytes of them (and kPreparedBuffers at least), so memory stays flat
// whatever the encoder does: a full-screen recording has three buffers, one being read, one
// being encoded, one waiting. A
// frame that finds no room is refused (the caller keeps its buffer) and counted as lost, and
// the frame-rate rule measures the backlog against the depth.
//
// Every frame asked for ends in one count (BaseRecorder::frameCounts): written, or lost with
// its cause. The end of a recording logs the rate achieved and the losses.
//
// Failures carry a reason (BaseRecorder::failure, lastError) and are logged once; a failure
// while recording asks the coordinator to stop.
// The pool makes kPreparedBuffers buffers up front (one being read, one being encoded, one
// waiting: a capture that keeps up needs no more), so the first frames are not slowed by making
// and clearing buffers; further ones are made when first needed and kept.

#include <QRectF>
#include <QSizeF>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/movie/Codecs.h"
#include "platform/movie/FrameBuffer.h"
#include "platform/movie/MovieTypes.h"
#include "recorder/BaseRecorder.h"

namespace tvx::recorder {

class PixelBufferRecorder : public BaseRecorder {
  TVX_OBJECT(PixelBufferRecorder, BaseRecorder)
 public:
  // Frames in the pipeline at most, in bytes: three frames of 1920 x 1080.
  static constexpr size_t kPipelineBytes = size_t(3) * 1920 * 1080 * 4;
  static constexpr int kMinimumDepth = 3;
  // The pool's buffers at most, in bytes: three frames of 1920 x 1080.
  static constexpr size_t kPoolBytes = size_t(3) * 1920 * 1080 * 4;
  // Frames captured up to this time are forced key frames (the first half second).
  static constexpr uint32_t kForcedKeyFrameEnd = 299;
  static constexpr int kPreparedBuffers = 3;
  static constexpr int kLeadInSlots = 21;
  // A frame goes at most this many slots after the one its time falls in; one that would go
  // later (frames coming faster than the grid for a while) is dropped.
  static constexpr int kMaxSlotsLate = 3;

  PixelBufferRecorder() = default;
  ~PixelBufferRecorder() override;

  // ---- subclass hooks
  virtual FourCC codecType() const;  // asserts: every video recorder names its codec
  virtual int trackLayer() const { return 0; }
  virtual bool needsOwnBufferPool() const { return false; }
  virtual QSizeF recordingSize() const { return captureRect_.size(); }
  virtual QString trackName() const { return QString(); }
  // Whether the pool's buffers keep their rows bottom-up (screen read-back): the flipping
  // encode then only reinterprets the rows instead of copying them.
  virtual bool poolIsBottomUp() const { return false; }
  // Encoder settings beyond the fixed ones; subclasses may adjust (H.264 quality, ...).
  virtual void adjustEncoderSettings(VideoEncoderSettings&) const {}
  // The rate of the track's frame grid (see above): the recording's rate unless the source
  // delivers at a rate of its own.
  virtual int frameSlotRate() const { return maxFrameRate(); }
  // The slots at the track's start that each hold a sample (see above).
  virtual int leadInSlots() const { return kLeadInSlots; }
  // Whether a frame whose picture is the frame's before (in its damaged lines) is left out
  // where the encoder can tell: it is no frame written, and its request is taken back or, for
  // a frame marked stale (FrameRecord::staleIfUnchanged), counted as lost. The track's frames
  // are then the distinct pictures the screen showed.
  virtual bool skipsUnchangedFrames() const { return false; }

  // The capture rectangle, in global y-up screen coordinates; the width is truncated to whole
  // pixels unless `align` is false.
  void setCaptureRect(const QRectF& rect, bool align = true);
  QRectF captureRect() const { return captureRect_; }
  void setOriginalSize(const QSizeF& size) { originalSize_ = size; }
  QSizeF originalSize() const { return originalSize_; }
  FrameBufferPool* pixelBufferPool() const { return pool_.get(); }
  bool forceKeyFrame() const { return forceKeyFrame_; }
  // Frames waiting for or in the encoder at most (see above); the rule's budget.
  int pipelineDepth() const;
  int frameBudget() const override { return pipelineDepth(); }
  // The grid's slot in 1/600 s (at least 1).
  uint32_t slotLength() const;
  void setForceKeyFrame(bool force) { forceKeyFrame_ = force; }

  // ---- the recorder protocol
  void prepareForRecordWithMovie(MovieWriter& movie) override;
  void startProcessQueue() override;
  // Appends the record to the encoding queue: false (the record stays the caller's) when the
  // recorder does not run (not counted: no frame of the recording) or the pipeline is full
  // (counted as a lost frame).
  bool queueFrameRecord(FrameRecord&& record) override;
  void finishPendingFrames() override;
  void finalizeRecord() override;

  // Queue a frame; without a time stamp, now minus the time origin is used. `damagedLines`:
  // the rows that may differ from the frame queued before (all unless the caller knows).
  // Answers false when the recorder is not running or the pipeline is full: the buffer then
  // stays the caller's.
  bool queuePixelBufferEncoding(const FrameBufferRef& buffer, std::optional<uint32_t> timeStamp = {},
                                LineRange damagedLines = FrameRecord().damagedLines);
  // Queue a frame whose rows are stored upside down; `outWidth` (when not 0) crops it.
  bool queueFlippedPixelBufferEncoding(const FrameBufferRef& buffer, std::optional<uint32_t> timeStamp,
                                       int outWidth, LineRange damagedLines = FrameRecord().damagedLines,
                                       bool staleIfUnchanged = false);
  void recreatePixelBufferPoolWithSize(const QSizeF& size);

  // The flipped, cropped copy the flipping encode makes (top row = the source's bottom row).
  static FrameBufferRef flippedCopy(const FrameBuffer& source, int width);

  // The seconds recorded, from the time origin to the stop (set by finishPendingFrames).
  double recordedSeconds() const { return recordedSeconds_; }
  // Test and diagnostics: frames encoded, and the repeats of a picture (the lead-in's, and the
  // one in the slot of the stop).
  uint32_t framesEncoded() const { return framesEncoded_; }
  uint32_t leadInRepeats() const { return leadInRepeats_; }

 protected:
  // The worker's steps: the flip (when asked for), then the encode; and a record dropped
  // unencoded (`loss` says why).
  void encodeFlippedPixelBuffer(FrameRecord& record);
  void encodePixelBuffer(FrameRecord& record);
  void dropRecord(FrameRecord& record, Loss loss);
  // Runs on the worker before each record is encoded (tests hold or slow the encoder here).
  virtual void willEncode(const FrameRecord&) {}

  MovieWriter* movie_ = nullptr;
  std::unique_ptr<VideoEncoder> encoder_;
  uint32_t description_ = 0;
  std::shared_ptr<FrameBufferPool> pool_;
  QRectF captureRect_;
  QSizeF originalSize_;
  std::atomic<bool> forceKeyFrame_{false};

 private:
  // Makes the pool (a failure is logged and recorded; `whileRecording` also stops).
  bool makePool(const QSizeF& size, bool whileRecording);
  void logAchievedRate(double seconds) const;
  bool queue(const FrameBufferRef& buffer, std::optional<uint32_t> timeStamp, bool flipped, int width,
             LineRange damagedLines, bool staleIfUnchanged = false);
  // Encodes one picture at grid slot `slot` (worker thread), or without one the frame before
  // again (the encoder repeats it); false after a failure.
  bool encodeAt(const FrameBuffer* picture, uint64_t slot, bool forceKey, LineRange changed);
  void appendSamples(const std::vector<EncodedSample>& samples);
  // The record's buffer goes back, and the pending count with it.
  void releaseFrame(FrameRecord& record);

  std::mutex queueMutex_;  // serialises the queueing calls
  std::atomic<size_t> frameBytes_{0};  // of the pool's buffers, or of the largest frame queued
  // Worker thread only (then the coordinator's, after the worker ended):
  std::optional<uint64_t> lastSlot_;
  uint32_t slotLength_ = 1;
  uint64_t samplesMade_ = 0;          // frames and repeats handed to the encoder
  FrameBufferRef leadInPicture_;      // the last picture, while the lead-in may repeat it (unless the encoder can)
  bool encodingFailed_ = false;
  // Rows changed by frames that were dropped before the encoder saw them: the next frame
  // encoded must compare them too (drops run on the thinning thread).
  std::mutex carriedMutex_;
  LineRange carriedLines_;
  std::atomic<uint32_t> framesEncoded_{0}, leadInRepeats_{0};
  double recordedSeconds_ = 0;
};

}  // namespace tvx::recorder
