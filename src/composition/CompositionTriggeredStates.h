#pragma once
// Triggered states: time spans on one composition object during which an effect applies. On a
// sound clip a mute phase; on a movie clip of a screen recording an event-triggered phase that
// zooms towards the recorded clicks or the focused window, or puts a spotlight on the clicks.
//
// Times are object-local seconds (relative to the object's startTime); global time = local +
// the object's startTime. The object owns its states (its `triggeredStates` list, kept in
// ascending start order); a state knows its object weakly.
//
// Archive keys: "startTime", "endTime" (doubles), "key_triggeredStateObject" (the object);
// event-triggered states add "key_triggeredStateKind", "key_triggeredStateSuspensionBehaviour"
// and "key_triggeredStateFollowBehaviour" (ints). A state with times that are not finite makes
// the archive unusable. The event lists are not archived: the clip hands them over again.
//
// Undo: "startTime", "endTime" (and "kind", "suspensionBehaviour", "followBehaviour") are
// recorded with the object's undo manager; undoing restores the stored value exactly.

#include <QList>
#include <QStringList>
#include <vector>

#include "composition/CompositionUndoObject.h"
#include "composition/Helpers.h"
#include "composition/RecordedEvents.h"

namespace tvx {

class CompositionBaseObject;

class CompositionBaseTriggeredState : public CompositionUndoObject, public Copying {
  TVX_OBJECT(CompositionBaseTriggeredState, CompositionUndoObject)
 public:
  virtual double minimumDuration() const { return 0.5; }
  virtual double effectDuration() const { return 0.1; }

  void initWithStartTimeEndTime(double start, double end);
  // The three fields as given: no limits, no notification.
  void setStartTimeEndTimeObject(double start, double end, const Ref<CompositionBaseObject>& object);
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;
  ObjectRef copyObject() const override;

  QStringList undoKeyPaths() const override;
  UndoManager* undoManager() const override;
  void updateAfterUndo() override;

  double startTime() const { return startTime_; }
  double endTime() const { return endTime_; }
  double duration() const { return endTime_ - startTime_; }
  Ref<CompositionBaseObject> object() const { return object_.lock(); }
  void setObject(const Ref<CompositionBaseObject>& object) { object_ = object; }
  double globalStartTime() const;
  double globalEndTime() const;

  // Limited to the object's snap extent and to the minimum duration (which wins), then the
  // object is invalidated.
  virtual void setStartTime(double t);
  virtual void setEndTime(double t);
  void setGlobalStartTime(double t);
  void setGlobalEndTime(double t);
  // Moves both times by d without limits.
  virtual void shiftStateBy(double d);

  QString description() const;

  // The plain stores behind the archive and undo (announced, no limits).
  void storeStartTime(double t);
  void storeEndTime(double t);

 protected:
  // The times changed (the event-triggered state recomputes its lists).
  virtual void timesChanged() {}
  void invalidateObject() const;

 private:
  double startTime_ = 0;
  double endTime_ = 0;
  WeakRef<CompositionBaseObject> object_;
};

class CompositionAudioTrackMutePhase : public CompositionBaseTriggeredState {
  TVX_OBJECT(CompositionAudioTrackMutePhase, CompositionBaseTriggeredState)
 public:
  ObjectRef copyObject() const override;
};

class CompositionEventTriggeredState : public CompositionBaseTriggeredState {
  TVX_OBJECT(CompositionEventTriggeredState, CompositionBaseTriggeredState)
 public:
  enum Kind { kClickZoom = 0, kSpotlight = 1, kFocusZoom = 2 };

  double minimumDuration() const override { return 1.0; }
  double effectDuration() const override { return 0.5; }

  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;
  ObjectRef copyObject() const override;
  QStringList undoKeyPaths() const override;

  int kind() const { return kind_; }
  // Stores, recomputes the enter and leave events, invalidates the object.
  void setKind(int kind);
  int suspensionBehaviour() const { return suspensionBehaviour_; }
  // Stores and recomputes the enter and leave events.
  void setSuspensionBehaviour(int behaviour);
  int followBehaviour() const { return followBehaviour_; }
  void setFollowBehaviour(int behaviour);

  const std::vector<MouseClickEvent>& mouseEvents() const { return events_; }
  const std::vector<FocusRectEvent>& focusEvents() const { return focusEvents_; }
  // Keep the lists and recompute the relevant events.
  void setMouseEvents(const std::vector<MouseClickEvent>& events);
  void setFocusEvents(const std::vector<FocusRectEvent>& events);

  void setStartTime(double t) override;
  void setEndTime(double t) override;
  void shiftStateBy(double d) override;

  // The clicks inside the span; the focus events inside it preceded by the last one before it
  // (or, when none lies inside, the last one before the start); the entering and leaving.
  const std::vector<MouseClickEvent>& relevantMouseEvents() const { return relevantEvents_; }
  const std::vector<FocusRectEvent>& relevantFocusEvents() const { return relevantFocusEvents_; }
  const std::vector<EnterLeaveEvent>& mouseEnterLeaveFocusRectsEvents() const { return enterLeave_; }
  void recacheRelevantEvents();
  // The walk over the object's recorded positions against the focus periods (the last period
  // ends at the object's `duration`), without leaves followed within 1 s by a re-entry into
  // the same rectangle.
  void recacheMouseEnterLeaveEvents();

 protected:
  void timesChanged() override { recacheRelevantEvents(); }

 private:
  int kind_ = 0;
  int suspensionBehaviour_ = 0;
  int followBehaviour_ = 0;
  std::vector<MouseClickEvent> events_;
  std::vector<MouseClickEvent> relevantEvents_;
  std::vector<FocusRectEvent> focusEvents_;
  std::vector<FocusRectEvent> relevantFocusEvents_;
  std::vector<EnterLeaveEvent> enterLeave_;
};

// The enter/leave walk of positions L against focus periods F (period j ends at F[j + 1]'s
// time, the last at `lastPeriodEnd`), then the short-excursion filter.
std::vector<EnterLeaveEvent> mouseEnterLeaveEvents(const std::vector<MouseLocationEvent>& locations,
                                                   const std::vector<FocusRectEvent>& focus, double lastPeriodEnd);

// ---- the configuration pop-up of an event-triggered state (the logic; the window shows it) ----

class TriggeredStateConfiguration {
 public:
  struct Item {
    int kind;
    QString title;
  };
  explicit TriggeredStateConfiguration(const Ref<CompositionEventTriggeredState>& state);
  ~TriggeredStateConfiguration();
  TriggeredStateConfiguration(const TriggeredStateConfiguration&) = delete;
  TriggeredStateConfiguration& operator=(const TriggeredStateConfiguration&) = delete;

  Ref<CompositionEventTriggeredState> triggeredState() const { return state_; }
  // The kinds the recording allows: click zoom and spotlight with clicks, the window zoom with
  // focus rectangles. Items are bound by their kind, not their place.
  const QList<Item>& kindItems() const { return items_; }
  int selectedKind() const;
  // Sets the state's kind when the item is offered; false otherwise.
  bool selectKind(int kind);
  // Which suspension pop-up shows: the focus one for the window zoom, the mouse one otherwise.
  bool showsMouseSuspensionPopup() const;
  bool showsFocusRectSuspensionPopup() const { return state_ && !showsMouseSuspensionPopup(); }
  // The window lost key status or its close widget was used: the state is let go.
  void resignedKey() { close(); }
  void close();
  bool isClosed() const { return !state_; }

 private:
  Ref<CompositionEventTriggeredState> state_;
  QList<Item> items_;
};

}  // namespace tvx
