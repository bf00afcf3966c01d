// Text rendering: the picture's size and the caller's rectangle (padding, frame), what is drawn
// (read from the drawing log: text, boxes, shadow) and the pixels of background, corners and
// frame; letter-by-letter typing by whole characters.

#include "../platform/graphics/PixelProbe.h"
#include "StyleFixtures.h"
#include "clips/TextRendering.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionRectangularObject.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {
namespace {

using test::dejaVu;
using test::pixelAt;
using test::plainTextStyle;

class TextRenderingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    container = create<CompositionObjectsContainer>();
    container->setPreviewRenderMode(1);
    receiver = alloc<CompositionRectangularObject>();
    receiver->initWithCompositionObjectsContainer(container);
  }
  // Renders into a recording context's log; answers the picture.
  Image render(const QString& text, Rect& rect, const TextVisualization& style, double time = 0,
               bool resize = false) {
    log = std::make_shared<DrawingLog>();
    recording = GraphicsContext::makeRecording(Size(1000, 1000), log);
    GraphicsContextScope scope(*recording);
    return renderedText(receiver.get(), text, rect, false, style, time, resize);
  }
  QList<DrawingRecord> texts() const { return log->ofKind(DrawingKind::DrawText); }

  Ref<CompositionObjectsContainer> container;
  Ref<CompositionRectangularObject> receiver;
  std::shared_ptr<DrawingLog> log;
  std::unique_ptr<GraphicsContext> recording;
};

TEST_F(TextRenderingTest, PictureSizesAndTheCallersRectangle) {
  struct Case {
    const char* name;
    float hp, vp;
    bool frame;
    float thickness;
    bool resize;
    Rect in;
    Size picture;
    Rect out;
  } cases[] = {
      {"plain", 0, 0, false, 0, false, Rect(10, 10, 100, 40), Size(100, 40), Rect(10, 10, 100, 40)},
      {"frame", 0, 0, true, 5, false, Rect(10, 10, 100, 40), Size(110, 50), Rect(5, 5, 110, 50)},
      {"padding grows the box", 20, 10, false, 0, true, Rect(3, 4, 100, 20), Size(140, 40), Rect(3, 4, 140, 40)},
      {"padding inside the box", 20, 10, false, 0, false, Rect(3, 4, 100, 20), Size(100, 20), Rect(3, 4, 100, 20)},
      {"padding and frame", 20, 10, true, 2, true, Rect(0, 0, 100, 20), Size(144, 44), Rect(-2, -2, 144, 44)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto style = plainTextStyle();
    style->setHorizontalPadding(c.hp);
    style->setVerticalPadding(c.vp);
    style->state()->setDrawsFrame(c.frame);
    style->state()->setFrameThickness(c.thickness);
    Rect r = c.in;
    const Image picture = render(QStringLiteral("Hi"), r, *style, 0, c.resize);
    ASSERT_TRUE(picture.isValid());
    EXPECT_EQ(picture.size(), c.picture);
    EXPECT_EQ(r, c.out);
  }
}

TEST_F(TextRenderingTest, NoPictureWithoutArea) {
  auto style = plainTextStyle();
  for (Rect r : {Rect(0, 0, 0, 20), Rect(0, 0, 20, 0), Rect(0, 0, -5, 20)}) {
    const Rect before = r;
    EXPECT_FALSE(render(QStringLiteral("x"), r, *style).isValid());
    EXPECT_EQ(r, before);
  }
  Rect huge(0, 0, 1e6f, 1e6f);
  LogCapture capture;
  EXPECT_FALSE(render(QStringLiteral("x"), huge, *style).isValid());
  EXPECT_TRUE(capture.contains(QStringLiteral("too large")));
  EXPECT_TRUE(log->drawings().isEmpty());
}

TEST_F(TextRenderingTest, TheTextIsLaidOutInThePaddedBox) {
  auto style = plainTextStyle(20);
  style->setHorizontalPadding(20);
  style->setVerticalPadding(10);
  style->setAlignment(TextVisualization::kAlignRight);
  const QString text = QStringLiteral("Hello");
  const float bh = GraphicsContext::boundingRectOfText(text, dejaVu(20), Size(160, 80), Qt::AlignRight).height();
  struct Case {
    int vertical;
    float y;  // the drawing box's origin
  } cases[] = {{0, 10}, {1, std::ceil(10 + 0.5f * bh - 40)}, {2, std::ceil(10 + bh - 80)}, {7, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vertical);
    style->setVerticalAlignment(c.vertical);
    Rect r(0, 0, 200, 100);
    render(text, r, *style);
    const QList<DrawingRecord> drawn = texts();
    ASSERT_EQ(drawn.size(), 1);
    const DrawingRecord& t = drawn.first();
    EXPECT_EQ(t.text, text);
    EXPECT_EQ(t.rect, Rect(20, c.y, 160, 80));
    EXPECT_EQ(t.font, dejaVu(20));
    EXPECT_EQ(t.color, Color::deviceRGB(0, 0, 0, 1));
  }
}

TEST_F(TextRenderingTest, BottomAlignmentKeepsTheTextOnThePadding) {
  // Ink of a capital "H" (no descender) in the pinned font, bottom and top aligned.
  auto style = plainTextStyle(40);
  style->setVerticalPadding(10);
  auto inkRows = [&](int vertical) {
    style->setVerticalAlignment(vertical);
    Rect r(0, 0, 200, 120);
    Image picture = render(QStringLiteral("H"), r, *style);
    int low = -1, high = -1;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 200; ++x)
        if (pixelAt(picture, x, y).alpha() > 128) {
          if (low < 0) low = y;
          high = y;
        }
    return std::pair(low, high);
  };
  // DejaVu Sans: ascent 0.928 em, descent 0.236 em, capitals 0.729 em high.
  const double descent = 0.236 * 40, ascentAboveCapitals = (0.928 - 0.729) * 40;
  const int bottomLow = inkRows(2).first;
  // The line's box ends on the padding; the capital's foot stands on the baseline above it.
  EXPECT_NEAR(bottomLow, 10 + descent, 1.5);
  const int topHigh = inkRows(0).second;
  EXPECT_NEAR(120 - 10 - 1 - topHigh, ascentAboveCapitals, 1.5);
}

