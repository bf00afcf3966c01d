#pragma once
// Copies the sound of one input device to one output device in real time: while a recording
// takes the system's sound into our system-audio device, the user still hears it on the
// output that was the default. The input callback stores each recorded buffer in a ring at
// its sample time; the output callback fetches the frames a fixed distance behind its own
// sample time and adds them into its buffers through a channel map.
//
// The callbacks run on the driver's threads and take no lock: the ring's bounds and the two
// handshake states are atomics. `Start`, `Stop` and `SetDevices` run on the caller's thread
// and wait for the callbacks' answers at most kHandshakeSeconds on the current clock.
//
// Two faults of the plain design are mended here: a fetch outside the ring plays silence (the
// old content repeated would buzz), and when the two clocks drift apart the read position is
// put back at the nominal distance behind the input: after kMissesBeforeRecentre misses in a
// row (the output runs faster; misses at most kMissWindowCycles apart count as in a row, since
// with output cycles shorter than the input's only every other one may miss), never playing a
// frame twice, and after kLagCyclesBeforeRecentre
// cycles that lag by more than that distance and a buffer of each side further (the output runs
// slower, or the input came in a burst), so that the delay does not grow until the ring runs
// out.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/AudioRingBuffer.h"
#include "platform/audio/AudioIODriver.h"

namespace tvx {

class AudioThruEngine {
 public:
  static constexpr double kHandshakeSeconds = 2.0;
  static constexpr int kMissesBeforeRecentre = 2;
  static constexpr int kMissWindowCycles = 4;
  // Output cycles in a row that lag too far behind the input before the read position is put
  // back at the nominal distance.
  static constexpr int kLagCyclesBeforeRecentre = 8;
  static constexpr uint32_t kMaxChannels = 16;
  // Proc states.
  enum : int { kIdle = 0, kStarting = 1, kRunning = 2, kStopRequested = 3 };

  explicit AudioThruEngine(std::shared_ptr<AudioIODriver> driver = AudioIODriver::current());
  ~AudioThruEngine();
  AudioThruEngine(const AudioThruEngine&) = delete;
  AudioThruEngine& operator=(const AudioThruEngine&) = delete;

  // Stops a running engine, stores the values, clears the ring and starts. Answers Start's.
  bool SetDevices(AudioDeviceID input, AudioDeviceID output, double inputSampleRate, double outputSampleRate,
                  uint32_t inputBufferFrames, uint32_t outputBufferFrames, uint32_t inputBytesPerFrame,
                  uint32_t outputBytesPerFrame, uint32_t inputSafetyOffset, uint32_t outputSafetyOffset,
                  uint32_t inputChannels, uint32_t outputChannels);
  // True when running at the end (also when it already was). False when a callback did not
  // answer within the bound: what was started is undone and one line is logged.
  bool Start();
  // False when not running.
  bool Stop();

  static OSStatus InputIOProc(AudioDeviceID device, const AudioTimeStamp* now, const AudioBufferList* inputData,
                              const AudioTimeStamp* inputTime, AudioBufferList* outputData,
                              const AudioTimeStamp* outputTime, void* clientData);
  static OSStatus OutputIOProc(AudioDeviceID device, const AudioTimeStamp* now, const AudioBufferList* inputData,
                               const AudioTimeStamp* inputTime, AudioBufferList* outputData,
                               const AudioTimeStamp* outputTime, void* clientData);
  // A second output callback with the same effect, never registered.
  static OSStatus OutputIOProc16(AudioDeviceID device, const AudioTimeStamp* now, const AudioBufferList* inputData,
                                 const AudioTimeStamp* inputTime, AudioBufferList* outputData,
                                 const AudioTimeStamp* outputTime, void* clientData);

