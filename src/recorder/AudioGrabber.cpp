#include "recorder/AudioGrabber.h"

#include <cmath>
#include <limits>

#include "platform/foundation/Clock.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/RecorderCoordination.h"

namespace tvx::recorder {

namespace {
// Capture times are sums of many small steps: a frame this close to a span's edge counts as on it.
constexpr double kEdgeTolerance = 1e-7;
}  // namespace

Ref<AudioGrabber> AudioGrabber::initWithRecordDevice(const Ref<AudioDevice>& device,
                                                     const AudioStreamBasicDescription& asbd, MovieWriter* movie,
                                                     RecorderCoordination* coordinator) {
  auto g = alloc<AudioGrabber>();
  g->coordinator_ = coordinator;
  setUp(g, device, asbd, movie);
  return g;
}

bool AudioGrabber::writeToMovie() {
  if (!hasNotifiedAboutData_) {
    hasNotifiedAboutData_ = true;
    if (coordinator_) coordinator_->recorderStartedProducingData(*this);
  }
  return writeToMovie_;
}

void AudioGrabber::reportDataIfDelivering() {
  if (!hasNotifiedAboutData_ && initialized() && streamDelivers()) writeToMovie();
}

void AudioGrabber::setFirstSampleTime(double seconds) {
  if (hasFirstSampleTimeValue_) return;
  const MovieWriter* m = movie();
  const double scale = m ? m->timeScale() : 600.0;
  // A hair of tolerance keeps 0.4 s from becoming 239 through the sum's rounding.
  firstSampleTimeValue_ = int64_t(std::floor(std::max(0.0, seconds * scale) + 1e-6));
  hasFirstSampleTimeValue_ = true;
  // Placed now, not only when finished: a movie rebuilt after a crash starts the sound there too.
  if (MovieTrackWriter* t = track()) t->setOffset(firstSampleTimeValue_);
}

size_t AudioGrabber::heldFrames() const {
  const uint32_t frameBytes = asbd().mBytesPerFrame;
  return frameBytes ? size_t(held_.size()) / frameBytes : 0;
}

OSStatus AudioGrabber::takeBuffer(const uint8_t* data, size_t length, const QByteArray* packetDescriptions) {
  const bool writing = writeToMovie();
  const AudioStreamBasicDescription f = asbd();
  if (f.mBytesPerPacket == 0 || f.mBytesPerFrame == 0 || !(f.mSampleRate > 0) || !coordinator_) {
    // Packets of varying size have no frame to cut at: written as they come from the real start.
    if (!writing) return 0;
    if (!hasFirstSampleTimeValue_) setFirstSampleTime(coordinator_ ? coordinator_->recordingTimeNow().value_or(0) : 0);
    return appendBuffer(data, length, packetDescriptions);
  }
  length -= length % f.mBytesPerFrame;
  // Runs follow each other without a gap: a run joins the frames still waiting.
  if (held_.isEmpty()) heldStart_ = bufferCaptureTime(length);
  held_.append(reinterpret_cast<const char*>(data), qsizetype(length));
  const double now = Clock::current().now();
  if (writing) return release(now, false);
  // Before the real start. What was captured before now precedes any time origin still to come;
  // what a source delivered ahead of time waits. Once the origin is set the frames wait for the
  // writing to begin, which follows at once.
  if (!coordinator_->recordingHasStarted()) {
    const size_t past = size_t(std::clamp(std::floor((now - heldStart_) * f.mSampleRate), 0.0, double(heldFrames())));
    held_.remove(0, qsizetype(past * f.mBytesPerFrame));
    heldStart_ += double(past) / f.mSampleRate;
  }
  return 0;
}

OSStatus AudioGrabber::release(double until, bool all) {
  const AudioStreamBasicDescription f = asbd();
  const size_t frameBytes = f.mBytesPerFrame;
  if (held_.isEmpty() || !frameBytes || !(f.mSampleRate > 0) || !coordinator_) return 0;
  const double rate = f.mSampleRate;
  const size_t frames = size_t(held_.size()) / frameBytes;
  size_t ripe = frames;
  if (!all) ripe = size_t(std::clamp(std::ceil((until - heldStart_) * rate - kEdgeTolerance), 0.0, double(frames)));
  if (ripe == 0) return 0;
  // Frame i was captured at heldStart_ + i / rate; it is written when that lies in a span.
  auto firstFrameAt = [&](double clock) {
    return size_t(std::clamp(std::ceil((clock - heldStart_) * rate - kEdgeTolerance), 0.0, double(ripe)));
  };
  OSStatus status = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(held_.constData());
  for (const RecordedSpan& span : coordinator_->recordedSpans()) {
    const size_t from = firstFrameAt(span.clockStart);
    const size_t to = std::isinf(span.clockEnd) ? ripe : firstFrameAt(span.clockEnd);
    if (to <= from) continue;
    setFirstSampleTime(span.recordingStart + (heldStart_ + double(from) / rate - span.clockStart));
    if (OSStatus s = appendBuffer(bytes + from * frameBytes, (to - from) * frameBytes, nullptr)) status = s;
  }
  held_.remove(0, qsizetype(ripe * frameBytes));
  heldStart_ += double(ripe) / rate;
  return status;
}

void AudioGrabber::doneDevice() {
  // What waits is decided now: the end is set, so nothing after it is written.
  if (track() && writeToMovie_) release(std::numeric_limits<double>::infinity(), true);
  held_.clear();
  tvx::AudioGrabber::doneDevice();
  if (MovieTrackWriter* t = track()) t->setOffset(hasFirstSampleTimeValue_ ? firstSampleTimeValue_ : 0);
}

}  // namespace tvx::recorder
