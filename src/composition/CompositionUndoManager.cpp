#include "composition/CompositionUndoManager.h"

namespace tvx {

TVX_DEFINE_CLASS(CompositionUndoManager) {}

CompositionUndoManager::CompositionUndoManager() = default;

CompositionUndoManager::~CompositionUndoManager() { endCustomUndoIfNecessary(); }

void CompositionUndoManager::forgetStaleGroup() {
  if (hasBegunCustomUndoGrouping_ && innermostGroupId() != customGroupId_) {
    // Someone closed the group already; it must not be closed again.
    hasBegunCustomUndoGrouping_ = false;
    customGroupId_ = 0;
  }
}

bool CompositionUndoManager::coalescingApplies() {
  if (isUndoing() || isRedoing() || !isUndoRegistrationEnabled()) return false;
  forgetStaleGroup();
  if (hasBegunCustomUndoGrouping_) return true;
  // Level 0, or only this pass's group open (which the coalescing group closes): coalesce.
  return groupingLevel() == 0 || (groupingLevel() == 1 && isEventGroupOpen());
}

void CompositionUndoManager::customUndoGroupPrepareWithInvocationTarget(const ObjectRef& target,
                                                                        std::function<void()> action) {
  if (!coalescingApplies()) {
    UndoManager::registerUndo(target, std::move(action));
    return;
  }
  if (target.get() != previousTarget_.lock().get()) {
    previousTarget_ = target;
    previousSelector_ = nullptr;
    endCustomUndoIfNecessary();
  }
  beginCustomUndoIfNecessary();
  UndoManager::registerUndo(target, std::move(action));
}

void CompositionUndoManager::customUndoGroupRegisterUndoWithTarget(const ObjectRef& target, UndoSelector selector,
                                                                   const QVariant& argument) {
  if (!coalescingApplies()) {
    UndoManager::registerUndoWithTarget(target, selector, argument);
    return;
  }
  if (target.get() != previousTarget_.lock().get() || selector != previousSelector_) {
    previousTarget_ = target;
    previousSelector_ = selector;
    endCustomUndoIfNecessary();
  }
  beginCustomUndoIfNecessary();
  UndoManager::registerUndoWithTarget(target, selector, argument);
}

void CompositionUndoManager::beginCustomUndoIfNecessary() {
  if (closeUndoGroupTimer_) closeUndoGroupTimer_->invalidate();
  std::weak_ptr<Object> weak = weak_from_this();
  closeUndoGroupTimer_ = Timer::scheduled(kCoalescingInterval, false, [weak](Timer& t) {
    if (auto self = weak.lock()) static_cast<CompositionUndoManager*>(self.get())->closeUndoGroupFromTimer(t);
  });
  forgetStaleGroup();
  if (!hasBegunCustomUndoGrouping_) {
    // The coalescing group is a step of its own: end this pass's group first.
    if (groupingLevel() == 1 && isEventGroupOpen()) endUndoGrouping();
    UndoManager::beginUndoGrouping();
    customGroupId_ = innermostGroupId();
    hasBegunCustomUndoGrouping_ = true;
  }
}

void CompositionUndoManager::endCustomUndoIfNecessary() {
  if (closeUndoGroupTimer_) {
    closeUndoGroupTimer_->invalidate();
    closeUndoGroupTimer_.reset();
  }
  if (!hasBegunCustomUndoGrouping_) return;
  quint64 id = customGroupId_;
  // Marked closed before closing, so that observers of the close see a consistent manager.
  hasBegunCustomUndoGrouping_ = false;
  customGroupId_ = 0;
  if (id != 0 && innermostGroupId() == id) endUndoGrouping();
}

void CompositionUndoManager::closeUndoGroupFromTimer(Timer&) { endCustomUndoIfNecessary(); }

void CompositionUndoManager::clearCoalescingState() {
  endCustomUndoIfNecessary();
  previousTarget_.reset();
  previousSelector_ = nullptr;
}

void CompositionUndoManager::registerUndo(const ObjectRef& target, std::function<void()> action) {
  if (!isUndoing() && !isRedoing()) endCustomUndoIfNecessary();
  UndoManager::registerUndo(target, std::move(action));
}

void CompositionUndoManager::registerUndoWithTarget(const ObjectRef& target, UndoSelector selector,
                                                    const QVariant& argument) {
  if (!isUndoing() && !isRedoing()) endCustomUndoIfNecessary();
  UndoManager::registerUndoWithTarget(target, selector, argument);
}

void CompositionUndoManager::beginUndoGrouping() {
  if (!isUndoing() && !isRedoing()) endCustomUndoIfNecessary();
  UndoManager::beginUndoGrouping();
}

void CompositionUndoManager::undo() {
  clearCoalescingState();
  UndoManager::undo();
}

void CompositionUndoManager::redo() {
  clearCoalescingState();
  UndoManager::redo();
}

}  // namespace tvx
