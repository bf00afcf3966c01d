#pragma once
// The editor window's controller: the hub of one document's editor. It holds the state every
// pane observes by key-value observation ("currentTime", "selectedObjects", "isPlaying",
// "previewRenderMode"), handles the window-level keys, runs playback on a 0.04 s timer
// (CompositionMainWindowControllerPlay.cpp) and keeps the view values a package hands over.
//
// This is the logic without widgets: the window (view/) attaches itself as the host and the
// keyboard state; without them the controller still works (tests run it with fakes).
//
// References to the document and to model objects are weak: a document that goes, or an object
// that the container removes ("Tavolux_objectWillBeDeletedNotificationName"), is never touched
// again through the controller.

#include <QList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "composition/CompositionDocumentPackage.h"
#include "composition/CompositionEditorInterface.h"
#include "editor/window/core/EditorPane.h"
#include "editor/window/core/EditorWindowHost.h"
#include "editor/window/core/ZoomedFrame.h"
#include "platform/foundation/Object.h"

namespace tvx {

class CompositionBaseObject;
class CompositionChapterMark;
class CompositionDocument;
class CompositionObjectsContainer;
class Timer;

// The ticks of one playback and the late ones among them: a tick that comes more than 60 ms after
// the one before (or after the start) showed its frame too late.
struct PlaybackTickCount {
  static constexpr double kLateInterval = 0.060;
  int ticks = 0, late = 0;
  double last = 0;  // clock time of the start or the last tick
  void start(double now) { *this = PlaybackTickCount{0, 0, now}; }
  void tick(double now) {
    ++ticks;
    if (now - last > kLateInterval) ++late;
    last = now;
  }
  // The line logged when playback stops at `time` seconds.
  QString summary(double time) const;
};

class CompositionMainWindowController : public Object,
                                        public CompositionWindowController,
                                        public CompositionDocumentViewState {
  TVX_OBJECT(CompositionMainWindowController, Object)

 public:
  using ObjectList = QList<Ref<CompositionBaseObject>>;
  static constexpr double kPlaybackInterval = 0.04;


  CompositionMainWindowController();
  ~CompositionMainWindowController() override;

  // ---- the panes: made at creation, in the order canvas, timeline, inspector, controller bar;
  // a kind the factory does not make gets an empty pane.
  using PaneFactory = std::function<std::shared_ptr<EditorPane>(EditorPaneKind)>;
  void createPanes(const PaneFactory& factory);
  EditorPane* pane(EditorPaneKind kind) const { return panes_[int(kind)].get(); }

  // ---- the world around it (both optional, not owned; they must outlive the controller or be
  // detached with nullptr first)
  void setHost(EditorWindowHost* host) { host_ = host; }
  EditorWindowHost* host() const { return host_; }
  void setKeyboardState(const KeyboardState* keyboard) { keyboard_ = keyboard; }

  // ---- the document
  Ref<CompositionDocument> document() const { return document_.lock(); }
  Ref<CompositionObjectsContainer> container() const;
  // Drops the observations of the document it had, resets time and selection without telling
  // observers, and observes the new document (nil: none).
  void setDocument(const Ref<CompositionDocument>& document);
  // Every pane drops its observations (controller bar, canvas, timeline, inspector), then the
  // controller stops observing the container.
  void removeAllBindings();
  // The window has loaded: the kept rendering mode and group states are applied.
  void windowDidLoad();
  bool isWindowLoaded() const { return windowLoaded_; }
  // Stops playback, clears the selection and every observation (the window closes).
  void close();

  // ---- the playhead
  double currentTimeSeconds() const { return currentTime_; }
  double previousTime() const { return previousTime_; }
  // Negative and non-finite times become 0; there is no upper bound. Observers are told.
  void setCurrentTime(double t);
  void setCurrentTime(double t, bool manualEvent);
  // Steps by `d`, clamped to [0, the document's duration]; posts nothing.
  void addTimeIntervalToCurrentTime(double d);
  void jumpToEnd();

  // ---- selection
  void setSelectedObjects(const ObjectList& objects, bool scrollToVisible);
  bool alignMenuEnabled() const { return alignMenuEnabled_; }

  // ---- rendering mode
  int previewRenderModeValue() const { return previewRenderMode_; }
  void setPreviewRenderMode(int mode);

  // ---- menu commands
  // A chapter mark at the playhead, handed to the timeline's editor; the new mark (nil without a
  // container).
  Ref<CompositionChapterMark> createChapterMark();
  // "showChapterMarks:", "scaleAudio:", "insertEmptyTrack:" go to the timeline pane under the
  // same name; YES when it took the command.
  bool canSendToTimeline(const QString& command) const;
  bool sendToTimeline(const QString& command);

  // The inspector pane brings its properties tab to the front (a double click on the canvas).
  void showPropertiesInInspector();

  // ---- keys: YES when the key was handled (space and the left and right arrows).
  bool handleKeyEquivalent(int keyCode);

  // ---- playback
  double maxTime() const { return maxTime_; }
  bool hasPlayTimer() const { return bool(playTimer_); }
  // The ticks of the playback running now or last.
  const PlaybackTickCount& playbackTickCount() const { return tickCount_; }
  void playTimerFired();

  // ---- the text field editor: Return (text movement 16) hands the keyboard to the timeline
  // 0.1 s later.
  static constexpr int kReturnTextMovement = 16;
  void fieldEditorEndedEditing(int textMovement);

  // ---- CompositionWindowController
  CompositionTime currentTime() const override { return CompositionTime(currentTime_); }
  void setCurrentTime(CompositionTime t) override { setCurrentTime(t.seconds()); }
  ObjectList selectedObjects() const override;
  void setSelectedObjects(const ObjectList& objects) override { setSelectedObjects(objects, false); }
  bool isPlaying() const override { return bool(playTimer_); }
  void startPlay() override;
  void stopPlay() override;
  void updatePreviewView() override;
  void updateSequencerView() override;
  void setCurrentlyEditingEffectName(const QString& effectName) override;
  void setDisplayAndDragMode(int mode) override;
  const QString& currentlyEditingEffectName() const { return editingEffectName_; }
  int displayAndDragMode() const { return displayAndDragMode_; }

  // ---- the zoomed frame (Window ▸ Zoom): the window frame `current` resized to show the canvas
  // at 100 %, with the height the timeline lacks to show every track added when the result still
  // fits `defaultFrame` (the screen's free area); the window places it within the screen.
  ZoomedFrame zoomedFrame(const QRectF& current, const QRectF& defaultFrame) const;

  // ---- CompositionDocumentViewState (until the panes hold them, the controller keeps the
  // values handed over and answers them on save)
  // The canvas pane's helper lines when it keeps them, else the ones handed over.
  QVariantList helperLines() const override;
  void setHelperLines(const QVariantList& lines) override;
  double pixelsPerSecond() const override;
  void setPixelsPerSecond(double pixelsPerSecond) override;
  int previewRenderMode() const override { return previewRenderMode_; }
  void setPreviewRenderModeToPassOn(int mode) override;
  // The inspector's states when it keeps them, else the ones handed over.
  QVariantMap expandedCollapsedPropertyViewStates() const override;
  void setExpandedCollapsedPropertyViewStatesToPassOn(const QVariantMap& states) override;
  void showCopyMediaProgress() override;
  void hideCopyMediaProgress() override;
  void showCopyProgressSheet() override;
  void setCopyProgress(double fraction) override;
  void hideCopyProgressSheet() override;
  void prepareToShowAudioExtractionProgress() override;
  void showAudioExtractionProgress(double value) override;

 private:
  void objectWillBeDeleted();
  void undoManagerWillUndo();
  void observeDocument(CompositionDocument& document);
  void stopObservingContainer();

  std::shared_ptr<EditorPane> panes_[4];
  EditorWindowHost* host_ = nullptr;
  const KeyboardState* keyboard_ = nullptr;
  WeakRef<CompositionDocument> document_;
  WeakRef<CompositionObjectsContainer> observedContainer_;
  const void* observedUndoManager_ = nullptr;

  double currentTime_ = 0;
  double previousTime_ = 0;
  QList<WeakRef<CompositionBaseObject>> selection_;
  bool alignMenuEnabled_ = false;
  int previewRenderMode_ = 1;
  QString editingEffectName_;
  int displayAndDragMode_ = 0;

  // Playback.
  std::recursive_mutex playLock_;
  std::shared_ptr<Timer> playTimer_;
  double lastFireTimeInterval_ = 0;
  double maxTime_ = 0;
  PlaybackTickCount tickCount_;  // of the playback running now or last

  // View values of the package.
  bool windowLoaded_ = false;
  std::optional<int> previewRenderModeToPassOn_;
  std::optional<QVariantMap> expandedStatesToPassOn_;
  QVariantList helperLines_;
  double pixelsPerSecond_ = 60;
  QVariantMap expandedStates_;
  quint64 pendingFirstResponder_ = 0;
};

}  // namespace tvx
