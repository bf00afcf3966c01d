// The effect units on generated signals: frequency responses, dynamics, time effects, their
// behaviour at the ends of every range, and their settings dictionaries.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/audio/effects/EffectUnit.h"

namespace tvx::audio {
namespace {

constexpr double kRate = 44100;

std::unique_ptr<EffectUnit> unit(const char (&code)[5]) {
  auto u = makeEffectUnit(kEffectUnitType, fourCC(code));
  EXPECT_NE(u, nullptr) << code;
  if (u) u->initialize(kRate, 512);
  return u;
}

struct Stereo {
  std::vector<float> l, r;
  explicit Stereo(size_t n = 0) : l(n), r(n) {}
  size_t size() const { return l.size(); }
};

Stereo sine(double hz, double seconds, float amplitude) {
  Stereo s(size_t(seconds * kRate));
  for (size_t i = 0; i < s.size(); ++i) s.l[i] = s.r[i] = amplitude * float(std::sin(2 * M_PI * hz * double(i) / kRate));
  return s;
}

// Renders in 512-frame blocks, as the player does.
void render(EffectUnit& u, Stereo& s) {
  for (size_t at = 0; at < s.size(); at += 512) {
    const int n = int(std::min<size_t>(512, s.size() - at));
    u.render(s.l.data() + at, s.r.data() + at, n);
  }
}

double rms(const std::vector<float>& v, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(v[i]) * v[i];
  return std::sqrt(sum / double(to - from));
}

// Steady-state gain of a unit at one frequency, in dB (the second half of one second).
double gainAt(EffectUnit& u, double hz) {
  u.reset();
  Stereo s = sine(hz, 1.0, 0.1f);
  const Stereo in = s;
  render(u, s);
  const size_t half = s.size() / 2;
  return 20 * std::log10(rms(s.l, half, s.size()) / rms(in.l, half, in.size()));
}

struct ResponseCase {
  const char* subtype;
  std::vector<std::pair<uint32_t, float>> settings;
  double hz;
  double expectedDb;  // with tolerance; NAN for "at most maxDb"
  double tolerance;
  double maxDb = NAN;
};

class ResponseTest : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(ResponseTest, GainAtFrequency) {
  const ResponseCase& c = GetParam();
  const uint32_t code = (uint32_t(uint8_t(c.subtype[0])) << 24) | (uint32_t(uint8_t(c.subtype[1])) << 16) |
                        (uint32_t(uint8_t(c.subtype[2])) << 8) | uint32_t(uint8_t(c.subtype[3]));
  auto u = makeEffectUnit(kEffectUnitType, code);
  ASSERT_NE(u, nullptr);
  u->initialize(kRate, 512);
  for (auto [id, v] : c.settings) ASSERT_TRUE(u->setParameter(id, v));
  const double g = gainAt(*u, c.hz);
  if (std::isnan(c.maxDb))
    EXPECT_NEAR(g, c.expectedDb, c.tolerance) << c.subtype << " at " << c.hz;
  else
    EXPECT_LE(g, c.maxDb) << c.subtype << " at " << c.hz;
}

INSTANTIATE_TEST_SUITE_P(
    Filters, ResponseTest,
    ::testing::Values(
        // A 1 kHz low-pass cuts 8 kHz by at least 18 dB and passes 100 Hz.
        ResponseCase{"lpas", {{0, 1000}}, 8000, 0, 0, -18}, ResponseCase{"lpas", {{0, 1000}}, 100, 0, 0.5},
        ResponseCase{"hpas", {{0, 1000}}, 100, 0, 0, -18}, ResponseCase{"hpas", {{0, 1000}}, 8000, 0, 0.5},
        // Resonance raises the corner over the flat filter's -3 dB.
        ResponseCase{"lpas", {{0, 1000}}, 1000, -3, 0.2}, ResponseCase{"lpas", {{0, 1000}, {1, 12}}, 1000, 9, 0.2},
        // Shelves give their gain across the shelf, half of it at the corner.
        ResponseCase{"lshf", {{0, 200}, {1, 10}}, 20, 10, 0.5}, ResponseCase{"lshf", {{0, 200}, {1, 10}}, 200, 5, 0.5},
        ResponseCase{"lshf", {{0, 200}, {1, 10}}, 5000, 0, 0.3},
        ResponseCase{"hshf", {{0, 2000}, {1, -10}}, 16000, -10, 0.5},
        ResponseCase{"hshf", {{0, 2000}, {1, -10}}, 100, 0, 0.3},
        // EQs give the set gain at their frequency.
        ResponseCase{"pmeq", {{0, 1000}, {1, 2}, {2, 12}}, 1000, 12, 0.3},
        ResponseCase{"pmeq", {{0, 1000}, {1, 2}, {2, 12}}, 100, 0, 0.5},
        ResponseCase{"greq", {{5, 9}}, 1000, 9, 0.3}, ResponseCase{"greq", {{0, -12}}, 31.25, -12, 0.3},
        ResponseCase{"greq", {{9, 6}}, 16000, 6, 0.3}, ResponseCase{"filt", {{21, -12}}, 1600, -12, 0.3},
        ResponseCase{"filt", {{40, 8000}, {41, 10}, {42, 0.5f}}, 8000, 10, 0.3},
        // Defaults leave the signal alone.
        ResponseCase{"pmeq", {}, 2000, 0, 0.01}, ResponseCase{"greq", {}, 440, 0, 0.01},
        ResponseCase{"filt", {}, 440, 0, 0.01}));

TEST(PeakLimiter, HoldsItsCeilingOnALoudBurstAndPassesQuietSound) {
  auto u = unit("lmtr");
  u->setParameter(3, -6);
  const float ceiling = std::pow(10.0f, -6.0f / 20);
  Stereo s = sine(1000, 2.0, 0.125f);                      // -18 dBFS
  for (size_t i = size_t(0.5 * kRate); i < size_t(1.0 * kRate); ++i) s.l[i] *= 16, s.r[i] *= 16;  // +24 dB: 2.0 peak
  const Stereo in = s;
  render(*u, s);
  float peak = 0;
  for (size_t i = 0; i < s.size(); ++i) peak = std::max({peak, std::fabs(s.l[i]), std::fabs(s.r[i])});
  EXPECT_LE(peak, ceiling + 1e-6f);
  // Away from the burst the sound is unchanged, delayed by the reported latency.
  const int lag = u->latencyFrames();
  EXPECT_GT(lag, 0);
  for (size_t i = size_t(1.5 * kRate); i < size_t(1.6 * kRate); ++i) ASSERT_NEAR(s.l[i], in.l[i - lag], 1e-4f) << i;
  EXPECT_NEAR(rms(s.l, size_t(0.6 * kRate), size_t(0.9 * kRate)), ceiling / std::sqrt(2.0), 0.1);
}

TEST(DynamicsProcessor, CompressesAboveTheThreshold) {
  auto u = unit("dcmp");
  u->setParameter(0, -40);
  u->setParameter(1, 4);
  // A -20 dBFS-peak sine is 20 dB over the threshold: about 15 dB less with a 4:1 ratio.
  EXPECT_NEAR(gainAt(*u, 1000), -15, 1.5);
  // Below it the level is kept.
  Stereo quiet = sine(1000, 1.0, 0.01f);
  const Stereo in = quiet;
  render(*u, quiet);
  EXPECT_NEAR(rms(quiet.l, 22050, 44100), rms(in.l, 22050, 44100), 1e-4);
}

TEST(MultibandCompressor, DefaultsPassAQuietSignalAndAThresholdActsInItsBand) {
  auto u = unit("mcmp");
  Stereo s = sine(1000, 1.0, 0.01f);  // -40 dBFS, under every threshold
  const Stereo in = s;
  render(*u, s);
  EXPECT_NEAR(20 * std::log10(rms(s.l, 22050, 44100) / rms(in.l, 22050, 44100)), 0, 0.5);
  // Band 3 (700 Hz .. 3 kHz) at -50 dB, 10:1: a loud tone in it comes down, one below it not.
  u->setParameter(30, -50);
  u->setParameter(31, 10);
  u->setParameter(10, 0);  // the lowest band never acts on these levels
  auto level = [&](double hz) {
    Stereo loud = sine(hz, 1.0, 0.5f);
    const Stereo loudIn = loud;
    u->reset();
    render(*u, loud);
    return 20 * std::log10(rms(loud.l, 22050, 44100) / rms(loudIn.l, 22050, 44100));
  };
  EXPECT_LT(level(1450), -15);
  EXPECT_NEAR(level(60), 0, 0.5);
}

TEST(Distortion, AddsHarmonicsAndStaysBounded) {
  auto u = unit("dist");
  u->setParameter(0, 40);
  u->setParameter(2, 100);
  u->setParameter(3, 0);
  Stereo s = sine(440, 1.0, 0.5f);
  render(*u, s);
  float peak = 0;
  for (float v : s.l) peak = std::max(peak, std::fabs(v));
  EXPECT_LE(peak, 1.0f);
  // Heavily clipped: near-square, so the RMS is close to the peak.
  EXPECT_GT(rms(s.l, 22050, 44100) / peak, 0.85);
}

size_t loudestFrame(const std::vector<float>& v) {
  size_t at = 0;
  for (size_t i = 0; i < v.size(); ++i)
    if (std::fabs(v[i]) > std::fabs(v[at])) at = i;
  return at;
}

TEST(Delay, RepeatsAnImpulseWithinOneFrameAndFeedsBack) {
  for (float seconds : {0.001f, 0.25f, 1.337f, 2.0f}) {
    auto u = unit("dely");
    u->setParameter(0, 100);
    u->setParameter(1, seconds);
    u->setParameter(2, 0);
    Stereo s(size_t(2.5 * kRate));
    s.l[100] = s.r[100] = 1;
    render(*u, s);
    const double expected = 100 + seconds * kRate;
    EXPECT_NEAR(double(loudestFrame(s.l)), expected, 1.0) << seconds;
  }
  auto u = unit("dely");
  u->setParameter(0, 100);
  u->setParameter(1, 0.1f);
  u->setParameter(2, 50);
  Stereo s(size_t(0.5 * kRate));
  s.l[0] = s.r[0] = 1;
  render(*u, s);
  const size_t d = 4410;
  EXPECT_GT(std::fabs(s.l[2 * d]) + std::fabs(s.l[2 * d + 1]) + std::fabs(s.l[2 * d + 2]), 0.2f);  // second repeat
}

TEST(Reverb, TailLastsLongerThanAThirdOfASecond) {
  auto u = unit("mrev");
  u->setParameter(0, 100);
  Stereo s(size_t(1.0 * kRate));
  s.l[0] = s.r[0] = 1;
  render(*u, s);
  const double tail = rms(s.l, size_t(0.30 * kRate), size_t(0.35 * kRate));
  const double early = rms(s.l, 0, size_t(0.05 * kRate));
  EXPECT_GT(tail, early * 0.01);  // within 40 dB of the start after 0.3 s
  EXPECT_GT(tail, 0);
}

double frequencyByZeroCrossings(const std::vector<float>& v, size_t from, size_t to) {
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i)
    if ((v[i - 1] < 0) != (v[i] < 0)) ++crossings;
  return crossings / 2.0 / (double(to - from) / kRate);
}

TEST(Pitch, ShiftsByCentsAndReportsItsLatency) {
  struct Case {
    float cents;
    double hz;
  };
  for (Case c : {Case{1200, 880}, Case{-1200, 220}, Case{700, 440 * std::pow(2.0, 7.0 / 12)}, Case{0, 440}}) {
    auto u = unit("tmpt");
    ASSERT_NE(u->parameterInfo(1), nullptr);
    u->setParameter(1, c.cents);
    Stereo s = sine(440, 2.0, 0.3f);
    render(*u, s);
    EXPECT_GT(u->latencyFrames(), 0);
    const size_t from = size_t(u->latencyFrames()) + 4410;
    EXPECT_NEAR(frequencyByZeroCrossings(s.l, from, s.size()), c.hz, c.hz * 0.02) << c.cents;
    // The leading latency is silence.
    EXPECT_EQ(rms(s.l, 0, size_t(u->latencyFrames()) / 2), 0) << c.cents;
  }
}

// The delay that export trims must be the unit's real one: at pitch 0 the best match of the
// output against the input lies exactly at the reported latency; with a shift (not the input's
// waveform any more) the loudness envelopes match there within one 512-frame block, the
// player's bound for keeping sound with the picture (without the compensation a shift of two
// octaves put the sound 28 ms early).
double envelopeLag(const std::vector<float>& in, const std::vector<float>& out, int from, int to) {
  constexpr int kHop = 4, kWindow = 128;
  auto envelope = [](const std::vector<float>& v) {
    std::vector<double> e;
    for (size_t at = 0; at + kWindow <= v.size(); at += kHop) {
      double sum = 0;
      for (int i = 0; i < kWindow; ++i) sum += double(v[at + size_t(i)]) * v[at + size_t(i)];
      e.push_back(std::sqrt(sum));
    }
    return e;
  };
  const auto a = envelope(in), b = envelope(out);
  double best = -1, bestLag = 0;
  for (int lag = from / kHop; lag <= to / kHop; ++lag) {
    // The middle half of the input against the output at the lag.
    double dot = 0;
    for (size_t k = a.size() / 4; k < 3 * a.size() / 4; ++k)
      if (k + size_t(lag) < b.size()) dot += a[k] * b[k + size_t(lag)];
    if (dot > best) best = dot, bestLag = lag * kHop;
  }
  return bestLag;
}

TEST(Pitch, ItsOutputLagsByTheReportedLatencyAtEveryShift) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f), level(0, 1);
  const size_t n = size_t(4 * kRate);
  Stereo source(n);
  float l = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i % 1323 == 0) l = level(random);  // a new level every 30 ms
    source.l[i] = source.r[i] = l * noise(random);
  }
  {
    auto u = unit("tmpt");
    Stereo s = source;
    render(*u, s);
    const int latency = u->latencyFrames();
    int best = 0;
    double bestDot = -1;
    for (int lag = latency - 200; lag <= latency + 200; ++lag) {
      double dot = 0;
      for (size_t i = 0; i < 4096; ++i) dot += double(source.l[n / 2 + i]) * s.l[n / 2 + i + size_t(lag)];
      if (dot > bestDot) bestDot = dot, best = lag;
    }
    EXPECT_EQ(best, latency);
  }
  for (float cents : {100.f, 700.f, 1200.f, -1200.f, 2400.f, -2400.f}) {
    auto u = unit("tmpt");
    u->setParameter(1, cents);
    u->reset();  // the player starts its units so
    Stereo s = source;
    render(*u, s);
    const int latency = u->latencyFrames();
    EXPECT_NEAR(envelopeLag(source.l, s.l, latency - 3000, latency + 3000), latency, 512) << cents;
  }
}

