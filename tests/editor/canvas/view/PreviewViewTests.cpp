/*
 * Lays out and draws the canvas with its rulers and checks zoom, editing modes, handles, helper
 * lines and colours. What a frame contains is read from a drawing log of fills, strokes and
 * images, or from real pixels where the finished colours matter. Zoom is canvas units per screen
 * point, so 2 means half size, and resizing the pane around the 640 × 480 canvas sets it.
 * Selection, editing mode and saved helper lines go in through the controller, while playing,
 * dragged lines and the drop target are set straight in the view's state.
 */
#include <QMimeData>

#include "CanvasViewFixture.h"
#include "clips/Effects.h"
#include "composition/CompositionUndoManager.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"
#include "platform/foundation/NotificationCenter.h"

namespace tvx::test {
namespace {

using canvas::HelperLine;

// Fills whose path is a circle of the diameter: the handles' outer (12 × zoom) circles.
int circlesOfDiameter(const DrawingLog& log, float d) {
  int n = 0;
  for (const auto& r : log.records) {
    if (r.kind != DrawingKind::FillPath || r.color != Color::whiteColor()) continue;
    const Rect b = r.path.bounds();
    if (std::abs(b.width() - d) < 0.01f && std::abs(b.height() - d) < 0.01f) ++n;
  }
  return n;
}

// A helper line is stroked twice, white then black, so each visible one counts as two here.
int dashedStrokes(const DrawingLog& log) {
  int n = 0;
  for (const auto& r : log.records)
    if (r.kind == DrawingKind::StrokePath && !r.path.lineDash().isEmpty()) ++n;
  return n;
}

class PreviewViewTest : public CanvasViewFixture {};

// An interaction that only shows what the test gives it.
struct OverlayTool : canvas::CanvasInteraction {
  // Has to be filled before the tool is handed over, since the view owns it from then on.
  canvas::CanvasEditOverlays shown;
  canvas::CanvasEditOverlays overlays() const override { return shown; }
};

TEST_F(PreviewViewTest, ZoomFollowsTheContainerAndTheCanvasSize) {
  EXPECT_FLOAT_EQ(view().zoomFactor(), 1);
  EXPECT_EQ(view().size(), QSize(640, 480));
  const int ruler = widget->verticalRuler()->width();
  // Taking off the ruler and 12 more leaves 320 points for 640 canvas units: 640 / 320 = 2. The
  // pane's height of 800 is far more than the 240 the canvas then needs, so the width decides.
  resizePane(320 + ruler + 12, 800);
  EXPECT_FLOAT_EQ(view().zoomFactor(), 2);
  EXPECT_EQ(view().width(), 320);
  EXPECT_EQ(widget->horizontalRuler()->width(), 322);
  // The ruler takes points per canvas unit, the inverse of the zoom: 1 / 2 = 0.5.
  EXPECT_FLOAT_EQ(widget->horizontalRuler()->scalingFactor(), 0.5f);
  // A new canvas size lays the canvas out at once, before any event is handled.
  container->setCanvasSize(QSizeF(1280, 480));
  EXPECT_EQ(view().boundsSize(), Size(1280, 480));
  // 1280 / 320 = 4, and the height follows as 480 / 4 = 120.
  EXPECT_FLOAT_EQ(view().zoomFactor(), 4);
  EXPECT_EQ(view().width(), 320);
  EXPECT_EQ(view().height(), 120);
}

TEST_F(PreviewViewTest, EditingModeEndsWithAnySelectionChangeOrEffectRemoval) {
  auto a = image(0, Rect(10, 10, 100, 100));
  // Every step below ends the mode, so it is entered anew before the next one. A failed ASSERT in
  // a lambda leaves only the lambda, not the test.
  const auto enterMaskMode = [&] {
    controller->setCurrentlyEditingEffectName(QStringLiteral("Blur"));
    controller->setDisplayAndDragMode(2);
    ASSERT_EQ(view().viewState().currentDisplayAndDragMode, canvas::kEffectMaskMode);
  };
  enterMaskMode();
  controller->setSelectedObjects({a}, false);
  EXPECT_EQ(view().viewState().currentDisplayAndDragMode, canvas::kNormalMode);
  EXPECT_TRUE(view().viewState().currentlyEditingEffectName.isEmpty());
  enterMaskMode();
  controller->setSelectedObjects({a}, false);  // the same object again
  EXPECT_EQ(view().viewState().currentDisplayAndDragMode, canvas::kNormalMode);
  enterMaskMode();
  // The notification alone ends the mode: no effect is removed and the selection is left as it is.
  NotificationCenter::defaultCenter().post(kEffectWillBeDeletedNotification, container.get());
  EXPECT_EQ(view().viewState().currentDisplayAndDragMode, canvas::kNormalMode);
}

TEST_F(PreviewViewTest, HiddenHelperLinesStaySavedAndHideDraggedOnesButNotGuides) {
  // The second entry has a string where a bool belongs and is dropped, both from the view's list
  // and from the one the controller returns at the end.
  controller->setHelperLines({QVariantMap{{"vertical", true}, {"position", 100.0}},
                              QVariantMap{{"vertical", "yes"}, {"position", 5.0}}});
  EXPECT_EQ(view().helperLineList(), (QList<HelperLine>{{true, 100}}));
  EXPECT_EQ(dashedStrokes(*drawFrame()), 2);  // white then black
  pane->toggleGuidesVisible();
  EXPECT_FALSE(pane->guidesCurrentlyVisible());
  // A line being dragged would add dashed strokes of its own, so the zero below shows that hiding
  // covers it as well as the placed one.
  view().state().currentlyDraggingHelperLines = {{false, 50}};
  auto tool = std::make_unique<OverlayTool>();
  tool->shown.activeHorizontalGuides = {SnappingGuide{320, {}}};
  view().setInteraction(std::move(tool));
  const auto log = drawFrame();
  EXPECT_EQ(dashedStrokes(*log), 0);
  // The snapping guide is the pure green stroke; it comes from the interaction's overlays, so
  // hiding the helper lines leaves it visible.
  int green = 0;
  for (const auto& r : log->records)
    if (r.kind == DrawingKind::StrokePath && r.color == Color::deviceRGB(0, 1, 0, 1)) ++green;
  EXPECT_EQ(green, 1);
  // Still in the list the document saves.
  EXPECT_EQ(controller->helperLines(), (QVariantList{QVariantMap{{"vertical", true}, {"position", 100.0}}}));
}

TEST_F(PreviewViewTest, RulerMarkersFollowThePointerAndClear) {
  pane->mouseMovedTo(Point(120, 80));
  EXPECT_FLOAT_EQ(widget->horizontalRuler()->currentMousePosition(), 120);
  EXPECT_FLOAT_EQ(widget->verticalRuler()->currentMousePosition(), 80);
  pane->mouseMovedTo(Point(-1, -1));
  EXPECT_FLOAT_EQ(widget->horizontalRuler()->currentMousePosition(), -1);
  EXPECT_FLOAT_EQ(widget->verticalRuler()->currentMousePosition(), -1);
}

TEST_F(PreviewViewTest, HandlesKeepTheirScreenSizeAndOnlyOnCanvasObjectsGetThem) {
  auto a = image(0, Rect(100, 100, 200, 100));
  auto later = image(1, Rect(300, 300, 50, 50), 20, 30);  // not on the canvas at time 0
  controller->setSelectedObjects({a, later}, false);
  EXPECT_EQ(circlesOfDiameter(*drawFrame(), 12), 4);
  resizePane(320 + widget->verticalRuler()->width() + 12, 800);
  ASSERT_FLOAT_EQ(view().zoomFactor(), 2);
  // Diameters are in canvas units: 12 × 2 = 24 units, which is again 12 points on screen.
  EXPECT_EQ(circlesOfDiameter(*drawFrame(), 24), 4);
  // Playing frames show no handles and no helper lines.
  controller->setHelperLines({QVariantMap{{"vertical", true}, {"position", 100.0}}});
  // The selection still stands and a helper line is set, so both zeros below are due to playing
  // alone.
  view().state().isPlaying = true;
  const auto playing = drawFrame();
  EXPECT_EQ(circlesOfDiameter(*playing, 24), 0);
  EXPECT_EQ(dashedStrokes(*playing), 0);
}

TEST_F(PreviewViewTest, PointerPositionsBecomeCanvasUnitsInOnePlace) {
  resizePane(320 + widget->verticalRuler()->width() + 12, 800);
  // Widget y runs down and canvas y up, so the widget's bottom left is the canvas origin. At zoom
  // 2, 160 points across are 320 units, and the top of the 240-point view is 480.
  EXPECT_EQ(view().canvasPoint(QPointF(0, view().height())), Point(0, 0));
  EXPECT_EQ(view().canvasPoint(QPointF(160, 0)), Point(320, 480));
  EXPECT_EQ(view().widgetPoint(Point(320, 480)), QPointF(160, 0));
}

}  // namespace
}  // namespace tvx::test


