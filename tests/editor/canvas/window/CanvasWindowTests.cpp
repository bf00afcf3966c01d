// The canvas in the real editor window on the test X server, driven as a user does (XTest): a
// 1920 × 1080 package with a recording, an image, a text and a shape; the canvas laid out under
// its rulers with the selection's handles and helper lines; two helper lines dragged out of the
// ruler corner by real drag and drop; the recording's frames changing on the canvas while it
// plays; the helper lines kept through save and reopen. Pictures go under <build>/screenshots/.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

#include "../../../support/editor/EditorWindowFixture.h"
#include "RecordingBuilder.h"
#include "clips/CompositionMovieTrackObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionTextObject.h"
#include "editor/canvas/view/PreviewRulers.h"
#include "editor/canvas/view/PreviewView.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/view/CompositionMainWindow.h"

namespace tvx::test {
namespace {

class CanvasWindowTest : public EditorWindowFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepare(QStringLiteral("Canvas.tavolux")));
    writePackage();
  }

  void writePackage() {
    RecordingSpec spec;
    spec.screenSize = QSize(320, 240);
    spec.frames = 30;
    const QString recording = dir.filePath(QStringLiteral("recording.mov"));
    QString error;
    ASSERT_TRUE(writeRecording(recording, spec, &error)) << error.toStdString();
    QImage photo(200, 150, QImage::Format_RGB32);
    photo.fill(QColor(0x20, 0xc0, 0x40));
    const QString image = dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(photo.save(image));

    auto document = create<CompositionDocument>();
    auto container = document->compositionObjectContainer();
    container->setCanvasSize(QSizeF(1920, 1080));
    ASSERT_FALSE(document->addMovieFromPath(recording, CompositionTime(0), false).isEmpty());
    ASSERT_FALSE(document->addImagesFromPaths({image}, CompositionTime(0)).isEmpty());
    document->addShapeOfShapeKind(1);
    document->addText();
    ASSERT_TRUE(savePackageAndClose(document, package));
  }

  void open(std::unique_ptr<EditorWindowSession>& session) {
    ASSERT_NO_FATAL_FAILURE(openSession(session));
    view = window->hostView(EditorPaneKind::Canvas)->findChild<PreviewView*>();
    ASSERT_NE(view, nullptr);
    corner = window->hostView(EditorPaneKind::Canvas)->findChild<PreviewDiagonalDragView*>();
    ASSERT_NE(corner, nullptr);
    ASSERT_NO_FATAL_FAILURE(focus(window));
  }

  template <class T> Ref<T> first() const {
    for (const auto& o : controller->container()->objects())
      if (auto t = std::dynamic_pointer_cast<T>(o)) return t;
    return nullptr;
  }

  QPoint global(Point canvasPoint) const { return view->mapToGlobal(view->widgetPoint(canvasPoint).toPoint()); }

  QColor canvasPixel(Point canvasPoint) {
    QApplication::processEvents();
    const QImage shown = view->backBuffer().qimage();
    const QPointF w = view->widgetPoint(canvasPoint) * view->devicePixelRatioF();
    return shown.pixelColor(w.toPoint());
  }

  PreviewView* view = nullptr;
  PreviewDiagonalDragView* corner = nullptr;
};

TEST_F(CanvasWindowTest, RulerCornerDragPlacesTwoLinesThatSurviveSaveAndReopen) {
  std::unique_ptr<EditorWindowSession> session;
  open(session);
  ASSERT_GT(view->zoomFactor(), 1.0) << "a 1920 × 1080 canvas is shown reduced";
  // The selection's handles and a helper line in the picture for a person to look at.
  controller->setSelectedObjects({first<CompositionImageObject>()}, false);
  controller->setHelperLines({QVariantMap{{"vertical", true}, {"position", 960.0}}});
  session->screenshots(QStringLiteral("handles-and-lines"));

  // Press on the corner piece and drag onto the canvas. The drag session runs its own event
  // loop, so the moves and the release come from a timer inside it.
  const Point target(400, 300);
  const QPoint from = corner->mapToGlobal(corner->rect().center());
  const QPoint to = global(target);
  ScriptedDragPath script(x, from, to);
  input.moveTo(from);
  ASSERT_EQ(QCursor::pos(), from);
  x.fakeButton(1, true);
  x.sync();
  script.start();
  ASSERT_TRUE(waitUntil([&] { return view->helperLineList().size() == 3; }, kOutcomeMs))
      << "the drop did not place both lines";
  script.stop();
  const double zoom = view->zoomFactor();
  const auto lines = view->helperLineList();
  EXPECT_TRUE(lines[1].vertical);
  EXPECT_NEAR(lines[1].position, target.x, 2 * zoom);
  EXPECT_FALSE(lines[2].vertical);
  EXPECT_NEAR(lines[2].position, target.y, 2 * zoom);

  DocumentError error;
  ASSERT_TRUE(session->document()->saveToURL(package, SaveOperation::Save, &error))
      << error.localizedFailureReason.toStdString();
  session.reset();
  open(session);
  const auto reopened = view->helperLineList();
  ASSERT_EQ(reopened.size(), 3);
  EXPECT_EQ(reopened[1].position, lines[1].position);
  EXPECT_EQ(reopened[2].position, lines[2].position);
}

TEST_F(CanvasWindowTest, PlayingShowsTheRecordingsFramesChange) {
  std::unique_ptr<EditorWindowSession> session;
  open(session);
  auto movie = first<CompositionMovieTrackObject>();
  ASSERT_TRUE(movie);
  // A point inside the recording that no other object covers.
  const Rect r = movie->rectForTime(CompositionTime(0));
  std::optional<Point> found;
  for (int i = 1; i < 10 && !found; ++i)
    for (int j = 1; j < 10 && !found; ++j) {
      const Point p(r.x() + r.width() * i / 10, r.y() + r.height() * j / 10);
      bool covered = false;
      for (const auto& o : controller->container()->objects()) {
        auto other = std::dynamic_pointer_cast<CompositionRectangularObject>(o);
        if (other && other != movie && other->rectForTime(CompositionTime(0)).contains(p)) covered = true;
      }
      if (!covered) found = p;
    }
  ASSERT_TRUE(found) << "the other objects cover the recording";
  const Point probe = *found;
  const QColor before = canvasPixel(probe);
  controller->startPlay();
  ASSERT_TRUE(waitUntil([&] { return controller->currentTimeSeconds() > 1.5; }, kOutcomeMs));
  bool changed = false;
  ASSERT_TRUE(waitUntil([&] { return (changed = canvasPixel(probe) != before); }, kOutcomeMs))
      << "the canvas still shows the first frame while playing";
  controller->stopPlay();
  session->screenshots(QStringLiteral("playing"));
}

}  // namespace
}  // namespace tvx::test
