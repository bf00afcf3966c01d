#pragma once
// Base of the recorders that produce video (screen, mouse layer, camera). Subclasses only
// capture: they fill a frame buffer and queue it with a time stamp. Everything after that runs on
// the recorder's one encoding worker: the optional vertical flip and crop, encoding with forced
// key frames, appending the samples to the track, giving the buffers back, and at the end
// draining the encoder.
//
// Time stamps are in 1/600 s since the coordinator's time origin. A frame lasts until the next
// one; the last one until the stop time given to finishPendingFrames.
//
// Memory: frames waiting for the encoder are capped at kMaxPendingBytes; the frame-rate rule
// measures the backlog against what that cap holds, and a frame that would go beyond it is
// refused (the caller keeps its buffer) and counted as missed, which slows capture down.
//
// Failures carry a reason (BaseRecorder::failure, lastError) and are logged once; a failure
// while recording asks the coordinator to stop. The end of a recording logs the rate achieved.
// The pool makes kPreparedBuffers buffers up front (one being read, one being encoded, one
// waiting: a capture that keeps up needs no more), so the first frames are not slowed by making
// and clearing buffers; further ones are made when first needed and kept. It does not make its
// minimum count up front (at full HD that would be hundreds of megabytes before the first frame).

#include <QRectF>
#include <QSizeF>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/movie/Codecs.h"
#include "platform/movie/FrameBuffer.h"
#include "platform/movie/MovieTypes.h"
#include "recorder/BaseRecorder.h"

Q_DECLARE_METATYPE(tvx::FrameBufferRef)

namespace tvx::recorder {

class PixelBufferRecorder : public BaseRecorder {
  TVX_OBJECT(PixelBufferRecorder, BaseRecorder)
 public:
  static constexpr size_t kMaxPendingBytes = size_t(256) << 20;
  // Frames with time stamps up to this are forced key frames (the first half second).
  static constexpr uint32_t kForcedKeyFrameEnd = 299;
  static constexpr int kPreparedBuffers = 3;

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

  // The capture rectangle, in global y-up screen coordinates; the width is truncated to whole
  // pixels unless `align` is false.
  void setCaptureRect(const QRectF& rect, bool align = true);
  QRectF captureRect() const { return captureRect_; }
  void setOriginalSize(const QSizeF& size) { originalSize_ = size; }
  QSizeF originalSize() const { return originalSize_; }
  FrameBufferPool* pixelBufferPool() const { return pool_.get(); }
  bool forceKeyFrame() const { return forceKeyFrame_; }
  int frameBudget() const override;
  void setForceKeyFrame(bool force) { forceKeyFrame_ = force; }

  // ---- the recorder protocol
  void prepareForRecordWithMovie(MovieWriter& movie) override;
  void startProcessQueue() override;
  void queueEncodeInvocation(const Ref<Invocation>& invocation) override;
  void finishPendingFrames() override;
  void finalizeRecord() override;

  // Queue a frame; without a time stamp, now minus the time origin is used. Answers false when
  // the recorder is not running or the backlog is full: the buffer then stays the caller's.
  bool queuePixelBufferEncoding(const FrameBufferRef& buffer, std::optional<uint32_t> timeStamp = {});
  // Queue a frame whose rows are stored upside down; `outWidth` (when not 0) crops it.
  bool queueFlippedPixelBufferEncoding(const FrameBufferRef& buffer, std::optional<uint32_t> timeStamp,
                                       int outWidth);
  void recreatePixelBufferPoolWithSize(const QSizeF& size);

  // The flipped, cropped copy the flipping encode makes (top row = the source's bottom row).
  static FrameBufferRef flippedCopy(const FrameBuffer& source, int width);

  // Test and diagnostics: what the encoding path has done.
  uint32_t framesEncoded() const { return framesEncoded_; }
  uint32_t framesDroppedBeforeEncoding() const { return framesMerged_; }

 protected:
  void encodePixelBuffer(QVariantMap& record);
  void encodeFlippedPixelBuffer(QVariantMap& record);
  void dropObject(const QVariant& invocation);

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
  bool queue(const FrameBufferRef& buffer, std::optional<uint32_t> timeStamp, bool flipped, int width);
  void appendSamples(const std::vector<EncodedSample>& samples);
  void releaseFrame(QVariantMap& record);

  std::mutex queueMutex_;  // serialises the queueing calls
  std::mutex bytesMutex_;
  size_t pendingBytes_ = 0;
  std::optional<uint32_t> lastEncodedStamp_;  // worker thread only
  std::atomic<uint32_t> framesEncoded_{0}, framesMerged_{0};
  std::atomic<size_t> lastFrameBytes_{0};
  bool encodingFailed_ = false;  // worker thread, then the coordinator's after the worker ended
};

}  // namespace tvx::recorder
