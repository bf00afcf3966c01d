/*
 * Writes a small package to disk, opens it in an editor window and gives tests the pointer, key
 * and waiting helpers to drive it. SetUp runs writePackage() and then open(), which looks the
 * clips up again by type and name, so tests work on loaded objects and not on the ones that were
 * written. A test may drop its references, reset the session and call open() again to check what
 * was saved. Pop-over closings are counted in a notification observer that lives from the end of
 * SetUp to the start of TearDown.
 */
#pragma once
// A package opened in its real editor window on the test X server, for the editor's pop-overs:
// a recording with recorded clicks (movie on lane 0, its sound on lane 1) from 12 s with an
// event-triggered state from 12.2 to 14.2 s, the text "Intro" on lane 2 from 5 to 9 s with a second key frame that
// carries a blur, shapes "INTRO box" (lane 3, 1 to 3 s) and "Outro" (lane 3, 10 to 30 s), and
// two chapter marks. XTest drives the pointer and keys; pictures go to
// <build>/screenshots/editor_popovers/.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include "../../../support/editor/EditorWindowFixture.h"
#include "RecordingBuilder.h"
#include "clips/CompositionAudioTrackObject.h"
#include "clips/CompositionMovieTrackObject.h"
#include "clips/Effects.h"
#include "composition/CompositionChapterMark.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionRectangularState.h"
#include "composition/CompositionTextObject.h"
#include "composition/CompositionTriggeredStates.h"
#include "composition/CompositionUndoManager.h"
#include "editor/popovers/view/SequencerViewPopups.h"
#include "editor/timeline/core/CompositionSequencerViewController.h"
#include "editor/timeline/core/SequencerModelGeometry.h"
#include "editor/timeline/view/SequencerPane.h"
#include "editor/timeline/view/SequencerView.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ScreenCoordinates.h"
#include "recorder/RecordedMovie.h"

namespace tvx::test {

// What the screen shows in `globalRect`, saved as a picture.
inline QString saveScreen(const QRect& globalRect, const QString& name) {
  const QString dir = QStringLiteral(TAVOLUX_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
  // Window 0 means the whole screen, so the picture includes whatever overlaps or surrounds the
  // pop-over in that rectangle.
  QGuiApplication::primaryScreen()
      ->grabWindow(0, globalRect.x(), globalRect.y(), globalRect.width(), globalRect.height())
      .save(path);
  return path;
}

class PopoverFixture : public EditorWindowFixture {
 protected:
  // Upper limit in milliseconds for the slow steps, such as a window appearing or a save
  // finishing; waits return as soon as their condition holds.
  static constexpr int kOutcomeMs = 10000;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepare(QStringLiteral("Popovers.tavolux")));
    writePackage();
    open();
    // open() leaves a clip null when its name is not found, so this stops the test before it uses
    // one.
    ASSERT_TRUE(movie && text && outro && box);
    // State 1 is the second key frame, the one with the blur; value() gives null if it is absent.
    keyFrame = text->states().value(1);
    ASSERT_TRUE(keyFrame);
    closed = 0;
    // Registered after the window is open and the counter is cleared, so a test counts only its
    // own closings.
    NotificationCenter::defaultCenter().addObserver(this, kTavoluxInspectorClosedNotificationName, nullptr,
                                                    [this](const Notification&) { ++closed; });
  }
  void TearDown() override {
    // Comes before the session is reset: the callback captures this fixture, and pop-overs closed
    // by the teardown should not reach it.
    NotificationCenter::defaultCenter().removeObserver(this);
    session.reset();
    // Gives the event loop time to finish the window's closing before the next test.
    pumpFor(50);
  }

  // The locals container, text, box and outro hide the members of the same names, so the members
  // stay unset until open() fills them from the saved package.
  void writePackage() {
    RecordingSpec spec;
    spec.screenSize = QSize(160, 120);
    spec.frames = 30;
    QVariantList clicks = clickPair(0.5, QPointF(20, 20));
    clicks += clickPair(1.5, QPointF(80, 60));
    spec.events[recorder::kMouseClicksKey] = clicks;
    spec.sounds.push_back(RecordingSound{});
    const QString recording = dir.filePath(QStringLiteral("recording.mov"));
    QString error;
    ASSERT_TRUE(writeRecording(recording, spec, &error)) << error.toStdString();

    auto document = create<CompositionDocument>();
    auto container = document->compositionObjectContainer();
    container->setCanvasSize(QSizeF(640, 480));
    const auto made = document->addMovieFromPath(recording, CompositionTime(12.0), false);
    // The recording has one sound, so adding it makes two objects, the movie first and its sound
    // second.
    ASSERT_EQ(made.size(), 2);
    made.at(0)->setName(QStringLiteral("Recording"));
    made.at(1)->setName(QStringLiteral("Recording sound"));
    // These are composition times: the state begins 0.2 s after the movie's start at 12 s.
    ASSERT_TRUE(made.at(0)->addNewTriggeredStateAtGlobalStartTime(12.2, 14.2));

    auto text = alloc<CompositionTextObject>();
    text->initWithCompositionObjectsContainer(container);
    text->setText(QStringLiteral("Hello"));
    text->setStartTimeEndTime(CompositionTime(5), CompositionTime(9));
    text->setName(QStringLiteral("Intro"));
    container->addObject(text);
    text->setContainerTrack(container->trackByNumber(2));
    text->enableAnimations();
    // Object time counts from the clip's start, so 2.0 falls at 7 s in the composition, the middle
    // of the text.
    auto key = text->createNewStateForTime(ObjectTime(2.0));
    ASSERT_TRUE(key);
    std::static_pointer_cast<CompositionRectangularState>(key)->setOpacity(0.25f);
    text->addNewState(key);
    key->insertEffect(imageEffectDescription(QStringLiteral("CIGaussianBlur")), 0);

    auto box = document->addShapeOfShapeKind(1);
    ASSERT_TRUE(box);
    box->setStartTimeEndTime(CompositionTime(1), CompositionTime(3));
    box->setName(QStringLiteral("INTRO box"));
    box->setContainerTrack(container->trackByNumber(3));
    auto outro = document->addShapeOfShapeKind(1);
    ASSERT_TRUE(outro);
    outro->setStartTimeEndTime(CompositionTime(10), CompositionTime(30));
    outro->setName(QStringLiteral("Outro"));
    // Shares lane 3 with the box. Their times do not overlap and leave a gap from 3 to 10 s, which
    // the drag image test looks into.
    outro->setContainerTrack(container->trackByNumber(3));
    // The later mark is created first, so an overview that lists "First" on top must have sorted
    // them by time.
    container->createChapterMarkAtTime(CompositionTime(7.0))->setName(QStringLiteral("Second"));
    container->createChapterMarkAtTime(CompositionTime(2.0))->setName(QStringLiteral("First"));
    container->recacheObjectsAndTransitions();
    ASSERT_TRUE(savePackageAndClose(document, package));
  }

