// Text objects: a new object, naming by the first line, auto-resize to the size the text needs
// (and when it ends), style edits that redraw, copies, the archive, and the picture on the canvas.

#include "../platform/graphics/PixelProbe.h"
#include "StyleObjectFixtures.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {
namespace {

using test::dejaVu;
using test::pixelAt;

class TextObjectTest : public test::StyleDocumentFixture {
 protected:
  static Size measured(const QString& text, const QFont& font, float hp = 0, float vp = 0) {
    const Size s = GraphicsContext::sizeOfText(text, font);
    return Size(std::ceil(s.width) + 2 * hp, std::ceil(s.height) + 2 * vp);
  }
  static Rect none(const Ref<CompositionTextObject>& o) {
    return std::static_pointer_cast<CompositionRectangularState>(o->noneAnimationState())->rect();
  }
};

TEST_F(TextObjectTest, ANewTextObject) {
  auto o = textObject();
  EXPECT_EQ(o->text(), "Text Object");
  EXPECT_EQ(o->name(), "New Text");
  EXPECT_EQ(o->rectForTime(CompositionTime(0)), Rect(0, 0, 256, 64));
  EXPECT_TRUE(o->autoResizeMode());
  EXPECT_EQ(o->textVisualization(), styles->text->visualizationsTavoluxOwn().first());
  EXPECT_EQ(o->textVisualization()->name(), "Tavolux 1");
  EXPECT_EQ(o->propertyNames(), QStringList({"TranslationPropertiesView.nib", "ObjectFrameRectProperties.nib",
                                             "ObjectFramePropertiesView.nib", "TextPropertiesView.nib"}));
  EXPECT_TRUE(o->wantsRectSetInsteadOfScaling());
  EXPECT_TRUE(o->wantsNonProportionalResizingByDefault());
  EXPECT_TRUE(o->alsoWantsEndSetWhenMovingInTime());
  Color light, dark;
  o->sequencerLightColor(&light, &dark);
  EXPECT_EQ(light, Color::calibratedWhite(0.5f, 1));
  EXPECT_EQ(dark, Color::calibratedWhite(0.2f, 1));
  EXPECT_TRUE(container->projectTextVisualizations().isEmpty());  // built-in styles need no copy
}

TEST_F(TextObjectTest, TheFirstLineNamesTheObject) {
  auto o = textObject();
  o->setAutoResizeMode(false);
  o->setText(QStringLiteral("Chapter one\nThe beginning"));
  EXPECT_EQ(o->name(), "Chapter one");
  o->setText(QString());
  EXPECT_EQ(o->name(), "Chapter one");
  EXPECT_EQ(o->text(), QString());
}

TEST_F(TextObjectTest, AutoResizeFollowsTheTextAndKeepsTheCentre) {
  auto o = textObject();
  auto style = userTextStyle(QStringLiteral("Caption"), 20);
  style->setHorizontalPadding(6);
  style->setVerticalPadding(3);
  o->setTextVisualization(style);
  const Size first = measured(QStringLiteral("Text Object"), dejaVu(20), 6, 3);
  EXPECT_EQ(o->requiredSize(), first);
  EXPECT_EQ(o->originalSize(), first);
  Rect r = o->rectForTime(CompositionTime(0));
  EXPECT_EQ(r.size, first);
  EXPECT_FLOAT_EQ(r.midX(), 128);
  EXPECT_FLOAT_EQ(r.midY(), 32);
  EXPECT_TRUE(o->autoResizeMode());

  o->setText(QStringLiteral("Two\nlines"));
  EXPECT_EQ(o->rectForTime(CompositionTime(0)).size, measured(QStringLiteral("Two\nlines"), dejaVu(20), 6, 3));

  // A style edit changes the size the text needs.
  style->setFont(dejaVu(40));
  EXPECT_EQ(o->rectForTime(CompositionTime(0)).size, measured(QStringLiteral("Two\nlines"), dejaVu(40), 6, 3));
  style->setVerticalPadding(10);
  EXPECT_EQ(o->rectForTime(CompositionTime(0)).size, measured(QStringLiteral("Two\nlines"), dejaVu(40), 6, 10));
}

TEST_F(TextObjectTest, ResizingKeepsTheRectangleOnTheCanvas) {
  auto o = textObject();
  o->setAutoResizeMode(false);
  o->setTextVisualization(userTextStyle(QStringLiteral("Big"), 60));
  o->setRectForTime(Rect(600, 450, 30, 20), CompositionTime(0));
  o->setText(QStringLiteral("A long line of text"));
  o->setAutoResizeMode(true);
  const Rect r = o->rectForTime(CompositionTime(0));
  EXPECT_EQ(r.size, o->requiredSize());
  EXPECT_FLOAT_EQ(r.maxX(), 640);
  EXPECT_FLOAT_EQ(r.maxY(), 480);
  // Wider than the canvas: the box keeps its centre on that axis and is not shifted.
  const float centre = o->rectForTime(CompositionTime(0)).midX();
  o->setText(QStringLiteral("A line of text much wider than the whole canvas is"));
  const Rect wide = o->rectForTime(CompositionTime(0));
  ASSERT_GT(wide.width(), 640);
  EXPECT_FLOAT_EQ(wide.midX(), centre);
  EXPECT_FLOAT_EQ(wide.maxY(), 480);
}

// Fitting on a 640 × 480 canvas: the box takes the required size about its old centre; a box
// narrower than the canvas then lies wholly on it, one wider keeps its centre on that axis.
TEST_F(TextObjectTest, FittingMovesANarrowBoxOntoTheCanvasAndKeepsAWideOnesCentre) {
  auto o = textObject();
  o->setAutoResizeMode(false);
  o->setTextVisualization(userTextStyle(QStringLiteral("Fit"), 30));
  o->setText(QStringLiteral("Some words"));
  const Size R = o->requiredSize();
  ASSERT_GT(R.width, 40);
  ASSERT_LT(R.width, 640);
  struct Case {
    const char* what;
    Rect before;
    float expectedX;  // NAN: the centre is kept
  } cases[] = {
      // Grown by 40 at x = 10: the centre would put it at −10.
      {"grown at the left edge", Rect(10, 100, R.width - 40, R.height), 0},
      {"far off to the left", Rect(-1000 + (R.width - 100) / 2, 100, 100, R.height), 0},
      {"far off to the right", Rect(2000, 100, 100, R.height), 640 - R.width},
      {"inside", Rect(200, 100, R.width - 20, R.height), 190},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    o->setRectForTime(c.before, CompositionTime(0));
    o->resizeToRequiredSizeAtTime(CompositionTime(0));
    const Rect after = o->rectForTime(CompositionTime(0));
    EXPECT_EQ(after.size, R);
    EXPECT_FLOAT_EQ(after.x(), c.expectedX);
    EXPECT_FLOAT_EQ(after.y(), 100);
  }
  // Wider than a small canvas: not shifted on that axis, moved inside on the other.
  container->setCanvasSize(QSizeF(R.width - 10, 480));
  o->setRectForTime(Rect(-50, -30, R.width - 20, R.height), CompositionTime(0));
  o->resizeToRequiredSizeAtTime(CompositionTime(0));
  const Rect wide = o->rectForTime(CompositionTime(0));
  EXPECT_FLOAT_EQ(wide.midX(), -50 + (R.width - 20) / 2);
  EXPECT_FLOAT_EQ(wide.y(), 0);
}

TEST_F(TextObjectTest, FittingABoxOfTheRequiredSizeMakesNoKeyFrame) {
  auto o = textObject();
  o->setAutoResizeMode(false);
  o->setText(QStringLiteral("Exact"));
  const Size R = o->requiredSize();
  o->enableAnimations();
  o->setRectForTime(Rect(-20, 5, R.width, R.height), CompositionTime(0));
  const qsizetype keyFrames = o->countOfStates();
  o->resizeToRequiredSizeAtTime(CompositionTime(1.0));
  EXPECT_EQ(o->countOfStates(), keyFrames);
  EXPECT_EQ(o->rectForTime(CompositionTime(1.0)), Rect(-20, 5, R.width, R.height));
}

TEST_F(TextObjectTest, AUserResizeEndsAutoResize) {
  auto o = textObject();
  o->setText(QStringLiteral("Hi"));
  const Size required = o->requiredSize();
  o->setRectForTime(Rect(5, 5, required.width, required.height), CompositionTime(0));
  EXPECT_TRUE(o->autoResizeMode());
  // The switch is off before the rectangle changes.
  bool offFirst = false;
  o->noneAnimationState()->addObserver(&offFirst, QStringLiteral("rect"), ObservingNew, nullptr,
                                       [&](const QString&, Object*, const KeyValueChange& c, void*) {
                                         if (!c.isPrior) offFirst = !o->autoResizeMode();
                                       });
  o->setRectForTime(Rect(5, 5, 300, 100), CompositionTime(0));
  o->noneAnimationState()->removeObserver(&offFirst, QStringLiteral("rect"));
  EXPECT_TRUE(offFirst);
  EXPECT_FALSE(o->autoResizeMode());
  o->setText(QStringLiteral("Longer text now"));
  EXPECT_EQ(o->rectForTime(CompositionTime(0)), Rect(5, 5, 300, 100));
}

TEST_F(TextObjectTest, StyleEditsRedrawEveryObjectUsingTheStyle) {
  auto style = userTextStyle(QStringLiteral("Shared"));
  auto a = textObject();
  auto b = textObject();
  a->setTextVisualization(style);
  b->setTextVisualization(style);
  int* changed = count(QStringLiteral("objectChanged"), container.get());
  style->setColor(Color::deviceRGB(1, 0, 0, 1));
  EXPECT_GE(*changed, 2);
  const int before = *changed;
  style->state()->setDrawsShadow(true);
  EXPECT_GE(*changed, before + 2);
  // The old style is no longer observed.
  a->setTextVisualization(userTextStyle(QStringLiteral("Other")));
  b->setTextVisualization(userTextStyle(QStringLiteral("Other 2")));
  const int after = *changed;
  style->setColor(Color::deviceRGB(0, 1, 0, 1));
  style->setName(QStringLiteral("Renamed"));
  EXPECT_EQ(*changed, after);
  a->setTextVisualization(nullptr);  // ignored
  EXPECT_EQ(a->textVisualization()->name(), "Other");
}

TEST_F(TextObjectTest, ACopyStartsWithoutAutoResize) {
  auto o = textObject(1, 5);
  auto style = userTextStyle(QStringLiteral("Caption"));
  o->setTextVisualization(style);
  o->setText(QStringLiteral("Copied"));
  auto c = std::dynamic_pointer_cast<CompositionTextObject>(o->copy());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->text(), "Copied");
  EXPECT_EQ(c->textVisualization(), style);
  EXPECT_FALSE(c->autoResizeMode());
  EXPECT_EQ(c->rectForTime(CompositionTime(1)), o->rectForTime(CompositionTime(1)));
  EXPECT_EQ(container->projectTextVisualizations().size(), 1);
}

