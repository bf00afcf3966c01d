// Shape objects: new shapes of each kind, the vertex tables of polygons, stars and arrows, the
// animated shape values with their fallbacks, filled and outlined drawing (drawing log and
// pixels), the spotlight, copies, taking another shape's look, undo and the archive.

#include <cmath>

#include "../clips/EffectsFixtures.h"
#include "../platform/graphics/PixelProbe.h"
#include "StyleObjectFixtures.h"
#include "composition/CompositionShapeObject.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {
namespace {

using test::pixelAt;
using SO = CompositionShapeObject;

class ShapeObjectTest : public test::StyleDocumentFixture {
 protected:
  Ref<SO> shape(int kind, const Rect& rect = Rect(0, 0, 100, 100), double start = 0, double end = 4) {
    auto o = alloc<SO>();
    o->initWithCompositionObjectsContainerAndShapeKind(container, kind);
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
    o->setRectForTime(rect, CompositionTime(start));
    container->addObject(o);
    return o;
  }
  static QList<Point> vertices(const Path& p) {
    QList<Point> out;
    for (const PathElement& e : p.elements())
      if (e.type != PathElementType::ClosePath) out.append(e.endPoint());
    return out;
  }
  static void expectPoints(const QList<Point>& got, const QList<Point>& want, float tolerance = 0.01f) {
    ASSERT_EQ(got.size(), want.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got.at(i).x, want.at(i).x, tolerance) << i;
      EXPECT_NEAR(got.at(i).y, want.at(i).y, tolerance) << i;
    }
  }
  Image draw(const Ref<SO>& o, CompositionTime t = CompositionTime(0), Size size = Size(300, 300)) {
    Image canvas(size);
    ImageFocus focus(canvas);
    o->renderToCompositionRectForExport(o->rectForTime(t), t, false, CompositionRectangularObject::kFullQualityMode, true);
    return canvas;
  }
  std::shared_ptr<DrawingLog> record(const Ref<SO>& o, CompositionTime t = CompositionTime(0)) {
    auto ctx = GraphicsContext::makeRecording(Size(640, 480));
    GraphicsContextScope scope(*ctx);
    o->renderToCompositionRectForExport(o->rectForTime(t), t, false, CompositionRectangularObject::kFullQualityMode, true);
    return ctx->log();
  }
};