// Every unit with every parameter at its minimum, then at its maximum: finite output for a loud
// noise burst, and after a reset silence in gives silence out.
TEST(EveryUnit, AtItsExtremesGivesFiniteOutputThenSilence) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-1, 1);
  for (uint32_t subtype : effectUnitSubtypes()) {
    for (bool maximum : {false, true}) {
      auto u = makeEffectUnit(kEffectUnitType, subtype);
      ASSERT_NE(u, nullptr);
      u->initialize(kRate, 512);
      for (const EffectParameter& p : u->parameters()) u->setParameter(p.id, maximum ? p.maxValue : p.minValue);
      Stereo s(size_t(0.5 * kRate));
      for (size_t i = 0; i < s.size(); ++i) s.l[i] = noise(random), s.r[i] = noise(random);
      render(*u, s);
      for (size_t i = 0; i < s.size(); ++i)
        ASSERT_TRUE(std::isfinite(s.l[i]) && std::isfinite(s.r[i])) << fourCCString(subtype).toStdString() << " " << i;
      u->reset();
      Stereo silence(size_t(0.5 * kRate));
      render(*u, silence);
      EXPECT_EQ(rms(silence.l, 0, silence.size()) + rms(silence.r, 0, silence.size()), 0)
          << fourCCString(subtype).toStdString() << (maximum ? " max" : " min");
    }
  }
}

