// Distortion, reverb, delay and pitch shift.

#include <soundtouch/SoundTouch.h>

#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/audio/effects/Biquad.h"
#include "platform/audio/effects/Units.h"

namespace tvx::audio {
namespace {

using P = ParameterUnit;

inline float dbToGain(float db) { return std::pow(10.0f, db / 20.0f); }
inline float flushed(float v) { return std::fabs(v) < 1e-20f ? 0.0f : v; }

// Soft-clipping overdrive: drive, a cubic soft clip, a tone low-pass, a dry/wet mix.
class DistortionUnit : public EffectUnit {
 public:
  DistortionUnit()
      : EffectUnit(fourCC("dist"), {{0, "Drive", P::Decibels, 0, 40, 12},
                                    {1, "Tone", P::Hertz, 500, 20000, 8000, true},
                                    {2, "Dry/Wet Mix", P::Percent, 0, 100, 50},
                                    {3, "Final Gain", P::Decibels, -40, 20, -6}}) {}

 protected:
  void prepare(int) override {}
  void clearState() override { toneL_.clear(), toneR_.clear(); }
  void update(bool changed) override {
    if (!changed) return;
    drive_ = dbToGain(value(0));
    tone_ = BiquadCoefficients::lowPass(value(1), M_SQRT1_2, sampleRate());
    wet_ = value(2) / 100.0f;
    gain_ = dbToGain(value(3));
  }
  static float clip(float x) {
    if (x >= 1) return 2.0f / 3;
    if (x <= -1) return -2.0f / 3;
    return x - x * x * x / 3;
  }
  // One pass per channel: shape, tone filter, mix.
  void channel(float* x, BiquadState& state, int frames) {
    const float b0 = float(tone_.b0), b1 = float(tone_.b1), b2 = float(tone_.b2), a1 = float(tone_.a1),
                a2 = float(tone_.a2);
    const float dry = (1 - wet_) * gain_, wet = wet_ * gain_, drive = drive_;
    float x1 = state.x1, x2 = state.x2, y1 = state.y1, y2 = state.y2;
    for (int i = 0; i < frames; ++i) {
      const float in = x[i];
      const float shaped = clip(in * drive);
      const float y = b0 * shaped + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1, x1 = shaped, y2 = y1, y1 = y;
      x[i] = in * dry + y * wet;
    }
    if (!(std::fabs(y1) < 1e30f) || !(std::fabs(y2) < 1e30f)) x1 = x2 = y1 = y2 = 0;  // non-finite input
    state = {x1, x2, flushed(y1), flushed(y2)};
  }
  void process(float* l, float* r, int frames) override {
    channel(l, toneL_, frames);
    channel(r, toneR_, frames);
  }

 private:
  BiquadCoefficients tone_;
  BiquadState toneL_, toneR_;
  float drive_ = 1, wet_ = 0.5f, gain_ = 1;
};

// A comb and all-pass network: eight damped feedback combs in parallel, then four all-passes,
// per channel, the right channel's lines a little longer for width.
class ReverbUnit : public EffectUnit {
 public:
  ReverbUnit()
      : EffectUnit(fourCC("mrev"), {{0, "Dry/Wet Mix", P::Percent, 0, 100, 33},
                                    {1, "Room Size", P::Percent, 0, 100, 70},
                                    {2, "Damping", P::Percent, 0, 100, 50},
                                    {3, "Width", P::Percent, 0, 100, 100}}) {}

 protected:
  static constexpr std::array<int, 8> kCombs = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
  static constexpr std::array<int, 4> kAllPasses = {556, 441, 341, 225};
  static constexpr int kSpread = 23;

  struct Line {
    std::vector<float> data;
    int at = 0;
    float store = 0;
    void size(int n) { data.assign(std::max(n, 1), 0); }
    void clear() { std::fill(data.begin(), data.end(), 0.f), at = 0, store = 0; }
  };
  struct Channel {
    std::array<Line, 8> combs;
    std::array<Line, 4> allPasses;
  };

