#pragma once
// The undo manager of every composition document. Besides ordinary registrations it offers a
// coalescing group: a burst of registrations for one target (and, in the selector form, one
// selector) becomes one undo step that closes one second after the last registration, at the
// first coalescing registration for another target or selector, at the first ordinary
// registration, when a group is opened, at undo and redo, and when the manager goes away.
//
// How the coalescing group meets the other groups:
//   * It is always a top-level step of its own. When the group of the current event-loop pass is
//     open, the first coalescing registration closes that group first (what the pass changed
//     before is a separate step). While the coalescing group is open (it spans passes), an
//     ordinary registration closes it first and then opens a pass group of its own. So the two
//     never nest in each other.
//   * Inside a group a caller opened (a composite edit), a coalescing registration is an
//     ordinary member of that group: the caller's group is the step.
//   * While undoing or redoing, coalescing registrations are ordinary ones (they fill the other
//     stack and open nothing).
//   * Undo and redo close the coalescing group and clear its state (timer, remembered target
//     and selector) before they run.
//   * The group is closed only while it is still the innermost open group; when someone else
//     has closed it already, its state is just cleared, so no group is ever closed twice.
// The close timer runs on Clock::current() (a FakeClock in tests).

#include "platform/foundation/Clock.h"
#include "platform/foundation/UndoManager.h"

namespace tvx {

class CompositionUndoManager : public UndoManager {
  TVX_OBJECT(CompositionUndoManager, UndoManager)
 public:
  static constexpr double kCoalescingInterval = 1.0;  // seconds after the last registration

  CompositionUndoManager();
  ~CompositionUndoManager() override;

  // Coalescing registration with an invocation target (a function performed on the target).
  void customUndoGroupPrepareWithInvocationTarget(const ObjectRef& target, std::function<void()> action);
  // Coalescing registration with a selector.
  void customUndoGroupRegisterUndoWithTarget(const ObjectRef& target, UndoSelector selector, const QVariant& argument);

  // Ordinary registrations, groups, undo and redo: each closes an open coalescing group first.
  void registerUndo(const ObjectRef& target, std::function<void()> action) override;
  void registerUndoWithTarget(const ObjectRef& target, UndoSelector selector, const QVariant& argument) override;
  void beginUndoGrouping() override;
  void undo() override;
  void redo() override;

  void beginCustomUndoIfNecessary();
  void endCustomUndoIfNecessary();
  void closeUndoGroupFromTimer(Timer& timer);

  bool hasBegunCustomUndoGrouping() const { return hasBegunCustomUndoGrouping_; }
  bool hasCloseTimer() const { return closeUndoGroupTimer_ != nullptr; }

 private:
  // True when a coalescing registration should open or join the coalescing group; false when it
  // is to be an ordinary member of the group a caller opened, or of an undo or redo.
  bool coalescingApplies();
  void forgetStaleGroup();
  void clearCoalescingState();

  bool hasBegunCustomUndoGrouping_ = false;
  quint64 customGroupId_ = 0;
  std::shared_ptr<Timer> closeUndoGroupTimer_;
  WeakRef<Object> previousTarget_;  // not owned
  UndoSelector previousSelector_ = nullptr;
};

}  // namespace tvx
