// The timeline in the real editor window on the test X server, driven as a user does (XTest
// pointer and keys): a package whose recording (with recorded clicks and its sound) is written
// by the recorder's movie layout code; thumbnails and the waveform arriving; selecting by click,
// Shift-click and rubber band; the resize cursor over a trim handle (the X server's cursor);
// Alt+wheel and pinch zooming; playback from the keyboard with the playhead held centred; the
// zoom kept through save and reopen. Pictures of the window go under <build>/screenshots/.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QNativeGestureEvent>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>

#include "../../../support/editor/EditorWindowFixture.h"
#include "RecordingBuilder.h"
#include "clips/CompositionAudioTrackObject.h"
#include "clips/CompositionMovieTrackObject.h"
#include "composition/CompositionDocument.h"
#include "composition/Helpers.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "editor/popovers/view/EditorPopovers.h"
#include "editor/popovers/view/SequencerViewPopups.h"
#include "editor/timeline/core/CompositionSequencerViewController.h"
#include "editor/timeline/core/SequencerModelGeometry.h"
#include "editor/timeline/view/SequencerView.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "platform/display/Cursor.h"
#include "recorder/RecordedMovie.h"

namespace tvx::test {
namespace {

// The recording's first frame is this colour (the builder's first picture).
const QColor kFirstFrameColour(0x30, 0x60, 0xc0);

class TimelineWindowTest : public EditorWindowFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepare(QStringLiteral("Timeline.tavolux")));
    writePackage();
  }

  // A recording of 3 s (clicks at 0.5 and 1.5 s, a sound in bursts) at 0.5 s, and an oval on its
  // own lane until 30 s, so that the timeline is wider than the window.
  void writePackage() {
    RecordingSpec spec;
    spec.screenSize = QSize(160, 120);
    spec.frames = 30;
    QVariantList clicks = clickPair(0.5, QPointF(20, 20));
    clicks += clickPair(1.5, QPointF(80, 60));
    spec.events[recorder::kMouseClicksKey] = clicks;
    RecordingSound sound;
    sound.burstPeriod = 0.5;
    spec.sounds.push_back(sound);
    const QString recording = dir.filePath(QStringLiteral("recording.mov"));
    QString error;
    ASSERT_TRUE(writeRecording(recording, spec, &error)) << error.toStdString();

    auto document = create<CompositionDocument>();
    auto container = document->compositionObjectContainer();
    container->setCanvasSize(QSizeF(640, 480));
    ASSERT_EQ(document->addMovieFromPath(recording, CompositionTime(0.5), false).size(), 2);
    auto oval = document->addShapeOfShapeKind(1);
    ASSERT_TRUE(oval);
    oval->setStartTimeEndTime(CompositionTime(0), CompositionTime(30));
    oval->setContainerTrack(container->trackByNumber(2));
    container->recacheObjectsAndTransitions();
    ASSERT_TRUE(savePackageAndClose(document, package));
  }

  void open(std::unique_ptr<EditorWindowSession>& session) {
    ASSERT_NO_FATAL_FAILURE(openSession(session));
    view = window->hostView(EditorPaneKind::Timeline)->findChild<SequencerView*>();
    ASSERT_NE(view, nullptr);
    pane = dynamic_cast<CompositionSequencerViewController*>(controller->pane(EditorPaneKind::Timeline));
    ASSERT_NE(pane, nullptr);
    auto container = session->document()->compositionObjectContainer();
    for (const auto& o : container->objects()) {
      if (auto m = std::dynamic_pointer_cast<CompositionMovieTrackObject>(o)) movie = m;
      if (auto a = std::dynamic_pointer_cast<CompositionAudioTrackObject>(o)) sound = a;
      if (!o->isKindOf<CompositionTrackObject>()) oval = o;
    }
    ASSERT_TRUE(movie && sound && oval);
    ASSERT_NO_FATAL_FAILURE(focus(window));
  }

  // Global X coordinates of a point of the timeline's document.
  QPoint global(Point p) const {
    return view->viewport()->mapToGlobal(view->viewportPoint(p).toPoint());
  }
  Point bodyPoint(const CompositionBaseObject& o, float dx = 20, float dy = 30) const {
    const Rect body = view->geometry().rectForObject(o, true);
    return Point(body.x() + dx, body.y() + dy);
  }
  void moveTo(Point p) { input.moveTo(global(p)); }
  void press(bool down) { input.button(down); }
  void click(Point p) { input.click(global(p)); }
  // Whether a pixel near `colour` shows in the document rectangle `r` of the window's picture.
  bool showsColour(const QImage& viewportPicture, const Rect& r, const QColor& colour) const {
    const QPointF o = view->viewportPoint(r.origin);
    for (int y = int(o.y()); y < int(o.y() + r.height()); ++y)
      for (int xx = int(o.x()); xx < int(o.x() + r.width()); ++xx) {
        if (xx < 0 || y < 0 || xx >= viewportPicture.width() || y >= viewportPicture.height()) continue;
        const QColor c = viewportPicture.pixelColor(xx, y);
        if (std::abs(c.red() - colour.red()) < 24 && std::abs(c.green() - colour.green()) < 24 &&
            std::abs(c.blue() - colour.blue()) < 24)
          return true;
      }
    return false;
  }

  SequencerView* view = nullptr;
  CompositionSequencerViewController* pane = nullptr;
  Ref<CompositionMovieTrackObject> movie;
  Ref<CompositionAudioTrackObject> sound;
  Ref<CompositionBaseObject> oval;
};

