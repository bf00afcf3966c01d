/*
 * Drives the real pointer tools against a real document while fakes record what the tools ask of
 * their surroundings. The fixture binds the host to the document, fills the document with clips
 * and then creates the tools on that host. Tests send events through moveTo() and click(), and
 * read the outcome from the clips, the controller's selection or the host's counters and lists.
 * The tools and the host share one view state, which holds the selected key frames and the running
 * trim. ScriptedTools replaces the hooks for triggered states, cropping and moving with log
 * entries, so tests can check which tool an event reaches without its effect. The tools must go
 * before the document is torn down.
 */
#pragma once
// The fixture package of the pointer tests: a real document with a real window controller on a
// fake clock, holding a recording (written by the recorder's movie layout code, with recorded
// clicks and its sound as a dependent clip), an image and a shape joined by a transition, a text
// with key frames that carry effects, and a mute phase on the sound, on three lanes. The tools
// run against a host that stands in for the timeline view and records what they asked of it.
//
// At 60 points per second (lane n from y = 106 n):
//   lane 0  movie clip   1.0 – 4.0 s   x  60 – 240   clicks at 0.5 and 1.5 s of the recording
//           movie clip   4.5 – 7.5 s   x 270 – 450   a recording without clicks or sound
//   lane 1  its sound    1.0 – 4.0 s   x  60 – 240   mute phase 1.5 – 2.5 s
//           text         5.0 – 8.0 s   x 300 – 480   key frames at 0, 1.5 (blur) and 2.5 s
//   lane 2  image        0.0 – 3.0 s   x   0 – 180
//           shape        2.5 – 6.0 s   x 150 – 360   transition 2.5 – 3.0 s from the image

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMimeData>
#include <functional>
#include <QStringList>
#include <QTemporaryDir>

#include "../../../support/editor/EditorDocumentSetup.h"
#include "../../../support/lib/TestSupport.h"
#include "RecordingBuilder.h"
#include "clips/CompositionAudioTrackObject.h"
#include "clips/CompositionMovieTrackObject.h"
#include "clips/Effects.h"
#include "clips/ExtractionQueue.h"
#include "clips/MediaImport.h"
#include "composition/CompositionBaseState.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionMediaEntry.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionRectangularState.h"
#include "composition/CompositionShapeObject.h"
#include "composition/CompositionTextObject.h"
#include "composition/CompositionTransition.h"
#include "composition/CompositionTriggeredStates.h"
#include "composition/CompositionUndoManager.h"
#include "composition/DocumentMediaManager.h"
#include "editor/timeline/core/SequencerPointerTools.h"
#include "editor/timeline/core/TimelinePopupOpener.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "recorder/RecordedMovie.h"

