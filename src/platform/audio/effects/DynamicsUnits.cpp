// The dynamics units: the look-ahead peak limiter, the compressor/expander and the four-band
// compressor.

#include <array>
#include <cmath>

#include "platform/audio/effects/Biquad.h"
#include "platform/audio/effects/Units.h"

namespace tvx::audio {
namespace {

using P = ParameterUnit;

inline float dbToGain(float db) { return std::pow(10.0f, db / 20.0f); }
inline float gainToDb(float g) { return 20.0f * std::log10(std::max(g, 1e-9f)); }
// One-pole coefficient that covers 1 - 1/e of a step in `seconds`.
inline float timeCoefficient(double seconds, double sampleRate) {
  return seconds <= 0 ? 0.0f : float(std::exp(-1.0 / (seconds * sampleRate)));
}

// Peak limiter. The signal is delayed by the look-ahead; the gain each delayed sample needs
// to stay under the ceiling is held over the look-ahead window (a running minimum), released
// slowly and then averaged over the window, so every sample gets at most the gain it needs and
// the gain moves smoothly into each peak.
class PeakLimiterUnit : public EffectUnit {
 public:
  static constexpr int kMaxLookAhead = 4096;
  PeakLimiterUnit()
      : EffectUnit(fourCC("lmtr"), {{0, "Attack Time", P::Seconds, 0.001f, 0.03f, 0.012f, true},
                                    {1, "Decay Time", P::Seconds, 0.001f, 0.06f, 0.024f, true},
                                    {2, "Pre-Gain", P::Decibels, -40, 40, 0},
                                    {3, "Ceiling", P::Decibels, -24, 0, -0.1f}}) {}
  int latencyFrames() const override { return lookAhead_; }

 protected:
  void prepare(int) override {
    // The look-ahead is fixed at initialisation so that the chain's latency does not move.
    lookAhead_ = std::clamp(int(std::lround(0.03 * sampleRate())), 1, kMaxLookAhead);
    delayL_.assign(lookAhead_, 0);
    delayR_.assign(lookAhead_, 0);
    box_.assign(lookAhead_, 1);
    dequeValue_.assign(lookAhead_ + 3, 1);
    dequeIndex_.assign(lookAhead_ + 3, 0);
  }
  void clearState() override {
    std::fill(delayL_.begin(), delayL_.end(), 0.f);
    std::fill(delayR_.begin(), delayR_.end(), 0.f);
    std::fill(box_.begin(), box_.end(), 1.f);
    boxSum_ = boxLength_;
    boxAt_ = 0;
    head_ = tail_ = 0;
    position_ = 0;
    released_ = 1;
    at_ = 0;
  }
  void update(bool changed) override {
    if (!changed) return;
    preGain_ = dbToGain(value(2));
    ceiling_ = dbToGain(value(3));
    release_ = timeCoefficient(value(1), sampleRate());
    const int length = std::clamp(int(std::lround(value(0) * sampleRate())), 1, lookAhead_);
    if (length != boxLength_) {
      boxLength_ = length;
      boxSum_ = 0;
      for (int k = 1; k <= length; ++k) boxSum_ += box_[(boxAt_ - k + lookAhead_) % lookAhead_];
    }
  }
  void process(float* l, float* r, int frames) override {
    const int n = lookAhead_;
    const int cap = n + 3;  // room for the window (n + 1) and the sample being pushed
    for (int i = 0; i < frames; ++i) {
      const float xl = l[i] * preGain_, xr = r[i] * preGain_;
      const float peak = std::max(std::fabs(xl), std::fabs(xr));
      const float need = peak > ceiling_ ? ceiling_ / peak : 1.0f;
      // Running minimum of `need` over the last n+1 samples (monotonic queue in a ring).
      while (head_ != tail_ && dequeValue_[(tail_ + cap - 1) % cap] >= need) tail_ = (tail_ + cap - 1) % cap;
      dequeValue_[tail_] = need;
      dequeIndex_[tail_] = position_;
      tail_ = (tail_ + 1) % cap;
      while (dequeIndex_[head_] + n < position_) head_ = (head_ + 1) % cap;
      const float held = dequeValue_[head_];
      // Instant down, released up.
      released_ = held < released_ ? held : held + (released_ - held) * release_;
      // Average over the attack time (never longer than the look-ahead).
      boxSum_ += double(released_) - box_[(boxAt_ - boxLength_ + n) % n];
      box_[boxAt_] = released_;
      boxAt_ = boxAt_ + 1 == n ? 0 : boxAt_ + 1;
      const float gain = std::min(float(boxSum_ / boxLength_), 1.0f);
      const float dl = delayL_[at_], dr = delayR_[at_];
      delayL_[at_] = xl;
      delayR_[at_] = xr;
      at_ = at_ + 1 == n ? 0 : at_ + 1;
      ++position_;
      // A rounding in the running sum must never let a sample past the ceiling.
      l[i] = std::clamp(dl * gain, -ceiling_, ceiling_);
      r[i] = std::clamp(dr * gain, -ceiling_, ceiling_);
    }
    if (position_ > (int64_t(1) << 40)) position_ = 0, head_ = tail_;  // never in practice
  }

