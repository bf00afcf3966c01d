#pragma once
// The encoding worker of a video recorder: a message queue whose items are prepared calls
// (invocations). The worker takes an item off the list before it runs it, outside the queue's
// lock: a capture thread queues its next frame while the previous one is encoded, and the
// thinning pass never touches the item being encoded because it is no longer in the list.

#include <functional>

#include "QuorvelMacCore/QVMessageQueue.h"

namespace tvx::recorder {

// One prepared call: `invoke` runs it on the worker; the record is its argument.
class Invocation : public Object {
  TVX_OBJECT(Invocation, Object)
 public:
  using Body = std::function<void(Invocation&)>;
  Invocation() = default;
  Invocation(Body body, QVariantMap record) : body_(std::move(body)), record_(std::move(record)) {}
  void invoke() {
    if (body_) body_(*this);
  }
  QVariantMap& record() { return record_; }
  const QVariantMap& record() const { return record_; }

 private:
  Body body_;
  QVariantMap record_;
};

class InvocationMessageQueue : public qv::QVMessageQueue {
  TVX_OBJECT(InvocationMessageQueue, qv::QVMessageQueue)
 public:
  void addInvocation(const Ref<Invocation>& invocation) { addObject(toVariant(invocation)); }
  // Sends the stored drop callback the invocation, which is discarded unrun.
  void dropInvocation(const QVariant& invocation);
  // Drops the items at positions 0, n, 2n, ... of the queue; an interval below 1 counts as 1
  // (every queued item goes). Answers how many were dropped.
  int dropInvocationsWithInterval(int interval);

 protected:
  void processObject(const QVariant& item) override;
};

}  // namespace tvx::recorder