namespace tvx::test {

// The pop-ups the tools open, in order.
class RecordingPopupOpener : public TimelinePopupOpener {
 public:
  QStringList opened;
  void renameTrack(const Ref<CompositionBaseObject>& clip) override { opened << "rename " + clip->name(); }
  void openEffectsEditorForState(const Ref<CompositionBaseState>& k) override {
    // The time counts from the clip's start: the text's blurred key frame gives "effects 1.5",
    // although it stands at 6.5 s on the timeline.
    opened << QStringLiteral("effects %1").arg(k->time().seconds());
  }
  void openTriggeredStateInspectorWindowForState(const Ref<CompositionBaseTriggeredState>& s) override {
    // Timeline times here, so the mute phase gives "state 1.5-2.5".
    opened << QStringLiteral("state %1-%2").arg(s->globalStartTime()).arg(s->globalEndTime());
  }
  // Each call adds an entry such as "Title end 3.5" to its own list, apart from the opened
  // pop-ups. Closing just clears the flag, so the history of a drag can still be read afterwards.
  void showClipDragDuration(const Ref<CompositionBaseObject>& clip, bool startEdge, double duration) override {
    durations << QStringLiteral("%1 %2 %3").arg(clip->name(), startEdge ? "start" : "end").arg(duration);
    durationOpen = true;
  }
  void closeClipDragDuration() override { durationOpen = false; }
  QStringList durations;
  bool durationOpen = false;
  void showChapterMarks() override { opened << "chapter marks"; }
  void scaleAudio() override { opened << "scale audio"; }
};

// The timeline view as the tools see it.
class FakeToolHost : public timeline::SequencerToolHost {
 public:
  Ref<CompositionObjectsContainer> container() const override { return container_.lock(); }
  std::shared_ptr<CompositionWindowController> windowController() const override { return window_.lock(); }
  // Returned by reference: what the tools change here is what the test sees in state_, and the
  // other way round.
  timeline::SequencerViewState& state() override { return state_; }
  double pixelsPerSecond() const override { return pps; }
  Rect documentVisibleRect() const override { return visible; }
  UndoManager* undoManager() const override { return undo; }
  // This answer and keyboardModifiers() come from separate fields, and events carry modifiers of
  // their own. A test has to set each source that the path under test reads.
  bool commandKeyHeld() const override { return commandKey; }
  timeline::SequencerModifiers keyboardModifiers() const override { return keys; }
  void beep() override { ++beeps; }
  void pushCursor(timeline::SequencerCursor c) override { cursors.append(c); }
  void popCursor() override {
    // A pop without a matching push is ignored, so the list can't underflow. An empty list after a
    // gesture means that each pushed cursor was taken back.
    if (!cursors.isEmpty()) cursors.removeLast();
  }
  // A drag runs `drop` (the drop side's work) with the payload, as the drag loop would.
  Qt::DropAction runClipDrag(const QList<Ref<CompositionBaseObject>>& clips,
                             std::unique_ptr<QMimeData> payload) override {
    ++drags;
    draggedClips = clips;
    // The host takes over the payload, so a test can still examine it after the drag has ended.
    dragPayload = std::move(payload);
    // Copied before the drop work runs, so it shows the cursors pushed when the drag began,
    // whatever happens to them later.
    cursorsDuringDrag = cursors;
    // Without a drop function the drag ends as if no target had accepted it.
    return drop ? drop(*dragPayload) : Qt::IgnoreAction;
  }
  // The method is const but the opener has to be changeable, hence the cast. It is valid because
  // the fixture's host object isn't const itself.
  TimelinePopupOpener* popupOpener() const override { return const_cast<RecordingPopupOpener*>(&popups); }
  void setNeedsDisplay() override { ++redraws; }
  void makeFirstResponder() override { ++firstResponder; }
  void setPixelsPerSecond(double v) override {
    // A zoom outside the accepted range leaves the old value in place.
    if (timeline::isAcceptedZoom(v)) pps = v;
  }
  void stopPlaying() override {
    // Counted before the window is looked up, so the request is recorded even when the window has
    // gone.
    ++stops;
    if (auto w = window_.lock()) w->stopPlay();
  }
  void observeStatesOfObjects(const QList<Ref<CompositionBaseObject>>& objects) override {
    // A new call replaces the earlier set instead of adding to it. The entries are weak, so
    // observing doesn't keep a clip alive.
    observed.clear();
    for (const auto& o : objects) observed.append(o);
  }
  void removeObserverForObservedObjects() override { observed.clear(); }

  WeakRef<CompositionObjectsContainer> container_;
  WeakRef<CompositionWindowController> window_;
  timeline::SequencerViewState state_;
  double pps = 60;
  Rect visible{0, 0, 800, 400};
  // Borrowed, not owned, and null until it is set from outside.
  UndoManager* undo = nullptr;
  bool commandKey = false;
  timeline::SequencerModifiers keys;
  int beeps = 0, drags = 0;
  QList<timeline::SequencerCursor> cursors, cursorsDuringDrag;
  QList<Ref<CompositionBaseObject>> draggedClips;
  std::unique_ptr<QMimeData> dragPayload;
  // Stands for the receiving side of a drag. It runs inside runClipDrag(), so its edits happen
  // before the tools get the drop action back.
  std::function<Qt::DropAction(const QMimeData&)> drop;
  RecordingPopupOpener popups;
  int redraws = 0, firstResponder = 0, stops = 0;
  QList<WeakRef<CompositionBaseObject>> observed;
};

// The tools, with the other tools' hooks recording that they were reached.
class ScriptedTools : public timeline::SequencerPointerTools {
 public:
  using SequencerPointerTools::SequencerPointerTools;
  // The hooks reached, in order of arrival, such as "crop down", "crop drag", "crop up" for a
  // whole gesture.
  QStringList routed;

