// The drawing log: what was drawn, with user-space geometry and the transform of the moment.

#include <gtest/gtest.h>

#include "platform/graphics/GraphicsContext.h"

namespace tvx {
namespace {

TEST(DrawingLog, RecordsPrimitivesWithTheirTransformAndState) {
  auto ctx = GraphicsContext::makeRecording(Size(100, 50));
  EXPECT_TRUE(ctx->isRecordingOnly());
  GraphicsContextScope scope(*ctx);
  ctx->saveGraphicsState();
  ctx->translate(10, 20);
  ctx->setAlpha(0.5f);
  Shadow{Size(2, -2), 3, Color::blackColor()}.set();
  Color::redColor().set();
  Path::withRect(Rect(0, 0, 5, 5)).fill();
  ctx->clipToRect(Rect(1, 1, 2, 2));
  Path line;
  line.moveTo(0, 0);
  line.lineTo(4, 4);
  line.setLineWidth(3);
  line.stroke();
  ctx->restoreGraphicsState();

  const DrawingLog& log = *ctx->log();
  ASSERT_EQ(log.drawings().size(), 2) << log.describe().toStdString();
  const DrawingRecord fill = log.ofKind(DrawingKind::FillPath).first();
  EXPECT_EQ(fill.path, Path::withRect(Rect(0, 0, 5, 5)));  // user space, not moved
  EXPECT_EQ(fill.transform, AffineTransform::translation(10, 20));
  EXPECT_EQ(fill.color, Color::redColor());
  EXPECT_FLOAT_EQ(fill.alpha, 0.5f);
  ASSERT_TRUE(fill.shadow.has_value());
  EXPECT_EQ(fill.shadow->offset, Size(2, -2));
  const DrawingRecord stroke = log.ofKind(DrawingKind::StrokePath).first();
  EXPECT_FLOAT_EQ(stroke.lineWidth, 3);
  EXPECT_EQ(log.ofKind(DrawingKind::Clip).size(), 1);
  EXPECT_EQ(log.ofKind(DrawingKind::SaveState).size(), 1);
  EXPECT_EQ(log.ofKind(DrawingKind::RestoreState).size(), 1);
  EXPECT_TRUE(ctx->transform().isIdentity());
}

TEST(DrawingLog, OffscreenDrawingIsLoggedWithTheImageAsTarget) {
  auto ctx = GraphicsContext::makeRecording(Size(100, 50));
  GraphicsContextScope scope(*ctx);
  Image img(Size(10, 10));
  img.lockFocus();
  GraphicsContext::current()->drawText(QStringLiteral("hi"), QFont(QStringLiteral("DejaVu Sans"), 9),
                                       Color::blackColor(), Rect(0, 0, 10, 10));
  img.unlockFocus();
  img.drawInRect(Rect(5, 5, 20, 20), Rect(), CompositingOperation::SourceAtop, 0.75f);

  const DrawingLog& log = *ctx->log();
  QList<DrawingRecord> texts = log.ofKind(DrawingKind::DrawText, img.identifier());
  ASSERT_EQ(texts.size(), 1);
  EXPECT_EQ(texts.first().text, QStringLiteral("hi"));
  EXPECT_EQ(log.ofKind(DrawingKind::DrawText, 0).size(), 0);
  const DrawingRecord drawn = log.ofKind(DrawingKind::DrawImage, 0).first();
  EXPECT_EQ(drawn.imageId, img.identifier());
  EXPECT_EQ(drawn.rect, Rect(5, 5, 20, 20));
  EXPECT_EQ(drawn.sourceRect, Rect(0, 0, 10, 10));  // zero source: the whole picture
  EXPECT_EQ(drawn.operation, CompositingOperation::SourceAtop);
  EXPECT_FLOAT_EQ(drawn.fraction, 0.75f);
  // The real picture got the text.
  bool inked = false;
  QImage px = img.qimage();
  for (int y = 0; y < px.height(); ++y)
    for (int x = 0; x < px.width(); ++x) inked = inked || px.pixelColor(x, y).alpha() > 0;
  EXPECT_TRUE(inked);
}

TEST(DrawingLog, RampsAndCurrentPathOperations) {
  auto ctx = GraphicsContext::makeRecording(Size(100, 50));
  ctx->beginPath();
  ctx->moveToPoint(Point(0, 0));
  ctx->addLineToPoint(Point(10, 0));
  ctx->addLineToPoint(Point(10, 10));
  ctx->clipToCurrentPath();
  ctx->drawLinearGradient(Gradient(Color::whiteColor(), Color::blackColor()), Point(0, 0), Point(0, 10), 0);
  const DrawingLog& log = *ctx->log();
  ASSERT_EQ(log.ofKind(DrawingKind::Clip).size(), 1);
  EXPECT_EQ(log.ofKind(DrawingKind::Clip).first().path.elementCount(), 3);
  const DrawingRecord g = log.ofKind(DrawingKind::DrawGradient).first();
  EXPECT_FALSE(g.radial);
  EXPECT_EQ(g.endPoint, Point(0, 10));
  EXPECT_EQ(g.gradient.stops().size(), 2);
  EXPECT_EQ(ctx->clipBoundingBox(), Rect(0, 0, 10, 10));
}

}  // namespace
}  // namespace tvx