  // Operations of the full engine that nothing in the program calls.
  bool MatchSampleRate(bool) { return false; }
  uint32_t GetOutputNchnls() const { return 0; }
  void SetBufferSize(uint32_t frames);
  void SetExtraLatency(int32_t frames);
  void ComputeThruOffset();
  void SetInputDevice(AudioDeviceID device);
  void SetOutputDevice(AudioDeviceID device);

  bool running() const { return running_.load(); }
  bool isMuted() const { return muted_.load(); }
  void setMuted(bool muted) { muted_ = muted; }
  bool thruEnabled() const { return thruEnabled_.load(); }
  void setThruEnabled(bool enabled) { thruEnabled_ = enabled; }
  int32_t thruOffsetFrames() const { return thruOffsetFrames_.load(); }
  double inputToOutputOffset() const { return inputToOutputOffset_.load(); }
  double ringSampleRate() const { return ringSampleRate_; }
  uint32_t defaultBufferFrames() const { return defaultBufferFrames_; }
  int32_t extraLatencyFrames() const { return extraLatencyFrames_; }
  const AudioRingBuffer& ringBuffer() const { return ring_; }
  // Output channel of each input channel; set only while stopped.
  std::array<uint32_t, kMaxChannels>& channelMap() { return channelMap_; }
  int inputProcState() const { return inputProcState_.load(); }
  int outputProcState() const { return outputProcState_.load(); }
  // Output cycles that found nothing to play, and re-centrings of the read position.
  uint64_t missedFetches() const { return missedFetches_.load(); }
  uint64_t recentrings() const { return recentrings_.load(); }

 private:
  void computeThruOffsetLocked();
  // Waits (bounded) until both proc states equal `state`; false at the bound.
  bool waitForStates(int state, double pollSeconds);
  void removeProcs();
  OSStatus input(const AudioBufferList* data, const AudioTimeStamp* time);
  OSStatus output(AudioBufferList* data, const AudioTimeStamp* time);
  void mix(AudioBufferList* data, uint32_t firstFrame, uint32_t frames);

  std::shared_ptr<AudioIODriver> driver_;
  std::vector<float> workBuffer_;  // one fetch of frames, made at start
  uint32_t workFrames_ = 0;
  AudioDeviceID inputDevice_ = 0, outputDevice_ = 0;
  double inputSampleRate_ = 0, outputSampleRate_ = 0;
  uint32_t inputBufferFrames_ = 0, outputBufferFrames_ = 0;
  uint32_t inputBytesPerFrame_ = 0, outputBytesPerFrame_ = 0;
  uint32_t inputSafetyOffset_ = 0, outputSafetyOffset_ = 0;
  uint32_t inputChannels_ = 0, outputChannels_ = 0;
  std::atomic<bool> running_{false};
  std::atomic<bool> muted_{false};
  std::atomic<bool> thruEnabled_{true};
  std::atomic<int> inputProcState_{kIdle}, outputProcState_{kIdle};
  std::atomic<double> lastInputSampleTime_{0};
  std::atomic<double> lastInputEnd_{0};  // sample time after the last stored frame
  std::atomic<double> ioSampleDelta_{0};  // written by the output callback at its first run
  uint32_t defaultBufferFrames_ = 512;
  int32_t extraLatencyFrames_ = 0;
  std::atomic<int32_t> thruOffsetFrames_{0};
  double ringSampleRate_ = 0;
  std::atomic<double> inputToOutputOffset_{0};
  AudioRingBuffer ring_{4, 88200};
  std::array<uint32_t, kMaxChannels> channelMap_{};
  AudioDeviceIOProcID inputProcID_ = 0, outputProcID_ = 0;
  // Output callback only.
  int missesInRow_ = 0;  // misses at most kMissWindowCycles apart
  int64_t cycle_ = 0, lastMissCycle_ = 0;
  int lagsInRow_ = 0;
  int64_t playedEnd_ = INT64_MIN;  // input time after the last frame played
  std::atomic<uint64_t> missedFetches_{0}, recentrings_{0};
};

}  // namespace tvx