TEST_F(TextObjectTest, ArchiveRoundTripNeverResizes) {
  auto o = textObject();
  o->setText(QStringLiteral("Kept"));
  o->setTextVisualization(userTextStyle(QStringLiteral("Caption"), 25));
  // Stored with auto-resize on, but a rectangle the text does not need.
  auto state = std::static_pointer_cast<CompositionRectangularState>(o->noneAnimationState());
  state->setRect(Rect(10, 20, 333, 44));
  ASSERT_TRUE(o->autoResizeMode());
  auto reopened = unarchive(archive());
  ASSERT_TRUE(reopened);
  auto back = std::dynamic_pointer_cast<CompositionTextObject>(reopened->objects().first());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text(), "Kept");
  EXPECT_TRUE(back->autoResizeMode());
  EXPECT_EQ(none(back), Rect(10, 20, 333, 44));
  EXPECT_EQ(back->textVisualization()->font().pointSizeF(), 25);
  EXPECT_EQ(back->name(), "Kept");

  // A text without a style draws with the first built-in one; a style of another kind is refused.
  QByteArray bare = test::editArchive(archive(), QStringLiteral("CompositionTextObject"),
                                      [](QVariantMap& d) { d.remove(QStringLiteral("key_textVisualization")); });
  auto plain = unarchive(bare);
  ASSERT_TRUE(plain);
  EXPECT_EQ(std::dynamic_pointer_cast<CompositionTextObject>(plain->objects().first())->textVisualization()->name(),
            "Tavolux 1");
  QByteArray wrong = test::editArchive(archive(), QStringLiteral("CompositionTextObject"), [](QVariantMap& d) {
    d.insert(QStringLiteral("key_textVisualization"), d.value(QStringLiteral("noneAnimationState")));
  });
  QString error;
  EXPECT_FALSE(unarchive(wrong, &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(TextObjectTest, DrawsItsPictureOnTheCanvas) {
  auto o = textObject();
  o->setAutoResizeMode(false);
  auto style = userTextStyle(QStringLiteral("Boxed"), 20);
  style->state()->setDrawsBackground(true);
  style->state()->setBackgroundColor(Color::deviceRGB(1, 0, 0, 1));
  style->state()->setDrawsFrame(true);
  style->state()->setFrameThickness(4);
  style->state()->setFrameColor(Color::deviceRGB(0, 0, 1, 1));
  o->setTextVisualization(style);
  o->setText(QString());
  o->setRectForTime(Rect(100, 100, 200, 50), CompositionTime(0));
  o->setOpacityForTime(0.5f, CompositionTime(0));
  container->setPreviewRenderMode(1);

  Image canvas(Size(640, 480));
  {
    ImageFocus focus(canvas);
    EXPECT_TRUE(o->renderToCompositionRect(o->rectForTime(CompositionTime(1)), CompositionTime(1)));
  }
  EXPECT_DOUBLE_EQ(o->currentMovieTime().seconds(), 1.0);
  const QColor inside = pixelAt(canvas, 200, 125);
  EXPECT_EQ(inside.red(), 255);
  EXPECT_NEAR(inside.alpha(), 128, 2);
  // The frame lies half outside the rectangle: the picture grew by its thickness.
  EXPECT_GT(pixelAt(canvas, 99, 125).blue(), 200);
  EXPECT_EQ(pixelAt(canvas, 95, 125).alpha(), 0);

  // In the drawing log: one picture of the framed size at the grown rectangle.
  auto ctx = GraphicsContext::makeRecording(Size(640, 480));
  {
    GraphicsContextScope scope(*ctx);
    o->renderToCompositionRect(o->rectForTime(CompositionTime(0)), CompositionTime(0));
  }
  const auto images = ctx->log()->ofKind(DrawingKind::DrawImage, 0);
  ASSERT_EQ(images.size(), 1);
  EXPECT_EQ(images.first().rect, Rect(0, 0, 208, 58));
  EXPECT_FLOAT_EQ(images.first().fraction, 0.5f);
  EXPECT_EQ(images.first().transform.transformPoint(Point(0, 0)), Point(96, 96));
}

}  // namespace
}  // namespace tvx