TEST(EveryUnit, HasATableOfSensibleParameters) {
  EXPECT_EQ(effectUnitSubtypes().size(), 14u);
  for (uint32_t subtype : effectUnitSubtypes()) {
    auto u = makeEffectUnit(kEffectUnitType, subtype);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->subtype(), subtype);
    EXPECT_FALSE(u->parameters().empty());
    for (const EffectParameter& p : u->parameters()) {
      EXPECT_LT(p.minValue, p.maxValue) << p.name;
      EXPECT_GE(p.defaultValue, p.minValue) << p.name;
      EXPECT_LE(p.defaultValue, p.maxValue) << p.name;
      EXPECT_EQ(u->parameter(p.id), p.defaultValue);
    }
  }
  EXPECT_EQ(makeEffectUnit(kEffectUnitType, fourCC("zzzz")), nullptr);
  EXPECT_EQ(makeEffectUnit(fourCC("auou"), fourCC("lpas")), nullptr);
  EXPECT_EQ(makeEffectUnit(kEffectUnitType, fourCC("lpas"), fourCC("othr")), nullptr);
}

TEST(Parameters, AreClampedAndRefuseUnknownIdsAndNonFiniteValues) {
  auto u = unit("tmpt");
  EXPECT_TRUE(u->setParameter(1, 5000));
  EXPECT_EQ(u->parameter(1), 2400);
  EXPECT_TRUE(u->setParameter(1, -5000));
  EXPECT_EQ(u->parameter(1), -2400);
  EXPECT_FALSE(u->setParameter(0, 1));
  EXPECT_FALSE(u->setParameter(1, NAN));
  EXPECT_FALSE(u->setParameter(1, INFINITY));
  EXPECT_EQ(u->parameter(1), -2400);
}