namespace tvx::test {
namespace {

TEST_F(PreviewViewTest, BackgroundFollowsAColourChangeAndItsUndo) {
  const auto centre = [&] {
    const QImage pixels = view().grabCanvas();
    return pixels.pixelColor(pixels.width() / 2, pixels.height() / 2);
  };
  const QColor grey = centre();
  auto* um = document->undoManager();
  // One group for both colours, so that a single undo brings back the pair. Both get the same red,
  // so the centre pixel does not depend on how the two are combined.
  um->beginUndoGrouping();
  container->setBackgroundColor1(Color::deviceRGB(1, 0, 0, 1));
  container->setBackgroundColor2(Color::deviceRGB(1, 0, 0, 1));
  um->endUndoGrouping();
  EXPECT_EQ(centre(), QColor(255, 0, 0));
  um->undo();
  EXPECT_EQ(centre(), grey);
}

TEST_F(PreviewViewTest, RulersAndTheCornerDragTheirLines) {
  EXPECT_EQ(widget->horizontalRuler()->dragData(), (QVariantList{QVariantMap{{"vertical", false}}}));
  EXPECT_EQ(widget->verticalRuler()->dragData(), (QVariantList{QVariantMap{{"vertical", true}}}));
  // The corner gives both lines, the vertical one first.
  EXPECT_EQ(widget->cornerView()->dragData(),
            (QVariantList{QVariantMap{{"vertical", true}}, QVariantMap{{"vertical", false}}}));
  EXPECT_TRUE(PreviewRulerDragView().dragData().isEmpty());
}

}  // namespace
}  // namespace tvx::test

