/*
 * Adds up squares and block peaks as sound is fed in, and turns both into dB on a read. One mutex
 * covers feed and read, so a read sees whole buffers. Reading restarts the average but leaves the
 * peaks, which age only by the frames fed.
 */
#include "audio/AudioLevels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tvx {

// At 48000 Hz a block is 4800 frames; the minimum of 1 keeps the count in feed able to reach it.
AudioLevels::AudioLevels(uint32_t channels, double sampleRate)
    : channels_(channels),
      blockFrames_(std::max(1u, uint32_t(sampleRate * kPeakHoldSeconds / kBlocks))),
      sumSquares_(channels, 0.0),
      lastAverage_(channels, -std::numeric_limits<float>::infinity()),
      blockPeaks_(size_t(kBlocks) * channels, 0.0f) {}

float AudioLevels::toDb(double linear) {
  return linear > 0 ? float(20 * std::log10(linear)) : -std::numeric_limits<float>::infinity();
}

void AudioLevels::feed(const float* interleaved, size_t frames) {
  std::lock_guard lock(mutex_);
  for (size_t f = 0; f < frames; ++f) {
    float* peaks = blockPeaks_.data() + size_t(current_) * channels_;
    for (uint32_t c = 0; c < channels_; ++c) {
      // A null buffer counts as silence: it lowers the average and still ages the peaks.
      const float x = interleaved ? interleaved[f * channels_ + c] : 0.0f;
      sumSquares_[c] += double(x) * x;
      peaks[c] = std::max(peaks[c], std::fabs(x));
    }
    if (++framesInBlock_ == blockFrames_) {  // the oldest tenth drops out of the hold
      framesInBlock_ = 0;
      current_ = (current_ + 1) % kBlocks;
      std::fill_n(blockPeaks_.data() + size_t(current_) * channels_, channels_, 0.0f);
    }
  }
  frames_ += frames;
}

void AudioLevels::read(std::vector<float>* averageDb, std::vector<float>* peakDb) {
  std::lock_guard lock(mutex_);
  if (frames_ > 0) {
    for (uint32_t c = 0; c < channels_; ++c) {
      // Samples all at 0.5 give an RMS of 0.5, about -6 dB.
      lastAverage_[c] = toDb(std::sqrt(sumSquares_[c] / double(frames_)));
      sumSquares_[c] = 0;
    }
    frames_ = 0;
  }
  *averageDb = lastAverage_;
  peakDb->assign(channels_, 0.0f);
  for (uint32_t c = 0; c < channels_; ++c) {
    float peak = 0;
    for (int b = 0; b < kBlocks; ++b) peak = std::max(peak, blockPeaks_[size_t(b) * channels_ + c]);
    (*peakDb)[c] = toDb(peak);
  }
}

}  // namespace tvx
