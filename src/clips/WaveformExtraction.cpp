#include "clips/WaveformExtraction.h"

#include <algorithm>
#include <cmath>

#include "clips/AudioTrackPlayer.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"
#include "platform/movie/MovieFile.h"

namespace tvx {

namespace {
constexpr int kReadFrames = 8192;
}

uint32_t expectedWaveformSampleCount(const MovieTrack& track) {
  const uint32_t scale = std::max<uint32_t>(1, track.movieTimeScale());
  const int64_t duration = std::max<int64_t>(0, track.duration());
  return uint32_t(duration / int64_t(scale)) * kWaveformValuesPerSecond + 200;
}

WaveformPeakReader::WaveformPeakReader(const MovieTrack* track)
    : reader_(std::make_unique<TrackSoundReader>(track, 0)), left_(kReadFrames), right_(kReadFrames) {
  if (reader_->valid()) {
    rate_ = reader_->sampleRate();
    reader_->seek(0, -1);
  }
  ended_ = !valid();
}

WaveformPeakReader::~WaveformPeakReader() = default;

bool WaveformPeakReader::valid() const { return reader_->valid() && rate_ > 0; }

bool WaveformPeakReader::damaged() const { return reader_->damaged(); }

bool WaveformPeakReader::readValues(int count, std::vector<float>* out) {
  int made = 0;
  while (made < count && !ended_) {
    const int got = reader_->read(left_.data(), right_.data(), kReadFrames);
    if (got <= 0) {
      ended_ = true;
      break;
    }
    int at = 0;
    while (at < got) {
      // Value k covers the frames [floor(k × rate / 100), floor((k + 1) × rate / 100)).
      const int64_t end = int64_t(std::floor(double(valueIndex_ + 1) * rate_ / kWaveformValuesPerSecond));
      const int n = int(std::min<int64_t>(end - frame_, got - at));
      float peak = peak_;
      const float* l = left_.data() + at;
      const float* r = right_.data() + at;
      for (int i = 0; i < n; ++i) peak = std::max(peak, std::fabs((l[i] + r[i]) * 0.5f));
      peak_ = peak;
      pending_ = pending_ || n > 0;
      at += n;
      frame_ += n;
      if (frame_ >= end) {
        out->push_back(peak_);
        ++made;
        ++valueIndex_;
        peak_ = 0;
        pending_ = false;
      }
    }
  }
  if (ended_ && pending_) {
    out->push_back(peak_);
    pending_ = false;
  }
  return !ended_;
}

void rescaleWaveform(const std::vector<float>& original, float scale, std::vector<float>* shown, float* maxExtent,
                     float* minExtent) {
  shown->assign(original.size(), 0.f);
  if (original.empty()) return;
  const auto [lo, hi] = std::minmax_element(original.begin(), original.end());
  float maxValue = *hi * scale, minValue = *lo * scale;
  if (maxValue >= std::fabs(minValue))
    minValue = -maxValue;
  else
    maxValue = std::fabs(minValue);
  *maxExtent = maxValue;
  *minExtent = minValue;
  const float range = maxValue - minValue;
  if (!(range > 0) || !std::isfinite(range)) return;  // no peak: a flat band
  const float factor = 1.0f / range;
  for (size_t i = 0; i < original.size(); ++i) (*shown)[i] = std::fabs(original[i] * factor) * 1.5f;
}

uint32_t waveformWindow(double pixelsPerSecond) {
  if (!(pixelsPerSecond > 0)) return 2;
  return std::max<uint32_t>(2, 2 * uint32_t(std::floor(100.0 / pixelsPerSecond)));
}

void drawWaveformBand(const std::vector<float>& shown, Size laneSize, double fromSecond, double duration,
                      double pixelsPerSecond, Point origin, double clipStartTime) {
  GraphicsContext* ctx = GraphicsContext::current();
  const uint32_t count = uint32_t(shown.size());
  if (!ctx || count < 2) return;
  const double firstValue = (fromSecond - clipStartTime) * kWaveformValuesPerSecond;
  uint32_t first = firstValue > 0 ? uint32_t(firstValue) : 0;
  const double lastValue = double(first) + duration * kWaveformValuesPerSecond;
  uint32_t last = lastValue > 0 ? uint32_t(std::min(lastValue, 4.0e9)) : 0;
  if (last >= count) last = count - 1;
  if (last <= first) return;
  const float W = laneSize.width, H = laneSize.height;
  const float dx = W / float(last - first);
  const uint32_t window = waveformWindow(pixelsPerSecond);
  // Windows keep their place while the lane scrolls.
  const uint32_t moved = first % window;
  first -= moved;
  const float X = origin.x - float(moved) * dx;
  if (last < window || last - window < first) return;
  struct Bar {
    float x, y, h;
  };
  std::vector<Bar> bars;
  bars.reserve((last - first) / window + 1);
  for (uint32_t i = first; i <= last - window; i += window) {
    float v = 0;
    for (uint32_t k = i; k < i + window; ++k) {
      const float s = shown[k];
      if (s > v) v = s;  // NaN and −∞ count as 0
    }
    const float h = std::min(H * v + 0.5f, H);
    bars.push_back({X + float(i - first) * dx, origin.y + (H - h) * 0.5f, h});
  }
  Path band;
  band.moveTo(bars.back().x, bars.back().y);
  for (auto it = bars.rbegin() + 1; it != bars.rend(); ++it) band.lineTo(it->x, it->y);
  band.lineTo(bars.front().x, bars.front().y + bars.front().h);
  for (auto it = bars.begin() + 1; it != bars.end(); ++it) band.lineTo(it->x, it->y + it->h);
  band.closePath();
  ctx->saveGraphicsState();
  ctx->setStrokeColor(Color::deviceWhite(1.0f));
  ctx->strokePath(band);
  ctx->setFillColor(Color::deviceWhite(1.0f, 0.5f));
  ctx->fillPath(band);
  ctx->restoreGraphicsState();
}

}  // namespace tvx
