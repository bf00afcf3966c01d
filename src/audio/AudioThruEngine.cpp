#include "audio/AudioThruEngine.h"

#include <algorithm>
#include <cstring>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

namespace tvx {

AudioThruEngine::AudioThruEngine(std::shared_ptr<AudioIODriver> driver) : driver_(std::move(driver)) {
  for (uint32_t c = 0; c < kMaxChannels; ++c) channelMap_[c] = c;
}

AudioThruEngine::~AudioThruEngine() { Stop(); }

bool AudioThruEngine::SetDevices(AudioDeviceID input, AudioDeviceID output, double inputSampleRate,
                                 double outputSampleRate, uint32_t inputBufferFrames, uint32_t outputBufferFrames,
                                 uint32_t inputBytesPerFrame, uint32_t outputBytesPerFrame, uint32_t inputSafetyOffset,
                                 uint32_t outputSafetyOffset, uint32_t inputChannels, uint32_t outputChannels) {
  Stop();
  inputDevice_ = input;
  outputDevice_ = output;
  inputSampleRate_ = inputSampleRate;
  outputSampleRate_ = outputSampleRate;
  inputBufferFrames_ = inputBufferFrames;
  outputBufferFrames_ = outputBufferFrames;
  inputBytesPerFrame_ = inputBytesPerFrame;
  outputBytesPerFrame_ = outputBytesPerFrame;
  inputSafetyOffset_ = inputSafetyOffset;
  outputSafetyOffset_ = outputSafetyOffset;
  inputChannels_ = inputChannels;
  outputChannels_ = outputChannels;
  ring_.Clear();
  return Start();
}

void AudioThruEngine::computeThruOffsetLocked() {
  thruOffsetFrames_ = int32_t(inputSafetyOffset_ + inputBufferFrames_ + outputSafetyOffset_ + outputBufferFrames_) +
                      extraLatencyFrames_;
  inputToOutputOffset_ = thruOffsetFrames_.load() + ioSampleDelta_.load();
}

bool AudioThruEngine::waitForStates(int state, double pollSeconds) {
  Clock& clock = Clock::current();
  const double deadline = clock.now() + kHandshakeSeconds;
  while (inputProcState_.load() != state || outputProcState_.load() != state) {
    const double now = clock.now();
    if (now >= deadline) return false;
    clock.sleepUntil(std::min(now + pollSeconds, deadline));
  }
  return true;
}

void AudioThruEngine::removeProcs() {
  // Removing a registration waits for its callback, so nothing runs on the buffers after this.
  if (inputProcID_) driver_->destroyIOProc(inputProcID_);
  if (outputProcID_) driver_->destroyIOProc(outputProcID_);
  inputProcID_ = outputProcID_ = 0;
}

bool AudioThruEngine::Start() {
  if (running_) return true;
  if (!driver_) {
    logLine(QStringLiteral("AudioThruEngine: no sound driver"));
    return false;
  }
  // The callbacks add 32-bit float samples, interleaved.
  if (!inputChannels_ || !outputChannels_ || inputBytesPerFrame_ != inputChannels_ * sizeof(float) ||
      outputBytesPerFrame_ != outputChannels_ * sizeof(float)) {
    logLine(QStringLiteral("AudioThruEngine: unusable formats (%1 channels in %2 bytes, %3 channels in %4 bytes)")
                .arg(inputChannels_).arg(inputBytesPerFrame_).arg(outputChannels_).arg(outputBytesPerFrame_));
    return false;
  }
  // The ring holds two seconds of input.
  const double ringFrames = std::clamp(2.0 * inputSampleRate_, 0.0, 4294967295.0);
  ring_.Allocate(inputBytesPerFrame_, uint32_t(ringFrames));
  ringSampleRate_ = inputSampleRate_;
  workFrames_ = std::max({inputBufferFrames_, outputBufferFrames_, 1024u});
  workBuffer_.assign(size_t(workFrames_) * inputChannels_, 0.0f);
  missesInRow_ = 0;
  lagsInRow_ = 0;
  cycle_ = 0;
  lastMissCycle_ = INT64_MIN / 2;
  playedEnd_ = INT64_MIN;
  ioSampleDelta_ = 0;
  computeThruOffsetLocked();
  running_ = true;
  inputProcState_ = kStarting;
  outputProcState_ = kStarting;

  OSStatus status = driver_->createIOProc(inputDevice_, true, {inputSampleRate_, inputChannels_, inputBufferFrames_},
                                          &AudioThruEngine::InputIOProc, this, &inputProcID_);
  if (status == kAudioNoError) status = driver_->start(inputProcID_);
  if (status == kAudioNoError)
    status = driver_->createIOProc(outputDevice_, false, {outputSampleRate_, outputChannels_, outputBufferFrames_},
                                   &AudioThruEngine::OutputIOProc, this, &outputProcID_);
  if (status == kAudioNoError) status = driver_->start(outputProcID_);
  const bool answered = status == kAudioNoError && waitForStates(kRunning, 0.001);
  if (!answered) {
    if (status != kAudioNoError)
      logCallError("AudioThruEngine::Start", status);
    else
      logLine(QStringLiteral("AudioThruEngine: the devices did not start within %1 s").arg(kHandshakeSeconds));
    running_ = false;
    removeProcs();
    inputProcState_ = kIdle;
    outputProcState_ = kIdle;
    workBuffer_.clear();
    thruOffsetFrames_ = 0;
    inputToOutputOffset_ = 0;
    return false;
  }
  return true;
}

bool AudioThruEngine::Stop() {
  if (!running_) return false;
  running_ = false;
  inputProcState_ = kStopRequested;
  outputProcState_ = kStopRequested;
  if (!waitForStates(kIdle, 0.005))
    logLine(QStringLiteral("AudioThruEngine: the devices did not stop within %1 s").arg(kHandshakeSeconds));
  removeProcs();
  inputProcState_ = kIdle;
  outputProcState_ = kIdle;
  workBuffer_.clear();
  return true;
}

void AudioThruEngine::SetBufferSize(uint32_t frames) {
  defaultBufferFrames_ = frames;
  if (Stop()) Start();
}

void AudioThruEngine::SetExtraLatency(int32_t frames) {
  extraLatencyFrames_ = frames;
  if (running_) computeThruOffsetLocked();
}

void AudioThruEngine::ComputeThruOffset() {
  if (running_) {
    computeThruOffsetLocked();
  } else {
    thruOffsetFrames_ = 0;
    inputToOutputOffset_ = 0;
  }
}

void AudioThruEngine::SetInputDevice(AudioDeviceID device) {
  const bool wasRunning = Stop();
  inputDevice_ = device;
  if (wasRunning) Start();
}

void AudioThruEngine::SetOutputDevice(AudioDeviceID device) {
  const bool wasRunning = Stop();
  outputDevice_ = device;
  if (wasRunning) Start();
}

// ---- callbacks -------------------------------------------------------------------------------

OSStatus AudioThruEngine::InputIOProc(AudioDeviceID, const AudioTimeStamp*, const AudioBufferList* inputData,
                                      const AudioTimeStamp* inputTime, AudioBufferList*, const AudioTimeStamp*,
                                      void* clientData) {
  return static_cast<AudioThruEngine*>(clientData)->input(inputData, inputTime);
}

OSStatus AudioThruEngine::OutputIOProc(AudioDeviceID, const AudioTimeStamp*, const AudioBufferList*,
                                       const AudioTimeStamp*, AudioBufferList* outputData,
                                       const AudioTimeStamp* outputTime, void* clientData) {
  return static_cast<AudioThruEngine*>(clientData)->output(outputData, outputTime);
}

OSStatus AudioThruEngine::OutputIOProc16(AudioDeviceID device, const AudioTimeStamp* now,
                                         const AudioBufferList* inputData, const AudioTimeStamp* inputTime,
                                         AudioBufferList* outputData, const AudioTimeStamp* outputTime,
                                         void* clientData) {
  return OutputIOProc(device, now, inputData, inputTime, outputData, outputTime, clientData);
}

OSStatus AudioThruEngine::input(const AudioBufferList* data, const AudioTimeStamp* time) {
  const int state = inputProcState_.load(std::memory_order_acquire);
  if (state == kStopRequested) {
    driver_->stop(inputProcID_);
    inputProcState_.store(kIdle, std::memory_order_release);
    return 0;
  }
  if (state != kStarting && state != kRunning) return 0;
  if (data && data->mNumberBuffers > 0 && time && inputBytesPerFrame_) {
    const AudioBuffer& b = data->mBuffers[0];
    // The frames the buffer holds: a stream's buffers need not all be of the nominal size.
    const uint32_t frames = b.mDataByteSize / inputBytesPerFrame_;
    lastInputSampleTime_.store(time->mSampleTime, std::memory_order_release);
    if (b.mData && ring_.Store(b.mData, frames, int64_t(time->mSampleTime)))
      lastInputEnd_.store(time->mSampleTime + frames, std::memory_order_release);
  }
  // Running is declared after the first store, so that the output's first look at the input's
  // time sees this buffer's.
  if (state == kStarting) inputProcState_.store(kRunning, std::memory_order_release);
  return 0;
}

OSStatus AudioThruEngine::output(AudioBufferList* data, const AudioTimeStamp* time) {
  const int state = outputProcState_.load(std::memory_order_acquire);
  if (state == kStopRequested) {
    driver_->stop(outputProcID_);
    outputProcState_.store(kIdle, std::memory_order_release);
    return 0;
  }
  if (!time || !data) return 0;
  if (state == kStarting) {
    // Nothing is mixed in the first cycle: it only measures the distance of the two clocks.
    if (inputProcState_.load(std::memory_order_acquire) == kRunning) {
      // A stream's first cycle can be longer than the others (the server fills its whole queue
      // at once): the clocks' distance is taken as of a cycle of the nominal size that ends
      // where this one does, as every later cycle will.
      const uint32_t firstFrames =
          data->mNumberBuffers && data->mBuffers[0].mNumberChannels
              ? data->mBuffers[0].mDataByteSize / (data->mBuffers[0].mNumberChannels * uint32_t(sizeof(float)))
              : 0;
      const double steadyStart = time->mSampleTime + double(firstFrames) - double(outputBufferFrames_);
      ioSampleDelta_ = std::max(time->mSampleTime, steadyStart) - lastInputSampleTime_.load(std::memory_order_acquire);
      inputToOutputOffset_ = thruOffsetFrames_.load() + ioSampleDelta_.load();
      outputProcState_.store(kRunning, std::memory_order_release);
    }
    return 0;
  }
  if (state != kRunning || muted_.load() || !thruEnabled_.load() || data->mNumberBuffers == 0) return 0;
  const AudioBuffer& first = data->mBuffers[0];
  if (!first.mNumberChannels) return 0;
  // This cycle's own frame count.
  const uint32_t frames = first.mDataByteSize / (first.mNumberChannels * sizeof(float));
  const int64_t start = int64_t(time->mSampleTime - inputToOutputOffset_.load());
  bool missed = false;
  for (uint32_t done = 0; done < frames;) {
    const uint32_t n = std::min(frames - done, workFrames_);
    const int64_t t = start + done;
    if (ring_.Fetch(workBuffer_.data(), n, t)) {
      // Frames already played (the read position went back when re-centred) stay silent.
      if (t < playedEnd_) {
        const uint32_t again = uint32_t(std::min<int64_t>(playedEnd_ - t, n));
        std::fill_n(workBuffer_.data(), size_t(again) * inputChannels_, 0.0f);
      }
      playedEnd_ = std::max(playedEnd_, t + n);
      mix(data, done, n);
    } else {
      missed = true;  // silence: the output buffers keep what they hold
    }
    done += n;
  }
  // Puts the read position at the nominal distance behind the input's newest buffer.
  auto recentre = [&] {
    inputToOutputOffset_ = double(thruOffsetFrames_.load()) + (time->mSampleTime - lastInputSampleTime_.load(std::memory_order_acquire));
    recentrings_.fetch_add(1, std::memory_order_relaxed);
  };
  ++cycle_;
  if (missed) {
    missedFetches_.fetch_add(1, std::memory_order_relaxed);
    // Misses close together count as in a row: with output cycles shorter than the input's,
    // every other cycle can miss.
    if (cycle_ - lastMissCycle_ > kMissWindowCycles) missesInRow_ = 0;
    lastMissCycle_ = cycle_;
    if (++missesInRow_ >= kMissesBeforeRecentre && !ring_.isEmpty()) {
      // The output ran ahead of the input (the clocks drifted, or input came late): back to the
      // nominal distance behind the newest input.
      recentre();
      missesInRow_ = 0;
    }
  } else {
    // The other way of drifting, or input that came in a burst after the clocks were measured:
    // the read position lags ever further behind the newest input, and what is heard with it.
    // Once it has lagged by more than the distance and a buffer of each side (the two streams'
    // cycles need not line up, and the input may come a buffer early) for a while, it is put
    // back at the distance; the frames passed over are not played.
    const double lag = lastInputEnd_.load(std::memory_order_acquire) - double(start + int64_t(frames));
    if (lag > double(thruOffsetFrames_.load()) + double(inputBufferFrames_ + outputBufferFrames_)) {
      if (++lagsInRow_ >= kLagCyclesBeforeRecentre) {
        recentre();
        lagsInRow_ = 0;
      }
    } else {
      lagsInRow_ = 0;
    }
  }
  return 0;
}

void AudioThruEngine::mix(AudioBufferList* data, uint32_t firstFrame, uint32_t frames) {
  const uint32_t channels = std::min(inputChannels_, kMaxChannels);
  for (uint32_t c = 0; c < channels; ++c) {
    const uint32_t o = channelMap_[c];
    uint32_t before = 0;
    for (uint32_t b = 0; b < data->mNumberBuffers; ++b) {
      AudioBuffer& buffer = data->mBuffers[b];
      const uint32_t n = buffer.mNumberChannels;
      if (o >= before && o < before + n && buffer.mData) {
        const uint32_t k = o - before;
        const uint32_t bufferFrames = buffer.mDataByteSize / (n * sizeof(float));
        auto* out = static_cast<float*>(buffer.mData);
        for (uint32_t f = 0; f < frames && firstFrame + f < bufferFrames; ++f)
          out[(firstFrame + f) * n + k] += workBuffer_[size_t(f) * inputChannels_ + c];
        break;
      }
      before += n;
    }
  }
}

}  // namespace tvx