  // Can be called again after the session is reset; it replaces the view, the pop-ups and the
  // container. Clips are found by name, so one that was renamed and saved leaves its member as it
  // was before the call.
  void open() {
    ASSERT_NO_FATAL_FAILURE(openSession(session));
    window->resize(1000, 700);
    window->move(60, 40);
    // A tall timeline: every lane of the package is visible.
    if (auto* split = window->findChild<QSplitter*>(QStringLiteral("horizontalSplitView"))) split->setSizes({120, 560});
    auto* paneWidget = window->hostView(EditorPaneKind::Timeline)->findChild<SequencerPaneWidget*>();
    ASSERT_NE(paneWidget, nullptr);
    view = paneWidget->sequencerView();
    popups = paneWidget->popups();
    ASSERT_NE(popups, nullptr);
    container = session->document()->compositionObjectContainer();
    for (const auto& o : container->objects()) {
      if (auto m = std::dynamic_pointer_cast<CompositionMovieTrackObject>(o)) movie = m;
      if (o->name() == QLatin1String("Intro")) text = o;
      if (o->name() == QLatin1String("Outro")) outro = o;
      if (o->name() == QLatin1String("INTRO box")) box = o;
    }
    // Typed keys go to the focused window and clicks to screen positions, so both the focus and
    // the final width must be in place first.
    ASSERT_NO_FATAL_FAILURE(focus(window, [&] { return window->width() == 1000; }, kOutcomeMs));
    pumpFor(100);
  }

  // ---- the pointer and the keyboard, as a user drives them
  QPoint global(Point documentPoint) const {
    // Goes from timeline document points through the scrolled viewport to screen pixels, so the
    // result is valid only until the view scrolls or the window moves.
    return view->viewport()->mapToGlobal(view->viewportPoint(documentPoint).toPoint());
  }
  void moveTo(QPoint g) { input.moveTo(g); }
  void click(QPoint g, int times = 1) {
    moveTo(g);
    // The pairs are sent without a pause, so that two of them count as a double click.
    for (int i = 0; i < times; ++i) {
      x.fakeButton(1, true);
      x.fakeButton(1, false);
    }
    x.sync();
    QTest::qWait(60);
  }
  // Presses the bare key without Shift, which is why type() is limited to characters that need
  // none.
  void key(quint32 keysym) {
    const auto code = x.keycodeForKeysym(keysym);
    x.fakeKey(code, true);
    x.fakeKey(code, false);
    x.sync();
    QTest::qWait(15);
  }
  // Lower-case letters and spaces.
  void type(const QString& text) {
    // For Latin-1 characters the X keysym equals the character code, so no table is needed.
    for (const QChar ch : text) key(ch.unicode());
    QTest::qWait(50);
  }
  void undoKey() {
    const auto ctrl = x.keycodeForKeysym(kKeysymControl);
    x.fakeKey(ctrl, true);
    key('z');
    x.fakeKey(ctrl, false);
    x.sync();
    QTest::qWait(50);
  }
  // Waits until the pop-over is on the screen and has painted.
  bool shown(QWidget* w) {
    // The comma expression adds 100 ms for painting only after the wait succeeded, and then yields
    // true.
    return waitUntil([&] { return w && w->isVisible() && QTest::qWaitForWindowExposed(w); }, kOutcomeMs) &&
           (QTest::qWait(100), true);
  }

  std::unique_ptr<EditorWindowSession> session;
  // Turns null when the window is destroyed, unlike popups below, which is a plain pointer that
  // open() has to fetch again.
  QPointer<SequencerView> view;
  SequencerViewPopups* popups = nullptr;
  // The references from here to keyFrame own their objects beyond the session; a test that closes
  // the document and checks that it is gone must release them first.
  Ref<CompositionObjectsContainer> container;
  Ref<CompositionMovieTrackObject> movie;
  Ref<CompositionBaseObject> text, outro, box;
  Ref<CompositionBaseState> keyFrame;
  int closed = 0;
};

}  // namespace tvx::test
