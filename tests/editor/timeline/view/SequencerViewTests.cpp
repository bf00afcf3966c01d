// The timeline view as a widget: its size against the viewport, following the playhead, the
// zoom, the keys it takes and leaves, the pointer input it hands to its handler in document
// coordinates, and what it redraws when the model changes.

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

#include "SequencerViewFixture.h"

namespace tvx::test {
namespace {

using ViewTest = SequencerViewFixture;

// Records what the view hands on.
class RecordingHandler : public timeline::SequencerEventHandler, public SequencerViewDelegate {
 public:
  QStringList log;
  bool takesWheel = true;
  static QString at(const char* what, const timeline::SequencerPointerEvent& e) {
    return QStringLiteral("%1 %2,%3 x%4%5").arg(what).arg(e.location.x).arg(e.location.y).arg(e.clickCount)
        .arg(e.modifiers.command ? " cmd" : "");
  }
  void mouseDown(const timeline::SequencerPointerEvent& e) override { log << at("down", e); }
  void mouseDragged(const timeline::SequencerPointerEvent& e) override { log << at("drag", e); }
  void mouseUp(const timeline::SequencerPointerEvent& e) override { log << at("up", e); }
  void mouseMoved(const timeline::SequencerPointerEvent& e) override { log << at("move", e); }
  bool scrollWheel(const timeline::SequencerWheelEvent& e) override {
    log << QStringLiteral("wheel %1%2").arg(e.deltaY).arg(e.modifiers.option ? " alt" : "");
    return takesWheel && e.modifiers.option;
  }
  void magnify(double m) override { log << QStringLiteral("magnify %1").arg(m); }
  timeline::SequencerCursor cursorAt(Point p) override {
    return p.x < 100 ? timeline::SequencerCursor::ResizeLeftRight : timeline::SequencerCursor::Arrow;
  }
  QString toolTipAt(Point p) override { return QStringLiteral("tip %1,%2").arg(p.x).arg(p.y); }
  void selectedObjectsChanged() override { log << QStringLiteral("selection"); }
  void resetCursorRects() override { log << QStringLiteral("areas"); }
  void noteSizeMightHaveChanged() override { log << QStringLiteral("size"); }
  void removeSelection() override { log << QStringLiteral("remove"); }
  void cancelGesture() override { log << QStringLiteral("cancel"); }
};

// Collects the areas the viewport paints.
class PaintSpy : public QObject {
 public:
  QList<QRect> rects;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) rects << static_cast<QPaintEvent*>(e)->rect();
    return false;
  }
};

TEST_F(ViewTest, TheFrameIsTheLargerOfTheVisibleAreaAndWhatTheCompositionNeeds) {
  // Empty: one lane and the empty one after it, 212 high, when the viewport is lower.
  view->resize(kViewportWidth, 150 + SequencerView::kTopMargin);
  EXPECT_EQ(view->requiredSize(), Size(100, 212));
  EXPECT_EQ(view->frameSize(), Size(kViewportWidth, 212));
  EXPECT_EQ(view->verticalScrollBar()->maximum(), 212 - 150);
  EXPECT_FLOAT_EQ(view->missingYToFit(), 62);
  // A clip ending at 20 s on lane 3 at 100 pps: 2100 wide, five lanes high.
  image(3, 0, 20);
  EXPECT_EQ(view->requiredSize(), Size(2100, 530));
  EXPECT_EQ(view->horizontalScrollBar()->maximum(), 2100 - kViewportWidth);
  view->resize(kViewportWidth, kViewportHeight + SequencerView::kTopMargin);
  EXPECT_EQ(view->frameSize(), Size(2100, 530));
}

TEST_F(ViewTest, ThePlayheadIsFollowed) {
  image(0, 0, 60);  // 6100 points wide
  struct Step {
    bool playing;
    double time;
    float expectedLeft;
  };
  const Step steps[] = {
      {true, 20, 2000 - kViewportWidth / 2},  // centred
      {true, 0, 0},                            // not before time 0
      {true, 59, 6100 - kViewportWidth},       // not past the end
      {false, 1, 100},                         // stopped: to the left edge
      {false, 5, 100},                         // visible: nothing moves
      {false, 12, 1200 - kViewportWidth},      // beyond the right edge: just enough
  };
  for (const auto& s : steps) {
    if (s.playing != view->isPlaying()) s.playing ? startPlaying() : stopPlaying();
    controller->setCurrentTime(s.time);
    EXPECT_FLOAT_EQ(view->documentVisibleRect().x(), s.expectedLeft) << s.time << (s.playing ? " playing" : "");
  }
}

