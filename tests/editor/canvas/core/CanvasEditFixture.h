/*
 * Builds a fresh document for each test and lets the test play mouse gestures on the edit tool
 * without a view. SetUp() fills the container with clips, binds the host to the document and only
 * then creates the tool. A test next sets host fields or calls select(), sends pointer events
 * through drag() or at(), and checks the clips, the selection or the host's counters and lists.
 * The host answers the tool's questions from plain public fields, so whatever a test writes there
 * is what the tool sees on its next call.
 */
#pragma once
// The canvas editing tests' fixture: a real document and window controller on a fake clock, a
// 640 × 480 canvas with the playhead at 1 s, and the edit tool on a host that stands in for the
// canvas view and records what the tool asked of it.
//
//   track 0  image "Picture"  0–10 s  (100, 100, 200, 150), picture 32 × 24 (4 : 3)
//   track 1  shape "Oval"     0–10 s  (400, 300, 100, 100)
//   track 2  text  "Title"    0–10 s  (300,  50, 120,  40), auto-resize off
//   track 3  image "Later"    5–8 s   ( 10,  10,  50,  50), not visible at 1 s
// addRecording() adds a recording with its sound as a dependent clip (tracks 4 and 5).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

#include "../../../support/editor/EditorDocumentSetup.h"
#include "../../../support/lib/TestSupport.h"
#include "RecordingBuilder.h"
#include "clips/CompositionAudioTrackObject.h"
#include "clips/CompositionMovieTrackObject.h"
#include "clips/Effects.h"
#include "clips/ExtractionQueue.h"
#include "clips/FilterChain.h"
#include "clips/MediaImport.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionShapeObject.h"
#include "composition/CompositionTextObject.h"
#include "composition/CompositionUndoManager.h"
#include "composition/DocumentMediaManager.h"
#include "editor/canvas/core/CanvasEditTool.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/foundation/Clock.h"

namespace tvx::test {

// Holds the container and the window weakly, so the host, which lives until the fixture is
// destroyed, does not keep either alive after tearDown().
class FakeCanvasHost : public canvas::CanvasEditHost {
 public:
  Ref<CompositionObjectsContainer> container() const override { return container_.lock(); }
  std::shared_ptr<CompositionWindowController> windowController() const override { return window_.lock(); }
  double zoomFactor() const override { return zoom; }
  int displayAndDragMode() const override { return mode; }
  QString currentlyEditingEffectName() const override { return effectName; }
  QVariantList helperLines() const override { return lines; }
  // The index must lie within lines, as QList::removeAt() requires; later lines then move down by
  // one.
  void removeHelperLineAtIndex(int i) override { lines.removeAt(i); }
  UndoManager* undoManager() const override { return undo; }
  void setNeedsDisplay() override { ++redraws; }
  void mouseMovedTo(Point p) override { rulerMarks.append(p); }
  void showPropertiesInInspector() override { ++propertiesShown; }
  // The request is counted even when the window is gone; otherwise it also reaches the real
  // controller, so playback does stop.
  void stopPlaying() override {
    ++stops;
    if (auto w = window_.lock()) w->stopPlay();
  }
  void startHelperLineDrag(const QVariantMap& record) override { draggedLines.append(record); }
  void startEditingTextOfTextObject(const Ref<CompositionTextObject>& o) override { editedTexts.append(o); }

  WeakRef<CompositionObjectsContainer> container_;
  WeakRef<CompositionWindowController> window_;
  double zoom = 1;
  int mode = 0;
  QString effectName;
  QVariantList lines;
  // Borrowed, never deleted here; null until it is set.
  UndoManager* undo = nullptr;
  // Nothing here resets these counts, so a test after an exact number should compare with the
  // value read just before its step.
  int redraws = 0, propertiesShown = 0, stops = 0;
  QList<Point> rulerMarks;
  QList<QVariantMap> draggedLines;
  QList<Ref<CompositionTextObject>> editedTexts;
};

// The flag has to stay a bool and the position a finite number, because helperLinesFromRecords()
// drops other records, even one with the int 1 as its flag. A vertical line's position is an x, a
// horizontal one's a y.
inline QVariantMap helperLine(bool vertical, double position) {
  return {{QStringLiteral("vertical"), vertical}, {QStringLiteral("position"), position}};
}

class CanvasEditFixture : public EditorDocumentFixture {
 protected:
  // rectNow() reads at this fixed time, so it does not follow a playhead that a test moves.
  static constexpr double kNow = 1.0;

