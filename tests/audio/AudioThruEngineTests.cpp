// The pass-through engine and its ring, on the fake driver: the ring's rules, the engine's
// offsets and channel map, the handshakes (bounded on the fake clock), the mixing of output
// cycles of another size, and clock drift between the two devices.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numeric>
#include <thread>

#include "audio/AudioRingBuffer.h"
#include "audio/AudioThruEngine.h"
#include "platform/audio/FakeAudioIODriver.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

namespace tvx {
namespace {

// ---- ring ----------------------------------------------------------------------------------

// One int32 per frame: frame values are easy to read back.
std::vector<int32_t> frames(int32_t first, uint32_t count) {
  std::vector<int32_t> v(count);
  std::iota(v.begin(), v.end(), first);
  return v;
}

struct StoreStep {
  std::vector<int32_t> data;
  int64_t at;
  bool accepted;
};
struct RingCase {
  const char* name;
  std::vector<StoreStep> stores;
  int64_t startFrame, endFrame;
  uint32_t startOffset;          // bytes
  int64_t fetchAt;
  uint32_t fetchFrames;
  std::vector<int32_t> fetched;  // empty: the fetch copies nothing
};

TEST(AudioRingBuffer, StoreAndFetchRules) {
  const std::vector<RingCase> cases = {
      {"first store", {{frames(1, 4), 100, true}}, 100, 104, 0, 100, 4, {1, 2, 3, 4}},
      {"a store larger than the ring is refused", {{frames(1, 9), 100, false}}, 0, 0, 0, 100, 1, {}},
      {"frames follow on", {{frames(1, 4), 100, true}, {frames(5, 2), 104, true}}, 100, 106, 0, 102, 4, {3, 4, 5, 6}},
      {"a shorter gap is zero-filled",
       {{frames(1, 2), 100, true}, {frames(7, 2), 104, true}}, 100, 106, 0, 100, 6, {1, 2, 0, 0, 7, 8}},
      {"a gap longer than the ring clears it",
       {{frames(1, 4), 100, true}, {frames(50, 2), 120, true}}, 120, 122, 0, 120, 2, {50, 51}},
      {"the start advances and the store wraps at the end",
       {{frames(1, 6), 100, true}, {frames(7, 4), 106, true}}, 102, 110, 8, 102, 8, {3, 4, 5, 6, 7, 8, 9, 10}},
      {"a fetch before the start copies nothing",
       {{frames(1, 6), 100, true}, {frames(7, 4), 106, true}}, 102, 110, 8, 101, 2, {}},
      {"a fetch past the end copies nothing", {{frames(1, 4), 100, true}}, 100, 104, 0, 102, 3, {}},
      {"a store beginning before the start keeps its part from the start on",
       {{frames(1, 8), 100, true}, {frames(9, 4), 108, true}, {frames(90, 6), 102, true}}, 104, 112, 16, 104, 8,
       {92, 93, 94, 95, 9, 10, 11, 12}},
      {"a store wholly before the start keeps nothing",
       {{frames(1, 8), 100, true}, {frames(9, 4), 108, true}, {frames(90, 2), 101, true}}, 104, 112, 16, 104, 2,
       {5, 6}},
      {"sample time 0 is a real time", {{frames(1, 4), 0, true}, {frames(5, 4), 4, true}}, 0, 8, 0, 2, 4,
       {3, 4, 5, 6}},
  };
  for (const RingCase& c : cases) {
    SCOPED_TRACE(c.name);
    AudioRingBuffer ring(4, 8);
    for (const StoreStep& s : c.stores)
      EXPECT_EQ(ring.Store(s.data.data(), uint32_t(s.data.size()), s.at), s.accepted);
    EXPECT_EQ(ring.startFrame(), c.startFrame);
    EXPECT_EQ(ring.endFrame(), c.endFrame);
    EXPECT_EQ(ring.startOffset(), c.startOffset);
    std::vector<int32_t> out(c.fetchFrames, -1);
    EXPECT_EQ(ring.Fetch(out.data(), c.fetchFrames, c.fetchAt), !c.fetched.empty());
    EXPECT_EQ(out, c.fetched.empty() ? std::vector<int32_t>(c.fetchFrames, -1) : c.fetched);
  }
}

// ---- engine --------------------------------------------------------------------------------

constexpr AudioDeviceID kIn = 11, kOut = 22;

class AudioThruEngineTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeAudioIODriver> driver = std::make_shared<FakeAudioIODriver>();
  FakeClock clock;
  ScopedClock scoped{clock};
  AudioThruEngine engine{driver};

