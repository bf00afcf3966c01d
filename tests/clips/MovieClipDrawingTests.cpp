// Drawing a movie clip of a screen recording: the overlay switches and their spans, the cursor,
// click and key overlays (read through the recording context), and offscreen renders of a
// fixture recording (checked with pixel probes and saved as PNGs for a person to look at).
#include <gtest/gtest.h>

#include <QDir>

#include "../platform/graphics/PixelProbe.h"
#include "EffectsFixtures.h"
#include "RecordedMovieFixtures.h"
#include "RecordingBuilder.h"
#include "clips/CompositionMovieTrackState.h"
#include "clips/EffectsObject.h"
#include "clips/MouseVisualization.h"
#include "clips/TextVisualization.h"
#include "composition/CompositionArchiving.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/Geometry.h"
#include "composition/CompositionTriggeredStates.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {
namespace {

using test::at;

void savePicture(const Image& picture, const QString& name) {
  const QString dir = QStringLiteral(TAVOLUX_RENDER_OUTPUT);
  QDir().mkpath(dir);
  picture.qimage().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

Rect boundsOf(const Path& p) { return Rect::fromQt(p.toQPainterPath().boundingRect()); }

class MovieClipDrawingTest : public test::ClipFixture {
 protected:
  void SetUp() override {
    test::ClipFixture::SetUp();
    container->setCanvasSize(QSizeF(320, 128));
    QVariantMap lists;
    lists["mouseLocations"] = QVariantList{at(0.0, {{"point", QPointF(40, 32)}}), at(1.0, {{"point", QPointF(120, 16)}})};
    lists["mouseClicks"] = QVariantList{at(0.2, {{"point", QPointF(40, 32)}, {"eventType", 1}, {"button", 1}}),
                                        at(0.5, {{"point", QPointF(40, 32)}, {"eventType", 1}, {"button", 1}}),
                                        at(1.2, {{"point", QPointF(100, 40)}, {"eventType", 1}, {"button", 5}})};
    lists["mouseCursorImages"] = QVariantList{at(0.0, {{"mouseTIFFData", test::tiffOf(8, 12)}, {"hotspot", QPointF(2, 3)}})};
    lists["focusRect"] = QVariantList{at(0.0, {{"focusRect", QRectF(80, 0, 80, 32)}})};
    lists["modifiers"] = QVariantList{at(0.0, {{"modifiers", 0x200}})};
    lists["characters"] = QVariantList{at(0.1, {{"character", "k"}, {"eventKind", 1}})};
    path = test::writeRecordedMovie(dir.filePath("screen.mov"), lists);
    c = clip(path);
    c->setRectForTime(Rect(0, 0, 320, 128), CompositionTime(0));  // twice the recording's size
    auto style = alloc<MouseVisualization>();
    style->init();
    style->setShowButtonName(true);
    style->setShowClickCount(true);
    c->setMouseVisualization(style);
  }
  // A render into a recording context; the log holds what was drawn.
  std::shared_ptr<DrawingLog> record(double T, bool forExport = true, int mode = 1) {
    auto log = std::make_shared<DrawingLog>();
    auto ctx = GraphicsContext::makeRecording(Size(320, 128), log);
    GraphicsContextScope scope(*ctx);
    answer = c->renderToCompositionRectForExport(c->rectForTime(CompositionTime(T)), CompositionTime(T), forExport, mode, true);
    return log;
  }
  Image picture(double T, bool forExport = true, int mode = 1, const QString& name = {}) {
    Image canvas(Size(320, 128));
    {
      ImageFocus focus(canvas);
      GraphicsContext::current()->setFillColor(Color::deviceRGB(0, 0.5f, 0));
      GraphicsContext::current()->fillRect(Rect(0, 0, 320, 128));
      answer = c->renderToCompositionRectForExport(c->rectForTime(CompositionTime(T)), CompositionTime(T), forExport, mode, true);
    }
    if (!name.isEmpty()) savePicture(canvas, name);
    return canvas;
  }
  QTemporaryDir dir;
  QString path;
  Ref<CompositionMovieTrackObject> c;
  bool answer = false;
};

TEST_F(MovieClipDrawingTest, SwitchesSpansAndTheState) {
  // Without any state the switches answer their defaults.
  auto bare = alloc<CompositionMovieTrackObject>();
  EXPECT_TRUE(bare->visualizesMouseCursorAtTime(CompositionTime(1)));
  EXPECT_EQ(bare->mouseCursorKindAtTime(CompositionTime(1)), 1);
  EXPECT_TRUE(bare->visualizesModifiersAtTime(CompositionTime(1)) && bare->visualizesKeyStrokesAtTime(CompositionTime(1)) &&
              bare->visualizesMouseEventsAtTime(CompositionTime(1)));

  // Spans: 0 on, 4 off, 7 on of a 10-second clip.
  auto ten = clip(test::writeSyntheticMovie(dir.filePath("ten.mov"), 6000));
  RecordedEventLists events;
  events.mouseClicks = {{1.0, {}, 1, 1}, {5.0, {}, 1, 1, 1, 1}, {8.0, {}, 1, 1, 1, 2}, {10.0, {}, 1, 1, 1, 3}};
  ten->setRecordedEvents(events);
  EXPECT_EQ(ten->mouseEventsToVisualize().size(), 4u);  // animation off, clicks on
  ten->enableAnimations();
  ten->setVisualizesMouseEventsForTime(false, CompositionTime(4));
  ten->setVisualizesMouseEventsForTime(true, CompositionTime(7));
  std::vector<double> shown;
  for (const auto& e : ten->mouseEventsToVisualize()) shown.push_back(e.time);
  EXPECT_EQ(shown, (std::vector<double>{1.0, 8.0, 10.0}));
  EXPECT_TRUE(ten->mouseEvents(1, 4.5, 6.0).size() <= 1);
  ten->setVisualizesMouseEventsForTime(false, CompositionTime(0));
  ten->setVisualizesMouseEventsForTime(false, CompositionTime(7));
  EXPECT_TRUE(ten->mouseEventsToVisualize().empty());

  // setTime: the clip's duration is accepted, a negative time is ignored.
  auto s = std::dynamic_pointer_cast<CompositionMovieTrackState>(ten->stateForTime(ObjectTime(4), true));
  ASSERT_TRUE(s);
  s->setTime(ObjectTime(ten->duration()));
  EXPECT_EQ(s->time().seconds(), ten->duration());
  s->setTime(ObjectTime(-1));
  EXPECT_EQ(s->time().seconds(), ten->duration());

  // A key frame made with animation on carries all five switches.
  ten->setVisualizesModifiersForTime(false, CompositionTime(0));
  ten->setMouseCursorKindForTime(3, CompositionTime(0));
  auto made = std::dynamic_pointer_cast<CompositionMovieTrackState>(ten->createNewStateForTime(ObjectTime(2)));
  ASSERT_TRUE(made);
  EXPECT_FALSE(made->visualizesModifiers());
  EXPECT_EQ(made->mouseCursorKind(), 3);
  EXPECT_TRUE(made->visualizesMouseCursor());
  EXPECT_FALSE(made->visualizesMouseEvents());
  EXPECT_FALSE(made->visualizesKeyStrokes());  // a new clip switches on only cursor and clicks

  // The archive: the five keys after the visible-object keys, in their order, and back.
  const QByteArray data = archivedDataWithRootObject(made);
  qsizetype last = data.indexOf("key_drawsBackground");
  for (const char* key : {"key_visualizesModifiers", "key_visualizesMouseCursor", "key_visualizesMouseEvents",
                          "key_mouseCursorKind", "key_visualizesKeyStrokes"}) {
    const qsizetype i = data.indexOf(key);
    EXPECT_GT(i, last) << key;
    last = i;
  }
  QString error;
  auto back = objectFromVariant<CompositionMovieTrackState>(
      unarchiveObjectWithData(data, compositionArchiveClasses(), &error));
  ASSERT_TRUE(back) << error.toStdString();
  EXPECT_EQ(back->mouseCursorKind(), 3);
  EXPECT_FALSE(back->visualizesModifiers());
}

TEST_F(MovieClipDrawingTest, CursorLooks) {
  // The position at clip time 0.5 is (40, 32) in recording pixels: (80, 64) on the canvas.
  struct Case {
    int kind;
    DrawingKind drawn;
    Rect bounds;
  };
  const Case cases[] = {
      {0, DrawingKind::DrawImage, Rect(80 - 2, 64 + 3 - 12, 8, 12)},  // hot spot on the position
      {1, DrawingKind::DrawImage, Rect(80, 64 - 26, 18, 26)},          // the arrow's tip on it
      {2, DrawingKind::StrokePath, Rect(80 - 12, 64 - 12, 24, 24)},
      {3, DrawingKind::FillPath, Rect(80 - 5, 64 - 5, 10, 10)},
  };
  c->setVisualizesMouseEventsForTime(false, CompositionTime(0));
  for (const Case& k : cases) {
    c->setMouseCursorKindForTime(k.kind, CompositionTime(0));
    auto log = std::make_shared<DrawingLog>();
    auto ctx = GraphicsContext::makeRecording(Size(320, 128), log);
    GraphicsContextScope scope(*ctx);
    c->drawMousePointerAtTime(0.5, Point(0, 0), 1.0f);
    const auto drawn = log->drawings();
    ASSERT_FALSE(drawn.isEmpty()) << k.kind;
    const DrawingRecord& r = drawn.last();
    EXPECT_EQ(r.kind, k.drawn) << k.kind;
    const Rect b = r.kind == DrawingKind::DrawImage ? r.rect : boundsOf(r.path);
    EXPECT_NEAR(b.x(), k.bounds.x(), 0.01) << k.kind;
    EXPECT_NEAR(b.y(), k.bounds.y(), 0.01) << k.kind;
    EXPECT_NEAR(b.width(), k.bounds.width(), 0.01) << k.kind;
    EXPECT_NEAR(b.height(), k.bounds.height(), 0.01) << k.kind;
    if (k.kind == 2) {
      EXPECT_EQ(r.lineWidth, 3.5f);
      EXPECT_NEAR(r.color.alphaComponent(), 0.5, 1e-6);
      EXPECT_NEAR(r.color.redComponent(), 1.0, 1e-6);
    }
    if (k.kind == 3) { EXPECT_EQ(drawn.at(drawn.size() - 2).kind, DrawingKind::StrokePath); }
  }
}

TEST_F(MovieClipDrawingTest, ClickRingsAndLabels) {
  auto labels = [&](double t) {
    auto log = std::make_shared<DrawingLog>();
    auto ctx = GraphicsContext::makeRecording(Size(320, 128), log);
    GraphicsContextScope scope(*ctx);
    c->drawMouseEventsAtTime(t, Point(0, 0));
    QStringList texts;
    for (const auto& r : log->ofKind(DrawingKind::DrawText)) texts << r.text;
    return std::make_pair(texts, log);
  };
  // A double click (0.2 and 0.5 s) shows one label, at the second click, with the count.
  auto [double_, log1] = labels(0.6);
  EXPECT_EQ(double_, QStringList{"Left (2)"});
  EXPECT_GE(log1->ofKind(DrawingKind::StrokePath).size(), 2);
  // Button 5 draws in the right colour and is labelled "Other"; the click is on the canvas at
  // twice its recorded position.
  auto [other, log2] = labels(1.3);
  EXPECT_TRUE(other.contains("Other"));
  const auto rings = log2->ofKind(DrawingKind::StrokePath);
  ASSERT_FALSE(rings.isEmpty());
  // The latest click is drawn first.
  const Color right = c->mouseVisualization()->rightClickColor();
  EXPECT_NEAR(rings.first().color.redComponent(), right.redComponent(), 1e-3);
  EXPECT_NEAR(rings.first().color.blueComponent(), right.blueComponent(), 1e-3);
  const Rect ring = boundsOf(rings.first().path);
  EXPECT_NEAR(ring.midX(), 200, 0.5);
  EXPECT_NEAR(ring.midY(), 80, 0.5);
  // Every ring casts the black shadow (blur 7, offset 3 right and 3 down) that shows it over a
  // screen of its own colour.
  for (const auto& r : rings) {
    ASSERT_TRUE(r.shadow);
    EXPECT_TRUE(r.shadow->castsShadow());
    EXPECT_EQ(r.shadow->color.redComponent() + r.shadow->color.greenComponent() + r.shadow->color.blueComponent(), 0);
    EXPECT_FLOAT_EQ(r.shadow->blurRadius, 7);
    EXPECT_FLOAT_EQ(r.shadow->offset.width, 3);
    EXPECT_FLOAT_EQ(r.shadow->offset.height, -3);
  }
  // Switched off from the start: no click is drawn.
  c->setVisualizesMouseEventsForTime(false, CompositionTime(0));
  EXPECT_TRUE(labels(0.6).second->drawings().isEmpty());
}

TEST_F(MovieClipDrawingTest, KeysAndModifiersInCanvasCoordinates) {
  c->setStartTimeEndTime(CompositionTime(10), CompositionTime(12));
  c->setRotationForTime(30, CompositionTime(10));
  c->setVisualizesModifiersForTime(true, CompositionTime(10));
  c->setVisualizesKeyStrokesForTime(true, CompositionTime(10));
  auto log = record(10.5);
  ASSERT_TRUE(answer);
  bool modifiers = false;
  for (const auto& r : log->ofKind(DrawingKind::DrawText, 0)) {
    if (r.text != "Shift") continue;
    modifiers = true;
    EXPECT_TRUE(r.transform.isIdentity());
    const Size s = GraphicsContext::sizeOfText("Shift", r.font);
    EXPECT_NEAR(r.point.x, 160 - s.width / 2, 0.01);
  }
  EXPECT_TRUE(modifiers);
  // The typed key is a picture drawn untransformed at 0.3 of the canvas height.
  bool keys = false;
  for (const auto& r : log->ofKind(DrawingKind::DrawImage, 0))
    if (r.transform.isIdentity() && r.rect.y() <= 0.3f * 128 + 0.01f && r.rect.maxY() > 0.3f * 128) keys = true;
  EXPECT_TRUE(keys);
}

// The typed keys in the default text style ("Tavolux 1": white letters, no background, a shadow
// 5 points below) over a white screen: the shadow is what shows them, drawn at full quality (the
// canvas's full-quality mode and export) and, as the text rendering says, not in the fast preview.
TEST_F(MovieClipDrawingTest, TheDefaultKeyStyleShowsWhiteKeysOnWhiteByItsShadowAtFullQuality) {
  test::RecordingSpec spec;
  spec.screenSize = QSize(640, 240);
  spec.frames = 20;
  spec.mouseTrack = false;
  spec.paintScreen = [](int, FrameBuffer& f) { f.fill(0xffffffffu); };
  QVariantList chars;
  const QString typed = "hello tavolux";
  for (int i = 0; i < typed.size(); ++i) chars << at(0.1 + 0.05 * i, {{"character", QString(typed[i])}, {"eventKind", 1}});
  spec.events["characters"] = chars;
  QString why;
  ASSERT_TRUE(test::writeRecording(dir.filePath("keys.mov"), spec, &why)) << why.toStdString();
  container->setCanvasSize(QSizeF(640, 240));
  auto keys = clip(dir.filePath("keys.mov"));
  keys->setRectForTime(Rect(0, 0, 640, 240), CompositionTime(0));
  keys->setVisualizesKeyStrokesForTime(true, CompositionTime(0));
  auto style = objectFromVariant<TextVisualization>(keys->metaDataObjectForKey(QStringLiteral("modifierTextVisualization")));
  ASSERT_TRUE(style);
  EXPECT_EQ(style->name(), QStringLiteral("Tavolux 1"));
  EXPECT_TRUE(style->state()->drawsShadow());
  EXPECT_FALSE(style->state()->drawsBackground());
  // The darkened pixels of the canvas.
  auto shaded = [&](int mode) {
    Image canvas(Size(640, 240));
    {
      ImageFocus focus(canvas);
      container->setPreviewRenderMode(mode);
      for (int pass = 0; pass < 2; ++pass) {  // the second with the frame the grabber decoded
        GraphicsContext::current()->setFillColor(Color::deviceRGB(1, 1, 1));
        GraphicsContext::current()->fillRect(Rect(0, 0, 640, 240));
        keys->renderToCompositionRectForExport(Rect(0, 0, 640, 240), CompositionTime(1.0), false, mode, true);
        keys->waitUntilGrabberIdle();
        test::drainEvents();
      }
    }
    savePicture(canvas, mode == 1 ? QStringLiteral("keys-full-quality") : QStringLiteral("keys-fast-preview"));
    const QImage q = canvas.qimage();
    int n = 0;
    for (int y = 0; y < q.height(); ++y)
      for (int x = 0; x < q.width(); ++x) n += q.pixelColor(x, y).red() < 230;
    return n;
  };
  EXPECT_EQ(shaded(CompositionRectangularObject::kFastPreviewMode), 0);
  EXPECT_GT(shaded(CompositionRectangularObject::kFullQualityMode), 1000);
}

TEST_F(MovieClipDrawingTest, RendersOfTheRecording) {
  // The out point draws; 1 ms later nothing is drawn and the answer is still YES.
  const double out = c->movieEndTime();
  record(out);
  EXPECT_TRUE(answer);
  EXPECT_FALSE(record(out).get()->ofKind(DrawingKind::DrawImage).isEmpty());
  EXPECT_TRUE(record(out + 0.001)->drawings().isEmpty());
  EXPECT_TRUE(answer);

  // The first preview render answers NO and starts the grabber; the redraw shows the frame.
  {
    auto fresh = clip(path);
    fresh->setRectForTime(Rect(0, 0, 320, 128), CompositionTime(0));
    Image canvas(Size(320, 128));
    ImageFocus focus(canvas);
    EXPECT_FALSE(fresh->renderToCompositionRectForExport(Rect(0, 0, 320, 128), CompositionTime(0.5), false, 1, true));
    fresh->waitUntilGrabberIdle();
    EXPECT_TRUE(fresh->renderToCompositionRectForExport(Rect(0, 0, 320, 128), CompositionTime(0.5), false, 1, true));
  }

  // Frame 15 at 0.5 s: white blocks for bits 0-3; the probe at the middle of block 0.
  c->setVisualizesMouseCursorForTime(false, CompositionTime(0));
  c->setVisualizesMouseEventsForTime(false, CompositionTime(0));
  const Image plain = picture(0.5, true, 1, "plain");
  EXPECT_GT(test::pixelAt(plain, 20, 128 - 32).red(), 200);

  // Opacity 0.5: drawn opaque in the fast preview, half-transparent over green at full quality.
  c->setOpacityForTime(0.5f, CompositionTime(0));
  c->normalFrameExtract();
  c->getFrameAtTime(0.5);
  const Image fast = picture(0.5, false, 0, "opacity-fast");
  const Image full = picture(0.5, true, 1, "opacity-full");
  EXPECT_GT(test::pixelAt(fast, 20, 128 - 32).red(), 200);
  EXPECT_NEAR(test::pixelAt(full, 20, 128 - 32).red(), 128, 6);
  EXPECT_NEAR(test::pixelAt(full, 20, 128 - 32).green(), 191, 6);
  c->setOpacityForTime(1.0f, CompositionTime(0));

  // Border 4 and radius 6: the stroke is centred on (2, 2, F − 4) and clips the frame.
  c->setDrawsFrameForTime(true, CompositionTime(0));
  c->setFrameThicknessForTime(4, CompositionTime(0));
  c->setCornerRadiusForTime(6, CompositionTime(0));
  auto log = record(0.5);
  bool outlined = false;
  for (const auto& r : log->ofKind(DrawingKind::StrokePath)) {
    if (r.target == 0) continue;
    const Rect b = boundsOf(r.path);
    EXPECT_NEAR(b.x(), 2, 0.01);
    EXPECT_NEAR(b.width(), 160 - 4, 0.01);
    EXPECT_NEAR(b.height(), 64 - 4, 0.01);
    EXPECT_EQ(r.lineWidth, 4);
    outlined = true;
  }
  EXPECT_TRUE(outlined);
  const Image framed = picture(0.5, true, 1, "border-4-radius-6");
  EXPECT_GT(test::pixelAt(framed, 1, 64).red(), 200);     // the red border
  EXPECT_LT(test::pixelAt(framed, 1, 64).green(), 60);
  EXPECT_EQ(test::pixelAt(framed, 0, 0).green(), 128);    // the rounded corner shows the canvas
  c->setDrawsFrameForTime(false, CompositionTime(0));
  c->setCornerRadiusForTime(0, CompositionTime(0));

  // Effects go through the chain: an inverted frame.
  ObjectEffects(*c).addEffect(imageEffectDescription(QStringLiteral("CIColorInvert")), CompositionTime(0));
  const Image inverted = picture(0.5, true, 1, "effect-invert");
  EXPECT_LT(test::pixelAt(inverted, 20, 128 - 32).red(), 60);
}

TEST_F(MovieClipDrawingTest, TransformsZoomsAndSpotlight) {
  // A clip at 10 s with an animated rotation: at 12 s the rotation and events of object time 2 s.
  auto ten = clip(test::writeSyntheticMovie(dir.filePath("long.mov"), 3000), 10);
  ten->setRectForTime(Rect(0, 0, 160, 64), CompositionTime(10));
  ten->enableAnimations();
  ten->setRotationForTime(0, CompositionTime(10));
  ten->setRotationForTime(40, CompositionTime(14));
  const AffineTransform m = ten->rotateAndScaleAtTime(CompositionTime(12), Rect(0, 0, 160, 64));
  const AffineTransform expected = scaleAndRotateAtPointTransform(Point(80, 32), 1, 1, 20);
  EXPECT_NEAR(m.m11, expected.m11, 1e-5);
  EXPECT_NEAR(m.m12, expected.m12, 1e-5);
  RecordedEventLists events;
  events.mouseLocations = {{0.0, Point(1, 1)}, {2.0, Point(30, 30)}, {3.0, Point(60, 60)}};
  ten->setRecordedEvents(events);
  ten->setMouseCursorKindForTime(3, CompositionTime(10));
  {
    auto log = std::make_shared<DrawingLog>();
    auto ctx = GraphicsContext::makeRecording(Size(320, 128), log);
    GraphicsContextScope scope(*ctx);
    ten->drawMousePointerAtTime(ten->objectTimeFor(CompositionTime(12)).seconds(), Point(0, 0), 1);
    ASSERT_FALSE(log->drawings().isEmpty());
    EXPECT_NEAR(boundsOf(log->drawings().last().path).midX(), 30, 0.01);
  }

  // Two zoom phases chain in order: the later listed applies first.
  auto a = std::dynamic_pointer_cast<CompositionEventTriggeredState>(c->addNewTriggeredStateAtGlobalStartTime(0, 2));
  auto b = std::dynamic_pointer_cast<CompositionEventTriggeredState>(c->addNewTriggeredStateAtGlobalStartTime(0.1, 2));
  ASSERT_TRUE(a && b);
  b->setKind(CompositionEventTriggeredState::kFocusZoom);
  const Rect R(0, 0, 320, 128);
  const double t = 0.6;
  auto ea = c->eventTransformForTime(t, *a, R), eb = c->eventTransformForTime(t, *b, R);
  ASSERT_TRUE(ea && eb);
  AffineTransform chained = scaleAndRotateAtPointTransform(Point(160, 64), 1, 1, 0);
  AffineTransform first = *ea;
  first.append(chained);
  AffineTransform second = *eb;
  second.append(first);
  EXPECT_EQ(c->rotateAndScaleAtTime(CompositionTime(t), R), second);
  const Image zoomed = picture(t, true, 1, "two-zooms");
  (void)zoomed;
  c->removeTriggeredState(b.get());

  // The spotlight darkens all but its circle around the recorded pointer.
  a->setKind(CompositionEventTriggeredState::kSpotlight);
  c->setVisualizesMouseCursorForTime(false, CompositionTime(0));
  c->setVisualizesMouseEventsForTime(false, CompositionTime(0));
  const Image plain = [&] {
    a->setStartTimeEndTimeObject(50, 60, c);  // out of reach: no spotlight
    const Image p = picture(0.5);
    a->setStartTimeEndTimeObject(0, 2, c);
    return p;
  }();
  const Image lit = picture(0.5, true, 1, "spotlight");
  // The pointer at 0.5 s is at (40, 32) of the recording: (80, 64) on the canvas.
  EXPECT_EQ(test::pixelAt(lit, 80, 128 - 64), test::pixelAt(plain, 80, 128 - 64));
  for (QPoint far : {QPoint(10, 10), QPoint(300, 100)})
    EXPECT_NEAR(test::pixelAt(lit, far.x(), far.y()).red(), test::pixelAt(plain, far.x(), far.y()).red() * 0.5, 3);
}

// Under a zoom a full-quality render builds the framed picture (corners, frame, spotlight)
// only where it can reach the canvas, shadow included. The same render on a canvas three times
// as large, where all of the picture shows, gives the same pixels in the middle (within the
// smooth scaling's rounding, which takes the painter's way there); a render of another zoom
// first leaves nothing behind.
TEST_F(MovieClipDrawingTest, AZoomedRenderBuildsOnlyWhatShows) {
  c->setDrawsFrameForTime(true, CompositionTime(0));
  c->setFrameThicknessForTime(4, CompositionTime(0));
  c->setCornerRadiusForTime(6, CompositionTime(0));
  c->setOpacityForTime(0.8f, CompositionTime(0));
  c->setDrawsShadowForTime(true, CompositionTime(0));
  c->setShadowRadiusForTime(8, CompositionTime(0));
  c->setShadowDistanceForTime(30, CompositionTime(0));
  c->setShadowOpacityForTime(1.0f, CompositionTime(0));
  auto zoom = std::dynamic_pointer_cast<CompositionEventTriggeredState>(c->addNewTriggeredStateAtGlobalStartTime(0, 2));
  auto light = std::dynamic_pointer_cast<CompositionEventTriggeredState>(c->addNewTriggeredStateAtGlobalStartTime(0, 2));
  ASSERT_TRUE(zoom && light);
  zoom->setKind(CompositionEventTriggeredState::kClickZoom);
  light->setKind(CompositionEventTriggeredState::kSpotlight);
  for (bool shadowed : {true, false}) {
    SCOPED_TRACE(shadowed ? "with a shadow" : "without a shadow");
    c->setDrawsShadowForTime(shadowed, CompositionTime(0));
    picture(1.5);
    const Image small = picture(0.7, true, 1, shadowed ? "zoomed-shadowed" : "zoomed");
    Image large(Size(960, 384));
    {
      ImageFocus focus(large);
      GraphicsContext* ctx = GraphicsContext::current();
      ctx->setFillColor(Color::deviceRGB(0, 0.5f, 0));
      ctx->fillRect(Rect(0, 0, 960, 384));
      ctx->translate(320, 128);
      ASSERT_TRUE(c->renderToCompositionRectForExport(Rect(0, 0, 320, 128), CompositionTime(0.7), true, 1, true));
    }
    const QImage a = small.qimage(), b = large.qimage().copy(320, 128, 320, 128);
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) {
        const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
        worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
      }
    EXPECT_LE(worst, 3);
  }
}

}  // namespace
}  // namespace tvx