  void prepare(int) override {
    const double scale = sampleRate() / 44100.0;
    for (int c = 0; c < 2; ++c) {
      const int spread = c == 0 ? 0 : kSpread;
      for (size_t i = 0; i < kCombs.size(); ++i) channels_[c].combs[i].size(int((kCombs[i] + spread) * scale));
      for (size_t i = 0; i < kAllPasses.size(); ++i)
        channels_[c].allPasses[i].size(int((kAllPasses[i] + spread) * scale));
    }
  }
  void clearState() override {
    for (auto& ch : channels_) {
      for (auto& l : ch.combs) l.clear();
      for (auto& l : ch.allPasses) l.clear();
    }
  }
  void update(bool changed) override {
    if (!changed) return;
    feedback_ = 0.7f + 0.28f * value(1) / 100.0f;
    damp_ = 0.4f * value(2) / 100.0f;
    const float wet = value(0) / 100.0f, width = value(3) / 100.0f;
    wet1_ = wet * (width / 2 + 0.5f);
    wet2_ = wet * ((1 - width) / 2);
    dry_ = 1 - wet;
  }
  float runChannel(Channel& ch, float input) {
    float out = 0;
    for (Line& comb : ch.combs) {
      const float y = comb.data[comb.at];
      comb.store = flushed(y * (1 - damp_) + comb.store * damp_);
      comb.data[comb.at] = input + comb.store * feedback_;
      if (++comb.at == int(comb.data.size())) comb.at = 0;
      out += y;
    }
    for (Line& ap : ch.allPasses) {
      const float b = ap.data[ap.at];
      ap.data[ap.at] = flushed(out + b * 0.5f);
      if (++ap.at == int(ap.data.size())) ap.at = 0;
      out = b - out;
    }
    return out;
  }
  void process(float* l, float* r, int frames) override {
    for (int i = 0; i < frames; ++i) {
      const float input = (l[i] + r[i]) * 0.015f;  // fixed input gain of the network
      const float ol = runChannel(channels_[0], input), or_ = runChannel(channels_[1], input);
      const float dl = l[i], dr = r[i];
      l[i] = ol * wet1_ + or_ * wet2_ + dl * dry_;
      r[i] = or_ * wet1_ + ol * wet2_ + dr * dry_;
    }
  }

 private:
  std::array<Channel, 2> channels_;
  float feedback_ = 0.84f, damp_ = 0.2f, wet1_ = 0.33f, wet2_ = 0, dry_ = 0.67f;
};

// Delay with feedback through a low-pass in the loop.
class DelayUnit : public EffectUnit {
 public:
  static constexpr double kMaxSeconds = 2.0;
  DelayUnit()
      : EffectUnit(fourCC("dely"), {{0, "Dry/Wet Mix", P::Percent, 0, 100, 50},
                                    {1, "Delay Time", P::Seconds, 0, 2, 1},
                                    {2, "Feedback", P::Percent, -99.9f, 99.9f, 50},
                                    {3, "Low Pass Cutoff", P::Hertz, 10, 22050, 15000, true}}) {}

 protected:
  void prepare(int) override {
    const size_t n = size_t(std::ceil(kMaxSeconds * sampleRate())) + 1;
    lineL_.assign(n, 0);
    lineR_.assign(n, 0);
  }
  void clearState() override {
    std::fill(lineL_.begin(), lineL_.end(), 0.f);
    std::fill(lineR_.begin(), lineR_.end(), 0.f);
    at_ = 0;
    lowL_.clear(), lowR_.clear();
  }
  void update(bool changed) override {
    if (!changed) return;
    wet_ = value(0) / 100.0f;
    delay_ = std::clamp<size_t>(size_t(std::lround(value(1) * sampleRate())), 0, lineL_.size() - 1);
    feedback_ = value(2) / 100.0f;
    low_ = BiquadCoefficients::lowPass(value(3), M_SQRT1_2, sampleRate());
  }
  static float step(const BiquadCoefficients& k, BiquadState& s, float x) {
    const float y = float(k.b0) * x + float(k.b1) * s.x1 + float(k.b2) * s.x2 - float(k.a1) * s.y1 - float(k.a2) * s.y2;
    s.x2 = s.x1, s.x1 = x, s.y2 = s.y1, s.y1 = flushed(y);
    return s.y1;
  }
  void process(float* l, float* r, int frames) override {
    if (delay_ == 0) return;  // no delay: the wet signal is the input itself
    const size_t n = lineL_.size();
    size_t read = (at_ + n - delay_) % n;
    for (int i = 0; i < frames; ++i) {
      const float dl = lineL_[read], dr = lineR_[read];
      const float xl = l[i], xr = r[i];
      // The looped signal: the delayed output through the low-pass.
      lineL_[at_] = flushed(xl + step(low_, lowL_, dl) * feedback_);
      lineR_[at_] = flushed(xr + step(low_, lowR_, dr) * feedback_);
      l[i] = xl * (1 - wet_) + dl * wet_;
      r[i] = xr * (1 - wet_) + dr * wet_;
      if (++at_ == n) at_ = 0;
      if (++read == n) read = 0;
    }
  }

