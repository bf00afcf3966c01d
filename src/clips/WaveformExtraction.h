#pragma once
// The waveform of a sound track: one value per 1/100 s of the track from its beginning, the
// peak |x| of the track's mono down-mix over that span (a band drawn from peaks keeps speech and
// music readable; a 100 Hz resampling would keep only what lies below 50 Hz). Silence gives 0.
//
// The shown values and the band of a clip's timeline lane are computed here too, so that the
// clip, its copies and the tests share one definition.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/GeometryTypes.h"

namespace tvx {

class MovieTrack;
class TrackSoundReader;

inline constexpr int kWaveformValuesPerSecond = 100;

// The count the extraction reserves: whole seconds of the track × 100 + 200.
uint32_t expectedWaveformSampleCount(const MovieTrack& track);

// Decodes a track from its start at its own rate and reduces it to waveform values.
class WaveformPeakReader {
 public:
  explicit WaveformPeakReader(const MovieTrack* track);
  ~WaveformPeakReader();
  bool valid() const;
  // Appends up to `count` values; false once the track has ended (the last, partial span
  // included).
  bool readValues(int count, std::vector<float>* out);
  // The data ended early at a packet that could not be read or decoded.
  bool damaged() const;

 private:
  std::unique_ptr<TrackSoundReader> reader_;
  double rate_ = 0;
  int64_t frame_ = 0;       // frames reduced so far
  int64_t valueIndex_ = 0;  // the value being reduced
  float peak_ = 0;
  bool pending_ = false;  // frames of the current value seen
  bool ended_ = false;
  std::vector<float> left_, right_;
};

// The shown values for a scale s: |sample| × 1.5 ÷ (2 × s × peak), so that at s = 0.5 the
// loudest value shows as 1.5; the symmetric range (±s × peak) goes to `maxExtent`/`minExtent`.
// Without a peak (silence, or s = 0) every shown value is 0.
void rescaleWaveform(const std::vector<float>& original, float scale, std::vector<float>* shown, float* maxExtent,
                     float* minExtent);

// Samples per drawn point at a timeline scale: 2 × floor(100 ÷ pixels per second), at least 2.
uint32_t waveformWindow(double pixelsPerSecond);

// Draws the band of a clip's lane into the current graphics context: a closed path through the
// window peaks, centred in the lane (size W × H at `origin`), its height H × value (+0.5,
// at most H); stroked white, filled white at 50 %. `fromSecond` is the composition time at the
// lane's left edge, `clipStartTime` the clip's start time.
void drawWaveformBand(const std::vector<float>& shown, Size laneSize, double fromSecond, double duration,
                      double pixelsPerSecond, Point origin, double clipStartTime);

}  // namespace tvx
