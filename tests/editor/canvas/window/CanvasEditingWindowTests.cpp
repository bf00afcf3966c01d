// Editing on the canvas in the real editor window on the test X server, driven as a user does
// (XTest pointer and keys): a 1920 × 1080 package with an image, a text and a shape, shown
// reduced; a drag until the image snaps to the canvas's centre (with the green guides on the
// screen), a corner drag that keeps the picture's proportions, Ctrl+Z undoing exactly that
// press, a nudge with an arrow key, Delete and Ctrl+Z bringing the image back, and Return
// opening the in-place editor over the text. Pictures of the window go under <build>/screenshots/.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "../../../support/editor/EditorWindowFixture.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionShapeObject.h"
#include "composition/CompositionTextObject.h"
#include "composition/CompositionUndoManager.h"
#include "editor/canvas/view/CanvasTextEditor.h"
#include "editor/canvas/view/PreviewView.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/view/CompositionMainWindow.h"

namespace tvx::test {
namespace {

const CompositionTime kStart(0);

class CanvasEditingWindowTest : public EditorWindowFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepare(QStringLiteral("Canvas.tavolux")));
    writePackage();
  }

  void writePackage() {
    const QString picture = dir.filePath(QStringLiteral("picture.png"));
    QImage pixels(320, 240, QImage::Format_RGB32);
    pixels.fill(QColor(0x20, 0x90, 0x90));
    ASSERT_TRUE(pixels.save(picture));
    auto document = create<CompositionDocument>();
    auto container = document->compositionObjectContainer();
    container->setCanvasSize(QSizeF(1920, 1080));
    const auto images = document->addImagesFromPaths({picture}, kStart);
    ASSERT_EQ(images.size(), 1);
    auto image = std::dynamic_pointer_cast<CompositionImageObject>(images.first());
    ASSERT_TRUE(image);
    image->setStartTimeEndTime(kStart, CompositionTime(10));
    image->setRectForTime(Rect(200, 200, 320, 240), kStart);
    image->setName(QStringLiteral("Picture"));
    auto text = std::dynamic_pointer_cast<CompositionTextObject>(document->addText());
    ASSERT_TRUE(text);
    text->setStartTimeEndTime(kStart, CompositionTime(10));
    text->setAutoResizeMode(false);
    text->setRectForTime(Rect(1300, 800, 400, 120), kStart);
    text->setName(QStringLiteral("Title"));
    auto shape = document->addShapeOfShapeKind(1);
    ASSERT_TRUE(shape);
    shape->setStartTimeEndTime(kStart, CompositionTime(10));
    std::dynamic_pointer_cast<CompositionRectangularObject>(shape)->setRectForTime(Rect(1400, 150, 300, 300), kStart);
    shape->setName(QStringLiteral("Oval"));
    container->recacheObjectsAndTransitions();
    ASSERT_TRUE(savePackageAndClose(document, package));
  }

  void open(std::unique_ptr<EditorWindowSession>& session) {
    ASSERT_NO_FATAL_FAILURE(openSession(session));
    view = window->hostView(EditorPaneKind::Canvas)->findChild<PreviewView*>();
    ASSERT_NE(view, nullptr);
    container = session->document()->compositionObjectContainer();
    for (const auto& o : container->objects()) {
      if (o->name() == "Picture") image = std::dynamic_pointer_cast<CompositionRectangularObject>(o);
      if (o->name() == "Title") text = std::dynamic_pointer_cast<CompositionTextObject>(o);
    }
    ASSERT_TRUE(image && text);
    ASSERT_NO_FATAL_FAILURE(focus(window, [&] { return view->isVisible(); }));
    ASSERT_GT(view->zoomFactor(), 1.0f);  // the canvas is shown reduced
  }

  // Global X coordinates of a canvas point.
  QPoint global(Point p) const { return view->mapToGlobal(view->widgetPoint(p).toPoint()); }
  Rect rectNow() const { return image->rectForTime(controller->currentTime()); }
  // Whether pure green shows anywhere in the canvas's picture.
  static bool showsGreen(const QImage& picture) {
    for (int yy = 0; yy < picture.height(); ++yy)
      for (int xx = 0; xx < picture.width(); ++xx) {
        const QColor c = picture.pixelColor(xx, yy);
        if (c.green() > 200 && c.red() < 60 && c.blue() < 60) return true;
      }
    return false;
  }

  PreviewView* view = nullptr;
  Ref<CompositionObjectsContainer> container;
  Ref<CompositionRectangularObject> image;
  Ref<CompositionTextObject> text;
};

