#pragma once
// The controller bar between the canvas and the timeline: the playhead time, the transport
// buttons (beginning, step back, play or pause, step forward, end) and the quick editing
// buttons (smart zoom, mute, animations on/off, key frames, revert, split, delete).
//
// It follows the window controller's "currentTime", "isPlaying" and "selectedObjects", the
// timeline's "selectedTriggeredState" and every "objectChanged" of the container, and keeps
// each editing button enabled exactly when the document can take the action. While playback
// runs the editing buttons stay disabled; the transport buttons never are. The widgets are the
// view layer's: they reach the controller through ControllerBarView.

#include "editor/window/core/EditorPane.h"
#include "platform/foundation/Object.h"

namespace tvx {

class CompositionDocument;
class CompositionMainWindowController;

enum class ControllerBarButton {
  Beginning, StepBack, Play, StepForward, End,
  SmartZoom, Mute, EnableAnimations, AddAnimationMarker, Revert, Cut, Delete,
};
inline constexpr ControllerBarButton kControllerBarEditingButtons[] = {
    ControllerBarButton::SmartZoom, ControllerBarButton::Mute,   ControllerBarButton::EnableAnimations,
    ControllerBarButton::AddAnimationMarker, ControllerBarButton::Revert, ControllerBarButton::Cut,
    ControllerBarButton::Delete};

// The bar's widgets as the controller sees them.
class ControllerBarView {
 public:
  virtual ~ControllerBarView() = default;
  virtual void setButtonEnabled(ControllerBarButton, bool) = 0;
  // The animations button's on state.
  virtual void setAnimationsButtonOn(bool) = 0;
  // The play button shows pause while playing.
  virtual void setPlayButtonShowsPause(bool) = 0;
  virtual void setTime(double seconds) = 0;
};

class CompositionControllerBarViewController : public Object, public EditorPane {
  TVX_OBJECT(CompositionControllerBarViewController, Object)
 public:
  CompositionControllerBarViewController();
  ~CompositionControllerBarViewController() override;

  // Not owned; detach with nullptr before it goes. Attaching sets the view up (time 0,
  // transport enabled) and shows the current button states.
  void setView(ControllerBarView* view);
  ControllerBarView* view() const { return view_; }

  // ---- EditorPane
  QString nibName() const override { return QStringLiteral("CompositionControllerBar"); }
  void setWindowController(const WeakRef<Object>& controller) override;
  void setDocument(const Ref<CompositionDocument>& document) override;
  void removeAllBindings() override;

  bool currentlyPlaying() const { return currentlyPlaying_; }
  // A button was clicked: its action (play pauses while playing).
  void buttonClicked(ControllerBarButton button);

  void disableToolbarButtons();
  void reenableToolbarButtons();

 private:
  Ref<CompositionMainWindowController> windowController() const;
  void playStateChanged();

  WeakRef<Object> windowController_;
  WeakRef<CompositionDocument> document_;
  WeakRef<Object> observedWindowController_;
  WeakRef<Object> observedTimeline_;
  const void* observedContainer_ = nullptr;
  ControllerBarView* view_ = nullptr;
  bool currentlyPlaying_ = false;
};

}  // namespace tvx
