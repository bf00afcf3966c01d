// Frame extraction of the movie clip: the sample lookup of a clip time, the preview request of
// the grabber and the synchronous request of export and thumbnails.

#include <algorithm>
#include <cmath>
#include <set>

#include "clips/CompositionMovieTrackObject.h"
#include "platform/foundation/Log.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/FrameBuffer.h"
#include "platform/movie/MovieFile.h"

namespace tvx {

namespace {

constexpr double kTrackStartReach = 0.1;  // seconds: earlier track times show the first sample
constexpr double kRetryStep = 0.1;
constexpr float kRetryReach = 0.5f;

class ReaderDecoder : public ClipFrameDecoder {
 public:
  explicit ReaderDecoder(std::unique_ptr<VideoFrameReader> reader) : reader_(std::move(reader)) {}
  bool frameAtMediaTime(int64_t mediaTime, FrameBuffer* out, int64_t* shownAt, QString* error) override {
    return reader_->frameAtMediaTime(mediaTime, out, shownAt, error);
  }
  uint64_t samplesDecoded() const override { return reader_->samplesDecoded(); }
  bool makeFramesOpaque() override {
    reader_->setOpaque(true);
    return true;
  }
  bool sharesFrames() const override { return true; }
  FrameBufferRef sharedFrameAtMediaTime(int64_t mediaTime, int64_t* shownAt, QString* error) override {
    return reader_->sharedFrameAtMediaTime(mediaTime, shownAt, error);
  }