TEST(Presets, ComeFromTheResourcesAndSetTheirValues) {
  for (uint32_t subtype : effectUnitSubtypes()) {
    auto u = makeEffectUnit(kEffectUnitType, subtype);
    const auto presets = u->factoryPresets();
    ASSERT_FALSE(presets.isEmpty()) << fourCCString(subtype).toStdString();
    for (const EffectPreset& p : presets) {
      u->setParameter(u->parameters().front().id, u->parameters().front().maxValue);
      ASSERT_EQ(u->choosePreset(p.number), kUnitNoErr);
      EXPECT_EQ(u->presentPreset(), p.number);
      EXPECT_EQ(u->presentPresetName(), p.name);
      for (auto [id, v] : p.values) {
        ASSERT_NE(u->parameterInfo(id), nullptr) << p.name.toStdString() << " " << id;
        EXPECT_FLOAT_EQ(u->parameter(id), v) << p.name.toStdString() << " " << id;
      }
    }
  }
  auto u = unit("lpas");
  EXPECT_EQ(u->choosePreset(99), kUnitErrInvalidPreset);
  ASSERT_EQ(u->choosePreset(0), kUnitNoErr);
  u->setParameter(0, 1234);  // a change leaves the preset
  EXPECT_EQ(u->presentPreset(), -1);
  EXPECT_EQ(u->presentPresetName(), "Untitled");
}

