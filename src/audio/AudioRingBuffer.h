#pragma once
// A ring of sound frames stamped with sample times: the pass-through engine's input callback
// stores each buffer at its sample time, and the output callback fetches the frames it plays a
// fixed distance behind. One thread stores and one fetches; neither takes a lock (the engine
// orders them through its own handshake and keeps the fetch window well behind the store).
//
// The ring holds the frames [startFrame, endFrame), at most capacityFrames of them. A store
// past the end zero-fills the gap, a gap longer than the ring empties it first, and a store
// beginning before startFrame keeps only its part from startFrame on. A fetch of frames not
// wholly held copies nothing.

#include <atomic>
#include <cstdint>
#include <vector>

namespace tvx {

class AudioRingBuffer {
 public:
  AudioRingBuffer() = default;
  AudioRingBuffer(uint32_t bytesPerFrame, uint32_t capacityFrames) { Allocate(bytesPerFrame, capacityFrames); }

  // Sets the sizes and makes a zero-filled, empty ring (an old one is freed).
  void Allocate(uint32_t bytesPerFrame, uint32_t capacityFrames);
  // Zero-fills the ring and empties it.
  void Clear();
  // False (nothing stored) when `frames` exceeds the capacity.
  bool Store(const void* data, uint32_t frames, int64_t startTime);
  // False (the destination untouched) when [startTime, startTime + frames) is not all held.
  bool Fetch(void* destination, uint32_t frames, int64_t startTime) const;

  uint32_t bytesPerFrame() const { return bytesPerFrame_; }
  uint32_t capacityFrames() const { return capacityFrames_; }
  uint32_t capacityBytes() const { return capacityBytes_; }
  uint32_t startOffset() const { return startOffset_.load(std::memory_order_acquire); }
  int64_t startFrame() const { return startFrame_.load(std::memory_order_acquire); }
  int64_t endFrame() const { return endFrame_.load(std::memory_order_acquire); }
  bool isEmpty() const { return empty_.load(std::memory_order_acquire); }

 private:
  // Byte position of frame t in the buffer. Frames keep their place from the store that filled
  // the empty ring (`base_`, at byte 0) on, so the position needs no second value that a
  // fetching thread could read out of step with the first.
  uint32_t positionOf(int64_t t, int64_t base) const;
  // Copies `bytes` into the ring at byte position `at`, wrapping at the end.
  void copyIn(uint32_t at, const uint8_t* from, uint32_t bytes);
  void zero(uint32_t at, uint32_t bytes);
  void copyOut(uint32_t at, uint8_t* to, uint32_t bytes) const;

  uint32_t bytesPerFrame_ = 0;
  uint32_t capacityFrames_ = 0;
  uint32_t capacityBytes_ = 0;
  std::vector<uint8_t> buffer_;
  // Written by the storing thread only; read by the fetching one. An explicit empty flag,
  // since a sample time of 0 is a real time (a stream's first frame).
  std::atomic<uint32_t> startOffset_{0};
  std::atomic<int64_t> startFrame_{0};
  std::atomic<int64_t> endFrame_{0};
  std::atomic<int64_t> base_{0};
  std::atomic<bool> empty_{true};
};

}  // namespace tvx