 private:
  std::unique_ptr<VideoFrameReader> reader_;
};

// A read-only view (a write would copy) that lives no longer than the frame's buffer reference.
ClipFrame opaqueView(const FrameBufferRef& buffer) {
  static std::atomic<uint64_t> serial{0};
  const uchar* pixels = buffer->data();
  return {buffer, QImage(pixels, buffer->width(), buffer->height(), buffer->bytesPerRow(), QImage::Format_RGB32), ++serial};
}

}  // namespace

ClipFrameDecoderFactory& clipFrameDecoderFactory() {
  static ClipFrameDecoderFactory factory;
  return factory;
}

// ---- the record ------------------------------------------------------------------------------------------------

MovieFrameExtract::MovieFrameExtract() = default;
MovieFrameExtract::~MovieFrameExtract() = default;

ClipFrame MovieFrameExtract::bitmap() const {
  std::lock_guard<std::mutex> lock(bitmapLock_);
  return bitmap_;
}

QSize MovieFrameExtract::bitmapSize() const {
  std::lock_guard<std::mutex> lock(bitmapLock_);
  return bitmap_.size();
}

uint64_t MovieFrameExtract::samplesDecoded() const { return decoder_ ? decoder_->samplesDecoded() : 0; }

void MovieFrameExtract::setBitmap(ClipFrame frame) {
  {
    std::lock_guard<std::mutex> lock(bitmapLock_);
    std::swap(bitmap_, frame);
  }
  // The old frame's buffer goes back to the pool outside the lock.
}

void MovieFrameExtract::reset() {
  decoder_.reset();
  decoderFailed_ = false;
  pool_.reset();
  scaledPool_.reset();
  setBitmap(ClipFrame());
}

// ---- lookup ----------------------------------------------------------------------------------------------------

int CompositionMovieTrackObject::sampleForTrackTime(double trackTime, uint64_t* sample, int64_t* mediaTime) const {
  *sample = 1;
  *mediaTime = 0;
  const MovieTrack* t = track();
  if (!t || t->sampleCount() == 0) return kNoMediaAtTime;
  const double scale = double(t->movieTimeScale());
  const double value = scale * trackTime;
  const int64_t v = std::isfinite(value) && std::abs(value) < 2147483647.0 ? int64_t(int32_t(value)) : -1;
  int64_t m = t->mediaTimeForTrackTime(v);
  if (m < 0 && v > 0) {
    // The end of an edit maps to the media time just past its last unit, where no sample is
    // shown at the end of the media.
    const int64_t before = t->mediaTimeForTrackTime(v - 1);
    if (before >= 0)
      m = before + std::max<int64_t>(1, int64_t(t->mediaTimeScale()) / std::max<int64_t>(1, t->movieTimeScale()));
  }
  *mediaTime = m;
  // Outside the media (an empty edit, past the end). Media time 0 is the first frame, also for
  // a track that starts later than the movie.
  if (m < 0) {
    // The last sample shown (with frame reordering not the last one in decode order).
    if (trackTime > kTrackStartReach) *sample = displayOrder_.empty() ? t->sampleCount() : displayOrder_.back();
    return 0;
  }
  if (trackTime < kTrackStartReach) return 0;
  if (m >= mediaDisplayEnd_) return kNoMediaAtTime;
  // Before the first shown frame (reordered media without an edit list): the first frame.
  const uint64_t n = t->sampleAtDisplayTime(std::max(m, mediaDisplayStart_));
  if (n == 0) return kNoMediaAtTime;
  *sample = n;
  return 0;
}

bool CompositionMovieTrackObject::withinRetryReach(double trackTime) const {
  return std::fabs(float(trackTime) - float(trackOffset() + movieEndTime())) < kRetryReach;
}

int CompositionMovieTrackObject::lookupWithRetries(double clipTime, bool synchronous, uint64_t* sample,
                                                   int64_t* mediaTime, double* trackTime) {
  std::set<double> tried;
  double t = clipTime + trackOffset();
  for (;;) {
    tried.insert(t);
    *trackTime = t;
    const int err = sampleForTrackTime(t, sample, mediaTime);
    if (err != kNoMediaAtTime) {
      if (err != 0) logLine(QStringLiteral("MediaDisplayTimeToSampleNum error %1").arg(err));
      return err;
    }
    double next;
    if (synchronous && t < kTrackStartReach) {
      next = kTrackStartReach;
    } else if (withinRetryReach(t)) {
      next = t - kRetryStep;
    } else {
      logLine(QStringLiteral("MediaDisplayTimeToSampleNum error %1").arg(err));
      return err;
    }
    if (tried.count(next)) return err;  // never the same track time twice
    t = next;
  }
}

// ---- decoding ----------------------------------------------------------------------------------------------------

bool CompositionMovieTrackObject::ensureDecoder(MovieFrameExtract& r) {
  if (r.decoder_) return true;
  if (r.decoderFailed_) return false;
  const MovieTrack* t = track();
  long error = 0;
  QString why;
  if (!t) {
    error = -50;
  } else if (pixelSize_.width() <= 0 || pixelSize_.height() <= 0 || pixelSize_.width() > kMaximumTrackDimension ||
             pixelSize_.height() > kMaximumTrackDimension) {
    error = -50;  // the track's dimensions are not a picture we decode
  } else {
    auto& factory = clipFrameDecoderFactory();
    if (factory) {
      r.decoder_ = factory(*t, &why);
    } else if (auto reader = VideoFrameReader::create(*t, 1, &why)) {
      r.decoder_ = std::make_unique<ReaderDecoder>(std::move(reader));
    }
    if (!r.decoder_) error = -8960;  // no decoder for the description
  }
  if (error != 0) {
    logLine(QStringLiteral("ICMDecompressionSessionCreate failed with error %1").arg(error));
    r.decoderFailed_ = true;
    return false;
  }
  r.decoderOpaque_ = r.decoder_->makeFramesOpaque();
  r.pool_ = FrameBufferPool::create(pixelSize_.width(), pixelSize_.height());
  return true;
}

bool CompositionMovieTrackObject::decodeSample(uint64_t n, MovieFrameExtract& r, ClipFrame* frame, QSize outputSize) {
  std::lock_guard<std::mutex> request(r.requestLock_);
  if (!ensureDecoder(r)) return false;
  const MovieTrack* t = track();
  const int64_t wanted = t->displayTime(n);
  const bool scaled = outputSize.isValid() && !outputSize.isEmpty() && outputSize != pixelSize_;
  int64_t shownAt = INT64_MIN;
  QString why;
  FrameBufferRef buffer;
  // Frames at the track's size come from the decoder's own pictures where it keeps them (an
  // Animation delta frame costs the lines it changed, not a copy of the picture). Those are never
  // written: a mirrored track's frames are decoded into a buffer of the clip's and mirrored there.
  const bool mirrored = mirrorH_ || mirrorV_;
  if (!scaled && !mirrored && r.decoderOpaque_ && r.decoder_->sharesFrames()) {
    if (&r == thumbFrameExtract_.get()) {
      // The synchronous record and the clip's picture of its frame let go of it first, so that
      // the decoder can apply the next delta frame to that very picture (export asks for frame
      // after frame): one picture instead of two. A request that fails leaves the record without
      // a frame.
      const uint64_t serial = r.bitmap().serial;
      r.setBitmap(ClipFrame());
      std::lock_guard<std::mutex> lock(framePictureLock_);
      if (serial != 0 && serial == framePictureSerial_) {
        framePicture_ = Image();
        framePictureSerial_ = 0;
      }
    }
    buffer = r.decoder_->sharedFrameAtMediaTime(wanted, &shownAt, &why);
    if (!buffer) {
      logLine(QStringLiteral("track frame error %1: %2").arg(-8969).arg(why));
      return false;
    }
    if (buffer->size() != pixelSize_ || buffer->isBottomUp()) buffer.reset();  // converted below
  }
  if (!buffer) {
    std::shared_ptr<FrameBufferPool>* pool = &r.pool_;
    if (scaled) {
      if (!r.scaledPool_ || QSize(r.scaledPool_->width(), r.scaledPool_->height()) != outputSize)
        r.scaledPool_ = FrameBufferPool::create(outputSize.width(), outputSize.height());
      pool = &r.scaledPool_;
    }
    buffer = (*pool)->take();
    if (!r.decoder_->frameAtMediaTime(wanted, buffer.get(), &shownAt, &why)) {
      logLine(QStringLiteral("track frame error %1: %2").arg(-8969).arg(why));
      return false;
    }
  }
  if (shownAt != wanted) {
    logLine(QStringLiteral("track frame error %1: sample %2 was not decoded").arg(-8969).arg(n));
    return false;
  }
  if (bitDepth_ == 32 && !r.decoderOpaque_) {
    // The alpha byte of 32-bit tracks is not part of the picture.
    for (int y = 0; y < buffer->height(); ++y) {
      uint32_t* row = buffer->scanLine(y);
      for (int x = 0; x < buffer->width(); ++x) row[x] |= 0xff000000u;
    }
  }
  // A mirroring track matrix (a recording's mirrored camera) shows the picture mirrored.
  if (mirrorH_)
    for (int y = 0; y < buffer->height(); ++y) std::reverse(buffer->scanLine(y), buffer->scanLine(y) + buffer->width());
  if (mirrorV_)
    for (int top = 0, bottom = buffer->height() - 1; top < bottom; ++top, --bottom)
      std::swap_ranges(buffer->scanLine(top), buffer->scanLine(top) + buffer->width(), buffer->scanLine(bottom));
  ClipFrame made = opaqueView(buffer);
  if (frame) *frame = made;
  r.setBitmap(std::move(made));
  return true;
}

bool CompositionMovieTrackObject::getFrameAtTime(double clipTime) {
  uint64_t n = 1;
  int64_t m = 0;
  double trackTime = 0;
  if (lookupWithRetries(clipTime, false, &n, &m, &trackTime) != 0) return false;
  if (n == curFrIndex_.load()) return true;
  if (!decodeSample(n, *normalFrameExtract_, nullptr)) return false;
  // Set only after a decode that succeeded: a failed request is tried again by the next one.
  curFrIndex_ = uint32_t(std::min<uint64_t>(n, 0xfffffffeu));
  return true;
}

bool CompositionMovieTrackObject::synchronousFrameAtTime(double clipTime, bool precise, ClipFrame* frame,
                                                         QSize outputSize) {
  uint64_t n = 1;
  int64_t m = 0;
  double trackTime = 0;
  if (lookupWithRetries(clipTime, true, &n, &m, &trackTime) != 0) return false;
  const MovieTrack* t = track();
  if (precise && m >= 0 && trackTime >= kTrackStartReach && n >= 1 && n <= displayRank_.size()) {
    // The sample shown nearest the time: corrects time values truncated on the way to the
    // media's scale. The neighbours are those in display order (with frame reordering the
    // samples before and after in decode order may be shown anywhere).
    const uint32_t rank = displayRank_[n - 1];
    const int64_t d0 = std::llabs(t->displayTime(n) - m);
    const uint64_t before = rank > 0 ? displayOrder_[rank - 1] : 0;
    const uint64_t after = rank + 1 < displayOrder_.size() ? displayOrder_[rank + 1] : 0;
    if (before != 0 && std::llabs(t->displayTime(before) - m) < d0) {
      n = before;
    } else if (after != 0 && std::llabs(t->displayTime(after) - m) < d0) {
      n = after;
    }
  }
  if (n == 0) n = 1;
  return decodeSample(n, *thumbFrameExtract_, frame, outputSize);
}

}  // namespace tvx