 protected:
  void handleMouseDownForTriggeredStateTool(const timeline::SequencerPointerEvent&) override { routed << "state down"; }
  void handleMouseDraggedForTriggeredStateTool(const timeline::SequencerPointerEvent&) override {
    routed << "state drag";
  }
  void handleMouseUpForTriggeredStateTool(const timeline::SequencerPointerEvent&) override { routed << "state up"; }
  // Besides logging, this raises the trim flag in the shared view state, and only when a handle is
  // under the pointer. Code that behaves differently during a trim therefore still sees one.
  void handleMouseDownForCropTool(const timeline::SequencerPointerEvent&) override {
    routed << "crop down";
    // A trim starts where a trim handle is under the pointer.
    if (currentDraggingHandle()) host_.state().isCurrentlyInTimeCropDrag = true;
  }
  void handleMouseDraggedForCropTool(const timeline::SequencerPointerEvent&) override { routed << "crop drag"; }
  void handleMouseUpForCropTool(const timeline::SequencerPointerEvent&) override {
    routed << "crop up";
    // Cleared on each release, whether or not a trim had begun, so the flag doesn't leak into the
    // next gesture.
    host_.state().isCurrentlyInTimeCropDrag = false;
  }
  // A drag of clips with the normal tool ends here as a log entry; the clips keep their times and
  // lanes.
  void handleMouseDraggedForNormalToolMove(const timeline::SequencerPointerEvent&) override { routed << "move"; }
};

class TimelineToolsFixture : public EditorDocumentFixture {
 protected:
  // The order matters: the host is bound before the package is built, and the tools come last.
  // Their cursor rectangles are thus set up with the clips already in the document.
  void SetUp() override {
    drainEvents();
    ASSERT_TRUE(dir.isValid());
    setup.setUp();
    setup.bind(host);
    buildPackage();
    tools = std::make_unique<ScriptedTools>(host);
    tools->setDocument(document);
    tools->resetCursorRects();
  }
  void TearDown() override {
    // The tools hold a reference to the host and work on the document, so they are destroyed while
    // both still exist.
    tools.reset();
    setup.tearDown();
    drainEvents();
  }

  // The recording: 3 s of screen at 10 fps, left clicks (down, up) at 0.5 and 1.5 s, a sound.
  QString writeRecordingFile(bool withClicksAndSound = true) {
    RecordingSpec spec;
    spec.screenSize = QSize(64, 48);
    spec.frames = 30;
    if (withClicksAndSound) {
      QVariantList clicks = clickPair(0.5, QPointF(20, 20));
      clicks += clickPair(1.5, QPointF(40, 30));
      spec.events[recorder::kMouseClicksKey] = clicks;
      spec.sounds.push_back(RecordingSound{});
    }
    // Two names, because the package uses both recordings at once and the second must not
    // overwrite the file behind the first clip.
    const QString path = dir.filePath(withClicksAndSound ? QStringLiteral("recording.mov") : QStringLiteral("quiet.mov"));
    QString error;
    // A non-fatal check, since the fatal ones can't be used in a function that returns a value. A
    // failure shows up again when the import yields no clips.
    EXPECT_TRUE(writeRecording(path, spec, &error)) << error.toStdString();
    return path;
  }

  // Sets times, name and lane before adding. An object that is already in the container is just
  // moved and renamed, not added twice.
  template <class T> Ref<T> place(const Ref<T>& o, int lane, double start, double end, const QString& name) {
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
    o->setName(name);
    o->setContainerTrack(container->trackByNumber(lane));
    if (!container->objects().contains(o)) container->addObjectAndAssignFreeTrackID(o, false);
    return o;
  }

