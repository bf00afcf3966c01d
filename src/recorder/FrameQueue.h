#pragma once
// The frames a video recorder's capture side hands to its encoding worker, and the worker's
// queue.
//
// A FrameRecord carries one filled buffer with what the encoder needs to know of it; the queue
// owns the records until the worker takes one (oldest first) or the thinning pass drops one.
// The worker takes a record off the list before it runs it, outside the queue's lock: a capture
// thread queues its next frame while the previous one is encoded, and the thinning pass never
// touches the record being encoded because it is no longer in the list. Every record leaves the
// queue exactly once, through the process or the drop callback, so buffers and counts are given
// back once.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/movie/FrameBuffer.h"

namespace tvx::recorder {

// Rows of a picture counted from its top: [first, end). Empty when first >= end.
struct LineRange {
  int first = 0;
  int end = 0;

  static LineRange all(int height) { return {0, height}; }
  bool isEmpty() const { return first >= end; }
  bool covers(int height) const { return first <= 0 && end >= height; }
  // The smallest range holding both.
  LineRange united(const LineRange& other) const {
    if (isEmpty()) return other;
    if (other.isEmpty()) return *this;
    return {std::min(first, other.first), std::max(end, other.end)};
  }
  LineRange clipped(int height) const { return {std::max(0, first), std::min(end, height)}; }
  bool operator==(const LineRange& o) const {
    return (isEmpty() && o.isEmpty()) || (first == o.first && end == o.end);
  }
};

struct FrameRecord {
  FrameBufferRef buffer;   // the filled buffer; back to its pool when the record lets it go
  uint32_t timeStamp = 0;  // capture time in 1/600 s since the time origin
  size_t bytes = 0;        // the buffer's memory, counted against the pipeline's
  int width = 0;           // the width to encode (the flipping encode crops to it); 0: the buffer's
  bool flipped = false;    // rows stored bottom-up that the flipping encode turns upright
  // Rows of the (upright) picture that may differ from the frame this recorder queued before;
  // rows outside it are the same. The whole picture unless the capture side knows better.
  LineRange damagedLines{0, 1 << 30};
  // For a recorder that leaves out frames showing nothing new (skipsUnchangedFrames): whether
  // such a frame stands for a state of the screen that was gone when it was read (counted as
  // lost while capture was busy) rather than for a change that showed nothing new (no frame).
  bool staleIfUnchanged = false;
};

class FrameQueue {
 public:
  using Callback = std::function<void(FrameRecord&)>;
  FrameQueue() = default;
  ~FrameQueue();  // stops a running worker, dropping what is queued
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  // Starts the worker: `process` runs for each record in queue order, `drop` for each record
  // that leaves unprocessed (thinning, a stop that skips). False (and a log line) when the
  // thread cannot be made, with the system's error number in `error`.
  bool start(Callback process, Callback drop, int* error = nullptr);
  bool isRunning() const { return thread_.joinable(); }
  // Appends a record (any thread). False after a stop, until the next start: the record stays
  // the caller's. Records added before the first start wait for it.
  bool add(FrameRecord&& record);
  // Drops the records at positions 0, n, 2n, ... (n below 1 counts as 1: every record goes),
  // each through the drop callback under the queue's lock. Answers how many were dropped.
  int dropWithInterval(int interval);
  // Ends the worker: every queued record is still processed, or with `skip` dropped. Returns
  // when the worker has ended; must not be called on the worker.
  void stop(bool skip = false);
  size_t size() const;
  bool isWorkerThread() const { return std::this_thread::get_id() == workerId_.load(std::memory_order_relaxed); }

  // Makes the worker threads of every queue from here on (none: std::thread). A test's starter
  // throws std::system_error as std::thread does when the system has no thread to give.
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;
  static void setThreadStarterForTests(ThreadStarter starter);

 private:
  void run();
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<FrameRecord> records_;
  bool exit_ = false;
  bool accepting_ = true;
  Callback process_, drop_;
  std::thread thread_;
  // Set by the worker as it starts and cleared after it ended, read from any thread: only the
  // worker itself can find its own id there.
  std::atomic<std::thread::id> workerId_{};
};

}  // namespace tvx::recorder
