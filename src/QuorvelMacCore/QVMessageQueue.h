#pragma once
// A producer/consumer queue with one worker thread: any thread appends items, the worker hands
// them to the callbacks oldest first, one at a time. The set-up callback runs on the worker before
// the first item and the tear-down callback on the worker after the last, so a client can keep
// per-thread state between them.
//
// A stop request does not end the worker while items remain (unless pending items are skipped):
// stopProcessing returns after every queued item was processed and tear-down has run.
//
// Subclasses may replace the whole worker loop (processList) and read the protected fields; they
// then follow the same locking rules: mutex_ guards objects_, backgroundThreadWaiting_ and
// exitBackgroundThread_.

#include <QVariant>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/foundation/Object.h"

namespace qv {

class QVMessageQueue : public tvx::Object {
  TVX_OBJECT(QVMessageQueue, tvx::Object)

 public:
  using Callback = std::function<void()>;
  using ItemCallback = std::function<void(const QVariant&)>;

  QVMessageQueue() = default;
  // Destroying a queue whose worker runs stops it (pending items skipped) and joins it.
  ~QVMessageQueue() override;

  // Stores the callbacks (each may be empty), then starts the worker.
  void startProcessingWithTarget(Callback setUp, Callback tearDown, ItemCallback processObject,
                                 ItemCallback dropObject);
  // As above; the drop callback keeps its previous value.
  void startProcessingWithTarget(Callback setUp, Callback tearDown, ItemCallback processObject);
  // Discards items still queued and starts the worker; false (and a log line) when the thread
  // cannot be created. Starting a queue that runs is a programming error.
  bool startProcessing();

  void addObject(const QVariant& item);  // any thread
  // Blocks until the worker has ended. With `skip` the queued items are released unprocessed.
  // Must not be called on the worker thread; a stop without a running worker does nothing.
  void stopProcessingSkipPending(bool skip);
  void stopProcessing() { stopProcessingSkipPending(false); }

  int numberOfObjectsInQueue() const;
  bool isRunning() const;
  bool isWorkerThread() const { return std::this_thread::get_id() == workerId_.load(); }

 protected:
  // The worker loop; runs on the worker thread.
  virtual void processList();
  // One locked step of the loop: marks the worker waiting, waits while the list is empty and no
  // stop was asked for, then takes the oldest item. Exit once a stop finds the list empty.
  enum class Next { Item, Nothing, Exit };
  Next takeNextLocked(std::unique_lock<std::mutex>& lock, QVariant* item);
  virtual void processObject(const QVariant& item);
  virtual void setUp();
  virtual void tearDown();

  mutable std::mutex mutex_;
  std::condition_variable countThresholdCv_;
  std::deque<QVariant> objects_;
  bool backgroundThreadWaiting_ = false;
  bool exitBackgroundThread_ = false;
  Callback setUp_, tearDown_;
  ItemCallback processObject_, dropObject_;

 private:
  std::thread thread_;
  std::atomic<std::thread::id> workerId_{};
};

}  // namespace qv
