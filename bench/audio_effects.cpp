// The effect units against libsox's matching effects, in the same process on the same
// buffers: one minute of 44.1 kHz stereo per iteration, CPU time beside wall time.
//
//   taskset -c 0-7 build/bench/bench/bench_audio_effects --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>
#include <sox.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/audio/effects/EffectUnit.h"

using namespace tvx::audio;

namespace {

// Runs each effect unit and the libsox effect paired with it over the same stereo signal and
// reports stereo frames per second for both. source() builds the signal once; ours() splits it
// into left and right buffers and renders them in blocks, while sox() pushes a 32-bit integer copy
// through a chain whose last effect collects the result in a vector. The registrations give both
// sides of a pair the same case name, so their rows can be compared.
constexpr int kRate = 44100;
constexpr size_t kFrames = size_t(kRate) * 60;

// Built on the first call and shared by both sides. The fixed seed repeats the same noise on every
// run, and the peak stays near 0.45, well below full scale.
const std::vector<float>& source() {
  static const std::vector<float> pcm = [] {
    std::vector<float> v(kFrames * 2);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (size_t i = 0; i < kFrames; ++i) {
      const float s = 0.4f * float(std::sin(2 * M_PI * 440 * double(i) / kRate)) + noise(random);
      v[2 * i] = s;
      v[2 * i + 1] = s * 0.9f;
    }
    return v;
  }();
  return pcm;
}

struct Setting {
  uint32_t id;
  float value;
};

// The unit is created and set up outside the timed loop and lives through all iterations, so state
// it keeps carries over from one to the next.
void ours(benchmark::State& state, uint32_t subtype, std::vector<Setting> settings) {
  auto unit = makeEffectUnit(kEffectUnitType, subtype);
  unit->initialize(kRate, 512);
  for (auto s : settings) unit->setParameter(s.id, s.value);
  std::vector<float> l(kFrames), r(kFrames);
  for (auto _ : state) {
    // render() works on these buffers themselves, so they are refilled for each iteration with the
    // timer stopped.
    state.PauseTiming();
    for (size_t i = 0; i < kFrames; ++i) l[i] = source()[2 * i], r[i] = source()[2 * i + 1];
    state.ResumeTiming();
    for (size_t at = 0; at < kFrames; at += 512) {
      // No block exceeds the 512 frames given to initialize(). The 2,646,000 frames make 5167 full
      // blocks and a last one of 496.
      const int n = int(std::min<size_t>(512, kFrames - at));
      unit->render(l.data() + at, r.data() + at, n);
    }
    benchmark::DoNotOptimize(l.data());
  }
  // An item is a stereo frame, not a single sample; sox() counts the same way, which keeps the
  // rates comparable.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFrames));
}

// libsox: an effects chain from memory to memory with one or more effects, each given as its
// name and arguments.
struct SoxBuffer {
  // libsox allocates this as an effect's priv block from the size in the handler and runs no
  // constructor, so it must stay plain data. The pointers are borrowed from sox().
  const sox_sample_t* in = nullptr;
  size_t inSamples = 0, inAt = 0;
  std::vector<sox_sample_t>* out = nullptr;
};

int soxInputDrain(sox_effect_t* effect, sox_sample_t* obuf, size_t* osamp) {
  auto* b = static_cast<SoxBuffer*>(effect->priv);
  // Clearing the lowest bit keeps left and right samples together: room for 8191 samples yields
  // 8190.
  const size_t n = std::min(*osamp, b->inSamples - b->inAt) & ~size_t(1);
  std::memcpy(obuf, b->in + b->inAt, n * sizeof(sox_sample_t));
  b->inAt += n;
  *osamp = n;
  // Handing out nothing means the input is used up, and SOX_EOF then lets the chain drain and
  // finish.
  return n ? SOX_SUCCESS : SOX_EOF;
}

int soxOutputFlow(sox_effect_t* effect, const sox_sample_t* ibuf, sox_sample_t*, size_t* isamp, size_t* osamp) {
  auto* b = static_cast<SoxBuffer*>(effect->priv);
  // Leaving *isamp unchanged reports the whole block as consumed; as the last effect it passes
  // nothing on.
  b->out->insert(b->out->end(), ibuf, ibuf + *isamp);
  *osamp = 0;
  return SOX_SUCCESS;
}

const sox_effect_handler_t* inputHandler() {
  // SOX_EFF_MCHAN gives one instance the interleaved channels; without it libsox would run one
  // flow per channel. As the chain's source it has a drain function and no flow function.
  static sox_effect_handler_t h = {"tvx_in", nullptr, SOX_EFF_MCHAN, nullptr, nullptr, nullptr, soxInputDrain,
                                   nullptr, nullptr, sizeof(SoxBuffer)};
  return &h;
}
const sox_effect_handler_t* outputHandler() {
  static sox_effect_handler_t h = {"tvx_out", nullptr, SOX_EFF_MCHAN, nullptr, nullptr, soxOutputFlow, nullptr,
                                   nullptr, nullptr, sizeof(SoxBuffer)};
  return &h;
}

void sox(benchmark::State& state, std::vector<std::vector<std::string>> effects) {
  // The static local runs sox_init() once for all the sox cases.
  static bool initialised = sox_init() == SOX_SUCCESS;
  if (!initialised) {
    state.SkipWithError("sox_init failed");
    return;
  }
  std::vector<sox_sample_t> in(kFrames * 2), out;
  // Full scale 1.0 maps to 2147483647, the largest 32-bit sample.
  for (size_t i = 0; i < in.size(); ++i) in[i] = sox_sample_t(double(source()[i]) * 2147483647.0);
  // The extra 176,400 samples are two seconds of stereo, room for effects that lengthen the sound,
  // such as echo. clear() keeps the capacity between iterations.
  out.reserve(in.size() + 44100 * 4);
  sox_signalinfo_t signal = {double(kRate), 2, 32, 0, nullptr};
  sox_encodinginfo_t encoding = {SOX_ENCODING_SIGN2, 32, 0, sox_option_default, sox_option_default,
                                 sox_option_default, sox_false};
  for (auto _ : state) {
    out.clear();
    // A chain is spent once its input has reached the end, so each iteration builds a new one, and
    // that cost is part of the measured time.
    sox_effects_chain_t* chain = sox_create_effects_chain(&encoding, &encoding);
    // sox_add_effect() rewrites current to the format leaving the effect just added, so every
    // chain starts from a fresh copy.
    sox_signalinfo_t current = signal;
    sox_effect_t* e = sox_create_effect(inputHandler());
    auto* inBuf = static_cast<SoxBuffer*>(e->priv);
    *inBuf = {in.data(), in.size(), 0, nullptr};
    sox_add_effect(chain, e, &current, &signal);
    // The chain has copied the effect structure, including its priv pointer. Only the outer
    // structure is freed here; priv belongs to the chain until it is deleted.
    free(e);
    for (const auto& spec : effects) {
      e = sox_create_effect(sox_find_effect(spec[0].c_str()));
      std::vector<char*> args;
      // The name in spec[0] is not an argument: {"equalizer", "1000", "1q", "6"} passes three.
      for (size_t i = 1; i < spec.size(); ++i) args.push_back(const_cast<char*>(spec[i].c_str()));
      if (sox_effect_options(e, int(args.size()), args.data()) != SOX_SUCCESS ||
          sox_add_effect(chain, e, &current, &signal) != SOX_SUCCESS) {
        state.SkipWithError(("sox effect " + spec[0]).c_str());
        free(e);
        sox_delete_effects_chain(chain);
        return;
      }
      free(e);
    }
    e = sox_create_effect(outputHandler());
    static_cast<SoxBuffer*>(e->priv)->out = &out;
    sox_add_effect(chain, e, &current, &signal);
    free(e);
    sox_flow_effects(chain, nullptr, nullptr);
    sox_delete_effects_chain(chain);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFrames));
}