TEST_F(ShapeObjectTest, NewShapesOfEachKind) {
  const struct {
    int kind;
    const char* name;
    Size original;
    bool polygonPanel;
  } cases[] = {{0, "Arrow", Size(180, 120), false}, {1, "Circle", Size(256, 256), false},
               {2, "Polygon", Size(256, 256), true}, {3, "Rectangle", Size(256, 256), false},
               {4, "Circle", Size(256, 256), false}, {9, "", Size(256, 256), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    auto o = shape(c.kind);
    EXPECT_EQ(o->shapeKind(), c.kind);
    EXPECT_EQ(o->name(), QString::fromLatin1(c.name));
    EXPECT_EQ(o->originalSize(), c.original);
    EXPECT_EQ(o->propertyNames().contains(QStringLiteral("PolygonShapePropertiesView.nib")), c.polygonPanel);
    EXPECT_EQ(o->propertyNames().size(), c.polygonPanel ? 7 : 6);
    EXPECT_EQ(o->colorForTime(CompositionTime(0)), Color::lightGrayColor());
    EXPECT_EQ(o->numberOfCornersAtTime(CompositionTime(0)), 4.0f);
    EXPECT_FALSE(o->isStarAtTime(CompositionTime(0)));
    EXPECT_TRUE(o->isFilledForTime(CompositionTime(0)));
    EXPECT_EQ(o->rayInsetAtTime(CompositionTime(0)), 0.5);
    EXPECT_FALSE(o->fillsAround());
    EXPECT_EQ(o->stateClass().name(), "CompositionShapeState");
  }
  Color light, dark;
  shape(1)->sequencerLightColor(&light, &dark);
  EXPECT_EQ(light, Color::calibratedRGB(1.0f, 0.5f, 0.0f, 1));
}

TEST_F(ShapeObjectTest, WithoutAKeyFrameTheValuesFallBack) {
  auto o = alloc<SO>();  // never initialised: no state at all
  EXPECT_EQ(o->colorForTime(CompositionTime(0)), Color::grayColor());
  EXPECT_EQ(o->numberOfCornersAtTime(CompositionTime(0)), 4.0f);
  EXPECT_FALSE(o->isStarAtTime(CompositionTime(0)));
  EXPECT_FALSE(o->isFilledForTime(CompositionTime(0)));
  EXPECT_EQ(o->rayInsetAtTime(CompositionTime(0)), 0.0);
}

TEST_F(ShapeObjectTest, VertexTables) {
  const float k = 50 * std::sqrt(0.5f);  // 35.36
  struct Case {
    const char* name;
    Rect rect;
    float corners;
    bool star;
    double inset;
    QList<Point> want;
  } cases[] = {
      {"square polygon", Rect(0, 0, 100, 100), 4, false, 0.5,
       {Point(50 + k, 50 + k), Point(50 + k, 50 - k), Point(50 - k, 50 - k), Point(50 - k, 50 + k)}},
      {"deep star: inner points at the centre", Rect(0, 0, 100, 50), 2, true, 3.0,
       {Point(50, 25), Point(50 + k, 25 - k / 2), Point(50, 25), Point(50 - k, 25 + k / 2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectPoints(SO::polygonVertices(c.rect, c.corners, c.star, c.inset), c.want);
  }
  // A five-pointed star in 90 x 90: ten vertices, the inner ones 45 - 15 = 30 from the centre,
  // the first of them inner, at 45 degrees.
  const auto star = SO::polygonVertices(Rect(0, 0, 90, 90), 5, true, 0.5);
  ASSERT_EQ(star.size(), 10);
  for (qsizetype i = 0; i < 10; ++i) {
    const double r = std::hypot(star.at(i).x - 45.0, star.at(i).y - 45.0);
    EXPECT_NEAR(r, i % 2 == 0 ? 30.0 : 45.0, 1e-3) << i;
  }
  EXPECT_NEAR(star.first().x, 45 + 30 * std::sqrt(0.5), 1e-3);
  EXPECT_NEAR(star.first().y, 45 + 30 * std::sqrt(0.5), 1e-3);
  // Fractional counts during an animation: the last vertex falls short of a full turn.
  EXPECT_EQ(SO::polygonVertices(Rect(0, 0, 100, 100), 5.0f, false, 0).size(), 5);
  const auto fractional = SO::polygonVertices(Rect(0, 0, 100, 100), 5.5f, false, 0);
  ASSERT_EQ(fractional.size(), 6);
  const double last = std::atan2(fractional.at(5).x - 50.0, fractional.at(5).y - 50.0);
  EXPECT_NEAR(last, 5 * 2 * M_PI / 5.5 + M_PI / 4 - 2 * M_PI, 1e-4);
  EXPECT_TRUE(SO::polygonVertices(Rect(0, 0, 100, 100), 0, false, 0).isEmpty());
  // The arrow: tip in the middle of the right edge, shaft a third of the height.
  expectPoints(SO::arrowVertices(Rect(0, 0, 180, 120)), {Point(90, 0), Point(180, 60), Point(90, 120), Point(90, 80),
                                                         Point(0, 80), Point(0, 40), Point(90, 40)});
}

TEST_F(ShapeObjectTest, OutlinesOfEachKind) {
  const Rect r(10, 20, 180, 120);
  auto arrow = shape(SO::kArrow, r);
  auto path = arrow->pathInRect(r, CompositionTime(0));
  ASSERT_TRUE(path);
  EXPECT_EQ(vertices(*path).size(), 7);
  EXPECT_EQ(path->elements().last().type, PathElementType::ClosePath);
  EXPECT_EQ(vertices(*path).at(1), Point(190, 80));
  EXPECT_EQ(shape(SO::kRectangle, r)->pathInRect(r, CompositionTime(0))->bounds(), r);
  EXPECT_EQ(shape(SO::kOval, r)->pathInRect(r, CompositionTime(0))->bounds(), r);
  EXPECT_FALSE(shape(SO::kEmpty, r)->pathInRect(r, CompositionTime(0)));
  EXPECT_FALSE(shape(12, r)->pathInRect(r, CompositionTime(0)));
  auto polygon = shape(SO::kPolygon, r);
  polygon->setIsStarForTime(true, CompositionTime(0));
  polygon->setNumberOfCornersForTime(6, CompositionTime(0));
  EXPECT_EQ(vertices(*polygon->pathInRect(r, CompositionTime(0))).size(), 12);
}

TEST_F(ShapeObjectTest, AnimatedCorners) {
  auto o = shape(SO::kPolygon, Rect(0, 0, 100, 100), 0, 10);
  o->enableAnimations();
  o->setNumberOfCornersForTime(4, CompositionTime(0));
  o->setNumberOfCornersForTime(6, CompositionTime(4));
  o->setColorForTime(Color::deviceRGB(1, 0, 0, 1), CompositionTime(0));
  o->setColorForTime(Color::deviceRGB(0, 0, 1, 1), CompositionTime(4));
  o->setIsStarForTime(true, CompositionTime(4));
  o->setRayInsetForTime(1.0, CompositionTime(4));
  EXPECT_FLOAT_EQ(o->numberOfCornersAtTime(CompositionTime(2)), 5.0f);
  EXPECT_FLOAT_EQ(o->numberOfCornersAtTime(CompositionTime(3)), 5.5f);
  EXPECT_EQ(vertices(*o->pathInRect(Rect(0, 0, 100, 100), CompositionTime(2))).size(), 5);
  EXPECT_EQ(vertices(*o->pathInRect(Rect(0, 0, 100, 100), CompositionTime(3))).size(), 6);
  EXPECT_FLOAT_EQ(o->colorForTime(CompositionTime(2)).redComponent(), 0.5f);
  EXPECT_FALSE(o->isStarAtTime(CompositionTime(2)));  // from the earlier key frame
  EXPECT_TRUE(o->isStarAtTime(CompositionTime(5)));
  EXPECT_DOUBLE_EQ(o->rayInsetAtTime(CompositionTime(1)), 0.625);
  // A key frame made between them takes the values there, the corner count truncated.
  o->setOpacityForTime(0.5f, CompositionTime(3));
  auto made = std::dynamic_pointer_cast<CompositionShapeState>(o->stateForTime(ObjectTime(3), true));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->numberOfCorners(), 5u);
  EXPECT_FLOAT_EQ(made->color().blueComponent(), 0.75f);
  EXPECT_DOUBLE_EQ(made->rayInset(), 0.875);
}

TEST_F(ShapeObjectTest, FilledShapesWithAFrameStayInsideTheirRectangle) {
  auto o = shape(SO::kRectangle, Rect(50, 60, 100, 80));
  o->setDrawsFrameForTime(true, CompositionTime(0));
  o->setFrameThicknessForTime(10, CompositionTime(0));
  o->setFrameColorForTime(Color::deviceRGB(0, 0, 1, 1), CompositionTime(0));
  o->setColorForTime(Color::deviceRGB(1, 0, 0, 0.5f), CompositionTime(0));
  o->setOpacityForTime(0.5f, CompositionTime(0));
  auto log = record(o);
  const auto fills = log->ofKind(DrawingKind::FillPath);
  const auto strokes = log->ofKind(DrawingKind::StrokePath);
  ASSERT_EQ(fills.size(), 1);
  ASSERT_EQ(strokes.size(), 1);
  EXPECT_EQ(fills.first().path.bounds(), Rect(5, 5, 90, 70));
  EXPECT_FLOAT_EQ(fills.first().color.alphaComponent(), 0.25f);
  EXPECT_EQ(strokes.first().path.lineWidth(), 10.0f);
  EXPECT_EQ(strokes.first().path.lineJoinStyle(), LineJoin::Round);
  EXPECT_FLOAT_EQ(strokes.first().color.alphaComponent(), 0.5f);
  EXPECT_EQ(fills.first().transform.transformPoint(Point(0, 0)), Point(50, 60));
  // Fill before stroke.
  const auto drawn = log->drawings();
  ASSERT_EQ(drawn.size(), 2);
  EXPECT_EQ(drawn.at(0).kind, DrawingKind::FillPath);

  const Image canvas = draw(o);
  EXPECT_GT(pixelAt(canvas, 50, 100).blue(), 200);  // the stroke reaches the edge
  EXPECT_EQ(pixelAt(canvas, 49, 100).alpha(), 0);
  EXPECT_GT(pixelAt(canvas, 100, 100).red(), 200);
}

TEST_F(ShapeObjectTest, OutlinedShapesAreHollow) {
  auto o = shape(SO::kOval, Rect(50, 50, 200, 200));
  o->setFilledForTime(false, CompositionTime(0));
  o->setDrawsFrameForTime(true, CompositionTime(0));
  o->setFrameThicknessForTime(6, CompositionTime(0));
  o->setFrameColorForTime(Color::deviceRGB(0, 1, 0, 1), CompositionTime(0));
  const Image canvas = draw(o);
  EXPECT_EQ(pixelAt(canvas, 150, 150).alpha(), 0);
  EXPECT_GT(pixelAt(canvas, 150, 246).green(), 200);
  EXPECT_GT(pixelAt(canvas, 53, 150).green(), 200);
  EXPECT_EQ(pixelAt(canvas, 60, 60).alpha(), 0);
  auto log = record(o);
  EXPECT_TRUE(log->ofKind(DrawingKind::FillPath).isEmpty());
}

TEST_F(ShapeObjectTest, ShadowOnlyAtFullQuality) {
  auto o = shape(SO::kRectangle, Rect(50, 50, 100, 100));
  o->setDrawsShadowForTime(true, CompositionTime(0));
  auto withShadow = [&](int mode, bool forExport) {
    auto ctx = GraphicsContext::makeRecording(Size(640, 480));
    GraphicsContextScope scope(*ctx);
    o->renderToCompositionRectForExport(o->rectForTime(CompositionTime(0)), CompositionTime(0), forExport, mode, true);
    const auto fills = ctx->log()->ofKind(DrawingKind::FillPath);
    return !fills.isEmpty() && fills.first().shadow.has_value();
  };
  EXPECT_TRUE(withShadow(1, false));
  EXPECT_TRUE(withShadow(0, true));
  EXPECT_FALSE(withShadow(0, false));
}

TEST_F(ShapeObjectTest, TheSpotlightFillsEverythingButTheShape) {
  container->setCanvasSize(QSizeF(300, 300));
  for (float rotation : {0.0f, 30.0f}) {
    SCOPED_TRACE(rotation);
    auto o = shape(SO::kOval, Rect(100, 100, 100, 100));
    o->setColorForTime(Color::deviceRGB(0, 0, 0, 1), CompositionTime(0));
    o->setRotationForTime(rotation, CompositionTime(0));
    o->setFillsAround(true);
    const Image canvas = draw(o);
    for (auto [x, y] : {std::pair(5, 5), std::pair(294, 5), std::pair(5, 294), std::pair(294, 294), std::pair(150, 60)})
      EXPECT_EQ(pixelAt(canvas, x, y).alpha(), 255) << x << "," << y;
    EXPECT_EQ(pixelAt(canvas, 150, 150).alpha(), 0);
    EXPECT_EQ(pixelAt(canvas, 150, 190).alpha(), 0);
    container->removeObject(o.get());
  }
}

TEST_F(ShapeObjectTest, WithEffectsTheSpotlightStaysInTheRectangle) {
  installEffectSupport();
  container->setCanvasSize(QSizeF(300, 300));
  auto o = shape(SO::kOval, Rect(100, 100, 100, 100));
  o->setColorForTime(Color::deviceRGB(0, 0, 0, 1), CompositionTime(0));
  o->setFillsAround(true);
  ObjectEffects(*o).addEffect(test::colorControls(), CompositionTime(0));
  const Image canvas = draw(o);
  EXPECT_EQ(pixelAt(canvas, 5, 5).alpha(), 0);
  EXPECT_EQ(pixelAt(canvas, 150, 60).alpha(), 0);
  EXPECT_EQ(pixelAt(canvas, 102, 102).alpha(), 255);
  EXPECT_EQ(pixelAt(canvas, 150, 150).alpha(), 0);
  // The effect image of an empty kind goes through the chain too, and shows nothing.
  auto empty = shape(SO::kEmpty, Rect(10, 10, 50, 50));
  ObjectEffects(*empty).addEffect(test::colorControls(), CompositionTime(0));
  const Image nothing = draw(empty);
  EXPECT_EQ(pixelAt(nothing, 30, 30).alpha(), 0);
}

TEST_F(ShapeObjectTest, KindFourDrawsNothing) {
  auto o = shape(SO::kEmpty, Rect(10, 10, 50, 50));
  o->setDrawsShadowForTime(true, CompositionTime(0));
  o->setDrawsFrameForTime(true, CompositionTime(0));
  o->setFrameThicknessForTime(3, CompositionTime(0));
  EXPECT_TRUE(record(o)->drawings().isEmpty());
}

TEST_F(ShapeObjectTest, CopiesTakeKindAndSpotlight) {
  auto o = shape(SO::kPolygon);
  o->setFillsAround(true);
  o->setIsStarForTime(true, CompositionTime(0));
  auto c = std::dynamic_pointer_cast<SO>(o->copy());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->shapeKind(), SO::kPolygon);
  EXPECT_TRUE(c->fillsAround());
  EXPECT_TRUE(c->isStarAtTime(CompositionTime(0)));
  EXPECT_EQ(c->propertyNames(), o->propertyNames());
}

TEST_F(ShapeObjectTest, TakingAnotherShapesLookLeavesTheGeometry) {
  auto from = shape(SO::kPolygon, Rect(0, 0, 10, 10));
  from->setColorForTime(Color::deviceRGB(0, 1, 0, 1), CompositionTime(0));
  from->setNumberOfCornersForTime(7, CompositionTime(0));
  from->setIsStarForTime(true, CompositionTime(0));
  from->setFilledForTime(false, CompositionTime(0));
  from->setRayInsetForTime(0.25, CompositionTime(0));
  from->setOpacityForTime(0.3f, CompositionTime(0));
  from->setDrawsFrameForTime(true, CompositionTime(0));
  from->setShadowAngleForTime(33, CompositionTime(0));
  from->setRotationForTime(45, CompositionTime(0));
  from->setFillsAround(true);
  auto to = shape(SO::kRectangle, Rect(5, 5, 50, 60));
  to->takeAttributesFromShape(*from);
  EXPECT_EQ(to->colorForTime(CompositionTime(0)), Color::deviceRGB(0, 1, 0, 1));
  EXPECT_EQ(to->numberOfCornersAtTime(CompositionTime(0)), 7.0f);
  EXPECT_TRUE(to->isStarAtTime(CompositionTime(0)));
  EXPECT_FALSE(to->isFilledForTime(CompositionTime(0)));
  EXPECT_EQ(to->rayInsetAtTime(CompositionTime(0)), 0.25);
  EXPECT_FLOAT_EQ(to->opacityForTime(CompositionTime(0)), 0.3f);
  EXPECT_TRUE(to->drawsFrameAtTime(CompositionTime(0)));
  EXPECT_EQ(to->shadowAngleForTime(CompositionTime(0)), 33.0f);
  EXPECT_TRUE(to->fillsAround());
  EXPECT_EQ(to->rectForTime(CompositionTime(0)), Rect(5, 5, 50, 60));
  EXPECT_EQ(to->rotationForTime(CompositionTime(0)), 0.0f);
  EXPECT_EQ(to->shapeKind(), SO::kRectangle);
}

TEST_F(ShapeObjectTest, ShapeValuesAreUndone) {
  auto o = shape(SO::kPolygon);
  endPass();
  o->setNumberOfCornersForTime(8, CompositionTime(0));
  o->setColorForTime(Color::deviceRGB(1, 0, 0, 1), CompositionTime(0));
  endPass();
  um->undo();
  EXPECT_EQ(o->numberOfCornersAtTime(CompositionTime(0)), 4.0f);
  EXPECT_EQ(o->colorForTime(CompositionTime(0)), Color::lightGrayColor());
}

TEST_F(ShapeObjectTest, ArchiveRoundTripWithCornerCountsBroughtIntoRange) {
  auto o = shape(SO::kPolygon, Rect(1, 2, 30, 40));
  o->setFillsAround(true);
  o->setColorForTime(Color::deviceRGB(0.2f, 0.4f, 0.6f, 1), CompositionTime(0));
  o->setNumberOfCornersForTime(9, CompositionTime(0));
  o->setIsStarForTime(true, CompositionTime(0));
  o->setFilledForTime(false, CompositionTime(0));
  o->setRayInsetForTime(1.5, CompositionTime(0));
  const QByteArray data = archive();
  auto back = std::dynamic_pointer_cast<SO>(unarchive(data)->objects().first());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->shapeKind(), SO::kPolygon);
  EXPECT_TRUE(back->fillsAround());
  EXPECT_EQ(back->colorForTime(CompositionTime(0)), Color::deviceRGB(0.2f, 0.4f, 0.6f, 1));
  EXPECT_EQ(back->numberOfCornersAtTime(CompositionTime(0)), 9.0f);
  EXPECT_TRUE(back->isStarAtTime(CompositionTime(0)));
  EXPECT_FALSE(back->isFilledForTime(CompositionTime(0)));
  EXPECT_EQ(back->rayInsetAtTime(CompositionTime(0)), 1.5);
  EXPECT_EQ(back->rectForTime(CompositionTime(0)), Rect(1, 2, 30, 40));

  const struct {
    QVariant stored;  // null: the key is missing
    float read;
  } cases[] = {{QVariant(qlonglong(0)), 3}, {QVariant(qlonglong(2)), 3}, {QVariant(qlonglong(-7)), 3},
               {QVariant(qlonglong(5000)), 1000}, {QVariant(qlonglong(4000000000)), 1000}, {QVariant(), 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.toLongLong());
    const QByteArray edited = test::editArchive(data, QStringLiteral("CompositionShapeState"), [&](QVariantMap& d) {
      if (c.stored.isValid())
        d.insert(QStringLiteral("key_numberOfCorners"), c.stored);
      else
        d.remove(QStringLiteral("key_numberOfCorners"));
    });
    auto shape = std::dynamic_pointer_cast<SO>(unarchive(edited)->objects().first());
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->numberOfCornersAtTime(CompositionTime(0)), c.read);
  }
  // The model's own setter keeps the same range.
  o->setNumberOfCornersForTime(1, CompositionTime(0));
  EXPECT_EQ(o->numberOfCornersAtTime(CompositionTime(0)), 3.0f);
  o->setNumberOfCornersForTime(123456, CompositionTime(0));
  EXPECT_EQ(o->numberOfCornersAtTime(CompositionTime(0)), 1000.0f);

  QString error;
  const QByteArray badInset = test::editArchive(data, QStringLiteral("CompositionShapeState"), [](QVariantMap& d) {
    d.insert(QStringLiteral("key_rayInset"), std::nan(""));
  });
  EXPECT_FALSE(unarchive(badInset, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("ray inset"))) << error.toStdString();
}

}  // namespace
}  // namespace tvx
