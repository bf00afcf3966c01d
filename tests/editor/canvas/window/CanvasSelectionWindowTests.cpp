// What a click on the canvas selects, in the real editor window on the test X server, driven as
// a user does (XTest pointer): a recording with its camera on the canvas, both its clips
// selected, then a text added with the toolbar's Text button over them. The new text is the
// selection alone; a click on it keeps just the text, and a drag moves the text and nothing
// under it; the inspector shows the text's properties. A click on the camera picture then
// with Shift adds the camera clip, and the inspector shows that one; a click on the screen picture
// selects the screen clip alone. Pictures of the window go under <build>/screenshots/.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "../../../support/editor/EditorWindowFixture.h"
#include "RecordingBuilder.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/CompositionTextObject.h"
#include "editor/canvas/view/PreviewView.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "editor/window/view/EditorToolbar.h"
#include "editor/window/core/EditorToolbarItems.h"
#include "editor/inspector/view/CompositionInspectorViewController.h"
#include "editor/inspector/view/CompositionObjectPropertiesViewController.h"

namespace tvx::test {
namespace {

class CanvasSelectionWindowTest : public EditorWindowFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepare(QStringLiteral("Selection.tavolux")));
    RecordingSpec spec;
    spec.screenSize = QSize(640, 360);
    spec.frames = 40;
    RecordingCamera camera;
    camera.size = QSize(160, 120);
    camera.position = QPointF(440, 200);
    camera.alpha = 1.0;
    spec.camera = camera;
    const QString recording = dir.filePath(QStringLiteral("recording.mov"));
    QString error;
    ASSERT_TRUE(writeRecording(recording, spec, &error)) << error.toStdString();
    auto document = create<CompositionDocument>();
    document->compositionObjectContainer()->setCanvasSize(QSizeF(640, 360));
    ASSERT_GE(document->addMovieFromPath(recording, CompositionTime(0), false).size(), 2);
    ASSERT_TRUE(savePackageAndClose(document, package));
  }

  QPoint global(Point p) const { return view->mapToGlobal(view->widgetPoint(p).toPoint()); }
  CompositionTime now() const { return CompositionTime(controller->currentTime()); }
  QList<Ref<CompositionRectangularObject>> canvasObjects() const {
    QList<Ref<CompositionRectangularObject>> out;
    for (const auto& o : controller->container()->objects())
      if (auto r = std::dynamic_pointer_cast<CompositionRectangularObject>(o); r && r->drawsInPreviewView()) out << r;
    return out;
  }
  Ref<CompositionRectangularObject> largest() const {
    Ref<CompositionRectangularObject> found;
    for (const auto& r : canvasObjects())
      if (!std::dynamic_pointer_cast<CompositionTextObject>(r) &&
          (!found || r->rectForTime(now()).width() > found->rectForTime(now()).width()))
        found = r;
    return found;
  }
  Ref<CompositionTextObject> text() const {
    for (const auto& o : controller->container()->objects())
      if (auto t = std::dynamic_pointer_cast<CompositionTextObject>(o)) return t;
    return nullptr;
  }

  // The object whose properties the inspector shows; none for the canvas's background.
  ObjectRef inspected() const {
    auto* pane = dynamic_cast<CompositionInspectorViewController*>(controller->pane(EditorPaneKind::Inspector));
    return pane && pane->propertiesViewCtrl() ? pane->propertiesViewCtrl()->observedObject() : nullptr;
  }

  PreviewView* view = nullptr;
};