// Takes the first bands of ten frequencies, so bands must not exceed 10; 5 gives 31 to 500 Hz.
// Each is one octave wide with 3 dB of gain.
std::vector<std::vector<std::string>> equalizers(int bands) {
  static const char* freqs[] = {"31", "62", "125", "250", "500", "1000", "2000", "4000", "8000", "16000"};
  std::vector<std::vector<std::string>> e;
  for (int i = 0; i < bands; ++i) e.push_back({"equalizer", freqs[i], "1o", "3"});
  return e;
}

std::vector<Setting> allGraphicBands() {
  std::vector<Setting> s;
  for (uint32_t i = 0; i < 10; ++i) s.push_back({i, 3});
  return s;
}
// Sets parameters 1, 11, 21, 31 and 41 to 3.
std::vector<Setting> allFilterBands() {
  std::vector<Setting> s;
  for (uint32_t k = 0; k < 5; ++k) s.push_back({10 * k + 1, 3});
  return s;
}

}  // namespace

// The settings come in parentheses because the preprocessor would split a bare braced list at its
// commas; the libsox list may contain commas since it is the variadic tail. Process CPU time
// includes work done on other threads.
#define PAIR(name, subtype, settings, ...)                                                          \
  BENCHMARK_CAPTURE(ours, name, fourCC(subtype), std::vector<Setting> settings)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime(); \
  BENCHMARK_CAPTURE(sox, name, std::vector<std::vector<std::string>> __VA_ARGS__)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

PAIR(lowpass, "lpas", ({{0, 1000}}), {{"lowpass", "1000"}})
PAIR(highpass, "hpas", ({{0, 1000}}), {{"highpass", "1000"}})
PAIR(bass, "lshf", ({{0, 100}, {1, 6}}), {{"bass", "6", "100"}})
PAIR(treble, "hshf", ({{0, 3000}, {1, 6}}), {{"treble", "6", "3000"}})
PAIR(equalizer1, "pmeq", ({{0, 1000}, {2, 6}}), {{"equalizer", "1000", "1q", "6"}})
BENCHMARK_CAPTURE(ours, greq10, fourCC("greq"), allGraphicBands())->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(sox, greq10, equalizers(10))->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(ours, filt5, fourCC("filt"), allFilterBands())->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(sox, filt5, equalizers(5))->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
// The compand points -6,-6,0,-6 hold every input level from -6 to 0 dB at -6 dB, which makes it
// act as a limiter.
PAIR(limiter, "lmtr", ({{3, -6}}), {{"compand", "0.005,0.1", "-6,-6,0,-6", "0", "-90", "0.03"}})
PAIR(compand, "dcmp", ({{0, -20}, {1, 4}}), {{"compand", "0.001,0.05", "6:-20,-20,-5", "0", "-90", "0"}})
PAIR(mcompand, "mcmp", ({}), {{"mcompand", "0.005,0.1 -20,-20,-10", "120", "0.005,0.1 -20,-20,-10", "700", "0.005,0.1 -20,-20,-10", "3000", "0.005,0.1 -20,-20,-10"}})
PAIR(overdrive, "dist", ({{0, 20}}), {{"overdrive", "20"}})
PAIR(reverb, "mrev", ({{0, 33}}), {{"reverb", "50"}})
PAIR(pitch, "tmpt", ({{1, 700}}), {{"pitch", "700"}})
PAIR(echo, "dely", ({{1, 0.3f}, {2, 50}}), {{"echo", "0.8", "0.7", "300", "0.5"}})

BENCHMARK_MAIN();
