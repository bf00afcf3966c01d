// The filter units: resonant low- and high-pass, shelves, the parametric and graphic EQs and
// the multi-band filter. All are chains of second-order sections per channel.

#include <array>

#include "platform/audio/effects/Biquad.h"
#include "platform/audio/effects/Units.h"

namespace tvx::audio {
namespace {

using P = ParameterUnit;

// A unit made of `bands` sections; design() gives section i's coefficients from the values.
class BiquadChainUnit : public EffectUnit {
 public:
  // Coefficients and both channels' states are parallel: index i is the same section in all three,
  // and their number is fixed here.
  BiquadChainUnit(uint32_t subtype, std::vector<EffectParameter> table, size_t sections)
      : EffectUnit(subtype, std::move(table)), coefficients_(sections), left_(sections), right_(sections) {}

 protected:
  // Called from update(), once value() has been refreshed, for each section whether active or not.
  virtual BiquadCoefficients design(size_t section) const = 0;
  // Sections at unit gain are skipped.
  virtual bool active(size_t) const { return true; }
  void prepare(int) override {}
  void clearState() override {
    for (auto& s : left_) s.clear();
    for (auto& s : right_) s.clear();
  }
  void update(bool changed) override {
    // The designs take trigonometric and power functions, so blocks without a parameter change
    // reuse the last ones.
    if (!changed) return;
    for (size_t i = 0; i < coefficients_.size(); ++i) coefficients_[i] = design(i);
  }
  void process(float* l, float* r, int frames) override {
    // The sections run in series, each over the whole block and in place, so section i filters the
    // output of the ones before it. Both channels share coefficients but not state.
    for (size_t i = 0; i < coefficients_.size(); ++i) {
      if (!active(i)) continue;
      runBiquad(coefficients_[i], left_[i], l, frames);
      runBiquad(coefficients_[i], right_[i], r, frames);
    }
  }

  std::vector<BiquadCoefficients> coefficients_;
  std::vector<BiquadState> left_, right_;
};

// Resonance in dB over the flat (Butterworth) Q of 0.7071.
double resonanceQ(float resonanceDb) { return M_SQRT1_2 * std::pow(10.0, resonanceDb / 20.0); }

// Low- or high-pass made of one section. The flag, not the subtype, picks the response and the
// default cutoff, so the factories have to pass a matching pair.
class PassUnit : public BiquadChainUnit {
 public:
  PassUnit(uint32_t subtype, bool low)
      : BiquadChainUnit(subtype,
                        {{0, "Cutoff Frequency", P::Hertz, 10, 22050, low ? 6900.f : 440.f, true},
                         {1, "Resonance", P::Decibels, -20, 40, 0}},
                        1),
        low_(low) {}

 protected:
  // At 0 dB the Q is 0.7071; 20 dB multiplies it by 10 to 7.07. A cutoff of 22050 Hz at a sample
  // rate of 44100 is brought down to 21609 by omega().
  BiquadCoefficients design(size_t) const override {
    return low_ ? BiquadCoefficients::lowPass(value(0), resonanceQ(value(1)), sampleRate())
                : BiquadCoefficients::highPass(value(0), resonanceQ(value(1)), sampleRate());
  }
  bool low_;
};

// One shelf, whose flag also selects the parameter range: 10 to 200 Hz for the low one, 1000 to
// 18000 Hz for the high one.
class ShelfUnit : public BiquadChainUnit {
 public:
  ShelfUnit(uint32_t subtype, bool low)
      : BiquadChainUnit(subtype,
                        {low ? EffectParameter{0, "Cutoff Frequency", P::Hertz, 10, 200, 80, true}
                             : EffectParameter{0, "Cut Off Frequency", P::Hertz, 1000, 18000, 10000, true},
                         {1, "Gain", P::Decibels, -40, 40, 0}},
                        1),
        low_(low) {}

 protected:
  BiquadCoefficients design(size_t) const override {
    return low_ ? BiquadCoefficients::lowShelf(value(0), value(1), sampleRate())
                : BiquadCoefficients::highShelf(value(0), value(1), sampleRate());
  }
  // At 0 dB the shelf's numerator and denominator are equal and the section would only return its
  // input, so it is left out.
  bool active(size_t) const override { return value(1) != 0; }
  bool low_;
};

class ParametricEQUnit : public BiquadChainUnit {
 public:
  ParametricEQUnit()
      : BiquadChainUnit(fourCC("pmeq"),
                        {{0, "Center Frequency", P::Hertz, 20, 22050, 2000, true},
                         {1, "Q", P::Generic, 0.1f, 20, 1.0f, true},
                         {2, "Gain", P::Decibels, -20, 20, 0}},
                        1) {}