TEST_F(TextRenderingTest, ShadowDirectionAndQuality) {
  auto style = plainTextStyle();
  style->state()->setDrawsShadow(true);
  style->state()->setShadowDistance(4);
  style->state()->setShadowRadius(2);
  style->state()->setShadowOpacity(0.25f);
  style->state()->setShadowColor(Color::deviceRGB(1, 0, 0, 1));
  struct Case {
    float angle;
    Size offset;
  } cases[] = {{90, Size(4, 0)}, {0, Size(0, 4)}, {180, Size(0, -4)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    style->state()->setShadowAngle(c.angle);
    Rect r(0, 0, 100, 40);
    render(QStringLiteral("A"), r, *style);
    QList<DrawingRecord> shadows;
    for (const auto& rec : log->ofKind(DrawingKind::SetShadow))
      if (rec.shadow) shadows.append(rec);
    ASSERT_EQ(shadows.size(), 1);
    EXPECT_NEAR(shadows.first().shadow->offset.width, c.offset.width, 1e-5);
    EXPECT_NEAR(shadows.first().shadow->offset.height, c.offset.height, 1e-5);
    EXPECT_EQ(shadows.first().shadow->blurRadius, 2.0f);
    EXPECT_FLOAT_EQ(shadows.first().shadow->color.alphaComponent(), 0.25f);
    // The text carries it.
    ASSERT_EQ(texts().size(), 1);
    EXPECT_TRUE(texts().first().shadow.has_value());
  }
  // The fast preview draws no shadow; export does.
  container->setPreviewRenderMode(0);
  Rect r(0, 0, 100, 40);
  render(QStringLiteral("A"), r, *style);
  ASSERT_EQ(texts().size(), 1);
  EXPECT_FALSE(texts().first().shadow.has_value());
  container->setIsInExport(true);
  render(QStringLiteral("A"), r, *style);
  EXPECT_TRUE(texts().first().shadow.has_value());
}

TEST_F(TextRenderingTest, BackgroundCornersAndFrameInPixels) {
  auto style = plainTextStyle();
  style->state()->setDrawsBackground(true);
  style->state()->setBackgroundColor(Color::deviceRGB(0, 1, 0, 1));
  style->state()->setCornerRadius(10);
  Rect r(0, 0, 100, 40);
  Image rounded = render(QString(), r, *style);
  ASSERT_TRUE(rounded.isValid());
  EXPECT_TRUE(texts().isEmpty());  // an empty text draws only the box
  EXPECT_EQ(rounded.size(), Size(100, 40));
  EXPECT_EQ(pixelAt(rounded, 0, 0).alpha(), 0);
  EXPECT_EQ(pixelAt(rounded, 99, 39).alpha(), 0);
  EXPECT_EQ(pixelAt(rounded, 50, 20), QColor(0, 255, 0));
  EXPECT_EQ(pixelAt(rounded, 50, 0), QColor(0, 255, 0));

  style->state()->setDrawsFrame(true);
  style->state()->setFrameThickness(6);
  style->state()->setFrameColor(Color::deviceRGB(0, 0, 1, 1));
  Rect f(0, 0, 100, 40);
  Image framed = render(QString(), f, *style);
  EXPECT_EQ(framed.size(), Size(112, 52));
  // The stroke is centred on the box's edge: from 3 to 9 on the left.
  EXPECT_EQ(pixelAt(framed, 5, 26), QColor(0, 0, 255));
  EXPECT_EQ(pixelAt(framed, 1, 26).alpha(), 0);
  EXPECT_EQ(pixelAt(framed, 12, 26), QColor(0, 255, 0));
  EXPECT_EQ(pixelAt(framed, 56, 47), QColor(0, 0, 255));
  EXPECT_EQ(pixelAt(framed, 56, 50).alpha(), 0);
}

TEST_F(TextRenderingTest, TextPixels) {
  auto style = plainTextStyle(30);
  style->setColor(Color::deviceRGB(1, 0, 0, 1));
  style->setAlignment(TextVisualization::kAlignCenter);
  style->setVerticalAlignment(TextVisualization::kAlignMiddle);
  Rect r(0, 0, 200, 100);
  Image picture = render(QStringLiteral("\u2588"), r, *style);  // a full block
  EXPECT_EQ(pixelAt(picture, 100, 50).red(), 255);
  EXPECT_EQ(pixelAt(picture, 100, 50).alpha(), 255);
  EXPECT_EQ(pixelAt(picture, 10, 50).alpha(), 0);
}

TEST(LetterByLetterTest, WholeCharactersOverHalfTheDuration) {
  const QString ten = QStringLiteral("abcdefghij");
  const struct {
    double time;
    qsizetype count;
  } cases[] = {{0, 0}, {0.49, 0}, {0.5, 1}, {1.0, 2}, {4.99, 9}, {5.0, 10}, {7.0, 10}, {-1, 0}, {std::nan(""), 0}};
  for (const auto& c : cases) EXPECT_EQ(typedCharacterCount(ten, c.time, 10.0), c.count) << c.time;
  EXPECT_EQ(typedCharacterCount(QString(), 3, 10), 0);
  EXPECT_EQ(typedCharacterCount(ten, 3, 0), 10);

  // Surrogate pairs and combining marks are one character each.
  const QString mixed = QStringLiteral("a\U0001F600e\u0301b");
  EXPECT_EQ(characterCount(mixed), 4);
  EXPECT_EQ(leadingCharacters(mixed, typedCharacterCount(mixed, 2.5, 10)), QStringLiteral("a\U0001F600"));
  EXPECT_EQ(leadingCharacters(mixed, 3), QStringLiteral("a\U0001F600e\u0301"));
  EXPECT_EQ(leadingCharacters(mixed, 9), mixed);
  EXPECT_EQ(leadingCharacters(mixed, -1), QString());
}

TEST_F(TextRenderingTest, LetterByLetterOnTheReceiversDuration) {
  auto style = plainTextStyle();
  style->setAppearMode(TextVisualization::kAppearLetterByLetter);
  const struct {
    double time;
    const char* shown;  // nullptr: no text drawn
  } cases[] = {{0, nullptr}, {1.0, "ab"}, {5.0, "abcdefghij"}, {8.0, "abcdefghij"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    Rect r(0, 0, 300, 40);
    render(QStringLiteral("abcdefghij"), r, *style, c.time);
    if (!c.shown) {
      EXPECT_TRUE(texts().isEmpty());
    } else {
      ASSERT_EQ(texts().size(), 1);
      EXPECT_EQ(texts().first().text, QString::fromLatin1(c.shown));
    }
  }
}

}  // namespace
}  // namespace tvx
