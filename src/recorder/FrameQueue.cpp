/*
 * Passes frame records from capturing threads to one worker that processes them in order. Adding
 * appends under the lock and wakes the worker, which takes one record at a time, while the
 * thinning pass removes some of those still waiting. Stopping refuses new records, lets the worker
 * empty the list or drops the rest, and joins the thread; after that the queue can be started
 * again.
 */
#include "recorder/FrameQueue.h"

#include <system_error>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

namespace tvx::recorder {

namespace {

FrameQueue::ThreadStarter& threadStarter() {
  static FrameQueue::ThreadStarter starter;
  return starter;
}

}  // namespace

void FrameQueue::setThreadStarterForTests(ThreadStarter starter) { threadStarter() = std::move(starter); }

FrameQueue::~FrameQueue() {
  // Destroying a std::thread that is still joinable would terminate the program.
  if (thread_.joinable()) stop(true);
}

bool FrameQueue::start(Callback process, Callback drop, int* error) {
  TVX_ASSERT(!thread_.joinable(), "a frame queue is started once per stop");
  {
    // Set before the thread exists: with exit_ still true from an earlier stop, the new worker
    // would return as soon as it found the list empty.
    std::lock_guard lock(mutex_);
    process_ = std::move(process);
    drop_ = std::move(drop);
    exit_ = false;
    accepting_ = true;
  }
  try {
    std::function<void()> body = [this] {
      workerId_.store(std::this_thread::get_id(), std::memory_order_relaxed);
      run();
    };
    thread_ = threadStarter() ? threadStarter()(std::move(body)) : std::thread(std::move(body));
  } catch (const std::system_error& e) {
    std::lock_guard lock(mutex_);
    // Without a worker nothing would take new records, so add refuses them.
    accepting_ = false;
    logLine(QStringLiteral("ERROR; return code from pthread_create() is %1").arg(e.code().value()));
    if (error) *error = e.code().value();
    return false;
  }
  return true;
}

bool FrameQueue::add(FrameRecord&& record) {
  std::lock_guard lock(mutex_);
  if (!accepting_) return false;
  records_.push_back(std::move(record));
  cv_.notify_one();
  return true;
}

int FrameQueue::dropWithInterval(int interval) {
  // An interval of 0 or less becomes 1, which also avoids a remainder by zero below.
  const size_t n = size_t(std::max(1, interval));
  std::lock_guard lock(mutex_);
  std::deque<FrameRecord> kept;
  int dropped = 0;
  for (size_t i = 0; i < records_.size(); ++i) {
    // With 5 records and an interval of 2, positions 0, 2 and 4 are dropped; 1 and 3 stay in
    // order.
    if (i % n == 0) {
      // Runs with mutex_ held, and the mutex is not recursive: the callback must not call back
      // into add, size or stop.
      if (drop_) drop_(records_[i]);
      ++dropped;
    } else {
      kept.push_back(std::move(records_[i]));
    }
  }
  records_.swap(kept);
  return dropped;
}

void FrameQueue::stop(bool skip) {
  TVX_ASSERT(!isWorkerThread(), "a frame queue is not stopped from its own worker");
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    accepting_ = false;
    exit_ = true;
    if (skip) {
      for (FrameRecord& r : records_)
        if (drop_) drop_(r);
      records_.clear();
    }
    cv_.notify_one();
  }
  // Joined without the lock, since the worker needs it to see exit_ and to take the remaining
  // records.
  thread_.join();
  workerId_.store(std::thread::id(), std::memory_order_relaxed);
  std::lock_guard lock(mutex_);
  // Cleared after the join, because the worker reads process_ for every record it still takes.
  process_ = nullptr;
  drop_ = nullptr;
}

size_t FrameQueue::size() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

void FrameQueue::run() {
  while (true) {
    // Lives for one round, so its buffer is let go before the next wait.
    FrameRecord record;
    Callback process;
    {
      std::unique_lock lock(mutex_);
      // Waits on the current clock, so a test's fake clock knows the worker is at rest.
      Clock::current().wait(lock, cv_, [this] { return !records_.empty() || exit_; });
      // With 3 records queued at a stop without skip, exit_ is already true, but the worker
      // returns after the third.
      if (records_.empty()) return;  // exit asked for and nothing left
      record = std::move(records_.front());
      records_.pop_front();
      process = process_;
    }
    // Outside the lock: producers and the thinning pass never wait for a slow encode.
    if (process) process(record);
  }
}

}  // namespace tvx::recorder
