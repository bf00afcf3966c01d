#pragma once
// What the machine gives a thread of normal priority, measured beside a timed test: a thread
// that asks to wake every millisecond and keeps the longest it waited past that. On an idle
// machine that is well under a millisecond; on a loaded one it is how long a thread that became
// ready (a program's main thread getting a message, a thread just made) may wait for a
// processor, which a timing bound has to allow for each such hand-over it depends on.
//
//   SchedulingProbe probe(1.0);     // measures from here, for a second (or until stop())
//   ... the timed work ...
//   const double slack = probe.longestDelay();  // seconds
//
// With a stall length, it also counts the wake-ups that came at least that late: each is a time
// the machine held a ready thread back that long (stalls()).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace tvx::test {

class SchedulingProbe {
 public:
  explicit SchedulingProbe(double seconds = 1e9, double stallSeconds = 1e9)
      : thread_([this, seconds, stallSeconds] {
          using clock = std::chrono::steady_clock;
          constexpr auto kStep = std::chrono::milliseconds(1);
          const auto end = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
          auto due = clock::now() + kStep;
          while (!stop_.load(std::memory_order_relaxed) && due < end) {
            std::this_thread::sleep_until(due);
            const auto now = clock::now();
            const int64_t late = std::chrono::duration_cast<std::chrono::microseconds>(now - due).count();
            if (late > longest_.load(std::memory_order_relaxed)) longest_.store(late, std::memory_order_relaxed);
            if (double(late) / 1e6 >= stallSeconds) stalls_.fetch_add(1, std::memory_order_relaxed);
            due = now + kStep;
          }
        }) {}
  ~SchedulingProbe() { stop(); }
  SchedulingProbe(const SchedulingProbe&) = delete;
  SchedulingProbe& operator=(const SchedulingProbe&) = delete;

  // Ends the measurement (what longestDelay says stays).
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // The longest a wake-up came late so far, in seconds.
  double longestDelay() const { return double(longest_.load(std::memory_order_relaxed)) / 1e6; }
  // How many wake-ups came at least the stall length late.
  int stalls() const { return stalls_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> longest_{0};
  std::atomic<int> stalls_{0};
  std::thread thread_;
};

}  // namespace tvx::test
