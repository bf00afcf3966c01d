#include "recorder/PixelBufferRecorder.h"

#include <cmath>
#include <cstring>

#include "platform/foundation/Clock.h"
#include "platform/foundation/MainThread.h"
#include "platform/movie/MovieWriter.h"

namespace tvx::recorder {

TVX_DEFINE_CLASS(PixelBufferRecorder) {}

PixelBufferRecorder::~PixelBufferRecorder() {
  // The worker calls into this object; it must end before the fields go.
  messageQueue_.stop(true);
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
  settings.maxFrameDelay = std::max(0, frameRate() / 4);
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

  slotLength_ = slotLength();
  lastSlot_.reset();
  samplesMade_ = 0;
  if (needsOwnBufferPool()) makePool(recordingSize(), false);
}

uint32_t PixelBufferRecorder::slotLength() const {
  const int rate = frameSlotRate();
  return rate > 0 ? std::max(1u, uint32_t(600 / rate)) : 1u;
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
    frameBytes_ = size_t(w) * 4 * size_t(h);
    // The buffers in the pipeline and the one being filled; and the one the lead-in repeats,
    // unless the encoder repeats a frame without its picture.
    // Large frames: the pool's memory is kept to kPoolBytes, with kPreparedBuffers at least.
    const int leadIn = encoder_ && encoder_->repeatsWithoutPicture() ? 0 : 1;
    const int byMemory = int(std::min<size_t>(size_t(pipelineDepth() + 1 + leadIn), kPoolBytes / frameBytes_));
    pool_ = FrameBufferPool::create(w, h, kPreparedBuffers, poolIsBottomUp(), std::max(kPreparedBuffers, byMemory));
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

int PixelBufferRecorder::pipelineDepth() const {
  const int budget = maximumNumberOfPixelBuffers() > 0 ? maximumNumberOfPixelBuffers() : 3 * std::max(1, maxFrameRate());
  const size_t bytes = frameBytes_;
  const int byMemory = bytes > 0 ? int(std::min<size_t>(size_t(budget), kPipelineBytes / bytes)) : budget;
  return std::max(kMinimumDepth, std::min(budget, byMemory));
}

void PixelBufferRecorder::startProcessQueue() {
  // Without its encoding thread no frame would reach the movie: the recording ends at its start.
  int error = 0;
  const bool started = messageQueue_.start(
      [this](FrameRecord& record) {
        willEncode(record);
        if (record.flipped)
          encodeFlippedPixelBuffer(record);
        else
          encodePixelBuffer(record);
      },
      // Dropped unencoded: thinned by the rule, or skipped by a stop that does not drain.
      [this](FrameRecord& record) { dropRecord(record, isRunning() ? Loss::Thinned : Loss::Unencoded); }, &error);
  if (!started)
    fail(StopReason::ThreadFailed,
         QStringLiteral("The encoding thread of %1 could not be started (%2); nothing of it would be recorded.")
             .arg(trackName().isEmpty() ? QStringLiteral("a picture track") : QStringLiteral("the track “%1”").arg(trackName()),
                  QString::fromLocal8Bit(std::strerror(error))),
         true);
}

bool PixelBufferRecorder::queueFrameRecord(FrameRecord&& record) {
  // Before the start and after the stop a frame is no frame of the recording: refused, and not
  // counted. So is one taken at or after the recording's end, once the coordinator has set it
  // (between the end and the stop): the track ends with the others.
  if (!isRunning()) return false;
  if (const std::optional<double> end = coordinator_ ? coordinator_->latestRecordingEnd() : std::nullopt;
      end && double(record.timeStamp) >= *end * 600.0)
    return false;
  noteFramesRequested();
  if (!record.buffer) {
    noteFrameLost(Loss::ReadFailed);
    return false;
  }
  // The pipeline's depth: a frame beyond it would only wait longer and hold more memory.
  if (numberOfPendingFrames() >= unsigned(pipelineDepth())) {
    noteFrameLost(Loss::NoRoom);
    return false;
  }
  incrementPendingFrames();
  if (!messageQueue_.add(std::move(record))) {  // the worker stopped meanwhile
    decrementPendingFrames();
    noteFrameLost(Loss::Unencoded);
    return false;
  }
  return true;
}

bool PixelBufferRecorder::queuePixelBufferEncoding(const FrameBufferRef& buffer, std::optional<uint32_t> timeStamp,
                                                   LineRange damagedLines) {
  return queue(buffer, timeStamp, false, 0, damagedLines);
}

bool PixelBufferRecorder::queueFlippedPixelBufferEncoding(const FrameBufferRef& buffer,
                                                          std::optional<uint32_t> timeStamp, int outWidth,
                                                          LineRange damagedLines, bool staleIfUnchanged) {
  return queue(buffer, timeStamp, true, outWidth, damagedLines, staleIfUnchanged);
}

bool PixelBufferRecorder::queue(const FrameBufferRef& buffer, std::optional<uint32_t> timeStamp, bool flipped,
                                int width, LineRange damagedLines, bool staleIfUnchanged) {
  std::lock_guard serial(queueMutex_);
  FrameRecord record;
  if (buffer) {
    record.bytes = size_t(buffer->bytesPerRow()) * size_t(buffer->height());
    if (record.bytes > frameBytes_) frameBytes_ = record.bytes;
  }
  if (timeStamp) {
    record.timeStamp = *timeStamp;
  } else {
    const double origin = coordinator_ ? coordinator_->recordStartTime() : 0.0;
    record.timeStamp = uint32_t(std::max(0.0, (Clock::current().now() - origin) * 600.0));
  }
  record.buffer = buffer;
  record.flipped = flipped;
  record.width = width;
  record.damagedLines = damagedLines;
  record.staleIfUnchanged = staleIfUnchanged;
  const bool queued = queueFrameRecord(std::move(record));
  // Refused: the caller keeps the buffer (the record's reference goes with it).
  return queued;
}

void PixelBufferRecorder::releaseFrame(FrameRecord& record) {
  record.buffer.reset();  // back to its pool when this was the last reference
  decrementPendingFrames();
}

void PixelBufferRecorder::dropRecord(FrameRecord& record, Loss loss) {
  {
    // The frame after it must compare what this one changed.
    std::lock_guard lock(carriedMutex_);
    carriedLines_ = carriedLines_.united(record.damagedLines);
  }
  noteFrameLost(loss);
  releaseFrame(record);
}

FrameBufferRef PixelBufferRecorder::flippedCopy(const FrameBuffer& source, int width) {
  const int w = width > 0 ? std::min(width, source.width()) : source.width();
  const int h = source.height();
  auto copy = FrameBuffer::create(w, h);
  for (int y = 0; y < h; ++y) std::memcpy(copy->scanLine(y), source.scanLine(h - 1 - y), size_t(w) * 4);
  return copy;
}

void PixelBufferRecorder::encodeFlippedPixelBuffer(FrameRecord& record) {
  // A buffer that knows its rows are bottom-up is already upright when read through its rows;
  // the encoder cuts it to the track's width. Any other holds its rows upside down.
  if (record.buffer && !record.buffer->isBottomUp()) {
    FrameBufferRef upright = flippedCopy(*record.buffer, record.width > 0 ? record.width : record.buffer->width());
    record.buffer = upright;  // the source returns to its pool before the encode
  }
  encodePixelBuffer(record);
}

void PixelBufferRecorder::encodePixelBuffer(FrameRecord& record) {
  // After a failed encode or append the movie cannot take more frames: they go unencoded.
  if (!record.buffer || !encoder_ || encodingFailed_) {
    noteFrameLost(Loss::Unencoded);
    releaseFrame(record);
    return;
  }
  uint32_t t = record.timeStamp;
  // The track's media begins with its first frame: one taken at the first ticks after the time
  // origin (within two slots) is shown from it, so the track starts with the sound and the other
  // tracks.
  if (samplesMade_ == 0 && t <= 2 * slotLength_) t = 0;
  // The frame's slot on the grid: the one its time falls in, or the next free one.
  const uint64_t own = t / slotLength_;
  uint64_t slot = own;
  if (lastSlot_ && slot <= *lastSlot_) slot = *lastSlot_ + 1;
  // A slot at or after the recording's end (late frames move to later slots) is none of the
  // track's: it ends with the others.
  const std::optional<double> end = coordinator_ ? coordinator_->latestRecordingEnd() : std::nullopt;
  if (slot > own + uint64_t(kMaxSlotsLate) || (end && double(slot) * slotLength_ >= *end * 600.0)) {
    dropRecord(record, Loss::TooSoon);
    return;
  }
  LineRange changed = record.damagedLines;
  {
    std::lock_guard lock(carriedMutex_);
    changed = changed.united(std::exchange(carriedLines_, LineRange()));
  }
  // A picture the frame before already showed adds nothing: no sample (the one before lasts
  // on), and no frame written. Where it stands for a state that was gone when it was read, the
  // state is counted as lost; else it was no frame of its own.
  if (skipsUnchangedFrames() && lastSlot_) {
    const LineRange rows = changed.clipped(record.buffer->height());
    if (encoder_->isUnchanged(*record.buffer, rows.isEmpty() ? 0 : rows.first, rows.isEmpty() ? 0 : rows.end)) {
      if (record.staleIfUnchanged)
        noteFrameLost(Loss::Collapsed);
      else
        takeBackFrameRequest();
      releaseFrame(record);
      return;
    }
  }
  // The lead-in: the first slots each get a sample, repeating the picture before (the
  // encoder's own where it keeps what it needs).
  const bool repeats = encoder_->repeatsWithoutPicture();
  if (lastSlot_ && (leadInPicture_ || repeats)) {
    for (uint64_t s = *lastSlot_ + 1; s < slot && samplesMade_ < uint64_t(leadInSlots()); ++s) {
      if (!encodeAt(leadInPicture_.get(), s, false, LineRange())) break;
      ++leadInRepeats_;
    }
  }
  // Taken and cleared at once: a request set meanwhile by the timer thread is not lost.
  const bool force = forceKeyFrame_.exchange(false) || t <= kForcedKeyFrameEnd;
  const bool ok = encodeAt(record.buffer.get(), slot, force, changed);
  leadInPicture_ = ok && !repeats && samplesMade_ < uint64_t(leadInSlots()) ? record.buffer : nullptr;
  if (ok) {
    ++framesEncoded_;
    noteFrameWritten();
  } else {
    noteFrameLost(Loss::Unencoded);
  }
  releaseFrame(record);  // the encoder keeps no reference to the buffer
}

bool PixelBufferRecorder::encodeAt(const FrameBuffer* picture, uint64_t slot, bool forceKey, LineRange changed) {
  if (encodingFailed_) return false;
  const int64_t stamp = int64_t(slot) * slotLength_;
  std::vector<EncodedSample> samples;
  // The sample held back until now goes to the movie before this frame is encoded, where the
  // codec allows it: it is written while the encoder works, and two frames' samples are never
  // held at once.
  if (encoder_->releaseHeldBefore(stamp, &samples)) {
    appendSamples(samples);
    samples.clear();
    if (encodingFailed_) return false;
  }
  const LineRange rows = picture ? changed.clipped(picture->height()) : LineRange();
  const bool encoded = picture ? encoder_->encode(*picture, stamp, forceKey, &samples, rows.isEmpty() ? 0 : rows.first,
                                                  rows.isEmpty() ? 0 : rows.end)
                               : encoder_->encodeRepeat(stamp, &samples);
  if (!encoded) {
    encodingFailed_ = true;
    fail(StopReason::EncodeFailed,
         QStringLiteral("ICMCompressionSessionEncodeFrame error: the frame at %1/600 s was refused").arg(stamp), true);
    return false;
  }
  // The track starts where its first frame was captured (an empty edit before it), so a track
  // whose source delivered later (a camera) stays in step with the others.
  if (samplesMade_ == 0 && track_) track_->setOffset(stamp);
  lastSlot_ = slot;
  ++samplesMade_;
  appendSamples(samples);
  // The frame the encoder holds until the next one is what a movie rebuilt after a crash ends
  // with (a still screen gives no next one). It goes into the journal at every checkpoint, not
  // only once it outlived one: the picture then reaches the checkpoint's moment, as the other
  // tracks do, instead of ending where it last changed (a frame a second more in the journal).
  if (const EncodedSample* held = encoder_->heldSample(); held && track_ && !encodingFailed_)
    track_->setRecoveryTail(held->data, SampleFlags{held->sync, held->droppable}, description_, held->displayOffset());
  return !encodingFailed_;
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

void PixelBufferRecorder::finishPendingFrames() {
  // The last frame lasts until the recording's end, where the coordinator has set one (so every
  // track ends together), else until now.
  const double origin = coordinator_ ? coordinator_->recordStartTime() : 0.0;
  const std::optional<double> end = coordinator_ ? coordinator_->recordingEndTime() : std::nullopt;
  const double stopTime = end.value_or(Clock::current().now() - origin);
  recordedSeconds_ = stopTime;
  messageQueue_.stop();
  if (encoder_) {
    int64_t next = int64_t(stopTime * 600.0);
    if (lastSlot_ && next <= int64_t(*lastSlot_ * slotLength_)) next = int64_t(*lastSlot_ * slotLength_) + 1;
    // Where frames that show nothing new are left out (a screen that stopped changing), the
    // last picture is repeated, as a "nothing changed" sample, in the lead-in's slots up to the
    // stop and in the slot of the stop: the track starts on its grid however few frames came,
    // and has a sample at its end, which readers that convert to a constant rate need to show
    // the last picture up to the stop rather than for one frame.
    if (lastSlot_ && !encodingFailed_ && skipsUnchangedFrames() && encoder_->repeatsWithoutPicture()) {
      const uint64_t stopSlot = uint64_t(std::max<int64_t>(0, next - 1)) / uint64_t(slotLength_);
      for (uint64_t s = *lastSlot_ + 1; s <= stopSlot; ++s) {
        if (samplesMade_ >= uint64_t(leadInSlots())) s = stopSlot;
        if (!encodeAt(nullptr, s, false, LineRange())) break;
        ++leadInRepeats_;
      }
    }
    leadInPicture_.reset();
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
  const FrameCounts c = frameCounts();
  logLine(QStringLiteral("recorder %1: %2 frames in %3 s (%4 fps), rate %5 fps (lowest %6 fps), "
                         "%7 of %8 requested frames missed (%9 collapsed while capture was busy, "
                         "%10 without room in the pipeline, %11 failed reads, %12 thinned out, "
                         "%13 not encoded, %14 too soon for the frame grid)")
              .arg(className())
              .arg(c.written)
              .arg(seconds, 0, 'f', 2)
              .arg(seconds > 0 ? c.written / seconds : 0.0, 0, 'f', 2)
              .arg(maxFrameRate())
              .arg(lowestFrameRate())
              .arg(c.missed())
              .arg(c.requested)
              .arg(c.lostTo(Loss::Collapsed))
              .arg(c.lostTo(Loss::NoRoom))
              .arg(c.lostTo(Loss::ReadFailed))
              .arg(c.lostTo(Loss::Thinned))
              .arg(c.lostTo(Loss::Unencoded))
              .arg(c.lostTo(Loss::TooSoon)));
}

void PixelBufferRecorder::finalizeRecord() {
  // The writer settles the track's edit from its samples when the movie closes.
  encoder_.reset();
}

}  // namespace tvx::recorder