namespace tvx::test {
namespace {

// Centres of the handles' outer circles (white fills of the diameter), in canvas units.
QList<Point> handleCentres(const DrawingLog& log, float d) {
  QList<Point> centres;
  for (const auto& r : log.records) {
    if (r.kind != DrawingKind::FillPath || r.color != Color::whiteColor()) continue;
    const Rect b = r.path.bounds();
    // Only the width is compared here. The centres stay in drawing order, so the lists the tests
    // expect also fix the order of the handles.
    if (std::abs(b.width() - d) < 0.01f) centres.append(Point(b.midX(), b.midY()));
  }
  return centres;
}

TEST_F(PreviewViewTest, EachEditingModeDrawsItsOwnHandles) {
  auto a = image(0, Rect(100, 100, 200, 100));
  controller->setSelectedObjects({a}, false);
  EXPECT_EQ(handleCentres(*drawFrame(), 12),
            (QList<Point>{{100, 100}, {300, 100}, {300, 200}, {100, 200}}));
  // Without an edited value the centre is the object's middle and the mask the whole object.
  controller->setCurrentlyEditingEffectName(QStringLiteral("CIGaussianBlur"));
  // One handle in the middle of the object: 100 + 200 / 2 = 200 and 100 + 100 / 2 = 150.
  controller->setDisplayAndDragMode(1);
  EXPECT_EQ(handleCentres(*drawFrame(), 12), (QList<Point>{{200, 150}}));
  controller->setDisplayAndDragMode(2);
  EXPECT_EQ(handleCentres(*drawFrame(), 12),
            (QList<Point>{{100, 100}, {300, 100}, {300, 200}, {100, 200}}));
}

TEST_F(PreviewViewTest, ADropHighlightAtHalfSizeLeavesHelperLinesInCanvasUnits) {
  resizePane(320 + widget->verticalRuler()->width() + 12, 800);
  ASSERT_FLOAT_EQ(view().zoomFactor(), 2);
  auto a = image(0, Rect(100, 100, 200, 100));
  controller->setSelectedObjects({a}, false);
  controller->setHelperLines({QVariantMap{{"vertical", true}, {"position", 100.0}}});
  view().state().dragDropTargetHighlightObject = a;
  const auto log = drawFrame();
  // The first record's transform serves as the canvas space that the dashed strokes are compared
  // with.
  const AffineTransform canvasSpace = log->records.first().transform;
  int images = 0, lines = 0;
  for (const auto& r : log->records) {
    if (r.kind == DrawingKind::DrawImage && r.target == 0 && r.imageSize == Size(320, 240)) ++images;
    if (r.kind == DrawingKind::StrokePath && !r.path.lineDash().isEmpty()) {
      ++lines;
      // A scale left over from drawing the highlight at screen size would show up here as a
      // different transform.
      EXPECT_EQ(r.transform, canvasSpace);
      EXPECT_FLOAT_EQ(r.path.bounds().midX(), 100);
    }
  }
  EXPECT_EQ(images, 1) << "the highlight is drawn once, at the canvas's size on screen";
  EXPECT_EQ(lines, 2);
  EXPECT_TRUE(handleCentres(*log, 24).isEmpty()) << "a drop target hides the handles";
}

}  // namespace
}  // namespace tvx::test