TEST_F(TimelineWindowTest, ThumbnailsAndTheWaveformAppearAtSixtyAndTenPointsPerSecond) {
  std::unique_ptr<EditorWindowSession> session;
  open(session);
  // Extraction starts with an import: the recording comes in again, into the open window.
  const auto made = session->document()->addMovieFromPath(dir.filePath(QStringLiteral("recording.mov")),
                                                          CompositionTime(8), false);
  ASSERT_EQ(made.size(), 2);
  movie = std::dynamic_pointer_cast<CompositionMovieTrackObject>(made.at(0));
  sound = std::dynamic_pointer_cast<CompositionAudioTrackObject>(made.at(1));
  ASSERT_TRUE(movie && sound);
  view->scrollToPoint(Point(view->geometry().rectForObject(*movie, false).x() - 40, 0));
  ASSERT_TRUE(waitUntil([&] { return movie->previewThumbnailsGenerated() && sound->waveformExtractionDone(); },
                        kOutcomeMs))
      << "thumbnails and waveform did not arrive";
  for (double pps : {60.0, 10.0}) {
    controller->setPixelsPerSecond(pps);
    EXPECT_DOUBLE_EQ(view->pixelsPerSecond(), pps);
    EXPECT_EQ(window->sequencerZoomSlider()->value(), int(pps));
    QTest::qWait(100);
    const QImage picture = view->viewport()->grab().toImage();
    EXPECT_TRUE(showsColour(picture, view->geometry().rectForObject(*movie, true), kFirstFrameColour))
        << "no thumbnail of the first frame in the clip at " << pps << " pps";
    session->screenshots(QStringLiteral("%1pps").arg(pps));
  }
}

TEST_F(TimelineWindowTest, AClickSelectsShiftClickAddsAndADragOverEmptySpaceSelectsByRubberBand) {
  std::unique_ptr<EditorWindowSession> session;
  open(session);
  click(bodyPoint(*movie));
  EXPECT_TRUE(waitUntil([&] { return selection() == QStringList{movie->name()}; })) << selection().join(",").toStdString();
  input.holdKey(kKeysymShift, true);
  click(bodyPoint(*sound));
  input.holdKey(kKeysymShift, false);
  EXPECT_TRUE(waitUntil([&] { return selection().size() == 2; })) << selection().join(",").toStdString();
  EXPECT_TRUE(selection().contains(movie->name()) && selection().contains(sound->name()));

  // From empty space on lane 1, right of the sound, up and left over both recordings' bodies.
  const Rect soundBody = view->geometry().rectForObject(*sound, true);
  moveTo(Point(soundBody.maxX() + 60, soundBody.maxY() - 5));
  press(true);
  moveTo(Point(soundBody.maxX() + 30, soundBody.maxY() - 20));
  moveTo(Point(soundBody.x() + 10, soundBody.y() - 60));
  EXPECT_TRUE(view->state().isInDragSelection);
  session->screenshots(QStringLiteral("rubber-band"));
  EXPECT_TRUE(waitUntil([&] { return selection().size() == 2; })) << selection().join(",").toStdString();
  press(false);
  EXPECT_FALSE(view->state().isInDragSelection);
  EXPECT_TRUE(selection().contains(movie->name()) && selection().contains(sound->name()));
}