  void buildPackage() {
    // The clip starts at 1.0 s, so the clicks at 0.5 and 1.5 s of the recording fall at 1.5 and
    // 2.5 s of the timeline, x 90 and 150.
    std::tie(movie, sound) = setup.importRecordingWithSound(writeRecordingFile(), CompositionTime(1.0), 0, 1);
    ASSERT_TRUE(movie && sound);
    // Given in timeline time: x 90 to 150 on the sound's lane, half a second into the clip.
    mute = sound->addNewTriggeredStateAtGlobalStartTime(1.5, 2.5);
    ASSERT_TRUE(mute);
    const auto quiet = document->addMovieFromPath(writeRecordingFile(false), CompositionTime(4.5), false);
    // The quiet recording has no sound, so its import must give the movie clip alone. Its 3 s run
    // from 4.5 to 7.5 s.
    ASSERT_EQ(quiet.size(), 1);
    plainMovie = std::dynamic_pointer_cast<CompositionMovieTrackObject>(quiet.at(0));
    ASSERT_TRUE(plainMovie);
    plainMovie->setName(QStringLiteral("Quiet recording"));
    plainMovie->setContainerTrack(container->trackByNumber(0));

    text = alloc<CompositionTextObject>();
    text->initWithCompositionObjectsContainer(container);
    text->setText(QStringLiteral("Hello"));
    place(text, 1, 5.0, 8.0, QStringLiteral("Title"));
    text->enableAnimations();
    // value(0) gives a null reference when the list is empty, so the check below reports it where
    // an index access would be invalid.
    firstKey = text->states().value(0);
    secondKey = text->createNewStateForTime(ObjectTime(1.5));
    ASSERT_TRUE(firstKey && secondKey);
    std::static_pointer_cast<CompositionRectangularState>(secondKey)->setOpacity(0.25f);
    // createNewStateForTime() just makes the key frame; it joins the clip here, after its opacity
    // is set. At 1.5 s into a clip that starts at 5.0 s, it stands at x 390.
    text->addNewState(secondKey);
    secondKey->insertEffect(imageEffectDescription(QStringLiteral("CIGaussianBlur")), 0);
    thirdKey = text->createNewStateForTime(ObjectTime(2.5));
    ASSERT_TRUE(thirdKey);
    // Different from the second key frame's 0.25, so a test can tell the two apart by opacity.
    // This one stands at 5.0 + 2.5 = 7.5 s, x 450.
    std::static_pointer_cast<CompositionRectangularState>(thirdKey)->setOpacity(0.75f);
    text->addNewState(thirdKey);
    text->invalidate();

    const QString picture = dir.filePath(QStringLiteral("picture.png"));
    QImage pixels(32, 24, QImage::Format_RGB32);
    pixels.fill(Qt::darkCyan);
    // Written to disk because the media manager takes its entry from a file path.
    ASSERT_TRUE(pixels.save(picture));
    image = alloc<CompositionImageObject>();
    image->initWithCompositionObjectsContainer(container);
    image->setImageFromMediaEntry(document->mediaManager()->entryForResourceWithFileSystemPath(picture));
    place(image, 2, 0.0, 3.0, QStringLiteral("Picture"));

    shape = alloc<CompositionShapeObject>();
    shape->initWithCompositionObjectsContainer(container);
    // Starts half a second before the image ends; that overlap on the same lane is where the
    // transition lies.
    place(shape, 2, 2.5, 6.0, QStringLiteral("Oval"));

    transition = alloc<CompositionTransition>();
    transition->initWithStartObjectAndEndObject(image, shape, container);
    transition->setContainerTrack(image->containerTrack());
    container->addObjectAndAssignFreeTrackID(transition, false);
    // Called once both clips have their times: the transition spans the overlap from 2.5 to 3.0 s,
    // x 150 to 180.
    transition->setupTimes();
    container->recacheObjectsAndTransitions();
  }

  // ---- driving
  static timeline::SequencerPointerEvent at(float x, float y, int clicks = 1, timeline::SequencerModifiers m = {}) {
    timeline::SequencerPointerEvent e;
    e.location = Point(x, y);
    e.clickCount = clicks;
    e.modifiers = m;
    return e;
  }
  void moveTo(float x, float y) { tools->mouseMoved(at(x, y)); }
  // Press and release at the same point with the same click count. With a count of 2 it sends just
  // the second half of a double click; a test that needs the first click calls it before with 1.
  void click(float x, float y, int clicks = 1, timeline::SequencerModifiers m = {}) {
    tools->mouseDown(at(x, y, clicks, m));
    tools->mouseUp(at(x, y, clicks, m));
  }
  QStringList selectedNames() const {
    QStringList names;
    for (const auto& o : controller->selectedObjects()) names << o->name();
    return names;
  }
  QList<double> selectedKeyFrameTimes() {
    QList<double> times;
    for (const auto& k : host.state_.selectedStates.live()) times << k->time().seconds();
    // Sorted so that a comparison doesn't depend on the order of selection. The times count from
    // the start of the clip.
    std::sort(times.begin(), times.end());
    return times;
  }

  // Declared before the tools, so it outlives them even when the members are destroyed without
  // TearDown().
  FakeToolHost host;
  std::unique_ptr<ScriptedTools> tools;
  Ref<CompositionMovieTrackObject> movie, plainMovie;
  Ref<CompositionAudioTrackObject> sound;
  Ref<CompositionBaseTriggeredState> mute;
  Ref<CompositionTextObject> text;
  Ref<CompositionBaseState> firstKey, secondKey, thirdKey;
  Ref<CompositionImageObject> image;
  Ref<CompositionShapeObject> shape;
  Ref<CompositionTransition> transition;
};

}  // namespace tvx::test