  // Runs `call` (which waits on the clock for the callbacks) on a thread of its own, runs one
  // cycle of each device, and lets the waiting thread see their answers.
  bool withHandshake(const std::function<bool()>& call, uint32_t outChannels = 2) {
    std::atomic<bool> result{false};
    std::thread caller([&] { result = call(); });
    clock.waitForRestingThreads(1);
    std::vector<float> silence(512 * 2, 0.0f);
    driver->runInput(kIn, silence.data(), 512);
    driver->runOutput(kOut, 512, outChannels);
    clock.advance(0.01);
    caller.join();
    return result;
  }
  bool start(uint32_t outChannels = 2, uint32_t outputSafety = 24) {
    return withHandshake(
        [&] {
          return engine.SetDevices(kIn, kOut, 44100, 44100, 512, 512, 8, outChannels * 4, 0, outputSafety, 2,
                                   outChannels);
        },
        outChannels);
  }
  bool stop() { return withHandshake([&] { return engine.Stop(); }); }
  void TearDown() override {
    if (engine.running()) stop();
  }
};

// A stereo ramp: frame f holds f + 1 on the left and -(f + 1) on the right.
std::vector<float> ramp(int64_t first, uint32_t count) {
  std::vector<float> v(size_t(count) * 2);
  for (uint32_t i = 0; i < count; ++i) {
    v[2 * i] = float(first + i + 1);
    v[2 * i + 1] = -float(first + i + 1);
  }
  return v;
}

TEST_F(AudioThruEngineTest, OffsetsRingAndStartStopRules) {
  EXPECT_FALSE(engine.Stop());  // stopped: false
  ASSERT_TRUE(start());
  EXPECT_EQ(engine.thruOffsetFrames(), 1048);
  EXPECT_EQ(engine.ringBuffer().capacityFrames(), 88200u);
  EXPECT_EQ(engine.ringBuffer().bytesPerFrame(), 8u);
  EXPECT_EQ(engine.ringSampleRate(), 44100);
  EXPECT_EQ(driver->registrations(), 2);
  EXPECT_TRUE(engine.Start());  // running: nothing happens
  EXPECT_EQ(driver->registrations(), 2);
  EXPECT_TRUE(stop());
  EXPECT_EQ(driver->registrations(), 0);
  EXPECT_EQ(engine.inputProcState(), 0);
  EXPECT_EQ(engine.outputProcState(), 0);
}

TEST_F(AudioThruEngineTest, TwoChannelsIntoFourFillChannelsZeroAndOneAddingToWhatIsThere) {
  ASSERT_TRUE(start(4, 0));
  // Input frames from 512 on, at the nominal distance behind the output.
  std::vector<float> in = ramp(512, 2048);
  driver->runInput(kIn, in.data(), 2048);
  const double outTime = 512 + engine.inputToOutputOffset();  // plays input frame 512 + 512
  std::vector<float> out(64 * 4, 0.25f);
  AudioBufferList list;
  list.mNumberBuffers = 1;
  list.mBuffers[0] = {4, uint32_t(out.size() * sizeof(float)), out.data()};
  AudioTimeStamp t{outTime + 512};
  AudioThruEngine::OutputIOProc(kOut, &t, nullptr, nullptr, &list, &t, &engine);
  const int64_t first = int64_t(t.mSampleTime - engine.inputToOutputOffset());
  for (int f = 0; f < 64; ++f) {
    SCOPED_TRACE(f);
    EXPECT_FLOAT_EQ(out[f * 4 + 0], 0.25f + float(first + f + 1));
    EXPECT_FLOAT_EQ(out[f * 4 + 1], 0.25f - float(first + f + 1));
    EXPECT_FLOAT_EQ(out[f * 4 + 2], 0.25f);
    EXPECT_FLOAT_EQ(out[f * 4 + 3], 0.25f);
  }
}

TEST_F(AudioThruEngineTest, OutputCyclesOfTwiceTheInputSizeMixEveryFrame) {
  ASSERT_TRUE(start());
  // After the handshake's cycles: inputs of 512 frames, outputs of 1024, the input ahead.
  int64_t inTime = 512;
  std::vector<float> played;
  for (int cycle = 0; cycle < 12; ++cycle) {
    for (int i = 0; i < 2; ++i) {
      std::vector<float> in = ramp(inTime, 512);
      driver->runInput(kIn, in.data(), 512);
      inTime += 512;
    }
    std::vector<float> out = driver->runOutput(kOut, 1024, 2);
    if (cycle >= 2) played.insert(played.end(), out.begin(), out.end());
  }
  ASSERT_EQ(played.size(), 10u * 1024 * 2);
  for (size_t f = 1; f < played.size() / 2; ++f) {
    ASSERT_EQ(played[2 * f], played[2 * f - 2] + 1) << "frame " << f;  // no frame left out or silent
    ASSERT_EQ(played[2 * f + 1], -played[2 * f]);
  }
  EXPECT_EQ(engine.recentrings(), 0u);
}

TEST_F(AudioThruEngineTest, OutputClockOnePercentFastRepeatsNothingAndRecentresAfterSilentMisses) {
  ASSERT_TRUE(start());
  // Virtual time: the input runs at 44100 Hz, the output at 1 % more.
  const double inPeriod = 512 / 44100.0, outPeriod = 512 / (44100.0 * 1.01);
  double nextIn = 0, nextOut = outPeriod / 2;
  int64_t inTime = 512;
  std::vector<float> played;
  uint64_t recentredAtStart = 0;
  while (played.size() < 2 * 44100 * 4) {  // four seconds of output
    if (played.size() == 2 * 512 * 8) recentredAtStart = engine.recentrings();  // the first cycles find nothing yet
    if (nextIn <= nextOut) {
      std::vector<float> in = ramp(inTime, 512);
      driver->runInput(kIn, in.data(), 512);
      inTime += 512;
      nextIn += inPeriod;
    } else {
      std::vector<float> out = driver->runOutput(kOut, 512, 2);
      played.insert(played.end(), out.begin(), out.end());
      nextOut += outPeriod;
    }
  }
  EXPECT_GE(engine.recentrings(), recentredAtStart + 1);
  // Every sound frame is newer than the one before (nothing repeated); gaps are silence; sound
  // comes back after each gap.
  float last = 0;
  int gaps = 0;
  bool inGap = false;
  for (size_t f = 0; f < played.size() / 2; ++f) {
    const float v = played[2 * f];
    if (v == 0) {
      inGap = last > 0;
      continue;
    }
    if (inGap) ++gaps;
    inGap = false;
    ASSERT_GT(v, last) << "frame " << f << " repeats input frame " << v;
    last = v;
  }
  EXPECT_GE(gaps, 1);
  EXPECT_GT(last, float(inTime - 2 * 44100 / 10));  // still playing recent input at the end
}

// A playback stream's first cycle fills its whole queue at once: the clocks' distance is taken
// as of a cycle of the nominal size ending where that one ends, so that the steady cycles after
// it play from the input's first frame on at the nominal distance (taken from the long cycle's
// start, they would pass over the first frames and run close behind the input).
TEST_F(AudioThruEngineTest, AFirstOutputCycleThatFillsTheQueueKeepsTheNominalDistance) {
  std::atomic<bool> started{false};
  std::thread caller([&] { started = engine.SetDevices(kIn, kOut, 44100, 44100, 512, 256, 8, 8, 0, 0, 2, 2); });
  clock.waitForRestingThreads(1);
  std::vector<float> first = ramp(0, 512);
  driver->runInput(kIn, first.data(), 512);
  driver->runOutput(kOut, 1024, 2);  // the queue of four cycles
  clock.advance(0.01);
  caller.join();
  ASSERT_TRUE(started);
  // Steady: each input cycle of 512 frames comes with two output cycles of 256.
  int64_t inTime = 512;
  float last = 0;
  for (int cycle = 0; cycle < 40; ++cycle) {
    std::vector<float> in = ramp(inTime, 512);
    driver->runInput(kIn, in.data(), 512);
    inTime += 512;
    for (int k = 0; k < 2; ++k) {
      const std::vector<float> out = driver->runOutput(kOut, 256, 2);
      for (size_t f = 0; f < out.size() / 2; ++f) {
        if (last == 0 && out[2 * f] == 0) continue;  // before the input's first frame
        ASSERT_EQ(out[2 * f], last + 1) << "cycle " << cycle;  // every frame, in order, from the first
        last = out[2 * f];
      }
    }
  }
  // What is played is the nominal distance (768 frames) and one output cycle behind the newest
  // input.
  EXPECT_EQ(float(inTime) - last, 768 + 256);
}

// An output clock 1 % fast with output cycles half the input's: once the read position nears
// the newest input, the second output cycle after each input misses and the first does not.
// Misses close together count as in a row, so the read position is re-centred, instead of a
// gap in every other cycle from then on.
TEST_F(AudioThruEngineTest, MissesInEveryOtherCycleRecentre) {
  std::atomic<bool> started{false};
  std::thread caller([&] { started = engine.SetDevices(kIn, kOut, 44100, 44100, 512, 256, 8, 8, 0, 0, 2, 2); });
  clock.waitForRestingThreads(1);
  std::vector<float> first = ramp(0, 512);
  driver->runInput(kIn, first.data(), 512);
  driver->runOutput(kOut, 256, 2);
  clock.advance(0.01);
  caller.join();
  ASSERT_TRUE(started);
  const double inPeriod = 512 / 44100.0, outPeriod = 256 / (44100.0 * 1.01);
  double nextIn = 0, nextOut = outPeriod / 2;
  int64_t inTime = 512;
  int outputCycles = 0;
  while (outputCycles < 8 * 44100 / 256) {  // eight seconds: the read position drifts 3528 frames
    if (nextIn <= nextOut) {
      std::vector<float> in = ramp(inTime, 512);
      driver->runInput(kIn, in.data(), 512);
      inTime += 512;
      nextIn += inPeriod;
    } else {
      driver->runOutput(kOut, 256, 2);
      ++outputCycles;
      nextOut += outPeriod;
    }
  }
  EXPECT_GE(engine.recentrings(), 2u);
  // A few misses each time the read position reaches the input, not every other cycle.
  EXPECT_LT(engine.missedFetches(), 4 * engine.recentrings() + 4);
}

// Input that gets ahead of the output and stays ahead (a slower output clock, or a source
// that sends a burst once both streams run): the read position is brought back to the nominal
// distance instead of the delay growing until the ring runs out; nothing is played twice.
TEST_F(AudioThruEngineTest, InputRunningAheadIsCaughtUpWith) {
  const struct {
    const char* name;
    double outputRate;     // of the input's
    int64_t burstFrames;   // the input's sample time jumps this far ahead after one second
  } cases[] = {{"output clock 1 % slow", 0.99, 0}, {"a one-second burst of input", 1.0, 44100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (engine.running()) { ASSERT_TRUE(stop()); }
    driver->setSampleTime(kIn, true, 0);
    driver->setSampleTime(kOut, false, 0);
    ASSERT_TRUE(start());
    const uint64_t recentredBefore = engine.recentrings();
    const double inPeriod = 512 / 44100.0, outPeriod = 512 / (44100.0 * c.outputRate);
    double nextIn = 0, nextOut = outPeriod / 2;
    int64_t inTime = 512;
    float last = 0;
    size_t outputCycles = 0;
    while (outputCycles < 10 * 44100 / 512) {  // ten seconds of output
      if (nextIn <= nextOut) {
        if (c.burstFrames && inTime == 512 + 512 * 86) {
          inTime += c.burstFrames;
          driver->setSampleTime(kIn, true, double(inTime));
        }
        std::vector<float> in = ramp(inTime, 512);
        driver->runInput(kIn, in.data(), 512);
        inTime += 512;
        nextIn += inPeriod;
      } else {
        const std::vector<float> out = driver->runOutput(kOut, 512, 2);
        for (size_t f = 0; f < out.size() / 2; ++f) {
          if (out[2 * f] == 0) continue;
          ASSERT_GT(out[2 * f], last) << "input frame " << out[2 * f] << " played twice";
          last = out[2 * f];
        }
        ++outputCycles;
        nextOut += outPeriod;
      }
    }
    EXPECT_GT(engine.recentrings(), recentredBefore);
    // At most the nominal distance (1048 frames) and a buffer of each side further behind the
    // newest input, and one cycle more until it is caught up with.
    EXPECT_LT(float(inTime) - last, 1048 + 3 * 512);
  }
}

TEST_F(AudioThruEngineTest, ADriverThatNeverCallsBackEndsStartAtTheBound) {
  LogCapture log;
  std::atomic<bool> result{true};
  std::thread caller([&] { result = engine.SetDevices(kIn, kOut, 44100, 44100, 512, 512, 8, 8, 0, 0, 2, 2); });
  clock.waitForRestingThreads(1);
  clock.advance(AudioThruEngine::kHandshakeSeconds);
  caller.join();
  EXPECT_FALSE(result);
  EXPECT_FALSE(engine.running());
  EXPECT_EQ(driver->registrations(), 0);  // what it started is undone
  EXPECT_EQ(engine.thruOffsetFrames(), 0);
  ASSERT_EQ(log.lines().size(), 1);
  EXPECT_TRUE(log.contains("did not start within 2 s"));
}

TEST_F(AudioThruEngineTest, MutedOrThruDisabledMixesNothing) {
  ASSERT_TRUE(start());
  for (int mode = 0; mode < 2; ++mode) {
    engine.setMuted(mode == 0);
    engine.setThruEnabled(mode == 1 ? false : true);
    for (int i = 0; i < 4; ++i) {
      std::vector<float> in = ramp(512 * (i + 1 + 4 * mode), 512);
      driver->runInput(kIn, in.data(), 512);
    }
    std::vector<float> out = driver->runOutput(kOut, 512, 2);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0; })) << mode;
  }
}