TEST_F(TimelineWindowTest, HoveringATrimHandleChangesTheServersCursor) {
  std::unique_ptr<EditorWindowSession> session;
  open(session);
  const Rect body = view->geometry().rectForObject(*sound, true);
  moveTo(Point(body.maxX() + 40, body.midY()));
  const auto plain = currentCursorImage();
  ASSERT_TRUE(plain);
  moveTo(Point(body.maxX() - 2, body.midY()));
  EXPECT_TRUE(waitUntil([&] {
    const auto now = currentCursorImage();
    return now && now->image != plain->image;
  })) << "the pointer kept its image over the trim handle";
  EXPECT_EQ(view->viewport()->cursor().shape(), Qt::SizeHorCursor);
  moveTo(Point(body.maxX() + 40, body.midY()));
  EXPECT_TRUE(waitUntil([&] {
    const auto now = currentCursorImage();
    return now && now->image == plain->image;
  }));
}

TEST_F(TimelineWindowTest, AltWheelAndPinchZoom) {
  std::unique_ptr<EditorWindowSession> session;
  open(session);
  moveTo(Point(400, 300));
  // The test server's pointer has no wheel that reaches Qt (its core buttons 4 and 5 are not
  // delivered as wheel events), and there is no touchpad: both are sent as Qt delivers them,
  // the wheel with Alt held turned horizontal, to the real view.
  const QPointF local = view->viewportPoint(Point(400, 300));
  const QPointF globalPos = view->viewport()->mapToGlobal(local);
  const auto wheel = [&](QPoint angle, Qt::KeyboardModifiers m) {
    QWheelEvent e(local, globalPos, QPoint(), angle, Qt::NoButton, m, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &e);
  };
  wheel(QPoint(360, 0), Qt::AltModifier);  // three notches up
  EXPECT_DOUBLE_EQ(pane->pixelsPerSecond(), 63);
  EXPECT_DOUBLE_EQ(view->pixelsPerSecond(), 63);
  EXPECT_EQ(window->sequencerZoomSlider()->value(), 63);
  wheel(QPoint(0, -120), Qt::NoModifier);  // without Alt the view scrolls
  EXPECT_DOUBLE_EQ(pane->pixelsPerSecond(), 63);
  QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, local,
                            view->viewport()->mapTo(window, local), globalPos, 0.5, {}, {});
  QCoreApplication::sendEvent(view->viewport(), &pinch);
  EXPECT_DOUBLE_EQ(pane->pixelsPerSecond(), 68);
  EXPECT_DOUBLE_EQ(view->pixelsPerSecond(), 68);
  pane->setPixelsPerSecond(99);
  wheel(QPoint(360, 0), Qt::AltModifier);  // 102 is out of range: nothing changes
  EXPECT_DOUBLE_EQ(pane->pixelsPerSecond(), 99);
}

TEST_F(TimelineWindowTest, SpacePlaysWithThePlayheadHeldAtTheCentreAndRightSteps) {
  std::unique_ptr<EditorWindowSession> session;
  open(session);
  controller->setPixelsPerSecond(100);
  click(Point(2500, 360));  // empty space: the timeline takes the keyboard
  ASSERT_TRUE(waitUntil([&] { return view->hasFocus(); }));
  input.tap(kKeysymSpace);
  ASSERT_TRUE(waitUntil([&] { return controller->isPlaying(); }));
  const float half = view->documentVisibleRect().width() / 2;
  // Once the playhead passes the middle of the visible area it stays there.
  ASSERT_TRUE(waitUntil([&] { return controller->currentTimeSeconds() * 100 > half + 150; }, kOutcomeMs));
  input.tap(kKeysymSpace);
  ASSERT_TRUE(waitUntil([&] { return !controller->isPlaying(); }));
  const Rect visible = view->documentVisibleRect();
  const float playhead = float(std::trunc(controller->currentTimeSeconds() * 100));
  EXPECT_NEAR(visible.midX(), playhead, 5) << "playhead " << playhead << " visible " << visible;
  const double before = controller->currentTimeSeconds();
  input.tap(kKeysymRight);
  EXPECT_TRUE(waitUntil([&] { return controller->currentTimeSeconds() > before; }));
}

TEST_F(TimelineWindowTest, TheZoomIsBackAfterSaveAndReopen) {
  {
    std::unique_ptr<EditorWindowSession> session;
    open(session);
    pane->setPixelsPerSecond(37);
    DocumentError error;
    ASSERT_TRUE(session->document()->saveToURL(package, SaveOperation::Save, &error))
        << error.localizedFailureReason.toStdString();
  }
  std::unique_ptr<EditorWindowSession> session;
  open(session);
  EXPECT_TRUE(waitUntil([&] { return pane->pixelsPerSecond() == 37; })) << pane->pixelsPerSecond();
  EXPECT_DOUBLE_EQ(view->pixelsPerSecond(), 37);
  EXPECT_TRUE(waitUntil([&] { return window->sequencerZoomSlider()->value() == 37; }));
}