namespace tvx::test {
namespace {

// Handles on real pixels are laid down from pictures drawn once per kind, zoom and screen
// scale: each frame matches the handles drawn as shapes (which a logging context gets), also
// after the zoom, the screen's scale or the kind of handle changed, and at fractional corners.
TEST_F(PreviewViewTest, HandlePicturesMatchTheirShapesAcrossZoomsScalesAndKinds) {
  auto a = image(0, Rect(100.3f, 90.6f, 200.2f, 100.1f));
  controller->setSelectedObjects({a}, false);
  controller->setCurrentlyEditingEffectName(QStringLiteral("CIGaussianBlur"));
  const int ruler = widget->verticalRuler()->width();
  // Each case but the last changes one thing from the case before: zoom, scale, kind, then scale
  // again. The last goes back to the first one's settings, so a picture wrongly kept from another
  // case would show.
  struct Case {
    const char* name;
    int paneWidth;
    float zoom, scale;
    int mode;
  };
  const Case cases[] = {
      {"full size", 1000, 1, 1, canvas::kNormalMode},
      {"half size", 320 + ruler + 12, 2, 1, canvas::kNormalMode},
      {"half size on a doubled screen", 320 + ruler + 12, 2, 2, canvas::kNormalMode},
      {"mask corners there", 320 + ruler + 12, 2, 2, canvas::kEffectMaskMode},
      {"an odd screen scale", 320 + ruler + 12, 2, 1.25f, canvas::kEffectMaskMode},
      {"full size again", 1000, 1, 1, canvas::kNormalMode},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    resizePane(k.paneWidth, 800);
    ASSERT_FLOAT_EQ(view().zoomFactor(), k.zoom);
    controller->setDisplayAndDragMode(k.mode);
    // Draws one frame at the case's scale. The log is attached only to have the handles drawn as
    // shapes; its records are not read.
    const auto frame = [&](bool asShapes) {
      const Size size(float(view().width()), float(view().height()));
      Image picture(size, k.scale);
      GraphicsContext ctx(picture);
      if (asShapes) ctx.setLog(std::make_shared<DrawingLog>());
      // From canvas units to points, 320 / 640 = 0.5 at half size; the picture's own scale covers
      // the step to pixels.
      ctx.scale(size.width / view().boundsSize().width, size.height / view().boundsSize().height);
      view().drawCanvas(ctx);
      // The copy has pixels of its own, since picture ends with the lambda.
      return picture.qimage().copy();
    };
    const QImage laid = frame(false), drawn = frame(true);
    int worst = 0, inked = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) {
        const QRgb p = laid.pixel(x, y), q = drawn.pixel(x, y);
        // The largest difference in a single colour channel over all pixels, not an average, so
        // one misplaced ring is enough to fail.
        worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        inked += qRed(q) < 40 && qGreen(q) < 40;  // the black rings
      }
    // Two frames without handles would match as well; this makes sure that black rings were drawn.
    EXPECT_GT(inked, 20);
    // A centre moved by up to an eighth of a pixel changes edge pixels a little; a picture of
    // another size or kind changes whole rings.
    EXPECT_LE(worst, 64);
  }
}

}  // namespace
}  // namespace tvx::test
