#pragma once
// The level meter's measure of a sound: per channel, the average power (RMS of the samples
// since the last read) and the peak hold (largest magnitude of the last second), both in dB
// full scale, -infinity for silence. Fed on a stream's thread, read on the main thread.

#include <cstdint>
#include <mutex>
#include <vector>

namespace tvx {

class AudioLevels {
 public:
  AudioLevels(uint32_t channels, double sampleRate);
  static constexpr double kPeakHoldSeconds = 1.0;

  void feed(const float* interleaved, size_t frames);
  // One entry per channel. With nothing fed since the last read the average stays as it was.
  void read(std::vector<float>* averageDb, std::vector<float>* peakDb);
  uint32_t channels() const { return channels_; }

  static float toDb(double linear);  // -infinity for 0

 private:
  static constexpr int kBlocks = 10;  // the hold's second in tenths
  uint32_t channels_;
  uint32_t blockFrames_;
  std::mutex mutex_;
  std::vector<double> sumSquares_;
  uint64_t frames_ = 0;
  std::vector<float> lastAverage_;
  std::vector<float> blockPeaks_;  // kBlocks × channels, the current block last
  int current_ = 0;
  uint32_t framesInBlock_ = 0;
};

}  // namespace tvx