  void SetUp() override {
    drainEvents();
    ASSERT_TRUE(dir.isValid());
    setup.setUp();
    container->setCanvasSize(QSizeF(640, 480));
    setup.bind(host);

    const QString picture = dir.filePath(QStringLiteral("picture.png"));
    QImage pixels(32, 24, QImage::Format_RGB32);
    pixels.fill(Qt::darkCyan);
    ASSERT_TRUE(pixels.save(picture));
    // 200 / 150 equals 32 / 24, so this frame has the picture's own proportions; "Later" shows the
    // same file in a square one.
    image = makeImage(picture, 0, 0, 10, "Picture", Rect(100, 100, 200, 150));
    shape = alloc<CompositionShapeObject>();
    shape->initWithCompositionObjectsContainer(container);
    place(shape, 1, 0, 10, "Oval", Rect(400, 300, 100, 100));
    text = alloc<CompositionTextObject>();
    text->initWithCompositionObjectsContainer(container);
    text->setAutoResizeMode(false);
    text->setText(QStringLiteral("Title"));
    place(text, 2, 0, 10, "Title", Rect(300, 50, 120, 40));
    later = makeImage(picture, 3, 5, 8, "Later", Rect(10, 10, 50, 50));
    // place() does not recache by itself, so this follows the last clip, as in addRecording().
    container->recacheObjectsAndTransitions();
    controller->setCurrentTime(kNow);
    tool = std::make_unique<canvas::CanvasEditTool>(host);
    drainEvents();
  }
  void TearDown() override {
    // The tool goes before the document it works on. After a failed assertion in SetUp() it may
    // still be null, which reset() accepts.
    tool.reset();
    setup.tearDown();
    drainEvents();
  }

  template <class T> Ref<T> place(const Ref<T>& o, int track, double start, double end, const char* name, Rect r) {
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
    o->setName(QString::fromUtf8(name));
    o->setContainerTrack(container->trackByNumber(track));
    // An object already in the container is not added twice, so place() can also move an existing
    // clip.
    if (!container->objects().contains(o)) container->addObjectAndAssignFreeTrackID(o, false);
    // Set at the clip's own start, which for "Later" is 5 s and not the playhead.
    o->setRectForTime(r, CompositionTime(start));
    return o;
  }
  Ref<CompositionImageObject> makeImage(const QString& path, int track, double start, double end, const char* name,
                                        Rect r) {
    auto o = alloc<CompositionImageObject>();
    o->initWithCompositionObjectsContainer(container);
    // An empty path gives an image clip with no media entry.
    if (!path.isEmpty()) o->setImageFromMediaEntry(document->mediaManager()->entryForResourceWithFileSystemPath(path));
    return place(o, track, start, end, name, r);
  }

  // A recording of 3 s with its sound, starting at 0 on tracks 4 (picture) and 5 (sound).
  void addRecording() {
    RecordingSpec spec;
    spec.screenSize = QSize(64, 48);
    spec.frames = 30;
    spec.sounds.push_back(RecordingSound{});
    const QString path = dir.filePath(QStringLiteral("recording.mov"));
    QString error;
    // A failed ASSERT leaves only this function, so the test body runs on and movie and sound may
    // be null. The macro also needs a void return type, hence the results in members.
    ASSERT_TRUE(writeRecording(path, spec, &error)) << error.toStdString();
    std::tie(movie, sound) = setup.importRecordingWithSound(path, CompositionTime(0), 4, 5);
    ASSERT_TRUE(movie && sound);
    // The frame matches the 64 × 48 screen size and overlaps no other clip.
    movie->setRectForTime(Rect(500, 20, 64, 48), CompositionTime(0));
    container->recacheObjectsAndTransitions();
  }

  // ---- driving
  static canvas::CanvasPointerEvent at(float x, float y, canvas::CanvasModifiers m = {}, int clicks = 1) {
    canvas::CanvasPointerEvent e;
    e.location = Point(x, y);
    e.clickCount = clicks;
    e.modifiers = m;
    return e;
  }
  // The flags are in the order command, option, shift, so command with shift is {true, false,
  // true}.
  static constexpr canvas::CanvasModifiers kShift{false, false, true};
  static constexpr canvas::CanvasModifiers kCommand{true, false, false};
  static constexpr canvas::CanvasModifiers kOption{false, true, false};

  // A press, drag steps through the points, and the release at the last one.
  void drag(Point from, std::initializer_list<Point> steps, canvas::CanvasModifiers atPress = {},
            canvas::CanvasModifiers during = {}) {
    // The press has its own modifiers; the drags and the release share the other set. Steps (160,
    // 150) and (170, 150) give one press, two drags and a release at (170, 150); with no steps it
    // is a plain click.
    tool->mouseDown(at(from.x, from.y, atPress));
    Point last = from;
    for (Point p : steps) {
      tool->mouseDragged(at(p.x, p.y, during));
      last = p;
    }
    tool->mouseUp(at(last.x, last.y, during));
  }
  // The selection as the canvas view would set it: the snapshot is retaken.
  void select(const QList<Ref<CompositionBaseObject>>& objects) {
    controller->setSelectedObjects(objects, false);
    // Must follow the selection change, or the snapshot would still describe the previously
    // selected objects.
    tool->collectMouseDownObjectAttributes();
  }
  QStringList selectedNames() const {
    QStringList names;
    for (const auto& o : controller->selectedObjects()) names << o->name();
    return names;
  }
  Rect rectNow(const Ref<CompositionRectangularObject>& o) const { return o->rectForTime(CompositionTime(kNow)); }

  FakeCanvasHost host;
  // Declared after host and therefore destroyed before it.
  std::unique_ptr<canvas::CanvasEditTool> tool;
  Ref<CompositionImageObject> image, later;
  Ref<CompositionShapeObject> shape;
  Ref<CompositionTextObject> text;
  // Null, like sound, until addRecording() succeeds.
  Ref<CompositionMovieTrackObject> movie;
  Ref<CompositionAudioTrackObject> sound;
};

}  // namespace tvx::test
