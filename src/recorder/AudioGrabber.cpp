#include "recorder/AudioGrabber.h"

#include <cmath>

#include "platform/movie/MovieWriter.h"
#include "recorder/RecorderCoordination.h"

namespace tvx::recorder {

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

void AudioGrabber::setFirstSampleTime(double captureTime) {
  if (hasFirstSampleTimeValue_) return;
  const double origin = coordinator_ ? coordinator_->recordStartTime() : captureTime;
  const MovieWriter* m = movie();
  const double scale = m ? m->timeScale() : 600.0;
  // A hair of tolerance keeps 0.4 s from becoming 239 through the sum's rounding.
  const double units = std::max(0.0, (captureTime - origin) * scale);
  firstSampleTimeValue_ = int64_t(std::floor(units + 1e-6));
  hasFirstSampleTimeValue_ = true;
}

bool AudioGrabber::shouldWriteBuffer(size_t length, size_t* skipBytes) {
  *skipBytes = 0;
  if (!writeToMovie()) return false;  // before the real start: dropped
  if (hasFirstSampleTimeValue_) return true;
  double start = bufferCaptureTime(length);
  const double origin = coordinator_ ? coordinator_->recordStartTime() : start;
  const AudioStreamBasicDescription f = asbd();
  if (start < origin && f.mBytesPerPacket != 0 && f.mSampleRate > 0) {
    // Leave out the frames captured before the origin; a buffer wholly before it is dropped.
    const double framesBefore = std::ceil((origin - start) * f.mSampleRate - 1e-6);
    const size_t packets = size_t(framesBefore / std::max<uint32_t>(1, f.mFramesPerPacket));
    const size_t skip = packets * f.mBytesPerPacket;
    if (skip >= length) return false;
    *skipBytes = skip;
    start = origin;
  }
  setFirstSampleTime(start);
  return true;
}

void AudioGrabber::doneDevice() {
  tvx::AudioGrabber::doneDevice();
  if (MovieTrackWriter* t = track()) t->setOffset(hasFirstSampleTimeValue_ ? firstSampleTimeValue_ : 0);
}

}  // namespace tvx::recorder
