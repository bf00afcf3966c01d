/*
 * Keeps a sliding window of sound frames in a circular byte buffer, addressed by sample time
 * instead of read and write cursors. A frame's place is its distance from base_ modulo the
 * capacity, so Store and Fetch work out the same byte independently. Store publishes the new end
 * only after the bytes are in place, and Fetch checks its range against the published bounds
 * before copying. Without a capacity, every store is refused.
 */
#include "audio/AudioRingBuffer.h"

#include <algorithm>
#include <cstring>

namespace tvx {

void AudioRingBuffer::Allocate(uint32_t bytesPerFrame, uint32_t capacityFrames) {
  bytesPerFrame_ = bytesPerFrame;
  capacityFrames_ = capacityFrames;
  // Multiplied in 64 bits, since 8 bytes times 2^30 frames would wrap to 0 in 32. An oversized
  // ring is cut to the whole frames that fit.
  const uint64_t bytes = uint64_t(bytesPerFrame) * capacityFrames;
  capacityBytes_ = uint32_t(std::min<uint64_t>(bytes, UINT32_MAX));
  if (capacityBytes_ != bytes) capacityFrames_ = bytesPerFrame ? capacityBytes_ / bytesPerFrame : 0;
  buffer_.assign(capacityBytes_, 0);
  startOffset_ = 0;
  startFrame_ = 0;
  endFrame_ = 0;
  base_ = 0;
  empty_ = true;
}

void AudioRingBuffer::Clear() {
  std::fill(buffer_.begin(), buffer_.end(), uint8_t(0));
  startOffset_ = 0;
  startFrame_ = 0;
  endFrame_ = 0;
  base_ = 0;
  empty_ = true;
}

// Needs t at or after base and a nonzero capacity. With base 1000 and 8 frames of 4 bytes, frame
// 1010 lies 10 % 8 = 2 frames in, at byte 8.
uint32_t AudioRingBuffer::positionOf(int64_t t, int64_t base) const {
  return uint32_t(uint64_t(t - base) % capacityFrames_) * bytesPerFrame_;
}

void AudioRingBuffer::copyIn(uint32_t at, const uint8_t* from, uint32_t bytes) {
  // In a 32-byte ring, 12 bytes at position 24 split into 8 up to the end and 4 from byte 0.
  const uint32_t first = std::min(bytes, capacityBytes_ - at);
  std::memcpy(buffer_.data() + at, from, first);
  if (bytes > first) std::memcpy(buffer_.data(), from + first, bytes - first);
}

void AudioRingBuffer::zero(uint32_t at, uint32_t bytes) {
  const uint32_t first = std::min(bytes, capacityBytes_ - at);
  std::memset(buffer_.data() + at, 0, first);
  if (bytes > first) std::memset(buffer_.data(), 0, bytes - first);
}

void AudioRingBuffer::copyOut(uint32_t at, uint8_t* to, uint32_t bytes) const {
  const uint32_t first = std::min(bytes, capacityBytes_ - at);
  std::memcpy(to, buffer_.data() + at, first);
  if (bytes > first) std::memcpy(to + first, buffer_.data(), bytes - first);
}

bool AudioRingBuffer::Store(const void* data, uint32_t frames, int64_t t) {
  if (frames > capacityFrames_ || capacityBytes_ == 0) return false;
  if (frames == 0) return true;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const int64_t e = t + frames;
  int64_t start = startFrame_.load(std::memory_order_relaxed);
  int64_t end = endFrame_.load(std::memory_order_relaxed);
  uint32_t offset = startOffset_.load(std::memory_order_relaxed);
  const int64_t base = base_.load(std::memory_order_relaxed);
  bool empty = empty_.load(std::memory_order_relaxed);

  if (!empty && t >= end + int64_t(capacityFrames_)) {  // a gap longer than the ring
    Clear();
    empty = true;
  }
  if (empty) {
    std::memcpy(buffer_.data(), bytes, size_t(frames) * bytesPerFrame_);
    startOffset_.store(0, std::memory_order_relaxed);
    startFrame_.store(t, std::memory_order_relaxed);
    base_.store(t, std::memory_order_relaxed);
    endFrame_.store(e, std::memory_order_release);
    // Cleared last, so a fetch that sees a filled ring also sees its bounds.
    empty_.store(false, std::memory_order_release);
    return true;
  }
  if (e <= start) return true;  // wholly before what the ring holds: nothing of it is kept
  if (t < start) {              // keep only the part from startFrame on
    bytes += size_t(start - t) * bytesPerFrame_;
    t = start;
  }
  if (e > end) {
    // The gap is shorter than the ring here, so zeroing wraps at most once.
    if (t > end) zero(positionOf(end, base), uint32_t(t - end) * bytesPerFrame_);
    const int64_t s = e - int64_t(capacityFrames_);
    // With 8 frames held as [0, 8), storing 3 at time 8 gives e = 11 and s = 3: frames 0 to 2 give
    // way.
    if (s > start) {
      // The start moves before the frames below it are overwritten.
      offset = uint32_t((uint64_t(offset) + uint64_t(s - start) * bytesPerFrame_) % capacityBytes_);
      startFrame_.store(s, std::memory_order_release);
      startOffset_.store(offset, std::memory_order_release);
      start = s;
    }
  }
  copyIn(positionOf(t, base), bytes, uint32_t(e - t) * bytesPerFrame_);
  // A store that ends inside the held range overwrites frames in place and leaves the end alone.
  if (e > end) endFrame_.store(e, std::memory_order_release);
  return true;
}

bool AudioRingBuffer::Fetch(void* destination, uint32_t frames, int64_t t) const {
  if (empty_.load(std::memory_order_acquire)) return false;
  const int64_t end = endFrame_.load(std::memory_order_acquire);
  const int64_t start = startFrame_.load(std::memory_order_acquire);
  const int64_t base = base_.load(std::memory_order_acquire);
  if (t < start || t + int64_t(frames) > end || frames == 0) return false;
  copyOut(positionOf(t, base), static_cast<uint8_t*>(destination), frames * bytesPerFrame_);
  return true;
}

}  // namespace tvx
