// Drawing of visible objects: what is drawn (transforms, shadows, intermediate pictures, strokes)
// read from the drawing log, and the pixels the look gives on an offscreen picture, in the fast
// preview and at full quality.

#include "../platform/graphics/PixelProbe.h"
#include "RectangularFixtures.h"
#include "clips/Effects.h"
#include "clips/EffectsObject.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {
namespace {

using test::at;
using test::PictureObject;

Image filledPicture(Size size, const Color& color) {
  Image image(size);
  ImageFocus focus(image);
  color.setFill();
  Path::withRect(Rect(Point(), size)).fill();
  return image;
}

class RectangularDrawingTest : public test::RectangularFixture {
 protected:
  Ref<PictureObject> redObject(const Rect& rect) {
    auto o = picture();
    o->picture = filledPicture(Size(100, 50), Color::redColor());
    o->setRectForTime(rect, at(0));
    return o;
  }
  // The records drawn into the recording context itself (not into intermediate pictures).
  static QList<DrawingRecord> onCanvas(const DrawingLog& log, DrawingKind kind) { return log.ofKind(kind, 0); }
  static QList<DrawingRecord> offCanvas(const DrawingLog& log, DrawingKind kind) {
    QList<DrawingRecord> out;
    for (const DrawingRecord& r : log.ofKind(kind))
      if (r.target != 0) out.append(r);
    return out;
  }
};

TEST_F(RectangularDrawingTest, TheBaseClassDrawsNothing) {
  auto o = alloc<CompositionRectangularObject>();
  o->initWithCompositionObjectsContainer(container);
  auto ctx = GraphicsContext::makeRecording(Size(640, 480));
  GraphicsContextScope scope(*ctx);
  EXPECT_FALSE(o->renderToCompositionRect(Rect(0, 0, 10, 10), at(0)));
  EXPECT_FALSE(o->synchronouslyRenderToRect(Rect(0, 0, 10, 10), at(0)));
  EXPECT_TRUE(ctx->log()->records.isEmpty());
}

TEST_F(RectangularDrawingTest, EntryPointsChooseQuality) {
  auto o = redObject(Rect(0, 0, 100, 50));
  auto ctx = GraphicsContext::makeRecording(Size(640, 480));
  GraphicsContextScope scope(*ctx);
  container->setPreviewRenderMode(0);
  EXPECT_TRUE(o->renderToCompositionRect(Rect(0, 0, 100, 50), at(0)));
  EXPECT_FALSE(o->lastExport);
  EXPECT_EQ(o->lastMode, 0);
  EXPECT_TRUE(o->lastInvalidate);
  container->setIsInExport(true);
  o->renderToCompositionRect(Rect(0, 0, 100, 50), at(0));
  EXPECT_TRUE(o->lastExport);
  container->setIsInExport(false);
  EXPECT_TRUE(o->synchronouslyRenderToRect(Rect(0, 0, 100, 50), at(0)));
  EXPECT_TRUE(o->lastExport);
  EXPECT_EQ(o->lastMode, 1);
  EXPECT_FALSE(o->lastInvalidate);
}

TEST_F(RectangularDrawingTest, NoContextNoDrawing) {
  auto o = redObject(Rect(0, 0, 100, 50));
  LogCapture capture;
  EXPECT_FALSE(o->drawPictureAtTime(o->picture, Rect(0, 0, 100, 50), at(0), false, 1, CompositingOperation::SourceOver));
  EXPECT_TRUE(capture.contains(QStringLiteral("no current graphics context")));
}

struct QualityCase {
  const char* name;
  int mode;
  bool forExport;
  bool shadow;
  ImageInterpolation interpolation;
};

class DrawingQualityTest : public RectangularDrawingTest, public ::testing::WithParamInterface<QualityCase> {};

TEST_P(DrawingQualityTest, DrawsTheLookWithTransformShadowCornersAndFrame) {
  const QualityCase& c = GetParam();
  const Rect rect(20, 30, 100, 50);
  auto o = redObject(rect);
  o->setRotationForTime(30, at(0));
  o->setOpacityForTime(0.5f, at(0));
  o->setDrawsShadowForTime(true, at(0));
  o->setShadowRadiusForTime(3, at(0));
  o->setShadowAngleForTime(90, at(0));
  o->setShadowDistanceForTime(4, at(0));
  o->setDrawsFrameForTime(true, at(0));
  o->setFrameThicknessForTime(4, at(0));
  o->setFrameColorForTime(Color::greenColor(), at(0));
  o->setCornerRadiusForTime(10, at(0));

  auto ctx = GraphicsContext::makeRecording(Size(640, 480));
  GraphicsContextScope scope(*ctx);
  ASSERT_TRUE(o->renderToCompositionRectForExport(rect, at(0), c.forExport, c.mode, true));
  const DrawingLog& log = *ctx->log();

  const QList<DrawingRecord> drawn = onCanvas(log, DrawingKind::DrawImage);
  ASSERT_EQ(drawn.size(), 1) << log.describe().toStdString();
  const DrawingRecord& d = drawn.first();
  EXPECT_EQ(d.transform, o->rotateAndScaleAtTime(at(0), rect));
  EXPECT_EQ(d.rect, Rect(-4, -4, 108, 58));  // the frame grows the picture by its thickness
  EXPECT_FLOAT_EQ(d.fraction, 0.5f);
  EXPECT_EQ(d.interpolation, c.interpolation);
  ASSERT_EQ(d.shadow.has_value(), c.shadow);
  if (c.shadow) {
    EXPECT_NEAR(d.shadow->offset.width, 4, 1e-5);  // 90°: to the right
    EXPECT_NEAR(d.shadow->offset.height, 0, 1e-5);
    EXPECT_FLOAT_EQ(d.shadow->blurRadius, 3);
    EXPECT_EQ(d.shadow->color, CompositionRectangularObject::defaultShadowColor().colorWithAlphaComponent(0.5f));
  }
  // The corners are cut by a rounded clip, then the frame is stroked over the picture's edge.
  const QList<DrawingRecord> clips = offCanvas(log, DrawingKind::Clip);
  ASSERT_EQ(clips.size(), 1);
  const Rect clipBounds = clips.first().path.bounds();
  EXPECT_NEAR(clipBounds.x(), 0, 1e-4);
  EXPECT_NEAR(clipBounds.maxX(), 100, 1e-4);
  EXPECT_NEAR(clipBounds.maxY(), 50, 1e-4);
  EXPECT_GT(clips.first().path.elementCount(), 5);  // arcs, not a plain rectangle
  const QList<DrawingRecord> strokes = offCanvas(log, DrawingKind::StrokePath);
  ASSERT_EQ(strokes.size(), 1);
  EXPECT_FLOAT_EQ(strokes.first().lineWidth, 4);
  EXPECT_EQ(strokes.first().color, Color::greenColor());
  EXPECT_EQ(strokes.first().path.bounds(), Rect(4, 4, 100, 50));
  // No shadow inside the intermediate pictures.
  for (const DrawingRecord& r : log.drawings())
    if (r.target != 0) {
      EXPECT_FALSE(r.shadow.has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, DrawingQualityTest,
                         ::testing::Values(QualityCase{"FastPreview", 0, false, false, ImageInterpolation::Default},
                                           QualityCase{"FullQuality", 1, false, true, ImageInterpolation::Default},
                                           QualityCase{"ExportInFastMode", 0, true, true, ImageInterpolation::High}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RectangularDrawingTest, WithoutCornersOrFrameThePictureIsDrawnAsItIs) {
  const Rect rect(20, 30, 100, 50);
  auto o = redObject(rect);
  auto ctx = GraphicsContext::makeRecording(Size(640, 480));
  GraphicsContextScope scope(*ctx);
  o->renderToCompositionRectForExport(rect, at(0), false, 1, true);
  const DrawingLog& log = *ctx->log();
  ASSERT_EQ(log.drawings().size(), 1) << log.describe().toStdString();
  const DrawingRecord d = log.drawings().first();
  EXPECT_EQ(d.imageId, o->picture.identifier());
  EXPECT_EQ(d.rect, Rect(0, 0, 100, 50));
  EXPECT_EQ(d.transform, AffineTransform::translation(20, 30));
  EXPECT_FALSE(d.shadow.has_value());  // shadow off
  EXPECT_EQ(ctx->graphicsStateDepth(), 0);
}

TEST_F(RectangularDrawingTest, AMissingPictureDrawsOnlyTheFrame) {
  const Rect rect(0, 0, 100, 50);
  auto o = redObject(rect);
  o->picture = Image();
  auto ctx = GraphicsContext::makeRecording(Size(640, 480));
  GraphicsContextScope scope(*ctx);
  EXPECT_TRUE(o->renderToCompositionRectForExport(rect, at(0), false, 1, true));
  EXPECT_TRUE(ctx->log()->drawings().isEmpty());
  o->setDrawsFrameForTime(true, at(0));
  o->setFrameThicknessForTime(2, at(0));
  o->renderToCompositionRectForExport(rect, at(0), false, 1, true);
  EXPECT_EQ(offCanvas(*ctx->log(), DrawingKind::StrokePath).size(), 1);
  EXPECT_EQ(offCanvas(*ctx->log(), DrawingKind::DrawImage).size(), 0);
  EXPECT_EQ(onCanvas(*ctx->log(), DrawingKind::DrawImage).size(), 1);
}

TEST_F(RectangularDrawingTest, AnimatedValuesAreDrawnAtTheirTime) {
  const Rect rect(0, 0, 100, 50);
  auto o = redObject(rect);
  o->enableAnimations();
  o->setOpacityForTime(1, at(0));
  o->setRotationForTime(0, at(0));
  o->setOpacityForTime(0, at(2));
  o->setRotationForTime(90, at(2));
  auto ctx = GraphicsContext::makeRecording(Size(640, 480));
  GraphicsContextScope scope(*ctx);
  o->renderToCompositionRectForExport(o->rectForTime(at(1)), at(1), false, 1, true);
  const DrawingRecord d = ctx->log()->drawings().first();
  EXPECT_FLOAT_EQ(d.fraction, 0.5f);
  const Point corner = d.transform.transformPoint(Point(100, 25));  // right middle, turned 45° clockwise
  EXPECT_NEAR(corner.x, 50 + 50 * std::sqrt(0.5), 1e-3);
  EXPECT_NEAR(corner.y, 25 - 50 * std::sqrt(0.5), 1e-3);
}

TEST_F(RectangularDrawingTest, ShadowOffsetFollowsTheAngleClockwiseFromAbove) {
  auto o = redObject(Rect(0, 0, 10, 10));
  o->setShadowDistanceForTime(4, at(0));
  struct Case {
    float angle;
    Size offset;
  };
  for (const Case& c : {Case{0, Size(0, 4)}, Case{90, Size(4, 0)}, Case{180, Size(0, -4)}, Case{270, Size(-4, 0)}}) {
    o->setShadowAngleForTime(c.angle, at(0));
    const Shadow s = o->shadowAtTime(at(0));
    EXPECT_NEAR(s.offset.width, c.offset.width, 1e-5) << c.angle;
    EXPECT_NEAR(s.offset.height, c.offset.height, 1e-5) << c.angle;
  }
}

// ---- pixels --------------------------------------------------------------------------------------------------

class RectangularPixelTest : public RectangularDrawingTest {
 protected:
  // Renders the object at its rect at time 0 into a fresh 200 × 150 picture.
  Image render(const Ref<PictureObject>& o, int mode = 1) {
    Image canvas(Size(200, 150));
    GraphicsContext ctx(canvas);
    GraphicsContextScope scope(ctx);
    o->renderToCompositionRectForExport(o->rectForTime(at(0)), at(0), false, mode, true);
    return canvas;
  }
  static int alpha(const Image& image, int x, int y) { return test::pixelAt(image, x, y).alpha(); }
  static bool isColour(const Image& image, int x, int y, const QColor& c) {
    const QColor p = test::pixelAt(image, x, y);
    return std::abs(p.red() - c.red()) <= 3 && std::abs(p.green() - c.green()) <= 3 &&
           std::abs(p.blue() - c.blue()) <= 3 && p.alpha() >= 250;
  }
};

TEST_F(RectangularPixelTest, ThePictureCoversTheRectHalfOpen) {
  auto o = redObject(Rect(50, 50, 100, 50));
  const Image img = render(o);
  EXPECT_TRUE(isColour(img, 50, 50, Qt::red));
  EXPECT_TRUE(isColour(img, 149, 99, Qt::red));
  EXPECT_EQ(alpha(img, 150, 60), 0);
  EXPECT_EQ(alpha(img, 60, 100), 0);
  EXPECT_EQ(alpha(img, 49, 60), 0);
}

TEST_F(RectangularPixelTest, RotationTurnsAboutTheCentre) {
  auto o = redObject(Rect(50, 50, 100, 50));
  o->setRotationForTime(90, at(0));
  const Image img = render(o);  // now 50 wide and 100 tall about (100, 75)
  EXPECT_TRUE(isColour(img, 100, 120, Qt::red));
  EXPECT_TRUE(isColour(img, 100, 30, Qt::red));
  EXPECT_EQ(alpha(img, 60, 75), 0);
  EXPECT_EQ(alpha(img, 130, 75), 0);
}

TEST_F(RectangularPixelTest, OpacityFades) {
  auto o = redObject(Rect(50, 50, 100, 50));
  o->setOpacityForTime(0.5f, at(0));
  EXPECT_NEAR(alpha(render(o), 100, 75), 128, 3);
}

TEST_F(RectangularPixelTest, ShadowOnlyAtFullQuality) {
  auto o = redObject(Rect(50, 50, 100, 50));
  o->setDrawsShadowForTime(true, at(0));
  o->setShadowRadiusForTime(1, at(0));
  o->setShadowOpacityForTime(1, at(0));
  o->setShadowDistanceForTime(8, at(0));  // angle 180: below
  EXPECT_GT(alpha(render(o, 1), 100, 44), 200);
  EXPECT_EQ(alpha(render(o, 0), 100, 44), 0);
  EXPECT_EQ(alpha(render(o, 1), 100, 104), 0);  // nothing above
}

TEST_F(RectangularPixelTest, FrameStraddlesTheEdge) {
  auto o = redObject(Rect(50, 50, 100, 50));
  o->setDrawsFrameForTime(true, at(0));
  o->setFrameThicknessForTime(4, at(0));
  o->setFrameColorForTime(Color::calibratedRGB(0, 1, 0, 1), at(0));
  const Image img = render(o);
  EXPECT_TRUE(isColour(img, 48, 75, Qt::green));  // outer half
  EXPECT_TRUE(isColour(img, 51, 75, Qt::green));  // inner half, over the picture
  EXPECT_TRUE(isColour(img, 55, 75, Qt::red));
  EXPECT_EQ(alpha(img, 46, 75), 0);
  EXPECT_TRUE(isColour(img, 100, 101, Qt::green));
}

TEST_F(RectangularPixelTest, EffectsOnlyAtFullQuality) {
  auto o = redObject(Rect(50, 50, 100, 50));
  ObjectEffects(*o).addEffect(imageEffectDescription(QStringLiteral("CIColorInvert")), at(0));
  EXPECT_TRUE(isColour(render(o, 1), 100, 75, Qt::cyan));
  EXPECT_TRUE(isColour(render(o, 0), 100, 75, Qt::red));
}

TEST_F(RectangularPixelTest, CornerRadiusCutsTheCorners) {
  auto o = redObject(Rect(50, 50, 100, 50));
  o->setCornerRadiusForTime(20, at(0));
  const Image img = render(o);
  EXPECT_EQ(alpha(img, 51, 51), 0);
  EXPECT_EQ(alpha(img, 148, 98), 0);
  EXPECT_TRUE(isColour(img, 51, 75, Qt::red));
  EXPECT_TRUE(isColour(img, 100, 51, Qt::red));
}

}  // namespace
}  // namespace tvx