TEST_F(CanvasEditingWindowTest, DragSnapCornerUndoNudgeDeleteAndUndo) {
  std::unique_ptr<EditorWindowSession> session;
  open(session);
  UndoManager* undo = session->document()->undoManager();

  // Drag the picture's centre to one screen point beside the canvas's centre: it snaps there.
  const Rect start = rectNow();
  const QPoint from = global(Point(start.midX(), start.midY()));
  const QPoint centre = global(Point(960, 540));
  input.moveTo(from);
  input.button(true);
  for (int i = 1; i <= 8; ++i)
    input.moveTo(from + (centre + QPoint(1, -1) - from) * i / 8);
  ASSERT_TRUE(waitUntil([&] { return std::abs(rectNow().midX() - 960) < 0.01f; }, kOutcomeMs))
      << "x " << rectNow().midX();
  EXPECT_FLOAT_EQ(rectNow().midY(), 540);
  EXPECT_EQ(selection(), QStringList({"Picture"}));
  QTest::qWait(50);
  EXPECT_TRUE(showsGreen(view->grabCanvas())) << "no snapping guide on the canvas";
  session->screenshots(QStringLiteral("snapped"));
  input.button(false);
  const Rect moved = rectNow();
  EXPECT_EQ(moved.size, start.size);
  EXPECT_EQ(undo->groupingLevel(), 0);

  // The upper-right corner 40 screen points to the right: wider and proportionally taller,
  // the lower-left corner (handle 2's opposite) kept.
  const QPoint corner = global(Point(moved.maxX(), moved.maxY()));
  input.moveTo(corner);
  input.button(true);
  input.moveTo(corner + QPoint(20, 0));
  input.moveTo(corner + QPoint(40, 0));
  input.button(false);
  const Rect resized = rectNow();
  EXPECT_GT(resized.width(), moved.width() + 30);
  EXPECT_NEAR(resized.width() / resized.height(), moved.width() / moved.height(), 0.01);
  EXPECT_EQ(resized.origin, moved.origin);

  // Ctrl+Z takes back exactly that press.
  input.tapWith(kKeysymControl, kKeysymZ);
  EXPECT_TRUE(waitUntil([&] { return rectNow() == moved; }, kOutcomeMs)) << rectNow().width();

  // An arrow nudges by one unit; Delete removes the picture; Ctrl+Z brings it back.
  input.tap(kKeysymRight);
  EXPECT_TRUE(waitUntil([&] { return rectNow().x() == moved.x() + 1; }, kOutcomeMs));
  EXPECT_DOUBLE_EQ(controller->currentTimeSeconds(), 0);  // the playhead did not step
  input.tap(kKeysymDelete);
  EXPECT_TRUE(waitUntil([&] { return !container->objects().contains(image); }, kOutcomeMs));
  EXPECT_TRUE(selection().isEmpty());
  input.tapWith(kKeysymControl, kKeysymZ);
  EXPECT_TRUE(waitUntil([&] { return container->objects().contains(image); }, kOutcomeMs));
  session->screenshots(QStringLiteral("end"));
}

TEST_F(CanvasEditingWindowTest, ReturnOpensTheInPlaceEditorOverTheSelectedText) {
  std::unique_ptr<EditorWindowSession> session;
  open(session);
  const Rect box = text->rectForTime(kStart);
  input.moveTo(global(Point(box.midX(), box.midY())));
  input.button(true);
  input.button(false);
  ASSERT_TRUE(waitUntil([&] { return selection() == QStringList({"Title"}); }, kOutcomeMs));
  input.tap(kKeysymReturn);
  CanvasTextField* field = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (field = view->findChild<CanvasTextField*>()) && field->hasFocus(); }, kOutcomeMs));
  QTest::keyClicks(field, QStringLiteral(" here"));
  EXPECT_TRUE(text->text().endsWith(" here"));
  session->screenshots(QStringLiteral("editing"));
  input.tap(kKeysymReturn);
  EXPECT_TRUE(waitUntil([&] { return view->findChild<CanvasTextField*>() == nullptr; }, kOutcomeMs));
  EXPECT_TRUE(text->text().endsWith(" here"));
}

}  // namespace
}  // namespace tvx::test
