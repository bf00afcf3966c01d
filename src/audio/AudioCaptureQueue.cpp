/*
 * Passes runs of sound through a byte ring, each as a header followed by its data. head_ and tail_
 * count bytes ever written and read and are reduced to ring positions only when copying. Storing
 * head_ with release publishes a run, and storing tail_ gives its room back. A lost span travels
 * as a byte count in the next header that fits, or through unreportedSilence_ in the final drain.
 */
#include "audio/AudioCaptureQueue.h"

#include <algorithm>
#include <cstring>

namespace tvx {

// The ring gets an eighth more and four headers on top, as room for headers. frameBytes_ is at
// least 1 because push divides by it.
AudioCaptureQueue::AudioCaptureQueue(size_t capacityBytes, uint32_t frameBytes)
    : ring_(capacityBytes + capacityBytes / 8 + 4 * sizeof(Header)), capacity_(capacityBytes),
      frameBytes_(std::max(frameBytes, 1u)) {}

void AudioCaptureQueue::copyIn(size_t at, const void* from, size_t n) {
  // In a ring of 100, 20 bytes at 90 split into 10 at the end and 10 at the start.
  at %= ring_.size();
  const size_t first = std::min(n, ring_.size() - at);
  std::memcpy(ring_.data() + at, from, first);
  if (n > first) std::memcpy(ring_.data(), static_cast<const uint8_t*>(from) + first, n - first);
}

void AudioCaptureQueue::copyOut(size_t at, void* to, size_t n) const {
  at %= ring_.size();
  const size_t first = std::min(n, ring_.size() - at);
  std::memcpy(to, ring_.data() + at, first);
  if (n > first) std::memcpy(static_cast<uint8_t*>(to) + first, ring_.data(), n - first);
}

bool AudioCaptureQueue::write(const Header& h, const void* data) {
  const uint64_t head = head_.load(std::memory_order_relaxed);
  const uint64_t tail = tail_.load(std::memory_order_acquire);
  const size_t need = sizeof(Header) + (h.isSilence ? 0 : h.bytes);
  // A run is stored whole or not at all; head - tail is the room in use.
  if (ring_.size() - (head - tail) < need) return false;
  copyIn(head, &h, sizeof h);
  if (!h.isSilence) copyIn(head + sizeof h, data, h.bytes);
  head_.store(head + need, std::memory_order_release);
  return true;
}

void AudioCaptureQueue::push(const void* data, size_t bytes) {
  // An incomplete last frame is cut off and not counted: with 4-byte frames, 10 bytes become 8.
  bytes -= bytes % frameBytes_;
  if (!bytes) return;
  pushed_.fetch_add(bytes, std::memory_order_acq_rel);
  // Long runs go in pieces, so that one never exceeds what the ring holds.
  const size_t piece = std::max<size_t>(frameBytes_, (capacity_ / 2) / frameBytes_ * frameBytes_);
  for (size_t done = 0; done < bytes;) {
    const size_t n = std::min(piece, bytes - done);
    Header h{pendingSilence_, uint32_t(n), data ? 0u : 1u};
    if (write(h, data ? static_cast<const uint8_t*>(data) + done : nullptr)) {
      pendingSilence_ = 0;
      unreportedSilence_.store(0, std::memory_order_release);
    } else {
      pendingSilence_ += n;
      unreportedSilence_.store(pendingSilence_, std::memory_order_release);
      dropped_.fetch_add(n, std::memory_order_acq_rel);
      overflowed_.store(true, std::memory_order_release);
    }
    done += n;
  }
}

size_t AudioCaptureQueue::drain(const std::function<void(const void* data, size_t bytes)>& sink, bool final) {
  size_t handed = 0;
  auto silence = [&](uint64_t bytes) {
    while (bytes > 0) {
      const size_t n = size_t(std::min<uint64_t>(bytes, 1 << 16));
      if (scratch_.size() < n) scratch_.resize(n);
      std::fill_n(scratch_.data(), n, uint8_t(0));
      sink(scratch_.data(), n);
      handed += n;
      bytes -= n;
    }
  };
  uint64_t tail = tail_.load(std::memory_order_relaxed);
  // Read once, so runs pushed during this drain wait for the next one.
  const uint64_t head = head_.load(std::memory_order_acquire);
  while (tail < head) {
    Header h;
    copyOut(tail, &h, sizeof h);
    silence(h.silenceBefore);
    if (h.isSilence) {
      silence(h.bytes);
      tail += sizeof h;
    } else {
      if (scratch_.size() < h.bytes) scratch_.resize(h.bytes);
      copyOut(tail + sizeof h, scratch_.data(), h.bytes);
      tail += sizeof h + h.bytes;
      tail_.store(tail, std::memory_order_release);  // the room is free again before the sink runs
      sink(scratch_.data(), h.bytes);
      handed += h.bytes;
      continue;
    }
    tail_.store(tail, std::memory_order_release);
  }
  // pendingSilence_ is the producer's and stays set, so a push after a final drain would hand out
  // the same span again.
  if (final) silence(unreportedSilence_.exchange(0, std::memory_order_acq_rel));
  return handed;
}

bool AudioCaptureQueue::takeOverflowNotice() {
  if (noticed_ || !overflowed_.load(std::memory_order_acquire)) return false;
  noticed_ = true;
  return true;
}

}  // namespace tvx
