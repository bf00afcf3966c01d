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
    logLine(QStringLiteral("Can't create compression session."));
    logLine(QStringLiteral("creating compression session failed"));
    if (!error.isEmpty()) logLine(error);
    setStateIsOK(false);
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

  if (needsOwnBufferPool()) recreatePixelBufferPoolWithSize(recordingSize());
}

void PixelBufferRecorder::recreatePixelBufferPoolWithSize(const QSizeF& size) {
  if (!needsOwnBufferPool()) return;
  pool_.reset();
  const int w = int(unsigned(float(size.width()))), h = int(unsigned(float(size.height())));
  if (w <= 0 || h <= 0) {
    logLine(QStringLiteral("CVPixelBufferPoolCreate() failed with error %1").arg(-6661));
    return;
  }
  pool_ = FrameBufferPool::create(w, h, 0, poolIsBottomUp());
  if (!pool_ || !pool_->take()) logLine(QStringLiteral("creating dummy pixel buffer after size change failed."));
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
  {
    std::lock_guard lock(bytesMutex_);
    if (pendingBytes_ > 0 && pendingBytes_ + bytes > kMaxPendingBytes) return false;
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
  if (!buffer || !encoder_ || (lastEncodedStamp_ && t <= *lastEncodedStamp_)) {
    if (buffer && encoder_) ++framesMerged_;
    buffer.reset();
    releaseFrame(record);
    return;
  }
  const bool force = forceKeyFrame_ || t <= kForcedKeyFrameEnd;
  std::vector<EncodedSample> samples;
  const bool ok = encoder_->encode(*buffer, int64_t(t), force, &samples);
  forceKeyFrame_ = false;
  buffer.reset();
  releaseFrame(record);  // the encoder keeps no reference to the buffer
  if (!ok) {
    logLine(QStringLiteral("ICMCompressionSessionEncodeFrame error %1").arg(-1));
    requestStop();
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
      logLine(QStringLiteral("AddMediaSampleFromEncodedFrame error %1").arg(-1));
      requestStop();
      return;
    }
  }
}

void PixelBufferRecorder::dropObject(const QVariant& invocation) {
  if (auto inv = objectFromVariant<Invocation>(invocation)) releaseFrame(inv->record());
}

void PixelBufferRecorder::requestStop() {
  {
    std::lock_guard lock(bytesMutex_);
    if (stopRequested_) return;
    stopRequested_ = true;
  }
  // The stop drains this very queue and waits for this worker: it runs on the main thread.
  RecorderCoordination* coordinator = coordinator_;
  performOnMainThread(
      [coordinator] {
        if (coordinator) coordinator->stopRecording();
      },
      false);
}

void PixelBufferRecorder::finishPendingFrames() {
  const double origin = coordinator_ ? coordinator_->recordStartTime() : 0.0;
  const double stopTime = Clock::current().now() - origin;
  messageQueue_->stopProcessing();
  if (encoder_) {
    int64_t next = int64_t(stopTime * 600.0);
    if (lastEncodedStamp_ && next <= int64_t(*lastEncodedStamp_)) next = int64_t(*lastEncodedStamp_) + 1;
    std::vector<EncodedSample> samples;
    if (encoder_->complete(next, &samples)) appendSamples(samples);
    else logLine(QStringLiteral("ICMCompressionSessionCompleteFrames error %1").arg(-1));
  }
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

void PixelBufferRecorder::finalizeRecord() {
  // The writer settles the track's edit from its samples when the movie closes.
  encoder_.reset();
}

}  // namespace tvx::recorder
