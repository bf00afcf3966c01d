#pragma once
// Marks where one thread hands memory to another through a queue the thread sanitizer cannot
// see into (Qt's event queue and its semaphores lock with futexes of an uninstrumented
// library). The sending thread calls handOffRelease(key) once everything it passes is
// written, the receiving thread handOffAcquire(key) before it reads any of it: the sanitizer
// then orders the two as a lock would. `key` is any address both threads agree on, alive on
// both sides of the hand-off. Without the thread sanitizer both calls compile to nothing.

#if defined(__SANITIZE_THREAD__)
#define TVX_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TVX_THREAD_SANITIZER 1
#endif
#endif

#ifdef TVX_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

#include <optional>
#include <type_traits>
#include <utility>

namespace tvx {

inline void handOffRelease(const void* key) {
#ifdef TVX_THREAD_SANITIZER
  __tsan_release(const_cast<void*>(key));
#else
  (void)key;
#endif
}

inline void handOffAcquire(const void* key) {
#ifdef TVX_THREAD_SANITIZER
  __tsan_acquire(const_cast<void*>(key));
#else
  (void)key;
#endif
}

// Work handed to another thread through a queue that moves it (QMetaObject::invokeMethod with a
// functor, say): every move into its place marks the hand-off, so the last copy, the one the
// receiving thread runs, carries everything the sender wrote. The work runs, and what it
// captured is destroyed, on the receiving thread; the queue may free the emptied wrapper on
// either thread. `finished`, when given, is marked once the work has run, for a sender that
// waits to read its results (handOffAcquire(finished) after the wait).
template <class F>
class HandedOff {
 public:
  explicit HandedOff(F work, const void* finished = nullptr) : work_(std::move(work)), finished_(finished) {}
  HandedOff(HandedOff&& other) noexcept : work_(std::move(other.work_)), finished_(other.finished_) {
    other.work_.reset();
    handOffRelease(this);
  }
  HandedOff(const HandedOff&) = delete;
  HandedOff& operator=(const HandedOff&) = delete;
  HandedOff& operator=(HandedOff&&) = delete;
  ~HandedOff() { handOffAcquire(this); }

  void operator()() {
    handOffAcquire(this);
    if (std::optional<F> work = std::move(work_)) {
      work_.reset();
      (*work)();
    }
    if (finished_) handOffRelease(finished_);
    handOffRelease(this);
  }

 private:
  std::optional<F> work_;
  const void* finished_;
};

template <class F>
HandedOff<std::decay_t<F>> handedOff(F&& work, const void* finished = nullptr) {
  return HandedOff<std::decay_t<F>>(std::forward<F>(work), finished);
}

}  // namespace tvx
