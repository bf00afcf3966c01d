#pragma once
// The undo manager: two stacks of undo steps (groups of actions), filled by registrations.
//
// Semantics every caller relies on:
//   * An action is a target plus a function; the action keeps its target (and whatever the
//     function captured) alive until it is performed, trimmed or removed, so no action ever
//     points at a freed object.
//   * Registrations made while undoing go to the redo stack, registrations made while redoing
//     go to the undo stack; any other registration clears the redo stack.
//   * Groups nest; a nested group flattens into its parent, so one top-level group is one step
//     whose actions are undone in reverse order of registration. A group without actions is
//     dropped when it closes.
//   * With `groupsByEvent` (the default) the first registration at grouping level 0 opens a
//     group that closes when control returns to the event loop (a queued call on the
//     application object), so everything one user event changes is one step. When the pass
//     ends while a nested group is still open, the pass's group closes as soon as that nested
//     group has closed. Without `groupsByEvent` a registration outside any group is a step of
//     its own.
//   * `levelsOfUndo` (0: unlimited) keeps the newest steps of each stack; a change trims at once.
//   * `undo` and `redo` first close an open top-level group (never a nested one: with nested
//     groups open they log and do nothing), then perform the top step of their stack inside a
//     group of the other stack that takes the step's action name.
//   * Everything runs on the main thread.
//
// Notifications (object = the undo manager), on NotificationCenter::defaultCenter():
//   did-open and will-/did-close for the groups callers open (also the event-loop group and
//   nested groups; not the internal groups of undo and redo); the did-close notice carries
//   kUndoGroupKeptKey: true when a top-level group closed and was kept as a new undo step.
//   will-/did-undo and will-/did-redo around each undo and redo.

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

#include "platform/foundation/Object.h"

namespace tvx {

inline const QString kUndoManagerDidOpenUndoGroupNotification =
    QStringLiteral("NSUndoManagerDidOpenUndoGroupNotification");
inline const QString kUndoManagerWillCloseUndoGroupNotification =
    QStringLiteral("NSUndoManagerWillCloseUndoGroupNotification");
inline const QString kUndoManagerDidCloseUndoGroupNotification =
    QStringLiteral("NSUndoManagerDidCloseUndoGroupNotification");
inline const QString kUndoManagerWillUndoChangeNotification =
    QStringLiteral("NSUndoManagerWillUndoChangeNotification");
inline const QString kUndoManagerDidUndoChangeNotification =
    QStringLiteral("NSUndoManagerDidUndoChangeNotification");
inline const QString kUndoManagerWillRedoChangeNotification =
    QStringLiteral("NSUndoManagerWillRedoChangeNotification");
inline const QString kUndoManagerDidRedoChangeNotification =
    QStringLiteral("NSUndoManagerDidRedoChangeNotification");
// User-info key of the did-close notice (bool).
inline const QString kUndoGroupKeptKey = QStringLiteral("undoGroupKept");

// The selector form of a registration: a plain function of the target and one argument.
// Function pointers compare by identity, so two registrations can be told to use "the same
// selector" (a capture-free lambda converts to one).
using UndoSelector = void (*)(Object& target, const QVariant& argument);

class UndoManager : public Object {
  TVX_OBJECT(UndoManager, Object)
 public:
  UndoManager();
  ~UndoManager() override;

  // ---- registration
  // Registers `action` to be performed on undo (or redo). A null target is allowed for actions
  // that belong to no object; removeAllActionsWithTarget cannot reach those.
  virtual void registerUndo(const ObjectRef& target, std::function<void()> action);
  // Registers `selector(*target, argument)`; the argument is kept alive with the action.
  virtual void registerUndoWithTarget(const ObjectRef& target, UndoSelector selector, const QVariant& argument);

  void disableUndoRegistration();
  void enableUndoRegistration();
  bool isUndoRegistrationEnabled() const { return disabled_ == 0; }

  // ---- groups
  virtual void beginUndoGrouping();
  void endUndoGrouping();
  int groupingLevel() const { return int(openGroups_.size()); }
  bool groupsByEvent() const { return groupsByEvent_; }
  void setGroupsByEvent(bool on);
  // Closes the group of the current event-loop pass now, as the pass's end would (nothing when
  // none is open, or while a nested group or an undo or redo is running). One pass can handle
  // several window-system events, say a key that edits and the window manager's close request:
  // whoever decides on the changes so far (whether a document is edited) calls this first.
  void endEventGroupNow();

  // ---- undo and redo
  bool canUndo() const;
  bool canRedo() const;
  virtual void undo();
  virtual void redo();
  bool isUndoing() const { return state_ == State::Undoing; }
  bool isRedoing() const { return state_ == State::Redoing; }

  int levelsOfUndo() const { return levels_; }
  void setLevelsOfUndo(int levels);

  // Forgets every step of both stacks and the actions of the open group; open groups stay open
  // for their owners to close.
  virtual void removeAllActions();
  // Drops every action whose target is `target` (steps left empty go too), releasing it.
  void removeAllActionsWithTarget(const Object* target);

  // ---- action names: set on the step being built (or, with none open, on the newest step)
  void setActionName(const QString& name);
  QString undoActionName() const;
  QString redoActionName() const;

  // ---- inspection
  qsizetype undoStepCount() const { return undoStack_.size(); }
  qsizetype redoStepCount() const { return redoStack_.size(); }
  // Actions in the step that undo would perform next (0 when there is none).
  qsizetype actionCountOfNextUndoStep() const;

 protected:
  // Identity of the innermost open group (0 when none is open), so that a subclass that opened
  // a group can tell whether it is still the innermost one before it closes it.
  quint64 innermostGroupId() const { return openGroups_.isEmpty() ? 0 : openGroups_.last(); }
  // True while the group opened for this pass of the event loop is open.
  bool isEventGroupOpen() const { return eventGroupId_ != 0; }

 private:
  enum class State { Idle, Undoing, Redoing };
  struct Action {
    ObjectRef target;
    std::function<void()> perform;
  };
  struct Step {
    QList<Action> actions;
    QString name;
  };

  void addAction(Action action);
  void openGroup(bool notify);
  Step closeGroup(bool notify, bool* kept);
  void pushStep(QList<Step>& stack, Step step);
  void trim(QList<Step>& stack);
  void scheduleEventGroupClose();
  void eventPassEnded();
  void performTopStep(bool isUndo);
  void post(const QString& name, const QVariantMap& userInfo = {});

  QList<Step> undoStack_;  // oldest first
  QList<Step> redoStack_;
  QList<quint64> openGroups_;  // ids, outermost first
  Step building_;              // the flattened actions of the open top-level group
  quint64 nextGroupId_ = 1;
  quint64 eventGroupId_ = 0;      // the open event-loop group, 0 when none
  bool eventGroupOverdue_ = false;  // its pass ended while a nested group was open
  bool passCloseQueued_ = false;
  bool groupsByEvent_ = true;
  int levels_ = 0;
  int disabled_ = 0;
  State state_ = State::Idle;
};

// Opens a group for a scope; a null manager does nothing.
class UndoGrouping {
 public:
  explicit UndoGrouping(UndoManager* manager) : manager_(manager) {
    if (manager_) manager_->beginUndoGrouping();
  }
  ~UndoGrouping() {
    if (manager_) manager_->endUndoGrouping();
  }
  UndoGrouping(const UndoGrouping&) = delete;
  UndoGrouping& operator=(const UndoGrouping&) = delete;

 private:
  UndoManager* manager_;
};

}  // namespace tvx
