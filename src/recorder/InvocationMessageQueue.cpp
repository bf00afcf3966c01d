#include "recorder/InvocationMessageQueue.h"

namespace tvx::recorder {

TVX_DEFINE_CLASS(Invocation) {}
TVX_DEFINE_CLASS(InvocationMessageQueue) {}

void InvocationMessageQueue::processObject(const QVariant& item) {
  if (auto invocation = objectFromVariant<Invocation>(item)) invocation->invoke();
}

void InvocationMessageQueue::dropInvocation(const QVariant& invocation) {
  if (dropObject_) dropObject_(invocation);
}

int InvocationMessageQueue::dropInvocationsWithInterval(int interval) {
  const size_t n = size_t(std::max(1, interval));
  std::lock_guard lock(mutex_);
  const size_t count = objects_.size();
  std::deque<QVariant> kept;
  int dropped = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i % n == 0) {
      dropInvocation(objects_[i]);
      ++dropped;
    } else {
      kept.push_back(std::move(objects_[i]));
    }
  }
  objects_.swap(kept);
  return dropped;
}

}  // namespace tvx::recorder
