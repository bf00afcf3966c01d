#include "platform/foundation/UndoManager.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"

namespace tvx {

TVX_DEFINE_CLASS(UndoManager) {}

UndoManager::UndoManager() = default;
UndoManager::~UndoManager() = default;

void UndoManager::post(const QString& name, const QVariantMap& userInfo) {
  NotificationCenter::defaultCenter().post(name, this, userInfo);
}

// ---- registration -----------------------------------------------------------------------------

void UndoManager::registerUndo(const ObjectRef& target, std::function<void()> action) {
  TVX_ASSERT(action, "an undo action has a function to perform");
  addAction(Action{target, std::move(action)});
}

void UndoManager::registerUndoWithTarget(const ObjectRef& target, UndoSelector selector, const QVariant& argument) {
  TVX_ASSERT(target && selector, "a selector registration has a target and a selector");
  // The action keeps the target; the raw pointer in the function lives no longer than it.
  Object* t = target.get();
  addAction(Action{target, [t, selector, argument] { selector(*t, argument); }});
}

void UndoManager::disableUndoRegistration() { ++disabled_; }

void UndoManager::enableUndoRegistration() {
  if (disabled_ == 0) {
    logLine(QStringLiteral("UndoManager: enableUndoRegistration without a matching disable"));
    return;
  }
  --disabled_;
}

void UndoManager::addAction(Action action) {
  TVX_ASSERT(isMainThread(), "undo registrations are made on the main thread");
  if (disabled_ > 0) return;
  // A fresh change makes the redo steps meaningless; the changes undo and redo make do not.
  if (state_ == State::Idle) redoStack_.clear();
  if (openGroups_.isEmpty()) {
    if (groupsByEvent_ && QCoreApplication::instance()) {
      openGroup(true);
      eventGroupId_ = openGroups_.last();
      eventGroupOverdue_ = false;
      scheduleEventGroupClose();
    } else {
      // Outside any group and with no event loop to close one: the action is a step of its own.
      openGroup(true);
      building_.actions.append(std::move(action));
      endUndoGrouping();
      return;
    }
  }
  building_.actions.append(std::move(action));
}

// ---- groups ---------------------------------------------------------------------------------------

void UndoManager::openGroup(bool notify) {
  if (openGroups_.isEmpty()) building_ = Step();
  openGroups_.append(nextGroupId_++);
  if (notify) post(kUndoManagerDidOpenUndoGroupNotification);
}

void UndoManager::beginUndoGrouping() {
  TVX_ASSERT(isMainThread(), "undo groups are opened on the main thread");
  openGroup(true);
}

void UndoManager::endUndoGrouping() {
  TVX_ASSERT(isMainThread(), "undo groups are closed on the main thread");
  if (openGroups_.isEmpty()) {
    logLine(QStringLiteral("UndoManager: endUndoGrouping without an open group"));
    return;
  }
  if (state_ != State::Idle && openGroups_.size() == 1) {
    logLine(QStringLiteral("UndoManager: endUndoGrouping would close the group of a running undo or redo"));
    return;
  }
  post(kUndoManagerWillCloseUndoGroupNotification);
  quint64 id = openGroups_.takeLast();
  if (id == eventGroupId_) {
    eventGroupId_ = 0;
    eventGroupOverdue_ = false;
  }
  bool kept = false;
  if (openGroups_.isEmpty()) {
    Step step = std::move(building_);
    building_ = Step();
    if (!step.actions.isEmpty()) {
      pushStep(undoStack_, std::move(step));
      kept = true;
    }
  }
  post(kUndoManagerDidCloseUndoGroupNotification, {{kUndoGroupKeptKey, kept}});
  // The pass that opened the event group has ended: close it as soon as it is innermost again.
  if (eventGroupOverdue_ && openGroups_.size() == 1 && openGroups_.first() == eventGroupId_) endUndoGrouping();
}

void UndoManager::setGroupsByEvent(bool on) { groupsByEvent_ = on; }

void UndoManager::scheduleEventGroupClose() {
  if (passCloseQueued_) return;
  auto* app = QCoreApplication::instance();
  std::weak_ptr<Object> weak = weak_from_this();
  TVX_ASSERT(!weak.expired(), "the undo manager is owned by a shared reference (create<UndoManager>())");
  passCloseQueued_ = true;
  QMetaObject::invokeMethod(
      app,
      [weak] {
        if (auto self = weak.lock()) static_cast<UndoManager*>(self.get())->eventPassEnded();
      },
      Qt::QueuedConnection);
}

void UndoManager::endEventGroupNow() {
  if (eventGroupId_ && state_ == State::Idle && openGroups_.size() == 1 && openGroups_.first() == eventGroupId_)
    endUndoGrouping();
}

void UndoManager::eventPassEnded() {
  passCloseQueued_ = false;
  if (!eventGroupId_) return;
  if (state_ == State::Idle && openGroups_.size() == 1 && openGroups_.first() == eventGroupId_)
    endUndoGrouping();
  else
    eventGroupOverdue_ = true;
}

// ---- stacks -----------------------------------------------------------------------------------------

void UndoManager::pushStep(QList<Step>& stack, Step step) {
  stack.append(std::move(step));
  trim(stack);
}

void UndoManager::trim(QList<Step>& stack) {
  if (levels_ <= 0) return;
  while (stack.size() > levels_) stack.removeFirst();
}

void UndoManager::setLevelsOfUndo(int levels) {
  levels_ = std::max(0, levels);
  trim(undoStack_);
  trim(redoStack_);
}

void UndoManager::removeAllActions() {
  // Open groups stay open (their owners still close them); they just hold nothing any more.
  undoStack_.clear();
  redoStack_.clear();
  building_.actions.clear();
}

void UndoManager::removeAllActionsWithTarget(const Object* target) {
  auto sweep = [target](QList<Step>& stack) {
    for (Step& s : stack) s.actions.removeIf([target](const Action& a) { return a.target.get() == target; });
    stack.removeIf([](const Step& s) { return s.actions.isEmpty(); });
  };
  sweep(undoStack_);
  sweep(redoStack_);
  building_.actions.removeIf([target](const Action& a) { return a.target.get() == target; });
}

// ---- undo and redo ------------------------------------------------------------------------------------

bool UndoManager::canUndo() const { return actionCountOfNextUndoStep() > 0; }

bool UndoManager::canRedo() const { return state_ == State::Idle && !redoStack_.isEmpty(); }

qsizetype UndoManager::actionCountOfNextUndoStep() const {
  if (state_ != State::Idle) return 0;
  if (openGroups_.size() == 1 && !building_.actions.isEmpty()) return building_.actions.size();
  return undoStack_.isEmpty() ? 0 : undoStack_.last().actions.size();
}

void UndoManager::undo() { performTopStep(true); }
void UndoManager::redo() { performTopStep(false); }

void UndoManager::performTopStep(bool isUndo) {
  TVX_ASSERT(isMainThread(), "undo and redo run on the main thread");
  const char* what = isUndo ? "undo" : "redo";
  if (state_ != State::Idle) {
    logLine(QStringLiteral("UndoManager: %1 while an undo or redo is running").arg(QLatin1String(what)));
    return;
  }
  if (openGroups_.size() == 1) endUndoGrouping();
  if (!openGroups_.isEmpty()) {
    logLine(QStringLiteral("UndoManager: %1 with %2 nested undo groups open")
                .arg(QLatin1String(what)).arg(openGroups_.size()));
    return;
  }
  QList<Step>& from = isUndo ? undoStack_ : redoStack_;
  if (from.isEmpty()) return;
  post(isUndo ? kUndoManagerWillUndoChangeNotification : kUndoManagerWillRedoChangeNotification);
  Step step = from.takeLast();  // keeps every target alive while it is performed
  state_ = isUndo ? State::Undoing : State::Redoing;
  openGroup(false);
  building_.name = step.name;
  for (auto it = step.actions.crbegin(); it != step.actions.crend(); ++it) it->perform();
  if (openGroups_.size() > 1) {
    logLine(QStringLiteral("UndoManager: an %1 action left %2 undo groups open")
                .arg(QLatin1String(what)).arg(openGroups_.size() - 1));
  }
  openGroups_.clear();
  Step result = std::move(building_);
  building_ = Step();
  state_ = State::Idle;
  if (!result.actions.isEmpty()) pushStep(isUndo ? redoStack_ : undoStack_, std::move(result));
  post(isUndo ? kUndoManagerDidUndoChangeNotification : kUndoManagerDidRedoChangeNotification);
}

// ---- action names --------------------------------------------------------------------------------------

void UndoManager::setActionName(const QString& name) {
  if (!openGroups_.isEmpty())
    building_.name = name;
  else if (!undoStack_.isEmpty())
    undoStack_.last().name = name;
}

QString UndoManager::undoActionName() const {
  if (state_ == State::Idle && openGroups_.size() == 1 && !building_.actions.isEmpty()) return building_.name;
  return undoStack_.isEmpty() ? QString() : undoStack_.last().name;
}

QString UndoManager::redoActionName() const { return redoStack_.isEmpty() ? QString() : redoStack_.last().name; }

}  // namespace tvx