TEST_F(ViewTest, AZoomChangeKeepsTheCentreAndRefusesValuesOutsideOneToHundred) {
  image(0, 0, 100);
  view->setPixelsPerSecond(60);
  view->resize(600, kViewportHeight + SequencerView::kTopMargin);
  view->scrollToPoint({300, 0});  // 10 s at the centre of a 600-point-wide view
  EXPECT_TRUE(view->setPixelsPerSecond(30));
  EXPECT_FLOAT_EQ(view->documentVisibleRect().x(), 0);  // 300 - 300 at the new zoom
  // At the right end: a zoom that would put the centre's time past the end stops at the end.
  EXPECT_TRUE(view->setPixelsPerSecond(100));
  view->scrollToPoint({view->frameSize().width, 0});
  EXPECT_TRUE(view->setPixelsPerSecond(30));
  EXPECT_FLOAT_EQ(view->documentVisibleRect().maxX(), view->frameSize().width);
  for (double refused : {150.0, 0.5, 0.0, std::nan(""), double(INFINITY)}) {
    EXPECT_FALSE(view->setPixelsPerSecond(refused)) << refused;
    EXPECT_EQ(view->pixelsPerSecond(), 30);
  }
  EXPECT_TRUE(view->setPixelsPerSecond(1));
  EXPECT_EQ(view->pixelsPerSecond(), 1);
}

TEST_F(ViewTest, DeleteKeysRemoveTheSelectionAndPlayingKeysGoToTheWindow) {
  RecordingHandler handler;
  view->setDelegate(&handler);
  struct Case {
    Qt::Key key;
    bool taken;
  };
  const Case cases[] = {{Qt::Key_Delete, true}, {Qt::Key_Backspace, true}, {Qt::Key_Space, false},
                        {Qt::Key_Left, false},  {Qt::Key_Right, false},    {Qt::Key_Down, false}};
  for (const auto& c : cases) {
    handler.log.clear();
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &press);
    EXPECT_EQ(press.isAccepted(), c.taken) << c.key;
    EXPECT_EQ(handler.log, c.taken ? QStringList{"remove"} : QStringList{}) << c.key;
  }
  view->setDelegate(nullptr);
}