TEST_F(CanvasSelectionWindowTest, ANewTextIsTheSelectionAndAClickAndDragTakeOnlyIt) {
  std::unique_ptr<EditorWindowSession> session;
  ASSERT_NO_FATAL_FAILURE(openSession(session));
  view = window->hostView(EditorPaneKind::Canvas)->findChild<PreviewView*>();
  ASSERT_NE(view, nullptr);
  ASSERT_NO_FATAL_FAILURE(focus(window, [&] { return view->isVisible(); }));
  controller->setCurrentTime(1.0, true);

  // The recording's clips selected, as after adding it.
  const auto screen = largest();
  ASSERT_TRUE(screen);
  QList<Ref<CompositionBaseObject>> clips;
  for (const auto& r : canvasObjects()) clips << r;
  ASSERT_GE(clips.size(), 2) << "the recording's screen and camera clips";
  controller->setSelectedObjects(clips);
  const Rect screenBefore = screen->rectForTime(now());

  // The toolbar's Text button, clicked.
  auto* button = window->toolbar()->findChild<QToolButton*>(toolbar::kText);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(waitUntil([&] { return button->isVisible() && button->isEnabled(); }, kOutcomeMs));
  input.click(button->mapToGlobal(button->rect().center()));
  ASSERT_TRUE(waitUntil([&] { return bool(text()); }, kOutcomeMs)) << "the Text button adds no text";
  const auto added = text();
  EXPECT_EQ(controller->selectedObjects(), (QList<Ref<CompositionBaseObject>>{added}))
      << "the new text is not the selection alone: " << selection().join(", ").toStdString();

  // A click on the text, then a drag of it 60 canvas units to the right and 30 down.
  const Rect textBefore = added->rectForTime(now());
  const QPoint from = global(Point(textBefore.midX(), textBefore.midY()));
  input.click(from);
  ASSERT_TRUE(waitUntil([&] { return controller->selectedObjects().size() == 1; }, kOutcomeMs));
  EXPECT_EQ(controller->selectedObjects().first(), added) << selection().join(", ").toStdString();
  const QPoint to = global(Point(textBefore.midX() + 60, textBefore.midY() + 30));
  input.moveTo(from);
  input.button(true);
  for (int i = 1; i <= 6; ++i) input.moveTo(from + (to - from) * i / 6);
  input.button(false);
  ASSERT_TRUE(waitUntil([&] { return added->rectForTime(now()).x() > textBefore.x() + 20; }, kOutcomeMs))
      << "the text did not move";
  EXPECT_EQ(screen->rectForTime(now()), screenBefore) << "the recording moved with the text";
  EXPECT_EQ(controller->selectedObjects(), (QList<Ref<CompositionBaseObject>>{added}));

  // The inspector shows the text's properties, not the canvas's background.
  EXPECT_TRUE(waitUntil([&] { return inspected() == added; }, kOutcomeMs)) << "the inspector does not show the text";
  session->screenshots(QStringLiteral("text-dragged"));

  // Shift-click on the camera picture, away from the text: both selected, and the inspector
  // shows the one selected last (the camera clip) rather than the canvas's background.
  Ref<CompositionRectangularObject> camera;
  for (const auto& r : canvasObjects())
    if (r != screen && r != added) camera = r;
  ASSERT_TRUE(camera);
  const Rect cam = camera->rectForTime(now());
  const QPoint onCamera = global(Point(cam.midX(), cam.y() + cam.height() * 0.25f));
  input.holdKey(kKeysymShift, true);
  input.click(onCamera);
  input.holdKey(kKeysymShift, false);
  ASSERT_TRUE(waitUntil([&] { return controller->selectedObjects().size() == 2; }, kOutcomeMs))
      << selection().join(", ").toStdString();
  EXPECT_EQ(controller->selectedObjects().last(), camera);
  EXPECT_TRUE(waitUntil([&] { return inspected() == camera; }, kOutcomeMs))
      << "with two objects selected the inspector shows no object's properties";
  session->screenshots(QStringLiteral("two-selected"));

  // A plain click on the camera keeps the two (a group is dragged so); a plain click on the
  // screen picture beside them selects the screen clip alone.
  input.click(onCamera);
  QTest::qWait(100);
  EXPECT_EQ(controller->selectedObjects().size(), 2) << selection().join(", ").toStdString();
  input.click(global(Point(screenBefore.x() + 40, screenBefore.y() + 40)));
  ASSERT_TRUE(waitUntil([&] { return controller->selectedObjects().size() == 1; }, kOutcomeMs))
      << selection().join(", ").toStdString();
  EXPECT_EQ(controller->selectedObjects().first(), screen);
  EXPECT_TRUE(waitUntil([&] { return inspected() == screen; }, kOutcomeMs));
}

}  // namespace
}  // namespace tvx::test