 protected:
  // The gain at the centre is the square of a in peaking(): 20 dB gives a = 3.162 and so a factor
  // of 10.
  BiquadCoefficients design(size_t) const override {
    return BiquadCoefficients::peaking(value(0), value(1), value(2), sampleRate());
  }
  bool active(size_t) const override { return value(2) != 0; }
};

// Ten octave bands, 31.25 Hz to 16 kHz, one octave wide.
constexpr std::array<float, 10> kGraphicBands = {31.25f, 62.5f, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

// Each id equals its position and its index in kGraphicBands, which lets the unit below use
// value(i) for band i. Names and frequencies have to stay in step.
std::vector<EffectParameter> graphicTable() {
  static const char* names[] = {"31 Hz", "62 Hz", "125 Hz", "250 Hz", "500 Hz",
                                "1 kHz", "2 kHz", "4 kHz",  "8 kHz",  "16 kHz"};
  std::vector<EffectParameter> t;
  for (uint32_t i = 0; i < kGraphicBands.size(); ++i) t.push_back({i, names[i], P::Decibels, -20, 20, 0});
  return t;
}

class GraphicEQUnit : public BiquadChainUnit {
 public:
  GraphicEQUnit() : BiquadChainUnit(fourCC("greq"), graphicTable(), kGraphicBands.size()) {}

 protected:
  // One octave gives Q = sqrt(2) / (2 - 1) = 1.414. At a sample rate of 32000 the 16 kHz band is
  // limited to 15680 Hz by omega().
  BiquadCoefficients design(size_t i) const override {
    return BiquadCoefficients::peaking(kGraphicBands[i], BiquadCoefficients::qForBandwidth(1.0), value(i), sampleRate());
  }
  bool active(size_t i) const override { return value(i) != 0; }
};

// Five peaking bands; band k has parameters 10k (frequency), 10k+1 (gain), 10k+2 (bandwidth).
constexpr std::array<float, 5> kFilterBandDefaults = {100, 400, 1600, 4000, 10000};

// Ids go in tens but positions are consecutive: band k fills positions 3k to 3k + 2, so the gain
// of the third band (k = 2) has id 21 and position 7. The push order has to stay frequency, gain,
// width.
std::vector<EffectParameter> filterTable() {
  static const char* freq[] = {"Band 1 Frequency", "Band 2 Frequency", "Band 3 Frequency", "Band 4 Frequency",
                               "Band 5 Frequency"};
  static const char* gain[] = {"Band 1 Gain", "Band 2 Gain", "Band 3 Gain", "Band 4 Gain", "Band 5 Gain"};
  static const char* width[] = {"Band 1 Bandwidth", "Band 2 Bandwidth", "Band 3 Bandwidth", "Band 4 Bandwidth",
                                "Band 5 Bandwidth"};
  std::vector<EffectParameter> t;
  for (uint32_t k = 0; k < 5; ++k) {
    t.push_back({10 * k, freq[k], P::Hertz, 20, 20000, kFilterBandDefaults[k], true});
    t.push_back({10 * k + 1, gain[k], P::Decibels, -24, 24, 0});
    t.push_back({10 * k + 2, width[k], P::Generic, 0.05f, 5, 1.0f});  // octaves
  }
  return t;
}

class FilterUnit : public BiquadChainUnit {
 public:
  FilterUnit() : BiquadChainUnit(fourCC("filt"), filterTable(), 5) {}

 protected:
  // value() takes positions, not ids, hence 3k. A width of 2 octaves gives Q = 2 / 3 = 0.667,
  // against 1.414 for the default of 1.
  BiquadCoefficients design(size_t k) const override {
    return BiquadCoefficients::peaking(value(3 * k), BiquadCoefficients::qForBandwidth(value(3 * k + 2)),
                                       value(3 * k + 1), sampleRate());
  }
  bool active(size_t k) const override { return value(3 * k + 1) != 0; }
};

}  // namespace

std::unique_ptr<EffectUnit> makeLowPassUnit() { return std::make_unique<PassUnit>(fourCC("lpas"), true); }
std::unique_ptr<EffectUnit> makeHighPassUnit() { return std::make_unique<PassUnit>(fourCC("hpas"), false); }
std::unique_ptr<EffectUnit> makeLowShelfUnit() { return std::make_unique<ShelfUnit>(fourCC("lshf"), true); }
std::unique_ptr<EffectUnit> makeHighShelfUnit() { return std::make_unique<ShelfUnit>(fourCC("hshf"), false); }
std::unique_ptr<EffectUnit> makeParametricEQUnit() { return std::make_unique<ParametricEQUnit>(); }
std::unique_ptr<EffectUnit> makeGraphicEQUnit() { return std::make_unique<GraphicEQUnit>(); }
std::unique_ptr<EffectUnit> makeFilterUnit() { return std::make_unique<FilterUnit>(); }

}  // namespace tvx::audio