TEST_F(ViewTest, PointerInputReachesTheHandlerInDocumentCoordinates) {
  image(0, 0, 60);
  RecordingHandler handler;
  view->setEventHandler(&handler);
  view->scrollToPoint({300, 0});
  QWidget* vp = view->viewport();
  const QPointF at(10, 20), global = vp->mapToGlobal(at);
  const auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
                        Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent e(type, at, global, button, buttons, mods);
    QCoreApplication::sendEvent(vp, &e);
  };
  send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
  send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
  send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
  send(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(handler.log, (QStringList{"move 310,20 x1", "down 310,20 x1 cmd", "drag 310,20 x1", "up 310,20 x1",
                                      "down 310,20 x2"}));
  // The cursor the handler names for the point (left of x 100 it is a trim handle).
  view->scrollToPoint({0, 0});
  send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(vp->cursor().shape(), Qt::SizeHorCursor);
  view->scrollToPoint({300, 0});
  send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(vp->cursor().shape(), Qt::ArrowCursor);

  // Alt turns the wheel horizontal in Qt: read back as a vertical step of 3.
  handler.log.clear();
  QWheelEvent altWheel(at, global, QPoint(), QPoint(360, 0), Qt::NoButton, Qt::AltModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(vp, &altWheel);
  EXPECT_EQ(handler.log, QStringList{"wheel 3 alt"});
  const int before = view->verticalScrollBar()->value();
  EXPECT_EQ(view->horizontalScrollBar()->value(), 300) << "a taken wheel does not scroll";
  // Without Alt the handler declines and the view scrolls.
  view->resize(kViewportWidth, 100 + SequencerView::kTopMargin);
  QWheelEvent plain(at, global, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(vp, &plain);
  EXPECT_GT(view->verticalScrollBar()->value(), before);

  handler.log.clear();
  QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at, global, 0.5, QPointF(), 0);
  QCoreApplication::sendEvent(vp, &pinch);
  EXPECT_EQ(handler.log, QStringList{"magnify 0.5"});
  view->setEventHandler(nullptr);
}

TEST_F(ViewTest, RedrawsFollowTheModelAndOneClipRedrawsOnlyItsRectangle) {
  auto clip = image(1, 1, 2);
  RecordingHandler handler;
  view->setDelegate(&handler);
  PaintSpy spy;
  view->viewport()->installEventFilter(&spy);
  QApplication::processEvents();
  spy.rects.clear();

  view->setNeedsDisplayForObject(*clip);
  QApplication::processEvents();
  ASSERT_EQ(spy.rects.size(), 1);
  EXPECT_EQ(spy.rects.first(), QRect(100, 108, 100, 102));

  // Objects coming or going rebuild the areas and tell the track header; a selection change
  // goes to the selection tool.
  image(2, 0, 1);
  EXPECT_TRUE(handler.log.contains("areas"));
  EXPECT_TRUE(handler.log.contains("size"));
  controller->setSelectedObjects({clip});
  EXPECT_TRUE(handler.log.contains("selection"));
  // A name change of an observed object redraws.
  view->observeStatesOfObjects({clip});
  QApplication::processEvents();
  spy.rects.clear();
  clip->setName(QStringLiteral("renamed"));
  QApplication::processEvents();
  EXPECT_FALSE(spy.rects.isEmpty());
  view->removeObserverForObservedObjects();
  QApplication::processEvents();
  spy.rects.clear();
  clip->setName(QStringLiteral("again"));
  QApplication::processEvents();
  // objectChanged still redraws: only the name observation is gone.
  EXPECT_TRUE(view->observedObjects().isEmpty());
  view->viewport()->removeEventFilter(&spy);
  view->setDelegate(nullptr);
}

TEST_F(ViewTest, TheViewportShowsTheDocumentShiftedByTheScrollOffsets) {
  image(0, 5, 20);
  view->scrollToPoint({450, 0});
  ASSERT_EQ(view->documentVisibleRect().x(), 450);
  // The clip's body starts at x 500 in the document, 50 in the viewport.
  const QImage pixels = view->viewport()->grab().toImage();
  ASSERT_FALSE(pixels.isNull());
  ASSERT_TRUE(view->backBuffer().isValid());
  const QColor inside = pixels.pixelColor(100, 50), outside = pixels.pixelColor(20, 50);
  EXPECT_LT(inside.redF(), 0.8);
  EXPECT_NEAR(outside.redF(), 0.95, 0.01);
}

TEST_F(ViewTest, EscapeAndLosingTheFocusEndAGestureUnderWayButAPopupOfItsOwnDoesNot) {
  RecordingHandler handler;
  view->setEventHandler(&handler);
  QWidget* vp = view->viewport();
  const auto pressButton = [&] {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(10, 20), vp->mapToGlobal(QPointF(10, 20)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &e);
    handler.log.clear();
  };
  const auto escape = [&] {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &e);
    return e.isAccepted();
  };
  const auto focusOut = [&](Qt::FocusReason reason) {
    QFocusEvent e(QEvent::FocusOut, reason);
    QCoreApplication::sendEvent(view.get(), &e);
  };
  pressButton();
  EXPECT_TRUE(escape());
  EXPECT_EQ(handler.log, QStringList{"cancel"});
  handler.log.clear();
  escape();  // no gesture any more
  EXPECT_TRUE(handler.log.isEmpty());

  pressButton();
  focusOut(Qt::PopupFocusReason);  // the gesture's own pop-up
  EXPECT_TRUE(handler.log.isEmpty());
  focusOut(Qt::ActiveWindowFocusReason);
  EXPECT_EQ(handler.log, QStringList{"cancel"});
  view->setEventHandler(nullptr);
}

}  // namespace
}  // namespace tvx::test