// The callbacks on threads of their own, as a real driver runs them (run under ThreadSanitizer).
// The two threads keep pace as two devices at one rate do: neither gets more than a few
// buffers ahead of the other.
TEST(AudioThruEngineThreads, CallbacksOnTheirOwnThreadsCarrySound) {
  auto driver = std::make_shared<FakeAudioIODriver>();
  AudioThruEngine engine(driver);
  std::atomic<bool> done{false};
  std::atomic<long> loudFrames{0};
  std::atomic<int64_t> inputTime{0}, outputTime{0};
  constexpr int64_t kLead = 2048;
  std::thread input([&] {
    while (!done) {
      const int64_t t = inputTime.load(std::memory_order_acquire);
      if (t > outputTime.load(std::memory_order_acquire) + kLead) {
        std::this_thread::yield();
        continue;
      }
      std::vector<float> in = ramp(t, 256);
      if (driver->runInput(kIn, in.data(), 256)) inputTime.store(t + 256, std::memory_order_release);
      std::this_thread::yield();
    }
  });
  std::thread output([&] {
    while (!done) {
      const int64_t t = outputTime.load(std::memory_order_acquire);
      if (t > inputTime.load(std::memory_order_acquire) + kLead) {
        std::this_thread::yield();
        continue;
      }
      std::vector<float> out = driver->runOutput(kOut, 256, 2);
      for (size_t i = 0; i < out.size(); i += 2) loudFrames += out[i] != 0;
      if (!out.empty()) outputTime.store(t + 256, std::memory_order_release);
      std::this_thread::yield();
    }
  });
  ASSERT_TRUE(engine.SetDevices(kIn, kOut, 44100, 44100, 256, 256, 8, 8, 0, 0, 2, 2));
  for (long spins = 0; loudFrames < 44100 && spins < 100000000; ++spins) std::this_thread::yield();
  EXPECT_GE(loudFrames.load(), 44100);
  EXPECT_TRUE(engine.Stop());
  EXPECT_EQ(driver->registrations(), 0);
  done = true;
  input.join();
  output.join();
}

}  // namespace
}  // namespace tvx