 private:
  int lookAhead_ = 1;
  std::vector<float> delayL_, delayR_, box_, dequeValue_;
  std::vector<int64_t> dequeIndex_;
  double boxSum_ = 0;
  int head_ = 0, tail_ = 0, at_ = 0, boxAt_ = 0, boxLength_ = 1;
  int64_t position_ = 0;
  float released_ = 1, preGain_ = 1, ceiling_ = 1, release_ = 0;
};

// The gain a compressor with an expander below its lower threshold applies to a level (dB).
struct GainComputer {
  float threshold = -20, ratio = 2, expansionThreshold = -100, expansionRatio = 1;
  float gainDb(float levelDb) const {
    if (levelDb > threshold) return (threshold - levelDb) * (1 - 1 / ratio);
    if (levelDb < expansionThreshold) return std::max((levelDb - expansionThreshold) * (expansionRatio - 1), -120.0f);
    return 0;
  }
};

// Peak envelope with separate attack and release.
struct Envelope {
  float level = 0, attack = 0, release = 0;
  float follow(float x) {
    const float c = x > level ? attack : release;
    level = x + (level - x) * c;
    if (level < 1e-12f) level = 0;
    return level;
  }
};

class DynamicsProcessorUnit : public EffectUnit {
 public:
  DynamicsProcessorUnit()
      : EffectUnit(fourCC("dcmp"), {{0, "Threshold", P::Decibels, -40, 20, -20},
                                    {1, "Compression Ratio", P::Ratio, 1, 20, 2},
                                    {2, "Expansion Threshold", P::Decibels, -120, 0, -100},
                                    {3, "Expansion Ratio", P::Ratio, 1, 50, 2},
                                    {4, "Attack Time", P::Seconds, 0.0001f, 0.2f, 0.001f, true},
                                    {5, "Release Time", P::Seconds, 0.01f, 3, 0.05f, true},
                                    {6, "Master Gain", P::Decibels, -40, 40, 0}}) {}

 protected:
  void prepare(int) override {}
  void clearState() override { env_.level = 0; }
  void update(bool changed) override {
    if (!changed) return;
    computer_ = {value(0), value(1), value(2), value(3)};
    env_.attack = timeCoefficient(value(4), sampleRate());
    env_.release = timeCoefficient(value(5), sampleRate());
    master_ = dbToGain(value(6));
  }
  void process(float* l, float* r, int frames) override {
    for (int i = 0; i < frames; ++i) {
      const float level = env_.follow(std::max(std::fabs(l[i]), std::fabs(r[i])));
      const float g = dbToGain(computer_.gainDb(gainToDb(level))) * master_;
      l[i] *= g;
      r[i] *= g;
    }
  }

 private:
  GainComputer computer_;
  Envelope env_;
  float master_ = 1;
};

// Four bands split by Linkwitz-Riley crossovers (two Butterworth sections each side), a
// compressor per band, summed.
class MultibandCompressorUnit : public EffectUnit {
 public:
  MultibandCompressorUnit() : EffectUnit(fourCC("mcmp"), table()) {}

