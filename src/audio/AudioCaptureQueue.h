#pragma once
// The bounded hand-off of recorded sound from a stream's thread to the main thread: one
// producer pushes byte runs, one consumer drains them, neither blocks or takes a lock. When the
// consumer falls behind and the queue is full, what does not fit is dropped, counted and
// handed out later as silence in its place, so that the recording keeps its length.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace tvx {

class AudioCaptureQueue {
 public:
  // `capacityBytes` of sound (whole frames of `frameBytes`).
  AudioCaptureQueue(size_t capacityBytes, uint32_t frameBytes);

  // Producer. `data` null: that many bytes of silence (a gap in the recording).
  void push(const void* data, size_t bytes);
  // Consumer: hands out every run queued so far, in order, as (data, bytes); a dropped span
  // comes out as zeros where it was lost. `final` (the producer has stopped): a span lost
  // after the last run comes out too. Answers the bytes handed out.
  size_t drain(const std::function<void(const void* data, size_t bytes)>& sink, bool final = false);

  // Bytes ever pushed (the producer's count) and ever dropped.
  uint64_t pushedBytes() const { return pushed_.load(std::memory_order_acquire); }
  uint64_t droppedBytes() const { return dropped_.load(std::memory_order_acquire); }
  // True once, for the first drain that met dropped sound (for one log line).
  bool takeOverflowNotice();

 private:
  struct Header {
    uint64_t silenceBefore;  // bytes lost just before this run
    uint32_t bytes;
    uint32_t isSilence;      // the run is a gap: no data follows
  };
  bool write(const Header& h, const void* data);
  void copyIn(size_t at, const void* from, size_t n);
  void copyOut(size_t at, void* to, size_t n) const;

  std::vector<uint8_t> ring_;  // the sound and a header per run
  size_t capacity_;
  uint32_t frameBytes_;
  std::atomic<uint64_t> head_{0};  // bytes written (producer)
  std::atomic<uint64_t> tail_{0};  // bytes read (consumer)
  uint64_t pendingSilence_ = 0;    // producer: dropped since the last run that fitted
  std::atomic<uint64_t> unreportedSilence_{0};  // dropped and not yet followed by a run
  std::atomic<uint64_t> pushed_{0}, dropped_{0};
  std::atomic<bool> overflowed_{false};
  bool noticed_ = false;
  std::vector<uint8_t> scratch_;  // consumer
};

}  // namespace tvx