 private:
  std::vector<float> lineL_, lineR_;
  size_t at_ = 0, delay_ = 0;
  BiquadCoefficients low_;
  BiquadState lowL_, lowR_;
  float wet_ = 0.5f, feedback_ = 0.5f;
};

// How far SoundTouch's output stream runs late (positive) or early (negative) against its input
// for a pitch shift, in frames. At pitch 0 the stream carries the input unchanged and in place;
// a shift moves it by up to about 0.03 s, depending on the shift and on the sequence lengths
// SoundTouch picks for it. The shifted sound is not the input's waveform, so the shift is
// found on the loudness envelope: noise whose level steps every 50 ms, through SoundTouch, and
// the lag at which the envelopes of input and output match best (8-frame envelope steps,
// refined between them). Measured once per rate, block size and whole number of cents (some
// 40 ms of work). The match depends a little on the sound itself, by up to about 6 ms.
int soundTouchStreamOffset(int sampleRate, int blockFrames, int cents) {
  if (cents == 0) return 0;
  static std::mutex lock;
  static std::map<std::tuple<int, int, int>, int> measured;
  // A render thread never waits here: while another thread measures, the stream counts as
  // aligned for this start.
  std::unique_lock<std::mutex> guard(lock, std::try_to_lock);
  if (!guard.owns_lock()) return 0;
  const auto key = std::make_tuple(sampleRate, blockFrames, cents);
  if (auto it = measured.find(key); it != measured.end()) return it->second;

  soundtouch::SoundTouch touch;
  touch.setSampleRate(uint(sampleRate));
  touch.setChannels(2);
  touch.setPitchSemiTones(double(cents) / 100.0);
  const int frames = sampleRate * 3, step = std::max(1, sampleRate / 20);
  std::vector<float> in(static_cast<size_t>(frames) * 2), x(static_cast<size_t>(frames)), y;
  y.reserve(size_t(frames));
  uint32_t seed = 0x2545f491u;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1 << 24);
  };
  float level = 0;
  for (int i = 0; i < frames; ++i) {
    if (i % step == 0) level = next();
    x[size_t(i)] = level * (next() - 0.5f);
    in[size_t(2 * i)] = in[size_t(2 * i + 1)] = x[size_t(i)];
  }
  std::vector<float> out(size_t(blockFrames + 16384) * 2);
  for (int at = 0; at < frames; at += blockFrames) {
    touch.putSamples(in.data() + 2 * at, uint(std::min(blockFrames, frames - at)));
    for (uint got; (got = touch.receiveSamples(out.data(), uint(out.size() / 2))) > 0;)
      for (uint i = 0; i < got; ++i) y.push_back(out[2 * i]);
  }
  constexpr int kHop = 8, kWindow = 256, kMaxLag = 4096 / kHop;
  auto envelope = [](const std::vector<float>& v) {
    std::vector<double> e;
    for (size_t at = 0; at + kWindow <= v.size(); at += kHop) {
      double sum = 0;
      for (int i = 0; i < kWindow; ++i) sum += double(v[at + size_t(i)]) * v[at + size_t(i)];
      e.push_back(std::sqrt(sum / kWindow));
    }
    return e;
  };
  const std::vector<double> ex = envelope(x), ey = envelope(y);
  auto score = [&](int lag) {
    double dot = 0, xx = 0, yy = 0;
    for (size_t k = size_t(kMaxLag); k + size_t(kMaxLag) < ex.size(); ++k) {
      const long j = long(k) + lag;
      if (j < 0 || size_t(j) >= ey.size()) continue;
      dot += ex[k] * ey[size_t(j)];
      xx += ex[k] * ex[k];
      yy += ey[size_t(j)] * ey[size_t(j)];
    }
    return xx > 0 && yy > 0 ? dot / std::sqrt(xx * yy) : 0.0;
  };
  int best = 0;
  double bestScore = -1;
  std::vector<double> scores(size_t(2 * kMaxLag + 1));
  for (int lag = -kMaxLag; lag <= kMaxLag; ++lag) {
    scores[size_t(lag + kMaxLag)] = score(lag);
    if (scores[size_t(lag + kMaxLag)] > bestScore) bestScore = scores[size_t(lag + kMaxLag)], best = lag;
  }
  double lag = best;
  if (best > -kMaxLag && best < kMaxLag) {
    const double a = scores[size_t(best + kMaxLag - 1)], b = scores[size_t(best + kMaxLag)],
                 c = scores[size_t(best + kMaxLag + 1)];
    const double d = a - 2 * b + c;
    if (d < 0) lag += 0.5 * (a - c) / d;
  }
  const int offset = bestScore > 0.5 ? int(std::lround(lag * kHop)) : 0;
  measured[key] = offset;
  return offset;
}

