#include "QuorvelMacCore/QVMessageQueue.h"

#include <system_error>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

namespace qv {

TVX_DEFINE_CLASS(QVMessageQueue) {}

QVMessageQueue::~QVMessageQueue() {
  if (thread_.joinable()) stopProcessingSkipPending(true);
}

void QVMessageQueue::startProcessingWithTarget(Callback setUp, Callback tearDown, ItemCallback processObject,
                                               ItemCallback dropObject) {
  dropObject_ = std::move(dropObject);
  startProcessingWithTarget(std::move(setUp), std::move(tearDown), std::move(processObject));
}

void QVMessageQueue::startProcessingWithTarget(Callback setUp, Callback tearDown, ItemCallback processObject) {
  setUp_ = std::move(setUp);
  tearDown_ = std::move(tearDown);
  processObject_ = std::move(processObject);
  startProcessing();
}

bool QVMessageQueue::startProcessing() {
  TVX_ASSERT(!thread_.joinable(), "a message queue is started once per stop");
  {
    std::lock_guard lock(mutex_);
    backgroundThreadWaiting_ = false;
    exitBackgroundThread_ = false;
    objects_.clear();
  }
  try {
    thread_ = std::thread([this] {
      workerId_ = std::this_thread::get_id();
      processList();
    });
  } catch (const std::system_error& e) {
    tvx::logLine(QStringLiteral("ERROR; return code from pthread_create() is %1").arg(e.code().value()));
    return false;
  }
  return true;
}

void QVMessageQueue::addObject(const QVariant& item) {
  std::lock_guard lock(mutex_);
  objects_.push_back(item);
  if (backgroundThreadWaiting_) countThresholdCv_.notify_one();
}

void QVMessageQueue::stopProcessingSkipPending(bool skip) {
  TVX_ASSERT(!isWorkerThread(), "a message queue is not stopped from its own worker thread");
  if (!thread_.joinable()) return;  // not running, or already stopped
  std::deque<QVariant> skipped;
  {
    std::lock_guard lock(mutex_);
    exitBackgroundThread_ = true;
    if (skip) skipped.swap(objects_);
    if (backgroundThreadWaiting_) countThresholdCv_.notify_one();
  }
  skipped.clear();  // released outside the lock
  thread_.join();
  workerId_ = std::thread::id();
  setUp_ = nullptr;
  tearDown_ = nullptr;
  processObject_ = nullptr;
}

int QVMessageQueue::numberOfObjectsInQueue() const {
  std::lock_guard lock(mutex_);
  return int(objects_.size());
}

bool QVMessageQueue::isRunning() const { return thread_.joinable(); }

QVMessageQueue::Next QVMessageQueue::takeNextLocked(std::unique_lock<std::mutex>& lock, QVariant* item) {
  backgroundThreadWaiting_ = true;
  if (objects_.empty()) {
    if (exitBackgroundThread_) return Next::Exit;
    // Waits on the current clock, so a test's fake clock knows the worker is at rest.
    tvx::Clock::current().wait(lock, countThresholdCv_,
                               [this] { return !objects_.empty() || exitBackgroundThread_; });
  }
  if (exitBackgroundThread_ && objects_.empty()) return Next::Exit;
  backgroundThreadWaiting_ = false;
  if (objects_.empty()) return Next::Nothing;
  *item = std::move(objects_.front());
  objects_.pop_front();
  return Next::Item;
}

void QVMessageQueue::processList() {
  setUp();
  while (true) {
    QVariant item;
    Next next;
    {
      std::unique_lock lock(mutex_);
      next = takeNextLocked(lock, &item);
    }
    if (next == Next::Exit) break;
    if (next == Next::Item) processObject(item);  // outside the lock: producers never wait for a slow item
  }
  tearDown();
}

void QVMessageQueue::processObject(const QVariant& item) {
  if (processObject_) processObject_(item);
}

void QVMessageQueue::setUp() {
  if (setUp_) setUp_();
}

void QVMessageQueue::tearDown() {
  if (tearDown_) tearDown_();
}

}  // namespace qv
