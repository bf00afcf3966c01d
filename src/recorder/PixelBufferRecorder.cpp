#include "recorder/PixelBufferRecorder.h"

#include <cmath>
#include <cstring>

#include "platform/foundation/Clock.h"
#include "platform/foundation/MainThread.h"
#include "platform/movie/MovieWriter.h"

namespace tvx::recorder {

TVX_DEFINE_CLASS(PixelBufferRecorder) {}

namespace {
const QString kPixelBuffer = QStringLiteral("pixelbuffer");
const QString kTimeStamp = QStringLiteral("timestamp");
const QString kWidth = QStringLiteral("width");
const QString kBytes = QStringLiteral("bytes");  // our own bookkeeping: bytes counted against the cap
}  // namespace

PixelBufferRecorder::~PixelBufferRecorder() {
  // The worker calls into this object; it must end before the fields go.
  if (messageQueue_ && messageQueue_->isRunning()) messageQueue_->stopProcessingSkipPending(true);
}

FourCC PixelBufferRecorder::codecType() const {
  TVX_ASSERT(false, "PixelBufferRecorder has to be subclassed");
  return 0;
}

void PixelBufferRecorder::setCaptureRect(const QRectF& rect, bool align) {
  captureRect_ = rect;
  if (align) captureRect_.setWidth(std::trunc(float(rect.width())));
}

void PixelBufferRecorder::prepareForRecordWithMovie(MovieWriter& movie) {
  movie_ = &movie;
  VideoEncoderSettings settings;
  settings.codec = codecType();
  settings.width = int(float(originalSize_.width()));
  settings.height = int(float(originalSize_.height()));
  settings.timeScale = 600;
  settings.keyFrameInterval = std::max(1, frameRate() / 2);
  settings.allowFrameReordering = true;
  settings.expectedFrameRate = std::max(1, frameRate());
  settings.quality = 1.0;  // lossless spatial quality where the codec has a choice
  settings.alpha = true;
  adjustEncoderSettings(settings);

  QString error;
  encoder_ = VideoEncoder::create(settings, &error);
  if (!encoder_) {
    fail(StopReason::PreparationFailed,
         QStringLiteral("creating compression session failed") + (error.isEmpty() ? QString() : ": " + error), false);
    return;
  }
  track_ = movie.addTrack(TrackKind::Video, 600);
  track_->setDimensions(std::trunc(float(originalSize_.width())), std::trunc(float(originalSize_.height())));
  track_->setVolume(0);
  GraphicsMode straightAlpha;
  straightAlpha.mode = 256;
  straightAlpha.opColor[0] = straightAlpha.opColor[1] = straightAlpha.opColor[2] = 0;
  track_->setGraphicsMode(straightAlpha);
  description_ = track_->addSampleDescription(encoder_->sampleDescription());
  track_->setLayer(int16_t(trackLayer()));
  if (!trackName().isEmpty()) track_->setName(trackName());

  if (needsOwnBufferPool()) makePool(recordingSize(), false);
}

void PixelBufferRecorder::recreatePixelBufferPoolWithSize(const QSizeF& size) {
  if (needsOwnBufferPool()) makePool(size, true);
}

bool PixelBufferRecorder::makePool(const QSizeF& size, bool whileRecording) {
  // The error numbers are Core Video's: an invalid argument, an allocation that failed.
  constexpr int kInvalidArgument = -6661, kAllocationFailed = -6662;
  pool_.reset();
  const float fw = float(size.width()), fh = float(size.height());
  const int w = fw >= 1 && fw < 65536 ? int(fw) : 0, h = fh >= 1 && fh < 65536 ? int(fh) : 0;
  int error = 0;
  if (w <= 0 || h <= 0) {
    error = kInvalidArgument;
  } else {
    pool_ = FrameBufferPool::create(w, h, kPreparedBuffers, poolIsBottomUp());
    if (!pool_) error = kAllocationFailed;
  }
  if (error) {
    // Without a pool no frame can be captured: a recording in progress stops.
    fail(StopReason::BufferPoolFailed, QStringLiteral("CVPixelBufferPoolCreate() failed with error %1").arg(error),
         whileRecording);
    return false;
  }
  // A buffer can be taken (it goes back at once).
  if (!pool_->take()) {
    pool_.reset();
    fail(StopReason::BufferPoolFailed,
         whileRecording ? QStringLiteral("creating dummy pixel buffer after size change failed.")
                        : QStringLiteral("CVPixelBufferPoolCreate() failed with error %1").arg(kAllocationFailed),
         whileRecording);
    return false;
  }
  return true;
}

int PixelBufferRecorder::frameBudget() const {
  // The backlog holds at most kMaxPendingBytes: at large sizes that is fewer frames than the
  // buffer budget, and the rule must see the backlog fill up before frames are refused.
  const int m = maximumNumberOfPixelBuffers();
  const size_t bytes = lastFrameBytes_;
  if (bytes == 0) return m;
  return std::max(1, std::min(m, int(kMaxPendingBytes / bytes)));
}

void PixelBufferRecorder::startProcessQueue() {
  messageQueue_->startProcessingWithTarget(nullptr, nullptr, nullptr,
                                           [this](const QVariant& invocation) { dropObject(invocation); });
}

void PixelBufferRecorder::queueEncodeInvocation(const Ref<Invocation>& invocation) {
  messageQueue_->addInvocation(invocation);
}

bool PixelBufferRecorder::queuePixelBufferEncoding(const FrameBufferRef& buffer, std::optional<uint32_t> timeStamp) {
  return queue(buffer, timeStamp, false, 0);
}

bool PixelBufferRecorder::queueFlippedPixelBufferEncoding(const FrameBufferRef& buffer,
                                                          std::optional<uint32_t> timeStamp, int outWidth) {
  return queue(buffer, timeStamp, true, outWidth);
}

bool PixelBufferRecorder::queue(const FrameBufferRef& buffer, std::optional<uint32_t> timeStamp, bool flipped,
                                int width) {
  std::lock_guard serial(queueMutex_);
  if (!isRunning() || !buffer) return false;
  const size_t bytes = size_t(buffer->bytesPerRow()) * size_t(buffer->height());
  lastFrameBytes_ = bytes;
  {
    std::lock_guard lock(bytesMutex_);
    if (pendingBytes_ > 0 && pendingBytes_ + bytes > kMaxPendingBytes) {
      noteFrameMissed();
      return false;
    }
    pendingBytes_ += bytes;
  }
  uint32_t stamp;
  if (timeStamp) {
    stamp = *timeStamp;
  } else {
    const double origin = coordinator_ ? coordinator_->recordStartTime() : 0.0;
    stamp = uint32_t(std::max(0.0, (Clock::current().now() - origin) * 600.0));
  }
  QVariantMap record{{kPixelBuffer, QVariant::fromValue(buffer)},
                     {kTimeStamp, QVariant::fromValue(stamp)},
                     {kBytes, QVariant::fromValue(qulonglong(bytes))}};
  if (width != 0) record.insert(kWidth, width);
  incrementPendingFrames();
  auto body = flipped ? Invocation::Body([this](Invocation& inv) { encodeFlippedPixelBuffer(inv.record()); })
                      : Invocation::Body([this](Invocation& inv) { encodePixelBuffer(inv.record()); });
  queueEncodeInvocation(alloc<Invocation>(std::move(body), std::move(record)));
  return true;
}

void PixelBufferRecorder::releaseFrame(QVariantMap& record) {
  record.remove(kPixelBuffer);  // the buffer goes back to its pool when this was the last reference
  {
    std::lock_guard lock(bytesMutex_);
    const size_t bytes = size_t(record.value(kBytes).toULongLong());
    pendingBytes_ -= std::min(pendingBytes_, bytes);
  }
  record.remove(kBytes);
  decrementPendingFrames();
}

FrameBufferRef PixelBufferRecorder::flippedCopy(const FrameBuffer& source, int width) {
  const int w = width > 0 ? std::min(width, source.width()) : source.width();
  const int h = source.height();
  auto copy = FrameBuffer::create(w, h);
  for (int y = 0; y < h; ++y) std::memcpy(copy->scanLine(y), source.scanLine(h - 1 - y), size_t(w) * 4);
  return copy;
}

void PixelBufferRecorder::encodeFlippedPixelBuffer(QVariantMap& record) {
  FrameBufferRef source = record.value(kPixelBuffer).value<FrameBufferRef>();
  // A buffer that knows its rows are bottom-up is already upright when read through its rows;
  // the encoder cuts it to the track's width.
  if (source && !source->isBottomUp()) {
    const int width = record.contains(kWidth) ? record.value(kWidth).toInt() : source->width();
    record.insert(kPixelBuffer, QVariant::fromValue(flippedCopy(*source, width)));
  }
  source.reset();  // the source returns to its pool before the encode
  encodePixelBuffer(record);
}

void PixelBufferRecorder::encodePixelBuffer(QVariantMap& record) {
  FrameBufferRef buffer = record.value(kPixelBuffer).value<FrameBufferRef>();
  const uint32_t t = record.value(kTimeStamp).toUInt();
  // A frame with the stamp of the one before (or earlier) would have no duration. It is dropped
  // here, before the encoder sees it: dropping an encoded frame would break the frames that
  // depend on it.
  // After a failed encode or append the movie cannot take more frames: they go unencoded.
  if (!buffer || !encoder_ || encodingFailed_ || (lastEncodedStamp_ && t <= *lastEncodedStamp_)) {
    if (buffer && encoder_ && !encodingFailed_) ++framesMerged_;
    buffer.reset();
    releaseFrame(record);
    return;
  }
  // Taken and cleared at once: a request set meanwhile by the timer thread is not lost.
  const bool force = forceKeyFrame_.exchange(false) || t <= kForcedKeyFrameEnd;
  std::vector<EncodedSample> samples;
  const bool ok = encoder_->encode(*buffer, int64_t(t), force, &samples);
  buffer.reset();
  releaseFrame(record);  // the encoder keeps no reference to the buffer
  if (!ok) {
    encodingFailed_ = true;
    fail(StopReason::EncodeFailed,
         QStringLiteral("ICMCompressionSessionEncodeFrame error: the frame at %1/600 s was refused").arg(t), true);
    return;
  }
  lastEncodedStamp_ = t;
  ++framesEncoded_;
  appendSamples(samples);
}

void PixelBufferRecorder::appendSamples(const std::vector<EncodedSample>& samples) {
  for (const EncodedSample& s : samples) {
    if (s.duration <= 0) continue;  // nothing to show for
    if (!track_ || !track_->appendSample(s.data, s.duration, SampleFlags{s.sync, s.droppable}, description_,
                                         s.displayOffset())) {
      encodingFailed_ = true;
      QString why = movie_ ? movie_->errorString() : QString();
      if (why.isEmpty()) why = track_ ? QStringLiteral("the sample was refused") : QStringLiteral("no track");
      fail(StopReason::WriteFailed, QStringLiteral("AddMediaSampleFromEncodedFrame error: %1").arg(why), true);
      return;
    }
  }
}

void PixelBufferRecorder::dropObject(const QVariant& invocation) {
  if (auto inv = objectFromVariant<Invocation>(invocation)) releaseFrame(inv->record());
}

void PixelBufferRecorder::finishPendingFrames() {
  const double origin = coordinator_ ? coordinator_->recordStartTime() : 0.0;
  const double stopTime = Clock::current().now() - origin;
  messageQueue_->stopProcessing();
  if (encoder_) {
    int64_t next = int64_t(stopTime * 600.0);
    if (lastEncodedStamp_ && next <= int64_t(*lastEncodedStamp_)) next = int64_t(*lastEncodedStamp_) + 1;
    std::vector<EncodedSample> samples;
    if (encodingFailed_) {
      // The stream is broken; what was written stays as it is.
    } else if (encoder_->complete(next, &samples)) {
      appendSamples(samples);
    } else {
      encodingFailed_ = true;
      fail(StopReason::EncodeFailed, QStringLiteral("ICMCompressionSessionCompleteFrames error"), false);
    }
  }
  logAchievedRate(stopTime);
  int waits = 0;
  while (unsigned pending = numberOfPendingFrames()) {
    if (waits == 12) {
      logLine(QStringLiteral("recorder %1 ignoring last frames.").arg(className()));
      return;
    }
    logLine(QStringLiteral("recorder %1 pending frames %2").arg(className()).arg(pending));
    Clock::current().runFor(1.0);
    ++waits;
  }
}

void PixelBufferRecorder::logAchievedRate(double seconds) const {
  const unsigned frames = framesEncoded_;
  logLine(QStringLiteral("recorder %1: %2 frames in %3 s (%4 fps), rate %5 fps (lowest %6 fps), "
                         "%7 frames missed by capture, %8 thinned out")
              .arg(className())
              .arg(frames)
              .arg(seconds, 0, 'f', 2)
              .arg(seconds > 0 ? frames / seconds : 0.0, 0, 'f', 2)
              .arg(maxFrameRate())
              .arg(lowestFrameRate())
              .arg(framesMissed())
              .arg(framesThinned()));
}

void PixelBufferRecorder::finalizeRecord() {
  // The writer settles the track's edit from its samples when the movie closes.
  encoder_.reset();
}

}  // namespace tvx::recorder