 protected:
  static std::vector<EffectParameter> table() {
    std::vector<EffectParameter> t = {{0, "Pre-Gain", P::Decibels, -40, 40, 0},
                                      {1, "Post-Gain", P::Decibels, -40, 40, 0},
                                      {2, "Crossover 1", P::Hertz, 20, 22050, 120, true},
                                      {3, "Crossover 2", P::Hertz, 20, 22050, 700, true},
                                      {4, "Crossover 3", P::Hertz, 20, 22050, 3000, true},
                                      {5, "Attack Time", P::Seconds, 0.0001f, 0.2f, 0.005f, true},
                                      {6, "Release Time", P::Seconds, 0.01f, 3, 0.1f, true}};
    static const char* th[] = {"Threshold 1", "Threshold 2", "Threshold 3", "Threshold 4"};
    static const char* ra[] = {"Ratio 1", "Ratio 2", "Ratio 3", "Ratio 4"};
    static const char* ga[] = {"Gain 1", "Gain 2", "Gain 3", "Gain 4"};
    for (uint32_t b = 0; b < 4; ++b) {
      t.push_back({10 + 10 * b, th[b], P::Decibels, -60, 0, -20});
      t.push_back({11 + 10 * b, ra[b], P::Ratio, 1, 20, 2});
      t.push_back({12 + 10 * b, ga[b], P::Decibels, -40, 40, 0});
    }
    return t;
  }
  void prepare(int maxFrames) override {
    for (auto& band : bandL_) band.assign(maxFrames, 0);
    for (auto& band : bandR_) band.assign(maxFrames, 0);
  }
  void clearState() override {
    for (auto& s : states_) s.clear();
    for (auto& e : env_) e.level = 0;
    gain_.fill(1);
  }
  void update(bool changed) override {
    if (!changed) return;
    const double nyquistSafe = sampleRate() * 0.45;
    double f1 = std::min<double>(value(2), nyquistSafe), f2 = std::min<double>(value(3), nyquistSafe),
           f3 = std::min<double>(value(4), nyquistSafe);
    f2 = std::max(f2, f1);
    f3 = std::max(f3, f2);
    const double q = M_SQRT1_2;
    lowK_[0] = BiquadCoefficients::lowPass(f2, q, sampleRate());
    highK_[0] = BiquadCoefficients::highPass(f2, q, sampleRate());
    lowK_[1] = BiquadCoefficients::lowPass(f1, q, sampleRate());
    highK_[1] = BiquadCoefficients::highPass(f1, q, sampleRate());
    lowK_[2] = BiquadCoefficients::lowPass(f3, q, sampleRate());
    highK_[2] = BiquadCoefficients::highPass(f3, q, sampleRate());
    allPassK_[0] = BiquadCoefficients::allPass(f3, q, sampleRate());
    allPassK_[1] = BiquadCoefficients::allPass(f1, q, sampleRate());
    preGain_ = dbToGain(value(0));
    postGain_ = dbToGain(value(1));
    for (int b = 0; b < 4; ++b) {
      computer_[b] = {value(7 + 3 * b), value(8 + 3 * b), -200, 1};
      makeup_[b] = dbToGain(value(9 + 3 * b));
      env_[b].attack = timeCoefficient(value(5), sampleRate());
      env_[b].release = timeCoefficient(value(6), sampleRate());
    }
  }
  // Linkwitz-Riley 4th order: two identical sections. State slots: 4 per filter and channel.
  void lr4(const BiquadCoefficients& k, int slot, float* data, int frames) {
    runBiquad(k, states_[slot], data, frames);
    runBiquad(k, states_[slot + 1], data, frames);
  }
  void split(float* in, float* low, float* high, int crossover, int slotBase, int frames) {
    std::copy(in, in + frames, low);
    std::copy(in, in + frames, high);
    lr4(lowK_[crossover], slotBase, low, frames);
    lr4(highK_[crossover], slotBase + 2, high, frames);
  }
  void splitChannel(float* x, std::array<std::vector<float>, 4>& bands, int slot, int frames) {
    // x -> low/high at crossover 2; low -> bands 0/1 at crossover 1; high -> bands 2/3 at
    // crossover 3. Each half first passes the all-pass of the other half's split, so that the
    // four bands sum flat.
    split(x, bands[1].data(), bands[3].data(), 0, slot, frames);
    runBiquad(allPassK_[0], states_[slot + 12], bands[1].data(), frames);
    runBiquad(allPassK_[1], states_[slot + 13], bands[3].data(), frames);
    split(bands[1].data(), bands[0].data(), bands[1].data(), 1, slot + 4, frames);
    split(bands[3].data(), bands[2].data(), bands[3].data(), 2, slot + 8, frames);
  }
  void process(float* l, float* r, int frames) override {
    for (int i = 0; i < frames; ++i) l[i] *= preGain_, r[i] *= preGain_;
    splitChannel(l, bandL_, 0, frames);
    splitChannel(r, bandR_, 14, frames);
    std::fill(l, l + frames, 0.f);
    std::fill(r, r + frames, 0.f);
    for (int b = 0; b < 4; ++b) {
      const float* bl = bandL_[b].data();
      const float* br = bandR_[b].data();
      // The envelope follows every sample; the gain is computed every kControlFrames and
      // moves linearly in between (the logarithms cost more than the rest of the band).
      for (int at = 0; at < frames; at += kControlFrames) {
        const int n = std::min(kControlFrames, frames - at);
        float level = 0;
        for (int i = at; i < at + n; ++i) level = env_[b].follow(std::max(std::fabs(bl[i]), std::fabs(br[i])));
        const float target =
            (level > 1e-6f ? dbToGain(computer_[b].gainDb(gainToDb(level))) : 1.0f) * makeup_[b] * postGain_;
        const float step = (target - gain_[b]) / float(n);
        float g = gain_[b];
        for (int i = at; i < at + n; ++i) {
          g += step;
          l[i] += bl[i] * g;
          r[i] += br[i] * g;
        }
        gain_[b] = target;
      }
    }
  }

 private:
  std::array<BiquadCoefficients, 3> lowK_, highK_;
  std::array<BiquadCoefficients, 2> allPassK_;
  std::array<BiquadState, 28> states_;
  std::array<std::vector<float>, 4> bandL_, bandR_;
  std::array<GainComputer, 4> computer_;
  std::array<Envelope, 4> env_;
  static constexpr int kControlFrames = 16;
  std::array<float, 4> makeup_{1, 1, 1, 1};
  std::array<float, 4> gain_{1, 1, 1, 1};
  float preGain_ = 1, postGain_ = 1;
};

}  // namespace

std::unique_ptr<EffectUnit> makePeakLimiterUnit() { return std::make_unique<PeakLimiterUnit>(); }
std::unique_ptr<EffectUnit> makeDynamicsProcessorUnit() { return std::make_unique<DynamicsProcessorUnit>(); }
std::unique_ptr<EffectUnit> makeMultibandCompressorUnit() { return std::make_unique<MultibandCompressorUnit>(); }

}  // namespace tvx::audio