// ---- settings dictionaries

TEST(SettingsDictionary, WritingBackARead_stateRestoresEveryParameterOfEveryUnit) {
  for (uint32_t subtype : effectUnitSubtypes()) {
    auto u = makeEffectUnit(kEffectUnitType, subtype);
    for (const EffectParameter& p : u->parameters()) u->setParameter(p.id, p.minValue + (p.maxValue - p.minValue) * 0.3f);
    const QVariantMap saved = settingsDictionaryFromAudioUnit(u.get());
    for (const char* key : {"type", "subtype", "manufacturer", "version", "name", "data"})
      EXPECT_TRUE(saved.contains(key)) << key;
    EXPECT_EQ(saved.value("subtype").toUInt(), subtype);
    u->resetParametersToDefaults();
    ASSERT_EQ(configureUnitFromDictionary(u.get(), saved), kUnitNoErr);
    for (const EffectParameter& p : u->parameters())
      EXPECT_FLOAT_EQ(u->parameter(p.id), p.minValue + (p.maxValue - p.minValue) * 0.3f)
          << fourCCString(subtype).toStdString() << " " << p.name;
  }
}

TEST(SettingsDictionary, IsADetachedCopy) {
  auto u = unit("lpas");
  u->setParameter(0, 500);
  QVariantMap d = settingsDictionaryFromAudioUnit(u.get());
  QByteArray data = d.value("data").toByteArray();
  const float other = 3000;
  memcpy(data.data() + 4, &other, 4);
  d["data"] = data;
  EXPECT_EQ(u->parameter(0), 500);  // unchanged until written back
  ASSERT_EQ(configureUnitFromDictionary(u.get(), d), kUnitNoErr);
  EXPECT_EQ(u->parameter(0), 3000);
}