// ---- trimming and dragging clips -----------------------------------------------------------------

TEST_F(TimelineWindowTest, AnEdgeTrimmedUntilItSnapsShowsTheReadOutAndTheSnapLineAndUndoesInOneStep) {
  std::unique_ptr<EditorWindowSession> session;
  open(session);
  oval->setStartTime(CompositionTime(2.0));  // the sound's end edge is trimmed onto the oval's start
  session->document()->compositionObjectContainer()->recacheObjectsAndTransitions();
  const Rect body = view->geometry().rectForObject(*sound, true);
  moveTo(Point(body.maxX() - 2, body.midY()));
  ASSERT_TRUE(waitUntil([&] { return view->viewport()->cursor().shape() == Qt::SizeHorCursor; }));
  press(true);
  moveTo(Point(body.maxX() - 30, body.midY()));
  moveTo(Point(view->xForTime(2.0) + 1, body.midY()));  // one point from the oval's start
  ASSERT_TRUE(waitUntil([&] { return view->state().timesToSnapTo == QList<double>{2.0}; }))
      << "no snap line while trimming";
  EXPECT_DOUBLE_EQ(sound->snapEndTime().seconds(), 2.0);
  EXPECT_DOUBLE_EQ(controller->currentTimeSeconds(), 2.0);
  auto* popups = view->findChild<SequencerViewPopups*>();
  ASSERT_NE(popups, nullptr);
  auto* readOut = qobject_cast<ClipDragDurationInspectorWindow*>(popups->durationPopup());
  ASSERT_NE(readOut, nullptr) << "no duration read-out";
  EXPECT_TRUE(readOut->isVisible());
  EXPECT_EQ(readOut->durationTextField()->text(), hoursMinutesSecondsFramesFromTime(1.5));
  // The snap line is drawn where the edge snapped: blue over the lane's background.
  QTest::qWait(100);
  const QImage picture = view->viewport()->grab().toImage();
  const int lineX = int(view->viewportPoint(Point(view->xForTime(2.0), 0)).x());
  const QColor onLine = picture.pixelColor(lineX, picture.height() - 20);
  EXPECT_GT(onLine.blue(), onLine.red() + 60) << "the snap line is not drawn at x " << lineX;
  session->screenshots(QStringLiteral("trim-snapped"));
  press(false);
  EXPECT_TRUE(waitUntil([&] { return !popups->durationPopup(); })) << "the read-out stayed open";
  EXPECT_TRUE(view->state().timesToSnapTo.isEmpty());
  EXPECT_DOUBLE_EQ(sound->snapEndTime().seconds(), 2.0);
  // Ctrl+Z restores the edge.
  input.tapWith(kKeysymControl, kKeysymZ);
  EXPECT_TRUE(waitUntil([&] { return std::abs(sound->snapEndTime().seconds() - 3.5) < 1e-3; }))
      << sound->snapEndTime().seconds();
}

TEST_F(TimelineWindowTest, ARealClipDragLeavesTheClipboardTextAndEndsItsGestureWhenItReturns) {
  std::unique_ptr<EditorWindowSession> session;
  open(session);
  QGuiApplication::clipboard()->setText(QStringLiteral("set before the drag"));
  controller->setCurrentTime(CompositionTime(1.0));
  const Point from = bodyPoint(*movie);
  const QPoint start = global(from);
  const QPoint to = global(Point(from.x + 200, from.y + 250));  // over empty space
  // Once the drag has started its own loop only timers reach the test: the moves run from one.
  ScriptedDragPath script(x, start, to, 12, 40);
  bool inDrag = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] { inDrag = inDrag || view->isInDragSession(); });
  watch.start(10);
  moveTo(from);
  press(true);
  script.start();
  ASSERT_TRUE(waitUntil([&] { return inDrag && !view->isInDragSession(); }, kOutcomeMs));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("set before the drag"));
  EXPECT_FALSE(view->state().isCurrentlyInDrag);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_DOUBLE_EQ(controller->currentTimeSeconds(), 1.0);
  EXPECT_TRUE(view->state().independentDraggingClips.isEmpty());
  // The next press starts a gesture of its own: a click on empty space (lane 0 after the
  // recording) selects nothing.
  click(Point(view->xForTime(8.0), 60));
  EXPECT_TRUE(waitUntil([&] { return selection().isEmpty(); })) << selection().join(",").toStdString();
}

}  // namespace
}  // namespace tvx::test