// Pitch shift through SoundTouch. Its output is delayed by a fixed number of frames, filled
// with silence at the start, so that the chain's latency is known in advance: the silence
// makes up for how far SoundTouch's stream runs early or late at the pitch set when the unit
// starts, so the whole delay is the reported latency at every pitch.
class PitchUnit : public EffectUnit {
 public:
  PitchUnit() : EffectUnit(fourCC("tmpt"), {{1, "Pitch", P::Cents, -2400, 2400, 0}}) {}
  int latencyFrames() const override { return latency_; }

 protected:
  void prepare(int maxFrames) override {
    touch_.setSampleRate(uint(std::lround(sampleRate())));
    touch_.setChannels(2);
    touch_.setPitchSemiTones(0);
    // SoundTouch's own buffering, plus a block of slack so that its irregular output never
    // runs dry.
    latency_ = touch_.getSetting(SETTING_INITIAL_LATENCY) + touch_.getSetting(SETTING_NOMINAL_INPUT_SEQUENCE) +
               maxFrames;
    maxFrames_ = maxFrames;
    // Room for the most silence a shift asks for, with the output SoundTouch has ready meanwhile.
    fifo_.assign(size_t(latency_ + 8 * maxFrames + 32768) * 2, 0);
    interleaved_.assign(size_t(maxFrames) * 2, 0);
  }
  void clearState() override {
    touch_.clear();
    fifoStart_ = fifoCount_ = 0;
    const int offset = soundTouchStreamOffset(int(std::lround(sampleRate())), maxFrames_, int(std::lround(parameter(1))));
    silenceLeft_ = std::max(0, latency_ - offset);
    lastCents_ = NAN;
  }
  void update(bool changed) override {
    if (!changed || value(0) == lastCents_) return;
    lastCents_ = value(0);
    touch_.setPitchSemiTones(double(value(0)) / 100.0);
  }
  void process(float* l, float* r, int frames) override {
    for (int i = 0; i < frames; ++i) interleaved_[2 * i] = l[i], interleaved_[2 * i + 1] = r[i];
    touch_.putSamples(interleaved_.data(), uint(frames));
    const size_t capacity = fifo_.size() / 2;
    // Move what SoundTouch has ready into our ring.
    for (;;) {
      const size_t free = capacity - fifoCount_;
      if (free == 0) break;
      const size_t end = (fifoStart_ + fifoCount_) % capacity;
      const size_t contiguous = std::min(free, capacity - end);
      const uint got = touch_.receiveSamples(fifo_.data() + end * 2, uint(contiguous));
      fifoCount_ += got;
      if (got < contiguous) break;
    }
    for (int i = 0; i < frames; ++i) {
      if (silenceLeft_ > 0 || fifoCount_ == 0) {
        if (silenceLeft_ > 0) --silenceLeft_;
        l[i] = r[i] = 0;
        continue;
      }
      l[i] = fifo_[fifoStart_ * 2];
      r[i] = fifo_[fifoStart_ * 2 + 1];
      fifoStart_ = (fifoStart_ + 1) % capacity;
      --fifoCount_;
    }
  }

 private:
  soundtouch::SoundTouch touch_;
  std::vector<float> fifo_, interleaved_;
  size_t fifoStart_ = 0, fifoCount_ = 0;
  int latency_ = 0, silenceLeft_ = 0, maxFrames_ = 512;
  float lastCents_ = NAN;
};

}  // namespace

std::unique_ptr<EffectUnit> makeDistortionUnit() { return std::make_unique<DistortionUnit>(); }
std::unique_ptr<EffectUnit> makeReverbUnit() { return std::make_unique<ReverbUnit>(); }
std::unique_ptr<EffectUnit> makeDelayUnit() { return std::make_unique<DelayUnit>(); }
std::unique_ptr<EffectUnit> makePitchUnit() { return std::make_unique<PitchUnit>(); }

}  // namespace tvx::audio