TEST(SettingsDictionary, RefusesAnotherUnitOrDamagedDataAndClampsValues) {
  auto low = unit("lpas");
  auto high = unit("hpas");
  high->setParameter(0, 50);
  const QVariantMap fromHigh = settingsDictionaryFromAudioUnit(high.get());
  EXPECT_NE(configureUnitFromDictionary(low.get(), fromHigh), kUnitNoErr);
  EXPECT_EQ(low->parameter(0), 6900);

  QVariantMap d = settingsDictionaryFromAudioUnit(low.get());
  QVariantMap broken = d;
  broken["data"] = QByteArray(5, 0);
  EXPECT_NE(configureUnitFromDictionary(low.get(), broken), kUnitNoErr);
  broken = d;
  broken.remove("subtype");
  EXPECT_NE(configureUnitFromDictionary(low.get(), broken), kUnitNoErr);
  broken = d;
  broken["manufacturer"] = fourCC("othr");
  EXPECT_NE(configureUnitFromDictionary(low.get(), broken), kUnitNoErr);
  EXPECT_NE(configureUnitFromDictionary(nullptr, d), kUnitNoErr);
  EXPECT_TRUE(settingsDictionaryFromAudioUnit(nullptr).isEmpty());

  // Out-of-range values are clamped, unknown ids skipped.
  QByteArray data;
  auto record = [&](quint32 id, float v) {
    data.append(reinterpret_cast<const char*>(&id), 4);
    data.append(reinterpret_cast<const char*>(&v), 4);
  };
  record(0, 1e9f);
  record(1, -100);
  record(77, 1);
  d["data"] = data;
  ASSERT_EQ(configureUnitFromDictionary(low.get(), d), kUnitNoErr);
  EXPECT_EQ(low->parameter(0), 22050);
  EXPECT_EQ(low->parameter(1), -20);
}

}  // namespace
}  // namespace tvx::audio
